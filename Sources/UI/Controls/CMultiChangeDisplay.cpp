/*
 * Lists the active audio groups with the value one parameter element has in each, as rows in a
 * frame placed relative to an owner view. setShown switches the display and the controller's
 * multi-group flag together. updateItems does nothing until that has happened; it then collects
 * the texts, matches the rows to them, lays out and finally places the frame. The attribute
 * handlers only store new numbers, which the next updateItems uses.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>

#define KEL_SOURCE "UI/Controls/CMultiChangeDisplay"

namespace kel {

namespace {
constexpr const char* kMultiChangeDisplayHandlers = "UI/Controls/CMultiChangeDisplay.h";
} // namespace

CError* CMultiChangeDisplay::init() {
    KEL_TRY_IN(CFrame::init(), getFullName());
    m_element = getAttrInt("element");
    m_isShown = false;
    m_offsetY = getAttrDouble("offset-y");
    m_owner.init(this, CString::emptyString, CString::emptyString, nullptr, CString("owner-path"));
    m_owner.reportMissing = true;
    m_controller.init(this, CString::emptyString, CString::emptyString, nullptr,
                      CString("ui-param-controller-path"));
    m_controller.reportMissing = true;
    return nullptr;
}

CError* CMultiChangeDisplay::attrOffsetY(CAttrValue& value) {
    double offset = 0.0;
    // A value that cannot be read as a number resets the offset to 0 rather than keeping the old
    // one.
    m_offsetY = value.readDouble(offset) ? offset : 0.0;
    return nullptr;
}

CError* CMultiChangeDisplay::attrElement(CAttrValue& value) {
    int32_t element = 0;
    m_element = value.readInt(element) ? element : 0;
    return nullptr;
}

// Acts only on a real change, so repeated calls with the same value are harmless. Without a
// controller nothing changes, not even m_isShown, and a later call can still do the switch.
CError* CMultiChangeDisplay::setShown(bool show) {
    CUIParamController* controller = m_controller.resolve();
    if (!controller) return nullptr;
    if (show && !m_isShown) {
        // The state goes first: if it fails, neither the controller's flag nor m_isShown has moved
        // and the two still agree.
        KEL_TRY_IN(setState(CString("show"), false), getFullName());
        controller->isMultiGroupEdit = true;
        m_isShown = true;
    } else if (!show && m_isShown) {
        KEL_TRY_IN(unsetState(CString("show"), false), getFullName());
        controller->isMultiGroupEdit = false;
        m_isShown = false;
    }
    return nullptr;
}

// Fills two lists of equal length, name and value text at the same index, which updateItems relies
// on. Both are cleared first, so a missing controller, parameter or list leaves them empty and no
// error is raised.
CError* CMultiChangeDisplay::collectItems(CStringArray& names, CStringArray& values) {
    names.clear();
    values.clear();
    CUIParamController* controller = m_controller.resolve();
    if (!controller || !controller->uiParam()) return nullptr;
    CUIParam* p = controller->uiParam();
    CValueList* list = nullptr;
    KEL_TRY_IN(findObjectByAttr(list, CString("active-audio-groups"), true), getFullName());
    if (!list) return nullptr;
    for (int32_t i = 0; i < list->items().count(); ++i) {
        CStringArray pieces;
        list->items()[i].split(U';', pieces, true, true);
        // An entry must have the form "name;number"; others are skipped and get no row. "Drums;3"
        // asks for group 2, because the written numbers start at 1.
        if (pieces.count() != 2) continue;
        bool ok = false;
        const int32_t n = pieces[1].toInt(0, &ok);
        names.add(pieces[0]);
        CString text;
        // A number that is not one reads as group 0 - 1: the parameter's current group.
        p->getValueText(m_element, text, 0, (ok ? n : 0) - 1, 0);
        values.add(text);
    }
    return nullptr;
}

// Centres the frame on the owner, then keeps it inside the root; the result counts from the
// owner's left edge. With an owner 40 wide, a frame of 120 and a root of 800, ownerX 100 gives
// -40, ownerX 10 gives -10 (the root's left edge) and ownerX 760 gives -80 (its right edge). For a
// frame wider than the root the outer min wins, so it sticks out on the left.
double CMultiChangeDisplay::placeLeft(double ownerWidth, double ownerX, double width, double rootWidth) {
    return std::min(rootWidth - width - ownerX, std::max(-ownerX, ownerWidth * 0.5 - width * 0.5));
}

CError* CMultiChangeDisplay::updateItems() {
    CView* owner = m_owner.resolve();
    if (!m_isShown || !owner) return nullptr;
    CStringArray names;
    CStringArray values;
    KEL_TRY_IN(collectItems(names, values), getFullName());
    auto* items = dynamic_cast<CView*>(findChild(CString("items")));
    if (!items)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CMultiChangeDisplay_updateItems_NoItems Child '.items' is not a view."));
    // Existing rows are reused and only the shortfall is created; their texts are set further
    // down.
    while (items->children().count() < names.count()) {
        CView* row = nullptr;
        KEL_TRY_IN(
            items->createChild(row, getAttrString("multichange-item-tag"), CString("item"), true, nullptr),
            getFullName());
    }
    // Going from the end keeps the lower indexes valid whether or not a released row leaves the
    // list at once. Hiding comes first so that the row is out of sight even if it goes later.
    for (int32_t i = items->children().count() - 1; i >= names.count(); --i) {
        CObject* row = items->children()[i];
        KEL_TRY_IN(row->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        row->releaseBridged();
    }
    for (int32_t i = 0; i < names.count(); ++i) {
        CObject* row = items->children()[i];
        KEL_TRY_IN(row->setAttr(CString("group-name"), names[i], true), getFullName());
        KEL_TRY_IN(row->setAttr(CString("value"), values[i], true), getFullName());
    }
    // The new rows can change the frame's width, so the layout has to run before placeLeft reads
    // it.
    KEL_TRY_IN(updateLayout(), getFullName());
    // Without these areas the rows are up to date but the frame stays where it was.
    if (!area() || !owner->area() || !placementRoot() || !placementRoot()->area()) return nullptr;
    const double left = placeLeft(owner->area()->totalRect().width, owner->area()->totalRect().x,
                                  area()->totalRect().width, placementRoot()->area()->totalRect().width);
    area()->setOuterBorderLeft(left);
    // "offset-y" is in unscaled units and follows the view's scale: 10 at scale 1.5 gives 15.
    area()->setOuterBorderTop(m_offsetY * area()->totalScale());
    return nullptr;
}

void CMultiChangeDisplay::registerTypeEvents(CObjectTypeRecord& record) {
    CFrame::registerTypeEvents(record);
    // Takes changes of the attribute and stores them in the member that init first filled.
    record.setAttrHandler("element", [](CObject* o, CAttrValue& value) {
        return handlerResult(static_cast<CMultiChangeDisplay*>(o)->attrElement(value),
                             KEL_LOC(kMultiChangeDisplayHandlers, __LINE__));
    });
    record.setAttrHandler("offset-y", [](CObject* o, CAttrValue& value) {
        return handlerResult(static_cast<CMultiChangeDisplay*>(o)->attrOffsetY(value),
                             KEL_LOC(kMultiChangeDisplayHandlers, __LINE__));
    });
}

} // namespace kel
