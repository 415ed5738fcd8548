// The messages of the visual-data channel, each declared once: its name and its fields in order
// (CInterfaceMessage.h gives the encodings). They travel on the parameter channel's transport
// between the editor's interface client and the instance's interface base.
// Written and read by the endpoints off the render thread: [any thread, not audio].
#pragma once

#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/ChannelMessageFields.h"

#include <cstdint>

namespace kel {

// --- Editor to audio side ------------------------------------------------------------------------

// The blocks of that viz name (of this instance for slot -1, else of that export slot) go to
// client vizId >> 16.
using CListenVizMessage = CMessage<"listen-viz", CSlotField, CVizNameField, CVizIdField>;
using CUnlistenVizMessage = CMessage<"unlisten-viz", CVizIdField>;
// Answered by "viz-data"; the rate is how many requests per second the editor manages.
using CRequestVizDataMessage = CMessage<"request-viz-data", CClientIndexField, CRateField>;
// Each answered by the reply of the same subject to that client.
using CRequestExportSlotNamesMessage = CMessage<"request-export-slot-names", CClientIndexField>;
using CRequestInternalChannelCountMessage = CMessage<"request-internal-channel-count", CClientIndexField>;
using CRequestGroupCountMessage = CMessage<"request-group-count", CClientIndexField>;
using CRequestIOChannelCountsMessage = CMessage<"request-io-channel-counts", CClientIndexField>;
using CRequestSampleRateMessage = CMessage<"request-sample-rate", CClientIndexField>;
// Both ways: an editor asks for the import, and the editor's own handler of it sends the request.
using CImportChannelLabelsMessage = CMessage<"import-channel-labels">;

// --- Audio side to editor ------------------------------------------------------------------------

using CStartVizMessage = CMessage<"start-viz">;
using CStopVizMessage = CMessage<"stop-viz">;
using CClearClientMessage = CMessage<"clear-client">;
using CUpdateInternalChannelCountMessage = CMessage<"update-internal-channel-count", CCountField>;
using CUpdateGroupCountMessage = CMessage<"update-group-count", CCountField>;
using CUpdateIOChannelCountsMessage = CMessage<"update-io-channel-counts", CIOChannelCountsField>;
// The sequence lets an editor tell an old answer from a newer broadcast.
using CUpdateSampleRateMessage = CMessage<"update-sample-rate", CSequenceField, CRateField>;
// "viz-data": the audio time (seconds) of the batch; then groups, each a CVizDataGroup followed
// by its count records in CAudioVizData's envelope form; then a group of count 0, which ends the
// message.
using CVizDataMessage = CMessage<"viz-data", CTimeField>;
// "export-slot-names": the number of named slots, then that many CExportSlotName entries.
using CExportSlotNamesMessage = CMessage<"export-slot-names", CCountField>;
using CExportSlotName = CMessageFields<CSlotField, CNameField>;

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

// Every message kind of the channel, for checks that walk them all.
using CVizChannelMessageKinds =
    CMessageKinds<CListenVizMessage, CUnlistenVizMessage, CRequestVizDataMessage,
                  CRequestExportSlotNamesMessage, CRequestInternalChannelCountMessage,
                  CRequestGroupCountMessage, CRequestIOChannelCountsMessage, CRequestSampleRateMessage,
                  CImportChannelLabelsMessage, CStartVizMessage, CStopVizMessage, CClearClientMessage,
                  CUpdateInternalChannelCountMessage, CUpdateGroupCountMessage, CUpdateIOChannelCountsMessage,
                  CUpdateSampleRateMessage, CVizDataMessage, CExportSlotNamesMessage>;

} // namespace kel
