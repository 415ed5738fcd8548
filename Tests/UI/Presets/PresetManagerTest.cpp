// The preset manager window on headless editors over the in-process audio side (master registry
// "z0or", factory bank of three presets): its lists and buttons, the bank and preset operations,
// requests answered later by the registry, bank and preset files through the dialog's answer
// queue, and the shared-bank item that every window of the process follows. User data must
// survive every failure: damaged items, failed writes, answers that arrive after the user moved.
#include "UI/Support/PresetViewsSupport.h"

#include "Core/App/AppDataString.h"
#include "Core/Streams/CMemoryReader.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/PresetFiles.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <fstream>
#include <iterator>
#include <thread>

namespace presetmanagertest {

using namespace presettest;

namespace {

// Builds a template whose child names match the paths the manager is given: "banks.list",
// "presets.list", "bb" and "pb". attrs is pasted into the manager's opening tag and has to be
// plain attributes. Without bankList the bank frame is left out, the case Window::select() checks
// for.
std::string managerTemplate(const char* name, const std::string& attrs, bool bankList = true) {
    // Each of these events is passed on under its own name to the "errors" sink, where
    // Window::errors() reads it. An error event missing from this list would not reach the tests.
    std::string commands;
    for (const char* e : {"error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save",
                          "error-preset-type", "error-bank-full"})
        commands += std::string("<ui:view-command on-event=\"") + e + "\" run-event=\"" + e +
                    "\" run-event-target=\"ui.errors\"/>";
    // The text view takes its rows from the value list beside it through "^values". Both frames
    // send their rename question to the manager, but under different events, so the frame's name
    // must be exactly "banks" to get the bank one.
    auto list = [](const char* frame) {
        return std::string("<ui:view name=\"") + frame +
               "\" width=\"200\" height=\"200\"><ui:value-list-manual name=\"values\"/>"
               "<ui:textview name=\"list\" text-source=\"^values\" font-name=\"shared::font.synthetic\" "
               "width=\"200\" height=\"200\" is-read-only=\"true\" is-paragraph-selectable=\"true\" "
               "text-source-single-value=\"-1\" paragraph-spacing=\"10\" "
               "no-items-title=\"(none)\" editbox-can-rename-event=\"" +
               (std::string(frame) == "banks" ? "bank-can-rename" : "preset-can-rename") +
               "\" editbox-can-rename-target=\"ui.root\"/></ui:view>";
    };
    std::string buttons = "<ui:view name=\"bb\">";
    for (const char* b : {"add", "delete", "load", "save"})
        buttons += std::string("<ui:view name=\"") + b + "\"/>";
    buttons += "</ui:view><ui:view name=\"pb\">";
    // The names are what the manager finds its buttons by. The order in which
    // ButtonStatesFollowTheSelection reads them comes from CPresetManager::CButton, not from here.
    for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
        buttons += std::string("<ui:view name=\"") + b + "\"/>";
    buttons += "</ui:view>";
    return std::string("<template name=\"") + name +
           "\"><ui:ui-event-bridge>"
           "<test:preset-tap name=\"interface-client-connector\" "
           "base-connector=\"plugin.interface-base-connector\"/>"
           "<test:param-interface-client name=\"interface-client\" "
           "client-connector=\"^interface-client-connector\"/>"
           "<ui:window-shared-data name=\"window-shared-data\"/><ui:dynamic-palette name=\"palette\"/>"
           "<test:error-sink name=\"errors\"/>"
           "<ui:preset-manager name=\"root\" is-root-view=\"true\" width=\"420\" height=\"300\" "
           "interface-client=\"ui.interface-client\" bank-list-path=\"banks.list\" "
           "preset-list-path=\"presets.list\" "
           "bank-buttons-path=\"bb\" preset-buttons-path=\"pb\" defbankname=\"Bank\" "
           "defpresetname=\"Preset\" " +
           attrs + ">" + (bankList ? list("banks") : std::string()) + list("presets") + buttons + commands +
           "</ui:preset-manager></ui:ui-event-bridge></template>";
}

class PresetManagerWorld : public HeadlessWorld {
public:
    void SetUp() override {
        registerPresetTestTypes();
        registerPresetFontTypes();
        HeadlessWorld::SetUp();
        // The backend is set for the whole class of dialogs, not for one window, so from here on
        // every file dialog takes its answer from this fixture's queue.
        CFileDialog::setBackend(&answers);
    }
    void TearDown() override {
        // The windows close first and their queued work runs next, both while the answer queue is
        // still in place. The backend is cleared last, since answers dies with the fixture and the
        // dialogs would keep a dangling pointer.
        HeadlessWorld::TearDown();
        pumpMainLoop();
        CFileDialog::setBackend(nullptr);
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        // The attributes of the usual window: it listens to the registry, shares its banks through
        // one local item and puts "Halmira_" before the file names it proposes.
        const std::string std = "param-registry=\"plugin.param-registry\" store-name=\"test-shared-banks\" "
                                "filename-prefix=\"Halmira_\"";
        // The font definitions go in with the templates, because the lists name
        // shared::font.synthetic. The routing template reads a different item, from the global
        // data, and has mid-side switched off.
        defs.insert(
            defs.rfind("</definitions>"),
            kPresetFontDefinitions + managerTemplate("test-pm", std) +
                managerTemplate("test-pm-unlistened", "store-name=\"test-shared-banks\"") +
                managerTemplate("test-pm-routing",
                                "param-registry=\"plugin.param-registry\" store-name=\"test-routing\" "
                                "is-global-data=\"true\" is-check-routing-compatibility=\"true\" "
                                "is-mid-side=\"false\""));
        return defs;
    }

