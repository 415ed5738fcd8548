// `halmira-host editor` run on an X server a test started (an Xvfb): the command's output and the
// server's events taken in as they come, its windows found and read back against a reference, and
// a user's pointer and keys through XTest. Shared by the tests that drive the harness's editor on
// a real server.
#pragma once

#if defined(HALMIRA_TEST_X11)

#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if defined(HALMIRA_TEST_XTEST)
#include <X11/extensions/XTest.h>
#endif

namespace editorxvfbrun {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The settings folders below a run's "config" folder: those every product of the maker shares,
// and the product's own.
inline const std::string kMakerSettings = "Brennic";
inline const std::string kProductSettings = "Brennic/Audio Plug-Ins/Halmira";

// Stores a text item in one of dir's settings folders as the editor stores one: the serial string
// (its byte count, little-endian, then its UTF-8 bytes) in a zlib block tagged "dstr", packed by
// the build's own tool.
inline bool storeSettingText(const kel::test::CTempFolder& dir, const std::string& settings,
                             const std::string& item, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(dir.file("config")) / settings;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string raw = dir.file(item + ".raw");
    {
        std::ofstream out(raw, std::ios::binary);
        const uint32_t n = uint32_t(text.size());
        const char size[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
        out.write(size, 4);
        out << text;
    }
    const auto r = kel::test::runProgram(HALMIRA_TOOL_PATH,
                                         {"pack", "--zlib", "--tag", "dstr", raw, (folder / item).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
}

// While it lives, an X error about a window that is gone (BadWindow, BadDrawable: the editor
// closed a popup between two requests that name it) is passed over instead of ending the test
// process through Xlib's default handler; any other error fails the test.
class CGoneWindowsPassedOver {
public:
    CGoneWindowsPassedOver() : m_previous(XSetErrorHandler(passOver)) {}
    ~CGoneWindowsPassedOver() { XSetErrorHandler(m_previous); }
    CGoneWindowsPassedOver(const CGoneWindowsPassedOver&) = delete;
    CGoneWindowsPassedOver& operator=(const CGoneWindowsPassedOver&) = delete;

private:
    static int passOver(Display*, XErrorEvent* error) {
        if (error->error_code != BadWindow && error->error_code != BadDrawable)
            ADD_FAILURE() << "X error " << int(error->error_code);
        return 0;
    }
    XErrorHandler m_previous;
};

// The first mapped child of the root whose attributes satisfy `fits`, or 0.
inline Window findMappedRootChild(Display* x,
                                  const std::function<bool(Window, const XWindowAttributes&)>& fits) {
    // A window may go between the query of the tree and the read of its attributes.
    const CGoneWindowsPassedOver goneWindows;
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && fits(children[i], a))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// The mapped child of the root of the given size (override-redirect only when asked), or 0.
inline Window findRootChild(Display* x, int width, int height, bool overrideRedirect) {
    return findMappedRootChild(x, [&](Window, const XWindowAttributes& a) {
        return a.width == width && a.height == height && (!overrideRedirect || a.override_redirect);
    });
}

// The open popup of any size (the mapped override-redirect child of the root), or 0.
inline Window openPopup(Display* x) {
    return findMappedRootChild(x,
                               [](Window, const XWindowAttributes& a) { return a.override_redirect != 0; });
}

// The mapped override-redirect children of the root: taken before the editor opens a popup, the
// windows of others (a window manager's own) that openPopup passes over then.
inline std::set<Window> mappedPopups(Display* x) {
    const CGoneWindowsPassedOver goneWindows;
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::set<Window> found;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
            found.insert(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The open popup of any size but those of others, or 0.
inline Window openPopup(Display* x, const std::set<Window>& others) {
    return findMappedRootChild(
        x, [&](Window w, const XWindowAttributes& a) { return a.override_redirect && !others.count(w); });
}

// The first viewable window below the root, parents before their children (a window manager's
// frame before the application's window in it), that satisfies `fits`, or 0: an application's
// window whether or not a window manager framed it. Three levels down at most.
inline Window findViewableWindow(Display* x,
                                 const std::function<bool(Window, const XWindowAttributes&)>& fits,
                                 Window under = 0, int depth = 0) {
    // A window may go between the query of the tree and the reads of its attributes and names.
    const CGoneWindowsPassedOver goneWindows;
    if (!under) under = DefaultRootWindow(x);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (depth > 3 || !XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
        found = fits(children[i], a) ? children[i] : findViewableWindow(x, fits, children[i], depth + 1);
    }
    if (children) XFree(children);
    return found;
}

// The viewable application window of that size (not a popup, not a window manager's own window
// inside a frame: one that takes the window manager's close), framed or not, or 0.
inline Window findFramedWindow(Display* x, int width, int height) {
    return findViewableWindow(x, [&](Window w, const XWindowAttributes& a) {
        if (a.width != width || a.height != height || a.override_redirect) return false;
        Atom* protocols = nullptr;
        int count = 0;
        if (!XGetWMProtocols(x, w, &protocols, &count)) return false;
        const Atom close = XInternAtom(x, "WM_DELETE_WINDOW", False);
        bool closes = false;
        for (int i = 0; i < count; ++i) closes = closes || protocols[i] == close;
        XFree(protocols);
        return closes;
    });
}

// The viewable window named `title`, framed by a window manager or not, or 0.
inline Window findTitledWindow(Display* x, const char* title) {
    return findViewableWindow(x, [&](Window w, const XWindowAttributes&) {
        char* name = nullptr;
        bool named = false;
        if (XFetchName(x, w, &name) && name) {
            named = std::string(name) == title;
            XFree(name);
        }
        return named;
    });
}

// A window's top-left corner on the screen and its size.
struct CScreenPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const CScreenPlace&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CScreenPlace& p) {
    return out << p.x << "," << p.y << " " << p.w << "x" << p.h;
}

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
inline void askToClose(Display* x, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
}

inline CScreenPlace screenPlace(Display* x, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(x, w, &a);
    CScreenPlace place{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &place.x, &place.y, &child);
    return place;
}

// Polls done() every 10 ms until it holds; false when ms passed first. For what the test's own
// connection does not hear of as an event (the focus, a window of another client).
inline bool pollUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The rectangle (x, y, width, height in window pixels at scale 1) the view dump of a headless
// run's log gives the view of that full name; false when the dump has no such view.
inline bool viewRect(const std::string& dump, const std::string& fullName, double rect[4]) {
    const size_t at = dump.find("full-name=\"" + fullName + "\"");
    if (at == std::string::npos) return false;
    const size_t area = dump.rfind("* CLIP-AREA: ", at);
    return area != std::string::npos && std::sscanf(dump.c_str() + area, "* CLIP-AREA: %lf %lf %lf %lf",
                                                    &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

#if defined(HALMIRA_TEST_XTEST)

// The server offers XTEST, through which the pointer tests move the pointer, press its buttons
// and type keys as a user does; a fatal failure otherwise.
inline void expectXTest(const kel::test::CXvfbServer& server) {
    Display* probe = XOpenDisplay(server.name().c_str());
    ASSERT_NE(probe, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = XTestQueryExtension(probe, &event, &error, &major, &minor);
    XCloseDisplay(probe);
    ASSERT_TRUE(xtest) << "Xvfb offers XTEST";
}

// The user's pointer to a screen position.
inline void pointerTo(Display* user, int x, int y) {
    XTestFakeMotionEvent(user, DefaultScreen(user), x, y, CurrentTime);
    XFlush(user);
}

// The pointer back to the screen's corner, outside every window, so nothing stays hovered.
inline void moveAway(Display* user) {
    pointerTo(user, 0, 0);
}

// A click as a user's: the pointer to the screen position, the button pressed and released
// there. The editor reads where the pointer is when it takes the events in, so the pointer stays
// until the click has shown its effect.
inline void click(Display* user, int x, int y, unsigned button = 1) {
    pointerTo(user, x, y);
    XTestFakeButtonEvent(user, button, True, CurrentTime);
    XTestFakeButtonEvent(user, button, False, CurrentTime);
    XFlush(user);
}

// A drag as a user's hand makes it: pressed at (x, y), moved by (dx, dy) in `steps` equal steps,
// released there.
inline void drag(Display* user, int x, int y, int dx, int dy, int steps) {
    pointerTo(user, x, y);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    for (int i = 1; i <= steps; ++i) pointerTo(user, x + dx * i / steps, y + dy * i / steps);
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XFlush(user);
}

// The window that holds the X keyboard focus.
inline Window focusOf(Display* x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus;
}

// A key pressed and released; a fatal failure when the keyboard has no key for it.
inline void typeKey(Display* user, KeySym key) {
    const KeyCode code = XKeysymToKeycode(user, key);
    ASSERT_NE(code, 0) << XKeysymToString(key);
    XTestFakeKeyEvent(user, code, True, CurrentTime);
    XTestFakeKeyEvent(user, code, False, CurrentTime);
    XFlush(user);
}

#endif

// A second client watching the host's window as a host listens to it: every key press ("+name")
// and release ("-name") that reaches the window, in order, whichever way it came (from the server
// or handed on by the editor).
class CHostKeyWatcher {
public:
    CHostKeyWatcher(const std::string& display, Window host) : m_host(host) {
        m_x = XOpenDisplay(display.c_str());
        if (m_x) {
            XSelectInput(m_x, host, KeyPressMask | KeyReleaseMask);
            XSync(m_x, False);
        }
    }
    ~CHostKeyWatcher() {
        if (m_x) XCloseDisplay(m_x);
    }
    bool ok() const { return m_x != nullptr; }
    // The keys received since the last call, waiting until the release of `last` has come (or
    // 5 s passed: a key that never comes).
    std::vector<std::string> until(const std::string& last) {
        std::vector<std::string> keys;
        pollUntil(
            [&] {
                while (XPending(m_x)) {
                    XEvent ev;
                    XNextEvent(m_x, &ev);
                    if ((ev.type != KeyPress && ev.type != KeyRelease) || ev.xkey.window != m_host) continue;
                    const char* name = XKeysymToString(XLookupKeysym(&ev.xkey, 0));
                    const std::string key = name ? name : "?";
                    // The server reports a release of a key typed through XTest before its press
                    // now and then; a release the server sends for a key that was never pressed
                    // here is not the editor's doing and is left out (one the editor hands on is
                    // kept: it comes with send_event set).
                    if (ev.type == KeyRelease && !ev.xkey.send_event && !m_down.count(key)) continue;
                    if (ev.type == KeyPress)
                        m_down.insert(key);
                    else
                        m_down.erase(key);
                    keys.push_back((ev.type == KeyPress ? "+" : "-") + key);
                }
                return !keys.empty() && keys.back() == "-" + last;
            },
            5000);
        return keys;
    }

private:
    Display* m_x = nullptr;
    Window m_host = 0;
    std::set<std::string> m_down;
};

// Set by the error handler while a read-back is under way.
inline bool g_readFailed = false;

inline int recordReadError(Display*, XErrorEvent*) {
    g_readFailed = true;
    return 0;
}

// The window's pixels against the reference (RGB); the count of differing channels, -1 when the
// window could not be read. A window whose size is not yet the reference's is not read at all,
// and a read the server refuses (BadMatch when part of the window lies off the screen) counts as
// no picture yet instead of reaching Xlib's default handler, which would end the test process.
inline int differingChannels(Display* x, Window window, const std::vector<uint8_t>& reference, int32_t w,
                             int32_t h) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, window, &a) || a.width != w || a.height != h) return -1;
    XSync(x, False);
    g_readFailed = false;
    XErrorHandler previous = XSetErrorHandler(recordReadError);
    XImage* image = XGetImage(x, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XSync(x, False);
    XSetErrorHandler(previous);
    if (g_readFailed && image) {
        XDestroyImage(image);
        image = nullptr;
    }
    if (!image) return -1;
    int differing = 0;
    for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px) {
            const unsigned long p = XGetPixel(image, px, py);
            const uint8_t rgb[3] = {uint8_t((p & image->red_mask) >> 16),
                                    uint8_t((p & image->green_mask) >> 8), uint8_t(p & image->blue_mask)};
            for (int c = 0; c < 3; ++c)
                if (rgb[c] != reference[size_t(py * w + px) * 4 + size_t(c)]) ++differing;
        }
    XDestroyImage(image);
    return differing;
}

// `halmira-host editor ARGS...` on the test's server, its standard output read through a pipe as
// it comes, its standard error in a file. The test waits for what the command and the server
// report (the first-render lines, windows mapped and configured, the pipe's end when the command
// exits), never for a span of time; the safety bound only turns a command that hangs into a
// failure instead of a stuck suite.
class CEditorRun {
public:
    static constexpr int kSafetyMs = 120000;

    // Listens to the root's children (map, configure) before the command starts, so that no
    // event of its windows is missed.
    // With workingFolder the command runs there (where a file dialog opens first).
    CEditorRun(const kel::test::CXvfbServer& server, const kel::test::CTempFolder& dir,
               std::vector<std::string> args, const std::string& workingFolder = std::string())
        : m_err(dir.file("err.txt")) {
        m_x = XOpenDisplay(server.name().c_str());
        if (!m_x) return;
        XSelectInput(m_x, DefaultRootWindow(m_x), SubstructureNotifyMask);
        // The pointer waits in the screen's corner, outside every window the command opens, so
        // that no window starts under it (hovered) as it would not in the headless run.
        XWarpPointer(m_x, None, DefaultRootWindow(m_x), 0, 0, 0, 0, 0, 0);
        XSync(m_x, False);
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // A test process that ends early (a crash, a failed assertion's exit) takes the
            // command with it, so that no orphan holds CTest's output pipe open.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            setenv("DISPLAY", server.name().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
            const int e = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (e < 0) _exit(126);
            if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
            dup2(fds[1], 1);
            dup2(e, 2);
            args.insert(args.begin(), {HALMIRA_HOST_PATH, "editor"});
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(HALMIRA_HOST_PATH, argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~CEditorRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
        if (m_x) XCloseDisplay(m_x);
    }
    bool started() const { return m_x && m_pid > 0 && m_out >= 0; }
    // Closes the test's own connection, before the server goes: from then on only the command's
    // output is watched.
    void closeOwnConnection() {
        if (m_x) XCloseDisplay(m_x);
        m_x = nullptr;
    }
    // Waits for the command to end (its output reaches its end) and gives its exit status; -1
    // when the safety bound passed first, or when it did not exit normally.
    int waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
        while (readOutput(deadline)) {
        }
        if (!m_ended) return -1;
        int status = -1;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Display* x() const { return m_x; }
    const std::string& out() const { return m_outText; }
    std::string err() const { return readFile(m_err); }

    // Handles what arrives (output, the server's events) until done() holds, checking it after
    // each arrival; false when the command's output ended or the safety bound passed first.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
        while (!done()) {
            if (!readOutput(deadline)) return false;
        }
        return true;
    }

    // Waits for the command's top-level window of w x h, mapped and painted once (its first-render
    // line out); the window, or 0 when the command ended or the safety bound passed first.
    Window waitForTopWindow(int32_t w, int32_t h) {
        Window top = 0;
        const bool shown = waitFor([&] {
            // The harness's window by its title: under a window manager it sits in the manager's
            // frame, which may be of the same size.
            const Window titled = findTitledWindow(m_x, "Halmira");
            const CScreenPlace place = titled ? screenPlace(m_x, titled) : CScreenPlace{};
            top = place.w == w && place.h == h ? titled : findRootChild(m_x, w, h, false);
            return top && countOf(m_outText, "First render time: ") == 1;
        });
        return shown ? top : 0;
    }

    // The command started and its top-level window shown at the reference's size (RGBA, w x h),
    // reading back as the reference: the window in *top, its top-left corner on the screen in
    // *topX, *topY. A fatal failure when a step fails, its message naming the moment ("before the
    // click"); call it under ASSERT_NO_FATAL_FAILURE.
    void waitUntilShown(const std::vector<uint8_t>& reference, int32_t w, int32_t h,
                        const std::string& moment, Window* top, int* topX, int* topY) {
        ASSERT_NO_FATAL_FAILURE(waitUntilOpen(w, h, top, topX, topY));
        int differing = -1;
        ASSERT_TRUE(waitForPicture(*top, reference, w, h, &differing))
            << differing << " channels differ " << moment << "\n"
            << err();
    }

    // The command started and its top-level window of w x h shown (waitForTopWindow): the window
    // in *top, its top-left corner on the screen in *topX, *topY. A fatal failure when a step
    // fails; call it under ASSERT_NO_FATAL_FAILURE.
    void waitUntilOpen(int32_t w, int32_t h, Window* top, int* topX, int* topY) {
        ASSERT_TRUE(started());
        *top = waitForTopWindow(w, h);
        ASSERT_NE(*top, Window(0)) << out() << "\n" << err();
        const CScreenPlace place = screenPlace(m_x, *top);
        *topX = place.x;
        *topY = place.y;
    }

    // Waits until the window reads back as the reference (RGBA, w x h), or, with equal false,
    // until it no longer does; the command's output and the server's events are taken in
    // meanwhile, and a window that is still painting or taking in input is read again after each
    // arrival or every 20 ms. False, with the last count of differing channels in *differing,
    // when the command ended or 30 s passed first (a picture that never comes).
    bool waitForPicture(Window window, const std::vector<uint8_t>& reference, int32_t w, int32_t h,
                        int* differing, bool equal = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            XSync(m_x, False);
            *differing = differingChannels(m_x, window, reference, w, h);
            if ((*differing == 0) == equal) return true;
            const auto now = std::chrono::steady_clock::now();
            if (m_ended || now >= deadline) return false;
            readOutput(std::min(deadline, now + std::chrono::milliseconds(20)));
        }
    }

    // The user closes the top-level window, as a window manager asks; the command must then end
    // (its output reaches its end) with status 0.
    void closeAndExpectStatusZero(Window top) {
        if (top) askToClose(m_x, top);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
        while (readOutput(deadline)) {
        }
        if (!m_ended) {
            ADD_FAILURE() << "the command did not end when its window was closed\n" << err();
            return;
        }
        int status = -1;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err();
    }

private:
    // Waits for the next output or server event and takes it in; false at the output's end or the
    // deadline.
    bool readOutput(std::chrono::steady_clock::time_point deadline) {
        if (m_ended) return false;
        // Events Xlib has already read wait in its queue, not on the descriptor.
        while (m_x && XPending(m_x)) {
            XEvent event;
            XNextEvent(m_x, &event);
            if (event.type == MapNotify || event.type == ConfigureNotify || event.type == UnmapNotify)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_x ? ConnectionNumber(m_x) : -1, POLLIN, 0}};
        if (poll(fds, 2, int(left.count())) <= 0) return false;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                m_ended = true;
                return false;
            }
            m_outText.append(buffer, size_t(n));
        }
        return true;
    }

    Display* m_x = nullptr;
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ended = false;
    std::string m_outText;
    std::string m_err;
};

} // namespace editorxvfbrun

#endif
