// "ui:dynlist-value-list": a value list seen as a dynamic list. Every list id gives the value
// list's full items, each cut before the last separator character; the text after it, when it is a
// whole number, is the item's value, otherwise the item's index is. Every "values-changed" of the
// value list, and every new binding of "value-list", becomes one "dynamic-list-updated".
// Main thread only.
#pragma once

#include "UI/Binding/CDynListObject.h"

namespace kel {

class CValueList;

class CDynListValueList : public CDynListObject {
public:
    CDynListValueList() = default;
    ~CDynListValueList() override = default;

    // The object's handlers, then "values-changed". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The object's init, then the "value-list" reference with its "values-changed". [main thread]
    CError* init() override;
    // "values-changed": notifyListUpdated. [main thread]
    virtual CError* onValuesChanged();
    // The value list's items (none when it does not resolve). [main thread]
    void getItems(int32_t listId, CStringArray& out) override;

    CTarget<CValueList*>& valueList() { return m_valueList; } // [main thread]

private:
    CTarget<CValueList*> m_valueList;
};

} // namespace kel