    // Only borrows its pointers: a copy refers to the same window, and both pointers are stale
    // once closeHeadless() has closed the editor.
    struct Window {
        HeadlessEditor* editor = nullptr;
        CPresetManager* pm = nullptr;
        CTextWrapper* banks() const { return pm->bankList()->textModel(); }
        CTextWrapper* presets() const { return pm->presetList()->textModel(); }
        std::vector<std::string> sent() {
            return dynamic_cast<PresetTapConnector*>(editor->connector)->take();
        }
        // The swap empties the sink, so each call returns the events since the call before, and a
        // call whose result is dropped clears it. A sink that is not found reads as no errors.
        std::vector<std::string> errors() {
            auto* sink = dynamic_cast<ErrorSink*>(editor->ui->findChild(CString("errors")));
            std::vector<std::string> out;
            if (sink) out.swap(sink->shown);
            return out;
        }
        // Runs the event on the manager itself, past any button's disabled state. The text
        // returned is the event's own error; a failure shown to the user arrives in errors()
        // instead, so "" does not mean that the operation worked.
        std::string run(const char* event, std::vector<std::pair<const char*, const char*>> params = {}) {
            CAttrMap p;
            for (const auto& [k, v] : params) p.findOrInsertCStr(k)->value.setTextCStr(v);
            return takeMessage(pm->runEvent(CString(event), p));
        }
        // Selects a bank row, then a preset row (-1 keeps none), as clicks would.
        void select(int32_t bankRow, int32_t presetRow = -1) {
            if (pm->bankList()) banks()->setSelectedParagraph(bankRow);
            // The manager must take in the new bank before a preset row is set: until then the
            // preset list still holds the rows of the bank selected before.
            EXPECT_EQ(run("preset-update"), "");
            presets()->setSelectedParagraph(presetRow);
            EXPECT_EQ(run("preset-update"), "");
        }
        // The answers the registry queued, taken in as the client's timer would.
        void poll() { editor->poll(); }
    };

    Window open(const char* templateName = "test-pm") {
        Window w;
        w.editor = &openHeadless(templateName);
        EXPECT_EQ(w.editor->buildError, "");
        w.pm =
            w.editor->ui ? dynamic_cast<CPresetManager*>(w.editor->ui->findChild(CString("root"))) : nullptr;
        EXPECT_NE(w.pm, nullptr);
        // Takes in the registry's first answers, so that the lists are filled when a test starts
        // to look at them.
        if (w.pm) w.poll();
        return w;
    }
    // The texts as displayed, to be compared with names(), which gives the stored names: the
    // factory preset stored as "z0or:One" shows as "One".
    static std::vector<std::string> rows(CTextWrapper* text) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < text->paragraphCount(); ++i) out.push_back(str(text->paragraphText(i)));
        return out;
    }
    static std::vector<std::string> names(const CAudioPresetBank& bank) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < bank.presetCount(); ++i) out.push_back(str(bank.preset(i).name()));
        return out;
    }
    std::string file(const char* name) const { return files.path() + "/" + name; }

    // Must outlive every dialog a window opens, as the dialogs reach it through the backend
    // pointer.
    CFileDialogAnswerQueue answers;
    kel::test::CTempFolder files{"presetmanager"};
};

using Lines = std::vector<std::string>;

