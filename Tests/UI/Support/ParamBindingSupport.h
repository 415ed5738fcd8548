// The editor's parameter binding tested in a headless editor over an in-process audio side (the
// parameter-channel world of the audio tests): bridges and UI parameters built from a small
// definition, owners that record what their handler tells them, and a client connector that
// records every request the audio side receives (reduced to one line each) before running it.
#pragma once

// GCC 12 at -O3 sees a false overflow in the byte writer's vector insert when the fixtures are
// inlined into these suites' functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Params/CAudioParamUpdate.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CValueList.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CViewBasePlacement.h"

#include "Support/EventRecorder.h"

#include <string>
#include <vector>

namespace bindtest {

using namespace chantest;

// Seventeen significant digits tell any two different doubles apart, so comparing lines compares
// the exact values: 10.0 becomes "10", while 0.1 becomes "0.10000000000000001". The longest such
// text is far below the 64 bytes of the buffer.
inline std::string num(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Runs each request on the audio side after writing it down as one line:
//   "create <n> <title> m<merge> <merge id>", "change u<n> g<group> f<first> n<count> r<replace> v...",
//   "submit <n>", "remove <n>", "reset g<group> e<element> u<n> f<flag>", or the bare name.
// Undo ids are written as their n (the id less the client's range), -1 as -1.
class TapConnector : public CParamInterfaceClientConnectorUni {
public:
    // One line per request, in the order sent, growing until take() empties it.
    std::vector<std::string> sent;

    // The line is written before the base class runs the request, so a request stays in the log
    // even if running it fails, and requests sent from within it are logged after it.
    bool sendToBase(CByteBuffer& block) override {
        // Describing works on a copy of the bytes, so reading the fields leaves the block passed
        // on to the base class as it was.
        Message m(block.data(), block.data() + block.size());
        sent.push_back(describe(m));
        return CParamInterfaceClientConnectorUni::sendToBase(block);
    }
    // Returns the logged lines and starts a new log. By default only lines beginning with one of
    // the five undo and change words are returned; pass false to see the other requests too, such
    // as those sent while an editor opens.
    std::vector<std::string> take(bool undoAndChangesOnly = true) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // A request logged by its bare name also passes if that name begins with one of these
        // words.
        for (const std::string& line : sent)
            if (!undoAndChangesOnly || line.rfind("create", 0) == 0 || line.rfind("change", 0) == 0 ||
                line.rfind("submit", 0) == 0 || line.rfind("remove", 0) == 0 || line.rfind("reset", 0) == 0)
                out.push_back(line);
        // The lines left out by the filter are dropped here as well; a second call with false does
        // not bring them back.
        sent.clear();
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceClientConnectorUni::registerTypeEvents(record);
    }

private:
    // A client's ids start at its index shifted left by 16 bits. With client index 1, id 65539 is
    // written as 65539 - 65536 = "3", so expected lines do not depend on which client the editor
    // got. The value -1 is no id in that range and is kept as it is.
    std::string undo(int32_t id) const {
        return id == -1 ? "-1" : std::to_string(id - (clientIndex() << 16));
    }
    // Reads the message front to back, so every field must be taken in its stored order, including
    // those the line leaves out. Fields go into named locals first because the operands of a chain
    // of + may be evaluated in any order; an expression may hold at most one read.
    std::string describe(const Message& m) const {
        Reply r(m);
        const std::string name = r.name();
        // The merge id at the end is written as it comes, not reduced by undo() like the id in
        // front. Id 3 of the client with title "Band", merge 1 and merge id -1 gives "create 3
        // Band m1 -1".
        if (name == "create-undo-data") {
            const int32_t id = r.i32();
            const std::string title = r.str();
            const int32_t merge = r.i32();
            return "create " + undo(id) + " " + title + " m" + std::to_string(merge) + " " +
                   std::to_string(r.i32());
        }
        if (name == "submit-undo-data") return "submit " + undo(r.i32());
        if (name == "remove-undo-data") return "remove " + undo(r.i32());
        if (name == "reset-param") {
            // The first field is read only to get past it; without this read the group would take
            // its value. The same holds for the first read of "change-param".
            r.i32();
            const int32_t g = r.i32();
            const int32_t e = r.i32();
            const int32_t u = r.i32();
            return "reset g" + std::to_string(g) + " e" + std::to_string(e) + " u" + undo(u) + " f" +
                   std::to_string(r.i32());
        }
        if (name == "change-param") {
            r.i32();
            std::string line = "change u" + undo(r.i32());
            // The declarators of one declaration are initialised from left to right, so these
            // reads keep the message's order. Reordering the names would silently swap the values.
            const int32_t g = r.i32(), first = r.i32(), count = r.i32(), replace = r.i32(), size = r.i32(),
                          type = r.i32();
            // Two more fields lie between the type and the values; they must be skipped or the
            // first value would be read from the wrong bytes.
            r.i32();
            r.i32();
            line += " g" + std::to_string(g) + " f" + std::to_string(first) + " n" + std::to_string(count) +
                    " r" + std::to_string(replace);
            // Only type 0 carries its values as doubles, count * size of them; for another type
            // the line ends after r. A change without undo of two one-element values 5 and 7 from
            // index 0 in group 1, not replacing, gives "change u-1 g1 f0 n2 r0 5 7".
            if (type == 0)
                for (int32_t i = 0; i < count * size; ++i) line += " " + num(r.f64());
            return line;
        }
        return name;
    }
};

// Records what its update handler passes on, one line each:
//   "register <short name>", "active <short name>", "inactive <short name>",
//   "change <short name> <offset> <count>", "indexed <index> <offset> <count>", "activity <0|1>".
// Attributes read in init: "named" ("path:required|path:required..." registrations),
// "ignore-absent", "keep-enabled" (clears disable-if-absent).
template <class Base>
class RecordingOwner : public Base, public CUIParamUpdateHandler {
public:
    // Kept in the order of the calls, across all parameters of the owner, so a test can check the
    // order of notifications as well as their content.
    std::vector<std::string> lines;
    // What registerUIParam returned for each entry of "named", in the order of the entries.
    std::vector<int32_t> indices;

