#include "UI/Views/CWindowRenderer.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/App/UIScaleSetting.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/PlatformSurface.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CKeyFocusLock.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"
#include "UI/Views/CWindowSurfaceClient.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

constexpr const char* kWindowRendererHeader = "UI/CWindowRenderer";

const char* const kWindowRendererMsgNoRootView = "@kelstr_CWindow_init_NoRootView Unable to find root view.";
const char* const kMsgNoSectorMap = "@kelstr_CWindow_init_NoSectorMap Unable to find sector map.";
const char* const kMsgNoEventBridge =
    "@kelstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.";
const char* const kMsgInvalidMode = "@kelstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.";

// A visual scale is usable when it is a number whose magnitude exceeds epsilon times itself: not
// zero, not infinite, not NaN.
bool isUsableScale(double v) {
    return std::fabs(v) > kDoubleEpsilon * std::fabs(v) && std::isfinite(v);
}

} // namespace

double readUIScaleSetting() {
    CAppDataLocal* local = appDataLocal();
    if (!local) return 1.0;
    bool ok = false;
    const double scale = parseReal(readAppDataString(*local, CString("ui-scale"), CString("1.0")), &ok);
    // A factor outside the range the selector stores (a 0 kept by an older build) is no scale.
    return ok && isAcceptedUIScale(scale) ? scale : 1.0;
}

