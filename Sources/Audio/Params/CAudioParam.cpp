/*
 * Implements how a parameter is locked, written, reset and observed. A CAudioParamLock takes the
 * mutexes of its parameters and of those their filters reach. The setters, resets and setInfo()
 * build a CAudioParamUpdate and pass it to applyUpdate(), which stores it, records undo data where
 * wanted and calls propagateStored() for the audio hand-over, the linked registry, the listeners
 * and the filters. Each of these methods hands its own lock down as the enclosing one, so a nested
 * write stays inside the same access. Audio-side subscriptions are separate and are guarded by the
 * collector's spin lock.
 */
#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Core/Base/KelAssert.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

#if defined(HALMIRA_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace kel {

namespace {

constexpr int32_t kFormatGroup = CAudioParamUpdate::kFormatGroup;

// An update of one element run in the given format, replace flag set.
CAudioParamUpdate makeUpdate(int32_t group, int32_t first, int32_t count, const void* sender,
                             int32_t elementSize, int32_t dataType, bool singleGroup, bool singleElement,
                             const double* values, const CAudioParamData* items) {
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = first;
    u.elementCount = count;
    // A replacing update makes its run the whole content of the group. Writers of a single element
    // clear the flag afterwards so that the elements behind it survive.
    u.replace = true;
    u.sender = sender;
    u.elementSize = elementSize;
    u.dataType = dataType;
    u.isSingleGroup = singleGroup;
    u.isSingleElement = singleElement;
    // Values and items are borrowed: the update holds only the pointers, so the caller's arrays
    // must live until the write has returned.
    u.values = values;
    u.items = items;
    return u;
}

CAudioParamUpdate updateInFormatOf(const CAudioParamInfo& info, int32_t group, int32_t first, int32_t count,
                                   const void* sender, const double* values, const CAudioParamData* items) {
    return makeUpdate(group, first, count, sender, info.elementSize, info.dataType, info.isSingleGroup,
                      info.isSingleElement, values, items);
}

CAudioParamUpdate updateInFormatOf(const CAudioParamStorage& storage, int32_t group, int32_t first,
                                   int32_t count, const void* sender, const double* values,
                                   const CAudioParamData* items) {
    return makeUpdate(group, first, count, sender, storage.elementSize(), storage.dataType(),
                      storage.isSingleGroup(), storage.isSingleElement(), values, items);
}

} // namespace

// --- CAudioParamLock ---------------------------------------------------------------------------

CAudioParamLock::CAudioParamLock(CAudioParam* param, CAudioParamLock* enclosing) : m_param(param) {
    // A nested lock requests no mutex and counts no access, so the enclosing lock must already
    // cover the parameter.
    if (enclosing) {
        // Points straight at the outermost lock at any depth: with A enclosing B and B enclosing
        // C, both B and C refer to A.
        m_outermost = enclosing->m_outermost ? enclosing->m_outermost : enclosing;
        if (!m_param) m_param = enclosing->m_param;
        return;
    }
    KEL_ASSERT(param != nullptr);
    m_held.add(param);
    acquire();
}

CAudioParamLock::CAudioParamLock(CAudioParam* const* params, int32_t count) {
    KEL_ASSERT(count >= 1);
    m_param = params[0];
    // The parameters may come in any order and may repeat; acquire() sorts them and drops
    // duplicates. At least one is needed because acquire() reaches the collector through the
    // first.
    for (int32_t i = 0; i < count; ++i) {
        KEL_ASSERT(params[i] != nullptr);
        m_held.add(params[i]);
    }
    acquire();
}

namespace {

// Sorts into the global lock order and drops repeats.
void sortUnique(CArray<CAudioParam*>& params) {
    // std::less gives a total order even for pointers to unrelated objects, which the plain
    // operator does not promise. Sorting also puts repeats side by side, as std::unique requires:
    // B, A, B becomes A, B.
    std::sort(params.begin(), params.end(), std::less<CAudioParam*>());
    CAudioParam** end = std::unique(params.begin(), params.end());
    params.setCount(int32_t(end - params.begin()));
}

// Adds every parameter the filters of the held parameters lock; true when one was missing.
bool addReachable(CArray<CAudioParam*>& wanted, const CArray<CAudioParam*>& held) {
    bool grew = false;
    // Walks the held parameters and not the growing wanted list, because the filter list of a
    // parameter just added may not be read before its mutex is taken.
    for (CAudioParam* p : held) {
        for (CAudioParamFilter* filter : p->filters()) {
            for (const CArray<CAudioParam*>* list : {&filter->sources(), &filter->destinations()}) {
                for (CAudioParam* q : *list) {
                    if (wanted.indexOf(q) >= 0) continue;
                    wanted.add(q);
                    grew = true;
                }
            }
        }
    }
    return grew;
}

} // namespace

