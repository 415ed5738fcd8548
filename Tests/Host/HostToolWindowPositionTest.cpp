// Tool windows reopen where the user left them, driven as a user drives them through halmira-host
// editor --headless --script: a window dragged by its title, closed with its close button and
// opened again (in the same editor, and in a new one on the same settings) comes back at the place
// it was dragged to. A place past the screen's edge comes back inside the screen's work area (the
// headless screen: 1440 x 900 points, the work area below a 25-point bar at its top). Moving a
// window is no undo step. Positions are read from the record's window lines.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace hosttoolwindowpositiontest {

namespace {

using kel::test::CEditorWindow;
using kel::test::click;
using kel::test::moveTo;

// The headless screen's work area, in points.
constexpr double kWorkX = 0, kWorkY = 25, kWorkW = 1440, kWorkH = 875;

// The tool window opened from the main window (window 1 while it is the only one), dragged by its
// title by dx, dy in two moves, marked, closed with its close button, opened again and marked.
std::string dragCloseReopen(const std::string& id, int dx, int dy) {
    const std::string half = std::to_string(dx / 2) + " " + std::to_string(dy / 2);
    return "open " + id + "\nwait 0.3\nmark opened\nwindow 1\n" + moveTo(".title", "0.9 0.5") +
           "press left\nmove-by " + half + "\nmove-by " + half + "\nrelease left\nwait 0.3\nmark moved\n" +
           click(".close-button") + "window 0\nmark closed\nopen " + id + "\nwait 0.3\nmark reopened\n";
}

// The tool window of a mark (the one beside the editor's own); an empty one when there is none.
CEditorWindow toolWindow(const kel::test::CEditorMark& mark) {
    for (const CEditorWindow& w : mark.windows)
        if (w.index == 1) return w;
    return {};
}

class HostToolWindowPosition : public kel::test::CEditorScriptTest {
protected:
    HostToolWindowPosition() : CEditorScriptTest("host-tool-window-position") {}
};

// The EQ areas editor with the windows that already kept their places: one stored in the
// product's own settings, one in the settings every product shares.
TEST_F(HostToolWindowPosition, AWindowReopensWhereItWasDraggedTo) {
    for (const char* id : {"eqareas-editor", "groupnames", "spectrum-editor"}) {
        SCOPED_TRACE(id);
        env.set("XDG_CONFIG_HOME", dir.file(std::string("config-") + id));
        auto marks = run(dragCloseReopen(id, 150, 120));
        ASSERT_EQ(marks.count("reopened"), 1u) << last.err;
        const CEditorWindow opened = toolWindow(marks["opened"]), moved = toolWindow(marks["moved"]);
        ASSERT_GT(opened.width, 0);
        EXPECT_EQ(moved.x, opened.x + 150);
        EXPECT_EQ(moved.y, opened.y + 120);
        EXPECT_TRUE(marks["closed"].windows.size() == 1) << "the window closed";
        const CEditorWindow reopened = toolWindow(marks["reopened"]);
        EXPECT_EQ(reopened.x, moved.x);
        EXPECT_EQ(reopened.y, moved.y);
        // Moving a window changes nothing the user could undo.
        EXPECT_EQ(marks["reopened"].undoCount, marks["opened"].undoCount);
        EXPECT_EQ(marks["reopened"].undoPosition, marks["opened"].undoPosition);

        // A new editor on the same settings, as after the host reopened the plug-in's window.
        marks = run("open " + std::string(id) + "\nwait 0.3\nmark again\n");
        const CEditorWindow again = toolWindow(marks["again"]);
        EXPECT_EQ(again.x, moved.x);
        EXPECT_EQ(again.y, moved.y);
    }
}

// Dragged past the screen's right edge, its bottom edge or both, the EQ areas editor comes back
// whole inside the work area, against the edges it was dragged over. (A drag past the top or the
// left edge is already kept on the screen when the window is let go.)
TEST_F(HostToolWindowPosition, AWindowLeftPastTheScreensEdgeReopensOnTheScreen) {
    struct Case {
        const char* name;
        int dx, dy;
    };
    const Case cases[] = {
        {"past the right edge", 700, 0}, {"past the bottom edge", 0, 400}, {"past both", 700, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("XDG_CONFIG_HOME", dir.file(std::string("config-") + c.name));
        auto marks = run(dragCloseReopen("eqareas-editor", c.dx, c.dy));
        ASSERT_EQ(marks.count("reopened"), 1u) << last.err;
        const CEditorWindow opened = toolWindow(marks["opened"]), moved = toolWindow(marks["moved"]);
        ASSERT_GT(opened.width, 0);
        // The drag itself took the window past the edge.
        EXPECT_EQ(moved.x, opened.x + c.dx);
        EXPECT_EQ(moved.y, opened.y + c.dy);
        const bool past = moved.x < kWorkX || moved.y < kWorkY || moved.x + moved.width > kWorkX + kWorkW ||
                          moved.y + moved.height > kWorkY + kWorkH;
        ASSERT_TRUE(past);
        const CEditorWindow reopened = toolWindow(marks["reopened"]);
        EXPECT_EQ(reopened.x, std::clamp(moved.x, kWorkX, kWorkX + kWorkW - moved.width));
        EXPECT_EQ(reopened.y, std::clamp(moved.y, kWorkY, kWorkY + kWorkH - moved.height));
        EXPECT_EQ(reopened.width, moved.width);
        EXPECT_EQ(reopened.height, moved.height);
    }
}

} // namespace

} // namespace hosttoolwindowpositiontest
