#include "Audio/Env/SampleKernels.h"

#include "Audio/Env/SampleKernelsBody.h"
#include "Core/Base/KelAssert.h"

#include <algorithm>
#include <atomic>

namespace kel {

namespace {

using namespace samplekernels;

// The widest registers the processor runs the loops on, asked once when the library loads.
const int32_t kCpuLanes = [] {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
#endif
#if defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}();

std::atomic<int32_t> gLaneLimit{8};

// Samples per run of noise steps: a multiple of four, so that splitting a request into runs takes
// the steps a single run would. Short enough that the vector loop of one run overlaps the serial
// steps of the next in the processor's reordering window.
constexpr int32_t kNoiseRun = 128;

void runIn(const CSampleInJob& job) {
    switch (sampleKernelLanes()) {
    case 8:
        sampleInAvx512(job);
        break;
    case 4:
        sampleInAvx2(job);
        break;
#if defined(__SSE2__)
    case 2:
        runSampleIn<V2>(job);
        break;
#endif
    default:
        runSampleIn<S1>(job);
        break;
    }
}

} // namespace

int32_t sampleKernelLanes() {
    const int32_t limit = gLaneLimit.load(std::memory_order_relaxed);
    return limit < kCpuLanes ? limit : kCpuLanes;
}

void sampleKernelsLimitLanes(int32_t lanes) {
    KEL_ASSERT(lanes == 1 || lanes == 2 || lanes == 4 || lanes == 8);
    gLaneLimit.store(lanes, std::memory_order_relaxed);
}

void convertSamplesIn(const void* source, bool isDouble, size_t stride, double* destination, int32_t count,
                      bool check, double limit, CDenormalNoiseState* noise) {
    if (count <= 0) return;
    CSampleInJob job;
    job.isDouble = isDouble;
    job.stride = stride;
    job.check = check;
    job.limit = limit;
    if (!noise) {
        if (!source) return;
        job.source = source;
        job.destination = destination;
        job.count = count;
        runIn(job);
        return;
    }
    uint64_t words[kNoiseRun / 4];
    job.noiseWords = words;
    for (int32_t at = 0; at < count; at += kNoiseRun) {
        job.count = std::min(kNoiseRun, count - at);
        fillDenormalNoiseWords(*noise, words, (job.count + 3) / 4);
        if (source) {
            const size_t offset = size_t(at) * stride;
            job.source = isDouble ? static_cast<const void*>(static_cast<const double*>(source) + offset)
                                  : static_cast<const void*>(static_cast<const float*>(source) + offset);
        }
        job.destination = destination + at;
        runIn(job);
    }
}

void convertSamplesOut(const double* source, const double* gains, void* destination, bool isDouble,
                       size_t stride, int32_t count) {
    if (count <= 0) return;
    CSampleOutJob job;
    job.source = source;
    job.gains = gains;
    job.destination = destination;
    job.isDouble = isDouble;
    job.stride = stride;
    job.count = count;
    switch (sampleKernelLanes()) {
    case 8:
        sampleOutAvx512(job);
        break;
    case 4:
        sampleOutAvx2(job);
        break;
#if defined(__SSE2__)
    case 2:
        runSampleOut<V2>(job);
        break;
#endif
    default:
        runSampleOut<S1>(job);
        break;
    }
}

} // namespace kel
