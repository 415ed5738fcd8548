// The third layer of every view: the input-routing flags the window layer and the hit test read
// ("is-click-through", "is-focusable", "is-intercepting", "is-intercepting-allow-childs",
// "is-intercepting-hover-other"), and the focus, key and mouse events the window delivers, each
// bound to one operation that controls override. By default the mouse events run the view's
// command lists of the same name, entering and leaving switch the state "hover", and the focus,
// key, wheel, extra-button and "-top" events do nothing.
// Main thread only.
#pragma once

#include "UI/Views/CViewBaseState.h"

namespace kel {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    CViewBaseCtlEvents() = default;
    ~CViewBaseCtlEvents() override = default;

    // The state layer's handlers, then "is-click-through" and the nineteen events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The state layer's init, then the five flags (absent or not a boolean: false).
    // [main thread]
    CError* init() override;

    // --- Virtual operations, in declaration order --------------------------------------------
    // Attribute first, then the events in alphabetical order of their names. The mouse events
    // with commands run the list of their own name, with the event's parameters where the event
    // has them; the others succeed without effect.

    // Only this flag follows later changes of its attribute; a value with no boolean form gives
    // false. [main thread]
    virtual CError* attrIsClickThrough(CAttrValue& value);
    virtual CError* onBlur();                           // [main thread]
    virtual CError* onFocus(CAttrMap& parameters);      // [main thread]
    virtual CError* onKeyPress(CAttrMap& parameters);   // [main thread]
    virtual CError* onKeyRelease(CAttrMap& parameters); // [main thread]
    virtual CError* onMouseCancel();                    // [main thread]
    virtual CError* onMouseCancelR();                   // [main thread]
    // The "mouse-enter" commands, then the state "hover" (not set when the commands fail).
    // [main thread]
    virtual CError* onMouseEnter();
    virtual CError* onMouseEnterTop(); // [main thread]
    // The "mouse-exit" commands, then "hover" is unset, also when the commands failed (their
    // error is returned): a view must not look hovered once the pointer has left it. Runs too when
    // the view becomes disabled. [main thread]
    virtual CError* onMouseExit();
    virtual CError* onMouseExitTop();                            // [main thread]
    virtual CError* onMouseTopExit();                            // [main thread]
    virtual CError* onMouseMove(CAttrMap& parameters);           // [main thread]
    virtual CError* onMousePress(CAttrMap& parameters);          // [main thread]
    virtual CError* onMousePressR(CAttrMap& parameters);         // [main thread]
    virtual CError* onMouseRelease(CAttrMap& parameters);        // [main thread]
    virtual CError* onMouseReleaseR(CAttrMap& parameters);       // [main thread]
    virtual CError* onMouseWheel(CAttrMap& parameters);          // [main thread]
    virtual CError* onMouseXButtonPress(CAttrMap& parameters);   // [main thread]
    virtual CError* onMouseXButtonRelease(CAttrMap& parameters); // [main thread]

    // --- Operations ---------------------------------------------------------------------------

    // Gives up the key focus: "focus-lost" on the window named by the root view's "window"
    // (nothing when there is none). [main thread]
    CError* dropKeyFocus();

    bool isClickThrough() const { return m_isClickThrough; }                       // [main thread]
    bool isFocusable() const { return m_isFocusable; }                             // [main thread]
    bool isIntercepting() const { return m_isIntercepting; }                       // [main thread]
    bool isInterceptingAllowChilds() const { return m_isInterceptingAllowChilds; } // [main thread]
    bool isInterceptingHoverOther() const { return m_isInterceptingHoverOther; }   // [main thread]

private:
    // The commands of the event; the error gets this layer's location and the view's name.
    CError* runEventCommands(const char* eventName, CAttrMap* parameters);

    bool m_isClickThrough = false;
    bool m_isFocusable = false;
    bool m_isIntercepting = false;
    bool m_isInterceptingAllowChilds = false;
    bool m_isInterceptingHoverOther = false;
};

} // namespace kel
