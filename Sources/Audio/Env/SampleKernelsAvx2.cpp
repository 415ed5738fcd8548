// The four-lane width of the sample loops: built with AVX2 (and without fused multiply-add), called
// only where the processor has AVX2.
#include "Audio/Env/SampleKernelsBody.h"

namespace kel {

#if defined(__AVX2__)
void sampleInAvx2(const CSampleInJob& job) {
    samplekernels::runSampleIn<samplekernels::V4>(job);
}

void sampleOutAvx2(const CSampleOutJob& job) {
    samplekernels::runSampleOut<samplekernels::V4>(job);
}
#else
// A build for another processor family: the one-lane loops (never chosen there).
void sampleInAvx2(const CSampleInJob& job) {
    samplekernels::runSampleIn<samplekernels::S1>(job);
}

void sampleOutAvx2(const CSampleOutJob& job) {
    samplekernels::runSampleOut<samplekernels::S1>(job);
}
#endif

} // namespace kel