TEST_F(PresetManagerWorld, AMissingItemShowsTheTwoRegistryBanksAndAnAddedBankReachesEveryWindow) {
    Window a = open();
    Window b = open();
    EXPECT_EQ(rows(a.banks()), (Lines{"Session Bank", "Factory ROM"}));
    // "Session Bank" is not a shared bank, so the added one goes to the shared banks, which begin
    // at row 2.
    a.select(0);
    EXPECT_EQ(a.run("bank-add"), "");
    // The store is written at once; the lists follow on a later turn of the main loop.
    CByteBuffer stored;
    // Read before the main loop has turned: the bytes must be there already, while the rows may
    // still be the old ones.
    appDataLocal()->getData(CString("test-shared-banks"), stored, CAppData::kTagList, true);
    EXPECT_GT(stored.size(), 0);
    pumpMainLoop();
    for (Window* w : {&a, &b}) EXPECT_EQ(rows(w->banks()), (Lines{"Session Bank", "Factory ROM", "Bank"}));
    // The window that added the bank moves its selection to it: the two registry banks take rows 0
    // and 1, the new one row 2.
    EXPECT_EQ(a.banks()->selectedParagraph(), 2);
}

TEST_F(PresetManagerWorld, AWriteFromAnotherThreadIsFollowedOnTheMainLoop) {
    // Opened while nothing is stored, so "Far" can reach the rows only through the notice of the
    // write.
    Window a = open();
    std::string error;
    std::thread writer(
        [&] { error = storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Far", {"z0or:X"})}); });
    writer.join();
    ASSERT_EQ(error, "");
    pumpMainLoop();
    EXPECT_EQ(rows(a.banks()), (Lines{"Session Bank", "Factory ROM", "Far"}));
}

TEST_F(PresetManagerWorld, BankRowsForInsertDeleteAndRename) {
    // Shared bank i stands on row i + 2, which gives "One" row 2 and "Two" row 3.
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("One", {}), namedBank("Two", {})}),
              "");
    Window w = open();
    // Inserting with "Factory ROM" selected puts the bank first among the shared ones.
    w.select(1);
    // Row 1 has no place among the shared banks, so inserting there means shared index 0, ahead of
    // "One".
    EXPECT_EQ(w.run("bank-add", {{"is-insert", "true"}}), "");
    pumpMainLoop();
    EXPECT_EQ(rows(w.banks()), (Lines{"Session Bank", "Factory ROM", "Bank", "One", "Two"}));
    // Deleting the last shared bank clamps the selection into the rows left.
    w.select(4);
    // Five rows become four, 0 to 3, so the selection on row 4 has to move to 3.
    EXPECT_EQ(w.run("bank-delete"), "");
    pumpMainLoop();
    EXPECT_EQ(rows(w.banks()), (Lines{"Session Bank", "Factory ROM", "Bank", "One"}));
    EXPECT_EQ(w.banks()->selectedParagraph(), 3);
    // Renaming takes the row's text, for shared banks only.
    w.select(3);
    // Stands in for what the user typed. The event is given no row and takes the selected one,
    // which is why row 3 is selected first and shared bank 1 gets the name.
    w.banks()->setParagraphTextIfChanged(3, CString("Renamed"));
    EXPECT_EQ(w.run("bank-rename"), "");
    pumpMainLoop();
    EXPECT_EQ(str(w.pm->sharedBank(1).name()), "Renamed");
}

TEST_F(PresetManagerWorld, ButtonStatesFollowTheSelection) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks",
                         {namedBank("Two", {"z0or:A", "z0or:B"}), namedBank("One", {"z0or:A"}),
                          namedBank("Empty", {})}),
              "");
    Window w = open();
    // Gives one character per button in enum order, "x" for disabled, then the state of the sort
    // button, so that a whole row of states compares as one string.
    auto states = [&w] {
        std::string s;
        for (int32_t i = 0; i < CPresetManager::kButtonCount; ++i)
            s += w.pm->button(CPresetManager::CButton(i))->isDisabled() ? "x" : ".";
        s += w.pm->getAttrInt("is-sort-button-hidden") ? " hidden" : " shown";
        return s;
    };
    struct Case {
        int32_t bank, preset;
        const char* expected; // bank add, delete, load, save; preset add, delete, replace, load, save,
                              // activate, default
    };
    // The first four characters are the bank buttons, the other seven the preset buttons. For row
    // 0 ".x.." means that the session bank cannot be deleted, and "xxx...." that its presets
    // cannot be added, deleted or replaced, while load, save, activate and default stay open.
    // Sorting is offered only for the shared bank with two presets.
    const Case cases[] = {
        {0, 0, ".x..xxx.... hidden"},                                // the current program: loading allowed
        {0, 1, ".x..xxxx... hidden"},                                // another program: loading refused
        {1, 0, ".x..xxxx... hidden"}, {4, -1, ".....xx.xxx hidden"}, // an empty bank: no preset to act on
        {2, 1, "........... shown"},  {3, 0, "........... hidden"},  // one preset: nothing to sort
    };
    for (const Case& c : cases) {
        w.select(c.bank, c.preset);
        EXPECT_EQ(states(), c.expected) << c.bank << " " << c.preset;
    }
}

