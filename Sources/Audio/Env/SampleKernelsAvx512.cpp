// The eight-lane width of the sample loops: built with AVX-512 F, DQ and VL (and without fused
// multiply-add), called only where the processor has them.
#include "Audio/Env/SampleKernelsBody.h"

namespace kel {

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
void sampleInAvx512(const CSampleInJob& job) {
    samplekernels::runSampleIn<samplekernels::V8>(job);
}

void sampleOutAvx512(const CSampleOutJob& job) {
    samplekernels::runSampleOut<samplekernels::V8>(job);
}
#else
// A build for another processor family: the one-lane loops (never chosen there).
void sampleInAvx512(const CSampleInJob& job) {
    samplekernels::runSampleIn<samplekernels::S1>(job);
}

void sampleOutAvx512(const CSampleOutJob& job) {
    samplekernels::runSampleOut<samplekernels::S1>(job);
}
#endif

} // namespace kel
