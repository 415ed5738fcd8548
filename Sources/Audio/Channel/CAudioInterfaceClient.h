// The editor-side endpoint of one editor ("audio:interface-client", the object "interface-client"
// of the editor tree). On top of the parameter channel it keeps what the editor's objects read of
// the instance: internal channel count, group count, input, output and side-chain channel counts
// and the sample rate (each answer raises the event of its message name on this object), and the
// channel groups' display names, followed through the group-names parameter named by
// "group-names-param". It registers the editor's visual-data listens under viz ids, asks for
// visual data and export slot names, and hands the visual-data messages to the one processor that
// installed itself (the editor's visual-data exchange); without one they are consumed and dropped.
//
// Before any answer the counts read 2, 2, 2, 2, 0 and the rate 44,100 Hz. "update-sample-rate"
// carries a sequence number: one smaller than the last taken is ignored (an equal one is taken),
// so an answer overtaken by a newer broadcast never brings an old rate back.
//
// Viz ids follow the parameter channel's scheme: (client index << 16) + n, n from 1; none is made
// past n = 65,535 or without a connector (kNoId, nothing sent).
//
// Main thread only: requests inside the caller's call, replies from the connector's dispatch.
#pragma once

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceListener.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioInterfaceVizProcessor;
class CAudioParamInfo;

class CAudioInterfaceClient : public CParamInterfaceClient {
public:
    // Follows the group-names parameter for its client.
    class CGroupNamesParamListener : public CParamInterfaceParamListener {
    public:
        // [main thread]
        CError* onParamInfo(CInterfaceMessageReader& reader) override;
        CError* onParamValues(const CAudioParamUpdate& update) override;
        CAudioInterfaceClient* owner = nullptr;
    };

    // Counts 2, 2, 2, 2, 0, rate 44,100, no processor, no group names. [main thread]
    CAudioInterfaceClient();
    // Frees the group names. [main thread]
    ~CAudioInterfaceClient() override;

    // The parameter endpoint's init; then the defaults, the four channel requests (internal
    // channels, groups, io counts, sample rate) and, with "group-names-param", the listening of
    // that parameter. [main thread]
    CError* init() override;
    // "unlisten-viz" for every viz id still held, then the parameter endpoint's release.
    // [main thread]
    CError* release() override;

    // --- Reply handlers, after those of CParamInterfaceClient ----------------------------------
    // [main thread]

    // The processor's operation when one is installed.
    virtual CError* onClearClient();
    virtual CError* onStartViz();
    virtual CError* onStopViz();
    // Store the count(s) and raise the event of the same name; a payload cut short changes
    // nothing and raises nothing.
    virtual CError* onUpdateInternalChannelCount();
    virtual CError* onUpdateGroupCount();
    virtual CError* onUpdateIOChannelCounts();
    // Sequence number and rate; stores and raises "update-sample-rate" unless the number is
    // smaller than the last one taken. A rate that is not a positive finite number is refused
    // (a read error), so the editor never divides by it.
    virtual CError* onUpdateSampleRate();
    // The processor reads the payload; without one it is dropped.
    virtual CError* onVizData();
    virtual CError* onExportSlotNames();
    // Sends "import-channel-labels" (run by the label window's button).
    virtual CError* onImportChannelLabels();

    // --- Requests -------------------------------------------------------------------------------

    // Makes a viz id, stores {slot, name} under it and sends "listen-viz" (slot, name, id);
    // kNoId when no id is left. [main thread]
    int32_t listenViz(int32_t slot, const CString& vizName);
    // For a stored id: "unlisten-viz" and forgets it; otherwise nothing. [main thread]
    void unlistenViz(int32_t vizId);
    // "request-viz-data" (client index, rate). [main thread]
    void requestVizData(double rate);
    // The requests of that name with the client index. [main thread]
    void requestExportSlotNames();
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIOChannelCounts();
    void requestSampleRate();

    // --- Access ---------------------------------------------------------------------------------

    // The display name of channel group n (0-based): the group-names parameter's text for it
    // (its value, else its default, else the first default); the number n + 1 while no names are
    // known, or when the name is empty. [main thread]
    CString getGroupName(int32_t n) const;
    // The processor (not owned); the exchange sets and clears it. [main thread]
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* vizProcessor() const { return m_vizProcessor; }

    int32_t intChannelCount() const { return m_intChannelCount; }     // [main thread]
    int32_t groupCount() const { return m_groupCount; }               // [main thread]
    int32_t inputChannelCount() const { return m_inputChannelCount; } // [main thread]
    int32_t outputChannelCount() const { return m_outputChannelCount; }
    int32_t sideChainChannelCount() const { return m_sideChainChannelCount; }
    double sampleRate() const { return m_sampleRate; }
    int32_t lastSampleRateSequence() const { return m_lastSampleRateSequence; }
    bool isVizListening(int32_t vizId) const { return m_vizListenings.find(vizId) != nullptr; }
    int32_t vizListeningCount() const { return m_vizListenings.count(); }

    // CParamInterfaceClient's table, then the ten replies above. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    struct CVizListening {
        int32_t slot = -1;
        CString name;
    };

    // Raises an event of this object with no arguments; its error is returned with a location.
    CError* raise(const char* name, int32_t line);

    int32_t m_vizIdCount = 0;
    CMap<int32_t, CVizListening> m_vizListenings;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr;
    int32_t m_intChannelCount = 2;
    int32_t m_groupCount = 2;
    int32_t m_inputChannelCount = 2;
    int32_t m_outputChannelCount = 2;
    int32_t m_sideChainChannelCount = 0;
    double m_sampleRate = 44100.0;
    int32_t m_lastSampleRateSequence = 0;
    CAudioParamInfo* m_groupNamesInfo = nullptr;
    CAudioParamStorage m_groupNamesValues;
    CGroupNamesParamListener m_groupNamesListener;
};

} // namespace kel
