// One audio parameter of a plug-in instance: groups of elements held three times, as the current
// values of the writers' side, as the parameter's own defaults and as the audio-side copy that
// only the hand-over to the render thread writes. Every change, whoever makes it, goes through
// applyUpdate under a CAudioParamLock, which stores the values, records the undo step, hands a
// copy to the render thread, lets a linked enumerated registry select a preset, notifies the
// listeners and runs the parameter filters, in that order.
// Writers run on the main thread or the host's automation thread; the render thread never takes a
// parameter's lock: it reads the audio-side copy and the subscriptions only.
#pragma once

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Threads/CUpdateNotifier.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CAudioParamUpdateList;

// What a write is part of. All fields empty: an ordinary write.
struct CAudioParamChangeContext {
    // The undo step to record into, or null.
    CAudioParamUndoData* undoData = nullptr;
    // When set, the update is appended here instead of being queued for the render thread; the
    // caller hands the whole list over later.
    CAudioParamUpdateList* deferredList = nullptr;
    // Write the audio-side copy at once instead of queuing (only while the graph is built).
    bool immediate = false;
};

// The record a listener of a parameter receives: the writer's sender, the parameter (whose
// address is the subscription key), the update as applied, the writer's lock and context.
struct CAudioParamChange : CUpdateRecord {
    CAudioParam* param = nullptr;
    const CAudioParamUpdate* update = nullptr;
    CAudioParamLock* lock = nullptr;
    const CAudioParamChangeContext* context = nullptr;
};

// One audio-side subscription: the subscriber's changed flag and group mask, raised by the
// hand-over for writes to the subscribed group (-1 all) and element (-1 all). Pooled by the
// collector; linked into its parameter's subscription list.
struct CAudioParamUpdateFlag {
    CAudioParam* param = nullptr;
    uint8_t* changedFlag = nullptr;
    uint32_t* groupMask = nullptr;
    int32_t group = -1;
    int32_t element = -1;
    CAudioParamUpdateFlag* previous = nullptr;
    CAudioParamUpdateFlag* next = nullptr;
};

// The scoped lock of one parameter. The outermost lock counts one access on the collector and
// takes the parameter's recursive mutex; a lock built with an enclosing lock reuses the outermost
// one and owns nothing. Releasing the outermost lock runs the calls deferred until the last
// access ends (CAudioParamCollector::endAccess).
//
// Lock order: a write runs the filters attached to the parameter, and a filter locks its other
// sources and its destinations, whose writes run their own filters in turn. Two writers of two
// sources of one filter would each hold their own source while waiting for the other's. So the
// outermost lock takes, besides the parameter, every parameter that the filters reachable from it
// may lock, all in one global order (by address), before the write starts; the filters then only
// re-enter mutexes their thread already holds. The set is read under the locks it was built from
// and taken again whenever it turns out larger, so a filter attached meanwhile is covered too.
class CAudioParamLock {
public:
    // Locks param, or nests inside enclosing (then param is only remembered). param is not null
    // unless enclosing is given. [any thread, not audio]
    CAudioParamLock(CAudioParam* param, CAudioParamLock* enclosing);
    // One outermost lock over count parameters (count >= 1, none null, one collector): they and
    // what their filters reach are taken in the global order. param() is params[0].
    // [any thread, not audio]
    CAudioParamLock(CAudioParam* const* params, int32_t count);
    // release(). [any thread, not audio]
    ~CAudioParamLock() { release(); }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // Ends the outermost lock (unlock, then end the access); nothing for a nested or released
    // one. [any thread, not audio]
    void release();

    CAudioParam* param() const { return m_param; }             // [any thread]
    CAudioParamLock* outermost() const { return m_outermost; } // [any thread] null when outermost
    bool isNested() const { return m_outermost != nullptr; }   // [any thread]
    // The parameters whose mutexes an outermost lock holds, in the order taken. [any thread]
    const CArray<CAudioParam*>& heldParams() const { return m_held; }

private:
    // Counts the access, then locks m_held (the seeds) and what their filters reach.
    void acquire();

    CAudioParam* m_param = nullptr;
    CAudioParamLock* m_outermost = nullptr;
    bool m_owns = false;
    CArray<CAudioParam*> m_held; // 8 inline
};

class CAudioParam {
public:
    // Unbound: empty storages, no info, no links. The collector sets name and collector.
    // [any thread, not audio]
    CAudioParam() = default;
    // [any thread, not audio]
    ~CAudioParam();
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // --- Writes (each takes the lock itself, nested in enclosing when given) ------------------

