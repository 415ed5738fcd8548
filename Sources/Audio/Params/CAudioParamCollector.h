// The parameter collector of a plug-in instance ("audio:param-collector"): it owns every
// CAudioParam by full name, binds each to the registries whose prefix it carries, is the notifier
// under which listeners subscribe to parameters (key: the parameter's address), remaps parameter
// names for processes, counts parameter accesses and batches so that host calls wait until the
// outermost one ends, and keeps the pending list that hands writes over to the render thread.
// Lookups, binding and writes run on the main thread or the host's automation thread; the render
// thread uses only the hand-over, the remap table and the subscriptions, under spin locks.
#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamDeferredCall.h"
#include "Audio/Params/CAudioParamRenderWrites.h"
#include "Audio/Params/CAudioParamUpdateList.h"
#include "Core/App/CAppData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CUpdateListener.h"
#include "Core/Threads/CUpdateNotifier.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kel {

class CAudioEnv;
class CAudioParamRegistry;

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    // A parameter mirrored into an item of an application-data store, both ways: a write of the
    // parameter rewrites the item, and a write of the item by anyone else (another instance's
    // shared parameter included) sets the parameter. Real parameters are stored as the text of
    // their first converter, text parameters as their text (both 'dstr'), raw ones as their bytes
    // ('adat'); group 0, element 0. The item is written once the writer's outermost parameter
    // access has ended, so no parameter lock is held while the store notifies the other
    // instances, which lock their own parameters. The item's file write is coalesced
    // (CAppData::kWriteCoalesced): the store's cache and listeners follow at once. Main thread.
    class CSharedParam : public CUpdateListener, public CAudioParamDeferredCall {
    public:
        // Whether bytes of a raw parameter are fit to be stored under the item. [any thread]
        using CDataCheck = bool (*)(const uint8_t* data, int64_t size);

        // The store's listener of the item; its owner is the shared parameter.
        class CDataListener : public CAppDataListener<CSharedParam> {
        public:
            // [any thread, not audio]
            ~CDataListener() override { clearNotifier(); }
            // The item was written: read it, unless the owner wrote it. [any thread, not audio]
            void onUpdate(const CUpdateRecord* record) override;
        };

        // Unbound. [main thread]
        CSharedParam() = default;
        // Detaches from the store and from the collector. [main thread]
        ~CSharedParam() override;

        // Binds to the parameter of fullName and to the store's item (store is not owned and
        // outlives the shared parameter), computes the default text, subscribes to both and reads
        // the item into the parameter. check, when given, must accept a raw parameter's bytes
        // before they replace the item. [main thread]
        void init(CAudioParamCollector* collector, const CString& fullName, CAppData* store,
                  const CString& dataName, CDataCheck check = nullptr);
        // Item → parameter: the stored text parsed by the first converter (kept unchanged when
        // it does not parse), the stored text, or the stored bytes; an absent item gives the
        // default text (nothing for raw parameters). [any thread, not audio]
        void readValue();
        // A write not made by this shared parameter: queues the item write (while writes are held,
        // nothing). [any thread, not audio]
        void onUpdate(const CUpdateRecord* record) override;
        // Parameter → item: the parameter's current value, written outside its lock. Until the
        // parameter has once been read from the item (it had no value storage then), the first
        // write is the binding's default: the item is read instead, so a stored item is never
        // replaced by a default. A raw parameter without bytes (a preset or reset without data)
        // is not stored either: it takes the item back. Bytes the data check refuses are not
        // stored: the item keeps what it held, and the parameter keeps the bytes it was given.
        // [any thread, not audio]
        void runDeferredCall(int32_t index, double value) override;
        // The instance's start-up writes (the start-up preset sets every storable and persistent
        // parameter to program 0 or its default) must not replace what the user stored: from
        // holdWrites until resumeFromItem no write reaches the item, and resumeFromItem then reads
        // the item into the parameter again, so the stored setting (or the embedded default item)
        // wins over the start-up values. [main thread]
        void holdWrites();
        void resumeFromItem();

        CAudioParam* param() const { return m_param; }               // [any thread]
        const CString& defaultText() const { return m_defaultText; } // [any thread]

    private:
        CDataListener m_dataListener;
        CAudioParam* m_param = nullptr;
        CAppData* m_store = nullptr;
        CString m_dataName;
        CString m_defaultText;
        CDataCheck m_dataCheck = nullptr;
        std::atomic<bool> m_writeQueued{false};
        std::atomic<bool> m_isHeld{false};
        // Set once readValue found the parameter's value storage defined.
        std::atomic<bool> m_hasRead{false};
    };

    // Nodes the subscription pool grows by.
    static constexpr int32_t kSubscriptionChunk = 256;

    // Unbound, no environment yet. [main thread]
    CAudioParamCollector();
    // Frees the parameters, the subscription pool and a pending list the render thread did not
    // take. [main thread]
    ~CAudioParamCollector() override;

    // Base init, then the audio environment named by the required attribute "env".
    // [main thread]
    CError* init() override;

    // --- Parameters ---------------------------------------------------------------------------

    // The parameter of a full name, made on first request (then offered to the registries once
    // bindAllParams has run). Never fails. [any thread, not audio]
    CAudioParam* getParam(const CString& fullName);
    // getParam of the name the remap table leads to (a → b → c gives c). [any thread, not audio]
    CAudioParam* getParamRemapped(const CString& fullName);
    // The existing parameter of a full name, without waiting and without making one: null when
    // there is none, or when another thread is inserting a parameter at that moment (then *busy
    // is set, and the caller tries again later). Takes no mutex. For graph code on the render
    // thread. [audio thread]
    CAudioParam* tryFindParam(const CString& fullName, bool* busy);
    // tryFindParam of the name the remap table leads to. [audio thread]
    CAudioParam* tryFindParamRemapped(const CString& fullName, bool* busy);
    // Whether the name has a live remap entry leading to another name. [audio thread]
    bool isParamRemapped(const CString& fullName);
    // The name the remap table leads to from fullName (fullName itself without an entry).
    // A chain that comes back to a name already passed stops there. [audio thread]
    CString resolveRemappedName(const CString& fullName);
    // The spin lock a writer holds while it changes the parameter map (what tryFindParam finds
    // busy), for checks that hold it from another thread. [any thread, not audio]
    CSpinLock& paramMapLock() { return m_paramMapLock; }
    // Number of parameters. [any thread, not audio]
    int32_t paramCount();
    // A hash of every parameter's name, value shape and audio-side real values: two instances of
    // one definition with equal fingerprints build the same graph from the same values.
    // [main thread, while no render runs]
    uint64_t audioValueFingerprint();
    // How many parameters have been made so far: a binding that found its parameter missing on
    // the render thread tries again only once this has moved. [any thread]
    uint32_t paramCreations() const { return m_paramCreations.load(std::memory_order_acquire); }

    // Adds a remapping from → to, or raises its use count; a registration for another target
    // redirects the entry. The table only grows: entries come from the memory pool and stay, a
    // count of 0 reading as absent. [audio thread]
    void addRemap(const CString& from, const CString& to);
    // Takes one registration of from back (its count is lowered, never below 0). [audio thread]
    void removeRemap(const CString& from);

    // Makes, initialises and keeps a shared parameter for the parameter of fullName and the
    // store's item dataName, with the check raw bytes must pass before they are stored (none:
    // null). [main thread]
    CSharedParam* addSharedParam(const CString& fullName, CAppData* store, const CString& dataName,
                                 CSharedParam::CDataCheck check = nullptr);
    // Every shared parameter's item writes held (CSharedParam::holdWrites) until
    // resumeSharedParams, which reads each item back into its parameter: the writes made in
    // between (the start-up preset, a host's restore of its project, a preset of the instance
    // activated) are no choice of the user's settings, so they neither reach the application data
    // nor outlast the user's stored setting. With step, the shared parameters leave it too: a
    // step that undid or redid them would write the preset's setting over the user's.
    // [main thread]
    void holdSharedParams();
    void resumeSharedParams(CAudioParamUndoData* step = nullptr);

    // --- Registries ---------------------------------------------------------------------------

    // Kept in order of descending prefix length, in order of addition for equal lengths.
    // [main thread]
    void addRegistry(CAudioParamRegistry* registry);
    void removeRegistry(CAudioParamRegistry* registry);
    // The registry whose full object name is name, or null. [main thread]
    CAudioParamRegistry* findRegistry(const CString& name);
    // The registries in binding order. [main thread]
    const CArray<CAudioParamRegistry*>& registries() const { return m_registries; }
    // Once per collector: offers every parameter to the registries (from then on parameters are
    // offered when made), then runs each registry's start-up preset. [main thread]
    void bindAllParams();
    bool isBound() const { return m_isBound; } // [any thread, not audio]

    // --- Accesses, batches and deferred calls -------------------------------------------------

    // One more parameter access (the outermost CAudioParamLock). [any thread, not audio]
    void beginAccess();
    // Opens a batch (preset and bank application). [any thread, not audio]
    void beginBatch();
    // Ends one access (isBatchEnd false) or one batch (true). When neither access nor batch is
    // left open, the queued calls run, in order, outside every lock; calls they queue run in
    // the next pass. [any thread, not audio]
    void endAccess(bool isBatchEnd);
    // Queues target->runDeferredCall(index, value) (for the host bridge, notifyHostParam) until
    // the outermost access and the last batch have ended. [any thread, not audio]
    void queueListenerCall(CAudioParamDeferredCall* target, int32_t index, double value);
    // Open accesses and batches, for checks. [any thread, not audio]
    int32_t accessDepth();
    int32_t batchDepth();

    // --- Hand-over to the render thread -------------------------------------------------------

    // Queues a copy of update for the render thread: merged into a pending write of the same
    // parameter and group while processing is inactive, appended otherwise. immediate writes
    // the audio-side copy at once and raises the subscribers instead (only while the graph is
    // built, before the render thread runs it). Called inside param's lock.
    // [any thread, not audio]
    void postUpdate(CAudioParam* param, const CAudioParamUpdate& update, bool immediate);
    // Hands a deferred list over in one piece, so the render thread takes all of it or none;
    // *list is emptied or taken (then set to null). [any thread, not audio]
    void postUpdateList(CAudioParamUpdateList*& list);
    // Moves the pending list out (null when none); the caller holds the environment's hand-over
    // lock. [audio thread]
    CAudioParamUpdateList* detachPendingLocked();
    // Whether the pending list carries a program change; the caller holds the hand-over lock.
    // [audio thread]
    bool isProgramChangePendingLocked() const {
        return m_pendingUpdates && m_pendingUpdates->isProgramChange();
    }
    // Applies a detached list in order: the audio-side copies, then the changed flags and group
    // masks of the matching subscriptions. [audio thread]
    void applyPendingUpdates(CAudioParamUpdateList* list);
    // The render thread's hand-over in one call: detach under the hand-over lock (taken by
    // spinning), apply, free the nodes and the list. [audio thread]
    void handOverPendingUpdates();
    // Writes one update into param's audio-side copy and raises its matching subscribers.
    // [audio thread]
    static void applyToAudioSide(CAudioParam& param, const CAudioParamUpdate& update);

    // Writes that graph code running on the render thread asks for (channel counts): noted there,
    // made on the main thread by renderWrites().run(), which the wrapper calls beside the drain
    // of the render thread's log lines. [any thread]
    CAudioParamRenderWrites& renderWrites() { return m_renderWrites; }

    CAudioEnv* env() const { return m_env; } // [any thread]
    // Pending writes not yet taken (a walk under the hand-over lock). [any thread, not audio]
    int32_t pendingCount();

    // --- Subscription pool (used by CAudioParam) --------------------------------------------

    // A node from the free list, the pool growing by one chunk when it is empty. The caller holds
    // the subscription lock. [audio thread]
    CAudioParamUpdateFlag* takeSubscriptionLocked();
    // Returns a node to the free list; the caller holds the subscription lock. [audio thread]
    void giveSubscriptionLocked(CAudioParamUpdateFlag* node);
    CSpinLock& subscriptionLock() { return m_subscriptionLock; } // [any thread]

