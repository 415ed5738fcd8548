// The preset manager after a preset of a shared bank is deleted, driven as a user drives it through
// halmira-host editor --headless --script: a bank added with the bank "Add" button, presets added
// with the preset "Add" button (each named in the edit box that opens on it), one selected and
// deleted with the preset "Delete" button. The selected row stays where it was, brought into the
// rows left: deleting the last preset selects the new last one, deleting another selects the one
// that moved up in its place. The window then looks exactly as a window where the user made the
// presets left and clicked that row, at scales 1 and 2.
#include "Support/EditorScript.h"
#include "Support/PictureCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostpresetmanagerpresetdeletetest {

namespace {

using kel::test::click;
using kel::test::moveTo;

const std::string kOpen = "open preset-manager\nwait 0.5\nwindow 1\n";
const std::string kPresetList = ".c.presets.frame.list";

// A bank added with "Add" (selected, its name's edit box open) and named.
std::string addBank(const std::string& name) {
    return click(".c.banks.buttons.add", "0.5") + "key a ctrl\ntext " + name + "\nkey Return\nwait 0.5\n";
}

// A preset added with "Add" and named. "Add" puts the new preset above the selected one, so the
// presets added last to first make the rows first to last.
std::string addPresets(const std::vector<std::string>& lastToFirst) {
    std::string script;
    for (const std::string& name : lastToFirst)
        script +=
            click(".c.presets.buttons.add", "0.5") + "key a ctrl\ntext " + name + "\nkey Return\nwait 0.5\n";
    return script;
}

std::string clickRow(int row) {
    return click(kPresetList + "[" + std::to_string(row) + "]");
}

// The pointer over the preset "Delete" button and then at rest on the window's title, so that the
// hover, the hint and the status line are the same in every picture; then the picture.
std::string picture(const std::string& file) {
    return moveTo(".c.presets.buttons.delete") + "wait 0.2\n" + moveTo(".title") + "wait 0.3\npng " + file +
           "\n";
}

class HostPresetManagerPresetDelete : public kel::test::CEditorScriptTest {
protected:
    HostPresetManagerPresetDelete() : CEditorScriptTest("host-preset-manager-preset-delete") {}

    // Runs a script on a fresh configuration of its own (no shared banks, no stored selection).
    void runFresh(const std::string& name, const std::string& script,
                  const std::vector<std::string>& options) {
        env.set("XDG_CONFIG_HOME", dir.file("config-" + name + "-" + std::to_string(++m_runs)));
        run(script, options);
    }

    // The preset manager's lists and buttons in the picture the script wrote (its window is the
    // first beside the editor's): 520 x 336 at 10, 32 in layout units, the window's frame and
    // title left out.
    kel::test::CTestPicture lists(const std::string& png, int scale) {
        const std::string popup = png.substr(0, png.size() - 4) + "-popup-1.png";
        return kel::test::cropTestPicture(kel::test::readTestPicture(popup), 10 * scale, 32 * scale,
                                          520 * scale, 336 * scale);
    }

private:
    int m_runs = 0;
};

struct Case {
    const char* name;
    // The presets made (last to first, as addPresets takes them), the row selected and deleted.
    std::vector<std::string> presets;
    int deleted;
    // The presets left (last to first), and the row the window selects after the deletion: the
    // selected row clamped into the rows left.
    std::vector<std::string> left;
    int selected;
};

const Case kCases[] = {
    {"the last of three", {"Third", "Second", "First"}, 2, {"Second", "First"}, 1},
    {"the middle of three", {"Third", "Second", "First"}, 1, {"Third", "First"}, 1},
    {"the first of three", {"Third", "Second", "First"}, 0, {"Third", "Second"}, 0},
    {"the last of two", {"Second", "First"}, 1, {"First"}, 0},
};

TEST_F(HostPresetManagerPresetDelete, TheSelectionStaysOnItsRowOrMovesToTheNewLastRow) {
    for (const int scale : {1, 2}) {
        const std::vector<std::string> options = {"--scale", std::to_string(scale)};
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            ASSERT_EQ(c.left.size() + 1, c.presets.size());
            ASSERT_LT(c.selected, int(c.left.size()));
            const std::string deleted = dir.file("deleted.png"), reference = dir.file("reference.png");
            runFresh("deleted",
                     kOpen + addBank("Mine") + addPresets(c.presets) + clickRow(c.deleted) +
                         click(".c.presets.buttons.delete", "0.5") + picture(deleted),
                     options);
            runFresh("reference",
                     kOpen + addBank("Mine") + addPresets(c.left) + clickRow(c.selected) + picture(reference),
                     options);
            EXPECT_EQ(kel::test::pictureDifferences(lists(deleted, scale), lists(reference, scale), 0), 0);
        }
    }
}

} // namespace

} // namespace hostpresetmanagerpresetdeletetest