// Repeats until the locked set is closed under filters. If P has a filter to Q and Q has one to R,
// the first pass holds P and finds Q, the second holds P and Q and finds R, and the third holds
// all three, finds nothing new and keeps its locks.
void CAudioParamLock::acquire() {
    // The access is counted before any mutex is requested, so a deferred call queued by anyone
    // meanwhile waits for this access to end too; the counter's spin lock is never held while a
    // parameter mutex is requested.
    m_held[0]->collector()->beginAccess();
    sortUnique(m_held);
    for (;;) {
        for (CAudioParam* p : m_held) p->mutex().lock();
        // A filter list is read only under its parameter's lock, so the set found here is
        // complete for the parameters held; newly reached ones are expanded on the next pass.
        CArray<CAudioParam*> wanted = m_held;
        if (!addReachable(wanted, m_held)) break;
        // Everything is let go before the larger set is taken, since a newly found parameter may
        // sort before one already held. Locking it on top would break the address order, and two
        // threads could then wait for each other.
        for (int32_t i = m_held.count() - 1; i >= 0; --i) m_held[i]->mutex().unlock();
        sortUnique(wanted);
        m_held = wanted;
    }
    m_owns = true;
}

void CAudioParamLock::release() {
    // A nested lock, or one already released, has nothing to give back.
    if (!m_owns) return;
    m_owns = false;
    CAudioParamCollector* collector = m_held[0]->collector();
    for (int32_t i = m_held.count() - 1; i >= 0; --i) m_held[i]->mutex().unlock();
    // The access ends only after the last unlock, so that calls the collector deferred until then
    // run outside these mutexes.
    collector->endAccess(false);
}

// --- CAudioParam ------------------------------------------------------------------------------

CAudioParam::~CAudioParam() {
#if defined(HALMIRA_TSAN)
    // Parameters live in memory-pool blocks, whose reuse ThreadSanitizer does not see: without
    // this, a later parameter at the same address would inherit this one's lock order (writes lock
    // parameters by address).
    __tsan_mutex_destroy(&m_mutex, 0);
    __tsan_mutex_destroy(&m_registryMutex, 0);
#endif
}

// --- Write path --------------------------------------------------------------------------------

const double* CAudioParam::defaultRow(int32_t j) const {
    // Gives the default row of element j, falling back to row 0 when there are fewer rows, and
    // null when there are none. With 6 default values of element size 2 there are 3 rows: j = 2
    // starts at value 4, and j = 5 starts at value 0. j must not be negative.
    const int32_t size = m_values.elementSize();
    const int32_t rows = size > 0 ? m_values.defaultCount() / size : 0;
    if (rows == 0) return nullptr;
    return m_values.defaultValues() + size_t(j < rows ? j : 0) * size_t(size);
}

