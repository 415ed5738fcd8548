/*
 * Keeps a root view at a requested window size. Requests enter as a change of the size parameter,
 * as the stored size at start-up or through setWindowSize, which snaps them and either applies
 * them at once or parks them in the pending fields for the update timer's next tick. Both ways
 * meet in applyWindowSize, whose busy flag shuts out nested calls, and then in layOut, which
 * clamps, lays out, adapts the window and may write the size back. init has to run before
 * initChilds, because it registers the parameter index and sets up the references that the later
 * steps resolve.
 */
#include "UI/Views/CWindowResizer.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Platform/PlatformSurface.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/WindowInput.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CWindowResizer"

namespace kel {

namespace {
constexpr const char* kWindowResizerHeader = "UI/CWindowResizer";
} // namespace

CWindowResizer::~CWindowResizer() {
    m_rootView.reset();
    m_updateTimer.reset();
}

void CWindowResizer::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The cast is static because this record describes this type, so the object handed in is taken
    // to be a resizer.
    record.setEventHandler("update-timer", [](CObject* object) {
        return handlerResult(static_cast<CWindowResizer*>(object)->onUpdateTimer(),
                             KEL_LOC(kWindowResizerHeader, __LINE__));
    });
    record.setEventParamHandler("fit-work-area", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CWindowResizer*>(object)->onFitWorkArea(parameters),
                             KEL_LOC(kWindowResizerHeader, __LINE__));
    });
}

CError* CWindowResizer::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_pendingWidth = m_pendingHeight = 0.0;
    m_winsizeIndex = registerUIParam(CString(".ui-param-winsize"), true);
    m_rootView.init(this, CString(), CString(), nullptr, CString("root-view"));
    m_updateTimer.init(this, CString(), CString(), nullptr, CString("update-timer"));
    m_updateTimer.reportMissing = true;
    // Ties the timer's tick to the "update-timer" handler from registerTypeEvents, which is what
    // gets a parked size applied.
    m_updateTimer.addEvent(CString("tick"), CString("update-timer"));
    return nullptr;
}

double CWindowResizer::scaleOf(CView* root) const {
    const double s = root && root->area() ? root->area()->totalScale() : 1.0;
    // Callers divide by this scale, so zero, a negative value and NaN all become 1.
    return s > 0.0 ? s : 1.0;
}

CError* CWindowResizer::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    CView* root = m_rootView.resolve();
    if (!root) return nullptr;
    CUIParam* param = boundUIParam(m_winsizeIndex);
    // The parameter holds layout units and setWindowSize takes window pixels, hence the factor s:
    // a stored 800 at scale 1.5 asks for 1200.
    if (param && isUIParamActive()) {
        const double s = scaleOf(root);
        KEL_TRY_IN(setWindowSize(true, false, param->getValue(0).v[0] * s, param->getValue(1).v[0] * s),
                   getFullName());
    }
    // Drops a request parked before this point, also when no parameter was active and
    // setWindowSize did not run.
    m_isPending = m_isWriteBack = false;
    return nullptr;
}

CError* CWindowResizer::setWindowSize(bool apply, bool writeBack, double width, double height) {
    CView* root = m_rootView.resolve();
    if (!root) return nullptr;
    const double s = scaleOf(root);
    // The inner rounding picks whole layout units, the outer one whole pixels. At scale 1.5 a
    // width of 1000 is 666.67 units, so 667 units, 1000.5 pixels and finally 1001.
    m_pendingWidth = std::round(std::round(width / s) * s);
    m_pendingHeight = std::round(std::round(height / s) * s);
    if (!apply) {
        m_isPending = true;
        m_isWriteBack = writeBack;
        return nullptr;
    }
    // An immediate size overrides a parked one; left pending, the next tick would apply the size a
    // second time.
    m_isPending = m_isWriteBack = false;
    KEL_TRY_IN(applyWindowSize(writeBack, m_pendingWidth, m_pendingHeight), getFullName());
    return nullptr;
}

bool CWindowResizer::workAreaRoom(CView* root, double& width, double& height, double& perPoint,
                                  bool* framed) {
    // The main window sits in the host's view: its own surface is embedded, and where it is on
    // the screen is the embedded frame moved by the host window's origin.
    CWindowRenderer* window = root->getWindow();
    platform::CSurface* surface = window ? window->contentSurface() : nullptr;
    if (!surface || surface->isGone()) return false;
    platform::CRectD frame = surface->screenFrame();
    double originX = 0.0, originY = 0.0;
    if (surface->screenOrigin(originX, originY)) frame.x = originX, frame.y = originY;
    platform::CRectD area;
    if (!windowinput::findWorkArea(surface->display(), frame.x, frame.y, area)) return false;
    // Window pixels per point, from the window as it stands.
    const double laidOut = root->area() ? root->area()->totalRect().width : 0.0;
    // A root laid out 1600 pixels wide in a frame of 800 points gives 2. Without a usable width on
    // either side one pixel counts as one point.
    perPoint = frame.width > 0.0 && laidOut > 0.0 ? laidOut / frame.width : 1.0;
    // The host's window and the desktop's frame around the view grow with it and must fit too.
    double right = 0.0, below = 0.0;
    const bool known = surface->outerMargins(right, below);
    if (framed) *framed = known;
    // Room runs from the window's left edge to the area's right edge. With an area from 0 to 1920,
    // a window at 300 and a margin of 10, that is 1610. A window starting left of the area is
    // measured from the area's edge, so the result can't exceed the area itself.
    width = area.x + area.width - std::max(frame.x, area.x) - right;
    height = area.y + area.height - std::max(frame.y, area.y) - below;
    return width > 0.0 && height > 0.0;
}

