// Input on a real X server (an Xvfb the test starts): pointer and key events synthesised with
// XTest by a second client go through Xlib, the X11 display, the translator and the window's
// handlers to the views: a press and release run the view's commands, a key reaches the focused
// view.
#include "UI/Support/WindowInputSupport.h"

#include <gtest/gtest.h>

#if defined(HALMIRA_HAVE_X11) && defined(HALMIRA_TEST_XTEST)

#include "Platform/CX11Display.h"
#include "Platform/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace windowinputxvfbtest {

namespace {

using namespace inputtest;

// Each test calls open() first, since it sets window, which moveTo() reads. Then moveTo() places
// the pointer, click() or key events act at that place or on the focused view, and runUntil()
// waits for the effect, because events sent through other come back only by way of the server.
class WindowInputXvfb : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        inputtest::registerTypes();
        heard().clear();
        // Real time: the server's events arrive when they arrive.
        loop.setClock(nullptr);
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = platform::CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
        int event = 0, errorBase = 0, major = 0, minor = 0;
        // Only the return value matters here; the four numbers are required out parameters and are
        // not read.
        ASSERT_TRUE(XTestQueryExtension(other, &event, &errorBase, &major, &minor)) << "Xvfb offers XTEST";
        platform::setPlatformLogSink([](const std::string&) {});
        display->attachToRunLoop(&loop);
    }
    // A failed ASSERT in SetUp() still leads here, so the root, display and other are each checked
    // for null. The painter goes first because it was made from the root view, then the view tree
    // while the display is still connected, and the display leaves the run loop before it is
    // destroyed.
    void TearDown() override {
        painter.reset();
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        if (display) display->attachToRunLoop(nullptr);
        display.reset();
        if (other) XCloseDisplay(other);
        platform::setPlatformLogSink(nullptr);
        wintest::WindowFixture::TearDown();
    }
    void open(const std::string& views) {
        editor.buildOk(editorXml(rootXml("a", 100, 80, 400, 300, views)));
        window = find<CWindowRenderer>("ui.a.window");
        ASSERT_EQ(kel::test::takeMessage(
                      window->createContentSurface(*display, nullptr, platform::CWindowKind::kMain)),
                  "");
        window->contentSurface()->show();
        painter = std::make_unique<painttest::CPainter>(window->rootView());
        painter->paint();
        display->sync();
        loop.runFor(0.3); // mapped and placed
        // This waits until the window is mapped and placed, and precedes any moveTo(), which
        // starts from the window origin.
        ASSERT_EQ(kel::test::takeMessage(window->updateActualPosition(false)), "");
    }
    // The screen position (X pixels) of a view's window pixel (px, py).
    void moveTo(const char* path, double px, double py) {
        CView* v = editor.view(path);
        const CWindowRenderer::COrigin origin = window->getWindowOrigin();
        const double scale = display->backingScale();
        // Origin, view corner and offset are added before scaling, and the result is cut to whole
        // pixels: origin 100, view at 40 and px 20 with a scale of 2 give x = 320.
        XTestFakeMotionEvent(other, DefaultScreen(other),
                             int((origin.x + v->area()->totalRect().x + px) * scale),
                             int((origin.y + v->area()->totalRect().y + py) * scale), CurrentTime);
        XFlush(other);
    }
    void click() {
        XTestFakeButtonEvent(other, 1, True, CurrentTime);
        XTestFakeButtonEvent(other, 1, False, CurrentTime);
        // Xlib buffers requests, so without the flush the press and release could stay in this
        // client while the test waits for them.
        XFlush(other);
    }
    bool runUntil(const std::function<bool()>& done) {
        return loop.runUntil(
            [&] {
                // Syncing before every check lets the condition see the latest input; a condition
                // that stays false ends the wait at the 10.0 limit and fails the caller's ASSERT.
                display->sync();
                return done();
            },
            10.0);
    }

    // Declared first, so it is destroyed after the other members of this class.
    kel::test::CXvfbServer server;
    std::unique_ptr<platform::CX11Display> display;
    Display* other = nullptr;
    CWindowRenderer* window = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

TEST_F(WindowInputXvfb, APressAndReleaseRunTheViewsCommands) {
    open(at(
        "button", 40, 50, 100, 60, "",
        "<ui:view-command name=\"p\" on-event=\"mouse-press\" set-attr=\"pressed\" set-attr-value=\"yes\"/>"
        "<ui:view-command name=\"r\" on-event=\"mouse-release\" set-attr=\"released\" "
        "set-attr-value=\"yes\"/>",
        "ui:view"));
    CView* button = editor.view("ui.a.button");
    moveTo("ui.a.button", 20, 30);
    click();
    // The release is the last event sent, so once its command has run, the press command must have
    // run too and can be checked without another wait.
    ASSERT_TRUE(runUntil([&] { return kel::test::text(button->getAttrString("released")) == "yes"; }));
    EXPECT_EQ(kel::test::text(button->getAttrString("pressed")), "yes");
    EXPECT_EQ(kel::test::text(shared()->pressedViewName()), "");
}

TEST_F(WindowInputXvfb, AKeyReachesTheFocusedView) {
    open(at("field", 40, 50, 100, 60, "is-focusable=\"true\""));
    moveTo("ui.a.field", 10, 10);
    click();
    // The keys may be sent only after the click has given the field the key focus.
    ASSERT_TRUE(runUntil([&] { return kel::test::text(shared()->keyFocusViewName()) == "ui.a.field"; }));
    heard().clear();
    // XTest takes keycodes, so the keysyms are mapped through the server's own keyboard layout.
    const KeyCode control = XKeysymToKeycode(other, XK_Control_L);
    const KeyCode z = XKeysymToKeycode(other, XK_z);
    // Control goes down before z and up after it, so that z arrives with the modifier held.
    XTestFakeKeyEvent(other, control, True, CurrentTime);
    XTestFakeKeyEvent(other, z, True, CurrentTime);
    XTestFakeKeyEvent(other, z, False, CurrentTime);
    XTestFakeKeyEvent(other, control, False, CurrentTime);
    XFlush(other);
    const CHeard* key = nullptr;
    ASSERT_TRUE(runUntil([&] {
        // There is no break, so the latest key-press wins; key points into heard(), which must not
        // be cleared before the checks below.
        for (const CHeard& h : heard())
            if (h.event == "key-press") key = &h;
        return key != nullptr;
    }));
    EXPECT_EQ(key->view, "a.field");
    EXPECT_EQ(key->keycode, 0xE018); // Control+Z: undo
}

} // namespace

#else

TEST(WindowInputXvfb, Skipped) {
    GTEST_SKIP() << "this build has no X11 backend or no XTest library";
}

#endif

} // namespace windowinputxvfbtest
