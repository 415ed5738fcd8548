// Lists that the editor derives from the audio side and from its definitions: the export-slot
// list fed by the visual-data exchange's slot names, the colour swatches and their chip lists
// (also as the product declares them) and the release notes (also the product's own).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "Audio/HeadlessEditorSupport.h"
#pragma GCC diagnostic pop

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CDynListAudioExportSlots.h"
#include "UI/Binding/CDynListColorSwatch.h"
#include "UI/Binding/CDynListWhatsNew.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Editor/UITypes.h"

#include "Support/EventRecorder.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dynlistaudiotest {

namespace {

using namespace chantest;
using DlaLines = std::vector<std::string>;

// The endpoint of the test instance that can also hand an editor slot names, as another
// instance's naming of a slot reaches every editor.
class DlaPushingEndpoint : public TestEndpoint {
public:
    // The message holds the count first, then an index and a text for each slot, and a reader has
    // to take them in that order. Pushing {{1, "Bass"}} writes 1, 1, "Bass". The indexes count
    // from 0, while the lists show slot numbers from 1.
    void pushSlotNames(int32_t clientIndex, const std::vector<std::pair<int32_t, std::string>>& names) {
        CInterfaceMessageWriter writer("export-slot-names");
        writer.writeInt(int32_t(names.size()));
        for (const auto& [slot, name] : names) {
            writer.writeInt(slot);
            writer.writeString(CString(name.c_str()));
        }
        sendReply(clientIndex, writer, CInterfaceReplyKey{});
    }
    // Adds no events of its own. It forwards to the base so that the creator table can name this
    // class for both its creator and its events.
    static void registerTypeEvents(CObjectTypeRecord& record) { TestEndpoint::registerTypeEvents(record); }
};

// The range 0 to 4 decides the length of the export list: value 0 becomes "---" and the values 1
// to 4 become the four slots. Changing max-values changes every expected list in the tests below.
constexpr const char* kDlaParams = R"(
            <audio:param name="dla-slot" element-size="1" is-storable="true" is-single-group="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="4" def-values="0"/>
)";

std::string dlaReadFile(const std::string& path) {
    return kel::test::readWholeFile(path);
}

std::string dlaReadProductFile(const char* name) {
    // The product folder is reached from the test data folder, two levels up, so both must keep
    // their places relative to each other.
    return dlaReadFile(std::string(HALMIRA_TEST_DATA) + "/../../Product/" + name);
}

