// halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S] [--ui-scale V]
//                     [--size WxH] [--frames N] [--workers N] [--dump] [--script FILE]
//                     [--open-window VIEW:TEMPLATE]...
//
// Opens the plug-in's editor as a host does, with the editor that lives in the plug-in library:
// the library loaded and started through its entry points, an instance (the parameters object on
// a stand-in controller) and its GUI object made through the description's create procedures,
// and a view container whose native view is the harness's top-level X window. With --headless
// there is no screen: the view asks the library for a headless stand-in of the host's window at
// (100, 100), and the run goes on the library's virtual clock, N render ticks of 1/40 s (40 by
// default), so that what it draws is the same on every run. The harness links none of the
// editor's code: it reads the editor's windows back and drives it through the probe the editor
// publishes on the view (Platform/HostViewProbe.h).
//
//   --definition FILE.xml  compiled at the library's start and used instead of the embedded editor
//                          definition
//   --png FILE             the editor window's pixels after the ticks (or when the window closes),
//                          and each other open window of the editor (popups, helper windows) in
//                          FILE with "-popup-N" before the extension, N counted from 1 in the
//                          order the editor registered them (the order they opened); a line
//                          "popup N: WINDOW at X,Y size WxH" (points) on standard output for each
//   --scale S              the screen's backing scale (1 to 4)
//   --ui-scale V           the editor's visual scale (0.5 to 4; the user's setting otherwise)
//   --size WxH             the main window's size in layout units (each 1 to 16384) instead of
//                          the definition's
//   --workers N            forces the paint's worker budget
//   --dump                 the view dump of the editor's root view (to the log)
//   --script FILE          an input script run against the editor's window after the ticks
//                          (headless only); its "png FILE" writes the other open windows beside
//                          FILE and prints their lines as --png does
//   --open-window VIEW:TEMPLATE
//                          before the ticks, asks the editor's shared window data to open the
//                          run-time template as the child "popup-N" of the view VIEW (a full
//                          name), anchored at the view's bottom-left corner on the screen as a
//                          view anchors its popups; repeatable, opened in the given order
//
// What no host offers goes to the library through the environment it reads at its start:
// HALMIRA_LOG_FILE (the log, which the harness follows), HALMIRA_BACKING_SCALE, HALMIRA_VIRTUAL_CLOCK,
// HALMIRA_PAINT_WORKERS and HALMIRA_EDITOR_DEFINITION.
//
// The first-render line of the log goes to standard output, every other log line to standard
// error. Without --headless the command stays open until the top-level window is closed.
// Exit status 0 on success, 1 when the editor could not open or a step failed, 2 on a usage error.
#include "HostEditor.h"

#include "Fakes/CFakeController.h"
#include "Fakes/CHostedPlugin.h"

#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Display.h"
#include "Platform/HostViewProbe.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kel;
using namespace kel::platform;

namespace {

const char* const kUsage =
    "usage: halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S]\n"
    "                           [--ui-scale V] [--size WxH] [--frames N] [--workers N] [--dump]\n"
    "                           [--script FILE] [--open-window VIEW:TEMPLATE]...\n";

// The render timer's rate in the editor definitions.
constexpr double kRenderTickSeconds = 1.0 / 40.0;
// Where the host's window stands on the screen.
constexpr CRectD kHostFrame = {100, 100, 790, 630};

// Follows the library's log file: each new whole line, the first-render line on standard output,
// the rest on standard error.
class CLogFollower {
public:
    ~CLogFollower() {
        if (!m_path.empty()) std::remove(m_path.c_str());
    }
    bool create() {
        char name[] = "/tmp/halmira-editor-log-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return false;
        close(fd);
        m_path = name;
        return true;
    }
    const std::string& path() const { return m_path; }
    // Forwards what the library wrote since the last call; with flushAll also a last line without
    // its line end.
    void forward(bool flushAll = false) {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) return;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A log started afresh begins again at its first byte.
        if (size < m_offset) m_offset = 0;
        in.seekg(m_offset);
        std::string text(size_t(size - m_offset), '\0');
        in.read(text.data(), std::streamsize(text.size()));
        size_t begin = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
            writeLine(text.substr(begin, end - begin));
            begin = end + 1;
        }
        if (flushAll && begin < text.size()) {
            writeLine(text.substr(begin));
            begin = text.size();
        }
        m_offset += std::streamoff(begin);
    }

private:
    static void writeLine(const std::string& line) {
        const bool firstRender = line.find("First render time") != std::string::npos;
        std::fprintf(firstRender ? stdout : stderr, firstRender ? "%s\n" : "log: %s\n", line.c_str());
        if (firstRender) std::fflush(stdout);
    }

    std::string m_path;
    std::streamoff m_offset = 0;
};

// Stands in for the host's top-level window: notes when the user closes it.
class CTopLevelClient final : public CSurfaceClient {
public:
    void surfaceEvent(const char* name, const CEventParams&) override {
        if (std::strcmp(name, "close-window") == 0) closed = true;
    }
    bool closed = false;
};

volatile std::sig_atomic_t g_interrupted = 0;

