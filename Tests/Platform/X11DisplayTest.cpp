// The X11 display against an Xvfb each test starts: paints per Expose, the tile blit read back,
// pointer warps, the hidden cursor, focus, the CLIPBOARD selection both ways, XDND drops, and a
// host that destroys its window under us.
#include "Platform/CX11Display.h"

#include <gtest/gtest.h>

#ifdef HALMIRA_HAVE_X11

#include "Platform/CMainRunLoop.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/RecordingClient.h"
#include "Platform/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#ifdef HALMIRA_TEST_XFIXES
#include <X11/extensions/Xfixes.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>

namespace x11displaytest {

using namespace kel;
using namespace kel::platform;
using kel::test::CRecordingClient;

namespace {

struct X11Display : ::testing::Test {
    test::CXvfbServer server;
    std::unique_ptr<CX11Display> display;
    Display* other = nullptr; // a second client: the host, another program
    std::vector<std::string> log;
    std::list<CHostView> views; // the host views of embedded surfaces

    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
        std::string error;
        display = CX11Display::connect(server.name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        other = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(other);
        setPlatformLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        display.reset();
        if (other) XCloseDisplay(other);
        setPlatformLogSink(nullptr);
    }
    // Pumps our connection until done() holds. Every caller waits for something the server
    // sends; the bound only turns an event that never comes into a failure instead of a stuck
    // suite, and is long enough for a server on a loaded machine.
    bool pumpUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            XSync(other, False);
            display->sync();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::unique_ptr<CSurface> topLevel(CRecordingClient& c, CRectD frame,
                                       CWindowKind kind = CWindowKind::kMain, bool drops = false) {
        CSurfaceDesc d;
        d.client = &c;
        d.frame = frame;
        d.kind = kind;
        d.acceptsDrops = drops;
        std::string error;
        auto s = display->createSurface(d, &error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    // Our surface embedded in a window of the other client (a host's view). The view it is
    // given stays with the fixture, as a host's view outlives the editor in it.
    std::unique_ptr<CSurface> embedded(CRecordingClient& c, Window parent, CRectD frame) {
        CHostView& view = views.emplace_back();
        view.xWindow = parent;
        CSurfaceDesc d;
        d.client = &c;
        d.host = &view;
        d.frame = frame;
        std::string error;
        auto s = display->createSurface(d, &error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    // A popup of ours that follows the focus of the window holding `follows` (none: no window).
    std::unique_ptr<CSurface> popupOf(CRecordingClient& c, CSurface* follows, CRectD frame) {
        CSurfaceDesc d;
        d.client = &c;
        d.kind = CWindowKind::kPopup;
        d.frame = frame;
        d.followsFocusOf = follows;
        std::string error;
        auto s = display->createSurface(d, &error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    Window hostWindow(int w, int h) {
        Window win =
            XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
        XMapWindow(other, win);
        XSync(other, False);
        return win;
    }
    static size_t count(const CRecordingClient& c, const std::string& name) {
        size_t n = 0;
        for (const auto& e : c.events) n += e.name == name;
        return n;
    }
};

TEST_F(X11Display, EmbeddedChildPaintsOncePerExposeTopLeft) {
    Window host = hostWindow(400, 300);
    CRecordingClient c;
    auto s = embedded(c, host, {0, 0, 200, 100});
    ASSERT_TRUE(s);
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") == 1; }));
    const CEventParams& first = c.events.back().params;
    EXPECT_EQ(test::doubleParam(first, "x"), 0.0);
    EXPECT_EQ(test::doubleParam(first, "y"), 0.0);
    EXPECT_EQ(test::doubleParam(first, "width"), 200.0);
    EXPECT_EQ(test::doubleParam(first, "height"), 100.0);

    // An Expose of (10, 20, 30, 40) from the server keeps its top-left y.
    XClearArea(other, Window(s->nativeId()), 10, 20, 30, 40, True);
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") == 2; }));
    const CEventParams& second = c.events.back().params;
    EXPECT_EQ(test::doubleParam(second, "x"), 10.0);
    EXPECT_EQ(test::doubleParam(second, "y"), 20.0);
    EXPECT_EQ(test::doubleParam(second, "width"), 30.0);
    EXPECT_EQ(test::doubleParam(second, "height"), 40.0);
    display->sync();
    EXPECT_EQ(count(c, "paint"), 2u);
}

TEST_F(X11Display, TileBlitReadBackHasTheBitmapsRgb) {
    CRecordingClient c;
    auto s = topLevel(c, {20, 20, 64, 32});
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    ASSERT_TRUE(display->usesSharedMemory()) << "Xvfb offers MIT-SHM";
    const int w = 64, h = 32;
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XPutImage");
        display->setUseSharedMemory(shm);
        std::vector<uint8_t> bmp(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bmp[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(x * 3 + (shm ? 0 : 1));
                p[1] = uint8_t(y * 7);
                p[2] = uint8_t(255 - x - y);
                p[3] = 0x5A; // not shown
            }
        ASSERT_TRUE(s->blit(bmp.data(), w * 4, w, h, CPixelRect{0, 0, w, h}, 0, 0));
        display->sync();
        XImage* img = XGetImage(other, Window(s->nativeId()), 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_TRUE(img);
        Visual* v = DefaultVisual(other, DefaultScreen(other));
        auto channel = [](unsigned long px, unsigned long mask) {
            int shift = 0;
            while (!(mask & 1)) mask >>= 1, ++shift;
            return int((px >> shift) & mask);
        };
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned long px = XGetPixel(img, x, y);
                const uint8_t* p = &bmp[(size_t(y) * w + x) * 4];
                wrong += channel(px, v->red_mask) != p[0] || channel(px, v->green_mask) != p[1] ||
                         channel(px, v->blue_mask) != p[2];
            }
        XDestroyImage(img);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(X11Display, WarpMovesThePointerWithoutAMove) {
    CRecordingClient c;
    auto s = topLevel(c, {100, 100, 200, 200});
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    c.events.clear();
    display->warpPointer(150, 160);
    display->sync();
    CPointerState p = display->pointer();
    EXPECT_EQ(p.rootX, 150.0);
    EXPECT_EQ(p.rootY, 160.0);
    EXPECT_EQ(count(c, "mouse-move"), 0u);
    // Another program moving the pointer is a move.
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 170, 180);
    ASSERT_TRUE(pumpUntil([&] { return count(c, "mouse-move") == 1; }));
    EXPECT_EQ(test::doubleParam(c.events.back().params, "x"), 170.0);
    EXPECT_EQ(test::doubleParam(c.events.back().params, "y"), 180.0);
}

// A press and its release read after the pointer has moved on (a busy machine reads them late)
// are delivered where they happened, the press with its button down and the release with it up,
// not where the server's pointer is by the time they are read.
TEST_F(X11Display, PressAndReleaseReadLateKeepTheirOwnPlace) {
    CRecordingClient c;
    auto s = topLevel(c, {100, 100, 200, 200});
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    c.events.clear();
    const Window window = Window(s->nativeId());
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = other;
        ev.xbutton.window = window;
        ev.xbutton.root = DefaultRootWindow(other);
        ev.xbutton.x = 50;
        ev.xbutton.y = 60;
        ev.xbutton.x_root = 150;
        ev.xbutton.y_root = 160;
        ev.xbutton.button = Button1;
        ev.xbutton.state = type == ButtonPress ? 0 : Button1Mask;
        ev.xbutton.same_screen = True;
        ASSERT_NE(XSendEvent(other, window, False, NoEventMask, &ev), 0);
    }
    // The pointer is elsewhere, with no button down, before we read either.
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 20, 30);
    XSync(other, False);
    ASSERT_TRUE(pumpUntil([&] { return count(c, "mouse-button") == 2; }));
    int seen = 0;
    for (const auto& e : c.events) {
        if (e.name != "mouse-button") continue;
        const bool down = seen++ == 0;
        SCOPED_TRACE(down ? "press" : "release");
        EXPECT_EQ(test::intParam(e.params, "is-button-down"), down ? 1 : 0);
        EXPECT_EQ(test::doubleParam(e.params, "x"), 150.0);
        EXPECT_EQ(test::doubleParam(e.params, "y"), 160.0);
        EXPECT_EQ(test::intParam(e.params, "is-button-l"), down ? 1 : 0);
    }
}

// The same inside a host's window that the host moves before our events are read: a press, a
// move and a release are measured from where the window stood when they were made (a grip's drag
// would otherwise jump by the window's move), and asked after the delivery the window's place is
// where it stands now.
TEST_F(X11Display, PointerEventsReadAfterTheHostMovedItsWindowAreMeasuredFromWhereItStood) {
    const Window host = hostWindow(400, 300);
    XMoveWindow(other, host, 100, 100);
    XSync(other, False);
    // Records the place the surface gives while each pointer event is delivered.
    struct COriginClient final : CSurfaceClient {
        CSurface* surface = nullptr;
        std::vector<std::pair<double, double>> origins;
        void surfaceEvent(const char* name, const CEventParams&) override {
            if (std::strcmp(name, "mouse-button") != 0 && std::strcmp(name, "mouse-move") != 0) return;
            double x = -1, y = -1;
            if (!surface || !surface->screenOrigin(x, y)) x = y = -1;
            origins.emplace_back(x, y);
        }
    } client;
    CRecordingClient painted;
    CHostView& view = views.emplace_back();
    view.xWindow = host;
    CSurfaceDesc d;
    d.client = &client;
    d.host = &view;
    d.frame = {0, 0, 200, 100};
    std::string error;
    auto s = display->createSurface(d, &error);
    ASSERT_TRUE(s) << error;
    client.surface = s.get();
    s->show();
    XSync(other, False);
    double x = 0, y = 0;
    ASSERT_TRUE(pumpUntil([&] { return s->screenOrigin(x, y) && x == 100 && y == 100; }));

    const Window window = Window(s->nativeId());
    for (int type : {ButtonPress, MotionNotify, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = other;
        ev.xbutton.window = window;
        ev.xbutton.root = DefaultRootWindow(other);
        ev.xbutton.x = 50 + (type == ButtonPress ? 0 : 20);
        ev.xbutton.y = 60;
        ev.xbutton.x_root = 150 + (type == ButtonPress ? 0 : 20);
        ev.xbutton.y_root = 160;
        ev.xbutton.button = Button1;
        ev.xbutton.state = type == ButtonPress ? 0 : Button1Mask;
        ev.xbutton.same_screen = True;
        if (type == MotionNotify) ev.xmotion.is_hint = NotifyNormal;
        ASSERT_NE(XSendEvent(other, window, False, NoEventMask, &ev), 0);
    }
    XMoveWindow(other, host, 300, 200);
    XSync(other, False);
    ASSERT_TRUE(pumpUntil([&] { return client.origins.size() == 3; }));
    for (const auto& [ox, oy] : client.origins) {
        EXPECT_EQ(ox, 100.0);
        EXPECT_EQ(oy, 100.0);
    }
    ASSERT_TRUE(s->screenOrigin(x, y));
    EXPECT_EQ(x, 300.0);
    EXPECT_EQ(y, 200.0);
}

#ifdef HALMIRA_TEST_XFIXES
TEST_F(X11Display, CursorIsInvisibleWhileHidden) {
    CRecordingClient c;
    auto s = topLevel(c, {0, 0, 300, 300});
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    display->warpPointer(50, 50);
    auto visiblePixels = [&] {
        XSync(other, False);
        XFixesCursorImage* img = XFixesGetCursorImage(other);
        int n = 0;
        for (int i = 0; img && i < img->width * img->height; ++i) n += (img->pixels[i] >> 24) != 0;
        if (img) XFree(img);
        return n;
    };
    display->setCursorHidden(true);
    display->sync();
    EXPECT_TRUE(display->isCursorHidden());
    EXPECT_EQ(visiblePixels(), 0);
    display->setCursorHidden(false);
    display->sync();
    EXPECT_GT(visiblePixels(), 0);
}
#endif

TEST_F(X11Display, FocusInAndOutActivateAndDeactivate) {
    CRecordingClient a, b, p;
    auto sa = topLevel(a, {0, 0, 100, 100});
    auto sb = topLevel(b, {200, 0, 100, 100});
    auto popup = topLevel(p, {400, 0, 50, 50}, CWindowKind::kPopup);
    sa->show();
    sb->show();
    popup->show();
    ASSERT_TRUE(pumpUntil([&] { return count(a, "paint") && count(b, "paint") && count(p, "paint"); }));
    ASSERT_TRUE(sa->takeFocus());
    ASSERT_TRUE(pumpUntil([&] { return count(a, "activate-window") == 1; }));
    EXPECT_EQ(display->focusedSurface(), sa.get());
    ASSERT_TRUE(sb->takeFocus());
    ASSERT_TRUE(
        pumpUntil([&] { return count(b, "activate-window") == 1 && count(a, "deactivate-window") == 1; }));
    EXPECT_FALSE(popup->takeFocus());
    display->sync();
    EXPECT_EQ(count(p, "activate-window"), 0u);
    EXPECT_EQ(display->focusedSurface(), sb.get());
}

// A popup follows the focus of the top-level window holding the surface it follows: a host's
// window H of another client (the editor E embedded in H's child V), or a top-level window of
// ours. Moving the focus inside H (to V) changes nothing; moving it to another window W
// deactivates, coming back activates.
TEST_F(X11Display, PopupsFollowTheFocusOfTheTopLevelWindowHoldingTheirOpener) {
    Window h = hostWindow(400, 300);
    Window v = XCreateSimpleWindow(other, h, 10, 10, 300, 200, 0, 0, 0);
    XMapWindow(other, v);
    Window w = hostWindow(100, 100);
    XSync(other, False);
    CRecordingClient ec, pc, ac, qc, rc;
    auto editor = embedded(ec, v, {0, 0, 200, 100});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->focusTopLevel(), h);
    auto p = popupOf(pc, editor.get(), {500, 0, 50, 50});
    auto a = topLevel(ac, {600, 0, 50, 50});
    auto q = popupOf(qc, a.get(), {700, 0, 50, 50});
    auto r = popupOf(rc, nullptr, {800, 0, 50, 50});
    EXPECT_EQ(p->focusTopLevel(), h);
    EXPECT_EQ(q->focusTopLevel(), a->nativeId());
    editor->show();
    p->show();
    a->show();
    q->show();
    r->show();
    ASSERT_TRUE(pumpUntil([&] { return count(pc, "paint") && count(ac, "paint") && count(qc, "paint"); }));

    auto focus = [&](Window target) {
        XSetInputFocus(other, target, RevertToParent, CurrentTime);
        XSync(other, False);
    };
    focus(h);
    ASSERT_TRUE(pumpUntil([&] { return count(pc, "activate-window") == 1; }));
    focus(v);
    focus(w);
    ASSERT_TRUE(pumpUntil([&] { return count(pc, "deactivate-window") == 1; }));
    EXPECT_EQ(count(pc, "activate-window"), 1u); // the move to V stayed inside H
    focus(v);
    ASSERT_TRUE(pumpUntil([&] { return count(pc, "activate-window") == 2; }));
    // A top-level window of ours: its popup follows it, the other popup hears the change too.
    ASSERT_TRUE(a->takeFocus());
    ASSERT_TRUE(
        pumpUntil([&] { return count(qc, "activate-window") == 1 && count(pc, "deactivate-window") == 2; }));
    focus(w);
    ASSERT_TRUE(pumpUntil([&] { return count(qc, "deactivate-window") == 1; }));
    display->sync();
    EXPECT_EQ(count(pc, "activate-window"), 2u);
    EXPECT_EQ(count(pc, "deactivate-window"), 2u);
    EXPECT_TRUE(rc.events.size() == size_t(count(rc, "paint")));
    EXPECT_EQ(display->errorCount(), 0);
}

TEST_F(X11Display, OtherErrorsAreLoggedAndLeaveTheSurface) {
    CRecordingClient c;
    auto s = topLevel(c, {0, 0, 50, 50});
    // Focus on a window that is not shown: the server answers BadMatch, which is no death.
    s->takeFocus();
    display->sync();
    EXPECT_EQ(display->errorCount(), 1);
    EXPECT_FALSE(s->isGone());
    EXPECT_EQ(count(c, "close-window"), 0u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("X error", 0), 0u);
}

// Reads CLIPBOARD as UTF8_STRING on the other connection, pumping ours meanwhile.
std::string readClipboard(X11Display& t, Atom target, Atom* typeOut = nullptr) {
    Display* o = t.other;
    Window w = XCreateSimpleWindow(o, DefaultRootWindow(o), 0, 0, 1, 1, 0, 0, 0);
    Atom prop = XInternAtom(o, "TEST_PROP", False);
    XConvertSelection(o, XInternAtom(o, "CLIPBOARD", False), target, prop, w, CurrentTime);
    XFlush(o);
    std::string out = "<no answer>";
    XEvent ev;
    t.pumpUntil([&] { return XCheckTypedWindowEvent(o, w, SelectionNotify, &ev) == True; });
    if (ev.type == SelectionNotify && ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(o, w, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n, &after, &data);
        if (typeOut) *typeOut = type;
        // Xlib hands 32-bit items over as longs.
        out.assign(reinterpret_cast<char*>(data), n * (format == 32 ? sizeof(long) : size_t(format / 8)));
        XFree(data);
    }
    XDestroyWindow(o, w);
    return out;
}

TEST_F(X11Display, ClipboardTextIsReadByAnotherClient) {
    CPasteboard* board = display->pasteboard();
    ASSERT_TRUE(board);
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x82\xac";
    ASSERT_TRUE(board->clear());
    ASSERT_TRUE(board->putItemFlavor(1, kFlavorUTF8PlainText, reinterpret_cast<const uint8_t*>(text.data()),
                                     text.size()));
    EXPECT_EQ(readClipboard(*this, XInternAtom(other, "UTF8_STRING", False)), text);
    Atom type = None;
    std::string targets = readClipboard(*this, XInternAtom(other, "TARGETS", False), &type);
    EXPECT_EQ(type, XA_ATOM);
    ASSERT_EQ(targets.size(), 2 * sizeof(long));
    std::vector<Atom> atoms(2);
    std::memcpy(atoms.data(), targets.data(), targets.size());
    EXPECT_EQ(atoms[1], XInternAtom(other, "UTF8_STRING", False));
    // A target we do not offer is refused.
    EXPECT_EQ(readClipboard(*this, XInternAtom(other, "image/png", False)), "<no answer>");
    // Our own text reads back without a round trip.
    ASSERT_TRUE(board->synchronize());
    std::vector<uint8_t> back;
    ASSERT_TRUE(board->copyItemFlavorData(1, kFlavorUTF8PlainText, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

// How another owner hands its text over: whole in one property, or in pieces of `piece` bytes
// (INCR), of which it hands over only `stopAfter` and then answers no more, as a program that hangs
// or quits mid-transfer.
struct CHandOver {
    size_t piece = 0; // 0: whole
    size_t stopAfter = SIZE_MAX;
};

// Another client owning CLIPBOARD with these bytes, served on a thread of its own.
struct COtherOwner {
    Display* dpy;
    Window win;
    std::atomic<bool> stop{false};
    std::thread thread;
    COtherOwner(const std::string& name, std::string bytes, CHandOver how = {}) {
        dpy = XOpenDisplay(name.c_str());
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), win, CurrentTime);
        XSync(dpy, False);
        thread = std::thread([this, bytes = std::move(bytes), how] {
            Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
            Atom incr = XInternAtom(dpy, "INCR", False);
            // The transfer in pieces under way: to whom, in which property, how far.
            Window requestor = None;
            Atom property = None;
            size_t sent = 0, pieces = 0;
            bool finished = false;
            while (!stop) {
                while (XPending(dpy)) {
                    XEvent ev;
                    XNextEvent(dpy, &ev);
                    if (ev.type == PropertyNotify && ev.xproperty.window == requestor &&
                        ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) {
                        // The requestor took the last piece (or the INCR announcement): the next
                        // one, and after the last an empty one that ends the text.
                        if (finished || pieces == how.stopAfter) continue;
                        const size_t n = std::min(how.piece, bytes.size() - sent);
                        XChangeProperty(dpy, requestor, property, utf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(bytes.data() + sent), int(n));
                        sent += n;
                        ++pieces;
                        finished = n == 0;
                        XFlush(dpy);
                        continue;
                    }
                    if (ev.type != SelectionRequest) continue;
                    XSelectionRequestEvent& r = ev.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = None;
                    if (r.target == utf8 && how.piece == 0) {
                        XChangeProperty(dpy, r.requestor, r.property, utf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        int(bytes.size()));
                        reply.xselection.property = r.property;
                    } else if (r.target == utf8) {
                        // The size is a lower bound the requestor may allocate by; then each
                        // deletion of the property asks for the next piece.
                        requestor = r.requestor;
                        property = r.property;
                        sent = pieces = 0;
                        finished = false;
                        XSelectInput(dpy, requestor, PropertyChangeMask);
                        const long size = long(bytes.size());
                        XChangeProperty(dpy, requestor, property, incr, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        reply.xselection.property = r.property;
                    }
                    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
                    XFlush(dpy);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~COtherOwner() {
        stop = true;
        thread.join();
        XCloseDisplay(dpy);
    }
};

// A text of n bytes of valid UTF-8, one- to four-byte characters mixed, which a piece boundary
// (a multiple of 4096) cuts through, and no byte of which repeats in a short period.
std::string largeUtf8Text(size_t n) {
    static const char* const kChars[] = {"a", "Z", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5", "7", "\n"};
    std::string text;
    text.reserve(n + 4);
    for (size_t i = 0; text.size() < n; ++i) {
        const char* c = kChars[(i * 7 + i / 13) % 7];
        if (text.size() + std::strlen(c) > n) c = "x";
        text += c;
    }
    return text;
}

std::string pasteboardText(CPasteboard& board) {
    std::vector<uint8_t> data;
    if (!board.copyItemFlavorData(1, kFlavorUTF8PlainText, data)) return "<none>";
    return std::string(data.begin(), data.end());
}

bool logHas(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Owners hand large texts over in pieces (INCR): several megabytes arrive whole and exact, from
// our own owner and from xclip, a program of its own.
TEST_F(X11Display, AClipboardTextHandedOverInPiecesIsReadWhole) {
    CPasteboard* board = display->pasteboard();
    const std::string text = largeUtf8Text(5u << 20);
    {
        COtherOwner owner(server.name(), text, CHandOver{64u << 10});
        ASSERT_TRUE(board->synchronize());
        int32_t n = 0;
        ASSERT_TRUE(board->getItemCount(n));
        ASSERT_EQ(n, 1);
        const std::string read = pasteboardText(*board);
        EXPECT_EQ(read.size(), text.size());
        EXPECT_TRUE(read == text);
        // A piece boundary cutting through a character, and an odd last piece.
        const std::string odd = largeUtf8Text(100003);
        COtherOwner next(server.name(), odd, CHandOver{4097});
        ASSERT_TRUE(board->synchronize()) << (log.empty() ? "" : log.back());
        EXPECT_TRUE(pasteboardText(*board) == odd);
    }
    // xclip hands over in pieces what does not fit one request.
    const std::string path = ::testing::TempDir() + "x11-clipboard-incr.txt";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const std::string command =
        "DISPLAY=" + server.name() + " xclip -i -selection clipboard -loops 1 " + path + " >/dev/null 2>&1";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
        std::remove(path.c_str());
        GTEST_SKIP() << "xclip is not installed: only our own owner was checked";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    // xclip forks its owner into the background; it serves once it owns the selection.
    const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    ASSERT_TRUE(pumpUntil([&] { return XGetSelectionOwner(other, clipboard) != None; }));
    ASSERT_TRUE(board->synchronize());
    EXPECT_TRUE(pasteboardText(*board) == text);
    std::remove(path.c_str());
}

// An owner that stops handing over its pieces, and a text beyond what a paste takes, are given up
// cleanly: the read says it failed and holds no part of the text.
TEST_F(X11Display, AClipboardTransferInPiecesThatStopsOrGrowsTooLargeIsRefused) {
    CPasteboard* board = display->pasteboard();
    struct Case {
        const char* what;
        size_t size;
        CHandOver how;
        const char* line;
    } cases[] = {
        {"stops after 3 pieces", 1u << 20, CHandOver{64u << 10, 3},
         "clipboard: the selection owner stopped handing over its text"},
        {"one byte beyond the bound", kMaxSelectionBytes + 1, CHandOver{1u << 20},
         "clipboard: the selection's text is too large: refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        COtherOwner owner(server.name(), std::string(c.size, 'q'), c.how);
        EXPECT_FALSE(board->synchronize());
        int32_t n = -1;
        ASSERT_TRUE(board->getItemCount(n));
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(logHas(log, c.line)) << (log.empty() ? "" : log.back());
    }
    // The next owner's text is read as if nothing had happened.
    COtherOwner owner(server.name(), "after", CHandOver{2});
    ASSERT_TRUE(board->synchronize());
    EXPECT_EQ(pasteboardText(*board), "after");
}

TEST_F(X11Display, AnotherClientsClipboardTextIsReadDefensively) {
    CPasteboard* board = display->pasteboard();
    {
        COtherOwner owner(server.name(), "from elsewhere \xe2\x82\xac");
        ASSERT_TRUE(board->synchronize());
        int32_t n = 0;
        ASSERT_TRUE(board->getItemCount(n));
        ASSERT_EQ(n, 1);
        std::vector<uint8_t> data;
        ASSERT_TRUE(board->copyItemFlavorData(1, kFlavorUTF8PlainText, data));
        EXPECT_EQ(std::string(data.begin(), data.end()), "from elsewhere \xe2\x82\xac");
    }
    {
        // Claimed to be UTF-8 and not: refused, nothing on our side.
        COtherOwner owner(server.name(), std::string("bad \xc3\x28 bytes"));
        EXPECT_FALSE(board->synchronize());
        int32_t n = -1;
        ASSERT_TRUE(board->getItemCount(n));
        EXPECT_EQ(n, 0);
    }
}

// A drag source on the other connection, speaking XDND to our surface.
struct CDragSource {
    Display* dpy;
    Window win;
    Atom uriList, selection;
    CDragSource(Display* d) : dpy(d) {
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        uriList = XInternAtom(dpy, "text/uri-list", False);
        selection = XInternAtom(dpy, "XdndSelection", False);
        XSetSelectionOwner(dpy, selection, win, CurrentTime);
    }
    void send(Window to, const char* type, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = to;
        ev.xclient.message_type = XInternAtom(dpy, type, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(win);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy, to, False, NoEventMask, &ev);
        XFlush(dpy);
    }
    // Answers a request for the selection's data; returns whether one came.
    bool serve(const std::string& data) {
        XEvent ev;
        if (!XCheckTypedWindowEvent(dpy, win, SelectionRequest, &ev)) return false;
        XSelectionRequestEvent& r = ev.xselectionrequest;
        XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
        return true;
    }
    // The next client message of a type to us, or -1 in l[1].
    long reply(const char* type, X11Display& t, long* l2 = nullptr) {
        Atom want = XInternAtom(dpy, type, False);
        XEvent ev{};
        bool got = t.pumpUntil([&] {
            return XCheckTypedWindowEvent(dpy, win, ClientMessage, &ev) && ev.xclient.message_type == want;
        });
        if (!got) return -1;
        if (l2) *l2 = ev.xclient.data.l[4];
        return ev.xclient.data.l[1];
    }
};

TEST_F(X11Display, XdndDropDeliversTheFileList) {
    CRecordingClient c;
    auto s = topLevel(c, {0, 0, 200, 200}, CWindowKind::kMain, true);
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    Window target = Window(s->nativeId());
    CDragSource src(other);
    src.send(target, "XdndEnter", 5L << 24, long(src.uriList), 0, 0);
    src.send(target, "XdndPosition", 0, (30L << 16) | 40, CurrentTime,
             long(XInternAtom(other, "XdndActionCopy", False)));
    long action = 0;
    EXPECT_EQ(src.reply("XdndStatus", *this, &action), 1); // accepted
    EXPECT_EQ(Atom(action), XInternAtom(other, "XdndActionCopy", False));
    src.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return src.serve("file:///tmp/a%20b.wav\r\nfile:///tmp/c.flac\r\n"); }));
    EXPECT_EQ(src.reply("XdndFinished", *this), 1);
    ASSERT_EQ(count(c, "drop-files"), 1u);
    const CEventParams& p = c.events.back().params;
    EXPECT_EQ(test::intParam(p, "count"), 2);
    EXPECT_EQ(p.find("0")->text, "/tmp/a b.wav");
    EXPECT_EQ(p.find("1")->text, "/tmp/c.flac");
    EXPECT_EQ(test::doubleParam(p, "x"), 30.0);
    EXPECT_EQ(test::doubleParam(p, "y"), 40.0);

    // A drag offering no file names is refused at once; a bad list after all is refused too.
    src.send(target, "XdndEnter", 5L << 24, long(XInternAtom(other, "text/plain", False)), 0, 0);
    src.send(target, "XdndPosition", 0, (30L << 16) | 40, CurrentTime, 0);
    EXPECT_EQ(src.reply("XdndStatus", *this), 0);
    src.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    EXPECT_EQ(src.reply("XdndFinished", *this), 0);
    src.send(target, "XdndEnter", 5L << 24, long(src.uriList), 0, 0);
    src.send(target, "XdndPosition", 0, (30L << 16) | 40, CurrentTime, 0);
    EXPECT_EQ(src.reply("XdndStatus", *this), 1);
    src.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return src.serve("file://elsewhere/etc/passwd\r\n"); }));
    EXPECT_EQ(src.reply("XdndFinished", *this), 0);
    EXPECT_EQ(count(c, "drop-files"), 1u);
}

TEST_F(X11Display, HostDestroyingItsWindowLeavesUsRunning) {
    Window host = hostWindow(300, 200);
    CRecordingClient c;
    auto s = embedded(c, host, {0, 0, 100, 100});
    ASSERT_TRUE(s);
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    ASSERT_TRUE(s->takeFocus());
    ASSERT_TRUE(pumpUntil([&] { return display->focusedSurface() == s.get(); }));

    XDestroyWindow(other, host);
    XSync(other, False);
    // We have not heard yet: this blit reaches a dead window and fails on the server.
    std::vector<uint8_t> bmp(10 * 10 * 4, 0x80);
    s->blit(bmp.data(), 40, 10, 10, CPixelRect{0, 0, 10, 10}, 0, 0);
    display->sync();
    EXPECT_TRUE(s->isGone());
    EXPECT_EQ(display->errorCount(), 1);
    EXPECT_EQ(count(c, "close-window"), 1u);
    EXPECT_EQ(display->focusedSurface(), nullptr);

    // From now on nothing reaches the server for that window.
    EXPECT_FALSE(s->blit(bmp.data(), 40, 10, 10, CPixelRect{0, 0, 10, 10}, 0, 0));
    s->show();
    s->setFrame({5, 5, 50, 50});
    s->invalidate({0, 0, 10, 10});
    EXPECT_FALSE(s->takeFocus());
    display->setCursorHidden(true);
    s.reset();
    display->sync();
    EXPECT_EQ(display->errorCount(), 1);
    EXPECT_EQ(count(c, "close-window"), 1u);
    EXPECT_EQ(count(c, "paint"), 1u);
    size_t errorLines = 0;
    for (const std::string& line : log) errorLines += line.rfind("X error", 0) == 0;
    EXPECT_EQ(errorLines, 1u);
}

TEST_F(X11Display, ScreensFromRandRAndTheWorkArea) {
    std::vector<CScreen> screens = display->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (CRectD{0, 0, 1280, 1024}));
    EXPECT_EQ(screens[0].workArea, screens[0].frame); // no window manager: no work area
    // A window manager publishes its work area on the root window.
    long area[4] = {0, 25, 1280, 999};
    XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(other, False);
    display->setBackingScale(2.0);
    screens = display->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (CRectD{0, 0, 640, 512})); // points at b = 2
    EXPECT_EQ(screens[0].workArea, (CRectD{0, 12.5, 640, 499.5}));
    EXPECT_EQ(screens[0].scale, 2.0);
}

TEST_F(X11Display, WindowKindsCarryTheirHints) {
    CRecordingClient c;
    auto owner = topLevel(c, {0, 0, 100, 100});
    struct {
        CWindowKind kind;
        bool takesFocus;
        bool overrideRedirect;
        const char* state; // null: no _NET_WM_STATE
        bool transient;
        bool input;
    } cases[] = {
        {CWindowKind::kMain, true, false, nullptr, false, true},
        {CWindowKind::kOther, false, false, nullptr, true, false},
        {CWindowKind::kPopup, true, true, nullptr, true, false},
        {CWindowKind::kModal, true, false, "_NET_WM_STATE_MODAL", true, true},
        {CWindowKind::kFloating, true, false, "_NET_WM_STATE_ABOVE", true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.kind));
        CSurfaceDesc d;
        d.client = &c;
        d.kind = k.kind;
        d.takesFocus = k.takesFocus;
        d.owner = k.kind == CWindowKind::kMain ? nullptr : owner.get();
        d.frame = {10, 10, 50, 40};
        auto s = display->createSurface(d, nullptr);
        ASSERT_TRUE(s);
        Window w = Window(s->nativeId());
        XWindowAttributes attrs;
        XGetWindowAttributes(other, w, &attrs);
        EXPECT_EQ(bool(attrs.override_redirect), k.overrideRedirect);
        Window transientFor = 0;
        EXPECT_EQ(XGetTransientForHint(other, w, &transientFor) != 0 && transientFor == owner->nativeId(),
                  k.transient);
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(other, w, XInternAtom(other, "_NET_WM_STATE", False), 0, 8, False, XA_ATOM, &type,
                           &format, &n, &after, &data);
        if (k.state) {
            ASSERT_EQ(n, 1u);
            EXPECT_EQ(Atom(reinterpret_cast<long*>(data)[0]), XInternAtom(other, k.state, False));
        } else {
            EXPECT_EQ(n, 0u);
        }
        if (data) XFree(data);
        if (!k.overrideRedirect) {
            XWMHints* hints = XGetWMHints(other, w);
            ASSERT_TRUE(hints);
            EXPECT_EQ(bool(hints->input), k.input);
            XFree(hints);
            // No title bar: Motif decorations 0.
            XGetWindowProperty(other, w, XInternAtom(other, "_MOTIF_WM_HINTS", False), 0, 5, False,
                               AnyPropertyType, &type, &format, &n, &after, &data);
            ASSERT_EQ(n, 5u);
            EXPECT_EQ(reinterpret_cast<long*>(data)[0] & 2, 2);
            EXPECT_EQ(reinterpret_cast<long*>(data)[2], 0);
            XFree(data);
        }
        s->setFrame({20, 30, 60, 70});
        EXPECT_EQ(s->frame(), (CRectD{20, 30, 60, 70}));
    }
}

// Key events as the server would deliver them (sent by another client), with Control held.
TEST_F(X11Display, KeysThroughTheKeyboardMapping) {
    CRecordingClient c;
    auto s = topLevel(c, {0, 0, 100, 100});
    s->show();
    ASSERT_TRUE(pumpUntil([&] { return count(c, "paint") >= 1; }));
    struct {
        KeySym keysym;
        unsigned state;
        int32_t keycode; // -1: nothing
    } cases[] = {
        {XK_a, ControlMask, 'a'},             // not the control character 0x01
        {XK_z, ControlMask | ShiftMask, 'Z'}, // Control+Shift+Z
        {XK_Left, 0, 0xE00B},                 // no text, in the table
        {XK_Next, 0, 0xE00A},
        {XK_Escape, 0, 0xE001},
        {XK_Tab, ShiftMask, 0xE005},
        {XK_Shift_L, 0, -1}, // a modifier alone: no entry, no text
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keysym);
        c.events.clear();
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = other;
        ev.xkey.window = Window(s->nativeId());
        ev.xkey.root = DefaultRootWindow(other);
        ev.xkey.keycode = XKeysymToKeycode(other, k.keysym);
        ASSERT_NE(ev.xkey.keycode, 0u);
        ev.xkey.state = k.state;
        ev.xkey.same_screen = True;
        XSendEvent(other, ev.xkey.window, False, KeyPressMask, &ev);
        XSync(other, False);
        display->sync();
        if (k.keycode < 0) {
            EXPECT_EQ(count(c, "key-press"), 0u);
            continue;
        }
        ASSERT_EQ(count(c, "key-press"), 1u);
        EXPECT_EQ(test::intParam(c.events.back().params, "keycode"), k.keycode);
        EXPECT_EQ(test::intParam(c.events.back().params, "is-ctrl"), (k.state & ControlMask) ? 1 : 0);
    }
}

// A key as the server delivers it to one of our windows (sent by another client).
void sendKey(Display* x, Window to, KeySym keysym, bool press) {
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = x;
    ev.xkey.window = to;
    ev.xkey.root = DefaultRootWindow(x);
    ev.xkey.keycode = XKeysymToKeycode(x, keysym);
    ev.xkey.same_screen = True;
    XSendEvent(x, to, False, press ? KeyPressMask : KeyReleaseMask, &ev);
    XSync(x, False);
}

// The keys that reached window w of another client since the last call, as "+name" for a press
// and "-name" for a release.
std::vector<std::string> keysAt(Display* x, Window w) {
    std::vector<std::string> keys;
    XSync(x, False);
    while (XPending(x)) {
        XEvent ev;
        XNextEvent(x, &ev);
        if ((ev.type != KeyPress && ev.type != KeyRelease) || ev.xkey.window != w) continue;
        const char* name = XKeysymToString(XLookupKeysym(&ev.xkey, 0));
        keys.push_back((ev.type == KeyPress ? "+" : "-") + std::string(name ? name : "?"));
    }
    return keys;
}

Window focusOf(Display* x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

// While no window of ours holds the keyboard, a key typed in our window embedded in a host's
// window, or in a popup over it, goes on to the host's window, its release too; while one holds
// it the key is ours, and so is the release of a key whose press was ours, even when the
// keyboard was let go in between (a field that ends on Return).
TEST_F(X11Display, KeysNoWindowOfOursHoldsGoOnToTheHostsWindow) {
    Window host = hostWindow(400, 300);
    XSelectInput(other, host, KeyPressMask | KeyReleaseMask);
    CRecordingClient ec, pc;
    auto editor = embedded(ec, host, {0, 0, 200, 100});
    ASSERT_TRUE(editor);
    auto popup = popupOf(pc, editor.get(), {300, 300, 50, 50});
    ASSERT_TRUE(popup);
    editor->show();
    popup->show();
    ASSERT_TRUE(pumpUntil([&] { return count(ec, "paint") >= 1 && count(pc, "paint") >= 1; }));
    keysAt(other, host);
    CSurface* holder = nullptr;
    display->setKeyboardHolder([&] { return holder; });
    const Window ew = Window(editor->nativeId()), pw = Window(popup->nativeId());

    struct CStep {
        Window to;
        KeySym key;
        bool press;
        CSurface* holder;
    };
    struct CCase {
        const char* name;
        std::vector<CStep> steps;
        std::vector<std::string> atHost;
        size_t editorKeys;
    };
    const CCase cases[] = {
        {"no holder, over the editor",
         {{ew, XK_x, true, nullptr}, {ew, XK_x, false, nullptr}},
         {"+x", "-x"},
         0},
        {"no holder, over a popup", {{pw, XK_p, true, nullptr}, {pw, XK_p, false, nullptr}}, {"+p", "-p"}, 0},
        {"the editor holds", {{ew, XK_y, true, editor.get()}, {ew, XK_y, false, editor.get()}}, {}, 1},
        {"let go between press and release",
         {{ew, XK_Return, true, editor.get()},
          {ew, XK_Return, false, nullptr},
          {ew, XK_z, true, nullptr},
          {ew, XK_z, false, nullptr}},
         {"+z", "-z"},
         1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        ec.events.clear();
        for (const CStep& step : c.steps) {
            holder = step.holder;
            sendKey(other, step.to, step.key, step.press);
            display->sync();
        }
        EXPECT_EQ(keysAt(other, host), c.atHost);
        EXPECT_EQ(count(ec, "key-press"), c.editorKeys);
        EXPECT_EQ(count(pc, "key-press"), 0u);
    }
    EXPECT_EQ(display->errorCount(), 0);
}

// A window of ours that takes its own keys (the file dialog) hears every key typed in it, press
// and release, whether a window of the editor holds the keyboard or none does; none of them goes
// on to the host's window. The editor's surface beside it still hands its keys on.
TEST_F(X11Display, KeysTypedInAWindowThatTakesItsOwnStayThere) {
    Window host = hostWindow(400, 300);
    XSelectInput(other, host, KeyPressMask | KeyReleaseMask);
    CRecordingClient ec, dc;
    auto editor = embedded(ec, host, {0, 0, 200, 100});
    ASSERT_TRUE(editor);
    CSurfaceDesc d;
    d.client = &dc;
    d.kind = CWindowKind::kModal;
    d.owner = editor.get();
    d.takesOwnKeys = true;
    d.frame = {450, 0, 100, 80};
    std::string error;
    auto dialog = display->createSurface(d, &error);
    ASSERT_TRUE(dialog) << error;
    editor->show();
    dialog->show();
    ASSERT_TRUE(pumpUntil([&] { return count(ec, "paint") >= 1 && count(dc, "paint") >= 1; }));
    keysAt(other, host);
    CSurface* holder = nullptr;
    display->setKeyboardHolder([&] { return holder; });
    const Window dw = Window(dialog->nativeId()), ew = Window(editor->nativeId());
    for (CSurface* h : {static_cast<CSurface*>(nullptr), editor.get()}) {
        SCOPED_TRACE(h ? "the editor holds the keyboard" : "no window holds the keyboard");
        holder = h;
        dc.events.clear();
        ec.events.clear();
        for (KeySym key : {KeySym(XK_a), KeySym(XK_Return), KeySym(XK_Escape), KeySym(XK_Tab)}) {
            sendKey(other, dw, key, true);
            sendKey(other, dw, key, false);
            display->sync();
        }
        EXPECT_EQ(count(dc, "key-press"), 4u);
        EXPECT_EQ(count(ec, "key-press"), 0u);
        EXPECT_EQ(keysAt(other, host), std::vector<std::string>{});
    }
    holder = nullptr;
    sendKey(other, ew, XK_b, true);
    sendKey(other, ew, XK_b, false);
    display->sync();
    EXPECT_EQ(keysAt(other, host), (std::vector<std::string>{"+b", "-b"}));
    EXPECT_EQ(display->errorCount(), 0);
}

// The focus a surface of ours takes goes back to the window it came from (the host's) once the
// keyboard is let go, on the next pump: not when another surface of ours took it over meanwhile
// (the keyboard passed from one field to the next), nor when the user gave it to another window.
// A popup never takes the focus; the editor's surface in the same host window takes it for it.
TEST_F(X11Display, TheFocusGoesBackWhereItCameFromWhenTheKeyboardIsLetGo) {
    Window host = hostWindow(400, 300);
    Window elsewhere = hostWindow(100, 100);
    CRecordingClient ec, tc, pc;
    auto editor = embedded(ec, host, {0, 0, 200, 100});
    ASSERT_TRUE(editor);
    auto tool = topLevel(tc, {500, 0, 100, 100});
    auto popup = popupOf(pc, editor.get(), {300, 300, 50, 50});
    ASSERT_TRUE(popup);
    editor->show();
    tool->show();
    popup->show();
    ASSERT_TRUE(pumpUntil([&] { return count(ec, "paint") >= 1 && count(tc, "paint") >= 1; }));
    const Window ew = Window(editor->nativeId()), tw = Window(tool->nativeId());
    auto focusHost = [&] {
        XSetInputFocus(other, host, RevertToPointerRoot, CurrentTime);
        XSync(other, False);
        display->sync();
    };

    focusHost();
    ASSERT_TRUE(editor->takeFocus());
    EXPECT_EQ(focusOf(other), ew);
    EXPECT_TRUE(editor->releaseFocus());
    EXPECT_EQ(focusOf(other), ew) << "given back on the next pump, not at once";
    display->sync();
    EXPECT_EQ(focusOf(other), host);

    // From one surface of ours to another, then let go: back to the host's window.
    ASSERT_TRUE(editor->takeFocus());
    EXPECT_TRUE(editor->releaseFocus());
    ASSERT_TRUE(tool->takeFocus());
    display->sync();
    EXPECT_EQ(focusOf(other), tw) << "the keyboard passed straight to the next field";
    EXPECT_TRUE(tool->releaseFocus());
    display->sync();
    EXPECT_EQ(focusOf(other), host);

    // The user gave the focus to another window meanwhile: it stays there.
    ASSERT_TRUE(editor->takeFocus());
    XSetInputFocus(other, elsewhere, RevertToPointerRoot, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(editor->releaseFocus());
    display->sync();
    EXPECT_EQ(focusOf(other), elsewhere);

    // A popup's field: the editor's surface takes the focus, the host's window keeps it.
    focusHost();
    EXPECT_FALSE(popup->takeFocus());
    EXPECT_EQ(focusOf(other), ew);
    EXPECT_TRUE(popup->releaseFocus());
    display->sync();
    EXPECT_EQ(focusOf(other), host);
    EXPECT_EQ(display->errorCount(), 0);
}

// Tile bitmaps filled on a worker while the main thread pumps X events through the run loop.
TEST_F(X11Display, WorkerFillsTilesWhileTheLoopPumps) {
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CRecordingClient c;
    auto s = topLevel(c, {0, 0, 128, 128});
    display->attachToRunLoop(&loop);
    s->show();
    std::atomic<int> blits{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int frame = 0; frame < 20 && !stop; ++frame) {
            auto tile = std::make_shared<std::vector<uint8_t>>(64 * 64 * 4, uint8_t(frame * 10));
            loop.post([&, tile, frame] {
                s->blit(tile->data(), 64 * 4, 64, 64, CPixelRect{0, 0, 64, 64}, (frame % 2) * 64, 0);
                ++blits;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 10; ++i) {
        XClearArea(other, Window(s->nativeId()), i, i, 5, 5, True);
        XFlush(other);
        loop.runFor(0.005);
    }
    bool done = loop.runUntil([&] { return blits == 20 && count(c, "paint") >= 2; }, 3.0);
    stop = true;
    worker.join();
    display->attachToRunLoop(nullptr);
    loop.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(display->errorCount(), 0);
}

// The server goes away under a running loop: the watcher's hang-up reaches the loop, every
// surface is made gone (its window object hears "close-window" once), the loss is logged once, and
// later calls on the display and its surfaces reach nothing and end nothing (Xlib's own handling
// of a lost connection ends the process).
TEST_F(X11Display, LostConnectionMakesEverySurfaceGoneAndSaysSo) {
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CRecordingClient c1, c2;
    auto s1 = topLevel(c1, {0, 0, 64, 64});
    auto s2 = topLevel(c2, {80, 0, 32, 32}, CWindowKind::kOther);
    ASSERT_TRUE(s1 && s2);
    display->attachToRunLoop(&loop);
    s1->show();
    s2->show();
    ASSERT_TRUE(loop.runUntil([&] { return count(c1, "paint") >= 1 && count(c2, "paint") >= 1; }, 5.0));
    EXPECT_FALSE(display->isConnectionLost());
    // The test's second client goes first, on its own terms.
    XCloseDisplay(other);
    other = nullptr;

    server.stop();
    // Bounded only so that a display that never hears of it fails instead of hanging.
    EXPECT_TRUE(loop.runUntil([&] { return display->isConnectionLost(); }, 20.0));
    EXPECT_TRUE(s1->isGone());
    EXPECT_TRUE(s2->isGone());
    EXPECT_EQ(count(c1, "close-window"), 1u);
    EXPECT_EQ(count(c2, "close-window"), 1u);

    std::vector<uint8_t> bmp(8 * 8 * 4, 0x40);
    EXPECT_FALSE(s1->blit(bmp.data(), 32, 8, 8, CPixelRect{0, 0, 8, 8}, 0, 0));
    s1->setFrame({5, 5, 50, 50});
    s1->show();
    display->setCursorHidden(true);
    display->pump();
    display->sync();
    loop.runFor(0.05);
    s1.reset();
    s2.reset();
    display->attachToRunLoop(nullptr);
    display.reset();
    EXPECT_EQ(count(c1, "close-window"), 1u);
    size_t lossLines = 0;
    for (const std::string& line : log) lossLines += line == "display connection lost";
    EXPECT_EQ(lossLines, 1u);
}

} // namespace

#else

TEST(X11Display, NeedsTheX11Libraries) {
    GTEST_SKIP() << "this build found no X11 libraries: the X server tests of the display do not run";
}

#endif

} // namespace x11displaytest
