/*
 * Turns pointer positions into limited movement for one drag at a time per object. beginDrag
 * records the anchor and enters the drag in the window's shared list of active drags; each
 * updateDrag then takes the pointer's movement since the last call, scales it and passes it
 * through limitPoint into the tracked points; endDrag leaves the list and restores the cursor. The
 * shared list is also how a follower knows its master still runs, and how a cursor jump made by
 * one drag is kept out of the movement of the others. Limits and extra points must be set after
 * beginDrag, which resets both.
 */
#include "UI/Views/CDragInfo.h"

#include "Core/Base/KelLog.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// The shift-key precision the settings start with (0.5): 1 / (1.5 x (20/3)^0.5).
const double kDefaultShiftKeyFactor = 1.0 / (1.5 * std::sqrt(20.0 / 3.0));

} // namespace

CDragInfo::CDragInfo() {
    resetPoints();
}

CDragInfo::~CDragInfo() {
    endDrag();
}

CWindowSharedData* CDragInfo::shared() const {
    return view ? view->windowSharedData() : nullptr;
}

// Null without a view or when the settings object is not found; callers then use their own
// defaults.
CGlobalSettings* CDragInfo::settings() {
    if (!view) return nullptr;
    CGlobalSettings* found = m_globalSettings.resolve();
    if (!found && !m_reportedNoSettings) {
        // Said once per drag object; the defaults of the settings apply meanwhile.
        m_reportedNoSettings = true;
        // beginDrag sets up the reference anew, so it carries this choice over from
        // m_reportedNoSettings.
        m_globalSettings.reportMissing = false;
    }
    return found;
}

// The fallback is about 0.258, so a fine drag of 100 pixels moves roughly 26.
double CDragInfo::shiftKeyFactor() {
    CGlobalSettings* s = settings();
    return s ? s->shiftKeyFactor : kDefaultShiftKeyFactor;
}

bool CDragInfo::isTabletMode() {
    CGlobalSettings* s = settings();
    return s && s->isTabletMode;
}

// Converts the shared input position to the root view's pixels. With input.x 500, a window origin
// of 100 and a scale of 2, x is (500 - 100) * 2 = 800. Without shared data both results are 0.
void CDragInfo::pointerPosition(double& x, double& y) {
    x = y = 0.0;
    CWindowSharedData* data = shared();
    if (!data) return;
    const CInputState& input = data->inputState();
    CWindowRenderer::COrigin origin;
    CWindowRenderer* window = view->getWindow();
    if (window && window->hasNativeWindow()) origin = window->getWindowOrigin();
    CView* root = view->rootView() ? view->rootView() : view;
    const double pixel = root->area() && root->area()->scaleRecord() ? root->area()->scaleRecord()[0] : 1.0;
    x = (input.x - origin.x) * pixel;
    y = (input.y - origin.y) * pixel;
}

// Takes the present position as already seen, so movement up to now is left out of the next delta.
void CDragInfo::onHIDInfoUpdate() {
    pointerPosition(lastX, lastY);
}

void CDragInfo::clearLimits() {
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    minX = minY = maxX = maxY = 0.0;
}

// One point must remain at all times, because updateDrag and setLimitAtCurrentPos read m_points[0]
// unchecked.
void CDragInfo::resetPoints() {
    m_points.clear();
    m_points.emplace_back();
}

CDragInfo::CTrackedPoint& CDragInfo::addPoint() {
    return m_points.emplace_back();
}

// Looks the pointer up in the active list without dereferencing it, so a master that has left the
// list is recognised by its absence. endDrag, which the destructor also calls, does the removing.
bool CDragInfo::isMasterActive() const {
    CWindowSharedData* data = shared();
    return linkedDrag && data && data->activeDrags().indexOf(linkedDrag) >= 0;
}

