/*
 * Forwards each mouse callback through one function, pass, to up to two receivers. init fixes the
 * parent and the event names once, while the target is resolved anew for each event that has a
 * name. The enum value given by a callback selects both the fixed name for the parent and the
 * configured name for the target.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

#define KEL_SOURCE "UI/Controls/CMouseMoveNotifier"

namespace kel {

namespace {

struct CEventInfo {
    const char* event;
    const char* attribute;
};

// Indexed by EMouseEvent, so the rows must stay in the enum's order: kWheel is 12 and must find
// "mouse-wheel" in row 12. A row out of place would send the wrong event without any compile
// error.
const CEventInfo kEvents[CMouseMoveNotifier::kEventCount] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};

} // namespace

CError* CMouseMoveNotifier::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    // Null switches the parent route off; pass tests only this pointer.
    m_parentView = getAttrBool("is-send-to-parent") ? parentView() : nullptr;
    for (int32_t i = 0; i < kEventCount; ++i) m_eventNames[i] = getAttrString(kEvents[i].attribute);
    m_targetView.init(this, CString::emptyString, CString::emptyString, nullptr, CString("target-view"));
    return nullptr;
}

// The parent comes first, and an error from it ends the call before the target is told. With
// parameters, both receivers are handed the same map.
CError* CMouseMoveNotifier::pass(EMouseEvent e, CAttrMap* parameters) {
    CAttrMap none;
    if (m_parentView) {
        CAttrMap& args = parameters ? *parameters : none;
        KEL_TRY_IN(m_parentView->runEvent(CString(kEvents[e].event), args), getFullName());
    }
    // An empty name means the target does not want this event, so it is not even resolved.
    if (m_eventNames[e].isEmpty()) return nullptr;
    CView* target = m_targetView.resolve();
    if (!target) return nullptr;
    // A fresh map, so nothing the parent's handler might put into the first one reaches the
    // target.
    CAttrMap empty;
    CAttrMap& args = parameters ? *parameters : empty;
    KEL_TRY_IN(target->runEvent(m_eventNames[e], args), getFullName());
    return nullptr;
}

// Events without parameters pass null, and pass supplies an empty map in its place.
CError* CMouseMoveNotifier::onMouseCancel() {
    return pass(kCancel, nullptr);
}
CError* CMouseMoveNotifier::onMouseCancelR() {
    return pass(kCancelR, nullptr);
}
CError* CMouseMoveNotifier::onMouseEnter() {
    return pass(kEnter, nullptr);
}
CError* CMouseMoveNotifier::onMouseEnterTop() {
    return pass(kEnterTop, nullptr);
}
CError* CMouseMoveNotifier::onMouseExit() {
    return pass(kExit, nullptr);
}
CError* CMouseMoveNotifier::onMouseExitTop() {
    return pass(kExitTop, nullptr);
}
// Not the same event as onMouseExitTop: this one is "mouse-top-exit" in row 11, that one
// "mouse-exit-top" in row 5.
CError* CMouseMoveNotifier::onMouseTopExit() {
    return pass(kTopExit, nullptr);
}
// From here on the callbacks hand over the caller's own map by address, not a copy.
CError* CMouseMoveNotifier::onMouseMove(CAttrMap& parameters) {
    return pass(kMove, &parameters);
}
CError* CMouseMoveNotifier::onMousePress(CAttrMap& parameters) {
    return pass(kPress, &parameters);
}
CError* CMouseMoveNotifier::onMousePressR(CAttrMap& parameters) {
    return pass(kPressR, &parameters);
}
CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& parameters) {
    return pass(kRelease, &parameters);
}
CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& parameters) {
    return pass(kReleaseR, &parameters);
}
CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& parameters) {
    return pass(kWheel, &parameters);
}
CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& parameters) {
    return pass(kXButtonPress, &parameters);
}
CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& parameters) {
    return pass(kXButtonRelease, &parameters);
}

} // namespace kel