struct CEditorOptions {
    std::string definition, png, script;
    std::vector<std::pair<std::string, std::string>> openWindows; // requester, template
    bool headless = false, dump = false;
    double scale = 1.0;
    double uiScale = 0.0; // 0: the user's setting
    int32_t width = 0, height = 0;
    int32_t frames = 40;
    int32_t workers = -1;
};

bool parseOptions(int argc, char** argv, int first, CEditorOptions& o) {
    o.scale = CDisplay::configuredBackingScale();
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--dump") {
            o.dump = true;
        } else if (arg == "--definition" && hasValue) {
            o.definition = argv[++i];
        } else if (arg == "--png" && hasValue) {
            o.png = argv[++i];
        } else if (arg == "--script" && hasValue) {
            o.script = argv[++i];
        } else if (arg == "--open-window" && hasValue) {
            const std::string text = argv[++i];
            const size_t colon = text.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
            o.openWindows.emplace_back(text.substr(0, colon), text.substr(colon + 1));
        } else if (arg == "--scale" && hasValue) {
            char* end = nullptr;
            o.scale = std::strtod(argv[++i], &end);
            if (*end != '\0') return false;
        } else if (arg == "--ui-scale" && hasValue) {
            char* end = nullptr;
            o.uiScale = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(o.uiScale >= 0.5 && o.uiScale <= 4.0)) return false;
        } else if (arg == "--size" && hasValue) {
            char* end = nullptr;
            const char* text = argv[++i];
            const long w = std::strtol(text, &end, 10);
            if (*end != 'x') return false;
            const long h = std::strtol(end + 1, &end, 10);
            if (*end != '\0' || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
            o.width = int32_t(w);
            o.height = int32_t(h);
        } else if ((arg == "--frames" || arg == "--workers") && hasValue) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 100000) return false;
            (arg == "--frames" ? o.frames : o.workers) = int32_t(n);
        } else {
            return false;
        }
    }
    if (!(o.scale >= 1.0 && o.scale <= 4.0)) return false;
    // Scripted input and the PNG go through the headless display only: a real server has its own
    // input, and its window is read back by the X tools.
    if ((!o.script.empty() || !o.png.empty()) && !o.headless) return false;
    return true;
}

// FILE with "-popup-N" before the extension of its last component.
std::string popupFileName(const std::string& file, int32_t number) {
    const size_t slash = file.find_last_of('/');
    size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = file.size();
    return file.substr(0, dot) + "-popup-" + std::to_string(number) + file.substr(dot);
}

// Every open window of the editor but the main one, in the order the editor registered them:
// its pixels beside the main window's PNG, and where it is on standard output.
bool writeOtherWindows(CHostViewProbe& probe, const std::string& file, std::string* error) {
    const int32_t count = probe.windowCount();
    for (int32_t i = 1; i < count; ++i) {
        if (!probe.writeWindowPng(i, popupFileName(file, i), error)) return false;
        std::string name;
        CRectD frame;
        probe.windowInfo(i, name, frame);
        std::printf("popup %d: %s at %g,%g size %gx%g\n", i, name.c_str(), frame.x, frame.y, frame.width,
                    frame.height);
    }
    std::fflush(stdout);
    return true;
}

std::string readWholeFile(const std::string& path, bool& ok) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ok = bool(in);
    return text.str();
}

// The library's side of the run: what the library is asked at its start.
void setLibraryEnvironment(const CEditorOptions& o, const std::string& logPath) {
    setenv("HALMIRA_LOG_FILE", logPath.c_str(), 1);
    setenv("HALMIRA_BACKING_SCALE", std::to_string(o.scale).c_str(), 1);
    if (o.headless)
        setenv("HALMIRA_VIRTUAL_CLOCK", "1", 1);
    else
        unsetenv("HALMIRA_VIRTUAL_CLOCK");
    if (o.workers >= 0)
        setenv("HALMIRA_PAINT_WORKERS", std::to_string(o.workers).c_str(), 1);
    else
        unsetenv("HALMIRA_PAINT_WORKERS");
    if (!o.definition.empty())
        setenv("HALMIRA_EDITOR_DEFINITION", o.definition.c_str(), 1);
    else
        unsetenv("HALMIRA_EDITOR_DEFINITION");
}

