// halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S] [--ui-scale V]
//                     [--size WxH] [--frames N] [--workers N] [--dump] [--script FILE]
//                     [--open-window VIEW:TEMPLATE]...
//
// Opens the plug-in's editor as a host does: an instance (the parameters object on a stand-in
// controller), its GUI object, and a view container whose native view is the harness's
// top-level window (with --headless, a headless surface). The plug-in's code runs in this
// process, on the harness's own run loop: a headless run then runs on a virtual clock, N render
// ticks of 1/40 s (40 by default), so that what it draws is the same on every run.
//
//   --definition FILE.xml  compiled at start and used instead of the embedded editor definition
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
// The first-render line of the log goes to standard output, every other log line to standard
// error. Without --headless the command stays open until the top-level window is closed.
// Exit status 0 on success, 1 when the editor could not open or a step failed, 2 on a usage error.
#include "HostEditor.h"

#include "Fakes/CFakeController.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/AAX/CAudioWrapperAAXEditor.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CConsole.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Streams/CResourceMap.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CInputScript.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "Platform/CX11Display.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/UITypes.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

using namespace kel;
using namespace kel::platform;

namespace {

const char* const kUsage =
    "usage: halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S]\n"
    "                           [--ui-scale V] [--size WxH] [--frames N] [--workers N] [--dump]\n"
    "                           [--script FILE] [--open-window VIEW:TEMPLATE]...\n";

// The render timer's rate in the editor definitions.
constexpr double kRenderTickSeconds = 1.0 / 40.0;

// The library's log: the first-render line on standard output, the rest on standard error.
class CSplitConsole final : public CConsole {
public:
    void clear() override {}
    void write(const char* text) override {
        const bool firstRender = std::strstr(text, "First render time") != nullptr;
        std::fprintf(firstRender ? stdout : stderr, firstRender ? "%s\n" : "log: %s\n", text);
        if (firstRender) std::fflush(stdout);
    }
    CError* run() override { return nullptr; }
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

bool logged(CError* error) {
    if (!error) return false;
    CError::log(error);
    CError::destroy(error);
    return true;
}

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

// The instance and its editor, made through their create procedures and torn down in the
// order a host does.
class CHostedEditor {
public:
    ~CHostedEditor() { close(); }

    bool open(AAX_IACFViewContainer* container) {
        IACFUnknown* unknown = CAudioWrapperAAX::create();
        if (!unknown) return false;
        void* found = nullptr;
        if (unknown->QueryInterface(kIID_EffectParametersV3, &found) != kACF_Success || !found) return false;
        m_params = static_cast<AAX_IACFEffectParameters_V3*>(found);
        m_controller.setPlugin(m_params);
        m_controller.setAnswer(CFakeController::Answer::kImmediately);
        if (m_params->attachController(m_controller.unknown()) != kAAX_Success) return false;
        m_paramsAttached = true;

        IACFUnknown* guiUnknown = CAudioWrapperAAXEditor::create();
        if (!guiUnknown) return false;
        found = nullptr;
        if (guiUnknown->QueryInterface(kIID_EffectGUI, &found) != kACF_Success || !found) return false;
        m_gui = static_cast<AAX_IACFEffectGUI*>(found);
        if (m_gui->attachController(m_controller.unknown()) != kAAX_Success) return false;
        m_gui->attachViewContainer(container);
        m_editor = dynamic_cast<CAudioWrapperAAXEditor*>(m_gui);
        return m_editor && m_editor->windowRenderer();
    }

    void close() {
        if (m_gui) {
            m_gui->attachViewContainer(nullptr);
            m_gui->detachController();
            m_gui->Release();
            m_gui = nullptr;
            m_editor = nullptr;
        }
        if (m_params) {
            if (m_paramsAttached) m_params->detachController();
            m_params->Release();
            m_params = nullptr;
        }
    }

