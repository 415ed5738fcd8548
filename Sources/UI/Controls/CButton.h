// The clickable control: push buttons, toggle buttons bound to an editor parameter, check boxes
// bound to a stored setting, picture buttons and list buttons ("ui:button-base"). What a click
// does is the definitions' business (the command lists of the mouse events); the class keeps the
// press and hover state machine, the active flag and its two-way binding to the child UI
// parameter ".ui-param-activity", the shadow and disabled rules, the picture mode and the item
// list side: the list's derived attributes, opening the popup on a press, cycling on a release,
// stepping with the wheel and the extra buttons. Main thread only, except draw (render workers).
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

#include <cstdint>

namespace kel {

class CDynListObject;
class CGlobalSettings;
class CSharedAttribute;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    // Not active, not pressed, no picture, frame index 0. [main thread]
    CButton() = default;
    // Releases the references. [main thread]
    ~CButton() override;

    // The frame's handlers, then "image-set-index", "is-active", "is-item-list-empty",
    // "is-temp-pushed", "selected-item", "title", "ui-style-shadow-hidden", "is-disabled" and
    // the events "item-list-updated", "popup-toggle-check-press", "popup-toggle-check-release",
    // "shared-attr-toggle". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The frame's init, the references, the activity registration, the flags, the item list and
    // its derived attributes. [main thread]
    CError* init() override;
    // "is-disabled": applyDisabled with the new value. [main thread]
    CError* attrIsDisabled(CAttrValue& value) override;

    // Mouse: the pressed flag changes before the commands run; "-r" events only with
    // "is-right-click-allowed". [main thread]
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExitTop() override;
    CError* onMousePress(CAttrMap& parameters) override;
    CError* onMousePressR(CAttrMap& parameters) override;
    CError* onMouseRelease(CAttrMap& parameters) override;
    CError* onMouseReleaseR(CAttrMap& parameters) override;
    // The wheel as the extra buttons ("delta" below 0: button 1, else 2), only with the global
    // setting "is-mouse-wheel-on-lists" and without "is-mouse-wheel-disabled". [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;
    // The "mouse-xbutton-release" commands, then, with "is-x-button-allowed", a step through the
    // list (button 1: next, 2: previous). [main thread]
    CError* onMouseXButtonRelease(CAttrMap& parameters) override;
    // An open popup makes the button active and unpushed; its closing inactive. [main thread]
    CError* onPopupClosed() override;
    CError* onPopupToggle(CAttrMap& parameters) override;

    // The frame's update, then the picture's position in rectangle 1. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The frame, or the picture frame "image-set-index" with "is-picture". [main thread]
    bool prepareDraw() override;
    // [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // --- Own virtual operations, in slot order ----------------------------------------------

    virtual CError* attrImageSetIndex(CAttrValue& value);       // [main thread]
    virtual CError* attrIsItemListEmpty(CAttrValue& value);     // [main thread]
    virtual CError* attrIsActive(CAttrValue& value);            // [main thread]
    virtual CError* attrIsTempPushed(CAttrValue& value);        // [main thread]
    virtual CError* attrSelectedItem(CAttrValue& value);        // [main thread]
    virtual CError* attrTitle(CAttrValue& value);               // [main thread]
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value); // [main thread]
    virtual CError* onItemListUpdated();                        // [main thread]
    // Opens the popup when the list has 3 or more items (or none is bound) and no popup of the
    // button is open. [main thread]
    virtual CError* onPopupToggleCheckPress(CAttrMap& parameters);
    // With 1 or 2 items: "popup-result" with the next selectable index. [main thread]
    virtual CError* onPopupToggleCheckRelease();
    // Stores the opposite of the shared attribute's value as "true" or "false". [main thread]
    virtual CError* onSharedAttrToggle();
    // The activity registration: the parameter's value, rounded half away from zero, becomes
    // the active flag without a write back. Other registrations: nothing (subclasses call this
    // first). [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;
    // With "is-picture": the unscaled picture frame size as the compact size. [main thread]
    CError* updateCompactSize() override;
    // Steps circularly through the root list, at most once around, skipping unselectable
    // items; "popup-result" when another item was found. [main thread]
    virtual CError* selectNextItem(int32_t step, bool combineChanges);
    // Every change of the pushed look; nothing here. [main thread]
    virtual CError* onPushedStateChanged(bool pushed);

    // --- Operations ---------------------------------------------------------------------------

    // Stores the active flag; with writeParam, one undoable write of the activity parameter;
    // the state "active" (inverted with "is-inverse") and "state-changed". Nothing when
    // unchanged. [main thread]
    CError* setActive(bool active, bool writeParam);
    // "is-shadow-hidden": hidden by style, while pressed, or while active unless a check box.
    // [main thread]
    CError* updateShadow(bool pressed);
    // Disabled when asked, when the list is empty, or while the bound activity parameter is
    // inactive. [main thread]
    CError* applyDisabled(bool requested);
    // "is-value-undefined" and "is-item-list-empty" from the list and the title. [main thread]
    CError* updateItemListState();

    bool isActive() const { return m_isActive; }                // [main thread]
    bool isPressed() const { return m_isPressed; }              // [main thread]
    bool isPicture() const { return m_isPicture; }              // [main thread]
    bool isInverse() const { return m_isInverse; }              // [main thread]
    int32_t pictureX() const { return m_pictureX; }             // [main thread]
    int32_t pictureY() const { return m_pictureY; }             // [main thread]
    int32_t activityIndex() const { return m_activityIndex; }   // [main thread]
    CTarget<CDynListObject*>& itemList() { return m_itemList; } // [main thread]

protected:
    // The root-level items of the list (empty without one). [main thread]
    bool readItems(CDynListObject* list, CStringArray& items);
    // Whether the button or a placement ancestor carries the disabled flag. [main thread]
    bool isDisabledInTree() const;
    // "popup-result" on the button itself. [main thread]
    CError* sendPopupResult(CAttrMap& parameters);

    CTarget<CGlobalSettings*> m_globalSettings;
    CViewImageFrame m_picture;
    int32_t m_pictureAlignH = -1;
    int32_t m_pictureAlignV = -1;
    int32_t m_pictureFrame = 0;
    bool m_isActive = false;
    bool m_isInverse = false;
    bool m_isCheckbox = false;
    bool m_isWheelDisabled = false;
    bool m_isPicture = false;
    bool m_isPressed = false;
    bool m_isRightClickAllowed = false;
    bool m_isTempPushed = false;
    bool m_isXButtonAllowed = false;
    CTarget<CDynListObject*> m_itemList;
    int32_t m_pictureX = 0;
    int32_t m_pictureY = 0;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_activityIndex = -1;
};

} // namespace kel