CError* CDragInfo::beginDrag(CView* v, CDragInfo* linked, bool vertical, bool hideCursor,
                             bool restoreCursor) {
    clearLimits();
    // The view has to be set before isMasterActive, pointerPosition and shared are used below, as
    // they all reach the window through it.
    view = v;
    sensitivity = 1.0;
    isHardLimits = isLockX = isLockY = isCursorHidden = false;
    isRestoreCursor = restoreCursor;
    isVertical = vertical;
    linkedDrag = linked;
    isHideCursor = hideCursor;
    resetPoints();
    m_globalSettings.init(view, CString("ui.global-settings"), CString::emptyString, nullptr,
                          CString::emptyString);
    m_globalSettings.reportMissing = !m_reportedNoSettings;
    // Only a running master is followed.
    if (linkedDrag && !isMasterActive()) linkedDrag = nullptr;
    if (linkedDrag) {
        // A follower shares its master's anchor, so both measure distance from, and return the
        // cursor to, the same place.
        anchorX = linkedDrag->anchorX;
        anchorY = linkedDrag->anchorY;
    } else {
        pointerPosition(anchorX, anchorY);
    }
    // The lookup keeps a drag that is begun again while active from being listed twice.
    if (CWindowSharedData* data = shared())
        if (data->activeDrags().indexOf(this) < 0) data->activeDrags().add(this);
    // Starting from the anchor makes the first delta zero if the pointer has not moved.
    lastX = anchorX;
    lastY = anchorY;
    isActive = true;
    return nullptr;
}

void CDragInfo::updateDrag(bool isFine, bool isPointerScale) {
    if (!isActive) return;
    // A master that ended (or went away) is no longer followed: the follower goes on alone from
    // where the master's pointer was last seen.
    if (linkedDrag && !isMasterActive()) linkedDrag = nullptr;
    if (linkedDrag) {
        // This is the master's delta as its own limitPoint left it, limits and locks included. The
        // follower gets the current movement only if the master was updated first.
        m_points[0].dx = linkedDrag->m_points[0].dx;
        m_points[0].dy = linkedDrag->m_points[0].dy;
        lastX = linkedDrag->lastX;
        lastY = linkedDrag->lastY;
    } else {
        double c = 1.0;
        if (isFine) c = shiftKeyFactor();
        if (isPointerScale) c *= view->getPointerScale();
        double cx = 0.0, cy = 0.0;
        pointerPosition(cx, cy);
        for (CTrackedPoint& p : m_points) {
            // Only the delta is scaled; lastX stays in plain pointer pixels. Switching fine mode
            // in mid-drag therefore changes the speed without making the position jump.
            p.dx = (cx - lastX) * c * p.scaleX;
            p.dy = (cy - lastY) * c * p.scaleY;
        }
        lastX = cx;
        lastY = cy;
    }
    for (CTrackedPoint& p : m_points) limitPoint(p);
    if (isHideCursor && !isCursorHidden && !isTabletMode()) hideOnce();
}

// Adds one delta to a point. The raw and free positions take the unlimited delta, while the limits
// act on dx, dy and the position.
void CDragInfo::limitPoint(CTrackedPoint& p) {
    const double prevRawX = p.rawX, prevRawY = p.rawY;
    p.rawX += p.dx;
    p.rawY += p.dy;
    p.freeX += p.dx;
    p.freeY += p.dy;
    if (isHardLimits) {
        const bool wasOutX = (hasMaxX && prevRawX > maxX) || (hasMinX && prevRawX < minX);
        const bool wasOutY = (hasMaxY && prevRawY > maxY) || (hasMinY && prevRawY < minY);
        // Hard limits shorten the delta itself. With maxX 100, position and raw at 90 and a delta
        // of 30, raw becomes 120 and dx is cut to 10. Moving back by 10 leaves raw at 110, still
        // outside, so dx is 0. Another 15 back puts raw at 95, and the re-entry step below makes
        // dx 95 - 100 = -5.
        if (hasMaxX && p.rawX > maxX) p.dx = std::max(0.0, maxX - p.posX);
        if (hasMaxY && p.rawY > maxY) p.dy = std::max(0.0, maxY - p.posY);
        if (hasMinX && p.rawX < minX) p.dx = std::min(0.0, minX - p.posX);
        if (hasMinY && p.rawY < minY) p.dy = std::min(0.0, minY - p.posY);
        // Back inside after travelling outside: the position goes where the pointer is, not
        // by the whole delta, so it keeps following the pointer.
        const bool inX = !(hasMaxX && p.rawX > maxX) && !(hasMinX && p.rawX < minX);
        const bool inY = !(hasMaxY && p.rawY > maxY) && !(hasMinY && p.rawY < minY);
        if (wasOutX && inX) p.dx = p.rawX - p.posX;
        if (wasOutY && inY) p.dy = p.rawY - p.posY;
    }
    // Locks come after the hard limits so that they override any delta those produced.
    if (isLockX) {
        p.dx = 0.0;
        p.posX = p.lockPosX;
        p.freeX = p.lockFreeX;
    }
    if (isLockY) {
        p.dy = 0.0;
        p.posY = p.lockPosY;
        p.freeY = p.lockFreeY;
    }
    p.posX += p.dx;
    p.posY += p.dy;
    // Soft limits clamp only the position and leave dx whole. Going back takes effect at once,
    // however far the pointer went beyond the limit.
    if (!isHardLimits) {
        if (hasMinX && p.posX < minX) p.posX = minX;
        if (hasMinY && p.posY < minY) p.posY = minY;
        if (hasMaxX && p.posX > maxX) p.posX = maxX;
        if (hasMaxY && p.posY > maxY) p.posY = maxY;
    }
}