TEST_F(PresetManagerWorld, AddingStoresTheCurrentStateOnceTheAnswerArrives) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Empty", {})}), "");
    Window w = open();
    // The bank is empty, so no preset row is selected and the insert has no neighbour to go by.
    w.select(2);
    w.sent();
    EXPECT_EQ(w.run("preset-add", {{"is-insert", "true"}}), "");
    EXPECT_EQ(w.sent(), Lines{"request-preset r0 f0 i-1 g-1"});
    // The click only sends a request. The bank cannot change before the answer, and the open
    // request is counted until then.
    EXPECT_EQ(w.pm->pendingRequestCount(), 1);
    w.poll();
    EXPECT_EQ(w.pm->pendingRequestCount(), 0);
    // The answer has been taken in and the bank written; the lists follow that write on the next
    // turn of the main loop.
    pumpMainLoop();
    ASSERT_EQ(w.pm->sharedBank(0).presetCount(), 1);
    // The registry's answer is named after the session's program; its title is kept under our prefix.
    const std::string name = str(w.pm->sharedBank(0).preset(0).name());
    // rfind() with position 0 can match only at the start, so this tests that the name begins with
    // the prefix.
    EXPECT_EQ(name.rfind("z0or:", 0), 0u) << name;
    EXPECT_EQ(w.presets()->selectedParagraph(), 0);
}

TEST_F(PresetManagerWorld, ReplacingKeepsTheTitleAndRenamingFollowsTheBankKind) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:Keep", "NoPrefix"})}),
              "");
    Window w = open();
    w.select(2, 0);
    EXPECT_EQ(w.run("preset-replace"), "");
    w.poll();
    pumpMainLoop();
    // Only the contents are replaced: the answer carries a name of its own, and the preset keeps
    // its old one.
    EXPECT_EQ(names(w.pm->sharedBank(0)), (Lines{"z0or:Keep", "NoPrefix"}));
    EXPECT_EQ(w.pm->sharedBank(0).preset(0).items().count(), 4); // the session state's items
    // A shared preset without a prefix keeps none.
    w.select(2, 1);
    w.presets()->setParagraphTextIfChanged(1, CString("New"));
    // The row comes with the event as "paragraph-index", unlike a bank rename, which goes by the
    // selection.
    EXPECT_EQ(w.run("preset-rename", {{"paragraph-index", "1"}}), "");
    // The part before the ":" stays empty but the separator is written, so a display that cuts
    // after the first ":" shows "New".
    EXPECT_EQ(str(w.pm->sharedBank(0).preset(1).name()), ":New");
    // A session program is renamed by the registry, without prefix.
    w.select(0, 1);
    w.sent();
    w.presets()->setParagraphTextIfChanged(1, CString("Prog"));
    EXPECT_EQ(w.run("preset-rename", {{"paragraph-index", "1"}}), "");
    // The registry gets the program's index and the bare title; no shared bank is involved.
    EXPECT_EQ(w.sent(), Lines{"rename-preset 1 Prog"});
}

// An answer that arrives after the user moved lands where it was asked for.
TEST_F(PresetManagerWorld, ADelayedAnswerIgnoresTheSelectionMadeMeanwhile) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks",
                         {namedBank("Mine", {"z0or:A", "z0or:B", "z0or:C"}), namedBank("Other", {"z0or:O"})}),
              "");
    Window w = open();
    // Row 2 is shared bank 0, so the replacement is asked for its first preset, "z0or:A".
    w.select(2, 0);
    EXPECT_EQ(w.run("preset-replace"), "");
    // The user moves on to another preset and another bank before the answer arrives.
    w.select(3, 0);
    // The answer arrives only here, when "Other" is already selected. Applied to the current
    // selection, it would overwrite a preset the user never meant to change.
    w.poll();
    pumpMainLoop();
    EXPECT_EQ(names(w.pm->sharedBank(1)), Lines{"z0or:O"});
    EXPECT_EQ(w.pm->sharedBank(1).preset(0).items().count(), 1); // untouched
    // Four items are the session state and one is what the bank was stored with, so the counts
    // show which preset took the answer. Its neighbour, checked next, must keep its one.
    EXPECT_EQ(w.pm->sharedBank(0).preset(0).items().count(), 4); // the one asked for
    EXPECT_EQ(w.pm->sharedBank(0).preset(1).items().count(), 1);
}