// The text between two marker lines of a product file (both excluded), or empty.
std::string dlaBlock(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.find(from);
    // The search for the end marker starts at the opening one, so an earlier match cannot cut the
    // block short. When the opening marker is absent the search starts at 0, and its result is
    // dropped by the check that follows.
    const size_t end = text.find(to, begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    // The opening marker is only the beginning of its line, so the rest of that line is skipped up
    // to the newline.
    const size_t afterLine = text.find('\n', begin);
    return text.substr(afterLine + 1, end - afterLine - 1);
}

// The product's swatches, read out of its editor definitions.
std::string dlaProductSwatches() {
    // If either marker disappears from the definitions the text is empty. The "product" object
    // then has no swatches, and the test that looks for them there fails at its first assertion on
    // them.
    return dlaBlock(dlaReadFile(HALMIRA_UI_DEFINITION), "<!-- ==== Colour swatches",
                    "<!-- ==== End of the colour swatches");
}

// The product's release objects, with the comment before them.
std::string dlaProductReleases() {
    const std::string text = dlaReadProductFile("SharedData.xml");
    // The quote after the name is left open on purpose: release objects carry a suffix, as in
    // "whatsnew-1", and the first one found starts the text.
    const size_t begin = text.find("<core:object name=\"whatsnew");
    const size_t end = text.find("<!-- The instance tree", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    return text.substr(begin, end - begin);
}

// The "mixed" swatch holds the awkward cases: indexes out of order, an entry with is-color false,
// one without the attribute, and index 1 given twice. "spec" has only the colours 1 and 3, so that
// a slot can ask for a missing one. The product's own text is spliced in, so a change there alters
// what these templates build.
std::string dlaTemplates() {
    return R"(
    <template name="dla-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:viz-exchange name="viz-exchange" timer-tag="test-manual-timer" fps="40" inactive-timeout="1.0"
                             interface-client="^interface-client"/>
            <ui:param-bridge name="b-slot" interface-client="ui.interface-client" param="plugin.modMain.dla-slot"/>
            <ui:color-swatch name="spec">
                <core:object name="color" is-color="true" index="3" color="Three"/>
                <core:object name="color" is-color="true" index="1" color="One"/>
            </ui:color-swatch>
            <ui:color-swatch name="mixed">
                <core:object name="color" is-color="true" index="2" color="Two"/>
                <core:object name="color" is-color="false" index="5" color="Hidden"/>
                <core:object name="color" index="6" color="Absent"/>
                <core:object name="color" is-color="true" index="0" color="Zero"/>
                <core:object name="color" is-color="true" index="1" color="OneOld"/>
                <core:object name="color" is-color="true" index="1" color="OneNew"/>
            </ui:color-swatch>
            <ui:dynlist-color-swatch name="mixed-list" color-swatch="ui.mixed"/>
            <ui:dynlist-color-swatch name="missing-list" color-swatch="ui.nowhere"/>
            <core:object name="product">)" +
           dlaProductSwatches() + R"(
            </core:object>
        </ui:ui-event-bridge>
    </template>
    <template name="dla-editor-bare">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:param-bridge name="b-slot" interface-client="ui.interface-client" param="plugin.modMain.dla-slot"/>
            <core:object name="box"/>
        </ui:ui-event-bridge>
    </template>
    <template name="dla-listener">
        <test:event-recorder targets="^export" events="dynamic-list-updated"/>
    </template>
    <template name="dla-slots">
        <ui:dynlist-audio-export-slots color-swatch="ui.spec">
            <ui:ui-param name="ui-param-export-slot" bridge="ui.b-slot"/>
        </ui:dynlist-audio-export-slots>
    </template>
    <template name="dla-slots-bare">
        <ui:dynlist-audio-export-slots color-swatch="ui.spec"/>
    </template>
    <template name="dla-releases-late">
        <core:object>
            <core:object name="about" value="not a release"/>
            <core:object name="whatsnew-2" version="2.0" date="2026-02-01">
                <core:object name="group">
                    <core:object name="change" value="Second A"/>
                </core:object>
                <core:object name="empty-group"/>
            </core:object>
            <core:object name="notes"/>
            <core:object name="whatsnew-1" version="1.0" date="">
                <core:object name="group">
                    <core:object name="change" value="First A"/>
                    <core:object name="change" value="First B"/>
                </core:object>
            </core:object>
        </core:object>
    </template>
    <template name="dla-releases-first">
        <core:object>
            <core:object name="whatsnew-1" version="1.0" date="d">
                <core:object name="group"/>
            </core:object>
        </core:object>
    </template>
    <template name="dla-releases-none">
        <core:object>
            <core:object name="what"/>
        </core:object>
    </template>
    <template name="dla-releases-product">
        <core:object>)" +
           dlaProductReleases() + R"(
        </core:object>
    </template>
)";
}

