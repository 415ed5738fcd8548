// "ui:readout": a text view that shows one element of a UI parameter as the text its converter
// makes and takes a typed text back through the same converter, as one undo entry. It owns its
// binding: the UI parameter ("ui-param"), an optional default one ("ui-param-def", whose text
// shows while the first gives none) and an optional value-editing controller
// ("ui-param-controller") for drags and wheel steps are children made from run-time templates.
//
// Main thread only; draw is the text view's.
#pragma once

#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Text/CTextView.h"

#include <cstdint>

namespace kel {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    CReadOut() = default;
    ~CReadOut() override = default;

    // The text view's handlers and "element". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Text view init, then the UI parameter, the controller and the default UI parameter.
    // [main thread]
    CError* init() override;
    // Text view initChilds, then the element of the "element" attribute. [main thread]
    CError* initChilds() override;

    // Shows another element; the same element again does nothing. [main thread]
    CError* setElement(int32_t element);
    // Disabled while the UI parameter is inactive or the element is negative. [main thread]
    CError* updateActivity();

    // --- Pointer: through the controller, then the text view ----------------------------------
    // A value the readout's own drag or wheel step sets shows even while the readout has the key
    // focus (as does any new value while nothing has been typed), and leaving the field without
    // typing then writes nothing.
    CError* onMouseMove(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override; // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;   // [main thread]

    // A committed edit: writes the entered text as one edit of the UI parameter unless it is the
    // parameter's current text, then "text-changed". [main thread]
    CError* onTextChanged() override;

    // --- The UI parameters' news (unnamed mode) -----------------------------------------------
    void onUIParamRegister(CUIParam* uiParam) override; // [main thread]
    void onUIParamActive(CUIParam* uiParam) override;   // [main thread]
    void onUIParamInactive(CUIParam* uiParam) override; // [main thread]
    // Re-shows the value text. [main thread]
    CError* onUIParamChange(CUIParam* uiParam = nullptr, int32_t elementOffset = 0,
                            int32_t elementCount = 0) override;

    // Handler of "element". [main thread]
    virtual CError* attrElement(CAttrValue& value);

    int32_t element() const { return m_element; }                   // [main thread]
    CUIParam* uiParam() const { return m_uiParam; }                 // [main thread]
    CUIParam* defaultUIParam() const { return m_defaultUIParam; }   // [main thread]
    CUIParamController* controller() const { return m_controller; } // [main thread]

private:
    // The value text of the UI parameter (empty without one or without an element).
    CString currentValueText(CUIParam* uiParam) const;
    // The text the readout shows for its value: the UI parameter's, else "default-value", else
    // the default UI parameter's.
    CString valueTextToShow();
    // Whether the field holds the text it had when it took the key focus (nothing typed since).
    bool isTextAsFocused() const;
    // Shows the value text while the readout has the key focus, as the text the edit starts from.
    CError* showWhileFocused();
    // Ends a drag or a wheel step of the readout's own controller; a value text that differs from
    // the one before it shows even while the readout has the key focus.
    CError* endOwnGesture(const CString& before);
    // A frequency readout with a list of accepted characters also takes the kilo suffix, which
    // the frequency converter reads as a factor of 1000 (the frequency keyboard's "K" key).
    void acceptKiloForFrequency();

    CString m_valueText;
    // The value text at the press that started the controller's drag.
    CString m_gestureStartText;
    // Set from a press that starts the controller's drag to its release, and during a wheel step.
    bool m_isOwnGesture = false;
    int32_t m_element = -1;
    bool m_hasSharedAttribute = false;
    bool m_isDragDisabled = false;
    bool m_isKiloAccepted = false;
    CUIParam* m_uiParam = nullptr;              // child "ui-param", not owned
    CUIParam* m_defaultUIParam = nullptr;       // child "ui-param-def", not owned
    CUIParamController* m_controller = nullptr; // child "ui-param-controller", not owned
};

} // namespace kel
