/*
 * Builds a list of texts and announces it when it differs. updateValues does the main work: it
 * gathers the fixed entries, calls the virtual collectValues for the rest, applies the cap,
 * derives the titles and compares the result with what is stored. setValues and setItems bypass
 * this and store a ready list, which the next updateValues replaces.
 */
#include "UI/Binding/CValueList.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"

#define KEL_SOURCE "UI/CValueList"

namespace kel {

namespace {

bool sameTexts(const CStringArray& a, const CStringArray& b) {
    if (a.count() != b.count()) return false;
    for (int32_t i = 0; i < a.count(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}
} // namespace

CError* CValueList::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_isAddEmptyValue = getAttrBool("add-empty-value");
    m_isAddManualItems = getAttrBool("is-add-manual-items");
    m_separatorChar = getAttrString("separator-char");
    return nullptr;
}

CError* CValueList::initChilds() {
    // The base call comes first because the rebuild reads the child objects; listeners of
    // "value-list-ready" then find the list already built.
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    KEL_TRY_IN(updateValues(), getFullName());
    KEL_TRY_IN(sendEventNoArgs(CString("value-list-ready"), false), getFullName());
    return nullptr;
}

CError* CValueList::attrMaxCapacity() {
    const int32_t capacity = getAttrInt("max-capacity");
    if (capacity == m_maxCapacity) return nullptr;
    m_maxCapacity = capacity;
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueList::onUpdateValues() {
    KEL_TRY_IN(updateValues(), getFullName());
    return nullptr;
}

CError* CValueList::collectValues(CStringArray& out) {
    if (!m_isAddManualItems) return collectManualItems(this, out);
    return nullptr;
}

CError* CValueList::updateValues() {
    CStringArray list;
    if (m_isAddEmptyValue) list.addCStr("---");
    if (m_isAddManualItems) collectManualItems(this, list);
    m_fixedItemCount = list.count();
    KEL_TRY_IN(collectValues(list), getFullName());
    // The cap counts only collected entries: with one fixed "---" entry, a capacity of 4 and 10
    // collected values, the list is cut from 11 to 5. A capacity of 0 or less means no limit.
    if (m_maxCapacity > 0 && list.count() > m_fixedItemCount + m_maxCapacity)
        list.setCount(m_fixedItemCount + m_maxCapacity);
    // The full texts are copied before the cut. With separator "|", "Main|L|3" stays whole in
    // m_items and becomes "Main|L" in m_titles; a text without the separator is left as it is.
    CStringArray full = list;
    if (!m_separatorChar.isEmpty())
        for (int32_t i = 0; i < list.count(); ++i) {
            const int32_t at = list[i].findLast(m_separatorChar);
            if (at >= 0) list[i] = CString::substring(list[i], 0, at);
        }
    // Both lists are compared, since items can differ behind the separator while their titles are
    // equal.
    if (sameTexts(list, m_titles) && sameTexts(full, m_items)) return nullptr;
    m_titles = list;
    m_items = full;
    KEL_TRY_IN(sendEventNoArgs(CString("values-changed"), false), getFullName());
    return nullptr;
}

CError* CValueList::setValues(const CStringArray& values) {
    m_titles = values;
    m_items = values;
    KEL_TRY_IN(sendEventNoArgs(CString("values-changed"), false), getFullName());
    return nullptr;
}

CError* CValueList::setItems(const CStringArray& items) {
    m_items = items;
    m_titles = items;
    if (!m_separatorChar.isEmpty())
        for (int32_t i = 0; i < m_titles.count(); ++i) {
            const int32_t at = m_titles[i].findLast(m_separatorChar);
            if (at >= 0) m_titles[i] = CString::substring(m_titles[i], 0, at);
        }
    KEL_TRY_IN(sendEventNoArgs(CString("values-changed"), false), getFullName());
    return nullptr;
}

CError* CValueList::collectManualItems(CObject* parent, CStringArray& out) {
    // Local to each level of the walk, so text inside a paragraph never joins the text pending in
    // its parent. Contents "A", a break, "B" and a paragraph with content "C" give one entry
    // "A[BR]BC"; the paragraph's own children follow as separate entries.
    CString building;
    for (int32_t i = 0; i < parent->children().count(); ++i) {
        CObject* child = parent->children()[i];
        const CString& type = child->tag();
        if (type == "content") {
            building.append(child->getAttrString("value"));
        } else if (type == "ui:textview-br") {
            building.append("[BR]");
        } else if (type == "ui:textview-p") {
            const CString& content = child->getAttrString("content");
            if (!content.isEmpty()) building.append(content);
            if (!building.isEmpty()) {
                out.add(building);
                building = CString();
            }
            collectManualItems(child, out);
        }
    }
    // Text after the last paragraph has nothing to close it, so it is added here.
    if (!building.isEmpty()) out.add(building);
    return nullptr;
}

void CValueList::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The handlers call virtual methods, so a subclass override is reached without registering
    // again.
    record.setAttrHandler("max-capacity", [](CObject* o, CAttrValue&) {
        return static_cast<CValueList*>(o)->attrMaxCapacity();
    });
    record.setEventHandler("update-values",
                           [](CObject* o) { return static_cast<CValueList*>(o)->onUpdateValues(); });
}

} // namespace kel