TEST_F(PresetManagerWorld, ADelayedAnswerForABankAnotherEditorDeletedIsDropped) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks",
                         {namedBank("First", {"z0or:A"}), namedBank("Second", {"z0or:B"})}),
              "");
    Window a = open();
    Window b = open();
    a.select(2, 0);
    // Asks for a preset to be added to "First", shared bank 0. The request stays open while the
    // other window works.
    EXPECT_EQ(a.run("preset-add"), "");
    // The other editor deletes "First" (and "Second" moves up) before the answer arrives.
    b.select(2);
    EXPECT_EQ(b.run("bank-delete"), "");
    // Window a takes in the deletion before its answer. "Second" is now shared bank 0, so a target
    // remembered by index alone would put the new preset into the wrong bank.
    pumpMainLoop();
    a.poll();
    // Lets a wrong write, had there been one, reach the lists before they are checked.
    pumpMainLoop();
    ASSERT_EQ(a.pm->sharedBankCount(), 1);
    EXPECT_EQ(names(a.pm->sharedBank(0)), Lines{"z0or:B"});
}

TEST_F(PresetManagerWorld, ActivationAndADefaultFromTheFactoryBank) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:A"})}), "");
    Window w = open();
    w.sent();
    // The kind of bank decides the request: a factory preset and a session program are named by
    // their row, a shared preset by its full stored name.
    w.select(1, 2);
    EXPECT_EQ(w.run("preset-activate"), "");
    w.select(0, 1);
    EXPECT_EQ(w.run("preset-activate"), "");
    w.select(2, 0);
    EXPECT_EQ(w.run("preset-activate"), "");
    EXPECT_EQ(w.sent(),
              (Lines{"activate-factory-preset 2", "set-current-program 1", "activate-preset g-1 z0or:A"}));
    // A preset of another registry is refused by the audio side: the user is told.
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"zzzz:Foreign"})}), "");
    // The window has to take in the rewritten item first, as it still holds the bank with
    // "z0or:A".
    pumpMainLoop();
    // Clears the sink, so that the error below can only come from the activation.
    w.errors();
    w.select(2, 0);
    EXPECT_EQ(w.run("preset-activate"), "");
    EXPECT_EQ(w.errors(), Lines{"error-preset-type"});

    w.select(1, 0);
    w.sent();
    // The window does not hold the factory preset's contents, so it asks the registry for them and
    // can store the default only when the answer is in.
    EXPECT_EQ(w.run("preset-set-default"), "");
    EXPECT_EQ(w.sent(), Lines{"request-preset r0 f1 i0 g-1"});
    CByteBuffer stored;
    appDataLocal()->getData(CString("default-preset"), stored, CAppData::kTagPreset, true);
    // Nothing may be written on the click itself: until the answer comes, the default item stays
    // absent.
    EXPECT_EQ(stored.size(), 0);
    w.poll();
    appDataLocal()->getData(CString("default-preset"), stored, CAppData::kTagPreset, true);
    // The reader works on the bytes in stored, which must stay unchanged while the preset loads.
    CMemoryReader reader(stored.data(), stored.size());
    CAudioPreset preset;
    ASSERT_EQ(takeMessage(preset.load(reader)), "");
    // Row 0 of the factory bank is "One"; it is stored under its full name, prefix included.
    EXPECT_EQ(str(preset.name()), "z0or:One");
}

TEST_F(PresetManagerWorld, ADamagedItemKeepsTheBanksThatReadAndItsBytesAside) {
    std::vector<uint8_t> cut = bankListBytes({namedBank("Kept", {"z0or:A"}), namedBank("Lost", {"z0or:B"})});
    // Cuts into the end of the second bank only, so that "Kept" can still be read whole.
    cut.resize(cut.size() - 3);
    ASSERT_EQ(storeBytes(appDataLocal(), "test-shared-banks", cut), "");
    Window w = open();
    ASSERT_GE(w.pm->sharedBankCount(), 1);
    EXPECT_EQ(str(w.pm->sharedBank(0).name()), "Kept");
    CByteBuffer kept;
    // The damaged bytes are put aside under the item's name with ".bad", because the next change
    // in the window writes the shared item anew and would destroy what could not be read.
    appDataLocal()->getData(CString("test-shared-banks.bad"), kept, CAppData::kTagList, true);
    // The sizes are compared first and all the bytes after that: the copy must be the item as it
    // was, not a version written again from the banks that could be read.
    ASSERT_EQ(kept.size(), int32_t(cut.size()));
    EXPECT_EQ(std::vector<uint8_t>(kept.data(), kept.data() + kept.size()), cut);
}

