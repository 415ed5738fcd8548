// Selectors that show and edit one persistent user setting kept by a shared attribute: the row
// follows the setting through "value" (linked to the shared attribute by the definitions) and a
// click stores the new choice through the shared attribute, so every editor that shows the
// setting follows. "ui:selector-shared-attr" maps the buttons to consecutive integers from
// "value-incr"; "ui:selector-fps" to the numbers written on the buttons. Main thread only.
#pragma once

#include "UI/Controls/CSelector.h"

namespace kel {

class CSharedAttribute;

class CSelectorSharedAttr : public CSelector {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorSharedAttr() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorSharedAttr() override;

    // CSelector's handlers, then "value". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, then the increment "value-incr" (read once). [main thread]
    CError* init() override;
    // CSelector's initChilds, the shared attribute, then "active-button" from "value". [main thread]
    CError* initChilds() override;
    // "value" changed: "active-button" = value - increment. [main thread]
    virtual CError* attrValue(CAttrValue& value);
    // CSelector's; a click that changed the selection stores index + increment. [main thread]
    CError* setActiveButton(int32_t index, bool userAction) override;

    int32_t valueIncrement() const { return m_valueIncrement; } // [main thread]

private:
    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_valueIncrement = 0;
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