void CAudioParam::applyUpdate(const CAudioParamUpdate& update, CAudioParamLock* enclosing,
                              const CAudioParamChangeContext& context) {
    // The lock covers the whole sequence, so the listeners and filters called below see the value
    // just stored, before another thread can write it.
    CAudioParamLock lock(this, enclosing);

    if (update.group != kFormatGroup && update.group >= 0) {
        // A group that does not exist yet counts as empty, so a write to its element 3 has a gap
        // of three elements.
        const int32_t n = update.group < m_values.groupCount() ? m_values.elementCount(update.group) : 0;
        if (update.firstElement > n) {
            // Widen instead of leaving the gap to the storage, so that the undo step, the render
            // thread's copy and the listeners all see the elements the gap creates.
            const int32_t gap = update.firstElement - n;
            // For a group of 2 elements and an update of element 5 alone, the gap is 3: the
            // widened update starts at element 2 and carries 4 elements, three default rows
            // followed by the new value.
            const int32_t size = update.elementSize > 0 ? update.elementSize : 1;
            const bool typed = update.dataType != CAudioParamStorage::kDataReal;
            CArray<double> values;
            values.setCount((gap + update.elementCount) * size);
            CAudioParamData items;
            // The update's own ids are copied unchanged further down, so its table has to be taken
            // over before default items are added to it.
            if (typed && update.items) items.assign(*update.items);
            for (int32_t j = 0; j < gap; ++j) {
                double* out = values.data() + size_t(j) * size_t(size);
                const double* row = defaultRow(n + j);
                if (!typed) {
                    // Rows of another element size are not this update's defaults: zeros then.
                    if (row && m_values.elementSize() == size)
                        std::memcpy(out, row, sizeof(double) * size_t(size));
                    continue;
                }
                // An item id has meaning only within its own table. The default item is therefore
                // copied into the update's table, and the new id is used; 0 means that nothing was
                // copied.
                int32_t id = row ? items.copyItem(m_values.items(), CAudioParamStorage::toItemId(*row)) : 0;
                if (id == 0) {
                    // No default item to copy: an empty item of the kind, so the storage does not
                    // refuse the whole write for a missing id.
                    id = update.dataType == CAudioParamStorage::kDataString ? items.addString(CString())
                                                                            : items.addEmptyRaw();
                }
                out[0] = double(id);
            }
            if (update.elementCount > 0 && update.values)
                std::memcpy(values.data() + size_t(gap) * size_t(size), update.values,
                            sizeof(double) * size_t(update.elementCount) * size_t(size));
            CAudioParamUpdate widened = update;
            widened.firstElement = n;
            widened.elementCount = update.elementCount + gap;
            widened.values = values.data();
            widened.items = typed ? &items : update.items;
            // The second pass starts exactly at the end of the group, so it finds no gap and goes
            // on to store. The original narrow update is never stored itself.
            applyUpdate(widened, &lock, context);
            return;
        }
    }

    // Store. A write that carries undo data to a parameter without info has nothing to describe
    // its values in the undo step: it is stored without recording. A registry's preset name is
    // recorded although presets may not carry it: it names the values the same step changes.
    const bool recordUndo =
        context.undoData && m_info && (m_info->isStorable || m_info->isPersistent || m_isPresetName);
    // The old values must be recorded before the store overwrites them, and the new ones after it.
    if (recordUndo) context.undoData->recordOldValues(*this, update.group);
    m_values.applyUpdate(update);
    if (recordUndo) context.undoData->recordNewValues(*this, update.group);

    propagateStored(update, lock, context);
}

// The steps after a value is stored (and its undo recorded): hand-over to the audio thread, the
// linked enumerated registry, listeners, filters. Preset loading runs them too, for values it
// stored itself.
void CAudioParam::propagateStored(const CAudioParamUpdate& update, CAudioParamLock& lock,
                                  const CAudioParamChangeContext& context) {
    // Hand over.
    if (context.deferredList)
        context.deferredList->appendCopy(this, update);
    else
        m_collector->postUpdate(this, update, context.immediate);

    // The link exists only for real parameters of element size 1 whose info names a registry;
    // setInfo() sets it.
    if (m_linkedRegistry) m_linkedRegistry->selectEnumeratedPreset(*this, update, context);

    // Notify.
    CAudioParamChange change;
    // The change record lives on the stack and points to this call's update, lock and context, so
    // a listener may use it only during the call.
    change.sender = update.sender;
    change.subscriptionId = m_collector->getSubscriptionId(this);
    change.param = this;
    change.update = &update;
    change.lock = &lock;
    change.context = &context;
    // Listeners hear of this write before the filters run, and so before any further writes the
    // filters make in response.
    m_collector->notifyListeners(&change);

    // Filters, in attachment order. A filter attached by a listener of this write runs from the
    // next write on: the count is read once.
    const int32_t filterCount = m_filters.count();
    for (int32_t i = 0; i < filterCount; ++i) m_filters[i]->run(lock, update, context);
}

