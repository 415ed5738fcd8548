// A window of ours on X11 is as large as what it shows: a top-level window's size hints pin it to
// the size the program gave it last (minimum = maximum), and a size made from outside (another
// client's request, which the server applies with no window manager running) is asked back. A
// surface embedded in a host's window is the host's to size and follows it. Against an Xvfb the
// test starts.
#include "Platform/CX11Display.h"

#include <gtest/gtest.h>

#ifdef HALMIRA_HAVE_X11

#include "Platform/RecordingClient.h"
#include "Platform/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace x11windowsizetest {

using namespace kel;
using namespace kel::platform;
using kel::test::CRecordingClient;

namespace {

struct X11WindowSize : ::testing::Test {
    test::CXvfbServer server;
    std::unique_ptr<CX11Display> display;
    Display* other = nullptr; // the desktop: another client that resizes our windows

    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
    }
    void TearDown() override {
        display.reset();
        if (other) XCloseDisplay(other);
    }
    // Pumps our connection until done() holds; the bound only turns an event that never comes
    // into a failure.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            XSync(other, False);
            display->sync();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string sizeOf(Window w) {
        XWindowAttributes a;
        XSync(other, False);
        if (!XGetWindowAttributes(other, w, &a)) return "gone";
        return std::to_string(a.width) + "x" + std::to_string(a.height);
    }
    std::string hints(Window w) {
        XSizeHints h{};
        long supplied = 0;
        if (!XGetWMNormalHints(other, w, &h, &supplied)) return "none";
        if ((h.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return "not pinned";
        return std::to_string(h.min_width) + "x" + std::to_string(h.min_height) + " to " +
               std::to_string(h.max_width) + "x" + std::to_string(h.max_height);
    }
};

// Every kind of top-level window: pinned at creation, pinned again at each new size the program
// gives it, and back at that size after the desktop resized it, frame() included.
TEST_F(X11WindowSize, TopLevelWindowsKeepTheSizeTheProgramGaveThem) {
    for (const CWindowKind kind : {CWindowKind::kMain, CWindowKind::kOther, CWindowKind::kModal}) {
        SCOPED_TRACE(int(kind));
        CRecordingClient c;
        CSurfaceDesc d;
        d.client = &c;
        d.frame = {10, 20, 120, 90};
        d.kind = kind;
        std::string error;
        auto s = display->createSurface(d, &error);
        ASSERT_TRUE(s) << error;
        s->show();
        const Window w = Window(s->nativeId());
        EXPECT_EQ(hints(w), "120x90 to 120x90");

        s->setFrame({10, 20, 200, 150});
        EXPECT_EQ(hints(w), "200x150 to 200x150");
        EXPECT_EQ(sizeOf(w), "200x150");

        for (const auto& [width, height] : {std::pair{700, 400}, std::pair{1200, 700}, std::pair{700, 400}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            XResizeWindow(other, w, unsigned(width), unsigned(height));
            XSync(other, False);
            EXPECT_TRUE(pumpUntil([&] { return sizeOf(w) == "200x150" && s->frame().width == 200.0; }))
                << sizeOf(w);
            EXPECT_EQ(s->frame(), (CRectD{s->frame().x, s->frame().y, 200, 150}));
        }
    }
}

// A surface in a host's window is sized by the host: a resize from outside stays.
TEST_F(X11WindowSize, AnEmbeddedSurfaceFollowsItsHost) {
    const Window hostWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(other, hostWindow);
    XSync(other, False);
    CHostView host;
    host.xWindow = hostWindow;
    CRecordingClient c;
    CSurfaceDesc d;
    d.client = &c;
    d.host = &host;
    d.frame = {0, 0, 300, 200};
    std::string error;
    auto s = display->createSurface(d, &error);
    ASSERT_TRUE(s) << error;
    s->show();
    const Window w = Window(s->nativeId());
    EXPECT_EQ(hints(w), "none");
    XResizeWindow(other, w, 350, 250);
    XSync(other, False);
    EXPECT_TRUE(pumpUntil([&] { return s->frame().width == 350.0 && s->frame().height == 250.0; }));
    EXPECT_EQ(sizeOf(w), "350x250");
}

} // namespace

} // namespace x11windowsizetest

#else

TEST(X11WindowSize, NeedsTheX11Libraries) {
    GTEST_SKIP() << "built without X11: the X11 window sizes are not checked";
}

#endif
