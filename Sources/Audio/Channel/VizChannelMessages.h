// The messages of the visual-data channel, each declared once: its name and its fields in order
// (CInterfaceMessage.h gives the encodings). They travel on the parameter channel's transport
// between the editor's interface client and the instance's interface base.
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"

#include <cstdint>

namespace kel {

// --- Editor to audio side ------------------------------------------------------------------------

// Sends the blocks of that viz name (of this instance for slot -1, else of that export slot) to
// client vizId >> 16.
struct CListenVizMessage {
    static constexpr const char* kName = "listen-viz";
    int32_t slot = -1;
    CString vizName;
    int32_t vizId = 0;
    static void layout(auto& io, auto& m) { io(m.slot, m.vizName, m.vizId); }
};

struct CUnlistenVizMessage {
    static constexpr const char* kName = "unlisten-viz";
    int32_t vizId = 0;
    static void layout(auto& io, auto& m) { io(m.vizId); }
};

// Answered by "viz-data"; rate is how many requests per second the editor manages.
struct CRequestVizDataMessage {
    static constexpr const char* kName = "request-viz-data";
    int32_t clientIndex = 0;
    double rate = 0.0;
    static void layout(auto& io, auto& m) { io(m.clientIndex, m.rate); }
};

// Each answered by the reply of the same subject to that client.
using CRequestExportSlotNamesMessage = CClientIndexMessage<"request-export-slot-names">;
using CRequestInternalChannelCountMessage = CClientIndexMessage<"request-internal-channel-count">;
using CRequestGroupCountMessage = CClientIndexMessage<"request-group-count">;
using CRequestIOChannelCountsMessage = CClientIndexMessage<"request-io-channel-counts">;
using CRequestSampleRateMessage = CClientIndexMessage<"request-sample-rate">;

// Both ways: an editor asks for the import, and the editor's own handler of it sends the request.
using CImportChannelLabelsMessage = CEmptyMessage<"import-channel-labels">;

// --- Audio side to editor ------------------------------------------------------------------------

using CStartVizMessage = CEmptyMessage<"start-viz">;
using CStopVizMessage = CEmptyMessage<"stop-viz">;
using CClearClientMessage = CEmptyMessage<"clear-client">;
using CUpdateInternalChannelCountMessage = CCountMessage<"update-internal-channel-count">;
using CUpdateGroupCountMessage = CCountMessage<"update-group-count">;

struct CUpdateIOChannelCountsMessage {
    static constexpr const char* kName = "update-io-channel-counts";
    int32_t input = 0;
    int32_t output = 0;
    int32_t sideChain = 0;
    static void layout(auto& io, auto& m) { io(m.input, m.output, m.sideChain); }
};

// The sequence number rises with every rate the instance sends, so an editor can tell an old
// answer from a newer broadcast.
struct CUpdateSampleRateMessage {
    static constexpr const char* kName = "update-sample-rate";
    int32_t sequence = 0;
    double rate = 0.0;
    static void layout(auto& io, auto& m) { io(m.sequence, m.rate); }
};

// "viz-data": the audio time (seconds) of the batch; then groups, each a CVizDataGroup followed
// by its count records in CAudioVizData's envelope form; then a group of count 0, which ends the
// message.
struct CVizDataMessage {
    static constexpr const char* kName = "viz-data";
    double time = 0.0;
    static void layout(auto& io, auto& m) { io(m.time); }
};

// The head of one group of "viz-data": its record count and, unless the count is 0 (the end of
// the message), the viz name of its records.
struct CVizDataGroup {
    int32_t count = 0;
    CString vizName;
    static void layout(auto& io, auto& m) {
        io(m.count);
        if (m.count != 0) io(m.vizName);
    }
};

// "export-slot-names": the number of named slots, then that many CExportSlotName entries.
struct CExportSlotNamesMessage {
    static constexpr const char* kName = "export-slot-names";
    int32_t count = 0;
    static void layout(auto& io, auto& m) { io(m.count); }
};

struct CExportSlotName {
    int32_t slot = 0;
    CString name;
    static void layout(auto& io, auto& m) { io(m.slot, m.name); }
};

// Every message kind of the channel, for checks that walk them all.
using CVizChannelMessageKinds =
    CMessageKinds<CListenVizMessage, CUnlistenVizMessage, CRequestVizDataMessage,
                  CRequestExportSlotNamesMessage, CRequestInternalChannelCountMessage,
                  CRequestGroupCountMessage, CRequestIOChannelCountsMessage, CRequestSampleRateMessage,
                  CImportChannelLabelsMessage, CStartVizMessage, CStopVizMessage, CClearClientMessage,
                  CUpdateInternalChannelCountMessage, CUpdateGroupCountMessage, CUpdateIOChannelCountsMessage,
                  CUpdateSampleRateMessage, CVizDataMessage, CExportSlotNamesMessage>;

} // namespace kel
