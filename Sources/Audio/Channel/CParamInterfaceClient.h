// The editor's end of the parameter channel: one object of an editor tree through which every
// editor object reaches the audio side of its plug-in instance. It hands out listener and undo
// ids, keeps which editor object listens to which parameter or registry, turns each request into
// a message and sends it through its client connector (attribute "client-connector"), and turns
// each reply the connector dispatches to it into a call of the right listener. It also keeps a
// copy of the instance's undo history for the history view and raises "undo-history-changed"
// after each one it takes in. The editor's interface client derives from it.
//
// Ids: the n-th id of a kind is (client index << 16) + n, n counting from 1 separately for
// parameter listeners, registry listeners and undo data (ids of different kinds may be equal).
// The audio side sends a listener's replies to client id >> 16, so n stops at 65,535: an id past
// that (or one that would not be a positive int32) is refused, logged and given as kNoId, and
// nothing is sent. An endpoint that is not attached to a connector makes no ids either.
//
// Requests run on the audio side before the sender returns; their answers come later through the
// reply handlers. A request that fails on the audio side leaves no trace here, except for
// activatePreset, which reports it. A reply for an id that is not stored is ignored unread. An
// undo history or registry state is read whole before it is taken in, so one that is cut short
// (or claims more texts than its bytes hold) changes nothing and raises nothing; its error is
// logged by the connector.
//
// Main thread: the senders, init and release, and the reply handlers (called by the connector,
// which holds no lock while they run, so that they may raise events). A listener may send
// requests, and may end its own listening (or be destroyed) inside its callback.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/CParamInterfaceListener.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioParamUpdate;
class CAudioPreset;
class CParamInterfaceClientConnector;

class CParamInterfaceClient : public CObject {
public:
    // What a refused id reads as; as an undo id it means "no undo data".
    static constexpr int32_t kNoId = -1;
    // The largest n of an id: beyond it ids would reach into the next client's range.
    static constexpr int32_t kMaxIdsPerKind = 0xFFFF;
    // Requests up to this size reuse the block of the previous one.
    static constexpr int32_t kKeptSendBytes = 1024;

    // No connector, counts 0, no listenings, empty history. [main thread]
    CParamInterfaceClient() = default;
    // Tells the listeners still stored that their listenings are over (nothing is sent).
    // [main thread]
    ~CParamInterfaceClient() override;

    // CObject's init; finds the required "client-connector" (a CParamInterfaceClientConnector),
    // attaches to it and asks for the undo history. Errors: the init's and the lookup's
    // (AttrEmpty, FindError, CastError). [main thread]
    CError* init() override;
    // Sends "unlisten-param" for every parameter listening in ascending id order, then
    // "unlisten-registry" for every registry listening, each exactly once, and forgets them;
    // detaches from the connector; then releases the object. [main thread]
    CError* release() override;

    // --- Reply handlers, after the virtual operations of CObject ---------------------------------
    // Each reads its reply from messageReader (positioned after the name). [main thread]

    // Position, count, titles: replaces the copy of the history, then raises
    // "undo-history-changed" (its error is returned). [main thread]
    virtual CError* onUpdateUndoHistory();
    // Listener id, then the listener's onParamInfo reads has-info and the information; then
    // has-values and, when 1, an update record for onParamValues. [main thread]
    virtual CError* onUpdateParamInfo();
    // Listener id, update record: onParamValues. [main thread]
    virtual CError* onUpdateParam();
    // Listener id, factory flag, registry id, current index, count, names: onRegistryUpdate. [main thread]
    virtual CError* onUpdateRegistry();
    // Listener id, request id, kind: 0 a bank (onBankData), -1 none (onRegistryDataMissing),
    // otherwise a preset (onPresetData). [main thread]
    virtual CError* onRegistryData();

    // --- Requests ---------------------------------------------------------------------------------

