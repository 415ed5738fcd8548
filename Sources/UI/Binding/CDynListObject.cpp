/*
 * Keeps the item states that providers record as a side effect of getItems, cached per list and
 * item index. Value and availability lookups fill a list's entry on first use and then read the
 * cache, while getItemText fetches the texts anew each time. notifyListUpdated drops the cache
 * when content changes. bindDynListTarget connects a control to such a provider, wrapping a plain
 * value list when the attribute names one.
 */
#include "UI/Binding/CDynListObject.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CValueList.h"

#define KEL_SOURCE "UI/CDynListObject"

namespace kel {

int32_t CDynList::getActiveItem(int32_t) {
    return -1;
}

CError* CDynList::getItemResult(int32_t, int32_t, CMap<CString, CString>& attributes) {
    attributes.clear();
    return nullptr;
}

int32_t CDynList::getChildList(int32_t listId, int32_t) {
    return listId == -1 ? 0 : -1;
}

void CDynList::updateItemStates(int32_t listId) {
    // The texts are thrown away; the states getItems records on the way are what is wanted.
    CStringArray scratch;
    getItems(listId, scratch);
}

CString CDynList::getItemText(int32_t listId, int32_t item, bool compact) {
    // The flag keeps this value after the call, so code that calls getItems directly and depends
    // on the text form must set it first.
    isCompactItems = compact;
    CStringArray items;
    getItems(listId, items);
    if (item < 0 || item >= items.count()) return CString();
    return items[item];
}

const CDynListItemState* CDynList::cachedState(int32_t listId, int32_t item) {
    if (!m_itemStates.find(listId)) updateItemStates(listId);
    // Looked up again because the provider may have recorded nothing; the list then still has no
    // entry and the next lookup asks the provider again. The returned pointer must not be kept
    // across a clearing of the cache.
    const auto* entry = m_itemStates.find(listId);
    if (!entry) return nullptr;
    const auto* state = entry->value.find(item);
    return state ? &state->value : nullptr;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t item) {
    const CDynListItemState* state = cachedState(listId, item);
    return state ? state->value : -1;
}

int32_t CDynList::findItemByValue(int32_t listId, int32_t value) {
    if (!m_itemStates.find(listId)) updateItemStates(listId);
    const auto* entry = m_itemStates.find(listId);
    if (!entry) return -1;
    // Keys in ascending order: the first match is the lowest index.
    for (const auto& node : entry->value)
        if (node.value.value == value) return node.key;
    return -1;
}

bool CDynList::isItemUnavailable(int32_t listId, int32_t item) {
    const CDynListItemState* state = cachedState(listId, item);
    return state && state->isUnavailable;
}

CDynList::CItemStates& CDynList::resetItemStates(int32_t listId) {
    CItemStates& entry = m_itemStates.findOrInsert(listId)->value;
    entry.clear();
    return entry;
}

CDynListItemState& CDynList::itemState(int32_t listId, int32_t item) {
    // An existing state comes back with its old fields, not the defaults. A fetch that needs fresh
    // states calls resetItemStates first.
    return m_itemStates.findOrInsert(listId)->value.findOrInsert(item)->value;
}

CError* CDynListObject::notifyListUpdated() {
    // Cleared before the event goes out, so listeners that query items while handling it cannot
    // read states of the old content.
    clearItemStates();
    KEL_TRY_IN(sendEventNoArgs(CString("dynamic-list-updated"), false), getFullName());
    return nullptr;
}

CError* CDynListObject::bindDynListTarget(CObject* owner, CTarget<CDynListObject*>& target,
                                          const CString& attrName, const CString& changeEvent,
                                          bool required) {
    const CString text = owner->getAttrString(attrName);
    CObject* found = text.isEmpty() ? nullptr : owner->findObject(text);
    if (auto* list = dynamic_cast<CValueList*>(found)) {
        CAttrMap attributes;
        // The new child learns which value list to wrap from this full name, and the target is
        // then bound to the child, not to the value list.
        attributes.findOrInsertCStr("value-list")->value.setText(list->getFullName());
        CObject* child = nullptr;
        KEL_TRY_IN(owner->createChild(child, owner->getAttrString("dynlist-value-list-tag"),
                                      CString("dynlist-value-list"), true, &attributes),
                   owner->getFullName());
        target.init(owner, child->getFullName(), changeEvent, owner, CString());
    } else {
        target.init(owner, CString(), changeEvent, nullptr, attrName);
    }
    // Set before resolve() below, so that the first attempt already runs with reporting on.
    if (required) target.reportMissing = true;
    if (target.resolve() || !required) {
        // An empty changeEvent means the owner does not want to hear of list updates.
        if (!changeEvent.isEmpty()) target.addEvent(CString("dynamic-list-updated"), changeEvent);
        return nullptr;
    }
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(),
                      CString("@kelstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid "
                              "dynamic/value list '%2' (in '%3')."),
                      attrName, text, owner->getFullName());
}

} // namespace kel