    // The base class comes first, and if it fails nothing is registered. Both flags are set before
    // the first registration, so they already hold when the handler takes the parameters in.
    CError* init() override {
        if (CError* error = Base::init()) return error;
        m_ignoreAbsent = this->getAttrBool("ignore-absent");
        // Only ever clears the flag: without "keep-enabled" the handler's own default stays,
        // unlike the line above, which sets its flag either way.
        if (this->getAttrBool("keep-enabled")) m_disableIfAbsent = false;
        CStringArray entries;
        // For ".p:1|.q:0" this gives two entries: ".p" is registered as required and ".q" as not
        // required.
        this->getAttrString("named").split(U'|', entries, true, true);
        for (int32_t i = 0; i < entries.count(); ++i) {
            const std::string entry = str(entries[i]);
            // The first colon ends the path. In an entry without one, find gives npos: the whole
            // entry is taken as the path, and since npos + 1 wraps round to 0 the whole entry is
            // also compared with "1", so such a path counts as not required.
            const size_t colon = entry.find(':');
            indices.push_back(
                registerUIParam(CString(entry.substr(0, colon).c_str()), entry.substr(colon + 1) == "1"));
        }
        return nullptr;
    }
    void onUIParamRegister(CUIParam* p) override { lines.push_back("register " + shortName(p)); }
    void onUIParamActive(CUIParam* p) override { lines.push_back("active " + shortName(p)); }
    void onUIParamInactive(CUIParam* p) override { lines.push_back("inactive " + shortName(p)); }
    // The offset and count are logged as the handler passes them. Returning null reports success,
    // so recording does not stop the handler's work.
    CError* onUIParamChange(CUIParam* p, int32_t offset, int32_t count) override {
        lines.push_back("change " + shortName(p) + " " + std::to_string(offset) + " " +
                        std::to_string(count));
        return nullptr;
    }
    // This line carries the index from the info instead of a short name, which keeps it apart from
    // the "change" line of the same parameter.
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& info) override {
        lines.push_back("indexed " + std::to_string(info.index) + " " + std::to_string(info.elementOffset) +
                        " " + std::to_string(info.elementCount));
        return nullptr;
    }
    CError* onUIParamActivityChange(bool active) override {
        lines.push_back(std::string("activity ") + (active ? "1" : "0"));
        return nullptr;
    }
    // The swap leaves the log empty, so each call returns only what came in since the one before.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    // Finds a direct child by name and gives null if it is not a CUIParam. The call goes through
    // this-> because findChild belongs to a base class that depends on the template parameter.
    CUIParam* param(const char* name) { return dynamic_cast<CUIParam*>(this->findChild(CString(name))); }

private:
    static std::string shortName(CUIParam* p) { return str(p->getShortName()); }
};

