// The messages of the parameter channel, each declared once: its name and its fields in order
// (CInterfaceMessage.h gives the encodings). The editor-side endpoint writes the requests and
// reads the replies, the audio-side endpoint the other way round, both through these layouts.
//
// Ids: a parameter listener, registry listener or undo id is (client index << 16) + n; replies
// for a listener go to client id >> 16. An undo id of -1 means none.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/ChannelMessageFields.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"

#include <cstdint>

namespace kel {

// An update record is saved by CAudioParamUpdate::save; a received one is loaded into a
// CReceivedUpdate, which keeps its values.
template <>
struct CMessageRecordTraits<CAudioParamUpdate> {
    // [any thread, not audio]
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
    // [main thread]
    static CError* load(CAudioParamInfo*& holder, CInputStream& stream) {
        return CAudioParamInfo::loadNew(holder, stream);
    }
};

// --- Editor to audio side ------------------------------------------------------------------------

// Answered by "update-undo-history" to that client.
using CRequestUndoHistoryMessage = CMessage<"request-undo-history", CClientIndexField>;
// Opens undo data under the id, replacing open undo data of that id.
using CCreateUndoDataMessage =
    CMessage<"create-undo-data", CUndoIdField, CTitleField, CMergeField, CMergeIdField>;
using CRemoveUndoDataMessage = CMessage<"remove-undo-data", CUndoIdField>;
// An empty title keeps the one given at creation.
using CSubmitUndoDataMessage = CMessage<"submit-undo-data", CUndoIdField, CTitleField>;
using CSetUndoHistoryPosMessage = CMessage<"set-undo-history-pos", CPositionField>;
// Answered by "update-param-info", then one "update-param" per group.
using CListenParamMessage = CMessage<"listen-param", CNameField, CListenerIdField>;
using CUnlistenParamMessage = CMessage<"unlisten-param", CListenerIdField>;
// The values of an update record, recorded in the undo data of the undo id when it is open.
using CChangeParamMessage = CMessage<"change-param", CListenerIdField, CUndoIdField, CUpdateField>;
using CResetParamMessage =
    CMessage<"reset-param", CListenerIdField, CGroupField, CElementField, CUndoIdField, CFlagField>;
// Answered by "update-registry" of the session bank and, for the master registry, of the factory
// bank.
using CListenRegistryMessage = CMessage<"listen-registry", CNameField, CListenerIdField>;
using CUnlistenRegistryMessage = CMessage<"unlisten-registry", CListenerIdField>;

// The requests below address the registry of a registry listening: the listener id comes first.
using CSetCurrentProgramMessage = CMessage<"set-current-program", CListenerIdField, CIndexField>;
using CRenamePresetMessage = CMessage<"rename-preset", CListenerIdField, CIndexField, CTitleField>;
using CActivateFactoryPresetMessage = CMessage<"activate-factory-preset", CListenerIdField, CIndexField>;
// The registry reads the preset record from the request itself.
using CActivatePresetMessage = CMessage<"activate-preset", CListenerIdField, CGroupField, CPresetField>;
// Answered by "registry-data" with a preset; a registry that is not the master writes its state
// of the group.
using CRequestPresetMessage =
    CMessage<"request-preset", CListenerIdField, CRequestIdField, CFactoryField, CIndexField, CGroupField>;
// Answered by "registry-data" with the factory or the session bank.
using CRequestBankMessage = CMessage<"request-bank", CListenerIdField, CRequestIdField, CFactoryField>;
// The preset's items become the default values; the registry reads the record itself.
using CSetDefaultPresetMessage = CMessage<"set-default-preset", CListenerIdField, CPresetField>;
using CActivateDefaultPresetMessage = CMessage<"activate-default-preset", CListenerIdField>;
using CExchangeShadowPresetMessage = CMessage<"exchange-shadow-preset", CListenerIdField>;
using CUpdateShadowPresetMessage = CMessage<"update-shadow-preset", CListenerIdField>;

// --- Audio side to editor ------------------------------------------------------------------------

// The undo history's position and its step titles ("Undo history start" first).
using CUpdateUndoHistoryMessage = CMessage<"update-undo-history", CPositionField, CTitlesField>;
// A parameter's information and an update record of all groups (its format and defaults), either
// of which may be absent. The listener reads the information itself (readParamInfo).
using CUpdateParamInfoMessage = CMessage<"update-param-info", CListenerIdField, CInfoField, CValuesField>;
using CUpdateParamMessage = CMessage<"update-param", CListenerIdField, CUpdateField>;
// The preset names of a registry's session bank (not factory; the index is the current program)
// or factory bank (factory; index -1).
using CUpdateRegistryMessage =
    CMessage<"update-registry", CListenerIdField, CFactoryField, CRegistryIdField, CIndexField, CNamesField>;
// The answer to "request-preset" or "request-bank" under the request's id (see CKindField).
using CRegistryDataMessage =
    CMessage<"registry-data", CListenerIdField, CRequestIdField, CKindField, CRecordField>;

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
