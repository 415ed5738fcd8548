// A dynamic list a test fills by attribute, and an editor world with text views on the synthetic
// font. "test:dynlist": "items" ('|' between texts), "unavailable" (indices, '|' between them),
// "active" (index, default -1), "child-item" (the item that opens list 1; default -1),
// "child-items" (the texts of list 1); getItems calls are counted. Test code only.
#pragma once

#include "PaintTestSupport.h"
#include "Support/EventRecorder.h"
#include "Support/SyntheticFont.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CDynListValueList.h"
#include "UI/Binding/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "ViewTestSupport.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace textviewtest {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CStringArray;

// One run-time template of the product's editor definitions, as text ("" when it is missing).
inline std::string productTemplate(const std::string& name) {
    std::ifstream file(HALMIRA_UI_DEFINITION);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("<template name=\"" + name + "\">");
    const size_t end = all.find("</template>", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return all.substr(start, end + 11 - start);
}

inline std::vector<std::string> split(const CString& text) {
    CStringArray parts;
    text.split(U'|', parts, true, true);
    std::vector<std::string> out;
    for (int32_t i = 0; i < parts.count(); ++i) out.push_back(kel::test::text(parts[i]));
    return out;
}

inline std::vector<std::string> texts(const CStringArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(kel::test::text(array[i]));
    return out;
}

class CTestDynList : public kel::CDynListObject {
public:
    int getItemsCalls = 0;
    std::vector<std::string> items;
    std::vector<int> unavailable;
    std::vector<int> values; // empty: the index
    std::vector<std::string> childItems;
    int active = -1;
    int childItem = -1;

    static void registerTypeEvents(kel::CObjectTypeRecord& record) { CObject::registerTypeEvents(record); }

    CError* init() override {
        if (CError* error = CObject::init()) return error;
        items = split(getAttrString("items"));
        for (const std::string& s : split(getAttrString("unavailable"))) unavailable.push_back(std::stoi(s));
        childItems = split(getAttrString("child-items"));
        const CString& a = getAttrString("active");
        active = a.isEmpty() ? -1 : a.toInt(-1);
        const CString& c = getAttrString("child-item");
        childItem = c.isEmpty() ? -1 : c.toInt(-1);
        return nullptr;
    }
    int32_t getActiveItem(int32_t listId) override { return listId == 0 ? active : -1; }
    int32_t getChildList(int32_t listId, int32_t item) override {
        if (listId == -1) return 0;
        return listId == 0 && item == childItem && childItem >= 0 ? 1 : -1;
    }
    CError* getItemResult(int32_t listId, int32_t item, kel::CMap<CString, CString>& attributes) override {
        attributes.clear();
        attributes.findOrInsertCStr("picked")->value = CString::fromInt(listId * 100 + item);
        return nullptr;
    }
    void getItems(int32_t listId, CStringArray& out) override {
        ++getItemsCalls;
        const std::vector<std::string>& list = listId == 1 ? childItems : items;
        for (size_t i = 0; i < list.size(); ++i) {
            kel::CDynListItemState& state = itemState(listId, int32_t(i));
            state.value = values.empty() ? int32_t(i) : values[i % values.size()];
            for (int u : unavailable)
                state.isUnavailable = state.isUnavailable || (listId == 0 && u == int(i));
            out.add(CString(list[i].c_str()));
        }
    }
    // New items, then "dynamic-list-updated".
    std::string setItems(const std::vector<std::string>& texts) {
        items = texts;
        return kel::test::takeMessage(notifyListUpdated());
    }
};

// What the probes below heard: "event" or "event name=value ..." in order.
inline std::vector<std::string>& probeLog() {
    static std::vector<std::string> log;
    return log;
}

inline std::string describe(const char* event, CAttrMap* parameters, const std::vector<const char*>& names) {
    std::string line = event;
    for (const char* name : names)
        if (auto* node = parameters ? parameters->findCStr(name) : nullptr)
            if (const CString* text = node->value.readText())
                line += std::string(" ") + name + "=" + kel::test::text(*text);
    return line;
}

// A text view whose popups and window closing are only recorded.
class CTextViewProbe : public kel::CTextView {
public:
    CError* onPopupToggle(CAttrMap& parameters) override {
        probeLog().push_back(
            describe("popup-toggle", &parameters,
                     {"popup-tag", "popup-dynamic-list-parent-id", "popup-dynamic-list-parent-item",
                      "popup-text-source", "shift-x", "shift-y", "window-alignment"}));
        return nullptr;
    }
    CError* onCloseWindow() override {
        probeLog().push_back("close-window");
        return nullptr;
    }
};

// An opener that records the results it receives.
class COpenerProbe : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("popup-result", [](CObject*, CAttrMap& p) -> CError* {
            probeLog().push_back(
                describe("popup-result", &p, {"picked", "list-id", "index", "text", "source-popup"}));
            return nullptr;
        });
    }
};