void CAudioParam::setValue(int32_t group, const void* sender, CAudioParamLock* enclosing, double value) {
    CAudioParamLock lock(this, enclosing);
    // One double is one element only for element size 1; a wider element would be read past it.
    if (!m_values.isFormatDefined() || m_values.dataType() != CAudioParamStorage::kDataReal ||
        m_values.elementSize() != 1 || group < 0)
        return;
    // The replace flag stays set, so the one value becomes the whole group. Without a sender, the
    // parameter itself is named as the origin.
    const CAudioParamUpdate update =
        updateInFormatOf(m_values, group, 0, 1, sender ? sender : this, &value, nullptr);
    applyUpdate(update, &lock, CAudioParamChangeContext());
}

void CAudioParam::setText(int32_t group, int32_t element, const CString& text, const void* sender,
                          CAudioParamLock* enclosing, const CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, enclosing);
    // Negative indexes are refused, but an element past the end is allowed: applyUpdate() fills
    // the gap. Writing element 3 of a group with one element also creates elements 1 and 2 from
    // the defaults.
    if (!m_info || m_info->dataType != CAudioParamStorage::kDataString || group < 0 || element < 0) return;
    CAudioParamData items;
    // The text goes into a table that belongs to this update, and the value written is its id
    // there, carried as a double like any other value.
    const double id = items.addString(text);
    CAudioParamUpdate update =
        updateInFormatOf(*m_info, group, element, 1, sender ? sender : this, &id, &items);
    // Only this element changes; the others of the group are kept.
    update.replace = false;
    applyUpdate(update, &lock, context);
}

void CAudioParam::setRaw(int32_t group, int32_t element, CByteBuffer& block, const void* sender,
                         CAudioParamLock* enclosing, const CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, enclosing);
    // Follows the same path as setText(), with a byte block as the item, and does nothing for a
    // parameter of another data type.
    if (!m_info || m_info->dataType != CAudioParamStorage::kDataRaw || group < 0 || element < 0) return;
    CAudioParamData items;
    const double id = items.addRaw(block);
    CAudioParamUpdate update =
        updateInFormatOf(*m_info, group, element, 1, sender ? sender : this, &id, &items);
    // Cleared so that the blocks of the other elements are kept.
    update.replace = false;
    applyUpdate(update, &lock, context);
}

CString CAudioParam::getText(int32_t group, int32_t element) const {
    if (!m_info || m_info->dataType != CAudioParamStorage::kDataString) return CString();
    // Looks for the stored element first, then its default row, then default row 0. If none exists
    // the id stays 0, which the write path treats as no item. No lock is taken here, so a caller
    // that competes with writers must hold one.
    double v = 0.0;
    if (group >= 0 && group < m_values.groupCount() && element >= 0 &&
        element < m_values.elementCount(group)) {
        v = m_values.value(group, element);
    } else if (m_values.isFormatDefined() && m_values.defaultCount() > 0) {
        const int32_t rows =
            m_values.defaultCount() / (m_values.elementSize() > 0 ? m_values.elementSize() : 1);
        const int32_t row = element >= 0 && element < rows ? element : 0;
        v = m_values.defaultValues()[size_t(row) * size_t(m_values.elementSize())];
    }
    return CString(m_values.items().getString(CAudioParamStorage::toItemId(v)));
}

// --- Defaults ---------------------------------------------------------------------------------

void CAudioParam::resetGroup(int32_t group, CAudioParamLock& lock, const CAudioParamChangeContext& context) {
    // Writes the defaults of one group as a single replacing update, so elements beyond the
    // default count go away. The source chosen here only supplies the format for the branch
    // without default elements.
    const CAudioParamStorage& source = m_defaults.isFormatDefined() ? m_defaults : m_values;
    if (m_defaults.isFormatDefined() && group < m_defaults.groupCount() &&
        m_defaults.elementCount(group) >= 1) {
        // The ids refer to the table of m_defaults, which is not the table of the value storage,
        // so they can be sent without cloning.
        const CAudioParamUpdate update =
            updateInFormatOf(m_defaults, group, 0, m_defaults.elementCount(group), this,
                             m_defaults.groupValues(group), &m_defaults.items());
        applyUpdate(update, &lock, context);
    } else {
        // A replacing update of zero elements empties the group; reads such as getText() then fall
        // back to the default rows.
        const CAudioParamUpdate update = updateInFormatOf(source, group, 0, 0, this, nullptr, nullptr);
        applyUpdate(update, &lock, context);
    }
}

