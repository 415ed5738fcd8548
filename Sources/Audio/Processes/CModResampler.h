// One side of the oversampling: a chain of factor-2 stages between the host rate and the rate
// the equaliser runs at. The upsampler's stages each stuff zeros and filter the images away; the
// downsampler's each filter the band above the lower rate away and drop every other sample. The
// stage nearest to the host rate has the steep filter, the others the soft one. The chain follows
// the oversampling mode and the host's choice; only the stages that differ are built or taken
// down, inside block preparation on the thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessDefOf.h"
#include "Audio/Processes/CModProcessSeq.h"

#include <cstdint>

namespace kel {

class CAudioParamStorage;

class CModResampler : public CModProcessSeq {
public:
    // The most stages a chain gets (8X).
    static constexpr int32_t kMaxStages = 3;

    // Empty (a pass-through) until its first update; numbered child names. [audio thread]
    CModResampler();
    // [audio thread]
    ~CModResampler() override = default;

    // Reads "is-upsampler" and resolves the stage definitions: the converter
    // ("shared::audio.modUpsamplerInterpolator" or "shared::audio.modDownsamplerDecimator"), the
    // upsampling and downsampling steep filters and the soft filter, in that order; the first that
    // is missing fails, its error chained with this location. [main thread]
    CError* init() override;
    // With an input: brings the chain to the stage count of the mode and host values (at most
    // kMaxStages), removing whole stages at its far end from the host rate or adding them there.
    // A stage that cannot be made is taken out again: tried at the next block when the parameters
    // were busy, else at the next change of mode or host value. [audio thread]
    void update() override;
    // Slot 0 ("mode") and slot 1 ("host-mode"). [audio thread]
    void bindParams() override;
    // Fixes the chain at a stage count (at most kMaxStages) whatever the mode and host values
    // say, from the next update on; a negative count follows them again. The oversampling section
    // holds each of its chains at the factor it was built for, so that the chain being faded out
    // keeps running as it was. [audio thread]
    void holdStages(int32_t stages);

    // The number of factor-2 stages for a mode and a host value: mode 1 to 4 (1X to 8X) give
    // mode - 1 unless the host value is negative; "Auto" (0) and negative host values give
    // |host|. [any thread]
    static int32_t stageCount(int32_t mode, int32_t host);
    // The stage count a mode and a host-mode slot select at (group, element): their values
    // rounded half away from zero (mode 1 and host 0 when a slot holds no value), through
    // stageCount, at most kMaxStages. [audio thread]
    static int32_t selectedStages(const CAudioParamStorage* mode, const CAudioParamStorage* host,
                                  int32_t group, int32_t element);

    bool isUpsampler() const { return m_isUpsampler; } // [audio thread]

private:
    // Adds one stage at the far end of the chain; false when one of its children could not be
    // made (the chain is then as before). [audio thread]
    bool addStage(bool* retryLater);

    const CAudioParamStorage* m_modeValue = nullptr;
    uint32_t m_modeChanged = 0;
    const CAudioParamStorage* m_hostValue = nullptr;
    uint32_t m_hostChanged = 0;
    bool m_isUpsampler = false;
    const CAudioProcessDefBase* m_converterDef = nullptr;
    const CAudioProcessDefBase* m_upSteepDef = nullptr;
    const CAudioProcessDefBase* m_downSteepDef = nullptr;
    const CAudioProcessDefBase* m_softDef = nullptr;
    uint8_t m_retryDue = 0; // set by the retry timer after a stage could not be made
    bool m_retryPending = false;
    int32_t m_heldStages = -1;
    uint8_t m_holdChanged = 0; // set by a timer so that a new hold reaches update
};

// The definition of a resampler, type "audio:modResampler". Built with the definition tree on the
// main thread, read-only afterwards.
class CModResamplerDef : public CAudioProcessDefOf<CModResampler> {
public:
    // Adds to counts (by order, CFFTPool::kOrderCount entries) the FFT objects the linear-phase
    // filters of this resampler's longest chain hold for `channels` channels at a host rate,
    // twice over: while a chain or a filter is replaced, the old and the new run side by side.
    // The main thread reserves them so that the render thread never waits for one. [main thread]
    void addFFTNeeds(double hostRate, int32_t channels, int32_t* counts) const;
};

} // namespace kel
