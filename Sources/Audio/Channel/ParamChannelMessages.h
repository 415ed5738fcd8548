// The messages of the parameter channel, each declared once: its name and its fields in order
// (CInterfaceMessage.h gives the encodings). The editor-side endpoint writes the requests and
// reads the replies, the audio-side endpoint the other way round, both through these layouts.
//
// Ids: a parameter listener, registry listener or undo id is (client index << 16) + n; replies
// for a listener go to client id >> 16. An undo id of -1 means none.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"

#include <cstdint>

namespace kel {

// An update record is saved by CAudioParamUpdate::save; a received one is loaded into a
// CReceivedUpdate, which keeps its values.
template <>
struct CMessageRecordTraits<CAudioParamUpdate> {
    static CError* save(const CAudioParamUpdate& update, COutputStream& stream) {
        return CAudioParamUpdate::save(update, stream);
    }
};

// Where a received update record goes: the update, its values held in buffer, sender set as its
// source.
struct CReceivedUpdate {
    // [any thread, not audio]
    explicit CReceivedUpdate(const void* sender) : sender(sender) {}
    // [any thread, not audio]
    CError* load(CInputStream& stream) { return CAudioParamUpdate::load(buffer, stream, update, sender); }

    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
    const void* sender;
};

// A received information record replaces the one its holder points to (CAudioParamInfo::loadNew).
template <>
struct CMessageRecordTraits<CAudioParamInfo*> {
    static CError* load(CAudioParamInfo*& holder, CInputStream& stream) {
        return CAudioParamInfo::loadNew(holder, stream);
    }
};

// --- Editor to audio side ------------------------------------------------------------------------

// Answered by "update-undo-history" to that client.
using CRequestUndoHistoryMessage = CClientIndexMessage<"request-undo-history">;

// Opens undo data under the id (replacing open undo data of that id).
struct CCreateUndoDataMessage {
    static constexpr const char* kName = "create-undo-data";
    int32_t undoId = 0;
    CString title;
    bool merge = false;
    int32_t mergeId = -1; // -1: none
    static void layout(auto& io, auto& m) { io(m.undoId, m.title, m.merge, m.mergeId); }
};

struct CRemoveUndoDataMessage {
    static constexpr const char* kName = "remove-undo-data";
    int32_t undoId = 0;
    static void layout(auto& io, auto& m) { io(m.undoId); }
};

// An empty title keeps the one given at creation.
struct CSubmitUndoDataMessage {
    static constexpr const char* kName = "submit-undo-data";
    int32_t undoId = 0;
    CString title;
    static void layout(auto& io, auto& m) { io(m.undoId, m.title); }
};

struct CSetUndoHistoryPosMessage {
    static constexpr const char* kName = "set-undo-history-pos";
    int32_t position = 0;
    static void layout(auto& io, auto& m) { io(m.position); }
};

// Answered by "update-param-info", then one "update-param" per group.
struct CListenParamMessage {
    static constexpr const char* kName = "listen-param";
    CString paramName;
    int32_t listenerId = 0;
    static void layout(auto& io, auto& m) { io(m.paramName, m.listenerId); }
};

using CUnlistenParamMessage = CListenerIdMessage<"unlisten-param">;

// The values of an update record, recorded in the undo data of undoId when it is open.
struct CChangeParamMessage {
    static constexpr const char* kName = "change-param";
    int32_t listenerId = 0;
    int32_t undoId = -1;
    CMessageRecord update;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.undoId, m.update); }
};

// Default values of a group (negative: all groups), of one element (-1: the whole group).
struct CResetParamMessage {
    static constexpr const char* kName = "reset-param";
    int32_t listenerId = 0;
    int32_t group = 0;
    int32_t element = 0;
    int32_t undoId = -1;
    bool flag = false;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.group, m.element, m.undoId, m.flag); }
};

// Answered by "update-registry" of the session bank and, for the master registry, of the factory bank.
struct CListenRegistryMessage {
    static constexpr const char* kName = "listen-registry";
    CString registryName;
    int32_t listenerId = 0;
    static void layout(auto& io, auto& m) { io(m.registryName, m.listenerId); }
};

using CUnlistenRegistryMessage = CListenerIdMessage<"unlisten-registry">;

// The requests below address the registry of a registry listening: the listener id comes first.

struct CSetCurrentProgramMessage {
    static constexpr const char* kName = "set-current-program";
    int32_t listenerId = 0;
    int32_t programIndex = 0;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.programIndex); }
};

struct CRenamePresetMessage {
    static constexpr const char* kName = "rename-preset";
    int32_t listenerId = 0;
    int32_t presetIndex = 0;
    CString title;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.presetIndex, m.title); }
};

struct CActivateFactoryPresetMessage {
    static constexpr const char* kName = "activate-factory-preset";
    int32_t listenerId = 0;
    int32_t presetIndex = 0;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.presetIndex); }
};

// A preset record for a group (-1: all groups); the registry reads it from the request.
struct CActivatePresetMessage {
    static constexpr const char* kName = "activate-preset";
    int32_t listenerId = 0;
    int32_t group = -1;
    CMessageRecord preset;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.group, m.preset); }
};

