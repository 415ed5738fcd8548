// The progress window: its percentage texts, the pause that holds a report until "pause" or
// "cancel" arrives (waiting on the loop's virtual clock, not cancelling at once), a closed editor
// or a closed progress window ending the wait, a report made from inside a dispatched event
// returning at once, and a fill view that does not resolve.
#include "UI/Support/StateTestSupport.h"

#include "Support/KelTestSupport.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <string>

namespace progressbartest {

namespace {

using namespace statetest;
using kel::CProgressBar;

// Puts fillPath into the current bar's path so a test can aim it at nothing, while the overall
// bar's path stays fixed. Both paths start with a dot and lead from the progress bar to its own
// children.
std::string progressTemplate(const char* fillPath) {
    return std::string("<template name=\"ui:progress-bar\"><ui:progress-bar path-current-bar-fill=\"") +
           fillPath +
           "\" path-overall-bar-fill=\".overall.fill\" placement=\"overlay\" width=\"200\" height=\"60\">"
           "<ui:view name=\"bar\"><ui:view name=\"fill\"/></ui:view>"
           "<ui:view name=\"overall\"><ui:view name=\"fill\"/></ui:view></ui:progress-bar></template>";
}

class ProgressBarTest : public StateFixture {
protected:
    // Can be called again within a test: the old tree is destroyed first, and bar and window then
    // point into the new one.
    void open(const char* fillPath = ".bar.fill", bool pauseButton = true) {
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        std::string xml = windowXml("<ui:view name=\"owner\" width=\"100\" height=\"100\"/>");
        // Swaps the leading "<editor>" for itself plus the template, so windowXml must begin with
        // exactly that tag.
        xml.replace(0, std::string("<editor>").size(), "<editor>" + progressTemplate(fillPath));
        editor.buildOk(xml);
        run(0.030);
        window = editor.find<kel::CWindowRenderer>("ui.main-window");
        ASSERT_EQ(message(shared()->registerWindow(window)), "");
        ASSERT_EQ(message(CProgressBar::create(view("ui.root.owner"), bar, CString("Analysing"), pauseButton,
                                               true)),
                  "");
        ASSERT_NE(bar, nullptr);
        // Lets a test learn that the bar has gone without touching bar, which dangles from then
        // on.
        bar->setDestroyedFlag(&destroyed);
    }
    std::string fill(const char* path = "ui.root.owner.progress-bar.bar.fill") { return attr(path, "width"); }
    // Must be called before the report it is meant to interrupt: a paused setProgress keeps the
    // test body waiting and runs the loop itself, which is when the call fires.
    void at(double delay, std::function<void()> call) { loop.addTimer(delay, 0.0, std::move(call)); }
    void event(const char* name) { ASSERT_EQ(run(bar, name), ""); }

