// Selectors that show and edit one persistent user setting kept by a shared attribute: the row
// follows the setting through "value" (linked to the shared attribute by the definitions) and a
// click stores the new choice through the shared attribute, so every editor that shows the
// setting follows. "ui:selector-shared-attr" maps the buttons to consecutive integers from
// "value-incr"; "ui:selector-fps" to the numbers written on the buttons. Main thread only.
//
// A setting that the instance itself holds (the factor it renders at, which its state and the
// host may change) is shown from the instance rather than from the stored preference: with
// "value-param-incr" set, "ui:selector-shared-attr" takes a UI parameter child
// "ui-param-value", shows its value (button i for the value i + value-param-incr) and writes a
// click to it as one undoable change, storing the choice through the shared attribute as well;
// consecutive wheel or extra-button steps on the row make one undo step together.
#pragma once

#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Controls/CSelector.h"

namespace kel {

class CSharedAttribute;

class CSelectorSharedAttr : public CSelector, public CUIParamUpdateHandler {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorSharedAttr() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorSharedAttr() override;

    // CSelector's handlers, then "value". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, then the increment "value-incr" (read once) and, when "value-param-incr" is
    // set, the UI parameter ".ui-param-value" it then requires. [main thread]
    CError* init() override;
    // CSelector's initChilds, the shared attribute, then "active-button" from "value" (from the
    // UI parameter when there is one). [main thread]
    CError* initChilds() override;
    // "value" changed: "active-button" = value - increment; ignored while the row follows its
    // UI parameter. [main thread]
    virtual CError* attrValue(CAttrValue& value);
    // CSelector's; a click that changed the selection stores index + increment, and writes
    // index + value-param-incr to the UI parameter when there is one (a merging undo entry for a
    // wheel or extra-button step). [main thread]
    CError* setActiveButton(int32_t index, bool userAction) override;
    // The UI parameter changed: "active-button" = its value (rounded) - value-param-incr; a value
    // no button stands for activates none. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& info) override;

    int32_t valueIncrement() const { return m_valueIncrement; } // [main thread]
    // The UI parameter the row follows, or null (none asked for, or inactive). [main thread]
    CUIParam* valueParam() const;

private:
    CError* showParamValue();

    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_valueIncrement = 0;
    int32_t m_valueParamIncrement = 0;
    int32_t m_valueParamIndex = -1; // registration of ".ui-param-value"; -1: none asked for
};

class CSelectorFPS : public CSelector {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorFPS() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorFPS() override;

    // CSelector's handlers, then "value". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CSelector's initChilds, the shared attribute, then updateFromValue. [main thread]
    CError* initChilds() override;
    // "value" changed: updateFromValue. [main thread]
    virtual CError* attrValue(CAttrValue& value);
    // CSelector's; a click that changed the selection stores the button's title. [main thread]
    CError* setActiveButton(int32_t index, bool userAction) override;
    // "active-button" = the first button whose title is the number "value", -1 when none is.
    // [main thread]
    CError* updateFromValue();

private:
    CTarget<CSharedAttribute*> m_sharedAttribute;
};

} // namespace kel
