/*
 * Runs a clickable view that can mirror an on/off parameter, step through an item list and show a
 * picture in place of its frame. Mouse handlers record the press, run the configured command and
 * then bring the pushed look and the shadow in line. The active state travels both ways between
 * the attribute and the parameter, meeting in setActive, which ignores a value it already has. The
 * list's content decides whether the button counts as empty, which feeds the disabled state, and
 * list steps leave as a "popup-result" event. Commands may remove the view, so press, release and
 * cancel check a guard before going on.
 */
#include "UI/Controls/CButton.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Other/CColor.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/ItemTextAvailability.h"
#include "UI/Views/CGlobalSettings.h"

#define KEL_SOURCE "UI/Controls/CButton"

namespace kel {

namespace {

// A value that cannot be read as a flag counts as false.
bool boolOfValue(CAttrValue& value) {
    bool out = false;
    return value.readBool(out) && out;
}

int32_t intOfValue(CAttrValue& value) {
    int32_t out = 0;
    return value.readInt(out) ? out : 0;
}

// Whether the attribute's change handler waits in the object's deferred queue.
bool isHandlerQueued(const CObject* object, const char* name) {
    const CAttrMap::CNode* node = object->attributes().find(name);
    return node && (node->value.flags() & CAttrValue::kQueued);
}

// Built on first use and then shared, so the mouse handlers do not make the string anew each time.
const CString& kPushed() {
    static const CString name("pushed");
    return name;
}

} // namespace

// The cast is unchecked: the record must belong to CButton or a class derived from it.
#define KEL_BUTTON_ATTR(name, operation)                                                                     \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CButton*>(object)->operation(value),                                \
                             KEL_LOC(KEL_SOURCE, __LINE__));                                                 \
    })

CButton::~CButton() {
    m_sharedAttribute.reset();
    m_itemList.reset();
    m_globalSettings.reset();
}

