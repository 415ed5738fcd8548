/*
 * Connects the names of input events and of one attribute to virtual operations, and gives those
 * operations their default behaviour. An event reaches the handler in the type record, which casts
 * the object and calls the operation, so a control's override is found by normal virtual dispatch.
 * The defaults with an effect go through runEventCommands, which runs the command list named after
 * the event. Such commands may destroy the view, so code that goes on afterwards holds a
 * CViewStateGuard and asks it before touching a member.
 */
#include "UI/Views/CViewBaseCtlEvents.h"

#define KEL_SOURCE "UI/CViewBaseCtlEvents"

namespace kel {

// The operation is called without a class qualifier, which keeps the call virtual. The line number
// is taken where the macro is used, so an error points at the registration of its own event.
#define KEL_CTL_EVENT(name, operation)                                                                       \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CViewBaseCtlEvents*>(object)->operation(),                          \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })
#define KEL_CTL_PARAM_EVENT(name, operation)                                                                 \
    record.setEventParamHandler(name, [](CObject* object, CAttrMap& parameters) {                            \
        return handlerResult(static_cast<CViewBaseCtlEvents*>(object)->operation(parameters),                \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

// The casts in these handlers are unchecked: the record must belong to a type derived from this
// class.
void CViewBaseCtlEvents::registerTypeEvents(CObjectTypeRecord& record) {
    CViewBaseState::registerTypeEvents(record);
    record.setAttrHandler("is-click-through", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CViewBaseCtlEvents*>(object)->attrIsClickThrough(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    KEL_CTL_EVENT("blur", onBlur);
    KEL_CTL_PARAM_EVENT("focus", onFocus);
    KEL_CTL_PARAM_EVENT("key-press", onKeyPress);
    KEL_CTL_PARAM_EVENT("key-release", onKeyRelease);
    KEL_CTL_EVENT("mouse-cancel", onMouseCancel);
    KEL_CTL_EVENT("mouse-cancel-r", onMouseCancelR);
    KEL_CTL_EVENT("mouse-enter", onMouseEnter);
    KEL_CTL_EVENT("mouse-enter-top", onMouseEnterTop);
    KEL_CTL_EVENT("mouse-exit", onMouseExit);
    KEL_CTL_EVENT("mouse-exit-top", onMouseExitTop);
    KEL_CTL_EVENT("mouse-top-exit", onMouseTopExit);
    KEL_CTL_PARAM_EVENT("mouse-move", onMouseMove);
    KEL_CTL_PARAM_EVENT("mouse-press", onMousePress);
    KEL_CTL_PARAM_EVENT("mouse-press-r", onMousePressR);
    KEL_CTL_PARAM_EVENT("mouse-release", onMouseRelease);
    KEL_CTL_PARAM_EVENT("mouse-release-r", onMouseReleaseR);
    KEL_CTL_PARAM_EVENT("mouse-wheel", onMouseWheel);
    KEL_CTL_PARAM_EVENT("mouse-xbutton-press", onMouseXButtonPress);
    KEL_CTL_PARAM_EVENT("mouse-xbutton-release", onMouseXButtonRelease);
}

#undef KEL_CTL_EVENT
#undef KEL_CTL_PARAM_EVENT

CError* CViewBaseCtlEvents::init() {
    // The lower layers come first; if they fail, the flags keep their former values.
    KEL_TRY_IN(CViewBaseState::init(), getFullName());
    m_isClickThrough = getAttrBool("is-click-through");
    m_isFocusable = getAttrBool("is-focusable");
    m_isIntercepting = getAttrBool("is-intercepting");
    m_isInterceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    m_isInterceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

CError* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue& value) {
    bool flag = false;
    // Both parts are needed: the value must have a boolean form and that form must be true.
    m_isClickThrough = value.readBool(flag) && flag;
    return nullptr;
}

// Runs the view's commands for one event. The guard outlives the command so that, on an error, the
// view's name is read only if the view still exists; otherwise the error carries an empty name. A
// null parameter map means the event has no parameters.
CError* CViewBaseCtlEvents::runEventCommands(const char* eventName, CAttrMap* parameters) {
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString(eventName), parameters), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

CError* CViewBaseCtlEvents::onBlur() {
    return nullptr;
}

CError* CViewBaseCtlEvents::onFocus(CAttrMap&) {
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&) {
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&) {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseCancel() {
    return runEventCommands("mouse-cancel", nullptr);
}

CError* CViewBaseCtlEvents::onMouseCancelR() {
    return runEventCommands("mouse-cancel-r", nullptr);
}

// Needs a guard of its own, because the one inside runEventCommands has ended by the time that
// call returns. If the commands destroyed the view without an error, the event counts as handled
// and no state is set.
CError* CViewBaseCtlEvents::onMouseEnter() {
    CViewStateGuard guard(this);
    if (CError* error = runEventCommands("mouse-enter", nullptr)) return error;
    if (guard.isViewGone()) return nullptr;
    KEL_TRY_IN(setState(CString("hover"), false), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseEnterTop() {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseExit() {
    CViewStateGuard guard(this);
    // The error is kept instead of returned at once, so that the state can still be cleared.
    // Should the view be gone, there is no state left to clear and the error, if any, is passed
    // on.
    CError* first = runEventCommands("mouse-exit", nullptr);
    if (guard.isViewGone()) return first;
    // The pointer has left whatever the commands did: "hover" goes in any case.
    if (CError* error = unsetState(CString("hover"), false)) {
        error =
            chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), guard.isViewGone() ? CString() : getFullName());
        // One error can be returned, and the one from the commands came first; the later one is
        // released here because nobody else will take it over.
        if (first)
            CError::destroy(error);
        else
            first = error;
    }
    return first;
}

CError* CViewBaseCtlEvents::onMouseExitTop() {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseTopExit() {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& parameters) {
    return runEventCommands("mouse-move", &parameters);
}

// The caller's parameter map is handed on by address, so the commands work with the very map the
// event came with.
CError* CViewBaseCtlEvents::onMousePress(CAttrMap& parameters) {
    return runEventCommands("mouse-press", &parameters);
}

CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& parameters) {
    return runEventCommands("mouse-press-r", &parameters);
}

CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& parameters) {
    return runEventCommands("mouse-release", &parameters);
}

CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& parameters) {
    return runEventCommands("mouse-release-r", &parameters);
}

CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&) {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&) {
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&) {
    return nullptr;
}

// Finds the window through the root view's attribute, with the path resolved from this view. A
// missing root, an empty path or an unknown window each count as success, as there is no focus to
// give up. The guard is there because what runs on "focus-lost" may destroy this view.
CError* CViewBaseCtlEvents::dropKeyFocus() {
    CViewBasePlacement* root = placementRoot();
    if (!root) return nullptr;
    const CString path(root->getAttrString("window"));
    CObject* window = path.isEmpty() ? nullptr : findObject(path);
    if (!window) return nullptr;
    CViewStateGuard guard(this);
    KEL_TRY_IN(window->runEventNoArgs(CString("focus-lost")), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

} // namespace kel