    kel::CWindowRenderer* window = nullptr;
    CProgressBar* bar = nullptr;
    // Not cleared by open, so it speaks for a single bar only in a test that opens once.
    bool destroyed = false;
};

} // namespace

TEST_F(ProgressBarTest, PercentTexts) {
    struct Case {
        double fraction;
        const char* text;
    };
    // Four decimals, rounded, with no clamping below zero: 0.0000149 is 0.00149 %, shown as
    // 0.0015%, and -0.25 keeps its sign.
    const Case cases[] = {{1.0, "100.0000%"},    {0.0, "0.0000%"},     {0.123456789, "12.3457%"},
                          {0.5, "50.0000%"},     {-0.25, "-25.0000%"}, {-0.00001, "-0.0010%"},
                          {0.0000149, "0.0015%"}};
    for (const Case& c : cases) EXPECT_EQ(str(CProgressBar::percentText(c.fraction)), c.text) << c.fraction;
    open();
    ASSERT_EQ(message(bar->setProgress(0.123456789)), "");
    EXPECT_EQ(fill(), "12.3457%");
    ASSERT_EQ(message(bar->setOverallProgress(1.0)), "");
    EXPECT_EQ(fill("ui.root.owner.progress-bar.overall.fill"), "100.0000%");
    EXPECT_FALSE(bar->isCancelled());
}

TEST_F(ProgressBarTest, APauseHoldsTheReportUntilPauseAgain) {
    for (bool pauseButton : {true, false}) { // a window without the button pauses by its event too
        SCOPED_TRACE(pauseButton);
        open(".bar.fill", pauseButton);
        event("pause");
        const double start = loop.now();
        at(0.5, [&] { event("pause"); });
        ASSERT_EQ(message(bar->setProgress(0.5)), "");
        // Virtual time moves on only while the loop runs, so half a second gone by shows that the
        // report waited for the timer.
        EXPECT_GE(loop.now(), start + 0.5);
        EXPECT_FALSE(bar->isPaused());
        EXPECT_FALSE(bar->isCancelled());
    }
}

TEST_F(ProgressBarTest, CancelWhilePausedEndsTheWait) {
    open();
    event("pause");
    at(0.3, [&] { event("cancel"); });
    ASSERT_EQ(message(bar->setProgress(0.5)), "");
    EXPECT_TRUE(bar->isCancelled());
    // Cancelling also lifts the pause, so no second "pause" is needed to let the report return.
    EXPECT_FALSE(bar->isPaused());
}

TEST_F(ProgressBarTest, ClosingTheEditorWhilePausedCancels) {
    open();
    event("pause");
    at(0.3, [&] { window->setCloseRequested(true); });
    ASSERT_EQ(message(bar->setProgress(0.5)), "");
    EXPECT_TRUE(bar->isCancelled());
    // The close request ends the wait as a cancel but leaves the bar alive, so its state can still
    // be read here.
    EXPECT_FALSE(destroyed);
}

TEST_F(ProgressBarTest, ClosingTheProgressWindowWhilePausedReturns) {
    open();
    event("pause");
    // Destroys the bar while its own setProgress is still on the stack; that call must still
    // return without an error.
    at(0.3, [&] { bar->destroy(); });
    ASSERT_EQ(message(bar->setProgress(0.5)), "");
    EXPECT_TRUE(destroyed); // the caller must not touch the window any more
}

TEST_F(ProgressBarTest, AReportFromInsideADispatchedEventReturnsAtOnce) {
    open();
    event("pause");
    bool innerReturned = false;
    // Runs inside the outer report's wait. If the inner report waited too, the "pause" after it
    // would never be reached and neither call would return.
    at(0.2, [&] {
        // Still paused: an inner report cannot pump and must not wait.
        ASSERT_EQ(message(bar->setProgress(0.7)), "");
        innerReturned = true;
        event("pause");
    });
    ASSERT_EQ(message(bar->setProgress(0.5)), "");
    EXPECT_TRUE(innerReturned);
    // The outer report wrote its 50 % before it began to wait and does not write again on
    // resuming.
    EXPECT_EQ(fill(), "70.0000%"); // the inner report wrote last
    EXPECT_FALSE(bar->isCancelled());
}

TEST_F(ProgressBarTest, AFillThatDoesNotResolveIsSkipped) {
    open(".nothing");
    // Capturing starts after open, so only lines logged by the report itself are counted.
    kel::test::CLogCapture log;
    ASSERT_EQ(message(bar->setProgress(0.5)), "");
    int skipped = 0;
    for (const std::string& line : log.lines())
        skipped += line.find("Progress bar fill not found") != std::string::npos;
    EXPECT_EQ(skipped, 1);
}

TEST_F(ProgressBarTest, CreateFailsWithoutTheTemplate) {
    if (editor.root) editor.root->destroy();
    editor.root = nullptr;
    editor.buildOk(windowXml("<ui:view name=\"owner\" width=\"100\" height=\"100\"/>"));
    CProgressBar* none = nullptr;
    EXPECT_NE(message(CProgressBar::create(view("ui.root.owner"), none, CString("x"), true, true)), "");
    // A failed create leaves the out pointer null and, as the next check shows, no half-built
    // child under the owner.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(view("ui.root.owner")->findChild(CString("progress-bar")), nullptr);
}

} // namespace progressbartest