// The editor, open in the view, driven through its probe until the run is over.
int driveEditor(const CEditorOptions& o, const CHostView& view, CHostedPlugin& plugin, CLogFollower& log,
                CSurface* top, CTopLevelClient& topClient, CMainRunLoop* ownLoop) {
    CHostViewProbe& probe = *view.probe;
    std::string error;
    // Both hold from the first paint on, which sets the window's scale and size up.
    if (o.uiScale > 0.0 && !probe.setVisualScale(o.uiScale, &error))
        std::fprintf(stderr, "halmira-host: --ui-scale: %s\n", error.c_str());
    if (o.width > 0 && !probe.setLayoutSize(o.width, o.height, &error))
        std::fprintf(stderr, "halmira-host: --size: %s\n", error.c_str());
    // The host's window takes the size of the editor's window.
    std::string name;
    CRectD content;
    if (top && probe.windowInfo(0, name, content)) {
        CRectD frame = top->frame();
        frame.width = content.width;
        frame.height = content.height;
        top->setFrame(frame);
    }
    int32_t opened = 0;
    for (const auto& [view, templateName] : o.openWindows) {
        if (!probe.openWindow(view, templateName, ++opened, kHostFrame.x, kHostFrame.y, &error)) {
            std::fprintf(stderr, "halmira-host: --open-window: %s\n", error.c_str());
            return 1;
        }
    }
    if (o.headless) {
        // The first paint, as a newly shown window gets one from a display server.
        probe.exposeAll();
        probe.runFor(double(o.frames) * kRenderTickSeconds);
        log.forward();
    } else {
        std::signal(SIGINT, [](int) { g_interrupted = 1; });
        // A host's idle time: the library's loop, then the host's own events for a moment.
        // The probe goes when the editor's content leaves the view.
        while (!g_interrupted && !topClient.closed && view.probe) {
            plugin.pump();
            log.forward();
            ownLoop->runFor(0.01);
        }
        if (!view.probe) return 0;
    }
    if (o.dump) probe.dump();
    int result = 0;
    if (!o.script.empty()) {
        bool read = false;
        const std::string text = readWholeFile(o.script, read);
        std::string base = o.script;
        const size_t slash = base.find_last_of('/');
        base = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
        if (!read) {
            std::fprintf(stderr, "halmira-host: cannot read %s\n", o.script.c_str());
            result = 1;
        } else if (!probe.runScript(text, base, &error, [&](const std::string& path, std::string* message) {
                       return writeOtherWindows(probe, path, message);
                   })) {
            std::fprintf(stderr, "halmira-host: script: %s\n", error.c_str());
            result = 1;
        }
        log.forward();
    }
    if (result == 0 && !o.png.empty()) {
        if (!probe.writeWindowPng(0, o.png, &error) || !writeOtherWindows(probe, o.png, &error)) {
            std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
            result = 1;
        }
    }
    return result;
}

int runOpenEditor(const CEditorOptions& o, CHostedPlugin& plugin, CLogFollower& log) {
    // The host's window: a top-level X window of the harness's own connection, or, without a
    // screen, a stand-in the library makes on its headless display.
    CMainRunLoop ownLoop;
    ownLoop.bindToCurrentThread();
    CTopLevelClient topClient;
    std::unique_ptr<CX11Display> display;
    std::unique_ptr<CSurface> top;
    CHostView hostView;
    if (o.headless) {
        hostView.standInHeadless = true;
        hostView.standInFrame = kHostFrame;
    } else {
        std::string error;
        display = CX11Display::connect(nullptr, &error);
        if (display) {
            display->setBackingScale(o.scale);
            display->attachToRunLoop(&ownLoop);
            CSurfaceDesc desc;
            desc.client = &topClient;
            desc.frame = kHostFrame;
            desc.title = "Halmira";
            top = display->createSurface(desc, &error);
        }
        if (!top) {
            std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
            if (display) display->attachToRunLoop(nullptr);
            return 1;
        }
        // A host shows its window before it hands the view to the plug-in.
        top->show();
        display->sync();
        hostView.xDisplay = display->nativeDisplay();
        hostView.xWindow = top->nativeId();
    }
    CFakeViewContainer container;
    container.nativeView = &hostView;

    int result = 0;
    {
        CHostedEditor editor;
        std::string message;
        if (!editor.open(plugin.effect(), &container, message)) {
            std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
            result = 1;
        } else {
            // No turn of the library's loop yet: the settings below must hold from the first
            // paint on.
            log.forward();
            if (!hostView.probe) {
                std::fprintf(stderr, "halmira-host: the editor did not open in the view\n");
                result = 1;
            } else {
                result = driveEditor(o, hostView, plugin, log, top.get(), topClient, &ownLoop);
            }
        }
        editor.close();
        plugin.pump();
        log.forward();
    }
    top.reset();
    if (display) {
        display->attachToRunLoop(nullptr);
        display.reset();
    }
    ownLoop.runUntilIdle();
    return result;
}

} // namespace

int runEditor(int argc, char** argv, int first) {
    CEditorOptions o;
    if (!parseOptions(argc, argv, first, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CLogFollower log;
    if (!log.create()) {
        std::perror("halmira-host: temporary log file");
        return 1;
    }
    setLibraryEnvironment(o, log.path());
    const char* pluginEnv = std::getenv("HALMIRA_PLUGIN");
    const std::string path = pluginEnv && *pluginEnv ? pluginEnv : HALMIRA_PLUGIN_PATH;

    int result = 0;
    {
        CHostedPlugin plugin;
        std::string message;
        if (!plugin.load(path, message)) {
            log.forward(true);
            std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
            if (!o.definition.empty())
                std::fprintf(stderr, "halmira-host: the start read the editor definition %s (see the log)\n",
                             o.definition.c_str());
            result = 1;
        } else {
            result = runOpenEditor(o, plugin, log);
        }
        plugin.unload();
    }
    log.forward(true);
    std::fflush(stdout);
    return result;
}