// The flag lets endDrag show the cursor again only if this drag hid it; callers test it first so
// that the hide is not repeated.
void CDragInfo::hideOnce() {
    if (view) view->showCursor(false);
    isCursorHidden = true;
}

void CDragInfo::moveCursorTo(double x, double y) {
    CWindowSharedData* data = shared();
    if (!data) return;
    CWindowRenderer::COrigin origin;
    CWindowRenderer* window = view->getWindow();
    if (window && window->hasNativeWindow()) origin = window->getWindowOrigin();
    CView* root = view->rootView() ? view->rootView() : view;
    const double pixel = root->area() && root->area()->scaleRecord() ? root->area()->scaleRecord()[0] : 1.0;
    // Reverses pointerPosition: x 800 at scale 2 with origin 100 gives 500. A scale that is not
    // positive counts as 1.
    const double gx = x / (pixel > 0.0 ? pixel : 1.0) + origin.x;
    const double gy = y / (pixel > 0.0 ? pixel : 1.0) + origin.y;
    // The state first, so the drags read the new position also when the window cannot move
    // the pointer (no native side); the window then moves the platform's pointer.
    CInputState& input = data->inputState();
    const double fromX = input.x, fromY = input.y;
    input.x = input.lastX = gx;
    input.y = input.lastY = gy;
    view->moveMouseCursor(x, y);
    // The window may place the pointer in its own frame (its position on the screen added): the
    // jump is what the input state actually moved by.
    const double jumpX = input.x - fromX, jumpY = input.y - fromY;
    // The jump is not movement for any running drag; a drag that has not yet taken the movement
    // before the jump (the second bar a pan forwards a move to) keeps it.
    for (CDragInfo* drag : data->activeDrags()) {
        // The jump is in input units and lastX in pixels, hence the scale. Take an anchor at 300
        // and the pointer at 310, scale 1: the jump is -10. A drag with lastX 310 goes to 300 and
        // next sees no movement; one still at 300 goes to 290 and next sees its 10.
        const double scale = drag->pixelScale();
        drag->lastX += jumpX * scale;
        drag->lastY += jumpY * scale;
    }
}

double CDragInfo::pixelScale() const {
    if (!view) return 1.0;
    CView* root = view->rootView() ? view->rootView() : view;
    const double pixel = root->area() && root->area()->scaleRecord() ? root->area()->scaleRecord()[0] : 1.0;
    return pixel > 0.0 ? pixel : 1.0;
}

