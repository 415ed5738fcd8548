/*
 * Splits each string of a value list into a shown text and a whole-number value, and passes on the
 * list's changes. init ties the reference and its change event to this object; the handler set in
 * registerTypeEvents turns that event into notifyListUpdated. getItems resolves the reference on
 * each call.
 */
#include "UI/Binding/CDynListValueList.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CValueList.h"

#define KEL_SOURCE "UI/CDynListValueList"

namespace kel {

namespace {
constexpr const char* kDynListValueListHandlers = "UI/Binding/CDynListValueList.h";
} // namespace

void CDynListValueList::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventHandler("values-changed", [](CObject* o) {
        return handlerResult(static_cast<CDynListValueList*>(o)->onValuesChanged(),
                             KEL_LOC(kDynListValueListHandlers, __LINE__));
    });
}

CError* CDynListValueList::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    // The change event reaches onValuesChanged on a new binding, and the value list's own
    // "values-changed" on a change of its content.
    m_valueList.init(this, CString(), CString("values-changed"), nullptr, CString("value-list"));
    m_valueList.reportMissing = true;
    m_valueList.addEvent(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

CError* CDynListValueList::onValuesChanged() {
    KEL_TRY_IN(notifyListUpdated(), getFullName());
    return nullptr;
}

void CDynListValueList::getItems(int32_t listId, CStringArray& out) {
    CValueList* list = m_valueList.resolve();
    if (!list) return;
    const CString separator = list->getAttrString("separator-char");
    const CStringArray& items = list->items();
    for (int32_t i = 0; i < items.count(); ++i) {
        CString text = items[i];
        int32_t value = i;
        // With separator ";" the item "A;B;3" splits at 3 into "A;B" with value 3, while "A;x" at
        // index 2 becomes "A" and keeps value 2.
        const int32_t at = separator.isEmpty() ? -1 : text.findLast(separator);
        if (at >= 0) {
            bool ok = false;
            const int32_t number = CString::substring(text, at + separator.length()).toInt(0, &ok);
            if (ok) value = number;
            text = CString::substring(text, 0, at);
        }
        // States go by the item's index in the value list while out is only appended to, so the
        // two line up when out arrives empty.
        itemState(listId, i).value = value;
        out.add(text);
    }
}

} // namespace kel
