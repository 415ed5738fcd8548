// halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S] [--ui-scale V]
//                     [--size WxH] [--frames N] [--workers N] [--dump] [--script FILE]
//                     [--open-window VIEW:TEMPLATE]... [--open ID]... [--group N] [--preset FILE.cpf]
//                     [--state-in FILE] [--state-out FILE] [--demo] [--record FILE]
//                     [--watch OBJECT:ATTR]... [--reopen-script FILE]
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
//                          the definition's; times the backing and the visual scale (1 when not
//                          given) at most 16384 pixels a side; not below the editor's smallest
//                          window (refused with both sizes named)
//   --frames N             render ticks before the script and the PNG (0 to 100000)
//   --workers N            forces the paint's worker budget (0 to 1024)
//   --dump                 the view dump of the editor's root view (to the log)
//   --script FILE          an input script run against the editor's window after the ticks
//                          (headless only); its "png FILE" writes the other open windows beside
//                          FILE and prints their lines as --png does, its "window N" sends the
//                          input that follows to the open window N in the order of those files
//                          (0 the editor's own window), its "move-to VIEW FX FY" moves the
//                          pointer to a point of the view of that full name in that window (FX,
//                          FY fractions of its rectangle; "LIST[N]" or "LIST[=TEXT]" a row of a
//                          list, ".PATH" below that window's root view), its "move-by DX DY"
//                          moves it from where it is, its "dump" writes that window's view
//                          dump to the log, and its "answer PATH..." and "cancel" lines decide
//                          the editor's next file dialog (the editor answers its dialogs from
//                          that queue on the headless display)
//   --open-window VIEW:TEMPLATE
//                          before the ticks, asks the editor's shared window data to open the
//                          run-time template as the child "popup-N" of the view VIEW (a full
//                          name), anchored at the view's bottom-left corner on the screen as a
//                          view anchors its popups; repeatable, opened in the given order
//   --open ID              before the ticks (after --open-window), opens the editor's tool window
//                          whose window position id is ID (settings "global-settings", the
//                          preset managers "preset-manager", "eq-presets", ..., "uicolor-editor",
//                          "specstatic-editor", as far as the editor has them) as its button does;
//                          an ID the editor lacks fails with the list of those it has; repeatable.
//                          A window already open is brought to the front, once ("open ID: already
//                          open as window N, brought to the front" on standard output); where the
//                          editor puts the window in place of another (one preset window for
//                          another), "open ID: window N, in place of OTHER". A script's "open ID"
//                          lines do the same
//   --group N              the editor shows channel group N (1 for the first) from the first paint
//                          on, as its group selector does; a group the instance's routing gives
//                          no channels fails, naming the groups it has
//   --preset FILE.cpf      a preset file, restored into the instance before the editor opens (and
//                          before --state-in), as render takes it
//   --demo                 the instance plays the built-in demo signal of render --demo, looped, in
//                          blocks of 512 frames on a render thread, each render tick's audio
//                          rendered at that tick, so spectrum and meters move; headless, the ticks
//                          run on the virtual clock and every run renders and draws the same
//   --state-in FILE        a saved state (or a preset file), restored into the instance before the
//                          editor opens, as a host restores its project: the editor opens at the
//                          window size stored there
//   --state-out FILE       the instance's state, saved when the editor has closed (after the
//                          ticks and the script) as a host saves its project; only when the run
//                          succeeded
//   --record FILE          what each "mark NAME" line of the scripts finds, appended to FILE (made
//                          afresh): "mark NAME"; "group N" for the channel group the editor
//                          shows (from 1); "undo POSITION COUNT" and "undo-title I TITLE" for
//                          the editor's copy of the undo history; "host LINE" for each automation
//                          call (requests, gestures, reported values), forwarded notification and
//                          view size request the instance made of the host since the previous mark; "param ID
//                          VALUE TEXT" for every host parameter (its normalised value and its text); "attr
//                          OBJECT ATTR VALUE" for each --watch; "window I NAME X Y W H" for each
//                          open window of the editor, numbered as a script's "window N" takes them
//   --watch OBJECT:ATTR    an attribute of an editor object (a full name) for the marks; repeatable
//   --watch-value BRIDGE:GROUP:ELEMENT
//                          for the marks, the value of a parameter as the editor's bridge (a full
//                          name) holds it from the instance, channel group and element counted
//                          from 1: "value BRIDGE GROUP ELEMENT VALUE TEXT"; repeatable
//   --reopen-script FILE   after the script, the editor is closed and opened again on the same
//                          instance, as a host closes and reopens a plug-in's window; after its
//                          first paint and the ticks this script runs against it (headless only)
//
// On a real X server the harness's window is the host's view and follows the editor's size
// requests (its grip, a stored size): it takes the size asked for, prints "view size WxH" (points)
// on standard output, and hands the size made back to the editor, which lays out at it. As a
// host's view it takes its size from the editor alone: its size hints pin it there (minimum =
// maximum, moved with each size the editor asks for), and a resize by the desktop all the same is
// undone, the window asking for the editor's size again.
//
// Headless, the editor's web addresses are not opened: the log names them when the editor closes.
//
// What no host offers goes to the library through the environment it reads at its start:
// HALMIRA_LOG_FILE (the log, which the harness follows), HALMIRA_BACKING_SCALE, HALMIRA_VIRTUAL_CLOCK,
// HALMIRA_PAINT_WORKERS and HALMIRA_EDITOR_DEFINITION.
//
// The first-render line of the log goes to standard output, every other log line to standard
// error. Without --headless the command stays open until the top-level window is closed, or until
// the X server goes away ("display connection lost", status 1).
// Exit status 0 on success; 1 when a value is wrong (out of range, not a number, a file that is
// not a readable regular file of bounded size, a PNG that cannot be written; the message names the
// option and the value), the editor could not open or a step failed; 2 when the command line is
// malformed (an unknown option, a value missing, --png or --script without --headless). A PNG is
// written whole or not at all, and a failed --png leaves none of its files.
#include "HostEditor.h"

