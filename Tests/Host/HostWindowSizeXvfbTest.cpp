// halmira-host editor on a real X server (an Xvfb the test starts): the harness's top-level window
// is the host's view, and a host's view takes its size from the plug-in. Its size hints pin it to
// the editor's size (minimum = maximum), and when the desktop resizes it all the same (another
// client's request, which the server applies with no window manager running) it takes the
// editor's size back, so the editor is shown whole and unclipped at every moment after.
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace hostwindowsizexvfbtest {

namespace {

#if defined(HALMIRA_TEST_X11)

const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";
const std::string kReference = std::string(HALMIRA_TEST_DATA) + "/Raster/editor-scene-1.png";

// `halmira-host editor ARGS...` on the server, its standard output read as it comes; the test's
// own connection watches the root's children (map, configure). Waits are for what the command or
// the server report; the bound only turns a command that hangs into a failure.
class CHarnessRun {
public:
    CHarnessRun(const kel::test::CXvfbServer& server, const kel::test::CTempFolder& dir,
                std::vector<std::string> args) {
        m_x = XOpenDisplay(server.name().c_str());
        if (!m_x) return;
        XSelectInput(m_x, DefaultRootWindow(m_x), SubstructureNotifyMask);
        XSync(m_x, False);
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string err = dir.file("err.txt");
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            setenv("DISPLAY", server.name().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (e < 0) _exit(126);
            dup2(fds[1], 1);
            dup2(e, 2);
            args.insert(args.begin(), {HALMIRA_HOST_PATH, "editor"});
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(HALMIRA_HOST_PATH, argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~CHarnessRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
        if (m_x) XCloseDisplay(m_x);
    }
    bool started() const { return m_x && m_pid > 0 && m_out >= 0; }
    Display* x() const { return m_x; }
    const std::string& out() const { return m_outText; }

    // Takes in output and server events until done() holds; false when the command ended or the
    // bound passed first.
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (m_ended || std::chrono::steady_clock::now() >= deadline) return false;
            while (XPending(m_x)) {
                XEvent event;
                XNextEvent(m_x, &event);
            }
            pollfd fds[2] = {{m_out, POLLIN, 0}, {ConnectionNumber(m_x), POLLIN, 0}};
            if (poll(fds, 2, 20) > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
                char buffer[4096];
                const ssize_t n = read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    m_ended = true;
                else
                    m_outText.append(buffer, size_t(n));
            }
        }
        return true;
    }

    // The command's one mapped top-level window, once it has painted (its first-render line out).
    Window topWindow() {
        Window found = 0;
        waitFor([&] {
            if (m_outText.find("First render time: ") == std::string::npos) return false;
            Window root = DefaultRootWindow(m_x), parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_x, root, &root, &parent, &children, &count)) return false;
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(m_x, children[i], &a) && a.map_state == IsViewable &&
                    !a.override_redirect)
                    found = children[i];
            }
            if (children) XFree(children);
            return found != 0;
        });
        return found;
    }

    // Ends the command as a window manager's close button does; its exit status, -1 when it did
    // not end normally.
    int closeWindow(Window top) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = top;
        event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
        XSendEvent(m_x, top, False, NoEventMask, &event);
        XFlush(m_x);
        if (!waitFor([] { return false; }) && !m_ended) return -1;
        int status = -1;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    Display* m_x = nullptr;
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ended = false;
    std::string m_outText;
};

struct CSize {
    int w = 0, h = 0;
    bool operator==(const CSize&) const = default;
};

CSize sizeOf(Display* x, Window window) {
    XWindowAttributes a;
    return XGetWindowAttributes(x, window, &a) ? CSize{a.width, a.height} : CSize{};
}

// The window's WM_NORMAL_HINTS as "min WxH max WxH", or what is missing.
std::string sizeHints(Display* x, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x, window, &hints, &supplied)) return "no size hints";
    if ((hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize)) return "no minimum and maximum";
    return "min " + std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height) + " max " +
           std::to_string(hints.max_width) + "x" + std::to_string(hints.max_height);
}

