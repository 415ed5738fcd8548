#include "UI/Views/CHostViewDisplay.h"

#include "Core/Base/KelLog.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CX11Display.h"

#include <memory>
#include <utility>
#include <vector>

namespace kel {

namespace {

// The host's window as the headless display sees it: nothing of ours listens to it.
class CStandInClient final : public platform::CSurfaceClient {
public:
    void surfaceEvent(const char*, const platform::CEventParams&) override {}
};

struct CHostDisplays {
    std::unique_ptr<platform::CX11Display> x11;
    std::unique_ptr<platform::CHeadlessDisplay> headless;
    CStandInClient standInClient;
    // The stand-in surfaces by the view they were made for; they go before their display.
    std::vector<std::pair<const platform::CHostView*, std::unique_ptr<platform::CSurface>>> standIns;
};

// Made on first use and destroyed by releaseAll, never by a static destructor: the displays
// join the main run loop, which must not outlive them.
CHostDisplays*& hostDisplays() {
    static CHostDisplays* displays = nullptr;
    return displays;
}

CHostDisplays& ensureDisplays() {
    CHostDisplays*& displays = hostDisplays();
    if (!displays) displays = new CHostDisplays;
    return *displays;
}

platform::CDisplay* headlessFor(const platform::CHostView& view) {
    CHostDisplays& d = ensureDisplays();
    if (!d.headless) {
        d.headless = std::make_unique<platform::CHeadlessDisplay>();
        d.headless->attachToRunLoop(&CMainRunLoop::main());
    }
    if (!view.headless) {
        platform::CSurfaceDesc desc;
        desc.client = &d.standInClient;
        desc.frame = view.standInFrame;
        desc.title = "Host";
        std::string message;
        std::unique_ptr<platform::CSurface> surface = d.headless->createSurface(desc, &message);
        if (!surface) {
            logLine("The host's stand-in view was not made: %s", message.c_str());
            return nullptr;
        }
        // A host shows its window before it hands the view to the plug-in.
        surface->show();
        view.headless = surface.get();
        d.standIns.emplace_back(&view, std::move(surface));
    }
    return d.headless.get();
}

} // namespace

platform::CDisplay* CHostViewDisplay::forHostView(const platform::CHostView& view) {
    if (view.headless) return view.headless->isGone() ? nullptr : &view.headless->display();
    if (view.standInHeadless) return headlessFor(view);
    if (!view.xWindow) return nullptr;
    CHostDisplays& d = ensureDisplays();
    if (!d.x11) {
        std::string why;
        d.x11 = platform::CX11Display::connect(nullptr, &why);
        if (!d.x11) {
            logLine("The editor cannot reach the host's X display: %s", why.c_str());
            return nullptr;
        }
        // With a display, the clipboard is the CLIPBOARD selection.
        d.x11->installGeneralPasteboard();
        d.x11->attachToRunLoop(&CMainRunLoop::main());
    }
    return d.x11.get();
}

void CHostViewDisplay::releaseAll() {
    CHostDisplays*& displays = hostDisplays();
    if (!displays) return;
    for (auto& [view, surface] : displays->standIns) {
        surface->setDontNeedDestroy();
        surface.reset();
    }
    displays->standIns.clear();
    if (displays->headless) displays->headless->attachToRunLoop(nullptr);
    if (displays->x11) displays->x11->attachToRunLoop(nullptr);
    delete displays;
    displays = nullptr;
}

} // namespace kel