// A placement view that needs no window, as owner whose disabled state the handler drives.
class BareView : public CViewBasePlacement {
public:
    // There is no window whose tiles could be marked, so requests to redraw are dropped;
    // refreshing the hover state likewise does nothing and reports success.
    void invalidateTiles(const CLayoutRect&, CViewBasePlacement*) override {}
    CError* refreshHover() override { return nullptr; }
    // What a change of the disabled state runs on the view.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CViewBasePlacement::registerTypeEvents(record);
        // The handler only has to exist and succeed. The cast gives the lambda the return type
        // CError*; a plain nullptr would make it return std::nullptr_t, which does not fit a
        // handler pointer.
        record.setEventHandler("mouse-exit", [](CObject*) { return static_cast<CError*>(nullptr); });
    }
};

using Owner = RecordingOwner<CObject>;
using ViewOwner = RecordingOwner<BareView>;

// An owner holding a multi-parameter undo group, opened in its init on the editor's client.
class GroupOwner : public Owner {
public:
    // Lives as long as the owner. It is usable only after init() has given it the client.
    CUIParamUndoGroup group;

    CError* init() override {
        if (CError* error = Owner::init()) return error;
        // The client is looked up by its path in the editor, so the owner must be added to an
        // editor whose template has an "interface-client", as test-binding-editor does.
        group.init(dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client"))));
        return nullptr;
    }
    // One gesture of the holder's protocol: add, bracket without own undo, write, end.
    void gesture(const std::vector<std::pair<const char*, double>>& writes) {
        // Every parameter is added and opened before the first value is written, and none is
        // closed before the last one, so all writes fall inside one open group. For {band1: 50,
        // solo: 20} the order is add and begin band1, add and begin solo, write 50, write 20, end
        // both. Each name must be a CUIParam child of this owner, as the pointer is used
        // unchecked.
        for (const auto& [name, v] : writes) {
            group.addParam(param(name));
            param(name)->beginEdit(false, -1, nullptr, true);
        }
        for (const auto& [name, v] : writes) {
            // Only the first component is filled in; the others keep the defaults of CUIValue, so
            // a gesture writes plain numbers.
            CUIValue value;
            value.v[0] = v;
            param(name)->setValue(0, -1, value);
        }
        for (const auto& [name, v] : writes) param(name)->endEdit(true);
    }
};

// A value list whose own kind collects "c1" .. "c5" and counts its rebuilds.
class FiveList : public CValueList {
public:
    // Counts every call, including one in which the base class then fails, since it is raised
    // first.
    int collects = 0;
    // The base class's own values come first and "c1" to "c5" follow them; if the base class
    // fails, nothing is added.
    CError* collectValues(CStringArray& out) override {
        ++collects;
        if (CError* error = CValueList::collectValues(out)) return error;
        for (const char* text : {"c1", "c2", "c3", "c4", "c5"}) out.addCStr(text);
        return nullptr;
    }
};

// May be called from every SetUp: each group of types is registered only if one type standing for
// it, "ui:param-bridge" or "test:owner", is not yet known. A type added to the table is therefore
// registered together with "test:owner" or not at all.
inline void registerBindingTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
    // The table is static, so its rows outlive the call, and the row with the empty name ends it.
    // "test:view-owner" is given BareView's events and so gets its "mouse-exit" handler, while the
    // plain owners need only those of CObject.
    static const CObjectCreatorEntry table[] = {
        {"content", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"test:five-list", createObjectOf<FiveList>, CValueList::registerTypeEvents},
        {"test:group-owner", createObjectOf<GroupOwner>, CObject::registerTypeEvents},
        {"test:owner", createObjectOf<Owner>, CObject::registerTypeEvents},
        {"test:tap-connector", createObjectOf<TapConnector>, TapConnector::registerTypeEvents},
        {"test:view-owner", createObjectOf<ViewOwner>, BareView::registerTypeEvents},
        // The paragraph types of the text views, as far as value lists read them.
        {"ui:textview-br", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"ui:textview-p", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:owner")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    kel::test::CEventRecorder::registerType();
}

// Parameters added to the channel world's: a single-group one, a grouped one with three default
// elements, one with a falling range and a string one, each with a visual name.
constexpr const char* kBindingParams = R"(
            <audio:param name="solo" element-size="1" is-storable="true" is-single-group="true" visual-name="Solo"
                         converter="shared::audio.cvt.real" min-values="0" max-values="100" def-values="10"/>
            <audio:param name="band" element-size="1" is-storable="true" visual-name="Band"
                         converter="shared::audio.cvt.real" min-values="0" max-values="100" def-values="1,2,3"/>
            <audio:param name="fall" element-size="1" is-storable="true" visual-name="Fall"
                         converter="shared::audio.cvt.real" min-values="20" max-values="-20" def-values="0"/>
            <audio:param name="label" element-size="1" data-type="string" is-storable="true" visual-name="Label"
                         converter="shared::audio.cvt.text" def-values="None"/>
)";

// The first template is the editor itself, whose connector stands before the client and the client
// before the bridges, each named by the ones after it. The others are added to that editor one at
// a time and reach its bridges by paths such as "ui.b-band", so a renamed bridge must be changed
// in all of them. Some are odd on purpose: ".missing:1" requires a parameter that is not there,
// "unbound" has no bridge, and "flat" has equal minimum and maximum.
constexpr const char* kBindingTemplates = R"(
    <template name="test-binding-editor">
        <ui:ui-event-bridge>
            <ui:window-shared-data name="window-shared-data"/>
            <test:tap-connector name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <core:object name="target"/>
            <ui:param-bridge name="b-solo" interface-client="ui.interface-client" param="plugin.modMain.solo"/>
            <ui:param-bridge name="b-band" interface-client="ui.interface-client" param="plugin.modMain.band"/>
            <ui:param-bridge name="b-fall" interface-client="ui.interface-client" param="plugin.modMain.fall"/>
            <ui:param-bridge name="b-label" interface-client="ui.interface-client" param="plugin.modMain.label"/>
        </ui:ui-event-bridge>
    </template>
    <template name="test-owner-band">
        <test:owner>
            <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
        </test:owner>
    </template>
    <template name="test-owner-two">
        <test:owner>
            <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
            <ui:ui-param name="q" bridge="ui.b-solo"/>
        </test:owner>
    </template>
    <template name="test-owner-any">
        <test:owner>
            <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
            <ui:ui-param name="any" bridge="ui.b-band" group-selector="1" is-update-on-any-group="true"/>
        </test:owner>
    </template>
    <template name="test-owner-named">
        <test:view-owner is-root-view="true" named=".p:1|.q:0">
            <ui:ui-param name="p" bridge="ui.b-band" group-selector="1"/>
            <ui:ui-param name="q" bridge="ui.b-solo"/>
        </test:view-owner>
    </template>
    <template name="test-owner-absent">
        <test:view-owner is-root-view="true" named=".p:1|.missing:1">
            <ui:ui-param name="p" bridge="ui.b-band"/>
        </test:view-owner>
    </template>
    <template name="test-owner-group">
        <test:group-owner>
            <ui:ui-param name="band1" bridge="ui.b-band" group-selector="1"/>
            <ui:ui-param name="band10" bridge="ui.b-band" group-selector="9"/>
            <ui:ui-param name="band1b" bridge="ui.b-band" group-selector="1" element="1"/>
            <ui:ui-param name="fall1" bridge="ui.b-fall" group-selector="1"/>
            <ui:ui-param name="solo" bridge="ui.b-solo"/>
            <ui:ui-param name="label" bridge="ui.b-label"/>
            <ui:ui-param name="unbound"/>
        </test:group-owner>
    </template>
    <template name="test-converter">
        <ui:ui-param-converter target="ui.target" attr="value">
            <ui:ui-param bridge="ui.b-fall"/>
        </ui:ui-param-converter>
    </template>
    <template name="test-converter-element">
        <ui:ui-param-converter target="ui.target" attr="value">
            <ui:ui-param bridge="ui.b-band" element="2"/>
        </ui:ui-param-converter>
    </template>
    <template name="test-lists">
        <core:object>
            <ui:value-list-manual name="cut" separator-char=";">
                <ui:textview-p content="Low;1"/>
                <ui:textview-p content="Mid;x;2"/>
                <ui:textview-p content="Plain"/>
            </ui:value-list-manual>
            <test:five-list name="capped" add-empty-value="true" is-add-manual-items="true" max-capacity="3">
                <ui:textview-p content="m1"/>
                <ui:textview-p content="m2"/>
            </test:five-list>
            <test:five-list name="uncapped"/>
            <ui:value-list-manual name="runs">
                <content value="a"/>
                <ui:textview-br/>
                <content value="b"/>
                <ui:textview-p content="P"/>
                <ui:textview-p content="Q"/>
                <content value="c"/>
                <ui:textview-p/>
                <ui:textview-p content="">
                    <content value="inner"/>
                </ui:textview-p>
            </ui:value-list-manual>
            <ui:value-list-manual name="once" is-add-manual-items="true">
                <ui:textview-p content="x"/>
                <ui:textview-p content="y"/>
            </ui:value-list-manual>
            <test:event-recorder name="events" targets="^cut|^capped|^uncapped"
                                 events="values-changed|group-change" line-args="index"/>
        </core:object>
    </template>
    <template name="test-groups">
        <core:object>
            <ui:value-list-manual name="groups"/>
            <ui:param-group-selector name="plain" group-index="-1" active-groups-list="^groups"
                                     interface-client="ui.interface-client"/>
            <ui:param-group-selector name="bound" group-index="0" active-groups-list="^groups"
                                     interface-client="ui.interface-client">
                <ui:ui-param name="ui-param-group" bridge="ui.b-solo"/>
            </ui:param-group-selector>
            <test:owner name="follower">
                <ui:ui-param name="p" bridge="ui.b-band" group-selector="^^plain"/>
            </test:owner>
            <test:event-recorder name="events" targets="^plain|^bound"
                                 events="values-changed|group-change" line-args="index"/>
        </core:object>
    </template>
    <template name="test-owner-shared">
        <test:owner>
            <core:shared-attribute name="flag" storage-type="local" attribute="value" data-name="test-flag"
                                   def-value="0.75"/>
            <ui:ui-param name="s" shared-attribute="^flag" shared-attribute-value="{*/^flag value}"/>
        </test:owner>
    </template>
    <template name="test-owner-not-shared">
        <test:owner>
            <ui:ui-param name="s" shared-attribute="ui.target"/>
        </test:owner>
    </template>
    <template name="test-owner-orphan">
        <core:object>
            <ui:ui-param name="s" is-simple-attr="true"/>
        </core:object>
    </template>
    <template name="test-owner-simple">
        <test:owner>
            <ui:ui-param name="s" is-simple-attr="true" simple-min-value="0" simple-max-value="10"
                         simple-def-value="7.5"/>
            <ui:ui-param name="flat" is-simple-attr="true" simple-min-value="2" simple-max-value="2"/>
        </test:owner>
    </template>
)";

