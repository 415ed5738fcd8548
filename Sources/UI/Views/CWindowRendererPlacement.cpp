// How a window gets its native side and its place: on "content-ready" the content surface goes
// into the host's view (the main window, when the tree root names one in "ParentWindow") or into
// a window of its own, placed by its alignment to the view that opened it, centred on the main
// screen's work area (a main window of its own) or moved above its opener when it would reach the
// bottom of the screen. Positions are global points, top-left origin. Main thread only.
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/PlatformSurface.h"
#include "UI/Views/CHostViewDisplay.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

const char* const kMsgInvalidAlign =
    "@kelstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'";
constexpr double kScreenMargin = 50.0;

platform::CDisplay* s_defaultDisplay = nullptr;

bool containsPoint(const platform::CRectD& r, double x, double y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

} // namespace

void CWindowRenderer::setDefaultDisplay(platform::CDisplay* display) {
    s_defaultDisplay = display;
}

platform::CDisplay* CWindowRenderer::display() {
    if (CWindowSharedData* shared = m_sharedData.resolve())
        if (shared->display()) return shared->display();
    if (s_defaultDisplay) return s_defaultDisplay;
    // A host that gives a headless view gives the display it lives on; for an X window, or a
    // host without a screen, the library opens its own.
    if (CObject* treeRoot = root()) {
        if (auto* node = treeRoot->attributes().find("ParentWindow")) {
            if (const auto* host = static_cast<const platform::CHostView*>(node->value.pointer()))
                return CHostViewDisplay::forHostView(*host);
        }
    }
    return nullptr;
}

CWindowRenderer* CWindowRenderer::getParentWindow() const {
    CView* root = rootView();
    CView* opener = root ? dynamic_cast<CView*>(root->parent()) : nullptr;
    CWindowRenderer* parent = opener ? opener->getWindow() : nullptr;
    return parent == this ? nullptr : parent;
}

// ================================================================================================
// Screens

bool CWindowRenderer::getWorkAreaAndContentRect(platform::CRectD& workArea, platform::CRectD& contentRect) {
    if (!m_surface || m_surface->isGone()) return false;
    // On the screen: an embedded surface's frame is relative to the host's view, which the host
    // places (and moves) where only the platform knows.
    contentRect = m_surface->screenFrame();
    // The screen the window is on is the one it overlaps most, as the platform decides it: a
    // window dragged partly above or left of every screen still belongs to one.
    workArea = platform::CRectD();
    double best = 0.0;
    for (const platform::CScreen& screen : m_surface->display().screens()) {
        const double w = std::min(contentRect.x + contentRect.width, screen.frame.x + screen.frame.width) -
                         std::max(contentRect.x, screen.frame.x);
        const double h = std::min(contentRect.y + contentRect.height, screen.frame.y + screen.frame.height) -
                         std::max(contentRect.y, screen.frame.y);
        if (w > 0.0 && h > 0.0 && w * h > best) {
            best = w * h;
            workArea = screen.workArea;
        }
    }
    return true;
}

bool CWindowRenderer::findScreenWorkArea(double x, double y, platform::CRectD& workArea) {
    platform::CDisplay* d = display();
    if (!d) return false;
    for (const platform::CScreen& screen : d->screens()) {
        if (containsPoint(screen.frame, x, y)) {
            workArea = screen.workArea;
            return true;
        }
    }
    return false;
}

void CWindowRenderer::getMainScreenWorkArea(platform::CRectD& workArea) {
    workArea = platform::CRectD();
    platform::CDisplay* d = display();
    if (!d) return;
    const std::vector<platform::CScreen> screens = d->screens();
    if (!screens.empty()) workArea = screens.front().workArea;
}

// ================================================================================================
// Content ready and the native side

CError* CWindowRenderer::onContentReady() {
    KEL_TRY_IN(openNativeWindow(), getFullName());
    // A window of its own comes to the front (showing raises it); the view inserted into the
    // host's view only has to be shown once, the host's window being the host's to raise.
    if (platform::CSurface* window = nativeWindow(); window && !window->isGone())
        window->show();
    else if (m_isEmbedded && m_surface && !m_surface->isGone())
        m_surface->show();
    // A window placed partly off its screen (an anchor near an edge, a screen gone since) comes
    // back where the user can reach it.
    KEL_TRY_IN(constrainToScreen(), getFullName());
    // The view under the cursor is found and hovered at once.
    if (m_hasNativeWindow) {
        if (CWindowSharedData* shared = m_sharedData.resolve()) {
            CAttrMap parameters;
            parameters.findOrInsert(CString("x"))->value.setDouble(shared->inputState().lastX);
            parameters.findOrInsert(CString("y"))->value.setDouble(shared->inputState().lastY);
            KEL_TRY_IN(runEvent(CString("mouse-move"), parameters), getFullName());
        }
    }
    return nullptr;
}

