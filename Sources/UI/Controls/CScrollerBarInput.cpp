// How the user works a scroll bar: hovering and dragging its three parts, paging from the track
// and the arrow buttons on the paging timer, the right button, the wheel, and the pan mode in
// which a pan scroller forwards its events with "is-pan". Every change goes through setOffset and
// setRatio with notify, so the view and the stored parameters follow. Main thread only.
#include "UI/Controls/CScrollerBar.h"

#include "Other/CColor.h"
#include "UI/Binding/UIClock.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CScrollerBarInput"

namespace kel {

namespace {

bool barArgFlag(CAttrMap& parameters, const char* name) {
    bool value = false;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readBool(value)) value = false;
    return value;
}

double barArgNumber(CAttrMap& parameters, const char* name) {
    double value = 0.0;
    if (auto* node = parameters.findCStr(name))
        if (!node->value.readDouble(value) || !std::isfinite(value)) value = 0.0;
    return value;
}

constexpr int32_t kButtonLeft = 76;
constexpr int32_t kButtonRight = 82;

} // namespace

// In pan mode the position is not looked at: it belongs to the pan button, not to this bar, so the
// body counts as hit and the handles do not.
bool CScrollerBar::isPartHit(int32_t part, bool isPan, double x, double y) const {
    if (isPan) return part == kPartBody;
    return m_partRects[part].contains(x, y);
}

// Starts a drag on the part under the pointer or, when no part is pressed afterwards and mayPage
// allows it, paging from the track. The popup drag in onMouseMove passes mayPage as false, so that
// moving over the track does not page.
CError* CScrollerBar::pressPart(bool isRight, bool isPan, bool mayPage, double x, double y) {
    const double L = barLength();
    // Where parts overlap the later one wins: the handles over the body.
    for (int32_t i = 0; i < 3; ++i) {
        // Skipping the part already pressed keeps a repeated call, as on each move of a popup
        // drag, from restarting its drag and move count.
        if (!isPartHit(i, isPan, x, y) || i == m_pressedPart) continue;
        m_pressedPart = i;
        // The cursor stays visible for a plain left press on the body while the thumb is no larger
        // than m_ratio, and throughout a popup drag.
        const bool hide = i != kPartBody || isRight || isPan || m_thumbSize > m_ratio;
        m_isHoldCursor = hide && !m_isPopupDrag;
        m_moveCount = 0;
        // The limits set after this are distances from the press: with m_offset 0.2, m_ratio 0.3
        // and L 100 the thumb may travel from -20 to 50, which is offset 0 to 0.7.
        KEL_TRY_IN(m_drag.beginDrag(this, nullptr, m_isVertical, hide && !m_isPopupDrag, false),
                   getFullName());
        // The thumb of a plain bar cannot be dragged past either end.
        if (!m_isResizeable) m_drag.setAxisLimits(-m_offset * L, (1.0 - m_ratio - m_offset) * L);
    }
    if (mayPage && m_pressedPart == kPartNone && !isRight && L > 0.0) {
        const double pos = m_isVertical ? y : x;
        const CPartRect& body = m_partRects[kPartBody];
        // No part was hit, so comparing with the start of the body is enough to tell the track
        // before the thumb from the track after it.
        const int32_t direction = pos < (m_isVertical ? body.y : body.x) ? -1 : 1;
        KEL_TRY_IN(startPaging(true, direction, pos / L), getFullName());
    }
    return nullptr;
}

void CScrollerBar::cancelPopupDrag(CView* view) {
    m_drag.endDrag();
    m_pressedPart = kPartNone;
    if (view) view->invalidate();
    m_isPopupDrag = false;
}

