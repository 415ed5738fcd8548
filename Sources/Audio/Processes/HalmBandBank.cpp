#include "Audio/Processes/HalmBandBank.h"

#include "Audio/Processes/HalmBandBankBody.h"
#include "Core/Base/KelAssert.h"

#include <atomic>

namespace kel {

namespace {

// The widest registers the processor runs the bank on, asked once when the library loads.
const int32_t kBankCpuLanes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return 8;
    return __builtin_cpu_supports("avx") ? 4 : 2;
}();

std::atomic<int32_t> gBankLaneLimit{8};

// The band counts from which the wider registers run. One step of a register is bound by the
// latency of the bands' recurrences more than by its lanes, so a register with idle lanes costs
// hardly more than a full one: measured on a processor with full-width AVX-512, eight lanes ran
// as fast as two from one band and faster from three; four lanes faster than two from three
// bands (on the first processors with AVX, which split a register into two halves, only from
// eight).
constexpr int32_t kBankFourFrom = 3;
constexpr int32_t kBankEightFrom = 1;

} // namespace

void halmBandBankLimitLanes(int32_t lanes) {
    KEL_ASSERT(lanes == 2 || lanes == 4 || lanes == 8);
    gBankLaneLimit.store(lanes, std::memory_order_relaxed);
}

int32_t halmBandBankMaxLanes() {
    const int32_t limit = gBankLaneLimit.load(std::memory_order_relaxed);
    return limit < kBankCpuLanes ? limit : kBankCpuLanes;
}

int32_t halmBandBankLanesFor(int32_t count) {
    const int32_t lanes = halmBandBankMaxLanes();
    if (lanes >= 8 && count >= kBankEightFrom) return 8;
    if (lanes >= 4 && count >= kBankFourFrom) return 4;
    return 2;
}

void runHalmBandBank(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                     const double* in1, int32_t n) {
    KEL_ASSERT(count >= 0 && n >= 0 && form != CDCDAWBiquadForm::kNone);
    if (count <= 0 || n <= 0) return;
    switch (halmBandBankLanesFor(count)) {
    case 8:
        runHalmBandBankAvx512(form, bands, count, in0, in1, n);
        break;
    case 4:
        runHalmBandBankAvx(form, bands, count, in0, in1, n);
        break;
    default:
        bankRun<dcdaw::F64x2>(form, bands, count, in0, in1, n);
        break;
    }
}

} // namespace kel