CError* CWindowResizer::onFitWorkArea(CAttrMap& parameters) {
    CView* root = m_rootView.resolve();
    CAttrMap::CNode* width = parameters.findCStr("width");
    CAttrMap::CNode* height = parameters.findCStr("height");
    double w = 0.0, h = 0.0, roomW = 0.0, roomH = 0.0, perPoint = 1.0;
    bool framed = false;
    // Only a window the platform sees inside a host's window on a desktop: there a window asked
    // for more than fits is moved by the desktop. Elsewhere the size stays as asked.
    if (!root || !width || !height || !width->value.readDouble(w) || !height->value.readDouble(h) ||
        !workAreaRoom(root, roomW, roomH, perPoint, &framed) || !framed)
        return nullptr;
    width->value.setDouble(std::min(w, roomW));
    height->value.setDouble(std::min(h, roomH));
    return nullptr;
}

CError* CWindowResizer::applyWindowSize(bool writeBack, double width, double height) {
    // Laying out or adapting the window can lead back here; such a nested size is dropped without
    // an error.
    if (m_isBusy) return nullptr;
    CView* root = m_rootView.resolve();
    if (!root) return nullptr;
    // Cleared on every path, errors included: a guard left set would refuse every later size.
    m_isBusy = true;
    CError* error = layOut(root, writeBack, width, height);
    m_isBusy = false;
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

CError* CWindowResizer::layOut(CView* root, bool writeBack, double width, double height) {
    const double s = scaleOf(root);
    const double minW = root->getAttrDouble("min-window-width") * s;
    const double minH = root->getAttrDouble("min-window-height") * s;
    double maxW = root->getAttrDouble("max-window-width") * s;
    double maxH = root->getAttrDouble("max-window-height") * s;
    // The stored size may come from anywhere (a project, a preset): never beyond the screen.
    double areaW = 0.0, areaH = 0.0, perPoint = 1.0;
    if (workAreaRoom(root, areaW, areaH, perPoint)) {
        // The room comes back in points while the limits here are pixels: 900 points at 2 pixels
        // per point allow 1800.
        areaW *= perPoint;
        areaH *= perPoint;
        const double W0 = std::max(minW, std::min(maxW, width)), H0 = std::max(minH, std::min(maxH, height));
        if (W0 > areaW || H0 > areaH)
            logLine("Window size %.0f x %.0f limited to the work area %.0f x %.0f // %s", W0, H0,
                    std::min(W0, areaW), std::min(H0, areaH),
                    CString::initNarrowCopy(getFullName()).narrowData());
        maxW = std::min(maxW, areaW);
        maxH = std::min(maxH, areaH);
    }
    // The minimum is applied last and wins when limits conflict: minimum 800, maximum 700 and a
    // request of 750 give 800.
    const double W = std::max(minW, std::min(maxW, width));
    const double H = std::max(minH, std::min(maxH, height));
    CViewArea* area = root->area();
    if (!area) return nullptr;
    // Compared in whole pixels, so a fractional difference starts no new layout. This return also
    // skips the window update and the write-back.
    if (std::round(W) == std::round(area->totalRect().width) &&
        std::round(H) == std::round(area->totalRect().height))
        return nullptr;
    area->setFixedWidth(W);
    area->setFixedHeight(H);
    KEL_TRY_IN(root->updateLayout(), getFullName());
    // The layout has to be finished first, so that the window adapts to the new size of its root
    // view.
    if (CWindowRenderer* window = root->getWindow()) {
        CAttrMap parameters;
        parameters.findOrInsertCStr("is-winsize")->value.setInt(1);
        KEL_TRY_IN(window->runEvent(CString("update-window-bounds"), parameters), getFullName());
    }
    if (writeBack && isUIParamActive()) {
        if (CUIParam* param = boundUIParam(m_winsizeIndex)) {
            CUIValue w, h;
            // Back to layout units, the inverse of the factor used when the parameter is read. The
            // clamped size is stored, not the requested one.
            w.v[0] = W / s;
            h.v[0] = H / s;
            param->setValue(0, -1, w);
            param->setValue(1, -1, h);
        }
    }
    return nullptr;
}

CError* CWindowResizer::onUpdateTimer() {
    if (!m_isPending) return nullptr;
    const bool writeBack = m_isWriteBack;
    // The flags are cleared before applying, so a request parked while the layout runs survives
    // until the next tick.
    m_isPending = m_isWriteBack = false;
    KEL_TRY_IN(applyWindowSize(writeBack, m_pendingWidth, m_pendingHeight), getFullName());
    return nullptr;
}

CError* CWindowResizer::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    CView* root = m_rootView.resolve();
    if (!root || change.index != m_winsizeIndex || !change.uiParam) return nullptr;
    const double s = scaleOf(root);
    // The size came from the parameter, so it isn't written back. Parking it means that several
    // changes between two ticks end in one layout, with the last size.
    KEL_TRY_IN(setWindowSize(false, false, change.uiParam->getValue(0).v[0] * s,
                             change.uiParam->getValue(1).v[0] * s),
               getFullName());
    return nullptr;
}

} // namespace kel