#include "HostDemo.h"

#include "Fakes/CFakeController.h"
#include "Fakes/CHostedPlugin.h"
#include "HostFiles.h"
#include "HostInstance.h"
#include "HostState.h"

#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Display.h"
#include "Platform/HostViewProbe.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
    "                           [--script FILE] [--open-window VIEW:TEMPLATE]... [--open ID]...\n"
    "                           [--group N] [--preset FILE.cpf] [--state-in FILE] [--state-out FILE]\n"
    "                           [--demo] [--record FILE] [--watch OBJECT:ATTR]... [--reopen-script FILE]\n"
    "                           [--watch-value BRIDGE:GROUP:ELEMENT]...\n";

// The render timer's rate in the editor definitions.
constexpr double kRenderTickSeconds = 1.0 / 40.0;
// The demo's rate (the stand-in controller's) and the host's block size.
constexpr double kDemoRate = 48000.0;
constexpr int32_t kDemoBlock = 512;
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
    // Whether the library has written text into the log so far.
    bool contains(const std::string& text) const {
        std::ifstream in(m_path, std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return all.find(text) != std::string::npos;
    }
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

// The harness's window as a host's view that follows the plug-in's size requests: each request
// resizes the window at once (the line "view size WxH" on standard output names the size made,
// in points), and the size made is handed to the editor on the host's next idle turn, outside
// the editor's own call that asked, so that the editor lays out at what the host made.
class CHostViewSizer {
public:
    explicit CHostViewSizer(CSurface* top) : m_top(top) {}
    AAX_Result request(const AAX_Point& size) {
        if (!m_top || !(size.horizontal >= 1.0f) || !(size.vertical >= 1.0f)) return kAAX_Unavailable;
        CRectD frame = m_top->frame();
        frame.width = size.horizontal;
        frame.height = size.vertical;
        std::string error;
        if (!m_top->setFrame(frame, &error)) {
            std::fprintf(stderr, "halmira-host: the view could not take %gx%g: %s\n", frame.width,
                         frame.height, error.c_str());
            return kAAX_Unavailable;
        }
        m_made = m_top->frame();
        m_pending = true;
        std::printf("view size %gx%g\n", m_made.width, m_made.height);
        std::fflush(stdout);
        return kAAX_Success;
    }
    // Tells the editor the size made since the last turn; false after telling why. [main thread]
    bool confirm(CHostViewProbe* probe) {
        if (!m_pending || !probe) return true;
        m_pending = false;
        std::string error;
        if (probe->hostViewResized(m_made.width, m_made.height, &error)) return true;
        std::fprintf(stderr, "halmira-host: the editor refused the view's size: %s\n", error.c_str());
        return false;
    }

private:
    CSurface* m_top;
    CRectD m_made;
    bool m_pending = false;
};

struct CEditorOptions {
    std::string definition, png, script, scriptText, stateIn, stateOut, preset, record, reopenScript,
        reopenScriptText;
    std::vector<std::pair<std::string, std::string>> watches; // object, attribute
    struct CValueWatch {
        std::string bridge;
        int32_t group = 0, element = 0;
    };
    std::vector<CValueWatch> valueWatches;
    std::vector<std::pair<std::string, std::string>> openWindows; // requester, template
    std::vector<std::string> toolWindows;                         // window position ids
    int32_t group = -1;                                           // from 0; -1: the instance's
    bool headless = false, dump = false, demo = false;
    double scale = 1.0;
    double uiScale = 0.0; // 0: the user's setting
    int32_t width = 0, height = 0;
    int32_t frames = 40;
    int32_t workers = -1;
};

// The largest window the options may ask for, in pixels a side (layout units times the backing
// and the visual scale): the most a window's tile grid covers, and a framebuffer of 1 GiB.
constexpr double kMaxWindowPixels = 16384.0;
// A definition or a script far larger than these is not one.
constexpr size_t kMaxDefinitionBytes = size_t(16) << 20;
constexpr size_t kMaxScriptBytes = size_t(1) << 20;

// A refused command line: status 2 for one that is malformed (an unknown option, a value
// missing, an option the mode does not take), 1 for a value that is wrong; the message names the
// option and the value.
struct CRefusal {
    int status = 0;
    std::string message;
};

CRefusal usageError(const std::string& message) {
    return {2, message};
}

CRefusal badValue(const std::string& option, const std::string& value, const std::string& why) {
    return {1, option + " \"" + value + "\": " + why};
}

// A whole decimal number, finite, with nothing before or after it.
bool parseReal(const char* text, double& value) {
    if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(value);
}

// Decimal digits only, from lo to hi. With end, stops at the first character that is not a
// digit and says where; without, nothing may follow the digits.
bool parseCount(const char* text, long lo, long hi, long& value, const char** end = nullptr) {
    const char* p = text;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > hi) return false;
    }
    if (end)
        *end = p;
    else if (*p)
        return false;
    return p != text && value >= lo;
}