// Answered by "registry-data" with a preset: factory or session preset presetIndex (-1: the
// current one); a registry that is not the master writes its state of group (-1: all groups).
struct CRequestPresetMessage {
    static constexpr const char* kName = "request-preset";
    int32_t listenerId = 0;
    int32_t requestId = 0;
    bool factory = false;
    int32_t presetIndex = -1;
    int32_t group = -1;
    static void layout(auto& io, auto& m) {
        io(m.listenerId, m.requestId, m.factory, m.presetIndex, m.group);
    }
};

// Answered by "registry-data" with the factory or the session bank.
struct CRequestBankMessage {
    static constexpr const char* kName = "request-bank";
    int32_t listenerId = 0;
    int32_t requestId = 0;
    bool factory = false;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.requestId, m.factory); }
};

// A preset record whose items become the default values; the registry reads it from the request.
struct CSetDefaultPresetMessage {
    static constexpr const char* kName = "set-default-preset";
    int32_t listenerId = 0;
    CMessageRecord preset;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.preset); }
};

using CActivateDefaultPresetMessage = CListenerIdMessage<"activate-default-preset">;
using CExchangeShadowPresetMessage = CListenerIdMessage<"exchange-shadow-preset">;
using CUpdateShadowPresetMessage = CListenerIdMessage<"update-shadow-preset">;

// --- Audio side to editor ------------------------------------------------------------------------

// The undo history: its position and its step titles ("Undo history start" first).
struct CUpdateUndoHistoryMessage {
    static constexpr const char* kName = "update-undo-history";
    int32_t position = 0;
    CStringArray titles;
    static void layout(auto& io, auto& m) { io(m.position, m.titles); }
};

// A parameter's information and an update record of all groups (its format and defaults), either
// of which may be absent. The listener reads the information itself (readParamInfo).
struct CUpdateParamInfoMessage {
    static constexpr const char* kName = "update-param-info";
    int32_t listenerId = 0;
    COptionalRecord info;
    COptionalRecord values;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.info, m.values); }
};

struct CUpdateParamMessage {
    static constexpr const char* kName = "update-param";
    int32_t listenerId = 0;
    CMessageRecord update;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.update); }
};

// The preset names of a registry's session bank (factory false; index the current program) or
// factory bank (factory true, index -1); the registry id is its "id" attribute.
struct CUpdateRegistryMessage {
    static constexpr const char* kName = "update-registry";
    int32_t listenerId = 0;
    bool factory = false;
    CString registryId;
    int32_t index = -1;
    CStringArray names;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.factory, m.registryId, m.index, m.names); }
};

// The answer to "request-preset" (kind kRegistryDataPreset, a preset record) or "request-bank"
// (kRegistryDataBank, a bank record), under the request's id; kRegistryDataMissing and no record
// when the preset or bank could not be written (the reason is in the audio side's log).
struct CRegistryDataMessage {
    static constexpr const char* kName = "registry-data";
    static constexpr int32_t kRegistryDataBank = 0;
    static constexpr int32_t kRegistryDataPreset = 1;
    static constexpr int32_t kRegistryDataMissing = -1;
    int32_t listenerId = 0;
    int32_t requestId = 0;
    int32_t kind = kRegistryDataMissing;
    CMessageRecord record;
    static void layout(auto& io, auto& m) { io(m.listenerId, m.requestId, m.kind, m.record); }
};

// The information part of "update-param-info", which the parameter's listener takes in: the
// has-info flag and, when it is set, the record, which replaces the one holder points to.
// present tells whether it came. [main thread]
inline CError* readParamInfo(CInputStream& stream, CAudioParamInfo*& holder, bool& present) {
    CUpdateParamInfoMessage message;
    message.info.record = CMessageRecord::loading(holder);
    CError* error = readFieldsAfter(stream, message, &message.listenerId, &message.info);
    present = message.info.present;
    return error;
}

// Every message kind of the channel, for checks that walk them all.
using CParamChannelMessageKinds =
    CMessageKinds<CRequestUndoHistoryMessage, CCreateUndoDataMessage, CRemoveUndoDataMessage,
                  CSubmitUndoDataMessage, CSetUndoHistoryPosMessage, CListenParamMessage,
                  CUnlistenParamMessage, CChangeParamMessage, CResetParamMessage, CListenRegistryMessage,
                  CUnlistenRegistryMessage, CSetCurrentProgramMessage, CRenamePresetMessage,
                  CActivateFactoryPresetMessage, CActivatePresetMessage, CRequestPresetMessage,
                  CRequestBankMessage, CSetDefaultPresetMessage, CActivateDefaultPresetMessage,
                  CExchangeShadowPresetMessage, CUpdateShadowPresetMessage, CUpdateUndoHistoryMessage,
                  CUpdateParamInfoMessage, CUpdateParamMessage, CUpdateRegistryMessage, CRegistryDataMessage>;

} // namespace kel
