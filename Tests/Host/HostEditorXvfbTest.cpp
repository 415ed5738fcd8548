// halmira-host editor on a real X server (an Xvfb the test starts): the plug-in library's editor
// opens inside the harness's top-level window, the window read back with XGetImage equals the
// reference of the same definition and scale (which the headless run equals too), and closing the
// top-level window ends the command with status 0. The product's own editor does the same against
// its headless picture, and XTest clicks on it select a band on the curve and open the preset
// manager where the user left it.
#include "Platform/XvfbServer.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if defined(HALMIRA_TEST_XTEST)
#include <X11/extensions/XTest.h>

namespace hosteditorxvfbtest {
#endif
#endif

namespace {

#if defined(HALMIRA_TEST_X11)

const std::string kRaster = std::string(HALMIRA_TEST_DATA) + "/Raster";
const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The mapped child of the root of the given size (override-redirect only when asked), or 0.
Window findRootChild(Display* x, int width, int height, bool overrideRedirect) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && a.width == width &&
            a.height == height && (!overrideRedirect || a.override_redirect))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Set by the error handler while a read-back is under way.
bool g_readFailed = false;

int recordReadError(Display*, XErrorEvent*) {
    g_readFailed = true;
    return 0;
}

// The window's pixels against the reference (RGB); the count of differing channels, -1 when the
// window could not be read. A window whose size is not yet the reference's is not read at all,
// and a read the server refuses (BadMatch when part of the window lies off the screen) counts as
// no picture yet instead of reaching Xlib's default handler, which would end the test process.
int differingChannels(Display* x, Window window, const std::vector<uint8_t>& reference, int32_t w,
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
    CEditorRun(const kel::test::CXvfbServer& server, const kel::test::CTempFolder& dir,
               std::vector<std::string> args)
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
            top = findRootChild(m_x, w, h, false);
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
        ASSERT_TRUE(started());
        *top = waitForTopWindow(w, h);
        ASSERT_NE(*top, Window(0)) << out() << "\n" << err();
        int differing = -1;
        ASSERT_TRUE(waitForPicture(*top, reference, w, h, &differing))
            << differing << " channels differ " << moment << "\n"
            << err();
        Window child = 0;
        XTranslateCoordinates(m_x, *top, DefaultRootWindow(m_x), 0, 0, topX, topY, &child);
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
        if (top) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = top;
            event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_x, top, False, NoEventMask, &event);
            XFlush(m_x);
        }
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

// The editor comes from the plug-in library through its GUI object and the harness's view: once
// its first paint is out (the first-render line; the paint's blit has reached the server by then)
// and the harness's window is mapped at the editor's size, the window is the reference.
TEST(HostEditorXvfb, OpensInTheHarnessWindowEqualsTheReferenceAndClosesWithStatusZero) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-x");
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(kRaster + "/editor-scene-1.png", reference, w, h, &error))
        << error;

    CEditorRun run(server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(w, h);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    EXPECT_EQ(differingChannels(run.x(), top, reference, w, h), 0) << run.err();
    run.closeAndExpectStatusZero(top);
}

