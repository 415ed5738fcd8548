// A view's own attributes and geometry: the colour prefix, the animated gradient on the window
// clock, the debug overlay switch, the whole-pixel draw rectangles and the opaque rectangle, the
// sector map move and the events of an area update, the automatic scroll ratios, and the dump
// (also through halmira-tool ui layout --dump).
#include "Support/EventRecorder.h"
#include "Support/ToolProcess.h"
#include "UI/Support/PaintTestSupport.h"
#include "UI/Support/ViewTestSupport.h"

#include "UI/Colors/CViewColorTable.h"

#include <cmath>
#include <sstream>

namespace viewattrstest {

using namespace kel;

namespace {

// Fixture for tests that build views from XML inside a headless editor and read the results
// straight from the view objects. A test calls build() first, which sets root, and then drives the
// view through attributes, through render() or by handing rectangles to handleViewAreaUpdate().
class ViewAttrsTest : public ::testing::Test {
protected:
    // Runs before the test body, so the recorder type is registered by the time build() reads XML
    // that contains a test:event-recorder.
    void SetUp() override { kel::test::CEventRecorder::registerType(); }
    // The views become children of ui.root, while the text in before lands beside the root,
    // directly under ui; a recorder passed that way is found as ui.ear.
    void build(const std::string& views, const std::string& before = "") {
        editor.buildOk(viewtest::editorXml(views, "width=\"400\" height=\"300\"", before));
        root = editor.view("ui.root");
    }
    // Plays one frame at the given time in seconds. The clock is set before the event goes out,
    // because the listeners take their time from it.
    void render(double time) {
        editor.shared()->setTimeStamp(time);
        ASSERT_EQ(editor.window()->sendEventNoArgs(CString("render"), false), nullptr);
    }

