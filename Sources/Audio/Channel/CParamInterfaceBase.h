// The audio side's end of the parameter channel, one per plug-in instance (the instance's
// "interface-base" is of a class derived from it). Editors reach it only through named requests
// that the base connector runs here synchronously; it answers through the connector's per-client
// queues. It keeps parameter and registry listeners on behalf of editors (keyed by the listener
// ids the editors make: (client index << 16) + n, replies go to client id >> 16), collects the
// edits of each editor's open undo step in a pending record until the editor submits or discards
// it, and is itself the instance's undo history.
//
// The requests and replies, with their fields, are declared in ParamChannelMessages.h. A
// "registry-data" whose preset or bank could not be written goes out as kind -1 without a
// record, so that the requester is answered.
//
// Every field of a request is checked before anything is applied: a request that cannot be read,
// or whose group, element or count is out of range, fails as a whole and changes nothing. Groups
// are 0..31 (the range group masks cover); a "reset-param" group of -1 means all groups and an
// element of -1 the whole group; "change-param" never takes the all-groups format record (9999):
// an editor cannot redefine a parameter's format and defaults.
//
// Threads: requests on the main thread under the connector's base lock, then the request mutex,
// then the endpoint mutex (the undo mutex), then a parameter's lock. Parameter listeners hear
// writes on the writer's thread (the host's automation thread included) inside the parameter's
// lock and only queue replies.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/CParamInterfaceBaseConnector.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CMap.h"
#include "Core/Threads/CUpdateListener.h"
#include "Platform/CSpinLock.h"

#include <cstdint>
#include <mutex>

namespace kel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamRegistry;
class CParamEditGestureSink;
class CParamInterfaceBaseConnector;

class CParamInterfaceBase : public CAudioParamUndo {
public:
    // Elements a request may address: first + count stays below this.
    static constexpr int32_t kMaxElements = CAudioParamUpdate::kMaxElements;
    // Groups a request may address: 0 .. kMaxGroups - 1.
    static constexpr int32_t kMaxGroups = CAudioParamUpdate::kMaxGroups;

    // One listening of one parameter by one editor. Hears every write of the parameter.
    class CParamListener : public CUpdateListener {
    public:
        // [main thread]
        CParamListener() = default;
        // [main thread]
        ~CParamListener() override { clearNotifier(); }
        // A write of the parameter: "update-param-info" for a format record (group 9999),
        // "update-param" otherwise, to the listener's client. [any thread, not audio]
        void onUpdate(const CUpdateRecord* record) override;

        CParamInterfaceBase* owner = nullptr;
        CAudioParam* param = nullptr;
        int32_t listenerId = 0;
    };

    // One listening of one registry by one editor (registry null when the name found none).
    class CRegistryListener : public CUpdateListener {
    public:
        // [main thread]
        CRegistryListener() = default;
        // [main thread]
        ~CRegistryListener() override { clearNotifier(); }
        // The registry notified (program switch, rename, bank restored): "update-registry" kind 0.
        // [any thread, not audio]
        void onUpdate(const CUpdateRecord* record) override;

        CParamInterfaceBase* owner = nullptr;
        CAudioParamRegistry* registry = nullptr;
        int32_t listenerId = 0;
    };

    // No connector, no collector, no listeners. [main thread]
    CParamInterfaceBase() = default;
    // Destroys the listeners and the pending records (their edits were ended at release).
    // [main thread]
    ~CParamInterfaceBase() override;

    // The undo history's init, then the required "base-connector" and "param-collector"; links
    // itself to the connector. [main thread]
    CError* init() override;
    // Detaches every listener, ends the edits of every pending record and discards them, and
    // unlinks from the connector, then releases the object. [main thread]
    CError* release() override;

    // --- Virtual operations after those of CAudioParamUndo -----------------------------------

    // Sends the undo history to every client. [main thread]
    void onHistoryChanged() override;
    // An editor began / ended editing one element; forwarded to the gesture sink when one is set.
    // [main thread]
    virtual void onParamEditBegin(CAudioParam& param, int32_t group, int32_t element);
    virtual void onParamEditEnd(CAudioParam& param, int32_t group, int32_t element);

    // Request handlers, reached through the event table; each reads its fields from the request
    // reader. [main thread]
    virtual CError* onCreateUndoData();
    virtual CError* onRemoveUndoData();
    virtual CError* onSubmitUndoData();
    virtual CError* onRequestUndoHistory();
    virtual CError* onSetUndoHistoryPos();
    virtual CError* onListenParam();
    virtual CError* onUnlistenParam();
    virtual CError* onChangeParam();
    virtual CError* onResetParam();
    virtual CError* onListenRegistry();
    virtual CError* onUnlistenRegistry();
    virtual CError* onSetCurrentProgram();
    virtual CError* onRenamePreset();
    virtual CError* onActivateFactoryPreset();
    virtual CError* onActivatePreset();
    virtual CError* onRequestPreset();
    virtual CError* onRequestBank();
    virtual CError* onSetDefaultPreset();
    virtual CError* onActivateDefaultPreset();
    virtual CError* onExchangeShadowPreset();
    virtual CError* onUpdateShadowPreset();

