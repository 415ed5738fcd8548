// "ui:textview-auto-scroll": a one-line text view whose text may be wider than the view. While
// the pointer is over it the text slides so that the part under the pointer comes into view
// (the beginning at the left edge, the end at the right edge), smoothed by an update timer that
// lives only while the pointer is over it and until the text has glided back after it left. Two
// child views ".auto-scroll-arrow-left" and ".auto-scroll-arrow-right" show, by their state
// "show", on the side where text is hidden.
//
// Main thread only; draw is the text view's.
#pragma once

#include "UI/Text/CTextView.h"

namespace kel {

class CTextViewAutoScroll : public CTextView {
public:
    CTextViewAutoScroll() = default;
    ~CTextViewAutoScroll() override = default;

    // The text view's handlers and "auto-scroll-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The text view's children, then the two arrows (FindError or CastError when either is
    // missing or not a view). [main thread]
    CError* initChilds() override;

    // Enter makes the timer (from "timer-tag") and runs one step; move aims at the pointer; exit
    // aims back at the start and lets the timer go once the text has settled. [main thread]
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& parameters) override;

    // The text view's work, then the overflow and the text clip. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    CError* updateCompactSize() override;

    // One tick of the timer: a step, and the timer's release once settled after an exit.
    // [main thread]
    virtual CError* onAutoScrollTimer();

    // One smoothing step: position, offset and arrows. [main thread]
    CError* updateScroll();
    // The overflow of the text over the area; a text that fits resets at once. [main thread]
    CError* updateOverflow();
    // The clip of the text between the shown arrows. [main thread]
    void updateTextClip();

    double overflow() const { return m_overflow; }          // [main thread]
    double position() const { return m_position; }          // [main thread]
    double target() const { return m_target; }              // [main thread]
    double textOffset() const { return m_textOffsetX; }     // [main thread]
    bool isLeftArrowShown() const { return m_leftShown; }   // [main thread]
    bool isRightArrowShown() const { return m_rightShown; } // [main thread]
    CObject* scrollTimer() const { return m_timer; }        // [main thread]
    int32_t textClipRect() const { return m_textClipRect; } // [main thread]

private:
    CError* showArrow(CView* arrow, bool& shown, bool show, bool immediate, bool& changed);
    double areaWidth() const;
    double areaHeight() const;

    CView* m_leftArrow = nullptr;  // not owned
    CView* m_rightArrow = nullptr; // not owned
    bool m_leftShown = false;
    bool m_rightShown = false;
    bool m_stopWhenSettled = false;
    bool m_hasOwnClip = false;
    double m_overflow = 0;
    double m_position = 0;
    double m_target = 0;
    CObject* m_timer = nullptr; // child "auto-scroll-timer", released through the tree
};

} // namespace kel
