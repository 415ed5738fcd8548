// The preset manager after a shared bank is deleted, driven as a user drives it through
// halmira-host editor --headless --script: banks added with the bank "Add" button (each named in
// the edit box that opens on it) and deleted again with "Delete". The rows left are rebuilt with
// the selection brought into them, and the window then shows exactly what a click on the row that
// is selected shows: the same highlighted row, the same presets (the current program marked on the
// Session Bank's), the same buttons enabled, at scales 1 and 2. A later click on the Session Bank
// marks the current program there too. Bank changes are no undo steps.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace hostpresetmanagerbankdeletetest {

namespace {

using kel::test::click;
using kel::test::moveTo;

// The preset manager's lists and buttons (its ".c"), in layout units of the window: 10, 32 and
// 520 x 336 (the window's frame and its title are left out).
constexpr int kListsX = 10, kListsY = 32, kListsW = 520, kListsH = 336;

const std::string kOpen = "open preset-manager\nwait 0.5\nwindow 1\n";

// A bank added with "Add" (selected, its name's edit box open) and named.
std::string addBank(const std::string& name) {
    return click(".c.banks.buttons.add", "0.5") + "key a ctrl\ntext " + name + "\nkey Return\nwait 0.5\n";
}

std::string deleteBank() {
    return click(".c.banks.buttons.delete", "0.5");
}

// The pointer over the (disabled) bank "Delete" button and then at rest on the window's title, so
// that the hover, the hint and the status line are the same in every picture; then the picture.
std::string picture(const std::string& file) {
    return moveTo(".c.banks.buttons.delete") + "wait 0.2\n" + moveTo(".title") + "wait 0.3\npng " + file +
           "\n";
}

class HostPresetManagerBankDelete : public kel::test::CEditorScriptTest {
protected:
    HostPresetManagerBankDelete() : CEditorScriptTest("host-preset-manager-bank-delete") {}

    // Runs a script on a fresh configuration of its own (no shared banks, no stored selection).
    std::map<std::string, kel::test::CEditorMark> runFresh(const std::string& name, const std::string& script,
                                                           const std::vector<std::string>& options) {
        env.set("XDG_CONFIG_HOME", dir.file("config-" + name + "-" + std::to_string(++m_runs)));
        return run(script, options);
    }
    // The preset manager's lists and buttons in the picture the script wrote (its window is the
    // first beside the editor's).
    kel::test::CTestPicture lists(const std::string& png, int scale) {
        return kel::test::cropTestPicture(kel::test::readTestPicture(dir.file(png + "-popup-1.png")),
                                          kListsX * scale, kListsY * scale, kListsW * scale, kListsH * scale);
    }

private:
    int m_runs = 0;
};

struct Case {
    const char* name;
    // What the user does in the window first, before any bank is added.
    std::string before;
    // The banks added, then deleted, as gestures.
    std::string banks;
    // The clicks that select, in a window that never had a shared bank, what the window selects
    // after the deletion.
    std::string reference;
};

// The last shared bank deleted leaves the selection past the rows left: it comes back to the last
// row, "Factory ROM", with the factory programs listed from the first, which takes no preset load.
const Case kCases[] = {
    {"one bank", "", addBank("Mine") + deleteBank(),
     click(".c.banks.frame.list[1]") + click(".c.presets.frame.list[0]")},
    // Program 3 made current first: the factory list marks no current program.
    {"program 3 current",
     "move-to .c.presets.frame.list[3] 0.5 0.5\npress left\nrelease left\npress left\nrelease left\nwait "
     "0.6\n",
     addBank("Mine") + deleteBank(), click(".c.banks.frame.list[1]") + click(".c.presets.frame.list[0]")},
    // The second bank is added before the first; the first delete selects the bank that moved up
    // in its place, the second deletes that one too.
    {"two banks", "", addBank("One") + addBank("Two") + deleteBank() + deleteBank(),
     click(".c.banks.frame.list[1]") + click(".c.presets.frame.list[0]")},
};

TEST_F(HostPresetManagerBankDelete, AfterADeletionTheWindowShowsWhatTheSelectedRowGives) {
    for (const int scale : {1, 2}) {
        const std::vector<std::string> options = {"--scale", std::to_string(scale)};
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // After the deletion, then after a click on the Session Bank.
            const std::string session = click(".c.banks.frame.list[0]");
            const auto deleted =
                runFresh("deleted",
                         kOpen + c.before + "mark start\n" + c.banks + picture(dir.file("deleted.png")) +
                             "mark deleted\n" + session + picture(dir.file("deleted-session.png")),
                         options);
            ASSERT_EQ(deleted.count("deleted"), 1u) << last.err;
            // No bank change is an undo step.
            EXPECT_EQ(deleted.at("deleted").undoCount, deleted.at("start").undoCount);
            EXPECT_EQ(deleted.at("deleted").undoPosition, deleted.at("start").undoPosition);
            runFresh("reference",
                     kOpen + c.before + c.reference + picture(dir.file("reference.png")) + session +
                         picture(dir.file("reference-session.png")),
                     options);
            EXPECT_EQ(kel::test::pictureDifferences(lists("deleted", scale), lists("reference", scale), 0),
                      0);
            EXPECT_EQ(kel::test::pictureDifferences(lists("deleted-session", scale),
                                                    lists("reference-session", scale), 0),
                      0);
        }
    }
}

} // namespace

} // namespace hostpresetmanagerbankdeletetest