    // --- Transport ------------------------------------------------------------------------------

    // Runs one request: the message at data (size bytes) read from position: its name, then the
    // event of that name on this object, under the request mutex. A request run from inside a
    // handler (same thread) gets the reader back as it was when it returns. Called by the base
    // connector under its base lock. [main thread]
    CError* runRequest(const uint8_t* data, int32_t size, int32_t position);
    // Sends a client that fell behind the information and values of every parameter it listens
    // to, as "listen-param" does. [main thread]
    void resendClientState(int32_t clientIndex);
    // A client unregistered: the edits of its pending records are ended and the records
    // discarded. [main thread]
    void onClientGone(int32_t clientIndex);

    // --- Replies --------------------------------------------------------------------------------

    // "update-undo-history" to one client or, with -1, to all. [main thread]
    void sendUndoHistory(int32_t clientIndex);
    // "update-param-info" with the information and the update, either of which may be null.
    // [any thread, not audio]
    void sendParamInfo(int32_t listenerId, const CAudioParamInfo* info, const CAudioParamUpdate* update);
    // "update-param". [any thread, not audio]
    void sendParamUpdate(int32_t listenerId, const CAudioParamUpdate& update);
    // "update-registry" of a kind (0 session bank, 1 factory bank, master registries only).
    // An id without a registry sends nothing. [any thread, not audio]
    void sendRegistryUpdate(int32_t listenerId, int32_t kind);

    // The registry of a registry listener. Errors: NoParamRegistry, ParamRegistryNULL.
    // [main thread]
    CError* getRegistry(int32_t listenerId, CAudioParamRegistry*& registry);

    // --- Access -----------------------------------------------------------------------------------

    // The host's gesture receiver (not owned), or null. [main thread]
    void setEditGestureSink(CParamEditGestureSink* sink) { m_gestureSink = sink; }
    // Held for the whole of one request. [main thread]
    std::recursive_mutex& requestMutex() { return m_requestMutex; }
    CInterfaceMessageReader& requestReader() { return m_requestReader; }            // [main thread]
    CParamInterfaceBaseConnector* baseConnector() const { return m_baseConnector; } // [main thread]
    // Counter a derived endpoint may use for its own messages. [main thread]
    int32_t& messageCounter() { return m_messageCounter; }
    // Records pending, listeners held. [main thread]
    int32_t pendingUndoCount();
    int32_t paramListenerCount();
    int32_t registryListenerCount();

    // CObject's handlers and the 21 requests. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

protected:
    // Sends the information and the values of the listener's parameter: the format record with
    // the defaults, then one record per group. The caller holds the endpoint mutex.
    // [main thread]
    void sendParamState(CParamListener& listener);
    // Calls onParamEditEnd for every element whose edit the record began, in name order and then
    // element order, and forgets them.
    void endOpenEdits(CAudioParamUndoData& record);
    // Reads a registry request's listener id and resolves it to its registry; no further field
    // is read, so an unknown id fails as such whatever follows it. [main thread]
    template <class M>
    CError* readRegistryRequest(M& request, CAudioParamRegistry*& registry);
    // Runs a registry request: its registry resolved as above, then the rest of its fields read,
    // then apply(registry, request), whose error (when it returns one) is the request's.
    // [main thread]
    template <class M, class Apply>
    CError* runRegistryRequest(Apply apply);
    // "update-registry" of a registry already resolved. [any thread, not audio]
    void sendRegistryState(int32_t listenerId, CAudioParamRegistry& registry, int32_t kind);
    // "registry-data" of a kind with the record that writes the preset or bank; when it cannot
    // be written (the reason is logged), kind -1 and no record instead, so that the editor-side
    // endpoint answers its requester with no data. [main thread]
    void sendRegistryData(int32_t listenerId, int32_t requestId, int32_t kind, const CMessageRecord& record);
    // The error of a field whose value is out of range, with this endpoint's location.
    CError* fieldError(const char* field, int32_t value, int32_t line);
    // Builds a reply and queues it; a reply whose record could not be written is not sent.
    void sendReply(int32_t clientIndex, CInterfaceMessageWriter& message, const CInterfaceReplyKey& key);

private:
    CParamInterfaceBaseConnector* m_baseConnector = nullptr;
    CMap<int32_t, CAudioParamUndoData*, true> m_pendingUndo;
    int32_t m_messageCounter = 0;
    std::recursive_mutex m_requestMutex;
    CInterfaceMessageReader m_requestReader;
    CMap<int32_t, CParamListener> m_paramListeners;
    CMap<int32_t, CRegistryListener> m_registryListeners;
    CParamEditGestureSink* m_gestureSink = nullptr;
    CSpinLock m_replyBlockLock; // held while m_replyBlock is in use
    CByteBuffer m_replyBlock;   // the reply being queued
};

} // namespace kel
