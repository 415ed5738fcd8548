// The editor's plain list of texts ("ui:value-list-manual"): display titles and the full items
// they were cut from. Rebuilds itself from an optional "---" entry, the texts of its child objects
// and the entries a subclass collects, capped by "max-capacity" and cut at the last
// "separator-char"; or takes a ready list (setValues). Sends "values-changed" whenever the
// content really changes (setValues always sends it). Level-meter listeners read their channel
// routing and groups per channel from such lists (CLevelMeterValueSource). Main thread only.
#pragma once

#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Binding/CVizListener.h"

#include <cstdint>

namespace kel {

class CValueList : public CObject, public CLevelMeterValueSource {
public:
    CValueList() = default;

    // CObject's init, then the options read once. [main thread]
    CError* init() override;
    // CObject's initChilds, the first rebuild, then "value-list-ready". [main thread]
    CError* initChilds() override;

    // "max-capacity": a new value is stored and the list rebuilt. [main thread]
    virtual CError* attrMaxCapacity();
    // "update-values": a rebuild. [main thread]
    virtual CError* onUpdateValues();
    // Appends the entries of the list's own kind: here the child objects' texts, unless the
    // manual items are already added. [main thread]
    virtual CError* collectValues(CStringArray& out);

    // Rebuilds; sends "values-changed" only when titles or items differ. [main thread]
    CError* updateValues();
    // Titles and items become copies of values; "values-changed" is sent in any case. [main thread]
    CError* setValues(const CStringArray& values);
    // Items become copies of items and the titles are cut from them as a rebuild cuts them;
    // "values-changed" is sent in any case. [main thread]
    CError* setItems(const CStringArray& items);
    // Appends the texts the children of parent give: "content" values and "ui:textview-br" line
    // breaks form one entry, which a "ui:textview-p" closes with its own content; a paragraph's
    // children are walked the same way. [main thread]
    static CError* collectManualItems(CObject* parent, CStringArray& out);

    const CStringArray& titles() const { return m_titles; }     // [main thread]
    const CStringArray& items() const { return m_items; }       // [main thread]
    int32_t fixedItemCount() const { return m_fixedItemCount; } // [main thread]
    // CLevelMeterValueSource: the items. [main thread]
    int32_t valueCount() const override { return m_items.count(); }
    CString valueText(int32_t i) const override { return m_items[i]; }

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    int32_t m_fixedItemCount = 0;
    bool m_isAddEmptyValue = false;
    bool m_isAddManualItems = false;
    int32_t m_maxCapacity = 0;
    CString m_separatorChar;
    CStringArray m_titles;
    CStringArray m_items;
};

} // namespace kel