    viewtest::CEditor editor;
    // Owned by the editor, and null until build() has run.
    CView* root = nullptr;
};

const double kPi = 3.14159265358979323846;

} // namespace

TEST_F(ViewAttrsTest, ColourPrefix) {
    // Three cases: no colour given, which yields the default prefix Panel, a colour of its own,
    // and a table shared with the parent, where the view's own colour must have no effect.
    build("<ui:view name=\"plain\"/><ui:view name=\"button\" color=\"Button\"/>"
          "<ui:view name=\"shared\" shared-color=\"^\" color=\"Other\"/>");
    EXPECT_EQ(test::text(editor.view("ui.root.plain")->colorTable()->prefix()), "Panel");
    EXPECT_EQ(test::text(editor.view("ui.root.button")->colorTable()->prefix()), "Button");
    // A shared table is not this view's to change.
    EXPECT_EQ(test::text(editor.view("ui.root.shared")->colorTable()->prefix()), "Panel");
}

TEST_F(ViewAttrsTest, GradientAnimationFollowsTheWindowClock) {
    build("<ui:view name=\"box\"><ui:view name=\"inner\"><ui:view name=\"deep\"/></ui:view></ui:view>");
    CView* box = editor.view("ui.root.box");
    CView* deep = editor.view("ui.root.box.inner.deep");
    editor.shared()->setTimeStamp(10.0);
    ASSERT_EQ(editor.set(box, "is-gradient-animated", "true"), "");
    // The switch is set on the box alone but reaches its child and grandchild; the parent above it
    // stays untouched.
    for (const char* p : {"ui.root.box", "ui.root.box.inner", "ui.root.box.inner.deep"})
        EXPECT_TRUE(editor.view(p)->isGradientAnimated()) << p;
    EXPECT_FALSE(root->isGradientAnimated());

    struct Step {
        double t, position;
    };
    // 0.5 + 0.5 sin(t x 20 / pi - pi / 2): 0 at the start, 1 after pi^2 / 20 s, 0 after pi^2 / 10 s.
    const Step steps[] = {{0.0, 0.0}, {kPi * kPi / 40, 0.5}, {kPi * kPi / 20, 1.0}, {kPi * kPi / 10, 0.0}};
    for (const Step& s : steps) {
        render(10.0 + s.t);
        EXPECT_NEAR(deep->colorTable()->gradientPosition(), s.position, 1e-9) << s.t;
        EXPECT_NEAR(box->colorTable()->gradientPosition(), s.position, 1e-9) << s.t;
    }
    EXPECT_NEAR(kPi * kPi / 20, 0.4935, 1e-4);

    // Off: each view resets at its next tick and stops listening.
    render(10.0 + kPi * kPi / 20);
    // The frame just rendered left the position at its peak of 1, so the later reset to 0 can be
    // told apart from a value that was merely left over.
    ASSERT_EQ(editor.set(box, "is-gradient-animated", "false"), "");
    EXPECT_FALSE(deep->isGradientAnimated());
    // Switching off clears the flag at once but leaves the position alone until the next frame.
    EXPECT_NEAR(deep->colorTable()->gradientPosition(), 1.0, 1e-9);
    render(11.0);
    EXPECT_EQ(deep->colorTable()->gradientPosition(), 0.0);
    // 0.3 is a marker: another reset would make it 0, and a wave still running from 10.0 would
    // make it about 0.12 at 11.1.
    deep->colorTable()->setGradientPosition(0.3);
    render(11.1); // no longer listening: left alone
    EXPECT_EQ(deep->colorTable()->gradientPosition(), 0.3);

    // On again: the position restarts from 0 at the new start time.
    editor.shared()->setTimeStamp(20.0);
    // The clock must already stand at 20 here, since switching on takes it as the start time. Had
    // the old start of 10 been kept, the next frame would give about 0.16 and not 0.
    ASSERT_EQ(editor.set(box, "is-gradient-animated", "true"), "");
    render(20.0);
    EXPECT_NEAR(deep->colorTable()->gradientPosition(), 0.0, 1e-12);
}

TEST_F(ViewAttrsTest, DebugAreaInvalidatesOnlyOnAChange) {
    build("<ui:view name=\"v\" width=\"100\" height=\"50\"/>");
    CView* v = editor.view("ui.root.v");
    // Drops the requests left from building, so that a pending redraw below can only come from the
    // attribute.
    v->clearRedrawRequests();
    ASSERT_EQ(editor.set(v, "debug-area", "true"), "");
    EXPECT_TRUE(v->isDebugArea());
    EXPECT_TRUE(v->isFullRedrawPending());
    v->clearRedrawRequests();
    // "1" and "true" are the same boolean, so this write changes the text but not the switch, and
    // no redraw may follow.
    ASSERT_EQ(editor.set(v, "debug-area", "1"), "");
    EXPECT_FALSE(v->isFullRedrawPending());
    ASSERT_EQ(editor.set(v, "debug-area", "false"), "");
    EXPECT_FALSE(v->isDebugArea());
}

TEST_F(ViewAttrsTest, WholePixelEntriesAndOpaqueRectangle) {
    build("<ui:view name=\"v\" opaque-border=\"L200\"/><ui:view name=\"o\" opaque-border=\"L0\"/>");
    CView* v = editor.view("ui.root.v");
    ASSERT_EQ(v->handleViewAreaUpdate({10.25, 20.5, 100.5, 30}, {10.25, 20.5, 100.5, 30}), nullptr);
    const int32_t* e0 = v->drawRects()[0]->own;
    // Halves round up: 20.5 becomes 21 and 100.5 becomes 101, while 10.25 falls to 10.
    EXPECT_EQ((std::vector<int>{e0[0], e0[1], e0[2], e0[3]}), (std::vector<int>{10, 21, 101, 30}));
    EXPECT_FALSE(v->drawRects()[1]->opaqueValid); // the border is wider than the view

    CView* o = editor.view("ui.root.o");
    // Here the total and clip rectangles differ, which separates the two entries: entry 0 comes
    // from the clip rectangle, entry 1 from the total one.
    ASSERT_EQ(o->handleViewAreaUpdate({0, 0, 200, 100}, {50.5, 0, 100, 80.25}), nullptr);
    const CViewDrawRect* e1 = o->drawRects()[1];
    ASSERT_TRUE(e1->opaqueValid);
    EXPECT_EQ((std::vector<int>{e1->opaque[0], e1->opaque[1], e1->opaque[2], e1->opaque[3]}),
              (std::vector<int>{50, 0, 100, 81})); // floor of x and y, ceiling of the size
    // Entry 1 is the total rectangle clipped by entry 0 (51, 0, 100, 80).
    EXPECT_EQ((std::vector<int>{e1->effective[0], e1->effective[1], e1->effective[2], e1->effective[3]}),
              (std::vector<int>{51, 0, 100, 80}));
    // The entry's own rectangle keeps the full total width of 200; only the effective one is cut
    // down to 100.
    EXPECT_EQ(e1->own[2], 200);
}

TEST_F(ViewAttrsTest, RedeliveredRectanglesMoveButSendNoAreaUpdate) {
    build("<ui:view name=\"v\" width=\"100\" height=\"50\"/>",
          "<test:event-recorder name=\"ear\" targets=\"ui.root.v\" events=\"view-area-update\"/>");
    CView* v = editor.view("ui.root.v");
    auto* ear = editor.find<kel::test::CEventRecorder>("ui.ear");
    v->setViewAreaUpdateRequested(true);
    painttest::CPainter painter(root);
    painter.paint();
    CSectorMap* map = root->sectorMap();
    // Copies of the painted rectangles, taken before the 10 x 10 update below replaces the applied
    // ones.
    const CLayoutRect total = v->appliedTotalRect(), clip = v->appliedClipRect();
    ASSERT_EQ(v->handleViewAreaUpdate({0, 0, 10, 10}, {0, 0, 10, 10}), nullptr);
    EXPECT_EQ(ear->count("view-area-update"), 1);
    // Going back from 10 x 10 to the painted rectangles is a real change, so it counts as the
    // second event.
    ASSERT_EQ(v->handleViewAreaUpdate(total, clip), nullptr);
    EXPECT_EQ(ear->count("view-area-update"), 2);
    // Emptied so that tiles found dirty afterwards must come from the repeated delivery.
    map->dirtyTiles().clear();
    const int bounds = editor.window()->boundsUpdates;
    ASSERT_EQ(v->handleViewAreaUpdate(total, clip), nullptr);
    EXPECT_EQ(ear->count("view-area-update"), 2); // unchanged: no "view-area-update"
    EXPECT_GT(map->dirtyTiles().count(), 0);      // but the map moved it again
    ASSERT_EQ(root->handleViewAreaUpdate(root->appliedTotalRect(), root->appliedClipRect()), nullptr);
    EXPECT_EQ(editor.window()->boundsUpdates, bounds + 1); // a root view always tells its window
}

TEST_F(ViewAttrsTest, AutomaticScrollRatios) {
    // The ratio is the visible share of the content, clip / compact width, at most 1: 300 / 400 =
    // 0.75. The offset may then be at most 1 - ratio, so 0.5 is pulled back to 0.25 and 0.1 stays.
    struct Case {
        const char* compact;
        double clip, offset;
        double ratio, offsetAfter;
    };
    const Case cases[] = {
        {"400", 300, 0.5, 0.75, 0.25},                              // offset beyond 1 - ratio is pulled back
        {"400", 300, 0.1, 0.75, 0.1},  {"0.5", 300, 0.0, 1.0, 0.0}, // compact below 1: ratio 1
        {"300", 299, 0.0, 1.0, 0.0},                                // 0.9967 counts as 1
        {"100", 300, 0.0, 1.0, 0.0},                                // limited to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        // A fresh editor for each case, so neither an offset nor an event count carries over from
        // the one before.
        viewtest::CEditor local;
        local.buildOk(viewtest::editorXml(
            std::string("<ui:view name=\"s\" is-scrollable=\"true\" is-auto-ratio-x=\"true\" "
                        "compact-width=\"") +
                c.compact + "\"/>" +
                "<test:event-recorder name=\"ear\" targets=\"ui.root.s\" events=\"update-scroller\"/>",
            "width=\"400\" height=\"300\""));
        CView* s = local.view("ui.root.s");
        // Set ahead of the area update, because that update is what computes the ratio and limits
        // the offset.
        ASSERT_EQ(local.set(s, "offset-x", std::to_string(c.offset).c_str()), "");
        ASSERT_EQ(s->handleViewAreaUpdate({0, 0, c.clip, 100}, {0, 0, c.clip, 100}), nullptr);
        EXPECT_NEAR(s->getAttrDouble("ratio-x"), c.ratio, 1e-12);
        EXPECT_NEAR(s->getAttrDouble("offset-x"), c.offsetAfter, 1e-12);
        EXPECT_GE(local.find<kel::test::CEventRecorder>("ui.root.ear")->count("update-scroller"), 1);
    }
}

TEST_F(ViewAttrsTest, DumpListsTheSubtree) {
    build("<ui:view name=\"v\" width=\"100\" height=\"50\" hint=\"tip\"><ui:view name=\"c\" "
          "height=\"20\"/></ui:view>");
    test::CLogCapture log;
    CStringArray extra;
    extra.add(CString("extra line"));
    ASSERT_EQ(editor.view("ui.root.v")->dump(nullptr, 0, &extra), nullptr);
    const std::vector<std::string> lines = log.lines();
    // Guards the fixed indexes below.
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], "<ui:view> // ui.root.v");
    EXPECT_EQ(lines[1], "    extra line");
    EXPECT_EQ(lines[2].rfind("    * COMPACT-SIZE: ", 0), 0u);
    EXPECT_EQ(lines.back(), "</ui:view>");
    // A nested view's tag lines have an indent and four trailing spaces, which the outermost ones
    // lack, so an exact match finds the child's block.
    const auto open = std::find(lines.begin(), lines.end(), "    <ui:view>    ");
    const auto close = std::find(lines.begin(), lines.end(), "    </ui:view>    ");
    ASSERT_NE(open, lines.end());
    ASSERT_NE(close, lines.end());
    // Searching only up to the child's opening line proves that the hint is printed among the
    // parent's own attributes.
    EXPECT_NE(std::find(lines.begin(), open, "    hint=\"tip\""), open);
    EXPECT_NE(std::find(open, close, "        full-name=\"ui.root.v.c\""), close);
    EXPECT_EQ((open + 1)->rfind("        * COMPACT-SIZE: ", 0), 0u);
    // Each line of the child's block is indented by at least two levels of four spaces.
    for (auto it = open + 1; it != close; ++it) EXPECT_EQ(it->rfind("        ", 0), 0u) << *it;
}