private:
    struct CPendingCall {
        CAudioParamDeferredCall* target;
        int32_t hostIndex;
        double value;
    };
    struct CRemapEntry {
        CString target;
        int32_t useCount = 0;
    };

    // Offers a parameter to the registries; the caller holds m_mutex.
    void offerToRegistries(const CString& name, CAudioParam* param);
    // Rebuilds m_registries from m_registriesByPrefix, longest prefix first.
    void rebuildRegistries();

    bool m_isBound = false;
    CAudioEnv* m_env = nullptr;
    CAudioParamRenderWrites m_renderWrites;
    CAudioParamUpdateList* m_pendingUpdates = nullptr;        // guarded by the env's hand-over lock
    std::atomic<CAudioParamUpdateList*> m_spareList{nullptr}; // an empty list header kept for reuse
    std::recursive_mutex m_mutex;
    CMap<CString, CAudioParam*, true> m_params;
    std::atomic<uint32_t> m_paramCreations{0}; // raised after each parameter is in the map
    // Guards m_params' structure against render-thread lookups (tryFindParam); writers hold it
    // besides m_mutex, and only while they change the map.
    CSpinLock m_paramMapLock;
    CMap<int32_t, CArray<CAudioParamRegistry*>> m_registriesByPrefix;
    CArray<CAudioParamRegistry*> m_registries;
    CSpinLock m_subscriptionLock;
    CArray<CAudioParamUpdateFlag*> m_subscriptionChunks;
    CAudioParamUpdateFlag* m_freeSubscriptions = nullptr;
    CArray<CPendingCall>* m_pendingCalls = nullptr; // guarded by m_accessLock
    int32_t m_batchDepth = 0;
    int32_t m_accessDepth = 0;
    CSpinLock m_accessLock;
    CSpinLock m_remapLock;
    CMap<CString, CRemapEntry> m_remapTable; // guarded by m_remapLock; only grows
    CArray<CSharedParam*> m_sharedParams;    // owned; destroyed last first
};

// A collector batch for a scope: the listener and host calls queued meanwhile wait until it ends,
// so they run after every lock taken inside the scope is let go. A null collector makes it do
// nothing. [any thread, not audio]
class CAudioParamBatch {
public:
    explicit CAudioParamBatch(CAudioParamCollector* collector) : m_collector(collector) {
        if (m_collector) m_collector->beginBatch();
    }
    ~CAudioParamBatch() {
        if (m_collector) m_collector->endAccess(true);
    }
    CAudioParamBatch(const CAudioParamBatch&) = delete;
    CAudioParamBatch& operator=(const CAudioParamBatch&) = delete;

private:
    CAudioParamCollector* m_collector;
};

} // namespace kel