CError* CScrollerBar::onMousePress(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMousePress(parameters), getFullName());
    CView* view = m_scrolledView.resolve();
    // A drag taken over from another window ends first; otherwise pressPart would skip the part
    // still marked as pressed.
    if (m_isPopupDrag) cancelPopupDrag(view);
    // Set even without a view, because it keeps onMouseMove from taking this bar's own press for
    // one from another window.
    m_isPressed = true;
    if (!view) return nullptr;
    const bool isPan = barArgFlag(parameters, "is-pan");
    // The double click replaces the press: no part is taken and no paging starts. A pan is left
    // out because CScrollerPan runs the switch itself.
    if (barArgFlag(parameters, "is-double-click") && !isPan && m_isSnapshotsEnabled) {
        KEL_TRY_IN(switchSnapshot(), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(pressPart(false, isPan, true, barArgNumber(parameters, "x"), barArgNumber(parameters, "y")),
               getFullName());
    if (isPan) {
        m_hoverPart = kPartBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMousePressR(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMousePressR(parameters), getFullName());
    if (!m_scrolledView.resolve()) return nullptr;
    const bool isPan = barArgFlag(parameters, "is-pan");
    KEL_TRY_IN(pressPart(true, isPan, true, barArgNumber(parameters, "x"), barArgNumber(parameters, "y")),
               getFullName());
    if (isPan) {
        m_hoverPart = kPartBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMouseMove(parameters), getFullName());
    const double L = barLength();
    // The distances below are divided by L, so a bar with almost no length is left alone.
    if (L < 0.1) return nullptr;
    const double x = barArgNumber(parameters, "x");
    const double y = barArgNumber(parameters, "y");
    const bool isPan = barArgFlag(parameters, "is-pan");
    const int32_t button = int32_t(barArgNumber(parameters, "button"));
    // A drag that began in another window goes on over this bar of a popup.
    if (button == kButtonLeft && rootView() && rootView()->getAttrBool("is-popup-window") && !m_isPressed) {
        m_isPopupDrag = true;
        KEL_TRY_IN(pressPart(false, isPan, false, x, y), getFullName());
    }
    bool redraw = false;
    bool anyHit = false;
    // With no part pressed the loop finds the hovered part, the last hit winning as in pressPart;
    // with one pressed it runs the drag of that part alone.
    for (int32_t i = 0; i < 3; ++i) {
        if (m_pressedPart == kPartNone) {
            if (!isPan && isPartHit(i, false, x, y)) {
                anyHit = true;
                if (m_hoverPart != i) {
                    m_hoverPart = i;
                    redraw = true;
                }
            }
            continue;
        }
        if (i != m_pressedPart) continue;
        m_drag.updateDrag(barArgFlag(parameters, "is-shift"), false);
        if (m_isHoldCursor) {
            if (isPan) {
                if (++m_moveCount % 10 == 0) m_drag.holdCursorAtAnchor();
            } else {
                const double extent = m_isVertical ? area()->totalRect().height : area()->totalRect().width;
                const double pos = m_isVertical ? y : x;
                if (pos < 0.0 || pos > extent) m_drag.holdCursorAtAnchor();
            }
        }
        const CDragInfo::CTrackedPoint& p = m_drag.point(0);
        // Turns pixels into a fraction of the bar: 10 on a length of 200 give 0.05. It is added to
        // the current ratio or offset, so the point must hold the movement since the last update,
        // not since the press.
        const double delta = (m_isVertical ? p.dy : p.dx) / L;
        if (i == kPartStartHandle) {
            // The end stays put while the start moves: at m_ratio 0.4 a delta of 0.05 asks for
            // 0.35, where the end handle would ask for 0.45.
            KEL_TRY_IN(setRatio(kAnchorEnd, true, m_ratio - delta), getFullName());
        } else if (i == kPartEndHandle) {
            KEL_TRY_IN(setRatio(kAnchorStart, true, m_ratio + delta), getFullName());
        } else if (m_isResizeable && button == kButtonRight) {
            // A right drag zooms around the centre; upwards on a vertical bar zooms in.
            KEL_TRY_IN(setRatio(kAnchorCenter, true, m_ratio + (m_isVertical ? -delta : delta)),
                       getFullName());
        } else {
            KEL_TRY_IN(setOffset(m_offset + delta, true, true), getFullName());
        }
    }
    if (!anyHit && m_pressedPart == kPartNone && m_hoverPart != kPartNone) {
        m_hoverPart = kPartNone;
        redraw = true;
    }
    if (m_isPaging) {
        const double pos = m_isVertical ? y : x;
        const CPartRect& body = m_partRects[kPartBody];
        const double magnitude = std::fabs(m_pagingStep);
        // When the pointer crosses to the other side of the thumb the paging turns round, keeping
        // the step size that startPaging computed.
        m_pagingStep = pos < (m_isVertical ? body.y : body.x) ? -magnitude : magnitude;
        m_pointerFraction = pos / L;
    }
    if (redraw) invalidate();
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMouseRelease(parameters), getFullName());
    m_isPressed = false;
    // The cursor comes back on the thumb, where the part now is.
    CWindowSharedData* shared = windowSharedData();
    if (shared && shared->inputState().isCursorHidden && m_pressedPart != kPartNone) {
        // The rectangle is looked up by m_pressedPart, so this has to run before the part is
        // cleared below.
        const CPartRect& r = m_partRects[m_pressedPart];
        m_drag.moveCursorToRectCenter(r.x, r.y, r.width, r.height);
    }
    m_pressedPart = kPartNone;
    if (barArgFlag(parameters, "is-pan")) {
        m_hoverPart = kPartNone;
        invalidate();
    }
    m_drag.endDrag();
    m_isPaging = false;
    return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMouseReleaseR(parameters), getFullName());
    if (m_pressedPart != kPartNone) {
        // A pan does not place the cursor on the thumb here, because CScrollerPan brings it back
        // to its own anchor.
        if (barArgFlag(parameters, "is-pan")) {
            m_hoverPart = kPartNone;
            invalidate();
        } else {
            const CPartRect& r = m_partRects[m_pressedPart];
            m_drag.moveCursorToRectCenter(r.x, r.y, r.width, r.height);
        }
        m_pressedPart = kPartNone;
    }
    m_drag.endDrag();
    return nullptr;
}

