// The window layer's rules for text views, through real text views in headless windows: only
// text views receive the automatic click (which selects the paragraph under the resting pointer),
// a right press on a text view leaves the key focus where it is, and the focus-loss guard that an
// editable view sets while the on-screen keyboard opens.
#include "Support/SyntheticFont.h"
#include "UI/Support/WindowInputSupport.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CWindowSharedData.h"

namespace textviewwindowtest {

using namespace inputtest;
using Lines = std::vector<std::string>;

namespace {

const std::string kFont =
    "font-name=\"shared::font.synthetic\" text-alignment=\"left\" text-alignment-v=\"top\" "
    "paragraph-spacing=\"10\" dynamic-list-parent-id=\"-1\" selected-paragraph=\"-1\" "
    "text-source-single-value=\"-1\" ";

class TextViewWindowTest : public InputFixture {
protected:
    texttest::SyntheticShared fonts;
    kel::CTextView* text(const std::string& path) { return dynamic_cast<kel::CTextView*>(view(path)); }
};

TEST_F(TextViewWindowTest, ARightPressOnATextViewKeepsTheFocus) {
    open(
        rootXml("a", 100, 80, 400, 300,
                at("f", 20, 20, 50, 50, "is-focusable=\"true\"") +
                    at("t", 200, 20, 100, 100,
                       kFont + "is-focusable=\"true\" is-read-only=\"true\" title=\"x\"", "", "ui:textview")),
        {"a"});
    ASSERT_NE(text("a.t"), nullptr);
    press("a", pointIn("a.f"));
    release("a", pointIn("a.f"));
    ASSERT_EQ(focused(), "a.f");
    press("a", pointIn("a.t"), 3);
    release("a", pointIn("a.t"), 3);
    EXPECT_EQ(focused(), "a.f");
    // The left button takes it.
    press("a", pointIn("a.t"));
    release("a", pointIn("a.t"));
    EXPECT_EQ(focused(), "a.t");
}

TEST_F(TextViewWindowTest, TheAutomaticClickSelectsUnderTheRestingPointer) {
    editor.buildOk(editorXml(rootXml(
        "a", 100, 80, 400, 300,
        "<ui:value-list-manual name=\"values\"><ui:textview-p content=\"one\"/><ui:textview-p "
        "content=\"two\"/>"
        "</ui:value-list-manual>" +
            at("t", 20, 20, 150, 100,
               kFont +
                   "is-read-only=\"true\" is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" "
                   "text-source=\"^values\"",
               "", "ui:textview"),
        "auto-click-timeout=\"0.5\"",
        "<ui:update-timer name=\"auto-click-timer\" interval=\"0.15\"/>"
        "<test:tick-recorder name=\"rec\" targets=\"ui.a.window.auto-click-timer\"/>")));
    showWindows({"a"});
    kel::CTextView* t = text("a.t");
    ASSERT_NE(t, nullptr);
    CWindowRenderer* w = window("a");
    wintest::tickLog().onTick = [&](const std::string&) -> CError* {
        shared()->updateTime();
        return w->runEventNoArgs(CString("auto-click-timer"));
    };
    move("a", pointIn("a.t", 12, 28)); // on "two"
    run(1.0);
    wintest::tickLog().onTick = nullptr;
    EXPECT_EQ(t->textModel()->selectedParagraph(), 1);
}

TEST_F(TextViewWindowTest, TheKeyboardGuardsTheFocusWhileItOpens) {
    editor.buildOk(editorXml("<ui:global-settings name=\"global-settings\" show-virtual-keyboard=\"true\"/>" +
                             rootXml("a", 100, 80, 400, 300,
                                     at("t", 20, 20, 150, 30,
                                        kFont + "is-focusable=\"true\" is-read-only=\"false\" "
                                                "is-virtual-keyboard-allowed=\"true\" title=\"x\"",
                                        "", "ui:textview"))));
    showWindows({"a"});
    kel::CTextView* t = text("a.t");
    ASSERT_NE(t, nullptr);
    CWindowRenderer* w = window("a");
    shared()->updateTime();
    const double now = shared()->getTimeStamp();
    press("a", pointIn("a.t"));
    release("a", pointIn("a.t"));
    ASSERT_EQ(focused(), "a.t");
    EXPECT_NEAR(w->focusLostGuard(), now + 0.2, 0.05);
    // A focus loss reported while the guard runs is ignored.
    ASSERT_EQ(kel::test::takeMessage(w->runEventNoArgs(CString("focus-lost"))), "");
    EXPECT_EQ(focused(), "a.t");
    // Wheel scrolling ends the editing at once.
    wheel("a", pointIn("a.t"), 1);
    EXPECT_EQ(focused(), "");
    EXPECT_FALSE(t->isFocused());
}

} // namespace

} // namespace textviewwindowtest