// The popup "menu" of the popup editor opens as an override-redirect window where the placement
// puts it: anchored at the button's bottom-left corner (100 + 40, 100 + 30 + 20) and centred under
// the button, (140 + 60 / 2 - 80 / 2, 150) = (130, 150); its pixels are its flat colour with the
// white item at (10, 10, 30 x 20).
TEST(HostEditorXvfb, PopupIsAnOverrideRedirectWindowAtItsPlace) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-popup-x");
    const std::string definition = std::string(HALMIRA_TEST_DATA) + "/Editor/popup-editor.xml";

    CEditorRun run(
        server, dir,
        {"--definition", definition, "--scale", "1", "--open-window", "ui.main-window.button:menu"});
    ASSERT_TRUE(run.started());
    Window top = 0, popup = 0;
    // Both windows mapped, and both painted once: the main window's and the popup's first-render
    // lines.
    const bool shown = run.waitFor([&] {
        top = findRootChild(run.x(), 300, 200, false);
        popup = findRootChild(run.x(), 80, 50, true);
        return top && popup && countOf(run.out(), "First render time: ") == 2;
    });
    ASSERT_TRUE(shown) << run.out() << "\n" << run.err();
    int px = -1, py = -1;
    Window child = 0;
    XTranslateCoordinates(run.x(), popup, DefaultRootWindow(run.x()), 0, 0, &px, &py, &child);
    XImage* image = XGetImage(run.x(), popup, 0, 0, 80, 50, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int differing = 0;
    for (int yy = 0; yy < 50; ++yy)
        for (int xx = 0; xx < 80; ++xx) {
            const bool white = xx >= 10 && xx < 40 && yy >= 10 && yy < 30;
            const unsigned long p = XGetPixel(image, xx, yy);
            const int rgb[3] = {int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                                int(p & image->blue_mask)};
            const int want[3] = {white ? 255 : 128, white ? 255 : 64, white ? 255 : 32};
            for (int c = 0; c < 3; ++c) differing += rgb[c] != want[c];
        }
    XDestroyImage(image);
    EXPECT_EQ(differing, 0) << run.err();
    EXPECT_EQ(px, 130);
    EXPECT_EQ(py, 150);
    int tx = -1, ty = -1;
    XTranslateCoordinates(run.x(), top, DefaultRootWindow(run.x()), 0, 0, &tx, &ty, &child);
    EXPECT_EQ(tx, 100);
    EXPECT_EQ(ty, 100);

    run.closeAndExpectStatusZero(top);
}

// The X server goes away while the editor is open: the harness's run loop hears of it and ends
// the command with "display connection lost" and status 1, instead of waiting for ever for a
// window that is gone (and instead of Xlib ending the process with its own message).
TEST(HostEditorXvfb, LostServerEndsTheRunWithStatusOne) {
    auto server = std::make_unique<kel::test::CXvfbServer>();
    ASSERT_FALSE(server->name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-lost-x");

    CEditorRun run(*server, dir, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_TRUE(run.started());
    // Open and painted: the harness's window is mapped, the first-render line is out.
    ASSERT_NE(run.waitForTopWindow(300, 200), Window(0)) << run.out() << "\n" << run.err();
    run.closeOwnConnection();
    server->stop();
    EXPECT_EQ(run.waitForExit(), 1) << run.err();
    const std::string err = run.err();
    EXPECT_EQ(countOf(err, "halmira-host: display connection lost"), 1) << err;
    EXPECT_EQ(countOf(err, "X connection to"), 0) << err;
}

// --- The product's own editor ------------------------------------------------------------------

// Lines our own editor must never write: a definition that failed softly at run time.
const char* const kErrorLines[] = {"Color not found",
                                   "Target object not found",
                                   "NULL pointer usage detected!",
                                   "Parent window position ID is empty",
                                   "Errors in caption",
                                   "Unknown event"};

void expectNoErrorLines(const std::string& log) {
    for (const char* line : kErrorLines) EXPECT_EQ(countOf(log, line), 0) << line << "\n" << log;
}

// halmira-host editor --headless --scale 1 --frames 20 ARGS... on the settings folder of dir, as
// the window runs use it.
kel::test::CToolResult headless(const kel::test::CTempFolder& dir, std::vector<std::string> args) {
    kel::test::CEnvironment env;
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    args.insert(args.begin(), {"editor", "--headless", "--scale", "1", "--frames", "20"});
    return kel::test::runProgram(HALMIRA_HOST_PATH, args);
}

struct CPicture {
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
};

CPicture readPicture(const std::string& path) {
    CPicture picture;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, picture.rgba, picture.w, picture.h, &error))
        << path << error;
    return picture;
}

