// The editor lives in the plug-in library: a fresh process loads the library with dlopen, opens
// the editor through the GUI object in a view (headless, and an X window of an Xvfb the test
// starts), and the window shows the reference scene with one first-render line in the log; the
// library exports its entry points only, and the harness carries none of the editor's code.
#include "Fakes/CHostedPlugin.h"
#include "Platform/XvfbServer.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/HostViewProbe.h"
#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(HALMIRA_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(HALMIRA_TEST_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace libraryeditortest {
#endif

namespace {

const std::string kDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/golden-editor.xml";
const std::string kReference = std::string(HALMIRA_TEST_DATA) + "/Raster/editor-scene-1.png";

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

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs body in a child process (which loads the library there, not in the test's process) and
// returns its exit status; the child's messages go to a file of the folder. An empty definition
// leaves the library its built-in editor, the product's.
int inFreshProcess(const kel::test::CTempFolder& dir, const std::function<int()>& body,
                   const std::string& definition = kDefinition) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        setenv("HALMIRA_LOG_FILE", dir.file("library.log").c_str(), 1);
        if (definition.empty())
            unsetenv("HALMIRA_EDITOR_DEFINITION");
        else
            setenv("HALMIRA_EDITOR_DEFINITION", definition.c_str(), 1);
        _exit(body());
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Exit codes of the child, named for the failure messages.
enum : int {
    kOk = 0,
    kNotLoaded = 10,
    kNotOpened,
    kNoProbe,
    kNoPng,
    kNoFirstRender,
    kNoX,
    kPixels,
    kStillMapped,
    kLeaks
};

// After the library is unloaded: it is no longer mapped (dlclose really unloaded it), and, in an
// AddressSanitizer build, LeakSanitizer finds nothing the library or its editor left allocated.
// A child process ends with _exit, which skips the sanitizer's own check at exit, so it is run
// here.
int unloadedCleanly() {
    if (void* still = dlopen(HALMIRA_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return kStillMapped;
    }
#if defined(HALMIRA_ASAN)
    if (__lsan_do_recoverable_leak_check() != 0) return kLeaks;
#endif
    return kOk;
}

// In the child: loads the library, opens its editor in a headless stand-in view of the main
// window's size, lets it run for the given seconds (exposing the whole window first when asked),
// writes the window's picture to png, closes the editor and unloads the library; kOk or the
// failure's exit code. With probeMustGo, the view's probe must be gone once the editor closed.
int headlessEditorPicture(const std::string& png, double seconds, bool exposeAll, bool probeMustGo = false) {
    setenv("HALMIRA_VIRTUAL_CLOCK", "1", 1);
    kel::CHostedPlugin plugin;
    std::string message;
    if (!plugin.load(HALMIRA_PLUGIN_PATH, message)) return int(kNotLoaded);
    kel::platform::CHostView view;
    view.standInHeadless = true;
    view.standInFrame = {100, 100, 790, 630};
    kel::CFakeViewContainer container;
    container.nativeView = &view;
    int result = kOk;
    {
        kel::CHostedEditor editor;
        if (!editor.open(plugin.effect(), &container, message)) {
            result = kNotOpened;
        } else if (!view.probe) {
            result = kNoProbe;
        } else {
            if (exposeAll) view.probe->exposeAll();
            view.probe->runFor(seconds);
            if (!view.probe->writeWindowPng(0, png, &message)) result = kNoPng;
        }
        editor.close();
        // The content left the view: its probe went with it.
        if (probeMustGo && result == kOk && view.probe) result = kNoProbe;
    }
    plugin.unload();
    return result;
}

TEST(LibraryEditor, OpensThroughTheGuiObjectInAHeadlessViewInAFreshProcess) {
    kel::test::CTempFolder dir("library-editor");
    ASSERT_FALSE(dir.path().empty());
    const std::string png = dir.file("editor.png");
    const int status = inFreshProcess(dir, [&] { return headlessEditorPicture(png, 1.0, true, true); });
    ASSERT_EQ(status, kOk) << readFile(dir.file("library.log"));
    const std::string log = readFile(dir.file("library.log"));
    EXPECT_EQ(countOf(log, "First render time: "), 1) << log;

    std::vector<uint8_t> drawn, reference;
    int32_t w = 0, h = 0, rw = 0, rh = 0;
    std::string error;
    ASSERT_TRUE(kel::platform::readPngFile(png, drawn, w, h, &error)) << error;
    ASSERT_TRUE(kel::platform::readPngFile(kReference, reference, rw, rh, &error)) << error;
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    EXPECT_TRUE(drawn == reference);
}

// A definition path that gives no editor definition is named in the log, and the library starts
// and opens its built-in editor (the product's 790 x 630 window) instead of failing its start or
// opening nothing.
TEST(LibraryEditor, AnUnusableDefinitionPathFallsBackToTheBuiltInEditor) {
    kel::test::CTempFolder dir("library-editor-definition");
    ASSERT_FALSE(dir.path().empty());
    const auto write = [&dir](const char* name, const std::string& text) {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    };
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", dir.file("nothing-here.xml"), "it cannot be read"},
        {"a folder", dir.path(), "it is not a regular file"},
        {"not XML", write("text.xml", "just some words\n"), "text.xml:"},
        {"broken XML", write("broken.xml", "<definitions><ui:ui-event-bridge name=\"ui\">"), "broken.xml:"},
        {"another kind of definition",
         write("other.xml", "<definitions><core:object name=\"audio\"/></definitions>"),
         "so it is no editor definition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("library.log").c_str());
        const std::string png = dir.file("fallback.png");
        std::remove(png.c_str());
        const int status = inFreshProcess(
            dir, [&] { return headlessEditorPicture(png, 0.2, false); }, c.path);
        const std::string log = readFile(dir.file("library.log"));
        ASSERT_EQ(status, kOk) << log;
        const std::string expected = "HALMIRA_EDITOR_DEFINITION '" + c.path + "' is not used: ";
        const size_t at = log.find(expected);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(c.reason, at), std::string::npos) << log;
        EXPECT_NE(log.find("The built-in editor definition is used.", at), std::string::npos) << log;
        std::vector<uint8_t> drawn;
        int32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(kel::platform::readPngFile(png, drawn, w, h, &error)) << error;
        EXPECT_EQ(w, 790);
        EXPECT_EQ(h, 630);
    }
}

#if defined(HALMIRA_TEST_X11)

// The host's window is a plain X window of the child's own connection; the library's editor
// attaches to it on a connection of the library's own. The child pumps the library as a host's
// idle time does until the log has the first-render line (the paint's blit has reached the
// server by then), then reads the window back.
TEST(LibraryEditor, OpensThroughTheGuiObjectInAnXWindowInAFreshProcess) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("library-editor-x");
    ASSERT_FALSE(dir.path().empty());
    const int status = inFreshProcess(dir, [&] {
        unsetenv("HALMIRA_VIRTUAL_CLOCK");
        setenv("DISPLAY", server.name().c_str(), 1);
        // A host that uses Xlib from more than one thread says so before its first call.
        XInitThreads();
        Display* x = XOpenDisplay(nullptr);
        if (!x) return int(kNoX);
        const Window top = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 300, 200, 0, 0, 0);
        XMapWindow(x, top);
        XSync(x, False);
        kel::CHostedPlugin plugin;
        std::string message;
        if (!plugin.load(HALMIRA_PLUGIN_PATH, message)) return int(kNotLoaded);
        kel::platform::CHostView view;
        view.xDisplay = x;
        view.xWindow = top;
        kel::CFakeViewContainer container;
        container.nativeView = &view;
        int result = kOk;
        {
            kel::CHostedEditor editor;
            if (!editor.open(plugin.effect(), &container, message)) {
                result = kNotOpened;
            } else if (!view.probe) {
                result = kNoProbe;
            } else {
                // The safety bound only ends a run whose editor never paints.
                bool painted = false;
                for (int turn = 0; turn < 200000 && !painted; ++turn) {
                    plugin.pump();
                    painted =
                        readFile(dir.file("library.log")).find("First render time: ") != std::string::npos;
                    if (!painted) usleep(1000);
                }
                if (!painted) result = kNoFirstRender;
            }
            if (result == kOk) {
                std::vector<uint8_t> reference;
                int32_t w = 0, h = 0;
                std::string error;
                XImage* image = kel::platform::readPngFile(kReference, reference, w, h, &error)
                                    ? XGetImage(x, top, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap)
                                    : nullptr;
                int differing = image ? 0 : 1;
                for (int32_t py = 0; image && py < h; ++py)
                    for (int32_t px = 0; px < w; ++px) {
                        const unsigned long p = XGetPixel(image, px, py);
                        const uint8_t rgb[3] = {uint8_t((p & image->red_mask) >> 16),
                                                uint8_t((p & image->green_mask) >> 8),
                                                uint8_t(p & image->blue_mask)};
                        for (int c = 0; c < 3; ++c)
                            differing += rgb[c] != reference[size_t(py * w + px) * 4 + size_t(c)];
                    }
                if (image) XDestroyImage(image);
                if (differing) result = kPixels;
            }
            editor.close();
        }
        plugin.unload();
        XDestroyWindow(x, top);
        XCloseDisplay(x);
        return result;
    });
    const std::string log = readFile(dir.file("library.log"));
    ASSERT_EQ(status, kOk) << log;
    EXPECT_EQ(countOf(log, "First render time: "), 1) << log;
}