// Writes the elements from up to, but not including, to, each as its own non-replacing update.
// With ascending indexes starting at the group's end, every write extends the group by one and
// applyUpdate() finds no gap.
void CAudioParam::writeDefaultElements(int32_t group, int32_t from, int32_t to, CAudioParamLock& lock,
                                       const CAudioParamChangeContext& context) {
    const int32_t size = m_values.elementSize();
    const bool typed = m_values.dataType() != CAudioParamStorage::kDataReal;
    CArray<double> row;
    row.setCount(size);
    for (int32_t e = from; e < to; ++e) {
        // The storage takes no update whose items are its own table: the default items are cloned
        // into a table of the update's own.
        CAudioParamData items;
        const double* def = defaultRow(e);
        // A parameter without default rows gets zeros.
        for (int32_t c = 0; c < size; ++c) row[c] = def ? def[c] : 0.0;
        if (typed) {
            int32_t id = def ? items.copyItem(m_values.items(), CAudioParamStorage::toItemId(def[0])) : 0;
            if (id == 0)
                id = m_values.dataType() == CAudioParamStorage::kDataString ? items.addString(CString())
                                                                            : items.addEmptyRaw();
            // For text and raw data the first component is the item id, so the id copied from the
            // default row is replaced by the one valid in this update's table.
            row[0] = double(id);
        }
        CAudioParamUpdate update =
            updateInFormatOf(m_values, group, e, 1, this, row.data(), typed ? &items : nullptr);
        update.replace = false;
        applyUpdate(update, &lock, context);
    }
}

// A negative group resets every group, element -1 resets one whole group, and any other valid pair
// resets a single element. Nothing happens without an info or for a group that is not stored.
void CAudioParam::resetToDefault(int32_t group, int32_t element, CAudioParamLock* enclosing,
                                 const CAudioParamChangeContext& context, bool useFirstDefault) {
    CAudioParamLock lock(this, enclosing);
    if (!m_info || group >= m_values.groupCount()) return;
    if (group < 0) {
        // The larger count is used so that groups missing now but present in the defaults are
        // created again, and surplus groups are emptied. With 3 stored groups and 1 default group,
        // groups 0 to 2 are all visited.
        const int32_t groups =
            m_defaults.groupCount() > m_values.groupCount() ? m_defaults.groupCount() : m_values.groupCount();
        for (int32_t g = 0; g < groups; ++g) resetGroup(g, lock, context);
        return;
    }
    if (element == -1) {
        resetGroup(group, lock, context);
        return;
    }
    if (element < 0) return;
    const int32_t n = m_values.elementCount(group);
    // Elements between the current end and the target come first: with 2 elements stored and
    // element 5 wanted, this writes 2, 3 and 4, and the code below writes 5.
    if (n < element) writeDefaultElements(group, n, element, lock, context);

    // Only the source changes with useFirstDefault: the value is read from group 0, element 0 of
    // the defaults but still written to the requested place.
    const int32_t g0 = useFirstDefault ? 0 : group;
    const int32_t e0 = useFirstDefault ? 0 : element;
    if (m_defaults.isFormatDefined() && g0 < m_defaults.groupCount() && e0 < m_defaults.elementCount(g0)) {
        const int32_t size = m_defaults.elementSize();
        CAudioParamUpdate update =
            updateInFormatOf(m_defaults, group, element, 1, this,
                             m_defaults.groupValues(g0) + size_t(e0) * size_t(size), &m_defaults.items());
        // The neighbours of the element keep their values.
        update.replace = false;
        applyUpdate(update, &lock, context);
    } else {
        writeDefaultElements(group, element, element + 1, lock, context);
    }
}

