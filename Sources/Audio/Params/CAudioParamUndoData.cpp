/*
 * Keeps the content of each parameter group from before and after a step's writes, and writes
 * either side back on demand. The old record creates the group's snapshot and fixes its format,
 * and the new record fills in the other half, so the order is old, write, new. Merging, comparing,
 * cloning and replaying all work on these snapshots. For string and raw data the values are item
 * ids that have meaning only with their own snapshot's table.
 */
#include "Audio/Params/CAudioParamUndoData.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Core/Base/CMemoryPool.h"

#include <cstring>

namespace kel {

namespace {

constexpr int32_t kFormatGroup = CAudioParamUpdate::kFormatGroup;

// Copies the group's content into count/values, cloning data items into table.
void takeContent(const CAudioParamStorage& storage, int32_t group, bool absent, int32_t& count,
                 std::vector<double>& values, CAudioParamData& table) {
    count = 0;
    values.clear();
    if (absent || !storage.isFormatDefined() || group < 0 || group >= storage.groupCount()) return;
    count = storage.elementCount(group);
    const double* source = storage.groupValues(group);
    const size_t n = size_t(count) * size_t(storage.elementSize());
    if (!source || n == 0) return;
    values.assign(source, source + n);
    // The doubles hold item ids here, so each is overwritten with the id its clone got in table;
    // the storage's own ids would mean nothing there.
    if (storage.dataType() != CAudioParamStorage::kDataReal)
        for (double& v : values) v = double(table.copyItem(storage.items(), CAudioParamStorage::toItemId(v)));
}

void releaseItems(const std::vector<double>& values, CAudioParamData& table, int32_t dataType) {
    if (dataType == CAudioParamStorage::kDataReal) return;
    for (double v : values) table.removeItem(CAudioParamStorage::toItemId(v));
}

// A snapshot has one set of format fields for both halves, so new values may only join old ones
// recorded in the same format.
bool sameFormat(const CAudioParamUndoSnapshot& s, const CAudioParamStorage& storage) {
    return s.elementSize == storage.elementSize() && s.dataType == storage.dataType() &&
           s.isSingleGroup == storage.isSingleGroup() && s.isSingleElement == storage.isSingleElement();
}

} // namespace

void CAudioParamUndoData::recordOldValues(CAudioParam& param, int32_t group) {
    recordOld(param.name(), group == kFormatGroup ? 0 : group, param.values(), false);
}

// Maps the format group to 0 just as recordOldValues does; otherwise the lookup by group number
// would miss the snapshot and the new values would be dropped.
void CAudioParamUndoData::recordNewValues(CAudioParam& param, int32_t group) {
    recordNew(param.name(), group == kFormatGroup ? 0 : group, param.values(), false);
}

void CAudioParamUndoData::recordOld(const CString& name, int32_t group, const CAudioParamStorage& storage,
                                    bool absent) {
    CAudioParamUndoEntry& entry = findOrAddEntry(name);
    // If a step takes a value from 1 to 2 and then to 3, the second call stops here and 1 stays
    // the undo value, while recordNew replaces 2 with 3.
    for (const auto& s : entry.snapshots)
        if (s->group == group) return;
    auto snapshot = std::make_unique<CAudioParamUndoSnapshot>();
    snapshot->group = group;
    snapshot->elementSize = storage.elementSize();
    snapshot->dataType = storage.dataType();
    snapshot->isSingleGroup = storage.isSingleGroup();
    snapshot->isSingleElement = storage.isSingleElement();
    takeContent(storage, group, absent, snapshot->oldCount, snapshot->oldValues, snapshot->items);
    entry.snapshots.push_back(std::move(snapshot));
}

void CAudioParamUndoData::recordNew(const CString& name, int32_t group, const CAudioParamStorage& storage,
                                    bool absent) {
    auto* node = m_entries.find(name);
    if (!node) return;
    for (auto& s : node->value.snapshots) {
        if (s->group != group) continue;
        if (!sameFormat(*s, storage)) return;
        // An earlier write of the same step may have left items here; they must go before
        // takeContent clears the vector that holds their ids.
        releaseItems(s->newValues, s->items, s->dataType);
        takeContent(storage, group, absent, s->newCount, s->newValues, s->items);
        return;
    }
}

// Checks everything in a first pass and writes only in a second, so a mismatch in the last
// parameter cannot leave this step half merged. The old values stay: 1 to 2 merged with 2 to 3
// becomes 1 to 3, undone in one move.
bool CAudioParamUndoData::mergeNewValues(const CAudioParamUndoData& newer) {
    // Every parameter of the newer step must be one this step touched, with the same group
    // records. This step may hold more: a gesture's first write also turns the preset names that
    // describe its values to "User", which the writes that continue it find done already; the
    // names keep this step's new values, which nothing has changed since.
    for (const auto& node : newer.m_entries) {
        const auto* own = m_entries.find(node.key);
        if (!own || own->value.snapshots.size() != node.value.snapshots.size()) return false;
        // Records are paired by position, so steps that touched groups 0 and 1 in opposite orders
        // do not merge.
        for (size_t i = 0; i < node.value.snapshots.size(); ++i) {
            const auto& a = *own->value.snapshots[i];
            const auto& b = *node.value.snapshots[i];
            // The second pass copies values but neither count nor format, so these must agree
            // beforehand: 4 new elements here and 5 in newer refuse the merge.
            if (a.group != b.group || a.newCount != b.newCount || a.elementSize != b.elementSize ||
                a.dataType != b.dataType || a.isSingleGroup != b.isSingleGroup ||
                a.isSingleElement != b.isSingleElement)
                return false;
        }
    }
    for (const auto& node : newer.m_entries) {
        auto* own = m_entries.find(node.key);
        for (size_t i = 0; i < node.value.snapshots.size(); ++i) {
            auto& a = *own->value.snapshots[i];
            const auto& b = *node.value.snapshots[i];
            releaseItems(a.newValues, a.items, a.dataType);
            a.newValues = b.newValues;
            // The copied ids still refer to newer's table, which is destroyed with newer when
            // submitData returns, so each item is cloned into this snapshot's table.
            if (a.dataType != CAudioParamStorage::kDataReal)
                for (double& v : a.newValues)
                    v = double(a.items.copyItem(b.items, CAudioParamStorage::toItemId(v)));
        }
    }
    return true;
}

void CAudioParamUndoData::apply(CAudioParamCollector& collector, bool useNew) {
    // One list serves every write of the step and is posted once after the loop, so the step is
    // handed over as a whole.
    CAudioParamUpdateList* list = poolNew<CAudioParamUpdateList>();
    CAudioParamChangeContext context;
    context.deferredList = list;
    for (auto& node : m_entries) {
        CAudioParam* param = collector.getParam(node.key);
        for (auto& s : node.value.snapshots) {
            CAudioParamUpdate update;
            update.group = s->group;
            // Starting at element 0 with replace set makes the group's length equal elementCount.
            // Undoing a write that grew a group from 2 to 5 elements thus cuts it back to 2, and a
            // count of 0 empties it.
            update.firstElement = 0;
            update.elementCount = useNew ? s->newCount : s->oldCount;
            update.replace = true;
            update.sender = this;
            update.elementSize = s->elementSize;
            update.dataType = s->dataType;
            update.isSingleGroup = s->isSingleGroup;
            update.isSingleElement = s->isSingleElement;
            const std::vector<double>& values = useNew ? s->newValues : s->oldValues;
            update.values = update.elementCount > 0 ? values.data() : nullptr;
            update.items = &s->items;
            param->applyUpdate(update, nullptr, context);
        }
    }
    collector.postUpdateList(list);
    poolDelete(list); // the collector frees a list it takes with poolDelete too
}

CAudioParamUndoData* CAudioParamUndoData::clone() const {
    auto* copy = new CAudioParamUndoData(m_title, m_mergeFlag, m_mergeId);
    for (const auto& node : m_entries) {
        CAudioParamUndoEntry& entry = copy->findOrAddEntry(node.key);
        for (const auto& s : node.value.snapshots) {
            auto c = std::make_unique<CAudioParamUndoSnapshot>();
            c->group = s->group;
            c->elementSize = s->elementSize;
            c->dataType = s->dataType;
            c->isSingleGroup = s->isSingleGroup;
            c->isSingleElement = s->isSingleElement;
            c->oldCount = s->oldCount;
            c->newCount = s->newCount;
            c->oldValues = s->oldValues;
            c->newValues = s->newValues;
            // The value vectors were copied with their ids unchanged, so the copied table must
            // hold each item under the same id as before.
            c->items.assign(s->items);
            entry.snapshots.push_back(std::move(c));
        }
    }
    return copy;
}

CAudioParamUndoEntry& CAudioParamUndoData::findOrAddEntry(const CString& name) {
    return m_entries.findOrInsert(name)->value;
}

const CAudioParamUndoEntry* CAudioParamUndoData::findEntry(const CString& name) const {
    const auto* node = m_entries.find(name);
    return node ? &node->value : nullptr;
}

namespace {

// Whether two items of a snapshot's table hold the same text or bytes (two missing ids count as
// the same content).
bool sameItem(const CAudioParamData& table, double a, double b) {
    const CAudioParamDataItem* x = table.findItem(CAudioParamStorage::toItemId(a));
    const CAudioParamDataItem* y = table.findItem(CAudioParamStorage::toItemId(b));
    // True only when both are missing; one missing item is a difference.
    if (!x || !y) return x == y;
    if (x->getType() != y->getType()) return false;
    if (x->getType() == CAudioParamDataItem::kTypeString)
        return static_cast<const CAudioParamDataItemString*>(x)->text().equals(
            static_cast<const CAudioParamDataItemString*>(y)->text());
    const CByteBuffer& p = static_cast<const CAudioParamDataItemRaw*>(x)->bytes();
    const CByteBuffer& q = static_cast<const CAudioParamDataItemRaw*>(y)->bytes();
    return p.size() == q.size() && (p.size() == 0 || std::memcmp(p.data(), q.data(), size_t(p.size())) == 0);
}

bool snapshotChanged(const CAudioParamUndoSnapshot& s) {
    // Sizes are settled first because the comparisons below run over both vectors by the old one's
    // length.
    if (s.oldCount != s.newCount || s.oldValues.size() != s.newValues.size()) return true;
    // Bits are compared, not numbers: 0.0 against -0.0 is a change, while a NaN with the same bits
    // is not.
    if (s.dataType == 0)
        return !s.oldValues.empty() &&
               std::memcmp(s.oldValues.data(), s.newValues.data(), s.oldValues.size() * sizeof(double)) != 0;
    // Content decides, not the id: old id 1 and new id 2 holding the same text are no change.
    for (size_t i = 0; i < s.oldValues.size(); ++i)
        if (!sameItem(s.items, s.oldValues[i], s.newValues[i])) return true;
    return false;
}

} // namespace

bool CAudioParamUndoData::hasChanges() const {
    for (const auto& node : m_entries)
        for (const auto& snapshot : node.value.snapshots)
            if (snapshotChanged(*snapshot)) return true;
    return false;
}

// Counts groups, not parameters: one parameter with 1 snapshot and one with 3 give 4. Entries
// without snapshots add 0, so submitData drops a step that has only those.
int32_t CAudioParamUndoData::snapshotCount() const {
    int32_t n = 0;
    for (const auto& node : m_entries) n += int32_t(node.value.snapshots.size());
    return n;
}

} // namespace kel