CError* CScrollerBar::onMouseExit() {
    // An ordinary drag goes on after the exit; just the hover and a drag taken over from another
    // window end.
    if (m_hoverPart != kPartNone) {
        m_hoverPart = kPartNone;
        invalidate();
    }
    if (m_isPopupDrag) cancelPopupDrag(m_scrolledView.resolve());
    return nullptr;
}

CError* CScrollerBar::onMouseWheel(CAttrMap& parameters) {
    if (m_pressedPart != kPartNone) return nullptr;
    if (m_hoverPart != kPartNone) {
        m_hoverPart = kPartNone;
        invalidate();
    }
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    const double delta = barArgNumber(parameters, "delta");
    if (m_isResizeable) {
        KEL_TRY_IN(setRatio(kAnchorCenter, true, m_ratio + 0.1 * delta), getFullName());
    } else if (view->area()) {
        // Half a visible window along the bar's own axis; a view with no extent has nothing to
        // scroll.
        const CLayoutRect& clip = view->area()->clipRect();
        const CLayoutRect& total = view->area()->totalRect();
        // For example, 300 visible of 1200 and a delta of 1 move the offset by -0.125, towards the
        // start.
        const double visible = m_isVertical ? clip.height : clip.width;
        const double whole = m_isVertical ? total.height : total.width;
        if (whole > 0.0 && std::isfinite(visible / whole))
            KEL_TRY_IN(setOffset(m_offset + delta * (-0.5 * visible / whole), true, true), getFullName());
    }
    // The parts may have moved under a still pointer, so the same event runs as a move to find the
    // hovered part again.
    KEL_TRY_IN(onMouseMove(parameters), getFullName());
    return nullptr;
}

// ================================================================================================
// Paging

CError* CScrollerBar::startPaging(bool isTrackPress, int32_t direction, double pointerFraction) {
    // Makes the first jump at once and arms onScrollTimer for the repeats. Both distances are
    // rounded to whole steps and scaled by m_ratio, so they count in visible windows: a frame size
    // of 0.9 with a step of 0.25 becomes 4 steps, or 1.0 window, which is 0.2 of the range at
    // m_ratio 0.2.
    CUpdateTimer* timer = m_scrollTimer.resolve();
    if (!timer) return nullptr;
    const double step = m_scrollStepSize;
    // A step of 0 would make the first jump 0 / 0 and every later step NaN.
    if (!(step > 0.0) || !std::isfinite(step)) return nullptr;
    // For the arrow buttons the distance follows the timer: a period of 20 at 5 screens per second
    // gives 0.1 window per tick.
    const double perTick =
        isTrackPress ? m_scrollFrameSize : double(timer->period()) * 0.001 * m_scrollScreensPerSecond;
    const double first = roundHalfAway((isTrackPress ? m_scrollFrameSize : step) / step) * step;
    const double pagingStep = step * roundHalfAway(perTick / step) * direction * m_ratio;
    if (!std::isfinite(first) || !std::isfinite(pagingStep)) return nullptr;
    KEL_TRY_IN(setOffset(m_offset + first * m_ratio * direction, true, true), getFullName());
    // The paging state is written after the first jump has succeeded, so a failing setOffset arms
    // nothing.
    m_pagingStep = pagingStep;
    // A rate of 9999 leaves a wait of about 0.1 ms, so for the arrow buttons the timer's own calls
    // set the pace.
    m_pagingRate = isTrackPress ? m_scrollFastFps : 9999.0;
    m_nextStepTime = uiClockSeconds() + m_scrollHoldTime;
    m_pointerFraction = pointerFraction;
    m_isPaging = true;
    return nullptr;
}

CError* CScrollerBar::onScrollTimer() {
    if (!m_isPaging) return nullptr;
    const double now = uiClockSeconds();
    if (now <= m_nextStepTime) return nullptr;
    // Track paging halts while the window covers the pointer; button scrolling (-1) never does.
    if (m_pointerFraction < m_offset || m_pointerFraction > m_offset + m_ratio) {
        KEL_TRY_IN(setOffset(m_offset + m_pagingStep, true, true), getFullName());
        // A rate of 0 allows one repeat after the hold time and then no more. While the window
        // covers the pointer the time is not moved on, so paging resumes on the next tick after
        // the pointer leaves it.
        m_nextStepTime = m_pagingRate > 0.0 ? now + 1.0 / m_pagingRate : HUGE_VAL;
    }
    return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& parameters) {
    double delta = 0.0;
    if (auto* node = parameters.findCStr("delta"))
        if (!node->value.readDouble(delta)) delta = 0.0;
    // Just the sign of the delta counts, and a missing, unreadable or zero one scrolls towards the
    // start.
    KEL_TRY_IN(startPaging(false, delta > 0.0 ? 1 : -1, -1.0), getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrollStop() {
    m_isPaging = false;
    return nullptr;
}

} // namespace kel
