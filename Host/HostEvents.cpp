// halmira-host events [--headless --script FILE] [--scale B] [--seconds S]
//
// Opens a window of the harness (on the X display, or headless), embeds a content surface in it
// the way an editor embeds into its host's view (the "ParentWindow" record), paints a test
// pattern through the tile blit on every "paint", and prints each parameter set as it would reach
// a window object, one line per event: the name, then "name=value" in order. Keys that no window
// of ours takes are printed as "host received key ...". A real window runs until it is closed
// or S seconds (default: until interrupted) have passed; this is how a real X server is checked by
// hand. A headless run reads its events from the script, one loop turn per line, commands of one
// turn separated by ';':
//
//   scale B                      change the backing scale
//   move X Y                     pointer motion to root position X, Y (X pixels)
//   press|release BUTTON X Y T [ctrl,shift,alt]   button with server time T (ms)
//   scroll DY [DX]               fractional scroll at the pointer
//   key KEYSYM TEXT [mods]       keysym in hex, TEXT the typed text ("-" for none); with
//                                several characters (an input method's commit, keysym 0) each
//                                is one "key-press", in order
//   drop URI-LIST-LINE...        a drop of text/uri-list lines at the pointer
//   focus in|out, leave          focus change, pointer left
//   invalidate X Y W H           damage in points
//   snapshot PATH                the surface as PNG
//   warp X Y, hide-cursor, show-cursor, turn (a loop turn; every line ends with one)
#include "HostEvents.h"

#include "HostFiles.h"

#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Display.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kel;
using namespace kel::platform;