// Channels of the window's w x h pixels that differ from the reference (RGBA); -1 when the window
// is not that size.
int differingChannels(Display* x, Window window, const std::vector<uint8_t>& reference, int w, int h) {
    if (!(sizeOf(x, window) == CSize{w, h})) return -1;
    XImage* image = XGetImage(x, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return -1;
    int differing = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            const unsigned long p = XGetPixel(image, px, py);
            const uint8_t rgb[3] = {uint8_t((p & image->red_mask) >> 16),
                                    uint8_t((p & image->green_mask) >> 8), uint8_t(p & image->blue_mask)};
            for (int c = 0; c < 3; ++c) differing += rgb[c] != reference[size_t(py * w + px) * 4 + size_t(c)];
        }
    XDestroyImage(image);
    return differing;
}

// Resized from outside to each of the desktop's sizes, the window is back at the editor's size,
// pinned there by its hints, and shows the editor as it did before, unclipped.
TEST(HostWindowSizeXvfb, TheHarnessWindowKeepsTheEditorsSizeWhenTheDesktopResizesIt) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-window-size-x");
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(kReference, reference, w, h, &error)) << error;

    CHarnessRun run(server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.topWindow();
    ASSERT_NE(top, Window(0)) << run.out();
    const std::string pinned = "min " + std::to_string(w) + "x" + std::to_string(h) + " max " +
                               std::to_string(w) + "x" + std::to_string(h);
    EXPECT_EQ(sizeHints(run.x(), top), pinned);
    ASSERT_TRUE(run.waitFor([&] { return differingChannels(run.x(), top, reference, w, h) == 0; }));

    for (const CSize outside : {CSize{700, 400}, CSize{1200, 700}}) {
        SCOPED_TRACE(std::to_string(outside.w) + "x" + std::to_string(outside.h));
        XResizeWindow(run.x(), top, unsigned(outside.w), unsigned(outside.h));
        // Applied by the server by now: what follows is the harness's answer.
        XSync(run.x(), False);
        EXPECT_TRUE(run.waitFor([&] {
            return sizeOf(run.x(), top) == (CSize{w, h});
        })) << "the window stayed "
            << sizeOf(run.x(), top).w << "x" << sizeOf(run.x(), top).h;
        EXPECT_EQ(sizeHints(run.x(), top), pinned);
        EXPECT_TRUE(run.waitFor([&] { return differingChannels(run.x(), top, reference, w, h) == 0; }));
    }
    EXPECT_EQ(run.closeWindow(top), 0);
}

// The hints follow the size the editor asks for: opened at another size, the window is pinned
// there, and a resize from outside comes back to it.
TEST(HostWindowSizeXvfb, TheHintsFollowTheSizeTheEditorAsksFor) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-window-size-editor-x");

    CHarnessRun run(server, dir, {"--definition", kDefinition, "--scale", "1", "--size", "420x260"});
    ASSERT_TRUE(run.started());
    const Window top = run.topWindow();
    ASSERT_NE(top, Window(0)) << run.out();
    ASSERT_TRUE(run.waitFor([&] {
        return sizeOf(run.x(), top) == (CSize{420, 260});
    })) << sizeOf(run.x(), top).w
        << "x" << sizeOf(run.x(), top).h << "\n"
        << run.out();
    EXPECT_EQ(sizeHints(run.x(), top), "min 420x260 max 420x260");
    XResizeWindow(run.x(), top, 700, 400);
    XSync(run.x(), False);
    EXPECT_TRUE(run.waitFor([&] { return sizeOf(run.x(), top) == (CSize{420, 260}); }));
    EXPECT_EQ(run.closeWindow(top), 0);
}

#else

TEST(HostWindowSizeXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "the build has no X11 libraries: the harness's window on a real X server is not checked";
}

#endif

} // namespace

} // namespace hostwindowsizexvfbtest
