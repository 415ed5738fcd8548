// Activation, popups and closing of a window: which popup is open and who opened it, closing a
// popup when the editor loses the focus or its anchor window moves, the two-step close protocol
// (a close queue asks every view tree concerned, then "perform-close-window" takes the window
// down), minimising, keeping a window on its screen and ending a stand-alone application.
// Main thread only.
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

constexpr const char* kWindowRendererActivationHeader = "UI/CWindowRenderer";

// Two positions are the same when they differ by no more than this share of their magnitudes.

bool sameCoordinate(double a, double b) {
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kDoubleEpsilon;
}

template <CError* (CWindowRenderer::*Handler)()>
void registerPlain(CObjectTypeRecord& record, const char* name) {
    record.setEventHandler(name, [](CObject* object) {
        return handlerResult((static_cast<CWindowRenderer*>(object)->*Handler)(),
                             KEL_LOC(kWindowRendererActivationHeader, __LINE__));
    });
}

} // namespace

void CWindowRenderer::registerActivationEvents(CObjectTypeRecord& record) {
    registerPlain<&CWindowRenderer::onActivateWindow>(record, "activate-window");
    registerPlain<&CWindowRenderer::onCloseApp>(record, "close-app");
    registerPlain<&CWindowRenderer::onCloseWindow>(record, "close-window");
    registerPlain<&CWindowRenderer::onConstrainWindow>(record, "constrain-window");
    registerPlain<&CWindowRenderer::onDeactivateTimer>(record, "deactivate-timer");
    registerPlain<&CWindowRenderer::onDeactivateWindow>(record, "deactivate-window");
    registerPlain<&CWindowRenderer::onMinimizeWindow>(record, "minimize-window");
    registerPlain<&CWindowRenderer::onPerformCloseWindow>(record, "perform-close-window");
    record.setEventParamHandler("popup-changed", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowRenderer*>(object)->onPopupChanged(parameters),
                             KEL_LOC(kWindowRendererActivationHeader, __LINE__));
    });
    registerPlain<&CWindowRenderer::onPopupClose>(record, "popup-close");
    registerPlain<&CWindowRenderer::onPopupPositionTimer>(record, "popup-position-timer");
    registerPlain<&CWindowRenderer::onUpdateActualPosTimer>(record, "update-actual-pos-timer");
}