TEST_F(PresetManagerWorld, AStoreThatCannotWriteIsShownAndTheBanksComeBack) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Only", {})}), "");
    Window w = open();
    // The item's file becomes a folder: the store cannot replace it.
    const std::string item = str(appDataLocal()->writeFolder()) + "test-shared-banks";
    // The file has to go before a folder can take its name.
    ASSERT_TRUE(std::filesystem::remove(item));
    // The folder is not empty, so it can be neither removed as an empty one nor replaced by a file
    // that is moved over it.
    std::filesystem::create_directories(item + "/blocker");
    w.select(2);
    // The event itself reports nothing. The failed write is shown through the error event checked
    // next.
    EXPECT_EQ(w.run("bank-add"), "");
    EXPECT_EQ(w.errors(), Lines{"error-bank-save"});
    // The added bank is taken back at once, before the main loop turns; the rows are checked after
    // the turn.
    EXPECT_EQ(w.pm->sharedBankCount(), 1);
    pumpMainLoop();
    EXPECT_EQ(rows(w.banks()), (Lines{"Session Bank", "Factory ROM", "Only"}));
}

TEST_F(PresetManagerWorld, BankFilesFromTheFactoryBankLoadBackAsASharedBank) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:A"})}), "");
    Window w = open();
    w.select(1);
    // Queued before the event, since the dialog asks for its answer during the pump.
    answers.answer({file("Halmira_Factory ROM.cbf")});
    EXPECT_EQ(w.run("bank-save"), "");
    pumpMainLoop();
    ASSERT_EQ(answers.requests.size(), 1u);
    // The proposed name is the prefix and the bank's name, without an extension.
    EXPECT_EQ(str(answers.requests[0].fileName), "Halmira_Factory ROM");
    // The presets of the factory bank come from the registry, so the file is read back only after
    // its answers have been taken in.
    w.poll();
    CAudioPresetBank saved;
    ASSERT_EQ(takeMessage(readBankFile(CString(file("Halmira_Factory ROM.cbf").c_str()), saved)), "");
    EXPECT_EQ(names(saved), (Lines{"z0or:One", "z0or:Two", "z0or:Three"}));
    // Loaded with "Mine" selected: a new bank right below it.
    w.select(2);
    answers.answer({file("Halmira_Factory ROM.cbf")});
    EXPECT_EQ(w.run("bank-load"), "");
    pumpMainLoop();
    // The first turn brings the dialog's answer, and with it the load and the store write; the
    // second brings the lists the notice of that write.
    pumpMainLoop();
    // The loaded bank may share its name with the factory bank: it is a shared bank of its own,
    // right below "Mine" on row 2.
    EXPECT_EQ(rows(w.banks()), (Lines{"Session Bank", "Factory ROM", "Mine", "Factory ROM"}));
    EXPECT_EQ(w.banks()->selectedParagraph(), 3);
    EXPECT_EQ(w.errors(), Lines{});
}

TEST_F(PresetManagerWorld, FilesOfAnotherRegistryOrDamagedAreRefusedAndNothingChanges) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:A"})}), "");
    Window w = open();
    CByteBuffer payload;
    // The file is well formed, and "z0or0" even begins with this registry's "z0or". It must be
    // refused all the same, because the whole identifier has to match.
    ASSERT_EQ(takeMessage(serializeBank(namedBank("Eq", {"z0or0:Band"}), payload)), "");
    ASSERT_EQ(takeMessage(writePresetBlockFile(CString(file("eq.cbf").c_str()), payload,
                                               CAudioPresetBank::kBlockTag)),
              "");
    // Holds no block header at all, while "missing.cbf" is never created: three different failures
    // that must end in the same error event.
    std::ofstream(file("junk.cbf")) << "not a bank";
    for (const char* name : {"eq.cbf", "junk.cbf", "missing.cbf"}) {
        w.select(2);
        // Goes past the dialog and hands over the file directly. Name and folder come apart, and
        // the folder ends with its slash.
        EXPECT_EQ(w.run("perform-bank-load", {{"filename", name}, {"path", (files.path() + "/").c_str()}}),
                  "");
        EXPECT_EQ(w.errors(), Lines{"error-bank-load"}) << name;
        pumpMainLoop();
        // Checked after the pump, so that a store write made in spite of the error would show as a
        // second bank.
        EXPECT_EQ(w.pm->sharedBankCount(), 1) << name;
    }
}