void CWindowRenderer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("is-retina-mode", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->attrIsRetinaMode(value),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setAttrHandler("x", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->attrPos(value, false),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setAttrHandler("y", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->attrPos(value, true),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventHandler("update-window-origin", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onUpdateWindowOrigin(),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    registerActivationEvents(record);
    registerInputEvents(record);
    record.setEventHandler("render-timer", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onRenderTimer(),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventParamHandler("paint", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onPaint(parameters),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventHandler("content-ready", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onContentReady(),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventParamHandler("update-window-bounds", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onUpdateWindowBounds(parameters),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventHandler("update-pixel-size", [](CObject* object) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onUpdatePixelSize(),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
    record.setEventParamHandler("update-window-scale", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onUpdateWindowScale(parameters),
                             KEL_LOC(kWindowRendererHeader, __LINE__));
    });
}

CWindowRenderer::CWindowRenderer() = default;

CWindowRenderer::~CWindowRenderer() {
    CKeyFocusLock::release(this);
    // Normally closed by the detachment already; a surface still here must not call back into
    // an object that is going.
    publishHostProbe(nullptr);
    if (m_ownedSurface) m_ownedSurface->setDontNeedDestroy();
    m_ownedSurface.reset();
}

namespace {
CWindowRenderer::CHostProbeFactory g_hostProbeFactory = nullptr;
} // namespace

void CWindowRenderer::setHostProbeFactory(CHostProbeFactory factory) {
    g_hostProbeFactory = factory;
}

void CWindowRenderer::publishHostProbe(const platform::CHostView* host) {
    // Only the probe this window published is taken back: another editor may own the view now.
    if (m_probeView && m_probeView->probe == m_hostProbe.get()) m_probeView->probe = nullptr;
    m_probeView = nullptr;
    if (!host || !m_isMainWindow) {
        m_hostProbe.reset();
        return;
    }
    if (!m_hostProbe && g_hostProbeFactory) m_hostProbe = g_hostProbeFactory(*this);
    if (!m_hostProbe) return;
    host->probe = m_hostProbe.get();
    m_probeView = host;
}

CView* CWindowRenderer::rootView() const {
    return dynamic_cast<CView*>(parent());
}

CError* CWindowRenderer::init() {
    KEL_TRY_IN(initSteps(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::initSteps() {
    if (CError* error = CObject::init()) return error;
    const CString& fullName = getFullName();
    if (fullName.isEmpty())
        logLine("Open window on: %.4f s", secondsSinceStart());
    else
        logLine("Open window on: %.4f s // %s", secondsSinceStart(), narrowForLog(fullName).narrowData());

    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.reportMissing = true;
    m_sharedData.init(this, CString("ui.window-shared-data"), CString(), nullptr, CString());
    m_sharedData.reportMissing = true;
    CWindowSharedData* shared = m_sharedData.resolve();
    m_creationTime = shared ? shared->getTimeStamp() : 0.0;

    m_isPluginVst = getAttrBool("is-plugin-vst");
    m_isMainWindow = getAttrBool("is-main-window");

    CView* root = rootView();
    if (!root)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString(kWindowRendererMsgNoRootView));
    if (CError* error = root->setAttr(CString("window"), fullName, true)) return error;
    if (CError* error = updateScale(true)) return error;
    m_sectorMap = root->sectorMap();
    if (!m_sectorMap)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoSectorMap));
    m_uniqueName = root->getAttrString("unique-name");

    if (shared) {
        if (CError* error = shared->registerWindow(this)) return error;
        m_isRegistered = true;
    }

    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridge(&thread, &bridge) || !bridge || thread != std::this_thread::get_id())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoEventBridge));

    m_windowX = double(root->getAttrInt("window-x"));
    m_windowY = double(root->getAttrInt("window-y"));
    if (CError* error = setAttrInt(CString("x"), int32_t(m_windowX), true)) return error;
    if (CError* error = setAttrInt(CString("y"), int32_t(m_windowY), true)) return error;

    m_isHelperWindow = root->getAttrBool("is-helper-window");
    m_isPopupWindow = root->getAttrBool("is-popup-window");
    m_isLocalPopup = root->getAttrBool("is-local-popup");
    if (m_isPopupWindow && shared) {
        // The opener may be gone already; the popup is recorded all the same.
        CObject* opener = nullptr;
        const CString& openerPath = root->getAttrString("opener");
        if (!openerPath.isEmpty()) opener = findObject(openerPath);
        shared->setPopup(opener, this);
    }
    m_isPositionStored = root->getAttrBool("is-window-position-stored");
    m_isPositionStoredGlobally = root->getAttrBool("is-window-position-stored-globally");

    // The main window opens with current values: whatever the audio side has queued is handled
    // before the first paint.
    if (m_isMainWindow) {
        if (auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")))) {
            if (CParamInterfaceClientConnector* connector = client->connector()) {
                if (CError* error = connector->pollBaseData()) return error;
            }
        }
    }
    return nullptr;
}

CError* CWindowRenderer::createChilds() {
    KEL_TRY_IN(CObject::createChilds(), getFullName());
    if (m_isMainWindow) {
        if (CWindowSharedData* shared = m_sharedData.resolve()) shared->setMainWindow(this);
    }
    return nullptr;
}

CError* CWindowRenderer::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    CView* root = rootView();
    // A window whose root view asks for no automatic clicks has no auto-click timer, whatever
    // its definition declares.
    if (root && root->getAttrDouble("auto-click-timeout") > 0.0) {
        KEL_TRY_IN(findObjectChecked(m_autoClickTimer, CString(".auto-click-timer")), getFullName());
    }
    if (m_isPopupWindow) {
        KEL_TRY_IN(findObjectChecked(m_deactivateTimer, CString(".deactivate-timer")), getFullName());
    }
    KEL_TRY_IN(findObjectChecked(m_renderTimer, CString(".render-timer")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_updateActualPosTimer, CString(".update-actual-pos-timer")), getFullName());
    return nullptr;
}

void CWindowRenderer::detachFromParent() {
    // The position first, while the native side can still say where the window is.
    if (!m_isPositionStoredOnClose) storeWindowPosition();
    if (m_isRegistered) {
        m_isRegistered = false;
        if (CWindowSharedData* shared = m_sharedData.resolve()) {
            logAndDrop(shared->unregisterWindow(this));
        }
    }
    destroyNativeWindow(false);
    CObject::detachFromParent();
}

void CWindowRenderer::destroyNativeWindow(bool unlistenTimers) {
    if (!m_hasNativeWindow) return;
    // The last place of the window, for the position store that may run after the surface went.
    if (CError* error = updateActualPosition(true)) CError::destroy(error);
    if (CWindowSharedData* shared = m_sharedData.resolve()) shared->showCursorForced();
    // The surface must not ask for this window to be closed while the window closes it.
    if (m_surface) m_surface->setDontNeedDestroy();
    if (unlistenTimers) {
        for (CUpdateTimer* timer : {m_autoClickTimer, m_deactivateTimer, m_renderTimer})
            if (timer) unlistenObject(timer->getFullName(), CString("tick"));
        m_autoClickTimer = m_deactivateTimer = m_renderTimer = nullptr;
    }
    // Every kind of window lets the keyboard go here, helper windows included: a holder naming a
    // window without its native side would receive the next key typed in any editor.
    CKeyFocusLock::release(this);
    // An owned surface is closed (a window of our own) or taken out of the host's view; a
    // surface lent by the caller is only let go.
    publishHostProbe(nullptr);
    if (m_ownedSurface) {
        if (m_surface == m_ownedSurface.get()) m_surface = nullptr;
        m_ownedSurface.reset();
    }
    m_surfaceClient.reset();
    m_surface = nullptr;
    m_hostSurface = nullptr;
    ++m_nativeCloseCount;
    m_hasNativeWindow = false;
    m_frameUpdatePending = false;
    m_layerSetupPending = true;
    // The next native window starts with a first paint again.
    m_paintCount = 0;
    // Settings edited in the window (its palette) are on the disk once it is closed.
    flushAppDataWrites();
}

// The size comes from a parameter stored in projects and presets, up to 9999 x 9999 units: a
// window larger than its screen's work area is held to it, so that it stays reachable (and its
// surface affordable). Only the frame is held; the layout keeps its size.
void CWindowRenderer::clampToWorkArea(platform::CDisplay& display, platform::CRectD& rect) {
    const std::vector<platform::CScreen> screens = display.screens();
    if (screens.empty()) return;
    const platform::CScreen* screen = &screens[0];
    for (const platform::CScreen& s : screens) {
        if (rect.x >= s.frame.x && rect.x < s.frame.x + s.frame.width && rect.y >= s.frame.y &&
            rect.y < s.frame.y + s.frame.height) {
            screen = &s;
            break;
        }
    }
    const platform::CRectD& area = screen->workArea;
    if (rect.width <= area.width && rect.height <= area.height) return;
    logLine("Window frame %d x %d clamped to the work area %d x %d // %s", int32_t(rect.width),
            int32_t(rect.height), int32_t(area.width), int32_t(area.height),
            narrowForLog(getFullName()).narrowData());
    rect.width = std::min(rect.width, area.width);
    rect.height = std::min(rect.height, area.height);
    rect.x = std::clamp(rect.x, area.x, area.x + area.width - rect.width);
    rect.y = std::clamp(rect.y, area.y, area.y + area.height - rect.height);
}

CError* CWindowRenderer::createContentSurface(platform::CDisplay& display, const platform::CHostView* host,
                                              platform::CWindowKind kind, platform::CSurface* owner) {
    auto client = std::make_unique<CWindowSurfaceClient>(this);
    platform::CSurfaceDesc desc;
    desc.client = client.get();
    desc.host = host;
    desc.kind = kind;
    desc.owner = owner;
    // A popup never takes the focus: it follows the top-level window that holds its opener (the
    // host's window for an editor inside a host view), whose losing the focus closes it.
    if (kind == platform::CWindowKind::kPopup && m_isPopupWindow && !host) {
        if (CWindowRenderer* parent = getParentWindow()) desc.followsFocusOf = parent->contentSurface();
    }
    CView* root = rootView();
    const double pixel = pixelScale() > 0.0 ? pixelScale() : 1.0;
    if (root && root->area()) {
        desc.frame.width = std::round(root->area()->totalRect().width / pixel);
        desc.frame.height = std::round(root->area()->totalRect().height / pixel);
    }
    if (!host) {
        desc.frame.x = std::round(m_position[0]);
        desc.frame.y = std::round(m_position[1]);
        clampToWorkArea(display, desc.frame);
    }
    desc.title = narrowForLog(getAttrString("title")).narrowData();
    std::string message;
    std::unique_ptr<platform::CSurface> surface = display.createSurface(desc, &message);
    if (!surface)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString::concat(CString("@kelstr_CWindowRenderer_createContentSurface_Refused "
                                                  "Unable to create the window's content surface: "),
                                          message.c_str()));
    // A surface replaced here closes as the old one did at teardown.
    if (m_ownedSurface) m_ownedSurface->setDontNeedDestroy();
    m_ownedSurface = std::move(surface);
    m_surfaceClient = std::move(client);
    m_surface = m_ownedSurface.get();
    m_hostSurface = host ? host->headless : nullptr;
    m_isEmbedded = host != nullptr;
    m_hasNativeWindow = true;
    publishHostProbe(host);
    if (m_hostProbe) m_hostProbe->installFileDialogs(display, m_surface);
    // Keys typed in any surface of the display go to the window holding the keyboard, and on to
    // the host when none does.
    display.setKeyboardHolder([]() -> platform::CSurface* {
        CWindowRenderer* holder = CKeyFocusLock::holder();
        return holder ? holder->contentSurface() : nullptr;
    });
    return nullptr;
}

void CWindowRenderer::takeKeyboardFocus() {
    if (m_surface && !m_surface->isGone()) m_surface->takeFocus();
}

void CWindowRenderer::releaseKeyboardFocus() {
    if (!m_surface || m_surface->isGone()) return;
    // While a window that takes its own keys is open (a file dialog over the editor) the keyboard
    // is that window's, which hands it back itself when it closes: a field letting go meanwhile
    // (its window deactivated as the dialog took the keyboard) must not take it from the dialog.
    for (const platform::CSurface* s : m_surface->display().surfaces())
        if (s->takesOwnKeys() && s->isVisible() && !s->isGone()) return;
    m_surface->releaseFocus();
}

CWindowRenderer* CWindowRenderer::getTopWindow() {
    CWindowRenderer* window = this;
    // A chain of popups opened from popups ends at a window without an opener; the bound only
    // guards against a tree that names itself.
    for (int32_t depth = 0; depth < 64; ++depth) {
        CView* root = window->rootView();
        CView* opener = root ? dynamic_cast<CView*>(root->parent()) : nullptr;
        CWindowRenderer* next = opener ? opener->getWindow() : nullptr;
        if (!next || next == window) break;
        window = next;
    }
    return window;
}

CError* CWindowRenderer::updateActualPosition(bool quiet) {
    if (m_surface && !m_surface->isGone()) {
        const platform::CRectD frame = m_surface->frame();
        m_windowOrigin[0] = frame.x;
        m_windowOrigin[1] = frame.y;
        // An embedded surface is placed relative to the host's view; where the host put that view
        // on the screen only the platform knows (an X server), or the headless host surface.
        double sx = 0, sy = 0;
        if (m_isEmbedded && m_surface->screenOrigin(sx, sy)) {
            m_windowOrigin[0] = sx;
            m_windowOrigin[1] = sy;
        } else if (m_isEmbedded && m_hostSurface && !m_hostSurface->isGone()) {
            m_windowOrigin[0] += m_hostSurface->frame().x;
            m_windowOrigin[1] += m_hostSurface->frame().y;
        }
    }
    if (quiet) return nullptr;
    m_position[0] = m_windowOrigin[0];
    m_position[1] = m_windowOrigin[1];
    const char* names[4] = {"actual-x", "actual-y", "x", "y"};
    const double values[4] = {m_windowOrigin[0], m_windowOrigin[1], m_position[0], m_position[1]};
    for (int i = 0; i < 4; ++i) {
        KEL_TRY_IN(setAttrDouble(CString(names[i]), values[i], false), getFullName());
    }
    return nullptr;
}

CWindowRenderer::COrigin CWindowRenderer::getWindowOrigin() {
    logAndDrop(updateActualPosition(true));
    return COrigin{m_windowOrigin[0], m_windowOrigin[1]};
}

platform::CRectD CWindowRenderer::getWindowRect() {
    const COrigin origin = getWindowOrigin();
    platform::CRectD rect{origin.x, origin.y, 0.0, 0.0};
    CView* root = rootView();
    const double pixel = pixelScale() > 0.0 ? pixelScale() : 1.0;
    if (root && root->area()) {
        rect.width = root->area()->totalRect().width / pixel;
        rect.height = root->area()->totalRect().height / pixel;
    }
    return rect;
}

// ================================================================================================
// Scale

double CWindowRenderer::pixelScale() const {
    CView* root = rootView();
    const double* record = root && root->area() ? root->area()->scaleRecord() : nullptr;
    return record ? record[0] : 0.0;
}

double CWindowRenderer::totalScale() const {
    CView* root = rootView();
    const double* record = root && root->area() ? root->area()->scaleRecord() : nullptr;
    return record ? record[2] : 0.0;
}

CError* CWindowRenderer::updateScale(bool initForm) {
    CView* root = rootView();
    CViewArea* area = root ? root->area() : nullptr;
    double* record = area ? area->scaleRecord() : nullptr;
    if (!record) return nullptr; // no layout yet: nothing to scale

    double visual = 0.0;
    bool usable = false;
    if (CObject* treeRoot = this->root()) {
        auto* node = treeRoot->attributes().find("VisualScale");
        usable = node && node->value.readDouble(visual) && isUsableScale(visual);
    }
    if (!usable) visual = readUIScaleSetting();

    double backing = 1.0;
    if (!initForm && m_backingFactor > 0.01) {
        backing = m_backingFactor;
    } else if (!initForm && m_surface && !m_surface->isGone()) {
        // Without a factor of its own the window follows the screen it is shown on.
        const double screen = m_surface->display().backingScale();
        if (screen > 0.01) backing = screen;
    }

    CWindowRenderer* retinaSource = nullptr;
    if (CWindowSharedData* shared = m_sharedData.resolve()) retinaSource = shared->getMainWindow();
    if (!retinaSource && m_isMainWindow) retinaSource = this;
    const double pixel = retinaSource && retinaSource->getAttrBool("is-retina-mode") ? 2.0 : backing;
    const double total = visual * pixel;

    if (!initForm && pixel == record[0] && total == record[2]) return nullptr;
    record[0] = pixel;
    record[1] = 1.0 / pixel;
    record[2] = total;
    record[3] = 1.0 / total;
    area->setScaleVariables(total, pixel);
    if (initForm) return nullptr;

    KEL_TRY_IN(root->updateLayout(), getFullName());
    // A stored position is in layout units of the parent: read again for the new scale, once the
    // window has its new size, so that the whole window is kept on the work area at that size
    // (read before, a window that grew would reach past the screen's edge by what it grew).
    KEL_TRY_IN(restoreWindowPosition(), getFullName());
    // The new size goes through the placement: the tile grid, the position (a window centred on
    // its parent or placed by its alignment is placed again), then the frame, at once before
    // the first paint and with the next render tick afterwards.
    KEL_TRY_IN(updateWindowPlacement(), getFullName());
    root->invalidate();
    return nullptr;
}

CError* CWindowRenderer::applyNativeFrame() {
    m_frameUpdatePending = false;
    CView* root = rootView();
    if (!root || !root->area()) return nullptr;
    const double pixel = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const CLayoutRect& size = root->area()->totalRect();
    int32_t frame[4] = {0, 0, int32_t(std::round(size.width / pixel)),
                        int32_t(std::round(size.height / pixel))};
    if (!m_isEmbedded) {
        frame[0] = int32_t(std::round(m_position[0]));
        frame[1] = int32_t(std::round(m_position[1]));
    }
    if (std::equal(frame, frame + 4, m_nativeFrame)) return nullptr;
    std::copy(frame, frame + 4, m_nativeFrame);
    if (!m_surface) return nullptr;

    std::string message;
    bool sized = true;
    if (m_isEmbedded) {
        const platform::CRectD rect{0.0, 0.0, double(frame[2]), double(frame[3])};
        sized = m_surface->setFrame(rect, &message);
        if (sized) m_surface->invalidate(rect);
    } else {
        platform::CRectD rect{double(frame[0]), double(frame[1]), double(frame[2]), double(frame[3])};
        clampToWorkArea(m_surface->display(), rect);
        sized = m_surface->setFrame(rect, &message);
        const double actual = m_surface->frame().width;
        if (sized &&
            std::fabs(actual - rect.width) > (std::fabs(rect.width) + std::fabs(actual)) * kDoubleEpsilon) {
            rect.width -= 1.0;
            sized = m_surface->setFrame(rect, &message);
        }
    }
    if (sized) return nullptr;
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                      CString::concat(CString("@kelstr_CWindowRenderer_applyNativeFrame_NoPixels "
                                              "The window's content surface cannot take its size: "),
                                      message.c_str()));
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& parameters) {
    KEL_TRY_IN(updateWindowPlacement(), getFullName());
    // A size the user asked for may reach past the screen's edge: the window is kept reachable.
    bool isWinSize = false;
    if (auto* node = parameters.findCStr("is-winsize"); !node || !node->value.readBool(isWinSize))
        isWinSize = false;
    if (isWinSize) {
        KEL_TRY_IN(constrainToScreen(), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() {
    KEL_TRY_IN(updateActualPosition(false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize() {
    m_layerSetupPending = true;
    KEL_TRY_IN(updateScale(false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& parameters) {
    int32_t mode = 0;
    auto* node = parameters.findCStr("mode");
    if (!node || !node->value.readInt(mode)) mode = 0;
    if (mode == 1) {
        storeWindowPosition();
        return nullptr;
    }
    if (mode == 2) {
        KEL_TRY_IN(updateScale(false), getFullName());
        return nullptr;
    }
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgInvalidMode));
}

CError* CWindowRenderer::attrIsRetinaMode(CAttrValue& value) {
    if (initState() < 1) return nullptr;
    // The main window's mode holds for every window of the editor: it is copied to each of them,
    // whose own handler then recomputes its scale. Any other window recomputes only its own.
    CWindowSharedData* shared = m_sharedData.resolve();
    if (shared && shared->getMainWindow() == this) {
        bool on = false;
        if (!value.readBool(on)) on = false;
        // A copy of the list: a handler may open or close windows.
        const CStringArray names = shared->windowNames();
        for (int32_t i = 0; i < names.count(); ++i) {
            auto* other = dynamic_cast<CWindowRenderer*>(findObject(names[i]));
            if (!other || other == this) continue;
            KEL_TRY_IN(other->setAttrInt(CString("is-retina-mode"), on ? 1 : 0, true), getFullName());
        }
    }
    KEL_TRY_IN(updateScale(false), getFullName());
    return nullptr;
}

} // namespace kel