void CAudioParam::setInfo(const CAudioParamInfo* info, CAudioParamLock* enclosing,
                          const CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, enclosing);
    // A null info is ignored, so an info once set cannot be taken away by this call.
    if (!info) return;
    // The same name and format again leaves everything as it is: the old info stays in use and
    // current values are not overwritten with defaults.
    if (m_info && m_info->name.equals(info->name) && m_info->elementSize == info->elementSize &&
        m_info->dataType == info->dataType && m_info->isSingleGroup == info->isSingleGroup &&
        m_info->isSingleElement == info->isSingleElement)
        return;
    m_info = info;
    // Cleared first, so that a link made for an earlier info does not outlive it.
    m_linkedRegistry = nullptr;
    if (!info->registryName.isEmpty() && info->dataType == CAudioParamStorage::kDataReal &&
        info->elementSize == 1)
        m_linkedRegistry = dynamic_cast<CAudioParamRegistry*>(m_collector->findObject(info->registryName));

    // Copies only the hand-over settings of the caller's context. The undo data is left out, so
    // loading defaults adds nothing to an undo step.
    CAudioParamChangeContext noUndo;
    noUndo.deferredList = context.deferredList;
    noUndo.immediate = context.immediate;
    const CAudioParamStorage& defaults = info->defaultValues;
    for (int32_t i = 0; i < defaults.groupCount(); ++i) {
        // The first default group is sent as the format group, ahead of the others, because it
        // brings the format and the default rows. Three default groups go out as kFormatGroup, 1
        // and 2.
        const CAudioParamUpdate update =
            updateInFormatOf(*info, i == 0 ? kFormatGroup : i, 0, defaults.elementCount(i), this,
                             defaults.groupValues(i), &defaults.items());
        applyUpdate(update, &lock, noUndo);
        // The same update also goes into m_defaults, the copy that the reset methods read and that
        // ordinary writes do not touch.
        m_defaults.applyUpdate(update);
    }
}

// --- Filters and registries -------------------------------------------------------------------

void CAudioParam::addFilter(CAudioParamFilter* filter, CAudioParamLock& lock) {
    // The lock passed in must already cover the filter's sources and destinations: acquire() finds
    // them only through filters that are attached, and this one was not.
    if (!filter) return;
    m_filters.add(filter);
    // Without an info there is no format to describe the values, so nothing is replayed and the
    // filter first runs on a later write.
    if (!m_info) return;
    CAudioParamChangeContext replay;
    replay.immediate = true;
    // The replayed ids are ids of the value storage, so they travel with its own table.
    const CAudioParamData* items = &m_values.items();
    const int32_t size = m_info->elementSize > 0 ? m_info->elementSize : 1;
    // The format and default rows go first, then each group, the order in which setInfo() writes
    // them. The filter is run directly, not through applyUpdate(), because the values are already
    // stored and this parameter's listeners know them.
    const CAudioParamUpdate formatUpdate = updateInFormatOf(
        *m_info, kFormatGroup, 0, m_values.defaultCount() / size, this, m_values.defaultValues(), items);
    filter->run(lock, formatUpdate, replay);
    for (int32_t g = 0; g < m_values.groupCount(); ++g) {
        const int32_t count = m_values.elementCount(g);
        const CAudioParamUpdate update = updateInFormatOf(
            *m_info, g, 0, count, this, count > 0 ? m_values.groupValues(g) : nullptr, items);
        // An empty group is replayed too, with a count of 0 and no values, so the filter learns
        // that it exists.
        filter->run(lock, update, replay);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter) {
    const int32_t i = m_filters.indexOf(filter);
    if (i >= 0) m_filters.removeAt(i);
}

// Sets the preset name of each registry that stores this parameter to "User" for the given group,
// marking that the values no longer match the named preset.
void CAudioParam::setPresetNamesToUser(CAudioParamLock& lock, int32_t group, CAudioParamUndoData* undoData) {
    (void)lock;
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    static const CString kUser("User");
    for (CAudioParamRegistry* registry : m_storingRegistries) {
        CAudioParam* nameParam = registry->presetNameParam();
        if (!nameParam || !m_info) continue;
        // A parameter that is not storable still counts when it is global and the registry stores
        // global parameters.
        if (!m_info->isStorable && !(registry->isGlobalParamStorable() && m_info->isGlobal)) continue;
        // The caller's lock need not include the name parameter, so it gets a lock of its own.
        CAudioParamLock nameLock(nameParam, nullptr);
        const CAudioParamInfo* nameInfo = nameParam->info();
        if (!nameInfo || nameInfo->dataType != CAudioParamStorage::kDataString) continue;
        // Once the name reads "User", further writes leave it alone and cause no more undo records
        // or notifications.
        if (nameParam->getText(group, 0).equals(kUser)) continue;
        CAudioParamData items;
        const double id = items.addString(kUser);
        CAudioParamUpdate update = updateInFormatOf(*nameInfo, group, 0, 1, this, &id, &items);
        update.replace = false;
        CAudioParamChangeContext context;
        // With the caller's undo data, the name change joins the same step as the value change,
        // and undoing it brings both back.
        context.undoData = undoData;
        nameParam->applyUpdate(update, &nameLock, context);
    }
}

void CAudioParam::addPresetNameRegistry(CAudioParamRegistry* registry) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    // A registry is listed once even if it is added repeatedly, so a single removal is enough.
    if (m_storingRegistries.indexOf(registry) < 0) m_storingRegistries.add(registry);
}

