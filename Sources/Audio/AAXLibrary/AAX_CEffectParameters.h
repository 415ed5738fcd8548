// The general parameters object: answers every parameter query of the host from the host
// parameters in its parameter set, makes the host wrappers when the host attaches its controller
// and drops them when it detaches, and gives fixed answers to what a plug-in does not provide. The
// product's parameters object derives from it and replaces the instance set-up, notifications,
// automation write-back, field reset and the chunk operations.
//
// Threads: the host calls everything on its main thread except acceptHostParamValue, which may
// come from its automation thread. No locking here.
#pragma once

#include "Audio/AAXLibrary/AAX_CPacketSender.h"
#include "Audio/AAXLibrary/AAX_CParameterSet.h"
#include "Audio/AAXLibrary/AAX_IEffectParameters.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>

namespace kel {

class AAX_VAutomationDelegate;
class AAX_VController;
class AAX_VTransport;

class AAX_CEffectParameters : public AAX_IEffectParameters {
public:
    // Empty parameter set, no wrappers, change count 0. [main thread]
    AAX_CEffectParameters();
    // Parameters still in the set go with it. [main thread]
    ~AAX_CEffectParameters() override;

    // [main thread] for every operation below unless tagged otherwise; results are the host
    // codes of the binding (kAAX_NoSuchParameter for an identifier the set does not hold).
    // Makes the wrappers (each without a host interface when controller is null), then
    // setUpInstance; its result.
    AAX_Result attachController(IACFUnknown* controller) override;
    // Destroys every host parameter and the wrappers. 0.
    AAX_Result detachController() override;
    // 'ASPv' reaches a "PreviewID" parameter when there is one. 0.
    AAX_Result onHostNotification(uint32_t type, const void* data, uint32_t size) override;
    AAX_Result countHostParams(int32_t* count) const override;
    AAX_Result findMasterBypassId(AAX_IString* identifier) const override;
    AAX_Result isHostParamAutomatable(const char* identifier, bool* automatable) const override;
    AAX_Result hostParamStepCount(const char* identifier, int32_t* steps) const override;
    AAX_Result hostParamName(const char* identifier, AAX_IString* name) const override;
    // The longest line of the short name that fits length, else its first length characters.
    AAX_Result hostParamNameToFit(const char* identifier, AAX_IString* name, int32_t length) const override;
    AAX_Result hostParamDefault(const char* identifier, double* normalized) const override;
    AAX_Result setHostParamDefault(const char* identifier, double normalized) override;
    AAX_Result hostParamKind(const char* identifier, int32_t* kind) const override;
    AAX_Result hostParamLayout(const char* identifier, int32_t* layout) const override;
    AAX_Result findHostParam(const char* identifier, AAX_IParameter** parameter) override;
    AAX_Result hostParamPosition(const char* identifier, int32_t* index) const override;
    AAX_Result hostParamIdAt(int32_t index, AAX_IString* identifier) const override;
    AAX_Result hostParamValueInfo(const char* identifier, int32_t selector, int32_t* value) const override;
    // kAAX_ConversionFailed (out untouched) for text the parameter cannot read.
    AAX_Result hostParamValueFromText(const char* identifier, double* normalized,
                                      const AAX_IString& text) const override;
    AAX_Result hostParamTextFromValue(const char* identifier, double normalized, AAX_IString* text,
                                      int32_t length) const override;
    AAX_Result hostParamCurrentText(const char* identifier, AAX_IString* text, int32_t length) const override;
    AAX_Result hostParamCurrentValue(const char* identifier, double* normalized) const override;
    AAX_Result requestHostParamValue(const char* identifier, double normalized) override;
    AAX_Result requestHostParamDelta(const char* identifier, double delta) override;
    AAX_Result beginHostParamEdit(const char* identifier) override;
    AAX_Result endHostParamEdit(const char* identifier) override;
    AAX_Result noteHostParamEdit(const char* identifier, bool touched) override;
    // The host's automation answer: stored in the host parameter. [any thread, not audio]
    AAX_Result acceptHostParamValue(const char* identifier, double normalized, int32_t source) override;
    AAX_Result acceptHostParamDelta(const char* identifier, double delta) override;
    AAX_Result sendDirtyPackets() override;
    // Zeroes the field. 0.
    AAX_Result fillInstanceData(int32_t fieldIndex, void* data, uint32_t size) override;
    // The base offers no chunk of its own: no chunk, and kAAX_Unavailable for the rest.
    AAX_Result stateChunkCount(int32_t* count) const override;
    AAX_Result stateChunkId(int32_t index, uint32_t* chunkId) const override;
    AAX_Result stateChunkSize(uint32_t chunkId, uint32_t* size) override;
    AAX_Result copyStateChunk(uint32_t chunkId, void* chunk) override;
    AAX_Result applyStateChunk(uint32_t chunkId, const void* chunk) override;
    AAX_Result compareStateChunk(const void* chunk, bool* equal) override;
    AAX_Result stateChangeCount(int32_t* count) const override;
    AAX_Result onIdleTimer() override { return kAAX_Success; }
    AAX_Result curvePoints(uint32_t, const float*, uint32_t, float*) const override {
        return kAAX_Unavailable;
    }
    AAX_Result exportCustomBlock(uint32_t blockId, uint32_t size, void* data, uint32_t* written) override;
    AAX_Result importCustomBlock(uint32_t, uint32_t, const void*) override { return kAAX_Success; }
    AAX_Result exchangeMidiData() override { return kAAX_Success; }
    AAX_Result renderSplitPath(const void*) override { return kAAX_Unavailable; }
    AAX_Result onMidiNodesChanged(int32_t, const void*) override { return kAAX_Success; }
    AAX_Result onControlMidiNodesChanged(uint32_t, const void*) override { return kAAX_Success; }
    AAX_Result curveMeterIds(uint32_t, uint32_t*, uint32_t*) const override { return kAAX_Unavailable; }
    AAX_Result curveDisplayRange(uint32_t, float*, float*, float*, float*) const override {
        return kAAX_Unavailable;
    }

    // The instance's own set-up, run by attachController once the wrappers exist. 0 here.
    virtual AAX_Result setUpInstance() { return kAAX_Success; }

    // Null before attachController and after detachController. [main thread]
    AAX_VController* controller() const { return m_controller.get(); }
    AAX_VTransport* transport() const { return m_transport.get(); }
    AAX_VAutomationDelegate* automationDelegate() const { return m_automation.get(); }
    AAX_CParameterSet& parameterSet() { return m_parameters; }
    const AAX_CParameterSet& parameterSet() const { return m_parameters; }

private:
    // Counted by the host's automation thread and the main thread alike.
    std::atomic<int32_t> m_changeCount{0};
    int32_t m_chunkedParamCount = 0;
    AAX_CPacketSender m_packetSender;
    AAX_CParameterSet m_parameters;
    std::set<std::string> m_filteredIds;
    std::unique_ptr<AAX_VController> m_controller;
    std::unique_ptr<AAX_VTransport> m_transport;
    std::unique_ptr<AAX_VAutomationDelegate> m_automation;
};

} // namespace kel
