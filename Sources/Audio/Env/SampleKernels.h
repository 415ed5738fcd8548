// The sample loops at an instance's edges, run for every sample of every render call: host samples
// in (widened to double, a sample beyond a limit or not finite replaced by 0, the denormal noise
// added), the graph's result out (scaled by a gain curve, narrowed, a sample that is not finite
// replaced by 0), and the denormal noise itself. Each loop runs on the widest registers the
// processor has, chosen once when the library loads: eight doubles (AVX-512 F, DQ and VL), four
// (AVX2), two (SSE2) or one. Every width gives the scalar rules' results to the bit; tests limit
// the width to check the narrower forms.
#pragma once

#include "Audio/Env/DenormalNoise.h"

#include <cstddef>
#include <cstdint>

namespace kel {

// destination[j] for j < count, from source[j * stride] (float or double; a null source: nothing
// but the noise, or nothing at all without noise):
//   x = the sample widened to double; when check, x becomes 0 unless |x| <= limit (so NaN and
//   the infinities become 0); with noise, x + the next noise value.
// The noise draws ceil(count / 4) steps from the state, as generateDenormalNoise does.
// [audio thread]
void convertSamplesIn(const void* source, bool isDouble, size_t stride, double* destination, int32_t count,
                      bool check, double limit, CDenormalNoiseState* noise);

// destination[j * stride] for j < count (float or double): x = source[j], times gains[j] when
// gains is given, narrowed to float for a float destination; 0 in place of a result that is not
// finite (narrowing can overflow a finite double). [audio thread]
void convertSamplesOut(const double* source, const double* gains, void* destination, bool isDouble,
                       size_t stride, int32_t count);

// The widest registers the loops run on here: 1, 2, 4 or 8 doubles, what the processor has
// within the limit. [any thread]
int32_t sampleKernelLanes();
// Limits the width to lanes (1, 2, 4 or 8; 8 lifts the limit); for tests of the narrower forms.
// [any thread]
void sampleKernelsLimitLanes(int32_t lanes);

// --- For the width units ----------------------------------------------------------------------------

// One input loop: source as above (null: noise only), noiseWords the step outputs whose fields
// are the noise values in order (null: no noise).
struct CSampleInJob {
    const void* source = nullptr;
    bool isDouble = false;
    size_t stride = 1;
    double* destination = nullptr;
    int32_t count = 0;
    bool check = false;
    double limit = 0.0;
    const uint64_t* noiseWords = nullptr;
};

// One output loop.
struct CSampleOutJob {
    const double* source = nullptr;
    const double* gains = nullptr;
    void* destination = nullptr;
    bool isDouble = false;
    size_t stride = 1;
    int32_t count = 0;
};

// The width units' entry points. [audio thread]
void sampleInAvx2(const CSampleInJob& job);
void sampleOutAvx2(const CSampleOutJob& job);
void sampleInAvx512(const CSampleInJob& job);
void sampleOutAvx512(const CSampleOutJob& job);

} // namespace kel
