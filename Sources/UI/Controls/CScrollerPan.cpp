/*
 * Turns one mouse gesture into the same gesture on two scroll bars. Each handler runs the base
 * class first, then its own drag state, then passes the event on through forward, which marks it
 * as a pan. The pan's two drags, one for each button, look after the cursor, while the bars work
 * out the movement with drags of their own. A press begins a drag and the matching release ends
 * it, after the bars have handled the release.
 */
#include "UI/Controls/CScrollerPan.h"

#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CScrollerBar.h"

#define KEL_SOURCE "UI/Controls/CScrollerPan"

namespace kel {

CScrollerPan::~CScrollerPan() {
    // The pan can be destroyed between press and release, so both drags, begun with this view, end
    // while it still exists.
    m_leftDrag.endDrag();
    m_rightDrag.endDrag();
    m_verticalBar.reset();
    m_horizontalBar.reset();
}

CError* CScrollerPan::init() {
    KEL_TRY_IN(CButton::init(), getFullName());
    m_horizontalBar.init(this, CString(), CString(), nullptr, CString("scroller-h"));
    m_horizontalBar.reportMissing = true;
    m_verticalBar.init(this, CString(), CString(), nullptr, CString("scroller-v"));
    m_verticalBar.reportMissing = true;
    // A shared table is left alone, since naming its slot here would rename it for its other users
    // too.
    if (CViewColorTable* table = colorTable(); table && !isColorTableShared())
        table->setSlotName(1, CString("Glyph"));
    return nullptr;
}

template <class Fn>
CError* CScrollerPan::forward(CAttrMap& parameters, Fn&& handler) {
    // The mark goes into the caller's own map, which the handlers capture by reference, so both
    // bars see it and it stays there after the call.
    parameters.findOrInsertCStr("is-pan")->value.setInt(1);
    if (CScrollerBar* bar = m_horizontalBar.resolve()) KEL_TRY_IN(handler(bar), getFullName());
    if (CScrollerBar* bar = m_verticalBar.resolve()) KEL_TRY_IN(handler(bar), getFullName());
    return nullptr;
}

CError* CScrollerPan::onMousePress(CAttrMap& parameters) {
    KEL_TRY_IN(CButton::onMousePress(parameters), getFullName());
    KEL_TRY_IN(m_leftDrag.beginDrag(this, nullptr, false, true, true), getFullName());
    bool isDouble = false;
    if (auto* node = parameters.findCStr("is-double-click"))
        if (!node->value.readBool(isDouble)) isDouble = false;
    // The double click goes to the bars as an event instead of a press, so they take no part and
    // the moves that follow drag nothing. The drag begun above still runs until the release.
    if (isDouble) {
        if (CScrollerBar* bar = m_horizontalBar.resolve())
            KEL_TRY_IN(bar->runEventNoArgs(CString("switch-snapshot")), getFullName());
        if (CScrollerBar* bar = m_verticalBar.resolve())
            KEL_TRY_IN(bar->runEventNoArgs(CString("switch-snapshot")), getFullName());
        return nullptr;
    }
    KEL_TRY_IN(forward(parameters, [&](CScrollerBar* bar) { return bar->onMousePress(parameters); }),
               getFullName());
    return nullptr;
}

CError* CScrollerPan::onMousePressR(CAttrMap& parameters) {
    KEL_TRY_IN(CButton::onMousePressR(parameters), getFullName());
    KEL_TRY_IN(m_rightDrag.beginDrag(this, nullptr, false, true, true), getFullName());
    KEL_TRY_IN(forward(parameters, [&](CScrollerBar* bar) { return bar->onMousePressR(parameters); }),
               getFullName());
    return nullptr;
}

CError* CScrollerPan::onMouseMove(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onMouseMove(parameters), getFullName());
    KEL_TRY_IN(forward(parameters, [&](CScrollerBar* bar) { return bar->onMouseMove(parameters); }),
               getFullName());
    return nullptr;
}

CError* CScrollerPan::onMouseRelease(CAttrMap& parameters) {
    KEL_TRY_IN(CButton::onMouseRelease(parameters), getFullName());
    // The bars' release may move the cursor to the centre of a thumb, which is why endDrag has to
    // follow forward and not precede it.
    m_leftDrag.holdCursorAtAnchor();
    KEL_TRY_IN(forward(parameters, [&](CScrollerBar* bar) { return bar->onMouseRelease(parameters); }),
               getFullName());
    // The cursor comes back where the press happened, however far the hidden pointer went.
    m_leftDrag.endDrag();
    return nullptr;
}

CError* CScrollerPan::onMouseReleaseR(CAttrMap& parameters) {
    KEL_TRY_IN(CButton::onMouseReleaseR(parameters), getFullName());
    m_rightDrag.holdCursorAtAnchor();
    KEL_TRY_IN(forward(parameters, [&](CScrollerBar* bar) { return bar->onMouseReleaseR(parameters); }),
               getFullName());
    m_rightDrag.endDrag();
    return nullptr;
}

} // namespace kel
