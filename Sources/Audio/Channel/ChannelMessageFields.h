// The fields the channel messages are made of, one struct each, named as the messages use them
// (ParamChannelMessages.h and VizChannelMessages.h put them together). A message is built from
// them in its field order; its layout reads and writes each one's member. Kept apart from the
// messages so that a field two messages share (a listener id, a client index) is declared once.
// Plain records: [any thread, not audio], like the messages built from them.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"

#include <cstdint>

namespace kel {

// The asking editor's client index.
struct CClientIndexField {
    int32_t clientIndex = 0;
};
// A step title of the undo history.
struct CTitleField {
    CString title;
};
// An undo id, (client index << 16) + n; -1: none.
struct CUndoIdField {
    int32_t undoId = -1;
};
// Whether a step merges with the previous one of the same merge id.
struct CMergeField {
    bool merge = false;
};
// The merge id; -1: none.
struct CMergeIdField {
    int32_t mergeId = -1;
};
// A parameter's or registry's object name.
struct CNameField {
    CString name;
};
// A parameter or registry listener id, (client index << 16) + n; replies go to client id >> 16.
struct CListenerIdField {
    int32_t listenerId = 0;
};
// An update record (CAudioParamUpdate).
struct CUpdateField {
    CMessageRecord update;
};
// A channel group; -1 (or, to reset, any negative value): all groups.
struct CGroupField {
    int32_t group = 0;
};
// An element of a group; -1: the whole group.
struct CElementField {
    int32_t element = 0;
};
// A reset's flag, handed to the parameter's reset to default.
struct CFlagField {
    bool flag = false;
};
// A preset record (CAudioPreset).
struct CPresetField {
    CMessageRecord preset;
};
// A program's or preset's index in its bank; -1, where a preset is asked for: the current one.
struct CIndexField {
    int32_t index = 0;
};
// The factory bank (set) or the session bank.
struct CFactoryField {
    bool factory = false;
};
// The requester's id, echoed in the answer.
struct CRequestIdField {
    int32_t requestId = 0;
};
// The position of the undo history.
struct CPositionField {
    int32_t position = 0;
};
// Texts with their count: step titles.
struct CTitlesField {
    CStringArray titles;
};
// What "registry-data" carries: a bank, a preset, or nothing (the record could not be written).
struct CKindField {
    static constexpr int32_t kRegistryDataBank = 0;
    static constexpr int32_t kRegistryDataPreset = 1;
    static constexpr int32_t kRegistryDataMissing = -1;
    int32_t kind = kRegistryDataMissing;
};
// A parameter's information record, when it has one.
struct CInfoField {
    COptionalRecord info;
};
// An update record of all groups (a format and its defaults), when there is one.
struct CValuesField {
    COptionalRecord values;
};
// A viz id, (client index << 16) + n.
struct CVizIdField {
    int32_t vizId = 0;
};
// A visual-data stream's name.
struct CVizNameField {
    CString vizName;
};
// An export slot; -1: the instance's own data.
struct CSlotField {
    int32_t slot = -1;
};
// The preset or bank record of "registry-data".
struct CRecordField {
    CMessageRecord record;
};
// A rate per second: requests an editor manages, or the instance's sample rate.
struct CRateField {
    double rate = 0.0;
};
// Texts with their count: preset names.
struct CNamesField {
    CStringArray names;
};
// A count of channels, groups or named slots.
struct CCountField {
    int32_t count = 0;
};
// A registry's "id" attribute.
struct CRegistryIdField {
    CString registryId;
};
// Seconds on the audio clock.
struct CTimeField {
    double time = 0.0;
};
// Numbers every sample rate the instance sends, rising.
struct CSequenceField {
    int32_t sequence = 0;
};
// The instance's input, output and side-chain channel counts.
struct CIOChannelCountsField {
    int32_t input = 0;
    int32_t output = 0;
    int32_t sideChain = 0;
    static void layout(auto& io, auto& m) { io(m.input, m.output, m.sideChain); }
};

} // namespace kel