    // Makes the next parameter listener id, stores {name, listener} under it, then sends
    // "listen-param"; returns the id (kNoId, nothing stored or sent, when refused). [main thread]
    int32_t listenParam(const CString& paramName, CParamInterfaceParamListener* listener);
    // Only for a stored id: sends "unlisten-param", then forgets the listening. [main thread]
    void unlistenParam(int32_t id);
    // "change-param": listener id, undo id, the update record. [main thread]
    void changeParam(int32_t listenerId, const CAudioParamUpdate& update, int32_t undoId);
    // "reset-param": listener id, group, element, undo id, flag. [main thread]
    void resetParam(int32_t listenerId, int32_t group, int32_t element, int32_t undoId, bool flag);
    // Makes the next undo id and sends "create-undo-data"; returns it (kNoId when refused).
    // [main thread]
    int32_t createUndoData(const CString& title, bool merge, int32_t mergeId);
    // "remove-undo-data". [main thread]
    void removeUndoData(int32_t undoId);
    // "submit-undo-data" (an empty title keeps the one given at creation). [main thread]
    void submitUndoData(int32_t undoId, const CString& title);
    // "set-undo-history-pos". [main thread]
    void setUndoHistoryPos(int32_t position);
    // Makes the next registry listener id, stores {name, listener} under it and writes it to id,
    // sends "listen-registry", then calls the listener's onRegistryListen. Refused: id = kNoId,
    // nothing stored or sent, no callback. [main thread]
    void listenRegistry(const CString& registryName, CParamInterfaceRegistryListener* listener, int32_t& id);
    // Only for a stored id: sends "unlisten-registry", then forgets the listening. [main thread]
    void unlistenRegistry(int32_t id);
    // Registry requests, each [main thread]; the answers come as registry updates and parameter
    // updates.
    void setCurrentProgram(int32_t registryListenerId, int32_t programIndex);
    void renamePreset(int32_t registryListenerId, int32_t presetIndex, const CString& title);
    void activateFactoryPreset(int32_t registryListenerId, int32_t presetIndex);
    // "activate-preset": id, group (-1 all groups), preset record. True when the audio side
    // accepted the preset (false for one that does not fit or could not be written). [main thread]
    bool activatePreset(int32_t registryListenerId, const CAudioPreset& preset, int32_t group);
    // "request-preset" / "request-bank", each [main thread]; the data arrives later through
    // onPresetData / onBankData with requestId.
    void requestPreset(int32_t registryListenerId, int32_t requestId, bool factory, int32_t presetIndex,
                       int32_t group);
    void requestBank(int32_t registryListenerId, int32_t requestId, bool factory);
    void setDefaultPreset(int32_t registryListenerId, const CAudioPreset& preset);
    void activateDefaultPreset(int32_t registryListenerId);
    void exchangeShadowPreset(int32_t registryListenerId);
    void updateShadowPreset(int32_t registryListenerId);

    // --- Access ---------------------------------------------------------------------------------

    // Stands after the name of the reply being dispatched. [main thread]
    CInterfaceMessageReader& messageReader() { return m_messageReader; }
    CParamInterfaceClientConnector* connector() const { return m_connector; } // [main thread]
    // The connector is being destroyed while this endpoint is attached: nothing is sent through
    // it any more. [main thread]
    void onConnectorGone(CParamInterfaceClientConnector* connector);
    int32_t clientIndex() const { return m_clientIndex; } // [main thread]
    // The copy of the undo history, for the history view. [main thread]
    const CStringArray& undoHistoryTitles() const { return m_undoTitles; }
    int32_t undoHistoryPosition() const { return m_undoPosition; }
    // Whether an id is stored, and the parameter or registry name under it. [main thread]
    bool isParamListening(int32_t id) const { return m_paramListenings.find(id) != nullptr; }
    bool isRegistryListening(int32_t id) const { return m_registryListenings.find(id) != nullptr; }
    int32_t paramListeningCount() const { return m_paramListenings.count(); }
    int32_t registryListeningCount() const { return m_registryListenings.count(); }

    // CObject's handlers, the attribute-free reply handlers above. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

protected:
    // Hands a finished message to the connector; false when there is none, the message could
    // not be built or the request failed. [main thread]
    bool send(CInterfaceMessageWriter& message);
    // Writes a declared message and sends it, as above. [main thread]
    template <class M>
    requires requires { M::kName; }
    bool send(const M& message) {
        CInterfaceMessageWriter writer(message);
        return send(writer);
    }

private:
    struct CParamListening {
        CString name;
        CParamInterfaceParamListener* listener = nullptr; // not owned
    };
    struct CRegistryListening {
        CString name;
        CParamInterfaceRegistryListener* listener = nullptr; // not owned
    };

    // The next id of a kind from its count (increased only when an id is made); kNoId, logged,
    // when the count or the client index leaves no id. [main thread]
    int32_t makeId(int32_t& count, const char* kind);

    int32_t m_clientIndex = -1;
    CParamInterfaceClientConnector* m_connector = nullptr; // not owned
    CStringArray m_undoTitles;
    int32_t m_undoPosition = 0;
    CInterfaceMessageReader m_messageReader;
    CByteBuffer m_sendBlock; // the request being sent
    bool m_sending = false;
    int32_t m_undoIdCount = 0;
    int32_t m_paramListenerCount = 0;
    CMap<int32_t, CParamListening> m_paramListenings;
    int32_t m_registryListenerCount = 0;
    CMap<int32_t, CRegistryListening> m_registryListenings;
};

} // namespace kel