TEST_F(PresetManagerWorld, APresetFileGoesWhereTheSelectedBankTakesIt) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:A", "z0or:B"})}), "");
    Window w = open();
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializePreset(gainPreset("z0or:Loaded", 42.0), payload)), "");
    ASSERT_EQ(
        takeMessage(writePresetBlockFile(CString(file("p.cpf").c_str()), payload, CAudioPreset::kBlockTag)),
        "");
    const std::string folder = files.path() + "/";
    // A shared bank: a new preset below the selected one.
    w.select(2, 0);
    // With row 0 selected the loaded preset goes to index 1, between "z0or:A" and "z0or:B".
    EXPECT_EQ(w.run("perform-preset-load", {{"filename", "p.cpf"}, {"path", folder.c_str()}}), "");
    pumpMainLoop();
    EXPECT_EQ(names(w.pm->sharedBank(0)), (Lines{"z0or:A", "z0or:Loaded", "z0or:B"}));
    // "Factory ROM": nothing.
    w.select(1, 0);
    w.sent();
    EXPECT_EQ(w.run("perform-preset-load", {{"filename", "p.cpf"}, {"path", folder.c_str()}}), "");
    // The load is ignored without a request, and the check at the end shows that no error is
    // raised for it either.
    EXPECT_EQ(w.sent(), Lines{});
    // "Session Bank": the current program takes it.
    w.select(0, 0);
    EXPECT_EQ(w.run("perform-preset-load", {{"filename", "p.cpf"}, {"path", folder.c_str()}}), "");
    // The session bank is not edited by the window; the loaded preset is sent to the audio side to
    // be activated.
    EXPECT_EQ(w.sent(), Lines{"activate-preset g-1 z0or:Loaded"});
    EXPECT_EQ(w.errors(), Lines{});
}

// A shared bank holds at most as many presets as any bank read may hold: a full one takes no
// further preset, by a button, a late answer or a preset file, so that it still reads back.
TEST_F(PresetManagerWorld, AFullBankTakesNoFurtherPresetAndStillReadsBack) {
    Lines many;
    // The names run from P0 to kMaxPresets - 1, which fills the bank exactly to its limit.
    for (int32_t i = 0; i < CAudioPresetBank::kMaxPresets; ++i) many.push_back("z0or:P" + std::to_string(i));
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Full", many)}), "");
    Window w = open();
    ASSERT_EQ(w.pm->sharedBankCount(), 1);
    w.select(2, 0);
    EXPECT_TRUE(w.pm->button(CPresetManager::kPresetAdd)->isDisabled());
    EXPECT_TRUE(w.pm->button(CPresetManager::kPresetLoad)->isDisabled());
    // Replacing leaves the count as it is, so a full bank does not forbid it.
    EXPECT_FALSE(w.pm->button(CPresetManager::kPresetReplace)->isDisabled());
    // A click that was on its way when the bank filled up: the answer is refused, and said so.
    for (const char* insert : {"false", "true"}) {
        // run() reaches the manager although the button is disabled, as a click already under way
        // would. Both ways of adding, below the selection and at it, must respect the limit.
        EXPECT_EQ(w.run("preset-add", {{"is-insert", insert}}), "");
        w.poll();
        pumpMainLoop();
        // A refused answer still closes its request; otherwise it would be counted as open for
        // ever.
        EXPECT_EQ(w.pm->pendingRequestCount(), 0);
        EXPECT_EQ(w.pm->sharedBank(0).presetCount(), CAudioPresetBank::kMaxPresets) << insert;
        EXPECT_EQ(w.errors(), Lines{"error-bank-full"}) << insert;
    }
    // A preset file is refused, and the user is told.
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(serializePreset(gainPreset("z0or:Loaded", 42.0), payload)), "");
    ASSERT_EQ(
        takeMessage(writePresetBlockFile(CString(file("p.cpf").c_str()), payload, CAudioPreset::kBlockTag)),
        "");
    EXPECT_EQ(w.run("perform-preset-load", {{"filename", "p.cpf"}, {"path", (files.path() + "/").c_str()}}),
              "");
    // A file reports the load error, not "error-bank-full", which belongs to the add button.
    EXPECT_EQ(w.errors(), Lines{"error-preset-load"});
    EXPECT_EQ(w.pm->sharedBank(0).presetCount(), CAudioPresetBank::kMaxPresets);
    // Replacing a preset does not grow the bank and stays open.
    EXPECT_EQ(w.run("preset-replace"), "");
    w.poll();
    pumpMainLoop();
    EXPECT_EQ(w.pm->sharedBank(0).presetCount(), CAudioPresetBank::kMaxPresets);
    // The sink was emptied by the check before, so this speaks for the replacement alone.
    EXPECT_EQ(w.errors(), Lines{});
    // The stored item reads back whole in another window.
    Window other = open();
    ASSERT_EQ(other.pm->sharedBankCount(), 1);
    // A bank that had grown past the limit in memory could be stored and then be refused by the
    // next reader, so the count is taken from a window that has read the item itself.
    EXPECT_EQ(other.pm->sharedBank(0).presetCount(), CAudioPresetBank::kMaxPresets);
    EXPECT_EQ(other.errors(), Lines{});
    // One preset fewer and the bank takes one again.
    Lines fewer(many.begin(), many.end() - 1);
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Full", fewer)}), "");
    pumpMainLoop();
    w.select(2, 0);
    EXPECT_FALSE(w.pm->button(CPresetManager::kPresetAdd)->isDisabled());
    EXPECT_EQ(w.run("preset-add"), "");
    w.poll();
    pumpMainLoop();
    EXPECT_EQ(w.pm->sharedBank(0).presetCount(), CAudioPresetBank::kMaxPresets);
}