// The product's own editor (the library's built-in definition) through the GUI object in a host's
// X window: the window reads back as the headless view of the same library and settings draws
// it, and the library then unloads cleanly. The headless picture comes from a fresh process of
// its own on the virtual clock; the X child pumps the library as a host's idle time does until
// the window shows that picture (the first paint, then the instance's first replies).
TEST(LibraryEditor, TheProductEditorOpensInAnXWindowWithItsHeadlessPixelsAndUnloadsCleanly) {
    kel::test::CXvfbServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (is the xvfb package installed?)";
    kel::test::CTempFolder dir("library-product-x");
    ASSERT_FALSE(dir.path().empty());
    const std::string png = dir.file("headless.png");
    const int headless = inFreshProcess(
        dir,
        [&] {
            const int result = headlessEditorPicture(png, 0.5, true);
            return result == kOk ? unloadedCleanly() : result;
        },
        "");
    ASSERT_EQ(headless, kOk) << readFile(dir.file("library.log"));
    std::remove(dir.file("library.log").c_str());

    const int status = inFreshProcess(
        dir,
        [&] {
            unsetenv("HALMIRA_VIRTUAL_CLOCK");
            setenv("DISPLAY", server.name().c_str(), 1);
            std::vector<uint8_t> reference;
            int32_t w = 0, h = 0;
            std::string error;
            if (!kel::platform::readPngFile(png, reference, w, h, &error)) return int(kNoPng);
            // A host that uses Xlib from more than one thread says so before its first call.
            XInitThreads();
            Display* x = XOpenDisplay(nullptr);
            if (!x) return int(kNoX);
            // The pointer away from the window, as in the headless run.
            XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 0, 0);
            const Window top =
                XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, unsigned(w), unsigned(h), 0, 0, 0);
            XMapWindow(x, top);
            XSync(x, False);
            int result = kOk;
            {
                kel::CHostedPlugin plugin;
                std::string message;
                if (!plugin.load(HALMIRA_PLUGIN_PATH, message)) return int(kNotLoaded);
                kel::platform::CHostView view;
                view.xDisplay = x;
                view.xWindow = top;
                kel::CFakeViewContainer container;
                container.nativeView = &view;
                {
                    kel::CHostedEditor editor;
                    if (!editor.open(plugin.effect(), &container, message)) {
                        result = kNotOpened;
                    } else if (!view.probe) {
                        result = kNoProbe;
                    } else {
                        // The safety bound only ends a run whose window never shows the picture.
                        int differing = -1;
                        for (int turn = 0; turn < 20000 && differing != 0; ++turn) {
                            plugin.pump();
                            XSync(x, False);
                            XImage* image =
                                XGetImage(x, top, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
                            differing = image ? 0 : -1;
                            for (int32_t py = 0; image && py < h; ++py)
                                for (int32_t px = 0; px < w; ++px) {
                                    const unsigned long p = XGetPixel(image, px, py);
                                    const uint8_t rgb[3] = {uint8_t((p & image->red_mask) >> 16),
                                                            uint8_t((p & image->green_mask) >> 8),
                                                            uint8_t(p & image->blue_mask)};
                                    for (int c = 0; c < 3; ++c)
                                        differing += rgb[c] != reference[size_t(py * w + px) * 4 + size_t(c)];
                                }
                            if (image) XDestroyImage(image);
                            if (differing != 0) usleep(5000);
                        }
                        if (differing != 0) result = kPixels;
                    }
                    editor.close();
                }
                plugin.unload();
            }
            XDestroyWindow(x, top);
            XCloseDisplay(x);
            return result == kOk ? unloadedCleanly() : result;
        },
        "");
    const std::string log = readFile(dir.file("library.log"));
    ASSERT_EQ(status, kOk) << log;
    EXPECT_EQ(countOf(log, "First render time: "), 1) << log;
}

#endif

// A host sees the entry points and nothing else, the editor's code included.
TEST(LibraryEditor, LibraryExportsOnlyTheEntryPoints) {
    const auto r = kel::test::runProgram("/usr/bin/nm", {"-D", "--defined-only", HALMIRA_PLUGIN_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    int symbols = 0;
    for (const std::string& line : lines(r.out)) {
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        if (name.empty()) continue;
        ++symbols;
        EXPECT_TRUE(name.rfind("AAX", 0) == 0 || name.rfind("ACF", 0) == 0 || name.rfind("Halmira", 0) == 0)
            << name;
    }
    EXPECT_GT(symbols, 0);
}

// The harness drives the library's editor: it carries no editor class of its own, so an editor it
// shows can only be the library's.
TEST(LibraryEditor, HarnessCarriesNoEditorCode) {
    const auto r = kel::test::runProgram("/usr/bin/nm", {"-C", HALMIRA_HOST_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* editorClass :
         {"kel::CWindowRenderer::", "kel::CView::", "kel::CAudioWrapperAAXEditor::"})
        EXPECT_EQ(countOf(r.out, editorClass), 0) << editorClass;
}

} // namespace

} // namespace libraryeditortest
