/*
 * Turns a drag on the grip into size requests: the press records the root view's total size, and
 * each move adds the tracked pointer movement to it and hands the sum to the resizer. Move and
 * release share one step, followPointer, which does nothing outside a drag, so the release has to
 * call it before it clears the dragging flag.
 */
#include "UI/Controls/CWinResizeHandle.h"

#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowResizer.h"

#define KEL_SOURCE "UI/Controls/CWinResizeHandle"

namespace kel {

CWinResizeHandle::~CWinResizeHandle() {
    m_resizer.reset();
}

CError* CWinResizeHandle::init() {
    KEL_TRY_IN(CPicture::init(), getFullName());
    m_resizer.init(this, CString(), CString(), nullptr, CString("window-resizer"));
    return nullptr;
}

CError* CWinResizeHandle::onMousePress(CAttrMap&) {
    if (CWindowRenderer* window = getWindow()) window->setDragView(this);
    m_isDragging = true;
    if (CWindowResizer* resizer = m_resizer.resolve()) {
        if (CView* root = resizer->resolveRootView(); root && root->area()) {
            m_startWidth = root->area()->totalRect().width;
            m_startHeight = root->area()->totalRect().height;
        }
    }
    KEL_TRY_IN(m_drag.beginDrag(this, nullptr, false, false, false), getFullName());
    return nullptr;
}

CError* CWinResizeHandle::onMouseMove(CAttrMap&) {
    return followPointer();
}

CError* CWinResizeHandle::followPointer() {
    if (!m_isDragging) return nullptr;
    m_drag.updateDrag(false, false);
    CWindowResizer* resizer = m_resizer.resolve();
    // Without a tracked point there is no movement to add, so no size is requested.
    if (!resizer || m_drag.pointCount() == 0) return nullptr;
    const CDragInfo::CTrackedPoint& p = m_drag.point(0);
    // The movement is scaled before it is added: start width 800, posX 40 and scaleX 1.5 ask for
    // 40 * 1.5 + 800 = 860.
    KEL_TRY_IN(resizer->setWindowSize(false, true, p.posX * p.scaleX + m_startWidth,
                                      p.posY * p.scaleY + m_startHeight),
               getFullName());
    return nullptr;
}

CError* CWinResizeHandle::onMouseRelease(CAttrMap&) {
    // The window ends where the button came up, even when the pointer's last move reached us
    // only with the release (a display that folds moves into the release that follows them).
    CError* error = followPointer();
    if (CWindowRenderer* window = getWindow()) window->setDragView(nullptr);
    m_isDragging = false;
    // Returned only now, so a failed resize still clears the drag view and the flag.
    KEL_TRY_IN(error, getFullName());
    return nullptr;
}

} // namespace kel