// Fixture that runs an audio instance and an editor in one process. Names go in through the
// endpoint, cross over when the editor polls, reach the exchange and are read back from a list.
// SetUp leaves the "dla-editor" open, and tests add their lists to it from the other templates.
class DynListAudioWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // The registry outlives a single test, so the types are registered only when they are not
        // there yet. One type name stands for the whole set that registerUITypes adds.
        if (!CObjectTypeRegistry::findCreator(CString("ui:viz-exchange"))) CError::destroy(registerUITypes());
        // The last entry, with an empty name and null functions, closes the table, so further
        // types belong before it.
        static const CObjectCreatorEntry table[] = {
            {"test:dla-base", createObjectOf<DlaPushingEndpoint>, DlaPushingEndpoint::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("test:dla-base")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        kel::test::CEventRecorder::registerType();
        // The definitions name "test:dla-base", so that type has to be registered before the base
        // class sets up the instance. The parameter used next exists only after this call.
        HeadlessWorld::SetUp();
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        param("dla-slot")->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
        // The loop belongs to this thread and runs on virtual time before the editor is opened, so
        // nothing the editor builds starts out on the real clock.
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        editor = &openHeadless("dla-editor");
        // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use the
        // editor and the exchange without checking them again.
        ASSERT_EQ(editor->buildError, "");
        exchange = dynamic_cast<CVizExchange*>(editor->ui->findChild(CString("viz-exchange")));
        ASSERT_NE(exchange, nullptr);
        editor->poll(); // the slot parameter's information arrives
    }
    void TearDown() override {
        // The instance and its editors go first, while the loop and its clock still work. Only
        // then is the loop emptied and the clock detached.
        HeadlessWorld::TearDown();
        loop.clear();
        loop.setClock(nullptr);
    }
    // Builds on the shared definitions by text editing: the parameter goes in before the "eq"
    // object, the endpoint type is swapped at its first mention, and the templates go in before
    // the last closing tag. Each anchor has to be present, because insert and replace throw
    // std::out_of_range when given npos.
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        const std::string anchor = "<core:object name=\"eq\">";
        defs.insert(defs.find(anchor), kDlaParams);
        const std::string base = "test:interface-base";
        defs.replace(defs.find(base), base.size(), "test:dla-base");
        defs.insert(defs.rfind("</definitions>"), dlaTemplates());
        return defs;
    }
    // The audio side's slot names: pairs of slot index (from 0) and name text.
    void slotNames(const std::vector<std::pair<int32_t, std::string>>& names) {
        auto* endpoint = dynamic_cast<DlaPushingEndpoint*>(base);
        ASSERT_NE(endpoint, nullptr);
        endpoint->pushSlotNames(editor->client->clientIndex(), names);
        editor->poll();
    }
    // The name matters for listeners: the "dla-listener" template targets "^export", so a list
    // that should be heard has to be created as "export" and before the listener.
    CDynListAudioExportSlots* slots(const char* name, bool import) {
        return editor->add<CDynListAudioExportSlots>("dla-slots", name,
                                                     {{"is-import", import ? "true" : "false"}});
    }
    // Calls getItems directly, so the cached states are dropped first and refilled by the same
    // call. The compact flag stays set on the list, and the states that values() and unavailable()
    // read afterwards belong to the mode chosen here.
    static DlaLines items(CDynList* list, bool compact = false) {
        list->resetItemStates(0);
        list->isCompactItems = compact;
        CStringArray out;
        list->getItems(0, out);
        DlaLines lines;
        for (int32_t i = 0; i < out.count(); ++i) lines.push_back(str(out[i]));
        return lines;
    }
    // The caller gives the number of items, and the values come from the states left by the last
    // items() call. They are the parameter values, which need not equal the positions in the list.
    static std::vector<int32_t> values(CDynList* list, int32_t count) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count; ++i) out.push_back(list->getItemValue(0, i));
        return out;
    }
    static std::vector<bool> unavailable(CDynList* list, int32_t count) {
        std::vector<bool> out;
        for (int32_t i = 0; i < count; ++i) out.push_back(list->isItemUnavailable(0, i));
        return out;
    }

    // Declared before the loop, so it is destroyed after it, and the loop never holds a clock that
    // is already gone.
    kel::CVirtualClock clock{100.0};
    kel::CMainRunLoop loop;
    // Both pointers are only borrowed: SetUp fills them, and the objects behind them end with the
    // fixture's world.
    HeadlessEditor* editor = nullptr;
    CVizExchange* exchange = nullptr;
};