CRefusal parseOptions(int argc, char** argv, int first, CEditorOptions& o) {
    o.scale = CDisplay::configuredBackingScale();
    bool sizeGiven = false;
    std::string sizeText;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            o.headless = true;
            continue;
        }
        if (arg == "--dump") {
            o.dump = true;
            continue;
        }
        if (arg == "--demo") {
            o.demo = true;
            continue;
        }
        static const char* const withValue[] = {
            "--definition", "--png",    "--script",  "--open-window", "--scale",         "--ui-scale",
            "--size",       "--frames", "--workers", "--state-in",    "--state-out",     "--open",
            "--group",      "--preset", "--record",  "--watch",       "--reopen-script", "--watch-value"};
        if (std::find_if(std::begin(withValue), std::end(withValue),
                         [&](const char* name) { return arg == name; }) == std::end(withValue))
            return usageError("unknown option \"" + arg + "\"");
        if (i + 1 >= argc) return usageError(arg + " needs a value");
        const std::string value = argv[++i];
        const char* text = value.c_str();
        if (arg == "--definition") {
            // The library reads it at its start; a file it cannot take is named here, before.
            std::vector<uint8_t> bytes;
            std::string why;
            if (!readRegularFile(value, kMaxDefinitionBytes, bytes, why)) return badValue(arg, value, why);
            o.definition = value;
        } else if (arg == "--script") {
            std::vector<uint8_t> bytes;
            std::string why;
            if (!readRegularFile(value, kMaxScriptBytes, bytes, why)) return badValue(arg, value, why);
            o.script = value;
            o.scriptText.assign(bytes.begin(), bytes.end());
        } else if (arg == "--reopen-script") {
            std::vector<uint8_t> bytes;
            std::string why;
            if (!readRegularFile(value, kMaxScriptBytes, bytes, why)) return badValue(arg, value, why);
            o.reopenScript = value;
            o.reopenScriptText.assign(bytes.begin(), bytes.end());
        } else if (arg == "--record") {
            std::string why;
            if (!checkOutputPath(value, why)) return badValue(arg, value, why);
            o.record = value;
        } else if (arg == "--watch") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
                return badValue(arg, value, "not OBJECT:ATTR");
            o.watches.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else if (arg == "--watch-value") {
            const size_t second = value.rfind(':');
            const size_t first =
                second == std::string::npos || second == 0 ? std::string::npos : value.rfind(':', second - 1);
            long g = 0, e = 0;
            if (first == std::string::npos || first == 0 ||
                !parseCount(value.substr(first + 1, second - first - 1).c_str(), 1, 8, g) ||
                !parseCount(value.substr(second + 1).c_str(), 1, 1024, e))
                return badValue(arg, value, "not BRIDGE:GROUP:ELEMENT (group 1 to 8, element 1 to 1024)");
            o.valueWatches.push_back({value.substr(0, first), int32_t(g - 1), int32_t(e - 1)});
        } else if (arg == "--state-in") {
            // Read again when the instance exists; a file it cannot be is named here, before.
            std::vector<uint8_t> bytes;
            std::string why;
            if (!readRegularFile(value, kMaxStateFileBytes, bytes, why)) return badValue(arg, value, why);
            o.stateIn = value;
        } else if (arg == "--preset") {
            std::vector<uint8_t> bytes;
            std::string why;
            if (!readRegularFile(value, kMaxStateFileBytes, bytes, why)) return badValue(arg, value, why);
            o.preset = value;
        } else if (arg == "--open") {
            o.toolWindows.push_back(value);
        } else if (arg == "--group") {
            long n = 0;
            if (!parseCount(text, 1, 8, n)) return badValue(arg, value, "not a channel group from 1 to 8");
            o.group = int32_t(n - 1);
        } else if (arg == "--state-out") {
            std::string why;
            if (!checkOutputPath(value, why)) return badValue(arg, value, why);
            o.stateOut = value;
        } else if (arg == "--png") {
            std::string why;
            if (!checkOutputPath(value, why)) return badValue(arg, value, why);
            o.png = value;
        } else if (arg == "--open-window") {
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
                return badValue(arg, value, "not VIEW:TEMPLATE");
            o.openWindows.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else if (arg == "--scale") {
            if (!parseReal(text, o.scale) || !(o.scale >= 1.0 && o.scale <= 4.0))
                return badValue(arg, value, "not a backing scale (a number from 1 to 4)");
        } else if (arg == "--ui-scale") {
            if (!parseReal(text, o.uiScale) || !(o.uiScale >= 0.5 && o.uiScale <= 4.0))
                return badValue(arg, value, "not a visual scale (a number from 0.5 to 4)");
        } else if (arg == "--size") {
            long w = 0, h = 0;
            const char* x = nullptr;
            if (!parseCount(text, 1, 16384, w, &x) || *x != 'x' || !parseCount(x + 1, 1, 16384, h))
                return badValue(arg, value, "not WxH with each from 1 to 16384");
            o.width = int32_t(w);
            o.height = int32_t(h);
            sizeGiven = true;
            sizeText = value;
        } else if (arg == "--frames") {
            long n = 0;
            if (!parseCount(text, 0, 100000, n)) return badValue(arg, value, "not a count from 0 to 100000");
            o.frames = int32_t(n);
        } else { // --workers, as far as the library takes a forced budget
            long n = 0;
            if (!parseCount(text, 0, 1024, n)) return badValue(arg, value, "not a count from 0 to 1024");
            o.workers = int32_t(n);
        }
    }
    // Scripted input and the PNG go through the headless display only: a real server has its own
    // input, and its window is read back by the X tools.
    if (!o.headless && !o.script.empty()) return usageError("--script needs --headless");
    if (!o.headless && !o.reopenScript.empty()) return usageError("--reopen-script needs --headless");
    if (!o.headless && !o.png.empty()) return usageError("--png needs --headless");
    if (sizeGiven) {
        const double visual = o.uiScale > 0.0 ? o.uiScale : 1.0;
        const double w = double(o.width) * o.scale * visual, h = double(o.height) * o.scale * visual;
        if (w > kMaxWindowPixels || h > kMaxWindowPixels) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "at backing scale %g and visual scale %g the window would be %.0f x %.0f pixels, "
                          "at most %.0f a side",
                          o.scale, visual, w, h, kMaxWindowPixels);
            return badValue("--size", sizeText, why);
        }
    }
    return {};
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
// With written, file and each file written here are added to it.
bool writeOtherWindows(CHostViewProbe& probe, const std::string& file, std::string* error,
                       std::vector<std::string>* written = nullptr) {
    if (written) written->push_back(file);
    const int32_t count = probe.windowCount();
    for (int32_t i = 1; i < count; ++i) {
        if (!probe.writeWindowPng(i, popupFileName(file, i), error)) return false;
        if (written) written->push_back(popupFileName(file, i));
        std::string name;
        CRectD frame;
        probe.windowInfo(i, name, frame);
        std::printf("popup %d: %s at %g,%g size %gx%g\n", i, name.c_str(), frame.x, frame.y, frame.width,
                    frame.height);
    }
    std::fflush(stdout);
    return true;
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

// Writes what each "mark NAME" line of the scripts finds to --record's file: the undo history the
// editor holds, what the instance asked of the host since the previous mark, every host
// parameter, the watched attributes and the open windows.
class CMarkRecorder {
public:
    CMarkRecorder(const CEditorOptions& o, CHostedEditor& editor, CFakeViewContainer& container)
        : m_options(o), m_editor(editor), m_container(container) {}
    // Makes the file afresh; false with a message. [main thread]
    bool start(std::string& message) {
        if (m_options.record.empty()) return true;
        std::ofstream out(m_options.record, std::ios::binary | std::ios::trunc);
        if (!out) message = "--record " + m_options.record + ": cannot be written";
        return bool(out);
    }
    // The script's mark hook for the editor behind probe; null without --record, so that a
    // script's marks fail then. [main thread]
    std::function<bool(const std::string&, std::string*)> hook(CHostViewProbe& probe) {
        if (m_options.record.empty()) return {};
        return
            [this, &probe](const std::string& name, std::string* error) { return mark(probe, name, error); };
    }

private:
    bool mark(CHostViewProbe& probe, const std::string& name, std::string* error) {
        std::ostringstream out;
        out << "mark " << name << "\n";
        out << "group " << probe.shownGroup() + 1 << "\n";
        std::vector<std::string> titles;
        int32_t position = 0;
        if (probe.undoHistory(titles, position)) {
            out << "undo " << position << " " << titles.size() << "\n";
            for (size_t i = 0; i < titles.size(); ++i) out << "undo-title " << i << " " << titles[i] << "\n";
        }
        // The instance's calls into the host since the previous mark; attaching and querying are
        // no edits.
        const std::vector<std::string> calls = m_editor.controller().log().lines();
        for (size_t i = m_callsSeen; i < calls.size(); ++i) {
            const std::string& line = calls[i];
            // A notification the instance forwards (its view's new size among them) is kept too.
            if (line.rfind("Controller.ForwardNotification", 0) == 0) {
                out << "host " << line << "\n";
                continue;
            }
            if (line.rfind("Automation.", 0) != 0 || line.rfind("Automation.AttachControl", 0) == 0 ||
                line.rfind("Automation.DetachControl", 0) == 0 ||
                line.rfind("Automation.QueryGesture", 0) == 0)
                continue;
            out << "host " << line << "\n";
        }
        m_callsSeen = calls.size();
        const std::vector<std::string> viewCalls = m_container.log().lines();
        for (size_t i = m_viewCallsSeen; i < viewCalls.size(); ++i)
            if (viewCalls[i].rfind("View.RequestViewSize", 0) == 0) out << "host " << viewCalls[i] << "\n";
        m_viewCallsSeen = viewCalls.size();
        if (AAX_IACFEffectParameters_V3* params = m_editor.params()) {
            char value[40];
            for (const std::string& id : hostParameterIds(params)) {
                double normalized = 0.0;
                CFakeHostString text;
                params->hostParamCurrentValue(id.c_str(), &normalized);
                params->hostParamCurrentText(id.c_str(), &text, 64);
                std::snprintf(value, sizeof value, "%.9g", normalized);
                out << "param " << id << " " << value << " " << text.Get() << "\n";
            }
        }
        for (const auto& [object, attr] : m_options.watches) {
            std::string value, why;
            if (probe.readAttribute(object, attr, value, &why))
                out << "attr " << object << " " << attr << " " << value << "\n";
            else
                out << "attr-missing " << object << " " << attr << " " << why << "\n";
        }
        for (const CEditorOptions::CValueWatch& w : m_options.valueWatches) {
            double v = 0.0;
            std::string shown, why;
            char number[40];
            if (probe.readBridgeValue(w.bridge, w.group, w.element, v, shown, &why)) {
                std::snprintf(number, sizeof number, "%.9g", v);
                out << "value " << w.bridge << " " << w.group + 1 << " " << w.element + 1 << " " << number
                    << " " << shown << "\n";
            } else {
                out << "value-missing " << w.bridge << " " << w.group + 1 << " " << w.element + 1 << " "
                    << why << "\n";
            }
        }
        for (int32_t i = 0; i < probe.windowCount(); ++i) {
            std::string window;
            CRectD frame;
            if (probe.windowInfo(i, window, frame))
                out << "window " << i << " " << window << " " << frame.x << " " << frame.y << " "
                    << frame.width << " " << frame.height << "\n";
        }
        std::ofstream file(m_options.record, std::ios::binary | std::ios::app);
        file << out.str();
        if (!file) {
            if (error) *error = "--record " + m_options.record + ": not written";
            return false;
        }
        return true;
    }

    const CEditorOptions& m_options;
    CHostedEditor& m_editor;
    CFakeViewContainer& m_container;
    size_t m_callsSeen = 0, m_viewCallsSeen = 0;
};

// Says on standard output what an opening of a tool window came to when it was more than a new
// window: one already open brought to the front, or one the editor put in place of others.
void reportToolWindow(const std::string& id, const CToolWindowOpened& opened) {
    if (opened.wasOpen) {
        std::printf("open %s: already open as window %d, brought to the front\n", id.c_str(), opened.window);
    } else if (!opened.replaced.empty()) {
        std::string others;
        for (const std::string& other : opened.replaced) others += (others.empty() ? "" : ", ") + other;
        std::printf("open %s: window %d, in place of %s\n", id.c_str(), opened.window, others.c_str());
    } else {
        return;
    }
    std::fflush(stdout);
}

// Runs a script against the editor behind probe; relative paths in it are in its folder.
// False after telling why. [main thread]
bool runEditorScript(CHostViewProbe& probe, const std::string& file, const std::string& text,
                     CMarkRecorder& marks, CLogFollower& log) {
    const size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : file.substr(0, slash);
    std::string error;
    const bool ok = probe.runScript(
        text, base, &error,
        [&](const std::string& path, std::string* message) {
            return writeOtherWindows(probe, path, message);
        },
        marks.hook(probe), reportToolWindow);
    log.forward();
    if (!ok) std::fprintf(stderr, "halmira-host: script %s: %s\n", file.c_str(), error.c_str());
    return ok;
}

// The editor, open in the view, driven through its probe until the run is over.
int driveEditor(const CEditorOptions& o, const CHostView& view, CHostedPlugin& plugin, CLogFollower& log,
                CSurface* top, CTopLevelClient& topClient, CMainRunLoop* ownLoop, CDemoPlayer* demo,
                CMarkRecorder& marks, CHostViewSizer& sizer) {
    CHostViewProbe& probe = *view.probe;
    std::string error;
    // Both hold from the first paint on, which sets the window's scale and size up.
    if (o.uiScale > 0.0 && !probe.setVisualScale(o.uiScale, &error)) {
        std::fprintf(stderr, "halmira-host: --ui-scale: %s\n", error.c_str());
        return 1;
    }
    if (o.width > 0 && !probe.setLayoutSize(o.width, o.height, &error)) {
        std::fprintf(stderr, "halmira-host: --size: %s\n", error.c_str());
        return 1;
    }
    if (o.group >= 0 && !probe.selectGroup(o.group, &error)) {
        std::fprintf(stderr, "halmira-host: --group: %s\n", error.c_str());
        return 1;
    }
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
    for (const std::string& id : o.toolWindows) {
        CToolWindowOpened outcome;
        if (!probe.openToolWindow(id, kHostFrame.x, kHostFrame.y, &outcome, &error)) {
            std::fprintf(stderr, "halmira-host: --open %s: %s\n", id.c_str(), error.c_str());
            return 1;
        }
        reportToolWindow(id, outcome);
    }
    // Each render tick renders the audio up to its time, after the editor's own timers of that
    // moment: what a tick draws is the audio of the ticks before it.
    if (demo) {
        probe.setPeriodicCall(kRenderTickSeconds, [demo, ticks = int64_t(0)]() mutable {
            demo->advance(double(++ticks) * kRenderTickSeconds);
        });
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
        while (!g_interrupted && !topClient.closed && view.probe && !top->display().isConnectionLost()) {
            plugin.pump();
            if (!sizer.confirm(view.probe)) return 1;
            log.forward();
            ownLoop->runFor(0.01);
        }
        // When the server goes, the library's connection may hear of it first and close the
        // editor while our own watcher's pump is still queued: one round trip on our connection
        // tells a lost server from a closed editor, whichever side noticed first.
        if (!top->display().isConnectionLost())
            if (auto* x11 = dynamic_cast<CX11Display*>(&top->display())) x11->sync();
        // The server went away, and every window with it.
        if (top->display().isConnectionLost()) {
            log.forward(true);
            std::fprintf(stderr, "halmira-host: display connection lost\n");
            return 1;
        }
        if (!view.probe) return 0;
    }
    if (o.dump) probe.dump();
    int result = 0;
    if (!o.script.empty() && !runEditorScript(probe, o.script, o.scriptText, marks, log)) result = 1;
    return result;
}

// The editor's windows as --png writes them; false after telling why. [main thread]
bool writeEditorPngs(const CEditorOptions& o, CHostViewProbe& probe) {
    std::string error;
    std::vector<std::string> written;
    if (!probe.writeWindowPng(0, o.png, &error) || !writeOtherWindows(probe, o.png, &error, &written)) {
        std::fprintf(stderr, "halmira-host: --png %s: %s\n", o.png.c_str(), error.c_str());
        // All the windows or none: a set cut short is not left behind.
        for (const std::string& path : written) std::remove(path.c_str());
        return false;
    }
    return true;
}

// Closes the editor after the script and opens it again on the same instance, as a host closes
// and reopens the plug-in's window; then the first paint, the ticks and the second script.
int reopenEditor(const CEditorOptions& o, const CHostView& view, CHostedPlugin& plugin, CHostedEditor& editor,
                 CFakeViewContainer& container, CLogFollower& log, CDemoPlayer* demo, CMarkRecorder& marks) {
    if (view.probe) view.probe->setPeriodicCall(0.0, {});
    editor.closeView();
    plugin.pump();
    log.forward();
    std::string message;
    if (!editor.reopenView(plugin.effect(), &container, message)) {
        std::fprintf(stderr, "halmira-host: reopening the editor: %s\n", message.c_str());
        return 1;
    }
    log.forward();
    if (!view.probe) {
        std::fprintf(stderr, "halmira-host: the editor did not open again in the view\n");
        return 1;
    }
    CHostViewProbe& probe = *view.probe;
    if (demo) {
        probe.setPeriodicCall(
            kRenderTickSeconds, [demo, start = demo->framesRendered(), ticks = int64_t(0)]() mutable {
                demo->advance(double(start) / kDemoRate + double(++ticks) * kRenderTickSeconds);
            });
    }
    probe.exposeAll();
    probe.runFor(double(o.frames) * kRenderTickSeconds);
    log.forward();
    return runEditorScript(probe, o.reopenScript, o.reopenScriptText, marks, log) ? 0 : 1;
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
            desc.titleBar = true;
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
    CHostViewSizer sizer(top.get());
    if (top) container.resizeView = [&sizer](const AAX_Point& size) { return sizer.request(size); };

    int result = 0;
    {
        CDemoPlayer demo;
        CHostedEditor editor;
        CMarkRecorder marks(o, editor, container);
        std::string message;
        // As render restores them: the preset, then the state.
        const auto restore = [&o](AAX_IACFEffectParameters_V3* params, std::string& why) {
            return (o.preset.empty() || applyStateFile(params, o.preset, "preset", why)) &&
                   (o.stateIn.empty() || applyStateFile(params, o.stateIn, "state file", why));
        };
        if (!editor.open(plugin.effect(), &container, message, restore)) {
            std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
            result = 1;
        } else {
            // No turn of the library's loop yet: the settings below must hold from the first
            // paint on.
            log.forward();
            if (!hostView.probe) {
                std::fprintf(stderr, "halmira-host: the editor did not open in the view\n");
                result = 1;
            } else if (o.demo &&
                       !demo.start(plugin.effect(), editor.params(), kDemoRate, kDemoBlock, message)) {
                std::fprintf(stderr, "halmira-host: --demo: %s\n", message.c_str());
                result = 1;
            } else if (!marks.start(message)) {
                std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
                result = 1;
            } else {
                result = driveEditor(o, hostView, plugin, log, top.get(), topClient, &ownLoop,
                                     o.demo ? &demo : nullptr, marks, sizer);
                if (result == 0 && !o.reopenScript.empty())
                    result = reopenEditor(o, hostView, plugin, editor, container, log,
                                          o.demo ? &demo : nullptr, marks);
                if (result == 0 && !o.png.empty() && hostView.probe && !writeEditorPngs(o, *hostView.probe))
                    result = 1;
            }
        }
        // The render thread ends before the editor and the instance go.
        if (hostView.probe) hostView.probe->setPeriodicCall(0.0, {});
        demo.stop();
        if (o.demo && result == 0) {
            std::printf("demo: %lld frames rendered\n", static_cast<long long>(demo.framesRendered()));
            std::fflush(stdout);
        }
        editor.closeView();
        plugin.pump();
        log.forward();
        // Saved as a host saves its project once the editor is gone: what the editor stored on
        // the way (the window size) is in it.
        if (result == 0 && !o.stateOut.empty()) {
            std::vector<uint8_t> state;
            if (!editor.params() || !copyState(editor.params(), state)) {
                std::fprintf(stderr, "halmira-host: the state could not be saved\n");
                result = 1;
            } else if (!writeStateFile(o.stateOut, state, message)) {
                std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
                result = 1;
            }
        }
        editor.close();
        plugin.pump();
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
    if (const CRefusal refusal = parseOptions(argc, argv, first, o); refusal.status != 0) {
        std::fprintf(stderr, "halmira-host editor: %s\n", refusal.message.c_str());
        if (refusal.status == 2) std::fputs(kUsage, stderr);
        return refusal.status;
    }
    CLogFollower log;
    if (!log.create()) {
        std::perror("halmira-host: temporary log file");
        return 1;
    }
    setLibraryEnvironment(o, log.path());
    const std::string path = CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH);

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
        } else if (!o.definition.empty() &&
                   log.contains("HALMIRA_EDITOR_DEFINITION '" + o.definition + "' is not used")) {
            // The library keeps its built-in editor then; the definition asked for here is what
            // the run was for, so it fails.
            log.forward(true);
            std::fprintf(stderr, "halmira-host: the start refused the editor definition %s (see the log)\n",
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
