// The OK button: the acknowledgement shown once per request and taken back by the first tick of
// its timer, exactly the saved title and width restored (an empty width too), and the faults: a
// failed show puts the real title back, a hide without a show changes nothing.
#include "UI/Support/StateTestSupport.h"

#include "UI/Controls/CButtonOK.h"

#include <string>

namespace buttonoktest {

namespace {

using namespace statetest;
using kel::CButtonOK;

class ButtonOKTest : public StateFixture {
protected:
    // An editor with the interval-timer template and the button (extra attributes given).
    void open(const std::string& attrs) {
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        std::string xml = windowXml("<ui:button-ok name=\"ok\" placement=\"overlay\" alignment-h=\"left\" "
                                    "alignment-v=\"top\" height=\"20\" title=\"Copy\" ok-title=\"OK\" " +
                                    attrs + "/>");
        xml.replace(0, std::string("<editor>").size(),
                    "<editor><template name=\"ui:interval-timer\"><ui:interval-timer/></template>");
        editor.buildOk(xml);
        run(0.030);
        ok = editor.find<CButtonOK>("ui.root.ok");
        ASSERT_NE(ok, nullptr);
    }
    std::string show() { return run(ok, "show-ok-title"); }
    bool hasTimer() { return ok->findChild(CString("ok-wait-timer")) != nullptr; }

    CButtonOK* ok = nullptr;
};

} // namespace

TEST_F(ButtonOKTest, TwoRequestsShowOnceAndTheFirstTimeoutRestores) {
    open("width=\"60\" ok-title-timeout=\"0.8\" timer-tag=\"ui:interval-timer\"");
    ASSERT_EQ(show(), "");
    EXPECT_TRUE(ok->isShowing());
    EXPECT_EQ(attr("ui.root.ok", "title"), "OK");
    EXPECT_DOUBLE_EQ(ok->getAttrDouble("width"), 60.0); // the laid-out width, in units
    run(0.5);
    ASSERT_EQ(show(), ""); // neither restarts nor extends the timer
    EXPECT_EQ(attr("ui.root.ok", "title"), "OK");
    run(0.2);
    EXPECT_TRUE(ok->isShowing());
    run(0.2); // 0.9 s after the first request
    EXPECT_FALSE(ok->isShowing());
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
    EXPECT_EQ(attr("ui.root.ok", "width"), "60");
    run(0.1);
    EXPECT_FALSE(hasTimer()); // released after its tick
}

TEST_F(ButtonOKTest, AnEmptyWidthComesBackEmpty) {
    open("ok-title-timeout=\"0.3\" timer-tag=\"ui:interval-timer\"");
    ASSERT_EQ(attr("ui.root.ok", "width"), "");
    ASSERT_EQ(show(), "");
    EXPECT_EQ(attr("ui.root.ok", "title"), "OK");
    EXPECT_EQ(attr("ui.root.ok", "width"), ""); // nothing to fix: the placement gives the width
    run(0.4);
    EXPECT_FALSE(ok->isShowing());
    EXPECT_EQ(attr("ui.root.ok", "width"), "");
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
}

TEST_F(ButtonOKTest, AFailedShowPutsTheTitleBack) {
    open("width=\"60\" ok-title-timeout=\"0.3\" timer-tag=\"test:no-such-template\"");
    EXPECT_NE(show(), "");
    EXPECT_FALSE(ok->isShowing());
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
    EXPECT_EQ(attr("ui.root.ok", "width"), "60");
    EXPECT_FALSE(hasTimer());
    // The next request, with a template that exists, saves the real title.
    ASSERT_EQ(set(ok, "timer-tag", "ui:interval-timer"), "");
    ASSERT_EQ(show(), "");
    EXPECT_EQ(str(ok->savedTitle()), "Copy");
    run(0.4);
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
}

TEST_F(ButtonOKTest, AHideWithoutAShowChangesNothing) {
    open("width=\"60\" ok-title-timeout=\"0.3\" timer-tag=\"ui:interval-timer\"");
    ASSERT_EQ(run(ok, "hide-ok-title"), "");
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
    EXPECT_EQ(attr("ui.root.ok", "width"), "60");
    EXPECT_FALSE(ok->isShowing());
    // A direct hide while shown restores at once.
    ASSERT_EQ(show(), "");
    ASSERT_EQ(run(ok, "hide-ok-title"), "");
    EXPECT_EQ(attr("ui.root.ok", "title"), "Copy");
    EXPECT_FALSE(ok->isShowing());
}

} // namespace buttonoktest
