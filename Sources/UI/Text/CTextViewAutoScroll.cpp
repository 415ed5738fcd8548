/*
 * Slides a text wider than its view sideways as the pointer crosses it. Pointer events only set a
 * target between the text's start and end; a timer child made on entry calls the step that eases
 * the position towards it and turns the position into a text offset. The same step decides which
 * arrows show, and a change there narrows or widens the rectangle the text is clipped to. Layout
 * updates run the base class first, then measure how far the text overflows, since that length
 * scales every offset.
 */
#include "UI/Text/CTextViewAutoScroll.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Views/CViewArea.h"

#include <cmath>

#define KEL_SOURCE "UI/CTextViewAutoScroll"

namespace kel {

namespace {
constexpr const char* kTextViewAutoScrollHandlers = "UI/Text/CTextViewAutoScroll.h";

// The arrows' room at either side of the text, window pixels (they do not scale).
constexpr double kLeftArrowRoom = 11.0;
constexpr double kRightArrowRoom = 12.0;
} // namespace

void CTextViewAutoScroll::registerTypeEvents(CObjectTypeRecord& record) {
    CTextView::registerTypeEvents(record);
    // The key must match the handler name onMouseEnter passes to listenObject, or ticks would not
    // reach onAutoScrollTimer.
    record.setEventHandler("auto-scroll-timer", [](CObject* object) -> CError* {
        return handlerResult(static_cast<CTextViewAutoScroll*>(object)->onAutoScrollTimer(),
                             KEL_LOC(kTextViewAutoScrollHandlers, __LINE__));
    });
}

CError* CTextViewAutoScroll::initChilds() {
    KEL_TRY_IN(CTextView::initChilds(), getFullName());
    KEL_TRY_IN(findObjectChecked(m_leftArrow, CString(".auto-scroll-arrow-left")), getFullName());
    KEL_TRY_IN(findObjectChecked(m_rightArrow, CString(".auto-scroll-arrow-right")), getFullName());
    return nullptr;
}

double CTextViewAutoScroll::areaWidth() const {
    return area() ? area()->totalRect().width : 0.0;
}

double CTextViewAutoScroll::areaHeight() const {
    return area() ? area()->totalRect().height : 0.0;
}

// --- Pointer ------------------------------------------------------------------------------------

CError* CTextViewAutoScroll::onMouseEnter() {
    KEL_TRY_IN(CTextView::onMouseEnter(), getFullName());
    // A re-entry before the text settled keeps the running timer.
    m_stopWhenSettled = false;
    if (!m_timer) {
        CAttrMap p;
        p.findOrInsertCStr("fps")->value.setTextCStr("{*/^ update-fps}");
        CObject* timer = nullptr;
        KEL_TRY_IN(createChild(timer, getAttrString("timer-tag"), CString("auto-scroll-timer"), true, &p),
                   getFullName());
        m_timer = timer;
        listenObject(m_timer->getFullName(), CString("tick"), CString("auto-scroll-timer"));
    }
    KEL_TRY_IN(updateScroll(), getFullName());
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseMove(CAttrMap& parameters) {
    KEL_TRY_IN(CTextView::onMouseMove(parameters), getFullName());
    const double width = areaWidth();
    if (width <= 1) return nullptr;
    double x = 0;
    if (auto* node = parameters.findCStr("x"))
        if (!node->value.readDouble(x)) x = 0;
    // A fraction of the view's width: x = 150 in a view 200 wide gives 0.75. It is not clamped
    // here, because updateScroll limits the resulting amount.
    m_target = x / width;
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseExit() {
    KEL_TRY_IN(CTextView::onMouseExit(), getFullName());
    // The timer keeps ticking, so the text glides back instead of jumping; onAutoScrollTimer acts
    // on this flag.
    m_stopWhenSettled = true;
    m_target = 0;
    return nullptr;
}

// --- Scrolling ----------------------------------------------------------------------------------

CError* CTextViewAutoScroll::showArrow(CView* arrow, bool& shown, bool show, bool immediate, bool& changed) {
    if (!arrow || shown == show) return nullptr;
    shown = show;
    // Set but never cleared here, so one flag can gather the result of both arrows' calls.
    changed = true;
    if (show) {
        KEL_TRY_IN(arrow->setState(CString("show"), immediate), getFullName());
    } else {
        KEL_TRY_IN(arrow->unsetState(CString("show"), immediate), getFullName());
    }
    return nullptr;
}

CError* CTextViewAutoScroll::updateScroll() {
    // Each call closes a tenth of the gap, so speed follows the number of calls, not elapsed time.
    // With the target at 0, a position of 1 needs 66 steps to fall below the 0.001 that
    // onAutoScrollTimer waits for.
    m_position = 0.9 * m_position + 0.1 * m_target;
    // Leaves a dead zone at both ends: positions up to 0.1875 show the very start and from 0.8125
    // the very end, so the pointer need not reach the edge. At 0.5 the amount is 0.5, and an
    // overflow of 200 gives an offset of -100.
    double amount = 1.6 * m_position - 0.3;
    amount = amount < 0 ? 0 : (amount > 1 ? 1 : amount);
    const double offset = -amount * m_overflow;
    // Compared before setTextOffsetX overwrites the old offset; smaller shifts are stored without
    // asking for a repaint.
    const bool moved = std::fabs(offset - m_textOffsetX) > 0.1;
    setTextOffsetX(offset);
    if (moved) invalidate();
    bool changed = false;
    // Between 0.3 and 0.7 both arrows show. An overflow of 1 pixel or less shows neither.
    KEL_TRY_IN(showArrow(m_leftArrow, m_leftShown, m_position > 0.3 && m_overflow > 1, false, changed),
               getFullName());
    KEL_TRY_IN(showArrow(m_rightArrow, m_rightShown, m_position < 0.7 && m_overflow > 1, false, changed),
               getFullName());
    if (changed) {
        updateTextClip();
        invalidate();
    }
    return nullptr;
}

CError* CTextViewAutoScroll::onAutoScrollTimer() {
    KEL_TRY_IN(updateScroll(), getFullName());
    if (m_stopWhenSettled && m_position < 0.001 && m_timer) {
        m_stopWhenSettled = false;
        // Unlistening needs the timer's name, so it comes before the release. Clearing the pointer
        // afterwards lets the next entry create a new timer.
        unlistenObject(m_timer->getFullName(), CString("tick"));
        // Destroyed by the parent on a later turn, never inside its own tick.
        m_timer->releaseBridged();
        m_timer = nullptr;
    }
    return nullptr;
}

CError* CTextViewAutoScroll::updateOverflow() {
    double textWidth = 0, textHeight = 0;
    m_text->getTextSize(textWidth, textHeight);
    const double width = areaWidth();
    // With no measurable text or area the previous overflow and position stay as they are.
    if (textWidth < 1 || width < 1) return nullptr;
    if (textWidth > width) {
        m_overflow = textWidth - width;
        KEL_TRY_IN(updateScroll(), getFullName());
        return nullptr;
    }
    m_overflow = m_position = m_target = 0;
    if (std::fabs(m_textOffsetX) > 0.4) {
        setTextOffsetX(0);
        invalidate();
    }
    // A text that now fits shows no arrow at once, without a morph.
    bool changed = false;
    KEL_TRY_IN(showArrow(m_leftArrow, m_leftShown, false, true, changed), getFullName());
    KEL_TRY_IN(showArrow(m_rightArrow, m_rightShown, false, true, changed), getFullName());
    if (changed) updateTextClip();
    return nullptr;
}

void CTextViewAutoScroll::updateTextClip() {
    // The rectangle is added once and then only resized, so repeated layouts do not pile up draw
    // rectangles.
    if (!m_hasOwnClip) {
        m_textClipRect = addDrawRect();
        m_hasOwnClip = true;
    }
    const double left = m_leftShown ? kLeftArrowRoom : 0.0;
    // With both arrows shown, a view 200 wide leaves the text 177 pixels, starting at 11.
    const double width = areaWidth() - left - (m_rightShown ? kRightArrowRoom : 0.0);
    setDrawRect(m_textClipRect, left, 0.0, width, areaHeight());
}

// --- Layout -------------------------------------------------------------------------------------

CError* CTextViewAutoScroll::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CTextView::handleViewAreaUpdate(total, clip), getFullName());
    KEL_TRY_IN(updateOverflow(), getFullName());
    // Needed even when no arrow changed, since the clip also depends on the area's new size.
    updateTextClip();
    return nullptr;
}

CError* CTextViewAutoScroll::updateCompactSize() {
    KEL_TRY_IN(CTextView::updateCompactSize(), getFullName());
    KEL_TRY_IN(updateOverflow(), getFullName());
    return nullptr;
}

} // namespace kel