    CWindowRenderer* renderer() const {
        return m_editor ? dynamic_cast<CWindowRenderer*>(m_editor->windowRenderer()) : nullptr;
    }

private:
    CFakeController m_controller;
    AAX_IACFEffectParameters_V3* m_params = nullptr;
    bool m_paramsAttached = false;
    AAX_IACFEffectGUI* m_gui = nullptr;
    CAudioWrapperAAXEditor* m_editor = nullptr;
};

std::string narrowText(const CString& text) {
    const CString narrow = text.isWide() ? CString::initNarrowCopy(text) : text;
    return std::string(narrow.narrowData(), size_t(narrow.length()));
}

// Opens one template as a view of the editor opens its popups: through the shared window data
// (and its window opener), as the child "popup-N" of the view, with the view's bottom-left
// corner on the screen as the anchor. The host's window stands for the screen position of the
// editor's content, which sits at its top-left corner (an X host view's position is known to the
// server only). False with a message when the window was not made; an error of announcing the
// new window to the view is only logged, the window being open.
bool openRequestedWindow(CWindowRenderer& renderer, const CSurface& hostWindow, const std::string& viewName,
                         const std::string& templateName, int32_t number) {
    CView* root = renderer.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    CView* requester = dynamic_cast<CView*>(renderer.findObject(CString(viewName.c_str())));
    if (!shared || !requester || !requester->area()) {
        std::fprintf(stderr, "halmira-host: --open-window: %s\n",
                     shared ? "no view of that name" : "the editor has no shared window data");
        return false;
    }
    const double e = renderer.pixelScale() > 0.0 ? renderer.pixelScale() : 1.0;
    const CLayoutRect rect = requester->area()->totalRect();
    const CRectD origin = hostWindow.frame();
    CAttrMap attributes;
    attributes.findOrInsertCStr("opener")->value.setText(requester->getFullName());
    attributes.findOrInsertCStr("window-x")->value.setInt(int32_t(std::lround(origin.x + rect.x / e)));
    attributes.findOrInsertCStr("window-y")
        ->value.setInt(int32_t(std::lround(origin.y + (rect.y + rect.height) / e)));
    const std::string child = "popup-" + std::to_string(number);
    const bool failed = logged(shared->openWindow(requester->getFullName(), CString(templateName.c_str()),
                                                  CString(child.c_str()), &attributes, CString(), false));
    if (failed && !requester->findChild(CString(child.c_str()))) {
        std::fprintf(stderr, "halmira-host: --open-window: %s did not open\n", templateName.c_str());
        return false;
    }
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

// Every open window of the editor but the main one, in the order the shared data registered
// them: its pixels beside the main window's PNG, and where it is on standard output.
bool writeOtherWindows(CWindowRenderer& renderer, CHeadlessDisplay& display, const std::string& file) {
    CView* root = renderer.rootView();
    CWindowSharedData* shared = root ? root->windowSharedData() : nullptr;
    if (!shared) return true;
    const CStringArray names = shared->windowNames();
    int32_t number = 0;
    for (int32_t i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(renderer.findObject(names[i]));
        if (!window || window == &renderer || window->isMainWindow() || window->isCloseRequested()) continue;
        CSurface* surface = window->nativeWindow();
        if (!surface || surface->isGone() || !surface->isVisible()) continue;
        const std::string path = popupFileName(file, ++number);
        std::string error;
        if (!display.snapshotPng(*surface, path, &error)) {
            std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
            return false;
        }
        const CRectD frame = surface->frame();
        std::printf("popup %d: %s at %g,%g size %gx%g\n", number, narrowText(window->getFullName()).c_str(),
                    frame.x, frame.y, frame.width, frame.height);
    }
    std::fflush(stdout);
    return true;
}

int runOpenEditor(const CEditorOptions& o, CDisplay& display, CMainRunLoop& loop) {
    CTopLevelClient topClient;
    CSurfaceDesc topDesc;
    topDesc.client = &topClient;
    topDesc.frame = {100, 100, 790, 630};
    topDesc.title = "Halmira";
    std::string error;
    std::unique_ptr<CSurface> top = display.createSurface(topDesc, &error);
    if (!top) {
        std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
        return 1;
    }
    CHostView hostView;
    hostView.xWindow = o.headless ? 0 : top->nativeId();
    hostView.headless = o.headless ? top.get() : nullptr;
    CFakeViewContainer container;
    container.nativeView = &hostView;
    // A host shows its window before it hands the view to the plug-in.
    top->show();

    int result = 0;
    {
        CHostedEditor editor;
        if (!editor.open(&container)) {
            std::fprintf(stderr, "halmira-host: the editor did not open\n");
            result = 1;
        }
        CWindowRenderer* renderer = result == 0 ? editor.renderer() : nullptr;
        if (result == 0 && !renderer) {
            std::fprintf(stderr, "halmira-host: the editor has no window renderer\n");
            result = 1;
        }
        if (renderer) {
            // Both hold from the first paint on, which sets the window's scale and size up.
            if (o.uiScale > 0.0 && renderer->root())
                logged(renderer->root()->setAttrDouble(CString("VisualScale"), o.uiScale, true));
            if (o.width > 0 && renderer->rootView()) {
                logged(renderer->rootView()->setAttrInt(CString("width"), o.width, true));
                logged(renderer->rootView()->setAttrInt(CString("height"), o.height, true));
                logged(renderer->rootView()->updateLayout());
            }
            // The host's window takes the size of the editor's window.
            if (CSurface* content = renderer->contentSurface()) {
                CRectD frame = top->frame();
                frame.width = content->frame().width;
                frame.height = content->frame().height;
                top->setFrame(frame);
            }
            int32_t opened = 0;
            for (const auto& [view, templateName] : o.openWindows) {
                if (!openRequestedWindow(*renderer, *top, view, templateName, ++opened)) {
                    result = 1;
                    break;
                }
            }
            if (o.headless) {
                // The first paint, as a newly shown window gets one from a display server.
                if (CSurface* content = renderer->contentSurface()) {
                    const CRectD frame = content->frame();
                    content->invalidate(CRectD{0, 0, frame.width, frame.height});
                }
                loop.runFor(double(o.frames) * kRenderTickSeconds);
            } else {
                std::signal(SIGINT, [](int) { g_interrupted = 1; });
                while (!g_interrupted && !topClient.closed && renderer->contentSurface()) loop.runFor(0.05);
            }
            if (o.dump && renderer->rootView()) logged(renderer->rootView()->dump(nullptr, 0, nullptr));
            CSurface* content = renderer->contentSurface();
            if (!o.script.empty()) {
                std::ifstream in(o.script);
                std::stringstream text;
                text << in.rdbuf();
                CInputScript script;
                std::string base = o.script;
                const size_t slash = base.find_last_of('/');
                base = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
                if (!in) {
                    std::fprintf(stderr, "halmira-host: cannot read %s\n", o.script.c_str());
                    result = 1;
                } else if (!script.parse(text.str(), &error) || !content ||
                           !script.run(static_cast<CHeadlessDisplay&>(display), *content, loop, base, &error,
                                       [&](const std::string& path, std::string* message) {
                                           if (writeOtherWindows(
                                                   *renderer, static_cast<CHeadlessDisplay&>(display), path))
                                               return true;
                                           *message = "the other windows were not written";
                                           return false;
                                       })) {
                    std::fprintf(stderr, "halmira-host: script: %s\n", content ? error.c_str() : "no window");
                    result = 1;
                }
                content = renderer->contentSurface();
            }
            if (result == 0 && !o.png.empty() && o.headless) {
                if (!content) {
                    std::fprintf(stderr, "halmira-host: the editor has no window to write\n");
                    result = 1;
                } else if (!static_cast<CHeadlessDisplay&>(display).snapshotPng(*content, o.png, &error)) {
                    std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
                    result = 1;
                } else if (!writeOtherWindows(*renderer, static_cast<CHeadlessDisplay&>(display), o.png)) {
                    result = 1;
                }
            }
        }
        editor.close();
        loop.runUntilIdle();
    }
    top.reset();
    loop.runUntilIdle();
    return result;
}

} // namespace

int runEditor(int argc, char** argv, int first) {
    CEditorOptions o;
    if (!parseOptions(argc, argv, first, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> compiled;
    if (!o.definition.empty()) {
        CError* error = CDefinitionCompiler::compileFile(CString(o.definition.c_str()), compiled);
        if (error) {
            CError::print(error);
            CError::destroy(error);
            std::fprintf(stderr, "halmira-host: %s does not compile\n", o.definition.c_str());
            return 1;
        }
    }

    CSplitConsole console;
    setConsole(&console);
    CMainRunLoop& loop = CMainRunLoop::main();
    loop.bindToCurrentThread();
    CVirtualClock virtualClock;
    if (o.headless) loop.setClock(&virtualClock);
    if (o.workers >= 0) CWindowRenderer::setForcedWorkerBudget(o.workers);

    int result = 0;
    logged(registerAudioTypes());
    if (logged(processStartup(kHalmiraResources))) result = 1;
    logged(registerUITypes());
    if (result == 0 && !compiled.empty())
        CResourceMap::registerResource(CString("UserInterface.xml"), compiled.data(),
                                       int32_t(compiled.size()));

    std::unique_ptr<CDisplay> display;
    if (result == 0) {
        std::string error;
        if (o.headless)
            display = std::make_unique<CHeadlessDisplay>();
        else
            display = CX11Display::connect(nullptr, &error);
        if (!display) {
            std::fprintf(stderr, "halmira-host: %s\n", error.c_str());
            result = 1;
        }
    }
    if (display) {
        display->setBackingScale(o.scale);
        display->attachToRunLoop(&loop);
        // The editor's own windows open on the harness's connection: an X host view names a
        // window, not a connection of ours.
        CWindowRenderer::setDefaultDisplay(display.get());
        result = runOpenEditor(o, *display, loop);
        CWindowRenderer::setDefaultDisplay(nullptr);
        display->attachToRunLoop(nullptr);
        display.reset();
    }
    loop.runUntilIdle();
    processShutdown();
    CWindowRenderer::setForcedWorkerBudget(-1);
    loop.runUntilIdle();
    loop.setClock(nullptr);
    setConsole(nullptr);
    std::fflush(stdout);
    return result;
}
