// Dynamic lists: providers of item lists that views ask for on demand. One provider may serve
// several lists, named by integer ids and linked as a tree (list -1 is the root, list 0 its only
// child and the list a view shows by default; an item of a list may open a child list). The
// interface CDynList fixes what a view may ask and keeps, per list, a cache of item states (the
// value an item stands for and whether it can be picked); CDynListObject is the base of the
// providers that live in the object tree and tell their listeners "dynamic-list-updated".
//
// Item texts are paragraphs in inline markup; "[N/A]" in front marks an unavailable item and
// "[IMG=is.button#HR:Action]" is the separator item (see ItemTextAvailability.h).
// Main thread only: the cache has no lock.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace kel {

// The cached state of one item of a list.
struct CDynListItemState {
    int32_t value = -1;         // what the item stands for; each provider decides
    bool isUnavailable = false; // shown, but cannot be picked
};

class CDynList : public CCheckedObject {
public:
    using CItemStates = CMap<int32_t, CDynListItemState>;

    CDynList() = default;
    ~CDynList() override = default;

    // --- Virtual operations ---------------------------------------------------------------------

    // The index of the list's active item, or -1. -1 here. [main thread]
    virtual int32_t getActiveItem(int32_t listId);
    // The attributes a pick of the item reports with "popup-result"; here the map is emptied.
    // [main thread]
    virtual CError* getItemResult(int32_t listId, int32_t item, CMap<CString, CString>& attributes);
    // The list the item opens, or -1; here list 0 below the root (-1) and nothing else.
    // [main thread]
    virtual int32_t getChildList(int32_t listId, int32_t item);
    // Appends the list's item texts in order (callers pass an empty array) and records a state
    // for every item index in the list's cache entry. [main thread]
    virtual void getItems(int32_t listId, CStringArray& out) = 0;
    // Makes sure the cache holds the list's entry; here through getItems into a scratch array.
    // [main thread]
    virtual void updateItemStates(int32_t listId);

    // --- Reading ------------------------------------------------------------------------------

    // Sets the compact flag, fetches all items of the list and returns the one asked for; empty
    // for an index below 0 or past the end. [main thread]
    CString getItemText(int32_t listId, int32_t item, bool compact);
    // The cached value of the item (the cache filled first when it has no entry for the list);
    // -1 without a state. [main thread]
    int32_t getItemValue(int32_t listId, int32_t item);
    // The lowest item index whose cached value is value, or -1. [main thread]
    int32_t findItemByValue(int32_t listId, int32_t value);
    // The cached unavailable flag; false without a state. [main thread]
    bool isItemUnavailable(int32_t listId, int32_t item);

    // --- The cache ------------------------------------------------------------------------------

    // The list's entry, emptied (made when missing): callers that fetch fresh items call this,
    // then getItems, and read the states the provider recorded meanwhile. [main thread]
    CItemStates& resetItemStates(int32_t listId);
    // Records the state of one item (providers call it from getItems). [main thread]
    CDynListItemState& itemState(int32_t listId, int32_t item);
    // Drops every entry. [main thread]
    void clearItemStates() { m_itemStates.clear(); }
    bool hasItemStates(int32_t listId) const { return m_itemStates.find(listId) != nullptr; } // [main thread]

    // Set by a caller before getItems when it wants short texts (a provider may ignore it).
    bool isCompactItems = false;

private:
    const CDynListItemState* cachedState(int32_t listId, int32_t item);

    CMap<int32_t, CItemStates> m_itemStates;
};

class CDynListObject : public CObject, public CDynList {
public:
    CDynListObject() = default;
    ~CDynListObject() override = default;

    // Empties the whole cache, then "dynamic-list-updated" to the listeners. [main thread]
    CError* notifyListUpdated();

    // Binds a control's list reference from one attribute that may name a dynamic list or a
    // value list: a value list gets a "dynlist-value-list" child (template "dynlist-value-list-tag"
    // of the owner) that wraps it. A required list that does not resolve is an error; an optional
    // one stays bound by its path, its "dynamic-list-updated" listened to for when it appears.
    // [main thread]
    static CError* bindDynListTarget(CObject* owner, CTarget<CDynListObject*>& target,
                                     const CString& attrName, const CString& changeEvent, bool required);
};

} // namespace kel
