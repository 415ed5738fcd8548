// halmira-host editor on a real X server (an Xvfb the test starts): the editor opens inside the
// harness's top-level window, the window read back with XGetImage equals the reference of the
// same definition and scale (which the headless run equals too), and closing the top-level
// window ends the command with status 0.
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

// Starts `halmira-host editor ARGS...` on the test's server with its output in the given files.
pid_t startEditor(const kel::test::CXvfbServer& server, const kel::test::CTempFolder& dir,
                  const std::string& out, const std::string& err, std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    args.insert(args.begin(), {HALMIRA_HOST_PATH, "editor"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(HALMIRA_HOST_PATH, argv.data());
    _exit(127);
}

// The user closes the top-level window, as a window manager asks; the command must then end with
// status 0.
void closeAndExpectStatusZero(Display* x, Window top, pid_t pid, const std::string& err) {
    if (top) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = top;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, top, False, NoEventMask, &event);
        XFlush(x);
    }
    int status = -1;
    pid_t done = 0;
    for (int attempt = 0; attempt < 600 && done == 0; ++attempt) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the command did not end when its window was closed";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(err);
    }
}

TEST(HostEditorXvfb, OpensInTheHarnessWindowEqualsTheReferenceAndClosesWithStatusZero) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-x");
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");

    const pid_t pid = startEditor(server, dir, out, err, {"--definition", kDefinition, "--scale", "1"});
    ASSERT_GE(pid, 0);

    Display* x = XOpenDisplay(server.name().c_str());
    ASSERT_NE(x, nullptr);
    // Open, painted and blitted: the first-render line is out and the pixels are the reference's.
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(kRaster + "/editor-scene-1.png", reference, w, h, &error))
        << error;
    Window top = 0;
    int differing = -1;
    for (int attempt = 0; attempt < 600 && differing != 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!top) top = findRootChild(x, w, h, false);
        if (!top || readFile(out).find("First render time: ") == std::string::npos) continue;
        XImage* image = XGetImage(x, top, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image) continue;
        differing = 0;
        for (int32_t py = 0; py < h; ++py)
            for (int32_t px = 0; px < w; ++px) {
                const unsigned long p = XGetPixel(image, px, py);
                const uint8_t rgb[3] = {uint8_t((p & image->red_mask) >> 16),
                                        uint8_t((p & image->green_mask) >> 8), uint8_t(p & image->blue_mask)};
                for (int c = 0; c < 3; ++c)
                    if (rgb[c] != reference[size_t(py * w + px) * 4 + size_t(c)]) ++differing;
            }
        XDestroyImage(image);
    }
    EXPECT_NE(top, 0ul) << readFile(err);
    EXPECT_EQ(differing, 0) << readFile(err);

    closeAndExpectStatusZero(x, top, pid, err);
    XCloseDisplay(x);
}

// The popup "menu" of the popup editor opens as an override-redirect window where the placement
// puts it: anchored at the button's bottom-left corner (100 + 40, 100 + 30 + 20) and centred under
// the button, (140 + 60 / 2 - 80 / 2, 150) = (130, 150); its pixels are its flat colour with the
// white item at (10, 10, 30 x 20).
TEST(HostEditorXvfb, PopupIsAnOverrideRedirectWindowAtItsPlace) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("host-editor-popup-x");
    const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    const std::string definition = std::string(HALMIRA_TEST_DATA) + "/Editor/popup-editor.xml";

    const pid_t pid = startEditor(
        server, dir, out, err,
        {"--definition", definition, "--scale", "1", "--open-window", "ui.main-window.button:menu"});
    ASSERT_GE(pid, 0);

    Display* x = XOpenDisplay(server.name().c_str());
    if (!x) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "no connection to the X server";
    }
    Window top = 0, popup = 0;
    int differing = -1;
    int px = -1, py = -1;
    for (int attempt = 0; attempt < 600 && differing != 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!top) top = findRootChild(x, 300, 200, false);
        if (!popup) popup = findRootChild(x, 80, 50, true);
        if (!top || !popup) continue;
        Window child = 0;
        XTranslateCoordinates(x, popup, DefaultRootWindow(x), 0, 0, &px, &py, &child);
        XImage* image = XGetImage(x, popup, 0, 0, 80, 50, AllPlanes, ZPixmap);
        if (!image) continue;
        differing = 0;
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
    }
    EXPECT_NE(top, 0ul) << readFile(err);
    EXPECT_NE(popup, 0ul) << readFile(err);
    EXPECT_EQ(differing, 0) << readFile(err);
    EXPECT_EQ(px, 130);
    EXPECT_EQ(py, 150);
    int tx = -1, ty = -1;
    Window child = 0;
    if (top) XTranslateCoordinates(x, top, DefaultRootWindow(x), 0, 0, &tx, &ty, &child);
    EXPECT_EQ(tx, 100);
    EXPECT_EQ(ty, 100);

    closeAndExpectStatusZero(x, top, pid, err);
    XCloseDisplay(x);
}

#else

TEST(HostEditorXvfb, SkippedWithoutX11) {
    GTEST_SKIP() << "the build has no X11 libraries: the editor on a real X server is not checked";
}

#endif

} // namespace