void CWindowRenderer::computeNativeFrame(int32_t frame[4]) const {
    CView* root = rootView();
    const double e = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const CLayoutRect size = root && root->area() ? root->area()->totalRect() : CLayoutRect();
    frame[0] = m_isEmbedded ? 0 : roundHalfAway(m_position[0]);
    frame[1] = m_isEmbedded ? 0 : roundHalfAway(m_position[1]);
    frame[2] = roundHalfAway(size.width / e);
    frame[3] = roundHalfAway(size.height / e);
}

CError* CWindowRenderer::openNativeWindow() {
    CView* root = rootView();
    if (initState() < 3 || !root || !root->area()) return nullptr;
    const CLayoutRect& size = root->area()->totalRect();
    if (size.width < 1.0 || size.height < 1.0) return nullptr;
    if (m_hasNativeWindow) {
        KEL_TRY_IN(updateWindowPlacement(), getFullName());
        return nullptr;
    }
    // Without a display there is nothing to open a window on (a tree built for tests or tools).
    if (!display()) return nullptr;
    if (m_isPopupWindow) {
        if (CWindowSharedData* shared = m_sharedData.resolve()) {
            if (shared->getKeyFocusView()) {
                KEL_TRY_IN(shared->setKeyFocus(nullptr, false), getFullName());
            }
        }
    }
    KEL_TRY_IN(createWindow(), getFullName());
    KEL_TRY_IN(restoreWindowPosition(), getFullName());
    rebuildGridIfNeeded();
    KEL_TRY_IN(createNativeWindow(), getFullName());
    computeNativeFrame(m_nativeFrame);
    const std::pair<CUpdateTimer*, const char*> timers[] = {
        {m_autoClickTimer, "auto-click-timer"},
        {m_deactivateTimer, "deactivate-timer"},
        {m_renderTimer, "render-timer"},
    };
    for (const auto& [timer, event] : timers)
        if (timer) listenObject(timer->getFullName(), CString("tick"), CString(event));
    if (m_updateActualPosTimer)
        listenObject(m_updateActualPosTimer->getFullName(), CString("tick"),
                     CString("update-actual-pos-timer"));
    m_hasNativeWindow = true;
    // A popup or helper window follows its anchor window: a clock of the window's rate checks
    // whether the anchor moved, and its first run remembers where the anchor is now.
    const CString timerTag = getAttrString("timer-tag");
    if ((m_isPopupWindow || m_isHelperWindow) && !timerTag.isEmpty() &&
        !findChild(CString("popup-position-timer"))) {
        // The window's own rate: that of its render timer. A popup's render timer runs on its
        // interval and names no rate: its clock then takes the main window's, the editor's frame
        // rate (a timer without a rate never ticks, and the popup would never follow).
        CAttrMap attributes;
        CWindowSharedData* shared = m_sharedData.resolve();
        for (CWindowRenderer* window : {this, shared ? shared->getMainWindow() : nullptr}) {
            if (!window || !window->m_renderTimer) continue;
            if (auto* fps = window->m_renderTimer->attributes().find("fps")) {
                attributes.findOrInsertCStr("fps")->value.copyFrom(fps->value);
                break;
            }
        }
        CObject* timer = nullptr;
        KEL_TRY_IN(createChild(timer, timerTag, CString("popup-position-timer"), true, &attributes),
                   getFullName());
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
    }
    if (m_isPopupWindow || m_isHelperWindow) {
        KEL_TRY_IN(onPopupPositionTimer(), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::createNativeWindow() {
    platform::CDisplay* d = display();
    if (!d) return nullptr;
    if (m_isMainWindow) {
        void* pointer = nullptr;
        if (CObject* treeRoot = root()) {
            auto* node = treeRoot->attributes().find("ParentWindow");
            if (node) pointer = node->value.pointer();
        }
        if (pointer) {
            // The host's view: the content goes inside it, with no window, level or owner of its own.
            m_isEmbedded = true;
            KEL_TRY_IN(createContentSurface(*d, static_cast<const platform::CHostView*>(pointer),
                                            platform::CWindowKind::kMain),
                       getFullName());
            return nullptr;
        }
    }
    m_isEmbedded = false;
    platform::CWindowKind kind = platform::CWindowKind::kMain;
    CView* root = rootView();
    platform::CSurface* owner = nullptr;
    if (!m_isMainWindow) {
        // Window levels become the window manager's hints.
        if (root && root->getAttrBool("is-modal-window"))
            kind = platform::CWindowKind::kModal;
        else if (m_isPopupWindow || m_isHelperWindow)
            kind = platform::CWindowKind::kPopup;
        else
            kind = platform::CWindowKind::kFloating;
        CWindowRenderer* top = getTopWindow();
        CWindowRenderer* parent = getParentWindow();
        if (!(top && top->isEmbedded()) && parent) owner = parent->contentSurface();
    }
    KEL_TRY_IN(createContentSurface(*d, nullptr, kind, owner), getFullName());
    return nullptr;
}

// ================================================================================================
// Placement

CError* CWindowRenderer::createWindow() {
    CView* root = rootView();
    if (!root || !root->area()) return nullptr;
    const CLayoutRect own = root->area()->totalRect();
    if (own.width < 1.0 || own.height < 1.0) return nullptr;
    const CString& alignment = root->getAttrString("window-alignment");
    static const char* const kValid[] = {"bottom", "bottom-center",  "bottom-local-center",
                                         "center", "center-overlay", "left",
                                         "right",  "cursor"};
    bool valid = false;
    for (const char* v : kValid) valid |= alignment.equals(v);
    if (!valid) {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgInvalidAlign),
                          alignment);
    }
    m_position[0] = m_windowX;
    m_position[1] = m_windowY;
    const double e = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const double s = totalScale() > 0.0 ? totalScale() : 1.0;

    if (alignment.equals("cursor")) {
        CWindowSharedData* shared = m_sharedData.resolve();
        if (shared) {
            m_position[0] = shared->inputState().lastX + 5.0;
            m_position[1] = shared->inputState().lastY + 3.0;
        }
        KEL_TRY_IN(setAttrDouble(CString("x"), m_position[0], false), getFullName());
        KEL_TRY_IN(setAttrDouble(CString("y"), m_position[1], false), getFullName());
        return nullptr;
    }
    if (!alignment.equals("bottom")) {
        const CString& openerPath = root->getAttrString("opener");
        auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
        CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
        CView* openerRoot = opener ? opener->rootView() : nullptr;
        if (opener && opener->area() && openerWindow && openerRoot && openerRoot->area()) {
            const CLayoutRect o = opener->area()->totalRect();
            const CLayoutRect parent = openerRoot->area()->totalRect();
            const double Wp = parent.width, Hp = parent.height, Ws = own.width, Hs = own.height;
            double dx = 0, sx = 0, dy = 0, sy = 0;
            if (alignment.equals("bottom-center")) {
                dx = Wp / 2 - o.x, sx = -Ws / 2;
            } else if (alignment.equals("center")) {
                dx = Wp / 2 - o.x, sx = -Ws / 2, dy = Hp / 2 - (o.y + o.height), sy = -Hs / 2;
            } else if (alignment.equals("bottom-local-center")) {
                dx = o.width / 2, sx = -Ws / 2;
            } else if (alignment.equals("center-overlay")) {
                dx = o.width / 2, sx = -Ws / 2, dy = o.height / 2, sy = -Hs / 2;
            } else if (alignment.equals("left")) {
                dx = -o.x, sx = -Ws, dy = -(o.y + o.height);
            } else if (alignment.equals("right")) {
                dx = Wp - o.x, dy = -(o.y + o.height);
            }
            const double so = openerWindow->totalScale() > 0.0 ? openerWindow->totalScale() : 1.0;
            const double lx = dx * s / so + sx;
            if (lx != 0.0) {
                m_position[0] = lx / e + m_windowX;
                KEL_TRY_IN(setAttrDouble(CString("x"), m_position[0], false), getFullName());
            }
            const double ly = dy * s / so + sy;
            if (ly != 0.0) {
                m_position[1] = ly / e + m_windowY;
                KEL_TRY_IN(setAttrDouble(CString("y"), m_position[1], false), getFullName());
            }
        }
    }
    KEL_TRY_IN(placePopupAboveOpener(), getFullName());
    if (m_isMainWindow && !m_isEmbedded) {
        platform::CRectD work;
        getMainScreenWorkArea(work);
        m_position[0] = work.x + (work.width - own.width / e) / 2;
        m_position[1] = work.y + (work.height - own.height / e) / 2;
        KEL_TRY_IN(setAttrDouble(CString("x"), m_position[0], false), getFullName());
        KEL_TRY_IN(setAttrDouble(CString("y"), m_position[1], false), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::placePopupAboveOpener() {
    CView* root = rootView();
    if (!m_isPopupWindow || !root || !root->area()) return nullptr;
    const CString& alignment = root->getAttrString("window-alignment");
    if (!alignment.equals("bottom") && !alignment.equals("bottom-local-center")) return nullptr;
    const double e = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const double s = totalScale() > 0.0 ? totalScale() : 1.0;
    const CLayoutRect own = root->area()->totalRect();
    if (own.width / e < 1.0 || own.height / e < 1.0) return nullptr;
    const CString& openerPath = root->getAttrString("opener");
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    if (!opener || !opener->area() || !openerWindow) return nullptr;
    platform::CRectD work, content;
    if (!openerWindow->getWorkAreaAndContentRect(work, content)) return nullptr;
    const double h = own.height / e;
    const double bottomLimit = work.y - kScreenMargin + work.height;
    double newY = 0.0;
    bool move = false;
    const bool manual = root->getAttrBool("is-manual-coords");
    // Below its anchor the popup would reach past the bottom limit.
    const bool overflows = (manual ? m_windowY : m_position[1]) + h > bottomLimit;
    if (manual) {
        // A list opened at the pointer (a band's filter-type list) that would come too near the
        // bottom of the screen opens above the pointer instead, its bottom edge at the pointer.
        if (overflows) {
            newY = m_windowY - h;
            move = true;
        }
    } else {
        const CLayoutRect o = opener->area()->totalRect();
        CView* openerRoot = opener->rootView();
        const double Hp = openerRoot && openerRoot->area() ? openerRoot->area()->totalRect().height : 0.0;
        const double so = openerWindow->totalScale() > 0.0 ? openerWindow->totalScale() : 1.0;
        const double V = s / e;
        const double top = o.y * V / so;
        if (m_position[1] + h > bottomLimit || top + o.height * V / (2 * so) > Hp * V / (2 * so)) {
            newY = top + content.y - h;
            move = true;
        }
    }
    if (!move) return nullptr;
    // Above only when that keeps clear of the work area's top. A popup that fits neither below
    // nor above its anchor (a long list opened low on the screen) is moved up just far enough to
    // end at the bottom limit, or, taller than that allows, to end at the work area's bottom
    // with its top kept on the work area: every row of it stays where the pointer can reach it.
    if (newY < work.y + kScreenMargin) {
        if (!overflows) return nullptr;
        newY = bottomLimit - h;
        if (newY < work.y + kScreenMargin) newY = std::max(work.y, work.y + work.height - h);
    }
    m_position[1] = newY;
    KEL_TRY_IN(setAttrDouble(CString("y"), newY, false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::updateWindowPlacement() {
    KEL_TRY_IN(placementSteps(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::placementSteps() {
    CView* root = rootView();
    if (initState() < 3 || !root || !root->area()) return nullptr;
    const CLayoutRect own = root->area()->totalRect();
    if (own.width < 1.0 || own.height < 1.0) return nullptr;
    rebuildGridIfNeeded();
    if (!m_isEmbedded) {
        CWindowRenderer* parent = getParentWindow();
        if (parent && root->getAttrBool("is-window-centered-at-parent")) {
            logAndDrop(parent->updateActualPosition(true));
            const COrigin origin = parent->getWindowOrigin();
            CView* parentRoot = parent->rootView();
            const double pe = parent->pixelScale() > 0.0 ? parent->pixelScale() : 1.0;
            const double e = pixelScale() > 0.0 ? pixelScale() : 1.0;
            const CLayoutRect ps =
                parentRoot && parentRoot->area() ? parentRoot->area()->totalRect() : CLayoutRect();
            m_position[0] = origin.x + (ps.width / pe - own.width / e) / 2;
            m_position[1] = origin.y + (ps.height / pe - own.height / e) / 2;
            if (CError* error = setAttrDouble(CString("x"), m_position[0], false)) return error;
            if (CError* error = setAttrDouble(CString("y"), m_position[1], false)) return error;
        } else if (root->getAttrBool("is-window-alignment-auto")) {
            if (CError* error = createWindow()) return error;
        } else {
            if (CError* error = placePopupAboveOpener()) return error;
        }
    }
    if (!m_hasNativeWindow) return nullptr;
    if (m_paintCount == 0) {
        KEL_TRY_IN(applyNativeFrame(), getFullName());
        return nullptr;
    }
    int32_t frame[4];
    computeNativeFrame(frame);
    if (std::equal(frame, frame + 4, m_nativeFrame)) return nullptr;
    if (frame[2] == m_nativeFrame[2] && frame[3] == m_nativeFrame[3]) {
        KEL_TRY_IN(applyNativeFrame(), getFullName());
        return nullptr;
    }
    // A resize waits for the render pass, which applies it and repaints wholly.
    m_frameUpdatePending = true;
    return nullptr;
}

CError* CWindowRenderer::attrPos(CAttrValue& value, bool isY) {
    // Both coordinates are read: a move sets "x" with its handler queued and then "y" with its
    // handler run at once, so that the window moves once, to the new x and y together.
    int32_t number = 0;
    if (!value.readInt(number)) number = 0;
    m_position[isY ? 1 : 0] = double(number);
    m_position[isY ? 0 : 1] = double(getAttrInt(isY ? "x" : "y"));
    KEL_TRY_IN(updateWindowPlacement(), getFullName());
    return nullptr;
}

} // namespace kel