// Runs the real tool as a separate process and compares its whole output line by line: the five
// placement lines, the attributes sorted by name, then the child in the same form one level
// deeper.
TEST(ViewDumpTool, LayoutDumpPrintsTheViewDump) {
    const test::CToolResult r = test::runProgram(
        HALMIRA_TOOL_PATH, {"ui", "layout", std::string(HALMIRA_TEST_DATA) + "/ui/dump-2.xml", "--dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> placement = {
        "* COMPACT-SIZE: ", "* CLIP-AREA: ", "* INNER-BORDER: ", "* OUTER-BORDER: ", "* PLACEMENT: "};
    std::vector<std::string> expected = {"<ui:view> // ui.root"};
    for (const std::string& p : placement) expected.push_back("    " + p);
    for (const char* a : {"color=\"Frame\"", "full-name=\"ui.root\"", "height=\"100\"",
                          "is-root-view=\"true\"", "width=\"200\""})
        expected.push_back(std::string("    ") + a);
    expected.push_back("    <ui:view>    ");
    for (const std::string& p : placement) expected.push_back("        " + p);
    for (const char* a : {"full-name=\"ui.root.child\"", "height=\"20\"", "placement=\"top\""})
        expected.push_back(std::string("        ") + a);
    expected.push_back("    </ui:view>    ");
    expected.push_back("</ui:view>");
    // Stops on a length mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Placement lines go on with measured values after the label, so only their beginning is
        // compared; the other lines must match in full.
        const bool prefixOnly = expected[i].find("* ") != std::string::npos;
        if (prefixOnly)
            EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
    }
    // One placement line is checked with its values: the 200 x 100 root unclipped at the origin,
    // printed with one decimal.
    EXPECT_NE(r.out.find("    * CLIP-AREA: 0.0 0.0 200.0 100.0\n"), std::string::npos);
}

TEST_F(ViewAttrsTest, DumpLinesAreCutAt1024Bytes) {
    // Uncut, the hint line would take 3,011 characters: 4 of indent, 6 for the name, equals sign
    // and opening quote, 3,000 of text and the closing quote.
    const std::string longText(3000, 'x');
    build("<ui:view name=\"v\" width=\"100\" height=\"50\" hint=\"" + longText + "\"/>");
    test::CLogCapture log;
    ASSERT_EQ(editor.view("ui.root.v")->dump(nullptr, 0, nullptr), nullptr);
    bool found = false;
    for (const std::string& line : log.lines()) {
        EXPECT_LE(line.size(), 1023u);
        if (line.rfind("    hint=\"xxx", 0) == 0) {
            found = true;
            EXPECT_EQ(line.size(), 1023u); // 1,024 bytes with the terminating zero
        }
    }
    // Without this the test would also pass if the long line were missing from the dump.
    EXPECT_TRUE(found);
}

} // namespace viewattrstest