// Does nothing on an inactive drag, so the destructor may follow an explicit end.
void CDragInfo::endDrag() {
    if (!isActive) return;
    if (CWindowSharedData* data = shared()) {
        CArray<CDragInfo*>& drags = data->activeDrags();
        const int32_t at = drags.indexOf(this);
        // Leaving the list first also keeps the cursor jump below from shifting this drag's lastX.
        if (at >= 0) drags.removeAt(at);
        // Followers stop following a master that ended.
        for (CDragInfo* drag : drags)
            if (drag->linkedDrag == this) drag->linkedDrag = nullptr;
    }
    linkedDrag = nullptr;
    resetPoints();
    if (isRestoreCursor && !isTabletMode()) {
        // Hiding before the move keeps the jump to the anchor out of sight; the cursor is shown
        // again afterwards.
        if (isHideCursor && !isCursorHidden) hideOnce();
        moveCursorTo(anchorX, anchorY);
    }
    if (isCursorHidden) {
        if (view) view->showCursor(true);
        isCursorHidden = false;
    }
    isActive = false;
}

void CDragInfo::wrapCursor() {
    if (!isActive || isTabletMode()) return;
    CWindowRenderer* window = view->getWindow();
    if (!window) return;
    CError* error = window->runEventNoArgs(CString("wrap-around-mouse-cursor"));
    if (error) reportApplicationError(error);
    // Reading the position again keeps the wrap from counting as movement in the next delta.
    pointerPosition(lastX, lastY);
}

// Returning the pointer to the anchor after movement lets a drag go on past the screen edge;
// moveCursorTo corrects lastX so the return adds no delta.
void CDragInfo::holdCursorAtAnchor() {
    if (!isActive || isTabletMode()) return;
    if (isHideCursor && !isCursorHidden) hideOnce();
    moveCursorTo(anchorX, anchorY);
}

void CDragInfo::moveCursorToRectCenter(double x, double y, double width, double height) {
    if (!view || isTabletMode()) return;
    const CLayoutRect& total = view->appliedTotalRect();
    // The rectangle is relative to the view: with total.x 100, x 10 and width 40 the cursor goes
    // to 130.
    moveCursorTo(total.x + x + width * 0.5, total.y + y + height * 0.5);
    // The new place becomes the anchor, so later distances and the final restore refer to it.
    pointerPosition(anchorX, anchorY);
}

// Straight-line distance from the anchor to the pointer now, without fine scaling or limits.
double CDragInfo::getCursorDistance() {
    if (!view) return 0.0;
    double cx = 0.0, cy = 0.0;
    pointerPosition(cx, cy);
    return std::sqrt((anchorX - cx) * (anchorX - cx) + (anchorY - cy) * (anchorY - cy));
}

void CDragInfo::getCursorPos(double out[2]) {
    pointerPosition(out[0], out[1]);
}

// Sets hard limits on the drag's own axis and clears the other, so isVertical must be settled
// first.
void CDragInfo::setAxisLimits(double minimum, double maximum) {
    clearLimits();
    isHardLimits = true;
    if (isVertical) {
        hasMinY = hasMaxY = true;
        minY = minimum;
        maxY = maximum;
    } else {
        hasMinX = hasMaxX = true;
        minX = minimum;
        maxX = maximum;
    }
}

// Puts a soft limit on the side the point has moved to: at 40 the maximum becomes 40, at -40 the
// minimum becomes -40, and the way back stays open. Zero counts as a minimum.
double CDragInfo::setLimitAtCurrentPos() {
    clearLimits();
    isHardLimits = false;
    const double p = isVertical ? m_points[0].posY : m_points[0].posX;
    if (isVertical) {
        if (p > 0) {
            hasMaxY = true;
            maxY = p;
        } else {
            hasMinY = true;
            minY = p;
        }
    } else if (p > 0) {
        hasMaxX = true;
        maxX = p;
    } else {
        hasMinX = true;
        minX = p;
    }
    return p;
}

// Limits are offsets from the start that let the moving rectangle go just as far as touching the
// bounds from outside. Bounds 0 to 200 with a rectangle at 50, 20 wide, give -70 to 150, so its
// left edge runs from -20 to 200.
void CDragInfo::setLimitsFromRect(double bx, double by, double bw, double bh, double mx, double my, double mw,
                                  double mh) {
    clearLimits();
    isHardLimits = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    minX = bx - mx - mw;
    minY = by - my - mh;
    maxX = bx + bw - mx;
    maxY = by + bh - my;
}

} // namespace kel