CError* CWindowRenderer::onActivateWindow() {
    if (CWindowSharedData* shared = m_sharedData.resolve()) {
        CWindowRenderer* popup = shared->getPopupWindow();
        CView* popupRoot = shared->getPopupRootView();
        CView* root = rootView();
        if (popup && popupRoot && root && root->isSelfOrDescendantOf(popupRoot->getFullName())) {
            KEL_TRY_IN(popup->setAttrInt(CString("popup-deactivated"), 0, true), getFullName());
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (shared && shared->getPopupWindow() == this) {
        KEL_TRY_IN(setAttrInt(CString("popup-deactivated"), 1, true), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer() {
    if (!getAttrBool("popup-deactivated")) return nullptr;
    KEL_TRY_IN(runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& parameters) {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    auto readText = [&parameters](const char* name) {
        auto* node = parameters.findCStr(name);
        const CString* text = node ? node->value.readText() : nullptr;
        return text ? *text : CString();
    };
    const CString openerName = readText("opener");
    CObject* opener = openerName.isEmpty() ? nullptr : findObject(openerName);
    CWindowRenderer* popup = nullptr;
    const CString popupName = readText("popup");
    if (CObject* popupRoot = popupName.isEmpty() ? nullptr : findObject(popupName)) {
        const CString windowName = popupRoot->getAttrString("window");
        if (!windowName.isEmpty()) popup = dynamic_cast<CWindowRenderer*>(findObject(windowName));
    }
    shared->setPopup(opener, popup);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose() {
    CWindowSharedData* shared = m_sharedData.resolve();
    CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
    if (!popup) return nullptr;
    KEL_TRY_IN(popup->runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer() {
    CWindowSharedData* shared = m_sharedData.resolve();
    CView* anchor = nullptr;
    if (m_isPopupWindow) {
        if (shared && !shared->popupOpenerName().isEmpty())
            anchor = dynamic_cast<CView*>(findObject(shared->popupOpenerName()));
    } else if (m_isHelperWindow) {
        CView* root = rootView();
        anchor = root ? dynamic_cast<CView*>(root->parent()) : nullptr;
    }
    if (!anchor) return nullptr;
    CWindowRenderer* anchorWindow = anchor->getWindow();
    if (!anchorWindow || !anchorWindow->hasNativeWindow() || !anchorWindow->contentSurface()) return nullptr;
    // The anchor window's top-left corner on the screen (the host's window for an embedded one).
    platform::CRectD workArea, content;
    if (!anchorWindow->getWorkAreaAndContentRect(workArea, content)) return nullptr;
    if (m_popupTrack[0] == 0.0 && m_popupTrack[1] == 0.0) {
        m_popupTrack[0] = content.x;
        m_popupTrack[1] = content.y;
    }
    if (content.x == m_popupTrack[0] && content.y == m_popupTrack[1]) return nullptr;
    // The anchor moved away under the popup: it closes rather than float detached.
    if (m_isHelperWindow) {
        KEL_TRY_IN(anchorWindow->runEventNoArgs(CString("focus-lost")), getFullName());
    }
    KEL_TRY_IN(runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onCloseApp() {
    CWindowSharedData* shared = m_sharedData.resolve();
    CWindowRenderer* main = shared ? shared->getMainWindow() : nullptr;
    // An embedded main window belongs to the host: only the host closes it.
    if (!main || main->isEmbedded()) return nullptr;
    CView* root = main->rootView();
    if (!root) return nullptr;
    KEL_TRY_IN(root->runEventNoArgs(CString("close-window")), getFullName());
    return nullptr;
}

void CWindowRenderer::dropGoneSurface() {
    if (!m_surface || !m_surface->isGone()) return;
    // The host destroyed the platform window under us: from here on nothing of this window may
    // reach the platform again, neither a paint nor a frame update nor the teardown.
    destroyNativeWindow(false);
}

CError* CWindowRenderer::onCloseWindow() {
    dropGoneSurface();
    CWindowSharedData* shared = m_sharedData.resolve();
    if (!shared) return nullptr;
    KEL_TRY_IN(shared->closeWindow(this), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (m_hasNativeWindow && !m_isEmbedded) {
        if (platform::CSurface* window = nativeWindow(); window && !window->isGone()) window->hide();
    }
    if (shared && shared->isPumpingEvents()) {
        // Inside a long operation's event pump the window only disappears; the teardown waits
        // until the pump has returned, on a later turn of the loop.
        m_isCloseRequested = true;
        CAttrMap none;
        postBridgedEvent(getFullName(), CString("perform-close-window"), none);
        return nullptr;
    }
    if (shared && m_isPopupWindow && shared->getPopupWindow() == this) {
        if (CObject* opener =
                shared->popupOpenerName().isEmpty() ? nullptr : findObject(shared->popupOpenerName())) {
            // A failing opener must not keep the popup: hidden but registered, a modal popup
            // would block every other window of the editor for good. The error is only logged.
            if (CError* error = opener->runEventNoArgs(CString("popup-closed"))) {
                error = chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
                CError::log(error);
                CError::destroy(error);
            }
        }
        shared->setPopup(nullptr, nullptr);
    }
    // Where the user left it, relative to its parent as both stand now: the object goes only on
    // the next turn, and by then the parent (the host's window) may have moved without it.
    if (m_hasNativeWindow) {
        storeWindowPosition();
        m_isPositionStoredOnClose = true;
    }
    destroyNativeWindow(true);
    if (CView* root = rootView()) root->releaseBridged();
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow() {
    if (platform::CSurface* window = nativeWindow(); window && !window->isGone()) window->iconify();
    return nullptr;
}

CError* CWindowRenderer::onConstrainWindow() {
    KEL_TRY_IN(constrainToScreen(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateActualPosTimer() {
    KEL_TRY_IN(updateActualPosition(true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::constrainToScreen() {
    if (m_isEmbedded || !m_surface) return nullptr;
    platform::CRectD screen, window;
    if (!getWorkAreaAndContentRect(screen, window)) return nullptr;
    const double wx = window.x, wy = window.y, ww = window.width, wh = window.height;
    const double sx = screen.x, sy = screen.y, sw = screen.width, sh = screen.height;
    // A window nearly as large as the screen is where the user wants it.
    if (ww > 0.8 * sw || wh > 0.8 * sh || ww < 1.0 || wh < 1.0) return nullptr;
    const bool offScreen = wy < sy || (wx + ww) - (sx + sw) > 2.0 / 3.0 * ww ||
                           (wy + wh) - (sy + sh) > 2.0 / 3.0 * wh || wx - sx < -2.0 / 3.0 * ww;
    if (!offScreen) return nullptr;
    const double nx = std::max(std::min(wx, sx + sw - ww), sx);
    const double ny = std::max(std::min(wy, sy + sh - wh), sy);
    if (sameCoordinate(nx, wx) && sameCoordinate(ny, wy)) return nullptr;
    // "x" waits for "y", so that the window moves once.
    KEL_TRY_IN(setAttrDouble(CString("x"), nx, false), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("y"), ny, true), getFullName());
    return nullptr;
}

} // namespace kel
