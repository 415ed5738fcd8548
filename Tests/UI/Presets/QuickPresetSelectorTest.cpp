// The quick preset selector on headless editors over the in-process audio side: its title follows
// the master registry's "preset-name" (through a bridge), its popup lists the first shared and
// user banks, picks and steps activate stored presets, and saves write the registry's current
// state to preset files, each answer to its own file.
#include "UI/Support/PresetViewsSupport.h"

#include "Support/TempFolder.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Presets/PresetFiles.h"

namespace quickpresetselectortest {

using namespace presettest;

namespace {

// Both templates differ only in their name and in registryAttr, which is spliced as written into
// the selector's tag; an empty string leaves the selector without a param-registry. The title
// takes the path a real editor would use, from preset-name through the bridge b-title to
// ui-param-title, and the selector's error-preset-type event is routed to the sink named errors,
// where a test can read it.
std::string quickEditor(const char* name, const char* registryAttr) {
    return std::string("<template name=\"") + name +
           "\"><ui:ui-event-bridge>"
           "<test:preset-tap name=\"interface-client-connector\" "
           "base-connector=\"plugin.interface-base-connector\"/>"
           "<test:param-interface-client name=\"interface-client\" "
           "client-connector=\"^interface-client-connector\"/>"
           "<ui:window-shared-data name=\"window-shared-data\"/><ui:dynamic-palette name=\"palette\"/>"
           "<test:error-sink name=\"errors\"/>"
           "<ui:param-bridge name=\"b-title\" interface-client=\"ui.interface-client\" "
           "param=\"plugin.modMain.preset-name\"/>"
           "<ui:view name=\"root\" is-root-view=\"true\" width=\"300\" height=\"100\">"
           "<ui:quick-preset-selector name=\"qs\" interface-client=\"ui.interface-client\" " +
           registryAttr +
           " store-name=\"test-qs\" store-name-user=\"test-qs-user\" forced-title-filter=\"Off*\" "
           "forced-title=\"\" preset-file-ext=\"cpf\" preset-file-descr=\"Compressed preset files\" "
           "preset-file-defpath=\"defpath-qs\" width=\"100\" height=\"20\">"
           "<ui:ui-param name=\"ui-param-title\" bridge=\"ui.b-title\"/>"
           "<ui:view-command on-event=\"error-preset-type\" run-event=\"error-preset-type\" "
           "run-event-target=\"ui.errors\"/>"
           "</ui:quick-preset-selector></ui:view></ui:ui-event-bridge></template>";
}

class QuickPresetSelectorWorld : public HeadlessWorld {
public:
    // The types behind the test: elements are registered first, so they are known before the base
    // set-up or a later open() needs them.
    void SetUp() override {
        registerPresetTestTypes();
        HeadlessWorld::SetUp();
    }
    // The pump comes after the base teardown, so work still queued on the main loop runs here and
    // not during the next test.
    void TearDown() override {
        HeadlessWorld::TearDown();
        pumpMainLoop();
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        // Searching from the end finds the closing tag of the whole document, so both templates
        // land inside it as its last children.
        defs.insert(defs.rfind("</definitions>"),
                    quickEditor("test-quick", "param-registry=\"plugin.param-registry\"") +
                        quickEditor("test-quick-unlistened", ""));
        return defs;
    }
    // Opens a template and makes it the editor that the other helpers act on. The checks here
    // don't stop the test, because a function that returns a value can't use ASSERT, so each
    // caller has to test the result for null itself.
    CQuickPresetSelector* open(const char* templateName = "test-quick") {
        m_editor = &openHeadless(templateName);
        EXPECT_EQ(m_editor->buildError, "");
        auto* qs = dynamic_cast<CQuickPresetSelector*>(m_editor->ui->findObject(CString(".root.qs")));
        EXPECT_NE(qs, nullptr);
        m_editor->poll();
        return qs;
    }
    // Taking the messages also clears them, so a test calls this once with the result ignored to
    // drop what opening the editor recorded.
    std::vector<std::string> sent() { return dynamic_cast<PresetTapConnector*>(m_editor->connector)->take(); }
    // The registry's current preset name, as the title parameter shows it.
    void showName(const char* text) {
        param("preset-name")->setText(0, 0, CString(text), nullptr, nullptr, CAudioParamChangeContext());
        m_editor->poll();
    }
    // The activations sent since the last call, by preset name.
    std::vector<std::string> activated() {
        std::vector<std::string> out;
        // A position of 0 from rfind is a prefix test. The name is whatever follows the last
        // space, so preset names in these tests must not contain one. Messages of other kinds are
        // dropped here and can't be read afterwards.
        for (const std::string& line : sent())
            if (line.rfind("activate-preset", 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
        return out;
    }
    // The two store names match store-name and store-name-user in the template. Names are stored
    // with the "z0or:" prefix, while the popup and the title use the bare name.
    void storeAbcDe() {
        ASSERT_EQ(storeBanks(appDataLocal(), "test-qs", {namedBank("Sys", {"z0or:A", "z0or:B", "z0or:C"})}),
                  "");
        ASSERT_EQ(storeBanks(appDataLocal(), "test-qs-user", {namedBank("User", {"z0or:D", "z0or:E"})}), "");
    }

    // Null until open() runs, and not owned here: openHeadless() hands out a reference. A second
    // open() would redirect every helper to the new editor.
    HeadlessEditor* m_editor = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(QuickPresetSelectorWorld, ThePopupListsSharedThenUserPresetsAndAPickActivatesOne) {
    storeAbcDe();
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    CStringArray items;
    qs->getItems(0, items);
    // Three shared presets at 0 to 2, the separator at 3, two user presets at 4 and 5.
    ASSERT_EQ(items.count(), 6);
    EXPECT_EQ(str(items[3]), CQuickPresetSelector::kSeparatorItem);
    EXPECT_EQ(str(items[4]), "D");
    struct Case {
        int32_t item;
        const char* list;
        const char* index;
        Lines activated;
    };
    // A user index is the item less the three shared presets and the separator: item 4 gives 0,
    // which is D, and the separator gives -1, which must activate nothing.
    const Case cases[] = {
        {1, "preset-list", "1", {"z0or:B"}},
        {3, "preset-list-user", "-1", {}}, // the separator
        {4, "preset-list-user", "0", {"z0or:D"}},
    };
    sent();
    for (const Case& c : cases) {
        CMap<CString, CString> result;
        ASSERT_EQ(takeMessage(qs->getItemResult(0, c.item, result)), "");
        EXPECT_EQ(str(result.find(CString("selected-list"))->value), c.list);
        EXPECT_EQ(str(result.find(CString("selected-index"))->value), c.index);
        CAttrMap p;
        // getItemResult() fills a string map but the event takes an attribute map, so the pairs
        // are copied over, handing the selector its own answer as a popup would.
        for (const auto& node : result) p.findOrInsert(node.key)->value.setText(node.value);
        EXPECT_EQ(takeMessage(qs->runEvent(CString("popup-result"), p)), "");
        EXPECT_EQ(activated(), c.activated) << c.item;
    }
}

TEST_F(QuickPresetSelectorWorld, StepsStartFromTheShownNameAndWrap) {
    storeAbcDe();
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    sent();
    struct Case {
        const char* shown;
        int32_t step;
        const char* expected;
    };
    // The steps run over the five presets A to E as 0 to 4, with no stop at the separator. C is 2,
    // so +1 gives 3, D; A is 0, so -1 wraps to 4, E. An unknown name counts as 0, hence B and E.
    const Case cases[] = {
        {"C", 1, "z0or:D"},       // from the last shared preset into the user's
        {"A", -1, "z0or:E"},      // wrapping backwards
        {"Nothing", 1, "z0or:B"}, // no match: from the first entry
        {"Nothing", -1, "z0or:E"},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting name, so none depends on where the one before it landed.
        showName(c.shown);
        EXPECT_EQ(takeMessage(qs->selectNextItem(c.step, false)), "");
        EXPECT_EQ(activated(), Lines{c.expected}) << c.shown << " " << c.step;
    }
}

// No banks are stored, so there is no entry to start from or wrap to; the step must still succeed.
TEST_F(QuickPresetSelectorWorld, WithNoNamesAStepActivatesNothing) {
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    sent();
    EXPECT_EQ(takeMessage(qs->selectNextItem(1, false)), "");
    EXPECT_EQ(activated(), Lines{});
}

TEST_F(QuickPresetSelectorWorld, TheForcedTitleReplacesNamesMatchingTheFilter) {
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    struct Case {
        const char* forced;
        const char* filter;
        const char* name;
        const char* title;
    };
    // The star also matches nothing, so "Off*" covers "Off" itself, while "O?" needs exactly two
    // characters and passes over "Off". An empty forced title turns the replacement off even where
    // the filter matches.
    const Case cases[] = {
        {"(none)", "Off*", "Off", "(none)"}, {"(none)", "Off*", "Offset", "(none)"},
        {"(none)", "Off*", "On", "On"},      {"", "Off*", "Off", "Off"},
        {"(none)", "O?", "On", "(none)"},    {"(none)", "O?", "Off", "Off"},
    };
    for (const Case& c : cases) {
        // The name is set before the filter and the forced title, so the title must also follow
        // changes to those attributes, not just a new name.
        showName(c.name);
        ASSERT_EQ(takeMessage(qs->setAttr(CString("forced-title-filter"), CString(c.filter), true)), "");
        ASSERT_EQ(takeMessage(qs->setAttr(CString("forced-title"), CString(c.forced), true)), "");
        EXPECT_EQ(str(qs->getAttrString("title")), c.title) << c.forced << " " << c.filter << " " << c.name;
    }
}

TEST_F(QuickPresetSelectorWorld, EachSaveWritesOnlyItsOwnFile) {
    kel::test::CTempFolder folder("quicksave");
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    const std::string path = folder.path() + "/";
    // The path ends in a slash because the check below finds the file by joining path and name
    // directly.
    auto save = [&](const char* file) {
        CAttrMap p;
        p.findOrInsertCStr("filename")->value.setTextCStr(file);
        p.findOrInsertCStr("path")->value.setText(CString(path.c_str()));
        return takeMessage(qs->runEvent(CString("perform-save-preset"), p));
    };
    sent();
    EXPECT_EQ(save(""), ""); // consumes no request id
    showName("First");
    EXPECT_EQ(save("a.cpf"), "");
    // The name changes before the test looks at a.cpf, so finding "First" there shows that the
    // file holds the state at its own request and not the latest one.
    showName("Second");
    EXPECT_EQ(save("b.cpf"), "");
    // The first request is r0 although a save with an empty file name came before it.
    EXPECT_EQ(sent(), (Lines{"request-preset r0 f0 i-1 g-1", "request-preset r1 f0 i-1 g-1"}));
    m_editor->poll();
    EXPECT_EQ(qs->pendingRequestCount(), 0);
    for (const auto& [file, name] : {std::pair{"a.cpf", "z0or:First"}, std::pair{"b.cpf", "z0or:Second"}}) {
        CAudioPreset preset;
        ASSERT_EQ(takeMessage(readPresetFile(CString((path + file).c_str()), preset)), "") << file;
        EXPECT_EQ(str(preset.name()), name) << file;
    }
}

// Without a registry nothing would answer a save: it is refused at once, nothing left pending.
TEST_F(QuickPresetSelectorWorld, ASaveWithoutARegistryIsRefused) {
    CQuickPresetSelector* qs = open("test-quick-unlistened");
    ASSERT_NE(qs, nullptr);
    EXPECT_EQ(qs->registryListenerId(), -1);
    CAttrMap p;
    p.findOrInsertCStr("filename")->value.setTextCStr("x.cpf");
    // The file name and path are both filled in, so the missing registry is what is left to cause
    // the refusal.
    p.findOrInsertCStr("path")->value.setTextCStr("/tmp/");
    EXPECT_NE(takeMessage(qs->runEvent(CString("perform-save-preset"), p)), "");
    EXPECT_EQ(qs->pendingRequestCount(), 0);
}

TEST_F(QuickPresetSelectorWorld, APresetTheAudioSideRefusesIsShown) {
    // The prefix differs from the "z0or:" that the accepted presets carry.
    ASSERT_EQ(storeBanks(appDataLocal(), "test-qs", {namedBank("Sys", {"zzzz:Foreign"})}), "");
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    CAttrMap p;
    p.findOrInsertCStr("selected-list")->value.setTextCStr("preset-list");
    p.findOrInsertCStr("selected-index")->value.setTextCStr("0");
    // The event itself reports success; the refusal arrives only as the error event in the sink.
    EXPECT_EQ(takeMessage(qs->runEvent(CString("popup-result"), p)), "");
    auto* sink = dynamic_cast<ErrorSink*>(m_editor->ui->findChild(CString("errors")));
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->shown, Lines{"error-preset-type"});
}

TEST_F(QuickPresetSelectorWorld, AnItemWithoutBanksLeavesNoStaleNames) {
    storeAbcDe();
    CQuickPresetSelector* qs = open();
    ASSERT_NE(qs, nullptr);
    // The user list is emptied while the editor is open, and the pump lets the change reach the
    // selector.
    ASSERT_EQ(storeBanks(appDataLocal(), "test-qs-user", {}), "");
    pumpMainLoop();
    CStringArray items;
    qs->getItems(0, items);
    // Only the shared presets remain: the separator goes along with the user entries, otherwise
    // the count would be 4.
    EXPECT_EQ(items.count(), 3);
}

} // namespace

} // namespace quickpresetselectortest