// Splices the parameters and templates into the headless world's definitions as text. The
// parameters go directly before the "eq" object and so become its siblings, which the bridges
// address as plugin.modMain.solo and so on. Both anchors must occur in the base text: if one is
// not found, the position is npos and insert throws std::out_of_range.
inline std::string bindingDefinitions() {
    std::string defs = headlessDefinitions();
    const std::string anchor = "<core:object name=\"eq\">";
    defs.insert(defs.find(anchor), kBindingParams);
    const std::string end = "</definitions>";
    // Searched from the back and after the first insertion, so the position fits the text as it is
    // now and the templates land just inside the last closing tag.
    defs.insert(defs.rfind(end), kBindingTemplates);
    return defs;
}

// Fixture that leaves SetUp with an open editor whose parameters are described and valued, and
// with an empty request log.
class BindingWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // The types come first because the definitions and the editor's template name them.
        registerBindingTypes();
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        // These are the parameters of kBindingParams; keep the two lists in step when one is added
        // there.
        for (const char* name : {"solo", "band", "fall", "label"})
            param(name)->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        editor = &openHeadless("test-binding-editor");
        // A failed ASSERT returns from SetUp at once, so an editor that did not build is neither
        // polled nor tapped.
        ASSERT_EQ(editor->buildError, "");
        editor->poll(); // the parameters' information and values arrive
        // Throws away what opening and polling sent, including the lines the filter hides, so a
        // test sees only its own requests.
        tap()->take();
    }
    std::string definitions() const override { return bindingDefinitions(); }

    // Null if the editor's connector is of another type; test-binding-editor always declares the
    // tap connector.
    TapConnector* tap() const { return dynamic_cast<TapConnector*>(editor->connector); }
    // Takes the name from the editor's template, for example bridge("b-band").
    CParamBridge* bridge(const char* name) const {
        return dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(name)));
    }
    // T must fit the root element of the template: the default suits test:owner, while
    // test-owner-group needs GroupOwner and test-owner-named needs ViewOwner. Give different names
    // when one test adds several owners, so that they can be told apart.
    template <class T = Owner>
    T* owner(const char* templateName, const char* name = "owner") {
        return editor->add<T>(templateName, name, {});
    }

    // Points at the editor opened in SetUp and is null before that; the fixture does not delete it
    // here.
    HeadlessEditor* editor = nullptr;
};

} // namespace bindtest
