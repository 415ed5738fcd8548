// The row of buttons that picks the editor's current channel group ("ui:selector-group"). Its
// buttons are the items "title;N" of the active groups (N counted from 1); it follows the
// parameter-group selector and sets its group on a click, and names the state in a group label.
// Paired with an opposite group selector, a right-button press shows the opposite's button at
// the same index as temporarily pushed and a right-button release there selects it. Main thread
// only.
#pragma once

#include "UI/Controls/CSelector.h"

namespace kel {

class CParamGroupSelector;
class CTextView;

class CSelectorGroup : public CSelector {
public:
    // Nothing bound until initChilds. [main thread]
    CSelectorGroup() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CSelectorGroup() override;

    // CSelector's handlers, then "group-change". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CSelector's initChilds, the group label and group selector, then the current group.
    // [main thread]
    CError* initChilds() override;
    // The group selector's current group, without user action. [main thread]
    CError* updateActiveButton() override;
    // CSelector's; when the selection changed: a click sets the group, and the label reads
    // "No groups" or "Group". [main thread]
    CError* setActiveButton(int32_t index, bool userAction) override;
    // The right-button gesture, mirrored on the opposite selector.
    CError* onButtonEnter(CAttrMap& parameters) override;      // [main thread]
    CError* onButtonExit(CAttrMap& parameters) override;       // [main thread]
    CError* onButtonCancelledR(CAttrMap& parameters) override; // [main thread]
    CError* onButtonPressedR(CAttrMap& parameters) override;   // [main thread]
    // Ends the gesture and selects the same button of the opposite selector; an index the
    // opposite row does not have is ignored there. [main thread]
    CError* onButtonReleasedR(CAttrMap& parameters) override;
    // Nothing: after a rebuild the selection is found again by group, not by title. [main thread]
    CError* restoreActiveButton(const CString& previousRealTitle) override;
    // "group-change" from the group selector: selectGroup of "index" without user action, so
    // nothing is written back. [main thread]
    virtual CError* onGroupChange(CAttrMap& parameters);

    // The first button of group g (N = g + 1) becomes active; an empty row, or no group (g below
    // 0), activates nothing; no match for a group changes nothing. [main thread]
    CError* selectGroup(int32_t group, bool userAction);
    // The opposite's button at index shows "is-temp-pushed" 1 or 0 (nothing outside its row).
    // [main thread]
    CError* setOppositePushed(int32_t index, bool pushed);

    // The group of button index (N - 1 of its real title), -1 outside the row. [main thread]
    int32_t groupOfButton(int32_t index) const;
    int32_t rightPressedIndex() const { return m_rightPressedIndex; } // [main thread]
    // The opposite row once found (null while it is not, or after it went). [main thread]
    CSelectorGroup* opposite() { return m_oppositeName.isEmpty() ? nullptr : findOpposite(); }

private:
    // The opposite selector, looked up until found (a miss is logged each time) and then kept by
    // its full name. [main thread]
    CSelectorGroup* findOpposite();

    int32_t m_rightPressedIndex = -1;
    CTarget<CTextView*> m_groupLabel;
    CString m_oppositeName; // full name of the opposite row once found
    CTarget<CParamGroupSelector*> m_groupSelector;
};

} // namespace kel
