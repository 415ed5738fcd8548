/*
 * Picks the shading kernels for this processor. The getters test the cached feature bits before
 * returning a vector table, and shadeKernels settles on one set at its first call, so later calls
 * only read a pointer.
 */
#include "Other/RasterShade.h"

#include "FFT/CHostCpuInfo.h"
#include "FFT/CProcessorInfo.h"
#include "FFT/VecTypes.h"
#include "Other/RasterShadeBody.h"

namespace kel {

// Unchecked means that the caller must have tested the processor's features first.
const CShadeKernels& sse41ShadeKernelsUnchecked();
const CShadeKernels& avx2ShadeKernelsUnchecked();

namespace {

const CShadeKernels kShadeScalar{"scalar", &shadebody::scalarLight, &shadebody::scalarScale,
                                 &shadebody::scalarLightWeights, &shadebody::scalarLightWeighted};

// Detected once; a function-local static is initialised once even when render workers race.
uint64_t rasterShadeHostFeatures() {
    static const uint64_t features = CProcessorInfo::detect(CHostCpuInfo::instance()).features;
    return features;
}

} // namespace

const CShadeKernels& scalarShadeKernels() {
    return kShadeScalar;
}

const CShadeKernels* sse41ShadeKernels() {
    // Null tells the caller that this set cannot run here; shadeKernels then tries the next one.
    return (rasterShadeHostFeatures() & vecFeatureSse41) ? &sse41ShadeKernelsUnchecked() : nullptr;
}

const CShadeKernels* avx2ShadeKernels() {
    const uint64_t need = vecFeatureAvx2Group | vecFeatureAvxOsEnabled;
    return (rasterShadeHostFeatures() & need) == need ? &avx2ShadeKernelsUnchecked() : nullptr;
}

const CShadeKernels& shadeKernels() {
    static const CShadeKernels* selected = [] {
        if (const CShadeKernels* k = avx2ShadeKernels()) return k;
        if (const CShadeKernels* k = sse41ShadeKernels()) return k;
        // The scalar set needs no feature bit, so the selection always ends with a usable table.
        return &kShadeScalar;
    }();
    return *selected;
}

} // namespace kel