void CButton::registerTypeEvents(CObjectTypeRecord& record) {
    CFrame::registerTypeEvents(record);
    KEL_BUTTON_ATTR("image-set-index", attrImageSetIndex);
    KEL_BUTTON_ATTR("is-active", attrIsActive);
    KEL_BUTTON_ATTR("is-item-list-empty", attrIsItemListEmpty);
    KEL_BUTTON_ATTR("is-temp-pushed", attrIsTempPushed);
    KEL_BUTTON_ATTR("selected-item", attrSelectedItem);
    KEL_BUTTON_ATTR("title", attrTitle);
    KEL_BUTTON_ATTR("ui-style-shadow-hidden", attrUiStyleShadowHidden);
    KEL_BUTTON_ATTR("is-disabled", attrIsDisabled);
    record.setEventHandler("item-list-updated", [](CObject* object) {
        return handlerResult(static_cast<CButton*>(object)->onItemListUpdated(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    // This one takes the event's parameters because the handler passes them on to "popup-toggle";
    // the release variant builds its own.
    record.setEventParamHandler("popup-toggle-check-press", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CButton*>(object)->onPopupToggleCheckPress(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("popup-toggle-check-release", [](CObject* object) {
        return handlerResult(static_cast<CButton*>(object)->onPopupToggleCheckRelease(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("shared-attr-toggle", [](CObject* object) {
        return handlerResult(static_cast<CButton*>(object)->onSharedAttrToggle(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

#undef KEL_BUTTON_ATTR

CError* CButton::init() {
    KEL_TRY_IN(CFrame::init(), getFullName());
    // The pushed, hover and active looks are view states: the button always keeps a record.
    ensureStateInfo();
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.reportMissing = true;
    // The button decides its disabled state itself (applyDisabled): the binding's own rule would
    // reset it to "is-disabled" on every parameter change and lose an empty list's disabling.
    m_disableIfAbsent = false;
    m_disableIfInactive = false;
    // The index tells this parameter's changes from those of others the view may bind. The code
    // below treats a negative index as no activity parameter.
    m_activityIndex = registerUIParam(CString(".ui-param-activity"), false);
    // These settings are copied into fields, and the mouse, state and drawing code reads the
    // fields rather than the attributes.
    m_isWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    m_isPicture = getAttrBool("is-picture");
    m_isXButtonAllowed = getAttrBool("is-x-button-allowed");
    if (m_isPicture) {
        // Alignment is coded as 0 for the centre and 1 for right or bottom; any other text gives
        // -1.
        const CString& h = getAttrString("pic-alignment-h");
        m_pictureAlignH = h.equals("center") ? 0 : h.equals("right") ? 1 : -1;
        const CString& v = getAttrString("pic-alignment-v");
        m_pictureAlignV = v.equals("center") ? 0 : v.equals("bottom") ? 1 : -1;
    }
    m_isInverse = getAttrBool("is-inverse");
    m_isCheckbox = getAttrBool("is-checkbox");
    m_isRightClickAllowed = getAttrBool("is-right-click-allowed");
    KEL_TRY_IN(CDynListObject::bindDynListTarget(this, m_itemList, CString("item-list"),
                                                 CString("item-list-updated"), false),
               getFullName());
    // A title or selected item set before init has its handler queued, and that handler
    // updates the list state when createChilds runs the queue: doing it here too would only
    // repeat the same two stores with their handlers and links.
    if (!isHandlerQueued(this, "title") && !isHandlerQueued(this, "selected-item"))
        KEL_TRY_IN(updateItemListState(), getFullName());
    return nullptr;
}

// ================================================================================================
// Activity

CError* CButton::attrIsActive(CAttrValue& value) {
    // The attribute is the outgoing direction: true lets setActive carry the change on to the
    // parameter.
    KEL_TRY_IN(setActive(boolOfValue(value), true), getFullName());
    return nullptr;
}

// The incoming direction: a parameter change updates the attribute and the look but is not written
// back.
CError* CButton::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    if (change.index != m_activityIndex || m_activityIndex < 0) return nullptr;
    CUIParam* param = change.uiParam ? change.uiParam : boundUIParam(m_activityIndex);
    if (!param) return nullptr;
    // The value is rounded before the test, so 0.4 reads as off and 0.5 as on.
    const bool active = roundHalfAway(param->getValue(0).v[0]) != 0;
    // Ends the round trip: when setActive has itself written the parameter, the resulting notice
    // finds the state already equal.
    if (active == m_isActive) return nullptr;
    // The attribute follows without its handler, which would write the value back.
    KEL_TRY_IN(setAttrInt(CString("is-active"), active ? 1 : 0, false), getFullName());
    KEL_TRY_IN(setActive(active, false), getFullName());
    return nullptr;
}

// Both directions end here. The field is stored before anything else runs, so a nested call with
// the same value returns at once instead of looping.
CError* CButton::setActive(bool active, bool writeParam) {
    if (active == m_isActive) return nullptr;
    m_isActive = active;
    KEL_TRY_IN(updateShadow(m_isPressed), getFullName());
    // The parameter is written only when the change came from the attribute, the view is in named
    // mode and the parameter is active; the look changes regardless.
    if (writeParam && isNamedMode() && isUIParamActive()) {
        if (CUIParam* param = boundUIParam(m_activityIndex)) {
            CUIValue value;
            value.v[0] = active ? 1.0 : 0.0;
            // The single value is enclosed in its own edit, so beginEdit and endEdit must stay
            // paired around setValue.
            param->beginEdit(false, -1, nullptr, false);
            param->setValue(0, -1, value);
            param->endEdit();
        }
    }
    const CString state("active");
    // Inversion affects the look alone: with "is-inverse" on, switching to inactive sets the
    // "active" state, while the attribute and the parameter keep the plain value.
    if (m_isActive != m_isInverse)
        KEL_TRY_IN(setState(state, false), getFullName());
    else
        KEL_TRY_IN(unsetState(state, false), getFullName());
    // Sent last, so listeners find the field, the parameter and the view state already updated.
    KEL_TRY_IN(sendEventNoArgs(CString("state-changed"), false), getFullName());
    return nullptr;
}

// Any one reason hides the shadow: the style, a press, or being active. A checkbox is exempt from
// the last, so a ticked one keeps its shadow until pressed. The press is an argument because the
// pointer can leave while m_isPressed stays true.
CError* CButton::updateShadow(bool pressed) {
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pressed || (m_isActive && !m_isCheckbox);
    KEL_TRY_IN(setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

// Combines three independent reasons: the request, an empty item list and an inactive activity
// parameter. With a request of false and an empty list the button is still disabled. The result
// goes to setDisabled and not into "is-disabled", so the plain request survives and applies again
// once the list fills.
CError* CButton::applyDisabled(bool requested) {
    bool disabled = requested || getAttrBool("is-item-list-empty");
    if (CUIParam* param = m_activityIndex >= 0 ? boundUIParam(m_activityIndex) : nullptr)
        if (!param->isActive()) disabled = true;
    KEL_TRY_IN(setDisabled(disabled), getFullName());
    return nullptr;
}

CError* CButton::attrIsDisabled(CAttrValue& value) {
    KEL_TRY_IN(applyDisabled(boolOfValue(value)), getFullName());
    return nullptr;
}

// The value is not needed here: applyDisabled reads this attribute itself, and the request is
// fetched again so that neither reason overwrites the other.
CError* CButton::attrIsItemListEmpty(CAttrValue&) {
    KEL_TRY_IN(applyDisabled(getAttrBool("is-disabled")), getFullName());
    return nullptr;
}

CError* CButton::attrIsTempPushed(CAttrValue& value) {
    const bool on = boolOfValue(value);
    if (on == m_isTempPushed) return nullptr;
    m_isTempPushed = on;
    const CString state("temp-pushed");
    if (on)
        KEL_TRY_IN(setState(state, false), getFullName());
    else
        KEL_TRY_IN(unsetState(state, false), getFullName());
    return nullptr;
}

CError* CButton::attrUiStyleShadowHidden(CAttrValue&) {
    KEL_TRY_IN(updateShadow(m_isPressed), getFullName());
    return nullptr;
}

// The mouse and popup handlers call this between changing the pushed state and updating the
// shadow; nothing is done here.
CError* CButton::onPushedStateChanged(bool) {
    return nullptr;
}

// Flips a flag held by another object, whose "attribute" names which one. A missing or unreadable
// value counts as false, so the first toggle stores "true".
CError* CButton::onSharedAttrToggle() {
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared) return nullptr;
    const CString name = shared->getAttrString("attribute");
    bool current = false;
    if (CAttrMap::CNode* node = shared->attributes().find(name)) {
        if (!node->value.readBool(current)) current = false;
    }
    KEL_TRY_IN(shared->storeValue(CString(current ? "false" : "true")), getFullName());
    return nullptr;
}

// ================================================================================================
// Mouse

bool CButton::isDisabledInTree() const {
    // The walk starts at the button and goes up through its parents, so one disabled container is
    // enough.
    for (const CViewBasePlacement* v = this; v; v = v->placementParent())
        if (v->isDisabled()) return true;
    return false;
}

CError* CButton::onMousePress(CAttrMap& parameters) {
    // Set before the command runs, so that whatever the command triggers can end the press again.
    m_isPressed = true;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-press"), &parameters), getFullName());
    // The command may have removed the view; from here on its members must not be touched.
    if (guard.isViewGone()) return nullptr;
    // Tested again because the command may have ended the press, as onPopupToggle does when a
    // popup opens. Setting the state regardless would leave the button looking pushed under its
    // popup.
    if (m_isPressed) KEL_TRY_IN(setState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(true), getFullName());
    KEL_TRY_IN(updateShadow(true), getFullName());
    return nullptr;
}

CError* CButton::onMousePressR(CAttrMap& parameters) {
    // The right button is opt-in. It shares m_isPressed and the pushed look with the left one, so
    // the two are not tracked apart.
    if (!m_isRightClickAllowed) return nullptr;
    m_isPressed = true;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-press-r"), &parameters), getFullName());
    if (guard.isViewGone()) return nullptr;
    if (m_isPressed) KEL_TRY_IN(setState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(true), getFullName());
    KEL_TRY_IN(updateShadow(true), getFullName());
    return nullptr;
}

CError* CButton::onMouseRelease(CAttrMap& parameters) {
    // Cleared before the command, so code run by it already sees the button as up.
    m_isPressed = false;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-release"), &parameters), getFullName());
    if (guard.isViewGone()) return nullptr;
    KEL_TRY_IN(unsetState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(false), getFullName());
    KEL_TRY_IN(updateShadow(false), getFullName());
    return nullptr;
}

CError* CButton::onMouseReleaseR(CAttrMap& parameters) {
    if (!m_isRightClickAllowed) return nullptr;
    m_isPressed = false;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-release-r"), &parameters), getFullName());
    if (guard.isViewGone()) return nullptr;
    KEL_TRY_IN(unsetState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(false), getFullName());
    KEL_TRY_IN(updateShadow(false), getFullName());
    return nullptr;
}

// Ends a press without a release: the look is restored as in onMouseRelease, but "mouse-cancel"
// runs in place of "mouse-release", so a command tied to the release does not fire.
CError* CButton::onMouseCancel() {
    m_isPressed = false;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-cancel"), nullptr), getFullName());
    if (guard.isViewGone()) return nullptr;
    KEL_TRY_IN(unsetState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(false), getFullName());
    KEL_TRY_IN(updateShadow(false), getFullName());
    return nullptr;
}

CError* CButton::onMouseCancelR() {
    if (!m_isRightClickAllowed) return nullptr;
    m_isPressed = false;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-cancel-r"), nullptr), getFullName());
    if (guard.isViewGone()) return nullptr;
    KEL_TRY_IN(unsetState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(false), getFullName());
    KEL_TRY_IN(updateShadow(false), getFullName());
    return nullptr;
}

CError* CButton::onMouseEnterTop() {
    if (isDisabledInTree()) return nullptr;
    // A press still held when the pointer comes back shows as pushed again, so both states are set
    // in one call.
    if (m_isPressed) {
        KEL_TRY_IN(setState(CString("hover pushed"), false), getFullName());
        KEL_TRY_IN(onPushedStateChanged(true), getFullName());
        KEL_TRY_IN(updateShadow(true), getFullName());
    } else {
        KEL_TRY_IN(setState(CString("hover"), false), getFullName());
    }
    // Comes last, after the look is complete, since the command may remove the view.
    KEL_TRY_IN(runCommand(CString("mouse-enter"), nullptr), getFullName());
    return nullptr;
}

CError* CButton::onMouseExitTop() {
    if (isDisabledInTree()) return nullptr;
    // Only the look is taken back here. m_isPressed stays set, which is how onMouseEnterTop knows
    // to restore it.
    if (m_isPressed) {
        KEL_TRY_IN(unsetState(CString("hover pushed"), false), getFullName());
        KEL_TRY_IN(onPushedStateChanged(false), getFullName());
        KEL_TRY_IN(updateShadow(false), getFullName());
    } else {
        KEL_TRY_IN(unsetState(CString("hover"), false), getFullName());
    }
    KEL_TRY_IN(runCommand(CString("mouse-exit"), nullptr), getFullName());
    return nullptr;
}

// ================================================================================================
// Item list

bool CButton::readItems(CDynListObject* list, CStringArray& items) {
    // Cleared first, so a missing list leaves no old items behind. The result tells a missing list
    // (false) from one that is there but has no items (true).
    items.clear();
    if (!list) return false;
    // Item states are reset and compact items switched off before the items are fetched, so an
    // earlier user's settings do not shape this read.
    list->resetItemStates(0);
    list->isCompactItems = false;
    list->getItems(0, items);
    return true;
}

// Without a list the button is not empty and so not disabled on that account. A list holding only
// "---" counts as empty, while "---" followed by a real item does not.
CError* CButton::updateItemListState() {
    bool empty = false;
    CStringArray items;
    if (readItems(m_itemList.resolve(), items))
        empty = items.count() == 0 || (items.count() == 1 && items[0].equals("---"));
    const CString& title = getAttrString("title");
    // An undefined title marks the value as undefined but does not disable the button; only an
    // empty list does both.
    const bool undefined = title.equals("---") || title.equals("?");
    KEL_TRY_IN(setAttrInt(CString("is-value-undefined"), undefined || empty ? 1 : 0, true), getFullName());
    // Stored with its handler, which leads on to applyDisabled.
    KEL_TRY_IN(setAttrInt(CString("is-item-list-empty"), empty ? 1 : 0, true), getFullName());
    return nullptr;
}

// The new value is not used: the state follows from the list and the title, so a change of
// selection, title or list recomputes the same thing.
CError* CButton::attrSelectedItem(CAttrValue&) {
    KEL_TRY_IN(updateItemListState(), getFullName());
    return nullptr;
}

CError* CButton::attrTitle(CAttrValue&) {
    KEL_TRY_IN(updateItemListState(), getFullName());
    return nullptr;
}

CError* CButton::onItemListUpdated() {
    KEL_TRY_IN(updateItemListState(), getFullName());
    return nullptr;
}

// Shares the work with the release handler by list length: three or more items, or no list at all,
// open the popup on the press, while shorter lists wait for the release.
CError* CButton::onPopupToggleCheckPress(CAttrMap& parameters) {
    CStringArray items;
    if (readItems(m_itemList.resolve(), items) && items.count() < 3) return nullptr;
    const CString* popup = localPopupWindow();
    if (popup && findObject(*popup)) return nullptr; // its popup is still open
    KEL_TRY_IN(runEvent(CString("popup-toggle"), parameters), getFullName());
    return nullptr;
}

CError* CButton::onPopupToggleCheckRelease() {
    CStringArray items;
    if (!readItems(m_itemList.resolve(), items) || items.count() > 2) return nullptr;
    // Steps on and wraps: with two items, 0 goes to 1 and 1 goes to 2, which becomes 0. A
    // selection of -1 gives 0.
    int32_t next = getAttrInt("selected-item") + 1;
    if (next >= items.count()) next = 0;
    // After the wrap the index can only be too large when the list is empty, so this stops the
    // access to items[0].
    if (next >= items.count() || !isItemTextAvailable(items[next])) return nullptr;
    CAttrMap parameters;
    parameters.findOrInsertCStr("index")->value.setInt(next);
    KEL_TRY_IN(sendPopupResult(parameters), getFullName());
    return nullptr;
}

// Common way out for a choice made without opening the popup; the handler of "popup-result" does
// the actual selecting.
CError* CButton::sendPopupResult(CAttrMap& parameters) {
    KEL_TRY_IN(runEvent(CString("popup-result"), parameters), getFullName());
    return nullptr;
}

// Searches from the selected item in the direction of step, wrapping at both ends and skipping
// unavailable items. With A, B, C and B unavailable, a step of 1 from index 0 passes 1 and sends
// 2; from index 2 it wraps to 0.
CError* CButton::selectNextItem(int32_t step, bool combineChanges) {
    CDynListObject* list = m_itemList.resolve();
    CStringArray items;
    if (!readItems(list, items)) return nullptr;
    const int32_t start = getAttrInt("selected-item");
    int32_t n = start;
    bool found = false;
    // The length at the start limits the tries, so a list with nothing available ends the search
    // instead of circling for ever.
    for (int32_t tries = items.count(); tries > 0;) {
        n += step;
        readItems(list, items); // the count is read afresh for each test
        const int32_t count = items.count();
        if (count <= 0) break;
        // Wrapped against the fresh count, so an index left beyond the end by a shrunken list
        // falls back to 0 before it is used.
        if (n < 0) n = count - 1;
        if (n >= count) n = 0;
        if (!list->isItemUnavailable(0, n) && isItemTextAvailable(items[n])) {
            found = true;
            break;
        }
        --tries;
    }
    // Coming back to the starting item means there is no other choice, and nothing is sent.
    if (!found || n == start) return nullptr;
    CAttrMap parameters;
    parameters.findOrInsertCStr("combine-changes")->value.setInt(combineChanges ? 1 : 0);
    parameters.findOrInsertCStr("index")->value.setInt(n);
    // The items still come from the read that accepted n, so index and text belong together.
    parameters.findOrInsertCStr("text")->value.setText(items[n]);
    KEL_TRY_IN(sendPopupResult(parameters), getFullName());
    return nullptr;
}

CError* CButton::onMouseWheel(CAttrMap& parameters) {
    if (m_isWheelDisabled) return nullptr;
    CGlobalSettings* settings = m_globalSettings.resolve();
    // The wheel steps through items only when the global setting allows it; missing settings count
    // as not allowed.
    if (!settings || !settings->isMouseWheelOnLists) return nullptr;
    double delta = 0.0;
    CAttrMap::CNode* node = parameters.find("delta");
    if (node && !node->value.readDouble(delta)) delta = 0.0;
    // The wheel is translated into an X button: a negative delta becomes button 1, the next item,
    // and a positive one button 2, the previous item. The fresh map carries just the button, so
    // "mouse-xbutton-release" gets no delta.
    CAttrMap xbutton;
    xbutton.findOrInsertCStr("xbutton")->value.setInt(delta < 0.0 ? 1 : 2);
    KEL_TRY_IN(onMouseXButtonRelease(xbutton), getFullName());
    return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& parameters) {
    if (m_isWheelDisabled) return nullptr;
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("mouse-xbutton-release"), &parameters), getFullName());
    // The command has run even where stepping is not allowed; "is-x-button-allowed" governs only
    // the item change, for the wheel too.
    if (guard.isViewGone() || !m_isXButtonAllowed) return nullptr;
    int32_t button = 0;
    CAttrMap::CNode* node = parameters.find("xbutton");
    if (node && !node->value.readInt(button)) button = 0;
    if (button == 1) KEL_TRY_IN(selectNextItem(1, true), getFullName());
    if (button == 2) KEL_TRY_IN(selectNextItem(-1, true), getFullName());
    return nullptr;
}

// The base class opens or closes the popup first, and the rest applies only if it is now open. The
// button then shows as active for as long as the popup is up.
CError* CButton::onPopupToggle(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onPopupToggle(parameters), getFullName());
    if (!isPopupOpen()) return nullptr;
    KEL_TRY_IN(setAttrInt(CString("is-active"), 1, true), getFullName());
    // The popup takes over from the press. Clearing the field also keeps an onMousePress whose
    // command opened the popup from setting the pushed state afterwards.
    m_isPressed = false;
    KEL_TRY_IN(unsetState(kPushed(), false), getFullName());
    KEL_TRY_IN(onPushedStateChanged(false), getFullName());
    KEL_TRY_IN(updateShadow(false), getFullName());
    return nullptr;
}

CError* CButton::onPopupClosed() {
    KEL_TRY_IN(CView::onPopupClosed(), getFullName());
    // Undoes the activation made on opening; the attribute's handler takes the look and any bound
    // parameter back with it.
    KEL_TRY_IN(setAttrInt(CString("is-active"), 0, true), getFullName());
    return nullptr;
}

// ================================================================================================
// Picture

CError* CButton::attrImageSetIndex(CAttrValue& value) {
    // The frame is remembered in any mode, but only a picture button needs a repaint for it.
    m_pictureFrame = intOfValue(value);
    if (m_isPicture) invalidate();
    return nullptr;
}

CError* CButton::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CFrame::handleViewAreaUpdate(total, clip), getFullName());
    // The picture's position is worked out when the area changes and kept for draw.
    if (m_isPicture)
        getAlignedImageCoords(m_pictureFrame, true, m_pictureAlignH, m_pictureAlignV, 1, m_pictureX,
                              m_pictureY);
    return nullptr;
}

bool CButton::prepareDraw() {
    if (!m_isPicture) return CFrame::prepareDraw();
    // Leaves the chosen frame in m_picture, which draw then reads, so this has to come before any
    // tile is drawn.
    prepareImageSetFrame(m_picture, m_pictureFrame, true, 0, nullptr, 1.0);
    return true;
}

void CButton::draw(CSectorMap::CTile* tile) {
    if (!m_isPicture) {
        CFrame::draw(tile);
        return;
    }
    drawImageLayers(tile, m_picture, m_pictureX, m_pictureY, 1, false, false);
}

// A picture button reports its frame's size as its compact size; without a picture the two
// attributes are left as they are.
CError* CButton::updateCompactSize() {
    if (!m_isPicture) return nullptr;
    double w = 0.0, h = 0.0;
    getImageSetFrameSize(m_pictureFrame, true, w, h, false);
    KEL_TRY_IN(setAttrDouble(CString("compact-width"), w, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("compact-height"), h, true), getFullName());
    return nullptr;
}

} // namespace kel