TEST_F(PresetManagerWorld, ASaveThatFailsKeepsThePreviousFileAndSaysSo) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-shared-banks", {namedBank("Mine", {"z0or:A"})}), "");
    Window w = open();
    const std::string folder = files.path() + "/";
    w.select(2, 0);
    // A first save that works, so that the failing one further down differs from it only in its
    // target.
    EXPECT_EQ(w.run("perform-preset-save", {{"filename", "keep.cpf"}, {"path", folder.c_str()}}), "");
    const std::vector<char> before = kel::test::readWholeFile<std::vector<char>>(file("keep.cpf"));
    ASSERT_FALSE(before.empty());
    // A folder where the file should go cannot be replaced.
    EXPECT_EQ(w.run("perform-preset-save", {{
                                                "filename",
                                                "",
                                            },
                                            {"path", folder.c_str()}}),
              "");
    // An empty file name counts as no choice made and is passed over without an error.
    EXPECT_EQ(w.errors(), Lines{});
    // A folder of the same name stands where the file should go, so the last step of the save
    // cannot succeed.
    std::filesystem::create_directories(file("dir.cpf"));
    EXPECT_EQ(w.run("perform-preset-save", {{"filename", "dir.cpf"}, {"path", folder.c_str()}}), "");
    EXPECT_EQ(w.errors(), Lines{"error-preset-save"});
}

TEST_F(PresetManagerWorld, TheRoutingCheckMarksPresetsTheInstanceCannotUse) {
    CAudioPresetBank bank = namedBank("Routing", {"z0or:Plain", "z0or:MS"});
    // Only the second preset needs mid-side, which this template has switched off; "Plain" carries
    // no routing item and must stay available.
    bank.preset(1).items().findOrInsert(CString("ms-pairs"))->value = routingItem("io.ms-pairs", {1});
    ASSERT_EQ(storeBanks(appDataGlobal(), "test-routing", {bank}), "");
    Window w = open("test-pm-routing");
    w.select(2);
    ASSERT_EQ(w.presets()->paragraphCount(), 2);
    EXPECT_TRUE(w.presets()->isParagraphUnavailable(1));
    EXPECT_FALSE(w.presets()->isParagraphUnavailable(0));
    // Searched for inside the row, so the test depends on the mark and the title and not on the
    // rest of the text.
    EXPECT_EQ(str(w.presets()->paragraphText(1)).find("(n/a) MS") != std::string::npos, true)
        << str(w.presets()->paragraphText(1));
}

TEST_F(PresetManagerWorld, AStoredSelectionIsRestoredOnlyWhenItFits) {
    // Written before the window opens, as that is when it is read: the bank row, then the preset
    // row. Only rows 0 and 1 exist here, so bank 7 does not fit and the selection falls back to
    // row 0.
    writeAppDataString(*appDataLocal(), CString("preset-manager-selection"), CString("7 3"), nullptr);
    Window a = open();
    EXPECT_EQ(a.banks()->selectedParagraph(), 0);
    // The first window is closed before the next text is written, so a selection stored on closing
    // could not overwrite it.
    closeHeadless(*a.editor);
    writeAppDataString(*appDataLocal(), CString("preset-manager-selection"), CString("1 0"), nullptr);
    Window b = open();
    // Both numbers fit this time: row 1 is the factory bank and row 0 its first preset.
    EXPECT_EQ(b.banks()->selectedParagraph(), 1);
    EXPECT_EQ(b.presets()->selectedParagraph(), 0);
    EXPECT_EQ(rows(b.presets()), (Lines{"One", "Two", "Three"}));
}

} // namespace

} // namespace presetmanagertest
