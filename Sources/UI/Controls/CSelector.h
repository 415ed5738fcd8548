// A row of push buttons of which at most one is active: the base of the editor's radio strips
// (shared settings, frame rate, channel groups). The selector makes its buttons itself from
// run-time templates, one per item of the value list "button-title-list" (or "button-count"
// buttons titled "?"), and gives each button view commands that run the selector's own events
// with the button's index, so every click is handled here. The row is rebuilt whenever the list
// reports "values-changed"; the selection follows the item's identity (the text after the last
// separator), not its position. Has no type name of its own. Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CValueList;

class CSelector : public CView {
public:
    // No buttons, active index -2 (nothing applied yet), no separator. [main thread]
    CSelector() = default;
    // Releases the list reference; the buttons go with the children. [main thread]
    ~CSelector() override;

    // CView's handlers, then "active-button", the button events ("button-released",
    // "button-enter", "button-exit", "button-cancelled-r", "button-pressed-r",
    // "button-released-r", "button-xbutton") and "rebuild-buttons". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's initChilds, the separator, the list binding, the first build, then "active-button".
    // [main thread]
    CError* initChilds() override;

    // --- Own virtual operations, in slot order ----------------------------------------------

    // Re-applies the selection from the selector's source; here the current index again.
    // [main thread]
    virtual CError* updateActiveButton();
    // Activates the button at index (none when index is outside the row: active index -1).
    // Nothing when index is already the active one. userAction is set only for a click;
    // subclasses write their source back only then. [main thread]
    virtual CError* setActiveButton(int32_t index, bool userAction);
    // "active-button" changed: setActiveButton without user action. [main thread]
    virtual CError* attrActiveButton(CAttrValue& value);
    // The button events; the base reacts to "button-released" and "button-xbutton". Each reads
    // "index".
    virtual CError* onButtonEnter(CAttrMap& parameters);      // [main thread]
    virtual CError* onButtonExit(CAttrMap& parameters);       // [main thread]
    virtual CError* onButtonCancelledR(CAttrMap& parameters); // [main thread]
    virtual CError* onButtonPressedR(CAttrMap& parameters);   // [main thread]
    virtual CError* onButtonReleased(CAttrMap& parameters);   // [main thread]
    virtual CError* onButtonReleasedR(CAttrMap& parameters);  // [main thread]
    // An extra button's release on a button, or the wheel that a list button turns into one:
    // with "is-x-button-allowed", "xbutton" 1 activates the next button and 2 the previous one,
    // around the ends, as a click on it would, except that the step is a combined change
    // (isCombiningStep() holds while it is applied). [main thread]
    virtual CError* onButtonXbutton(CAttrMap& parameters);
    // "rebuild-buttons": rebuildButtons. [main thread]
    virtual CError* onRebuildButtons();
    // After a rebuild: keeps the selection when the item at the active index has the identity
    // the active button had before (previousRealTitle), else moves it to the first button. An
    // active index beyond the new row activates nothing. [main thread]
    virtual CError* restoreActiveButton(const CString& previousRealTitle);

    // --- Operations ---------------------------------------------------------------------------

    // Hides the old buttons at once and has the selector destroy them on a later turn, builds
    // the new row, lays it out and restores the selection. The first failing creation ends the
    // build; the buttons made until then stay. [main thread]
    CError* rebuildButtons();

    int32_t activeIndex() const { return m_activeIndex; }     // [main thread]
    int32_t buttonCount() const { return m_buttons.count(); } // [main thread]
    // The button at index, or null outside the row. [main thread]
    CView* button(int32_t index) const;
    const CString& separator() const { return m_separator; } // [main thread]
    // True while a wheel or extra-button step applies its activation: a subclass that writes a
    // parameter records the step so that consecutive steps merge into one undo step, where a
    // click is a step of its own. [main thread]
    bool isCombiningStep() const { return m_isCombiningStep; }

    // The event parameter "index" as a whole number, -1 when it is missing or not one.
    // [main thread]
    static int32_t indexParameter(CAttrMap& parameters);

protected:
    CArray<CView*> m_buttons; // children of the selector; not owned here
    CTarget<CValueList*> m_titleList;
    CString m_separator;
    int32_t m_activeIndex = -2;

private:
    bool m_isCombiningStep = false;

    // One button with its parameter holder and view commands. [main thread]
    CError* buildButton(int32_t index, const CStringArray* items, CAttrMap& buttonAttrs, CView*& out);
};

} // namespace kel