namespace {

std::string formatParam(const CEventParam& p) {
    std::string out = p.name;
    out.push_back('=');
    char buf[64];
    switch (p.kind) {
    case CEventParam::kInt:
        std::snprintf(buf, sizeof buf, "%d", p.intValue);
        out.append(buf);
        break;
    case CEventParam::kDouble:
        std::snprintf(buf, sizeof buf, "%g", p.doubleValue);
        out.append(buf);
        break;
    case CEventParam::kText:
        out.push_back('"');
        out.append(p.text);
        out.push_back('"');
        break;
    }
    return out;
}

// Stands in for a window object: prints, and paints the test pattern on "paint".
class CPrintingWindow final : public CSurfaceClient {
public:
    void surfaceEvent(const char* name, const CEventParams& params) override {
        std::string line = name;
        for (const CEventParam& p : params.values()) {
            line.push_back(' ');
            line.append(formatParam(p));
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (std::strcmp(name, "paint") == 0 && surface) paint();
        if (std::strcmp(name, "close-window") == 0) closed = true;
    }

    // Colour bars over a grey ramp: R, G, B and their mixes, so that a swapped channel shows.
    void paint() {
        int32_t w = surface->pixelWidth(), h = surface->pixelHeight();
        if (w <= 0 || h <= 0) return;
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                           {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                if (y < h * 2 / 3) {
                    const uint8_t* c = bars[(x * 8) / w];
                    p[0] = c[0], p[1] = c[1], p[2] = c[2];
                } else {
                    p[0] = p[1] = p[2] = uint8_t((x * 255) / std::max(1, w - 1));
                }
                p[3] = 255;
            }
        surface->blit(px.data(), w * 4, w, h, CPixelRect{0, 0, w, h}, 0, 0);
    }

    CSurface* surface = nullptr;
    bool closed = false;
};

uint32_t parseMods(const std::string& s) {
    uint32_t m = 0;
    if (s.find("ctrl") != std::string::npos) m |= kStateControl;
    if (s.find("shift") != std::string::npos) m |= kStateShift;
    if (s.find("alt") != std::string::npos) m |= kStateAlt;
    return m;
}

volatile std::sig_atomic_t g_interrupted = 0;

int runScript(CHeadlessDisplay& display, CSurface& surface, std::istream& script) {
    std::string fullLine;
    int lineNo = 0;
    while (std::getline(script, fullLine)) {
        ++lineNo;
        // The commands of one line run in one loop turn.
        std::istringstream commands(fullLine);
        for (std::string line; std::getline(commands, line, ';');) {
            std::istringstream in(line);
            std::string cmd;
            if (!(in >> cmd) || cmd[0] == '#') continue;
            bool ok = true;
            if (cmd == "scale") {
                double b = 0;
                ok = bool(in >> b);
                if (ok) display.setBackingScale(b);
            } else if (cmd == "move" || cmd == "press" || cmd == "release") {
                CPointerInput p;
                p.type = cmd == "move"    ? CPointerInput::kMotion
                         : cmd == "press" ? CPointerInput::kPress
                                          : CPointerInput::kRelease;
                if (cmd != "move") ok = bool(in >> p.button);
                ok = ok && bool(in >> p.rootX >> p.rootY);
                if (ok && cmd != "move") in >> p.timeMs;
                std::string mods;
                in >> mods;
                p.state = parseMods(mods);
                if (ok) display.injectPointer(surface, p);
            } else if (cmd == "scroll") {
                CPointerInput p;
                p.type = CPointerInput::kScroll;
                ok = bool(in >> p.scrollY);
                in >> p.scrollX;
                p.rootX = display.pointer().rootX;
                p.rootY = display.pointer().rootY;
                if (ok) display.injectPointer(surface, p);
            } else if (cmd == "key") {
                std::string keysym, text, mods;
                ok = bool(in >> keysym >> text);
                in >> mods;
                if (ok) {
                    CKeyInput k;
                    k.keysym = uint32_t(std::strtoul(keysym.c_str(), nullptr, 16));
                    k.text = text == "-" ? "" : text;
                    k.state = parseMods(mods);
                    display.injectKey(surface, k);
                }
            } else if (cmd == "drop") {
                std::string uri, list;
                while (in >> uri) {
                    list.append(uri);
                    list.append("\r\n");
                }
                if (!display.injectDrop(surface, "text/uri-list", list, display.pointer().rootX,
                                        display.pointer().rootY))
                    std::printf("drop refused\n");
            } else if (cmd == "focus") {
                std::string how;
                ok = bool(in >> how) && (how == "in" || how == "out");
                if (ok) display.injectFocus(surface, how == "in");
            } else if (cmd == "leave") {
                display.injectLeave(surface);
            } else if (cmd == "invalidate") {
                CRectD r;
                ok = bool(in >> r.x >> r.y >> r.width >> r.height);
                if (ok) surface.invalidate(r);
            } else if (cmd == "snapshot") {
                std::string path, error;
                ok = bool(in >> path);
                if (ok && !display.snapshotPng(surface, path, &error)) {
                    std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
                    return 1;
                }
            } else if (cmd == "warp") {
                double x = 0, y = 0;
                ok = bool(in >> x >> y);
                if (ok) display.warpPointer(x, y);
            } else if (cmd == "hide-cursor" || cmd == "show-cursor") {
                display.setCursorHidden(cmd == "hide-cursor");
            } else if (cmd != "turn") {
                ok = false;
            }
            if (!ok) {
                std::fprintf(stderr, "halmira-host: script line %d not understood: %s\n", lineNo,
                             line.c_str());
                return 2;
            }
        }
        CMainRunLoop::main().runUntilIdle();
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int runEvents(int argc, char** argv, int first) {
    bool headless = false;
    std::string scriptPath;
    double scale = CDisplay::configuredBackingScale();
    double seconds = -1;
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            scriptPath = argv[++i];
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: halmira-host events [--headless --script FILE] [--scale B] [--seconds S]\n");
            return 2;
        }
    }
    if (headless != !scriptPath.empty() || !(scale >= 1.0 && scale <= 4.0)) {
        std::fprintf(stderr,
                     "usage: halmira-host events [--headless --script FILE] [--scale B] [--seconds S]\n");
        return 2;
    }
    setPlatformLogSink([](const std::string& line) { std::printf("log: %s\n", line.c_str()); });
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();

    std::unique_ptr<CDisplay> display;
    if (headless) {
        display = std::make_unique<CHeadlessDisplay>();
    } else {
        std::string error;
        display = CX11Display::connect(nullptr, &error);
        if (!display) {
            std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
            return 1;
        }
    }
    display->setBackingScale(scale);
    display->attachToRunLoop(&loop);
    display->setHostKeyHandler(
        [](const CKeyInput& k) { std::printf("host received key 0x%x \"%s\"\n", k.keysym, k.text.c_str()); });

    // The harness's top-level window stands in for the host's view; the editor's surface is
    // embedded in it through the record a host passes as "ParentWindow".
    CPrintingWindow hostWindow, editor;
    CSurfaceDesc hostDesc;
    hostDesc.client = nullptr;
    hostDesc.frame = {100, 100, 790, 630};
    hostDesc.title = "halmira-host events";
    hostDesc.titleBar = true;
    std::string error;
    std::unique_ptr<CSurface> host = display->createSurface(hostDesc, &error);
    if (!host) {
        std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
        return 1;
    }
    host->setDontNeedDestroy();
    CHostView view;
    view.xWindow = headless ? 0 : host->nativeId();
    view.headless = headless ? host.get() : nullptr;
    CSurfaceDesc desc;
    desc.client = &editor;
    desc.host = &view;
    desc.frame = {0, 0, 790, 630};
    std::unique_ptr<CSurface> surface = display->createSurface(desc, &error);
    if (!surface) {
        std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
        return 1;
    }
    editor.surface = surface.get();
    host->show();
    surface->show();
    surface->takeFocus();

    int result = 0;
    if (headless) {
        // A folder, a device or a FIFO is no script: refused, not run as an empty one or waited on.
        std::vector<uint8_t> bytes;
        std::string why;
        if (!readRegularFile(scriptPath, size_t(1) << 20, bytes, why)) {
            std::fprintf(stderr, "halmira-host: --script \"%s\": %s\n", scriptPath.c_str(), why.c_str());
            return 1;
        }
        std::istringstream script(std::string(bytes.begin(), bytes.end()));
        // The first paint, as a newly shown window gets one.
        surface->invalidate(CRectD{0, 0, 790, 630});
        loop.runUntilIdle();
        result = runScript(static_cast<CHeadlessDisplay&>(*display), *surface, script);
    } else {
        std::signal(SIGINT, [](int) { g_interrupted = 1; });
        double end = seconds >= 0 ? loop.now() + seconds : 1e300;
        while (!g_interrupted && !editor.closed && !display->isConnectionLost() && loop.now() < end)
            loop.runFor(0.05);
        if (display->isConnectionLost()) {
            std::fprintf(stderr, "halmira-host: display connection lost\n");
            result = 1;
        }
    }
    surface->setDontNeedDestroy();
    surface.reset();
    host.reset();
    display->attachToRunLoop(nullptr);
    loop.runUntilIdle();
    std::fflush(stdout);
    return result;
}