// The rectangle (x, y, width, height in window pixels at scale 1) the view dump of the log gives
// the view of that full name; false when the dump has no such view.
bool viewRect(const std::string& dump, const std::string& fullName, double rect[4]) {
    const size_t at = dump.find("full-name=\"" + fullName + "\"");
    if (at == std::string::npos) return false;
    const size_t area = dump.rfind("* CLIP-AREA: ", at);
    return area != std::string::npos && std::sscanf(dump.c_str() + area, "* CLIP-AREA: %lf %lf %lf %lf",
                                                    &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
}

// The full name of the view that holds a view command whose event parameters are those of
// params (the window a main-window command opens), or empty.
std::string holderOfCommandWithParams(const std::string& dump, const std::string& params) {
    const size_t at = dump.find("run-event-params=\"" + params + "\"");
    if (at == std::string::npos) return {};
    const std::string key = "full-name=\"";
    const size_t name = dump.rfind(key, at);
    if (name == std::string::npos) return {};
    const size_t begin = name + key.size();
    const std::string command = dump.substr(begin, dump.find('"', begin) - begin);
    return command.substr(0, command.find_last_of('.'));
}

// Stores a text item in the product's own settings of dir as the editor stores one: the serial
// string (its byte count, little-endian, then its UTF-8 bytes) in a zlib block tagged "dstr",
// packed by the build's own tool.
bool storeSettingText(const kel::test::CTempFolder& dir, const std::string& item, const std::string& text) {
    const std::filesystem::path folder =
        std::filesystem::path(dir.file("config")) / "Brennic" / "Audio Plug-Ins" / "Halmira";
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

// The product's editor in the harness's window shows, pixel for pixel, what the headless run of
// the same settings draws: nothing in it moves without the demo, and the pointer is away.
TEST(HostEditorXvfb, TheProductEditorsWindowEqualsItsHeadlessPicture) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-x");
    const auto reference = headless(dir, {"--png", dir.file("headless.png")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const CPicture picture = readPicture(dir.file("headless.png"));
    // The product's main window, at its own size.
    ASSERT_EQ(picture.w, 790);
    ASSERT_EQ(picture.h, 630);

    CEditorRun run(server, dir, {"--scale", "1"});
    ASSERT_TRUE(run.started());
    const Window top = run.waitForTopWindow(picture.w, picture.h);
    ASSERT_NE(top, Window(0)) << run.out() << "\n" << run.err();
    int differing = -1;
    EXPECT_TRUE(run.waitForPicture(top, picture.rgba, picture.w, picture.h, &differing))
        << differing << " channels differ\n"
        << run.err();
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(reference.err + run.err());
}

#if defined(HALMIRA_TEST_XTEST)

// A click as a user's: the pointer to the screen position, the first button pressed and
// released there. The editor reads where the pointer is when it takes the events in, so the
// pointer stays until the click has shown its effect.
void clickAt(Display* x, int sx, int sy) {
    XTestFakeMotionEvent(x, DefaultScreen(x), sx, sy, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
}

// The server offers XTEST, through which the pointer tests move the pointer and press its buttons
// as a user does; a fatal failure otherwise.
void expectXTest(const kel::test::CXvfbServer& server) {
    Display* probe = XOpenDisplay(server.name().c_str());
    ASSERT_NE(probe, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = XTestQueryExtension(probe, &event, &error, &major, &minor);
    XCloseDisplay(probe);
    ASSERT_TRUE(xtest) << "Xvfb offers XTEST";
}

// The pointer back to the screen's corner, outside every window, so nothing stays hovered.
void moveAway(Display* x) {
    XTestFakeMotionEvent(x, DefaultScreen(x), 0, 0, CurrentTime);
    XFlush(x);
}

// On the real window: a click on the curve's band 4 selects it, exactly as stepping the band
// strip to band 4 does in the headless run; a click on the title bar's button opens the preset
// manager at the place stored for it beside the main window; closing the main window ends the
// command with status 0.
TEST(HostEditorXvfb, ClicksSelectABandAndOpenThePresetManagerAtItsStoredPlace) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-clicks-x");
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));
    // Where the user left the preset manager: 60 and 40 units right of and below the main
    // window's top-left corner (a window opened from the main window stores its offset).
    ASSERT_TRUE(storeSettingText(dir, "winpos-main-preset-manager", "60 40"));

    // The layout, from the headless run's view dump: the display, the strip's next button and
    // the button that opens the preset manager.
    const auto layout = headless(dir, {"--dump", "--png", dir.file("before.png")});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double display[4], next[4], manager[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.display-panel.control-surface", display));
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.band-panel.band-strip.next", next));
    const std::string managerButton =
        holderOfCommandWithParams(layout.err, "ui.main-window.open-preset-manager.window");
    ASSERT_TRUE(viewRect(layout.err, managerButton, manager)) << managerButton;

    // Band 4 of the default program: 2 kHz, 0 dB. The display spans 20 Hz to 20 kHz on a
    // logarithmic axis across its width and +12 dB to -12 dB down its height.
    const double bandX = display[0] + display[2] * std::log(2000.0 / 20.0) / std::log(20000.0 / 20.0);
    const double bandY = display[1] + display[3] * (12.0 - 0.0) / 24.0;

    // The click, made headless at the same place; and the same band selected through another
    // control, the strip's next button four times from no band (a pause between clicks so that
    // none is a double click). Both end with the pointer away from the window, leaving it from a
    // resting place between the panels: after a click the window counts the pointer as inside
    // again only once it moves there, so a jump straight out would leave the curve's readout up.
    const int kRest[2] = {395, 622};
    {
        std::ofstream script(dir.file("point.txt"));
        script << "move " << std::lround(bandX) << " " << std::lround(bandY)
               << "\npress left\nrelease left\n";
        script << "move " << kRest[0] << " " << kRest[1] << "\nmove -20 -20\nwait 0.5\npng point.png\n";
    }
    {
        std::ofstream script(dir.file("strip.txt"));
        script << "move " << next[0] + next[2] / 2 << " " << next[1] + next[3] / 2 << "\n";
        for (int i = 0; i < 4; ++i) script << "press left\nrelease left\nwait 0.5\n";
        script << "move " << kRest[0] << " " << kRest[1] << "\nmove -20 -20\nwait 0.5\npng strip.png\n";
    }
    for (const char* script : {"point.txt", "strip.txt"}) {
        const auto r = headless(dir, {"--script", dir.file(script)});
        ASSERT_EQ(r.status, 0) << script << "\n" << r.err;
        expectNoErrorLines(r.err);
    }
    const CPicture before = readPicture(dir.file("before.png"));
    const CPicture clicked = readPicture(dir.file("point.png"));
    const CPicture stepped = readPicture(dir.file("strip.png"));
    ASSERT_EQ(clicked.w, before.w);
    ASSERT_EQ(clicked.h, before.h);
    ASSERT_EQ(stepped.rgba.size(), clicked.rgba.size());
    ASSERT_NE(clicked.rgba, before.rgba) << "the click selected nothing";
    // The click selected band 4 as the strip does: the band's controls, its number and the rings
    // are the same; only the clicked point's own marker (within 8 pixels of it) differs, as a
    // point picked on the curve is drawn marked.
    int outside = 0;
    for (int32_t py = 0; py < clicked.h; ++py)
        for (int32_t px = 0; px < clicked.w; ++px) {
            if (std::abs(px - bandX) <= 8 && std::abs(py - bandY) <= 8) continue;
            for (size_t c = 0; c < 3; ++c) {
                const size_t i = size_t(py * clicked.w + px) * 4 + c;
                outside += clicked.rgba[i] != stepped.rgba[i];
            }
        }
    EXPECT_EQ(outside, 0) << "the click and the strip selected different bands";

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(
        run.waitUntilShown(before.rgba, before.w, before.h, "before the click", &top, &topX, &topY));
    int differing = -1;
    Window child = 0;

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    clickAt(user, topX + int(std::lround(bandX)), topY + int(std::lround(bandY)));
    EXPECT_TRUE(run.waitForPicture(top, before.rgba, before.w, before.h, &differing, false))
        << "the click changed nothing\n"
        << run.err();
    XTestFakeMotionEvent(user, DefaultScreen(user), topX + kRest[0], topY + kRest[1], CurrentTime);
    XFlush(user);
    moveAway(user);
    EXPECT_TRUE(run.waitForPicture(top, clicked.rgba, clicked.w, clicked.h, &differing))
        << differing << " channels differ from band 4 clicked\n"
        << run.err();

    clickAt(user, topX + int(manager[0] + manager[2] / 2), topY + int(manager[1] + manager[3] / 2));
    Window window = 0;
    EXPECT_TRUE(run.waitFor([&] { return (window = findRootChild(run.x(), 540, 380, false)) != 0; }))
        << run.err();
    moveAway(user);
    if (window) {
        int px = -1, py = -1;
        XTranslateCoordinates(run.x(), window, DefaultRootWindow(run.x()), 0, 0, &px, &py, &child);
        EXPECT_EQ(px, topX + 60);
        EXPECT_EQ(py, topY + 40);
    }
    XCloseDisplay(user);
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(layout.err + run.err());
}

// A drag of the grip in the window's bottom-right corner, 210 units right and 70 down, as a user
// makes it on the real window: the editor asks its host for the new size, the harness's window
// takes it (and names it), and the window then shows, pixel for pixel, what the headless run draws
// at that size. The grip stays inside the window, at its new corner.
// The screen is large enough for the grown window wherever the harness placed it: a window read
// back must lie wholly on the screen.
TEST(HostEditorXvfb, AGripDragResizesTheHarnessWindowAndTheEditorTogether) {
    kel::test::CXvfbServer server("2048x1536x24");
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-product-grip-x");
    ASSERT_NO_FATAL_FAILURE(expectXTest(server));

    const auto layout = headless(dir, {"--dump", "--png", dir.file("before.png")});
    ASSERT_EQ(layout.status, 0) << layout.err;
    double grip[4];
    ASSERT_TRUE(viewRect(layout.err, "ui.main-window.window-resize-area.window-resize-handle-ctl", grip));
    const auto resized = headless(dir, {"--size", "1000x700", "--dump", "--png", dir.file("resized.png")});
    ASSERT_EQ(resized.status, 0) << resized.err;
    const CPicture before = readPicture(dir.file("before.png"));
    const CPicture after = readPicture(dir.file("resized.png"));
    ASSERT_EQ(before.w, 790);
    ASSERT_EQ(before.h, 630);
    ASSERT_EQ(after.w, 1000);
    ASSERT_EQ(after.h, 700);
    // The grip sits in the bottom-right corner at both sizes.
    double gripAfter[4];
    ASSERT_TRUE(viewRect(resized.err, "ui.main-window.window-resize-area.window-resize-handle-ctl", gripAfter));
    EXPECT_EQ(gripAfter[0] + gripAfter[2] - (grip[0] + grip[2]), 210.0);
    EXPECT_EQ(gripAfter[1] + gripAfter[3] - (grip[1] + grip[3]), 70.0);

    CEditorRun run(server, dir, {"--scale", "1"});
    Window top = 0;
    int topX = -1, topY = -1;
    ASSERT_NO_FATAL_FAILURE(
        run.waitUntilShown(before.rgba, before.w, before.h, "before the drag", &top, &topX, &topY));
    int differing = -1;

    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    const int gx = topX + int(grip[0] + grip[2] / 2), gy = topY + int(grip[1] + grip[3] / 2);
    XTestFakeMotionEvent(user, DefaultScreen(user), gx, gy, CurrentTime);
    XTestFakeButtonEvent(user, 1, True, CurrentTime);
    XFlush(user);
    // In steps, as a hand moves: each lands in the window's next resize tick or a later one.
    for (int step = 1; step <= 7; ++step) {
        XTestFakeMotionEvent(user, DefaultScreen(user), gx + 30 * step, gy + 10 * step, CurrentTime);
        XFlush(user);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XTestFakeButtonEvent(user, 1, False, CurrentTime);
    XFlush(user);
    EXPECT_TRUE(run.waitFor([&] { return run.out().find("view size 1000x700\n") != std::string::npos; }))
        << run.out() << "\n"
        << run.err();
    moveAway(user);
    XCloseDisplay(user);
    // The harness's window itself has the new size: no child of it is clipped.
    Window window = 0;
    EXPECT_TRUE(run.waitFor([&] { return (window = findRootChild(run.x(), after.w, after.h, false)) == top; }))
        << run.out() << "\n"
        << run.err();
    EXPECT_TRUE(run.waitForPicture(top, after.rgba, after.w, after.h, &differing))
        << differing << " channels differ from the headless picture at 1000 x 700\n"
        << run.err();
    run.closeAndExpectStatusZero(top);
    expectNoErrorLines(layout.err + run.err());
}

#endif

#else

TEST(HostEditorXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "the build has no X11 libraries: the editor on a real X server is not checked";
}

#endif

} // namespace

} // namespace hosteditorxvfbtest
