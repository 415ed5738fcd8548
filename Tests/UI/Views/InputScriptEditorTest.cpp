// An input script run against an editor window on the headless display and the loop's virtual
// clock: the pointer moved onto a view whose "hover" state raises its opacity starts the fade,
// which is under way after part of its time, at exactly the same value on every run, and
// complete after all of it.
#include "Platform/CInputScript.h"
#include "UI/Support/WindowInputSupport.h"

#include <cmath>

namespace inputscripteditortest {

namespace {

using namespace inputtest;

class InputScriptEditorTest : public InputFixture {
protected:
    // Builds the editor, runs the script, and returns the view's opacity after each part.
    std::vector<double> runFade();
};

std::vector<double> InputScriptEditorTest::runFade() {
    std::vector<double> seen;
    const std::string window = "<ui:window-renderer name=\"window\">"
                               "<ui:update-timer name=\"render-timer\" fps=\"40\" order-asc=\"1000\"/>"
                               "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>"
                               "</ui:window-renderer>";
    editor.build(editorXml(
        "<ui:view name=\"a\" is-root-view=\"true\" width=\"400\" height=\"300\" window-x=\"100\" "
        "window-y=\"80\">"
        "<ui:view name=\"v\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"100\" "
        "height=\"60\" outer-border=\"L40 T50\" has-view-states=\"true\" opacity=\"0.5\">"
        "<ui:view-state name=\"s\" state-name=\"hover\" state-attrs=\"opacity\" opacity=\"1\" "
        "duration=\"0.5\"/>"
        "</ui:view>" +
        window + "</ui:view><test:render-driver name=\"driver\" window=\"ui.a.window\"/>"));
    CWindowRenderer* w = find<CWindowRenderer>("ui.a.window");
    EXPECT_EQ(
        kel::test::takeMessage(w->createContentSurface(*display, nullptr, platform::CWindowKind::kMain)), "");
    painttest::CPainter painter(w->rootView());
    painter.paint();
    CView* v = editor.view("ui.a.v");
    seen.push_back(v->opacity());

    // Points from the window's corner: (40 + 10, 50 + 10) lies on the view.
    platform::CInputScript script;
    std::string error;
    EXPECT_TRUE(script.parse("# onto the view\nmove 50 60\nwait 0.25\n", &error)) << error;
    EXPECT_TRUE(script.run(*display, *w->contentSurface(), loop, "", &error)) << error;
    EXPECT_EQ(shared()->hoverChain().count() > 0 ? kel::test::text(shared()->hoverChain()[0]) : "", "ui.a.v");
    seen.push_back(v->opacity());
    EXPECT_TRUE(script.parse("wait 0.5", &error)) << error;
    EXPECT_TRUE(script.run(*display, *w->contentSurface(), loop, "", &error)) << error;
    seen.push_back(v->opacity());
    return seen;
}

TEST_F(InputScriptEditorTest, AScriptedMoveFadesAHoveredViewInTheSameOnEveryRun) {
    const std::vector<double> first = runFade();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], 0.5);
    EXPECT_GT(first[1], 0.5);
    EXPECT_LT(first[1], 1.0);
    EXPECT_EQ(first[2], 1.0);
    TearDown();
    SetUp();
    EXPECT_EQ(runFade(), first);
}

} // namespace

} // namespace inputscripteditortest