TEST_F(DynListAudioWorld, ExportListWithoutNames) {
    CDynListAudioExportSlots* list = slots("export", false);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isReady());
    // With no names pushed each slot shows its own number. Item 0 is the "no slot" entry with
    // value 0, so position and value agree throughout the export list.
    EXPECT_EQ(items(list), (DlaLines{"---", "1", "2", "3", "4"}));
    EXPECT_EQ(values(list, 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(unavailable(list, 5), std::vector<bool>(5, false));
}

TEST_F(DynListAudioWorld, ExportListShowsOccupiedSlots) {
    CDynListAudioExportSlots* list = slots("export", false);
    ASSERT_NE(list, nullptr);
    // Index 1 is the second slot, so the name lands at item 2, after "---" and "1". The option
    // opt1=3 picks the colour with index 3 in the "spec" swatch, which is "Three".
    slotNames({{1, "Bass`opt1=3"}});
    EXPECT_EQ(items(list), (DlaLines{"---", "1", "Bass [IMG=is.button#Color:Three]", "3", "4"}));
    // In an export list a named slot counts as taken and is reported unavailable, while the
    // unnamed ones stay free.
    EXPECT_EQ(unavailable(list, 5), (std::vector<bool>{false, false, true, false, false}));
    // Compact mode shows bare numbers even for a named slot, and it reports no slot as
    // unavailable.
    EXPECT_EQ(items(list, true), (DlaLines{"---", "1", "2", "3", "4"}));
    EXPECT_EQ(unavailable(list, 5), std::vector<bool>(5, false));
    // A colour number the swatch does not hold gives an empty chip name, not a failure.
    slotNames({{1, "Bass`opt1=2"}, {3, "Plain"}});
    // Index 3 gives item 4. "Plain" has no opt1 and therefore gets no chip at all, unlike "Bass",
    // whose chip is present but has an empty colour name.
    EXPECT_EQ(items(list), (DlaLines{"---", "1", "Bass [IMG=is.button#Color:]", "3", "Plain"}));
}

TEST_F(DynListAudioWorld, ImportListShowsOnlyNamedSlots) {
    CDynListAudioExportSlots* list = slots("import", true);
    ASSERT_NE(list, nullptr);
    slotNames({{2, "Kick"}});
    EXPECT_EQ(items(list), (DlaLines{"---", "Kick"}));
    // An import list leaves out the unnamed slots, so position and value part ways: index 2 is
    // slot 3, shown as item 1 with value 3. Code that maps a value to a row has to go through
    // findItemByValue.
    EXPECT_EQ(values(list, 2), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(list->findItemByValue(0, 3), 1);
    // A name marks a slot as usable here, where the export list would treat the same slot as
    // taken.
    EXPECT_EQ(unavailable(list, 2), (std::vector<bool>{false, false}));
}

TEST_F(DynListAudioWorld, NewSlotNamesReachTheListeners) {
    CDynListAudioExportSlots* list = slots("export", false);
    ASSERT_NE(list, nullptr);
    auto* recorder = editor->add<kel::test::CEventRecorder>("dla-listener", "listener", {});
    ASSERT_NE(recorder, nullptr);
    // Drops whatever was recorded while the objects were being built, so the count below covers
    // the push alone.
    recorder->take();
    slotNames({{0, "Kick"}});
    // One push gives one update, however the names inside it are applied.
    EXPECT_EQ(recorder->take().size(), 1u);
}

TEST_F(DynListAudioWorld, WithoutTheExchangeOnlyNumbers) {
    // This second editor has neither an exchange nor a "spec" swatch, so the list must manage with
    // both references unresolved. It is opened beside the fixture's own editor.
    HeadlessEditor& bare = openHeadless("dla-editor-bare");
    ASSERT_EQ(bare.buildError, "");
    // The list takes its range from the slot parameter, whose information arrives with this poll,
    // as it does in SetUp.
    bare.poll();
    CDynListAudioExportSlots* list = nullptr;
    CAttrMap attributes;
    attributes.findOrInsertCStr("is-import")->value.setTextCStr("false");
    // The list is created by hand because slots() always adds to the fixture's editor. An empty
    // message means that creation gave no error.
    ASSERT_EQ(
        takeMessage(bare.ui->createChild(list, CString("dla-slots"), CString("export"), true, &attributes)),
        "");
    EXPECT_EQ(items(list), (DlaLines{"---", "1", "2", "3", "4"}));
}

// A backquote separates the name from its options, which may come in either order. Empty parts and
// unknown keys are passed over, and an option that is missing or not a number becomes -1. For
// "E`other=4`opt2=9" that gives the name "E", -1 and 9.
TEST_F(DynListAudioWorld, SlotNamesAndOptions) {
    struct Case {
        const char* text;
        const char* name;
        int32_t option1;
        int32_t option2;
    };
    const Case cases[] = {
        {"Plain name", "Plain name", -1, -1},
        {"A`opt1=3`opt2=7", "A", 3, 7},
        {"B`opt2=5`opt1=1", "B", 1, 5},
        {"C``opt1=2", "C", 2, -1},
        {"D`opt1=x", "D", -1, -1},
        {"E`other=4`opt2=9", "E", -1, 9},
        {"", "", -1, -1},
        // The shape the audio side publishes.
        {"3: Bass (Main)`opt1=2`opt2=1", "3: Bass (Main)", 2, 1},
    };
    for (const Case& c : cases) {
        CString name;
        // Started at 0, a value the parser never returns for a missing option, so an output left
        // unwritten would show up as a failure against -1.
        int32_t o1 = 0, o2 = 0;
        CDynListAudioExportSlots::parseSlotName(CString(c.text), name, &o1, &o2);
        EXPECT_EQ(str(name), c.name) << c.text;
        EXPECT_EQ(o1, c.option1) << c.text;
        EXPECT_EQ(o2, c.option2) << c.text;
    }
    // Index 4 would be a fifth slot, beyond the parameter's four. It can still be read because
    // getSlotName asks the exchange and not a list.
    slotNames({{4, "Kick`opt2=2"}});
    CString name;
    int32_t o1 = 0;
    CDynListAudioExportSlots::getSlotName(exchange, 4, name, &o1);
    EXPECT_EQ(str(name), "Kick");
    EXPECT_EQ(o1, -1);
    // The name still holds "Kick" from the call before, so the empty result shows that a null
    // exchange clears the output instead of leaving it alone.
    CDynListAudioExportSlots::getSlotName(nullptr, 4, name, &o1);
    EXPECT_EQ(str(name), "");
}

TEST_F(DynListAudioWorld, InactiveSlotParameterGivesNoItems) {
    CDynListAudioExportSlots* list = slots("export", false);
    ASSERT_NE(list, nullptr);
    auto* p = dynamic_cast<CUIParam*>(list->findChild(CString("ui-param-export-slot")));
    ASSERT_NE(p, nullptr);
    // The callbacks are called by hand, without touching the bridge. An inactive parameter leaves
    // the list with no range, so it gives not even the "---" entry, and activating it brings back
    // all five items.
    list->onUIParamInactive(p);
    EXPECT_FALSE(list->isReady());
    EXPECT_EQ(items(list), DlaLines{});
    list->onUIParamActive(p);
    EXPECT_EQ(items(list).size(), 5u);
}

TEST_F(DynListAudioWorld, MissingSlotParameterFailsTheChildren) {
    CDynListAudioExportSlots* out = nullptr;
    const std::string message =
        takeMessage(editor->ui->createChild(out, CString("dla-slots-bare"), CString("bare"), true, nullptr));
    // Only the first line of the error is compared, as further lines may follow. If there is no
    // line break, find_first_of gives npos and substr keeps the whole message.
    EXPECT_EQ(message.substr(0, message.find_first_of("\r\n")),
              "Required UI parameter 'ui-param-export-slot' is not attached.");
}

TEST_F(DynListAudioWorld, SwatchEntries) {
    auto* mixed = dynamic_cast<CColorSwatch*>(editor->ui->findChild(CString("mixed")));
    ASSERT_NE(mixed, nullptr);
    // Six entries leave three colours: index 5 has is-color false, index 6 lacks the attribute,
    // and the two entries for index 1 share one place.
    EXPECT_EQ(mixed->colorsByIndex().count(), 3);
    auto* list = dynamic_cast<CDynListColorSwatch*>(editor->ui->findChild(CString("mixed-list")));
    ASSERT_NE(list, nullptr);
    // The chips follow the colour index, not the order of declaration, which was 2, 0, 1. For
    // index 1 the later entry wins, so "OneNew" replaces "OneOld".
    EXPECT_EQ(items(list), (DlaLines{"[IMG=is.button#Color:Zero]", "[IMG=is.button#Color:OneNew]",
                                     "[IMG=is.button#Color:Two]"}));
    EXPECT_EQ(values(list, 3), (std::vector<int32_t>{0, 1, 2}));
    auto* missing = dynamic_cast<CDynListColorSwatch*>(editor->ui->findChild(CString("missing-list")));
    ASSERT_NE(missing, nullptr);
    // Read twice, so that a failed lookup of the swatch is also covered when it is repeated.
    EXPECT_EQ(items(missing), DlaLines{});
    EXPECT_EQ(items(missing), DlaLines{});
}

TEST_F(DynListAudioWorld, ProductSwatchesNameTheCustomColours) {
    CObject* product = editor->ui->findChild(CString("product"));
    ASSERT_NE(product, nullptr);
    auto* knobs = dynamic_cast<CColorSwatch*>(product->findChild(CString("color-swatch")));
    auto* spectrum = dynamic_cast<CColorSwatch*>(product->findChild(CString("color-swatch-spectrum")));
    ASSERT_TRUE(knobs && spectrum);
    ASSERT_EQ(knobs->colorsByIndex().count(), 8);
    ASSERT_EQ(spectrum->colorsByIndex().count(), 16);
    // Indexes count from 0 and the names from 1: index 0 is "Custom1" and index 7 is "Custom8".
    // The spectrum swatch follows the same rule up to "CustomSpec16".
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(str(knobs->colorName(i)), "Custom" + std::to_string(i + 1));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(str(spectrum->colorName(i)), "CustomSpec" + std::to_string(i + 1));
    // The palette holds every colour the spectrum swatch names.
    const std::string editorText = dlaReadFile(HALMIRA_UI_DEFINITION);
    // The closing quote is part of the searched text, so that "CustomSpec1" is not satisfied by
    // "CustomSpec10".
    for (int32_t i = 1; i <= 16; ++i)
        EXPECT_NE(editorText.find("<ui:dynamic-color name=\"CustomSpec" + std::to_string(i) + "\""),
                  std::string::npos)
            << i;
}

class DynListWhatsNewTest : public DynListAudioWorld {
public:
    // Builds the template under the editor, with the template's name as the object's name, and
    // collects the lines from it. The object stays in the tree, so a test can find it again by
    // that name.
    DlaLines releases(const char* templateName) {
        CObject* root = editor->add<CObject>(templateName, templateName, {});
        // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(root, nullptr);
        CStringArray out;
        CDynListWhatsNew::collectReleases(root, out);
        DlaLines lines;
        for (int32_t i = 0; i < out.count(); ++i) lines.push_back(str(out[i]));
        return lines;
    }
};

TEST_F(DynListWhatsNewTest, RulesStandOnlyBetweenReleases) {
    const std::string bullet = "[IMG=is.button#DynListCircle:ListItemMarker] ";
    // "about" stands before the first release and "notes" between the two, and neither gives a
    // line or a rule of its own. The empty group adds nothing either. An empty date leaves the
    // comma and space in the title.
    EXPECT_EQ(releases("dla-releases-late"),
              (DlaLines{"[B]Version 2.0, 2026-02-01[/B]", bullet + "Second A", "[IMG=is.button#HR:Action]",
                        "[B]Version 1.0, [/B]", bullet + "First A", bullet + "First B"}));
    // A release without changes still gives its title. In the next case a child called "what" is
    // too short to count as a release, so the result is empty.
    EXPECT_EQ(releases("dla-releases-first"), DlaLines{"[B]Version 1.0, d[/B]"});
    EXPECT_EQ(releases("dla-releases-none"), DlaLines{});
}

TEST_F(DynListWhatsNewTest, ProductReleasesAreListed) {
    const DlaLines lines = releases("dla-releases-product");
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start of the string, so this tests the beginning
    // of the first title and leaves the date open.
    EXPECT_EQ(lines[0].rfind("[B]Version 1.0.0, ", 0), 0u) << lines[0];
    EXPECT_GT(lines.size(), 2u);
    // The list itself reads the shared tree's root.
    CObject* previous = CObject::sharedRoot();
    // Found under the name that releases() gave it, so that call has to come first.
    CObject* root = editor->ui->findChild(CString("dla-releases-product"));
    CObject::setSharedRoot(root);
    CDynListWhatsNew list;
    CStringArray out;
    // The leftover entry shows that getItems empties the output before filling it; otherwise the
    // count below would be one too high.
    out.addCStr("stale");
    list.getItems(0, out);
    // The shared root is restored before the assertions, because a fatal one would leave the test
    // early and keep the global pointing at an object that goes away with this fixture.
    CObject::setSharedRoot(previous);
    ASSERT_EQ(out.count(), int32_t(lines.size()));
    EXPECT_EQ(str(out[0]), lines[0]);
}

} // namespace

} // namespace dynlistaudiotest
