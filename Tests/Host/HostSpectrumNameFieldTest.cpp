// The static spectrum editor's name fields, driven as a user drives them through halmira-host
// editor --headless --script: the frame around a name is highlighted while that name is edited
// (and only that one, as Tab moves through the rows), and a release of the right button on a name
// opens a menu whose "Copy" and "Paste" copy one slot's name into another; the paste is one undo
// step that Undo takes back and Redo gives again. Names and steps are read from the record of the
// script's marks, the highlight from the frames' "color" and from the pictures at scales 1 and 2.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FieldPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace hostspectrumnamefieldtest {

namespace {

using kel::test::CEditorMark;
using kel::test::CFieldPicture;
using kel::test::click;
using kel::test::moveTo;
using kel::test::undoThenRedo;

const std::string kWindow = "ui.main-window.popup-1";
const std::string kNameBridge = "ui.specstatic-name-bridge";

// Row `slot` of the editor (from 0), below the window's root.
std::string row(int slot) {
    return ".c.v.title-frame.view" + std::to_string(slot) + ".cmd.";
}
std::string frame(int slot) {
    return row(slot) + "name-frame";
}
std::string field(int slot) {
    return frame(slot) + ".name";
}

class HostSpectrumNameField : public kel::test::CEditorScriptTest {
protected:
    HostSpectrumNameField() : CEditorScriptTest("host-spectrum-name-field") {}
};

// The editor opened (window 1), the live spectrum taken into the first `slots` slots, so that their
// names can be edited.
std::string openWithSlots(int slots) {
    std::string script = "open specstatic-editor\nwait 0.3\nwindow 1\ndump\n";
    for (int k = 0; k < slots; ++k) script += click(row(k) + "take");
    return script;
}

// The frame's colour at a point of its right end, where a short name leaves the ground bare.
const uint8_t* frameGround(const CFieldPicture& f) {
    return f.at(f.x + f.width - 8 * f.scale, f.y + f.height / 2);
}
bool sameColour(const uint8_t* a, const uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Clicking a name highlights its frame; Tab takes the key focus on to the row's level field and the
// highlight away; a click on another name highlights that one's frame, Return takes it away. The
// other rows keep their look throughout.
TEST_F(HostSpectrumNameField, TheFrameOfTheNameBeingEditedIsHighlighted) {
    for (const int s : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const std::string before = dir.file("before.png"), first = dir.file("first.png"),
                          tabbed = dir.file("tabbed.png"), second = dir.file("second.png"),
                          after = dir.file("after.png");
        std::vector<std::string> options = {"--scale", std::to_string(s), "--demo"};
        for (int k = 0; k < 3; ++k) options.insert(options.end(), {"--watch", kWindow + frame(k) + ":color"});
        auto marks =
            run(openWithSlots(3) + "png " + before + "\nmark before\n" + click(field(0)) + "png " + first +
                    "\nmark first\nkey Tab\nwait 0.3\npng " + tabbed + "\nmark tabbed\n" + click(field(1)) +
                    "png " + second + "\nmark second\nkey Return\nwait 0.3\npng " + after + "\nmark after\n",
                options);
        ASSERT_EQ(marks.count("after"), 1u) << last.err.substr(0, 2000);
        auto colour = [&](const char* mark, int slot) {
            return attr(marks[mark], kWindow + frame(slot), "color");
        };
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            EXPECT_EQ(colour("before", k), "Panel");
            EXPECT_EQ(colour("first", k), k == 0 ? "Panel_Hilite" : "Panel");
            EXPECT_EQ(colour("tabbed", k), "Panel");
            EXPECT_EQ(colour("second", k), k == 1 ? "Panel_Hilite" : "Panel");
            EXPECT_EQ(colour("after", k), "Panel");
        }

        // The pictures: a highlighted frame's ground differs from its own ground before, the
        // others' stays.
        auto popup = [](const std::string& png) { return png.substr(0, png.size() - 4) + "-popup-1.png"; };
        const std::vector<std::string> pngs = {popup(before), popup(first), popup(tabbed), popup(second),
                                               popup(after)};
        std::vector<std::map<std::string, CFieldPicture>> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(kel::test::fieldPictures(last.err, kWindow + frame(k), pngs, s));
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("row " + std::to_string(k));
            ASSERT_EQ(frames[k].size(), pngs.size());
            const uint8_t* plain = frameGround(frames[k].at(pngs[0]));
            EXPECT_EQ(sameColour(frameGround(frames[k].at(pngs[1])), plain), k != 0);
            EXPECT_TRUE(sameColour(frameGround(frames[k].at(pngs[2])), plain));
            EXPECT_EQ(sameColour(frameGround(frames[k].at(pngs[3])), plain), k != 1);
            EXPECT_TRUE(sameColour(frameGround(frames[k].at(pngs[4])), plain));
        }
    }
}

// The right button's menu, opened as window 2 over the name: "Copy" takes one slot's name, "Paste"
// on another slot's menu names that slot so, as one undo step.
std::string menuPick(int slot, const char* item) {
    return moveTo(field(slot)) + "press right\nrelease right\nwait 0.3\nwindow 2\n" +
           click("." + std::string(item)) + "window 1\n";
}

TEST_F(HostSpectrumNameField, TheRightButtonsMenuCopiesANameAndPastesItIntoAnotherSlot) {
    const std::string first = kNameBridge + " 1 1", second = kNameBridge + " 1 2";
    auto marks =
        run(openWithSlots(2) + click(field(0)) + "key a ctrl\ntext Kick room\nkey Return\nwait 0.3\n" +
                moveTo(field(0)) + "press right\nrelease right\nwait 0.3\nmark menu\nwindow 2\n" +
                click(".copy") + "window 1\nmark copied\n" + menuPick(1, "paste") +
                "mark pasted\nwindow 0\n" + undoThenRedo(),
            {"--demo", "--watch-value", kNameBridge + ":1:1", "--watch-value", kNameBridge + ":1:2"});
    ASSERT_EQ(marks.count("redone"), 1u) << last.err.substr(0, 2000);

    // The menu is a window of its own with the two rows.
    const CEditorMark& menu = marks["menu"];
    ASSERT_EQ(menu.windows.size(), 3u) << "no menu opened";
    EXPECT_EQ(marks["copied"].windows.size(), 2u) << "the menu stays open after Copy";

    CEditorMark &copied = marks["copied"], &pasted = marks["pasted"];
    EXPECT_EQ(copied.valueTexts[first], "Kick room");
    const std::string secondBefore = copied.valueTexts[second];
    ASSERT_NE(secondBefore, "Kick room");
    EXPECT_EQ(copied.undoCount, menu.undoCount) << "Copy made an undo step";
    EXPECT_EQ(pasted.valueTexts[second], "Kick room");
    EXPECT_EQ(pasted.valueTexts[first], "Kick room");
    ASSERT_EQ(pasted.undoCount, copied.undoCount + 1) << "the paste is not one undo step";
    EXPECT_EQ(marks["undone"].valueTexts[second], secondBefore);
    EXPECT_EQ(marks["undone"].valueTexts[first], "Kick room");
    EXPECT_EQ(marks["redone"].valueTexts[second], "Kick room");
}

} // namespace

} // namespace hostspectrumnamefieldtest