    // The write path. An update that starts past the group's element count is widened to start
    // at the count, the missing elements carrying their defaults, and that widened update is
    // written instead. Undo is recorded only with undo data in the context and an info marking
    // the parameter storable or persistent, or for a registry's preset name (markAsPresetName).
    // [any thread, not audio]
    void applyUpdate(const CAudioParamUpdate& update, CAudioParamLock* enclosing,
                     const CAudioParamChangeContext& context);
    // Real parameters of element size 1 with a defined format: group becomes exactly one element
    // holding value; no undo. sender null means the parameter. Otherwise nothing.
    // [any thread, not audio]
    void setValue(int32_t group, const void* sender, CAudioParamLock* enclosing, double value);
    // Text parameters with an info: one element becomes text. Otherwise nothing.
    // [any thread, not audio]
    void setText(int32_t group, int32_t element, const CString& text, const void* sender,
                 CAudioParamLock* enclosing, const CAudioParamChangeContext& context);
    // Raw parameters with an info: one element takes over the bytes of block (left empty).
    // Otherwise nothing. [any thread, not audio]
    void setRaw(int32_t group, int32_t element, CByteBuffer& block, const void* sender,
                CAudioParamLock* enclosing, const CAudioParamChangeContext& context);
    // Writes defaults: group < 0 every group, element -1 the whole group, otherwise one element
    // (the missing ones before it first, each with its default). useFirstDefault takes the value
    // of group 0, element 0. Nothing without an info or for a group past the last.
    // [any thread, not audio]
    void resetToDefault(int32_t group, int32_t element, CAudioParamLock* enclosing,
                        const CAudioParamChangeContext& context, bool useFirstDefault);
    // Binds the parameter to info (not owned) and writes the info's defaults, without undo but
    // with the context's deferred list and immediate flag; nothing when an info of the same name
    // and format is bound already. [any thread, not audio]
    void setInfo(const CAudioParamInfo* info, CAudioParamLock* enclosing,
                 const CAudioParamChangeContext& context);
    // Attaches a filter and, with an info bound, replays the current state to it alone
    // (immediate, no undo). The caller holds this parameter's lock and passes it.
    // [any thread, not audio]
    void addFilter(CAudioParamFilter* filter, CAudioParamLock& lock);
    // Removes the first entry of filter from the list (the others keep their order). The caller
    // holds this parameter's lock. [any thread, not audio]
    void removeFilter(CAudioParamFilter* filter);
    // The attached filters in attachment order; read under the lock. [any thread, not audio]
    const CArray<CAudioParamFilter*>& filters() const { return m_filters; }
    // Before an editor write: the preset-name parameters of the registries that store this
    // parameter read "User" afterwards, written into the same undo step. lock is held on this
    // parameter. [any thread, not audio]
    void setPresetNamesToUser(CAudioParamLock& lock, int32_t group, CAudioParamUndoData* undoData);
    // A registry whose preset name turns to "User" when this parameter is edited (once each);
    // removing is the registry's when it goes. [any thread, not audio]
    void addPresetNameRegistry(CAudioParamRegistry* registry);
    void removePresetNameRegistry(CAudioParamRegistry* registry);
    // Marks this parameter as a registry's preset name: its writes are recorded in the undo step
    // they carry even when presets do not store it, since the name changes together with the values
    // it names (an activation, an edit that makes them "User") and Undo must bring both back.
    // Set once by the registry while it starts. [any thread, not audio]
    void markAsPresetName();

    // --- Preset items ---------------------------------------------------------------------------

    // Writes the preset item: the info's name as a stream string, then the values of group (-1
    // all) as a storage data set. Requires a bound info. [any thread, not audio]
    void saveData(CByteBuffer& out, CAudioParamLock* enclosing, int32_t group);
    // Reads a preset item. asDefault replaces the defaults (clamped; nothing posted). group -1
    // replaces every group through the write path (undo, hand-over, registry, listeners, filters);
    // a group g writes the item's group 0 into g: whole (element -1), one element, or for 9999
    // the default element list (element 0 restarts it, element n appends when n elements are
    // held). An item without elements writes the default instead. Decoding errors change nothing.
    // [any thread, not audio]
    CError* loadData(const CByteBuffer& block, CAudioParamLock* enclosing, bool asDefault,
                     const CAudioParamChangeContext& context, int32_t group, int32_t element, bool replace);
    // Whether block decodes as a preset item of this parameter's bound info; nothing changes.
    // [any thread, not audio]
    CError* checkData(const CByteBuffer& block, CAudioParamLock* enclosing);
    // Writes defaults for what a preset item does not hold (see loadData for group and element).
    // Nothing without an info. [any thread, not audio]
    void applyDefaultElement(int32_t group, int32_t element, bool replace, CAudioParamLock* enclosing,
                             const CAudioParamChangeContext& context);
    // Binds an info through remapping pairs (from, to): the definition at to + the rest of the
    // name after from, looked up from the shared tree's root. True when an info is bound.
    // [main thread]
    bool bindInfoFromDefs(const std::vector<std::pair<CString, CString>>& remaps, CAudioParamLock* enclosing,
                          const CAudioParamChangeContext& context);

