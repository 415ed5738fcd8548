/*
 * Picks the blend kernels for this processor: the feature bits are read once, each vector getter
 * tests them before handing out its table, and blendKernels keeps the first set that passes.
 */
#include "Other/RasterBlend.h"

#include "FFT/CHostCpuInfo.h"
#include "FFT/CProcessorInfo.h"
#include "FFT/VecTypes.h"
#include "Other/RasterBlendBody.h"

namespace kel {

// These return their table without a feature test, so go through the getters below.
const CBlendKernels& ssse3BlendKernelsUnchecked();
const CBlendKernels& avx2BlendKernelsUnchecked();

namespace {

const CBlendKernels kBlendScalar{"scalar", &blendbody::scalarConst, &blendbody::scalarRow};

// Detected once; a function-local static is initialised once even when render workers race.
uint64_t rasterBlendHostFeatures() {
    static const uint64_t features = CProcessorInfo::detect(CHostCpuInfo::instance()).features;
    return features;
}

} // namespace

const CBlendKernels& scalarBlendKernels() {
    return kBlendScalar;
}

const CBlendKernels* ssse3BlendKernels() {
    return (rasterBlendHostFeatures() & vecFeatureSsse3) ? &ssse3BlendKernelsUnchecked() : nullptr;
}

const CBlendKernels* avx2BlendKernels() {
    const uint64_t need = vecFeatureAvx2Group | vecFeatureAvxOsEnabled;
    // Both bits are required; a plain non-zero test would pass with one alone.
    return (rasterBlendHostFeatures() & need) == need ? &avx2BlendKernelsUnchecked() : nullptr;
}

const CBlendKernels& blendKernels() {
    // Ordered from widest to narrowest; the lambda runs on the first call only.
    static const CBlendKernels* selected = [] {
        if (const CBlendKernels* k = avx2BlendKernels()) return k;
        if (const CBlendKernels* k = ssse3BlendKernels()) return k;
        return &kBlendScalar;
    }();
    return *selected;
}

} // namespace kel
