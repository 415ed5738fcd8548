/*
 * Queues parameter writes as pool nodes in a singly linked list and folds a new write into an
 * earlier one where a single node can describe both. A write is first offered to tryMerge, which
 * looks up the candidate of its parameter and group and hands it to mergeInto; when that refuses,
 * make copies the write and append links it. takeAll runs the same two steps over a whole second
 * list. Nodes belong to the list that links them, and m_candidates holds plain pointers into it,
 * so the index has to be cleared whenever nodes leave.
 */
#include "Audio/Params/CAudioParamUpdateList.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"

#include <cstring>

namespace kel {

namespace {

bool isTyped(const CAudioParamUpdate& u) {
    return u.dataType != CAudioParamStorage::kDataReal;
}

int32_t sizeOf(const CAudioParamUpdate& u) {
    // An element size below 1 counts as 1, so that strides and value counts are not zero or
    // negative.
    return u.elementSize > 0 ? u.elementSize : 1;
}

// Removes the items of elements [from, to) of node s.
void removeItems(CAudioParamUpdateNode& s, int32_t from, int32_t to) {
    // The values hold the only record of the item ids, so this has to run before they are
    // overwritten or cut. The id sits in the first value of each element.
    const int32_t size = sizeOf(s.update);
    for (int32_t e = from; e < to; ++e) s.items.removeItem(CAudioParamStorage::toItemId(s.values[e * size]));
}

// Writes count elements of u, starting at u's element uFrom, into s from element sAt; items are
// cloned into s's table.
void writeElements(CAudioParamUpdateNode& s, int32_t sAt, const CAudioParamUpdate& u, int32_t uFrom,
                   int32_t count) {
    const int32_t size = sizeOf(u);
    if (count <= 0 || !u.values) return;
    if (!isTyped(u)) {
        std::memcpy(s.values.data() + size_t(sAt) * size_t(size), u.values + size_t(uFrom) * size_t(size),
                    sizeof(double) * size_t(count) * size_t(size));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = CAudioParamStorage::toItemId(u.values[(uFrom + i) * size]);
        // The clone gets an id of its own in s's table, so the source id is replaced and not
        // copied. Without an item table the element holds 0.
        s.values[(sAt + i) * size] = u.items ? double(s.items.copyItem(*u.items, id)) : 0.0;
    }
}

} // namespace

CAudioParamUpdateNode* CAudioParamUpdateNode::make(CAudioParam* param, const CAudioParamUpdate& update) {
    CAudioParamUpdateNode* node = poolNew<CAudioParamUpdateNode>();
    if (!node) storageExhausted(sizeof(CAudioParamUpdateNode));
    node->param = param;
    // This also copies the writer's values and items pointers; they are read once more through
    // update below and replaced by repoint at the end.
    node->update = update;
    const int32_t count = update.elementCount > 0 ? update.elementCount : 0;
    // Exactly the values' room: up to 8 stay inline (the growth step would pass the inline room).
    node->values.setCapacity(count * sizeOf(update));
    node->values.setCount(count * sizeOf(update));
    writeElements(*node, 0, update, 0, count);
    node->repoint();
    return node;
}

void CAudioParamUpdateList::append(CAudioParamUpdateNode* node) {
    // The node may come out of another list, where next still led to its old neighbour.
    node->next = nullptr;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    if (node->update.group == CAudioParamUpdate::kFormatGroup) {
        // Nothing written before a format write merges with what comes after it.
        if (auto* entry = m_candidates.find(node->param)) entry->value.clear();
    } else {
        // A newer node of the same group takes the place of the older one, which accepts no more
        // merges. Merging into the older one would let the newer node overwrite the later write
        // when both are applied.
        m_candidates.findOrInsert(node->param)->value.findOrInsert(node->update.group)->value = node;
    }
}

bool CAudioParamUpdateList::tryMerge(CAudioParam* param, const CAudioParamUpdate& update) {
    if (update.group == CAudioParamUpdate::kFormatGroup) return false;
    auto* perParam = m_candidates.find(param);
    if (!perParam) return false;
    auto* candidate = perParam->value.find(update.group);
    if (!candidate) return false;
    return mergeInto(*candidate->value, update);
}

void CAudioParamUpdateList::takeAll(CAudioParamUpdateList& other, bool merge) {
    CAudioParamUpdateNode* node = other.m_head;
    other.m_head = other.m_tail = nullptr;
    // The index points at nodes that are about to be moved or freed.
    other.m_candidates.clear();
    m_programChange = m_programChange || other.m_programChange;
    other.m_programChange = false;
    while (node) {
        // Read before the node is given away: append resets next, and a merged node is freed.
        // Freeing is possible because a merge clones the values and items.
        CAudioParamUpdateNode* next = node->next;
        if (merge && tryMerge(node->param, node->update))
            poolDelete(node);
        else
            append(node);
        node = next;
    }
}

// The program change flag is not touched here.
void CAudioParamUpdateList::clear() {
    CAudioParamUpdateNode* node = m_head;
    m_head = m_tail = nullptr;
    while (node) {
        CAudioParamUpdateNode* next = node->next;
        poolDelete(node);
        node = next;
    }
    m_candidates.clear();
}

int32_t CAudioParamUpdateList::count() const {
    int32_t n = 0;
    for (const CAudioParamUpdateNode* node = m_head; node; node = node->next) ++n;
    return n;
}

// Each refusal comes before the first change to sNode, so after false the caller can append u with
// the candidate intact. On success s covers the union of both runs, cut at u's end when u
// replaces.
bool CAudioParamUpdateList::mergeInto(CAudioParamUpdateNode& sNode, const CAudioParamUpdate& u) {
    CAudioParamUpdate& s = sNode.update;
    if (s.elementSize != u.elementSize || s.dataType != u.dataType || s.isSingleGroup != u.isSingleGroup ||
        s.isSingleElement != u.isSingleElement)
        return false;
    if (s.group != u.group || s.group == CAudioParamUpdate::kFormatGroup) return false;
    const int32_t size = sizeOf(u);
    const bool typed = isTyped(u);
    const int32_t sFirst = s.firstElement;
    const int32_t n = s.elementCount > 0 ? s.elementCount : 0;
    const int32_t uFirst = u.firstElement;
    const int32_t m = u.elementCount > 0 ? u.elementCount : 0;

    if (uFirst > sFirst) {
        // u starts inside s or right after it.
        if (uFirst > sFirst + n) return false;
        // With s holding elements 2 to 5 and u elements 4 to 7, at is 2, overEnd 4 and grown 6:
        // the items of the two covered elements go, and s then holds 2 to 7.
        const int32_t at = uFirst - sFirst;
        const int32_t overEnd = at + m < n ? at + m : n;
        if (typed) removeItems(sNode, at, overEnd);
        const int32_t grown = n > at + m ? n : at + m;
        sNode.values.setCount(grown * size);
        writeElements(sNode, at, u, 0, m);
        s.elementCount = grown;
        if (u.replace) {
            // Elements past u's end do not survive a replacing write.
            if (typed) removeItems(sNode, at + m, grown);
            sNode.values.setCount((at + m) * size);
            s.elementCount = at + m;
            s.replace = true;
        }
        sNode.repoint();
        return true;
    }

    if (u.replace) {
        // u supersedes s entirely: s's elements are overwritten or cut off by u's replace.
        if (typed) removeItems(sNode, 0, n);
        // A gap does not matter in this branch: a replacing u of elements 0 and 1 cuts off an s
        // that starts at 10, so u alone remains.
        sNode.values.setCount(m * size);
        writeElements(sNode, 0, u, 0, m);
        s.firstElement = uFirst;
        s.elementCount = m;
        s.replace = true;
        sNode.repoint();
        return true;
    }

    if (uFirst + m < sFirst) return false;
    // With s holding elements 4 to 7 and u elements 2 to 4, keepFrom is 1 and total 6: three
    // elements of u, then elements 5 to 7 of s. When u ends just before s, keepFrom is 0 and all
    // of s is kept.
    if (m < sFirst + n - uFirst) {
        // s reaches past u's end: u's values, then what is left of s.
        const int32_t keepFrom = uFirst + m - sFirst; // first element of s not under u
        const int32_t total = sFirst + n - uFirst;
        if (typed) removeItems(sNode, 0, keepFrom);
        // The kept part of s moves to a new offset, so the result is put together in a second
        // array. Its ids stay valid, since their items remain in s's table.
        CArray<double> merged;
        merged.setCount(total * size);
        if (m > 0 && u.values)
            std::memcpy(merged.data(), u.values, sizeof(double) * size_t(m) * size_t(size));
        if (n - keepFrom > 0)
            std::memcpy(merged.data() + size_t(m) * size_t(size),
                        sNode.values.data() + size_t(keepFrom) * size_t(size),
                        sizeof(double) * size_t(n - keepFrom) * size_t(size));
        sNode.values = merged;
        if (typed) writeElements(sNode, 0, u, 0, m); // clones u's items over the raw ids copied above
        s.firstElement = uFirst;
        s.elementCount = total;
    } else {
        // u reaches at least to the end of s, so none of s's values survive.
        if (typed) removeItems(sNode, 0, n);
        sNode.values.setCount(m * size);
        writeElements(sNode, 0, u, 0, m);
        s.firstElement = uFirst;
        s.elementCount = m;
    }
    // Resizing or assigning the values may have moved them, so the update's pointers are set
    // again.
    sNode.repoint();
    return true;
}

} // namespace kel