void CAudioParam::markAsPresetName() {
    // applyUpdate() reads the flag under this same mutex. The flag lets the name be recorded for
    // undo even if its info is neither storable nor persistent.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_isPresetName = true;
}

void CAudioParam::removePresetNameRegistry(CAudioParamRegistry* registry) {
    std::lock_guard<std::recursive_mutex> guard(m_registryMutex);
    const int32_t i = m_storingRegistries.indexOf(registry);
    if (i >= 0) m_storingRegistries.removeAt(i);
}

// --- Audio-side subscriptions ----------------------------------------------------------------

CAudioParamUpdateFlag* CAudioParam::addUpdateFlag(const CAudioParamStorage** storageOut, uint8_t* changedFlag,
                                                  uint32_t* groupMask, int32_t group, int32_t element) {
    // The spin lock protects both the node pool and this parameter's list, so the node is taken,
    // filled and linked in one step.
    CSpinLockGuard guard(m_collector->subscriptionLock());
    CAudioParamUpdateFlag* node = m_collector->takeSubscriptionLocked();
    node->param = this;
    node->changedFlag = changedFlag;
    node->groupMask = groupMask;
    node->group = group;
    node->element = element;
    node->next = nullptr;
    // New nodes are appended at the tail, and the previous link lets removeUpdateFlag() unlink a
    // node without searching.
    node->previous = m_subscriptionsTail;
    if (m_subscriptionsTail)
        m_subscriptionsTail->next = node;
    else
        m_subscriptionsHead = node;
    m_subscriptionsTail = node;

    // The starting mask marks the groups that already hold audio values, so a new subscriber can
    // treat them as changed. Group -1 means all: 3 groups give binary 111, or 7, while group 2
    // alone gives 4. From 32 groups on every bit is set directly, as shifting a 32-bit value by 32
    // is undefined. A single group that is absent or numbered above 31 gives 0.
    uint32_t mask = 0;
    if (m_audioValues.isFormatDefined()) {
        const int32_t groups = m_audioValues.groupCount();
        if (group == -1)
            mask = groups >= 32 ? 0xFFFFFFFFu : ((1u << groups) - 1u);
        else if (group >= 0 && group < groups && group < 32)
            mask = 1u << group;
    }
    if (groupMask) *groupMask = mask;
    // The subscriber gets the address of the audio-side storage itself, even while no format is
    // defined, so it must not outlive the parameter.
    if (storageOut) *storageOut = &m_audioValues;
    return node;
}

void CAudioParam::removeUpdateFlag(CAudioParamUpdateFlag* flag) {
    if (!flag) return;
    CSpinLockGuard guard(m_collector->subscriptionLock());
    // A node without a neighbour on one side is the head or tail, so that end of the list moves
    // instead. The flag must come from this parameter's own addUpdateFlag(), because only its head
    // and tail are adjusted.
    if (flag->previous)
        flag->previous->next = flag->next;
    else
        m_subscriptionsHead = flag->next;
    if (flag->next)
        flag->next->previous = flag->previous;
    else
        m_subscriptionsTail = flag->previous;
    // The node returns to the collector while the spin lock is still held; the caller must not use
    // the pointer afterwards.
    m_collector->giveSubscriptionLocked(flag);
}

} // namespace kel