// The probe window of the view tests, moving the key focus as a window does.
class CFocusProbeWindow : public viewtest::CProbeWindow {
public:
    CError* onChangeKeyFocus(CAttrMap& parameters) override {
        auto* shared = dynamic_cast<kel::CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
        if (!shared) return nullptr;
        kel::CView* view = nullptr;
        bool isTab = false;
        if (auto* node = parameters.findCStr("key-focus-view"))
            if (const CString* path = node->value.readText(); path && !path->isEmpty())
                view = dynamic_cast<kel::CView*>(findObject(*path));
        if (auto* node = parameters.findCStr("is-tab")) node->value.readBool(isTab);
        // This window is not registered with the shared data, which therefore blurs nothing.
        kel::CView* old = shared->getKeyFocusView();
        if (CError* error = shared->setKeyFocus(view, isTab)) return error;
        if (old && old != view && old->eventHandlers().find("blur"))
            return old->runEventNoArgs(CString("blur"));
        return nullptr;
    }
    CError* onFocusLost() override {
        CAttrMap none;
        return onChangeKeyFocus(none);
    }
};

inline void registerTypes() {
    viewtest::registerTypes();
    kel::test::CEventRecorder::registerType();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:dynlist"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:dynlist", kel::createObjectOf<CTestDynList>, CTestDynList::registerTypeEvents},
        {"test:opener", kel::createObjectOf<COpenerProbe>, COpenerProbe::registerTypeEvents},
        {"test:textview-window", kel::createObjectOf<CFocusProbeWindow>,
         kel::CWindowRenderer::registerTypeEvents},
        {"test:textview-probe", kel::createObjectOf<CTextViewProbe>, kel::CTextView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // A name another suite took stops the table at that row: say so instead of testing with
    // the other suite's type.
    EXPECT_EQ(kel::test::takeMessage(kel::CObjectTypeRegistry::registerCreatorTable(table)), "");
}

// The paragraphs' display texts, "[N/A]" in front of unavailable ones.
inline std::vector<std::string> paragraphs(kel::CTextView* view) {
    std::vector<std::string> out;
    kel::CTextWrapper* t = view->textModel();
    t->update();
    for (int32_t i = 0; i < t->paragraphCount(); ++i)
        out.push_back((t->isParagraphUnavailable(i) ? "[N/A]" : "") + kel::test::text(t->paragraphText(i)));
    return out;
}

// A mouse event's parameters.
inline CAttrMap at(double x, double y, bool isDouble = false) {
    CAttrMap p;
    p.findOrInsertCStr("x")->value.setDouble(x);
    p.findOrInsertCStr("y")->value.setDouble(y);
    p.findOrInsertCStr("is-double-click")->value.setInt(isDouble ? 1 : 0);
    p.findOrInsertCStr("is-button-l")->value.setInt(1);
    return p;
}

// A world with the synthetic font: an editor whose root view holds the given views (and a
// recorder "rec" of the events named, heard from the objects named).
class TextViewWorld {
public:
    TextViewWorld() { registerTypes(); }
    void build(const std::string& views, const std::string& events = "", const std::string& targets = "",
               const std::string& rootAttrs = "width=\"400\" height=\"300\"", const std::string& extra = "") {
        std::string before = extra;
        if (!events.empty())
            before +=
                "<test:event-recorder name=\"rec\" events=\"" + events + "\" targets=\"" + targets + "\"/>";
        std::string xml = viewtest::editorXml(views, rootAttrs, before);
        const std::string probe = "test:probe-window";
        xml.replace(xml.find(probe), probe.size(), "test:textview-window");
        if (!paletteColors.empty()) {
            const std::string plain = "<ui:dynamic-palette name=\"palette\"/>";
            xml.replace(xml.find(plain), plain.size(),
                        "<ui:dynamic-palette name=\"palette\">" + paletteColors + "</ui:dynamic-palette>");
        }
        editor.buildOk(xml);
        if (!events.empty()) rec = editor.find<kel::test::CEventRecorder>("ui.rec");
        heard(); // what creation sent
    }
    kel::CTextView* view(const char* path) { return editor.find<kel::CTextView>(path); }
    // The names of the events heard since the last call.
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        if (!rec) return out;
        for (const auto& h : rec->heard) out.push_back(h.event);
        rec->heard.clear();
        return out;
    }
    // Runs one layout pass of the window.
    std::string layout() {
        kel::CView* root = editor.view("ui.root");
        return root ? kel::test::takeMessage(root->updateLayout()) : std::string("no root");
    }

    // Colours of the palette ("<ui:dynamic-color .../>" entries), when not empty.
    std::string paletteColors;
    texttest::SyntheticShared shared;
    viewtest::CEditor editor;
    kel::test::CEventRecorder* rec = nullptr;
};

// Attributes every list view of these tests has; the defaults of our definitions unless attrs
// gives its own.
inline std::string listView(const std::string& name, const std::string& attrs,
                            const std::string& type = "ui:textview") {
    std::string xml = "<" + type + " name=\"" + name +
                      "\" font-name=\"shared::font.synthetic\" text-alignment=\"left\" "
                      "text-alignment-v=\"top\" width=\"200\" ";
    const char* defaults[][2] = {
        {"is-read-only", "true"},         {"paragraph-spacing", "10"},  {"height", "200"},
        {"dynamic-list-parent-id", "-1"}, {"selected-paragraph", "-1"}, {"text-source-single-value", "-1"}};
    for (const auto& d : defaults)
        if (attrs.find(std::string(d[0]) + "=") == std::string::npos)
            xml += std::string(d[0]) + "=\"" + d[1] + "\" ";
    return xml + attrs + "/>";
}

} // namespace textviewtest