    // --- Reads --------------------------------------------------------------------------------

    // The text of element (group, element) of a text parameter, else of the default element of
    // that index or 0; empty for other parameters or an id without item. No lock: the caller
    // holds it. [any thread, not audio]
    CString getText(int32_t group, int32_t element) const;

    // --- Audio-side subscriptions ----------------------------------------------------------

    // Subscribes a changed flag and a group mask to writes of group (-1 all) and element (-1
    // all); *storageOut becomes the audio-side copy and *groupMask its initial mask (the bits of
    // the groups the copy holds that the subscription covers). The flag is not touched. Takes the
    // collector's subscription spin lock; made while processes are bound. [audio thread]
    CAudioParamUpdateFlag* addUpdateFlag(const CAudioParamStorage** storageOut, uint8_t* changedFlag,
                                         uint32_t* groupMask, int32_t group, int32_t element);
    // Ends a subscription. [audio thread]
    void removeUpdateFlag(CAudioParamUpdateFlag* flag);
    // The first subscription (then ->next). Walked by the render thread without a lock.
    // [audio thread]
    CAudioParamUpdateFlag* firstSubscription() const { return m_subscriptionsHead; }

    // --- Fields' accessors ------------------------------------------------------------------

    CAudioParamCollector* collector() const { return m_collector; } // [any thread]
    const CAudioParamInfo* info() const { return m_info; }          // [any thread]
    // The full name ("plugin.modMain.freq"). [any thread]
    const CString& name() const { return *m_name; }
    // Current values; read under the lock. [any thread, not audio]
    const CAudioParamStorage& values() const { return m_values; }
    // The parameter's defaults. [any thread, not audio]
    const CAudioParamStorage& defaults() const { return m_defaults; }
    // The render thread's copy. [audio thread]
    CAudioParamStorage& audioValues() { return m_audioValues; }
    const CAudioParamStorage& audioValues() const { return m_audioValues; }
    // The enumerated registry this parameter selects presets of, or null. [any thread]
    CAudioParamRegistry* linkedRegistry() const { return m_linkedRegistry; }
    // The recursive mutex CAudioParamLock takes. [any thread, not audio]
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    friend class CAudioParamCollector;

    // The default element of index j of the value storage: row j, or row 0 past the rows; null
    // when there is none.
    const double* defaultRow(int32_t j) const;
    // Writes the missing elements [from, to) of group one at a time with their defaults.
    void writeDefaultElements(int32_t group, int32_t from, int32_t to, CAudioParamLock& lock,
                              const CAudioParamChangeContext& context);
    // Writes a whole group from the defaults (or empties it).
    void resetGroup(int32_t group, CAudioParamLock& lock, const CAudioParamChangeContext& context);
    // The write path after the store: hand-over, linked registry, listeners, filters.
    void propagateStored(const CAudioParamUpdate& update, CAudioParamLock& lock,
                         const CAudioParamChangeContext& context);

    std::recursive_mutex m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    const CAudioParamInfo* m_info = nullptr;
    const CString* m_name = &CString::emptyString;
    CAudioParamStorage m_values;
    CAudioParamStorage m_defaults;
    CArray<CAudioParamFilter*> m_filters;
    CAudioParamUpdateFlag* m_subscriptionsHead = nullptr;
    CAudioParamUpdateFlag* m_subscriptionsTail = nullptr;
    CAudioParamStorage m_audioValues;
    CAudioParamRegistry* m_linkedRegistry = nullptr;
    std::recursive_mutex m_registryMutex;
    CArray<CAudioParamRegistry*> m_storingRegistries;
    // Written and read under m_mutex.
    bool m_isPresetName = false;
};

} // namespace kel
