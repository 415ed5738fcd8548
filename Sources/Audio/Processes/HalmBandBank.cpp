#include "Audio/Processes/HalmBandBank.h"

#include "Audio/Processes/HalmBandBankBody.h"
#include "Core/Base/KelAssert.h"

#include <atomic>

namespace kel {

namespace {

// Whether the processor runs AVX, asked once when the library loads.
const bool kBankHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

std::atomic<bool> gBankWideLanes{true};

constexpr int32_t kBankWideFrom = 8;

} // namespace

void halmBandBankUseWideLanes(bool enabled) {
    gBankWideLanes.store(enabled, std::memory_order_relaxed);
}

bool halmBandBankWideLanes() {
    return kBankHasAvx && gBankWideLanes.load(std::memory_order_relaxed);
}

void runHalmBandBank(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                     const double* in1, int32_t n) {
    KEL_ASSERT(count >= 0 && n >= 0 && form != CDCDAWBiquadForm::kNone);
    if (count <= 0 || n <= 0) return;
    // Fewer bands than two full four-lane registers leave too many lanes idle: two-lane registers
    // measured faster there.
    if (count >= kBankWideFrom && halmBandBankWideLanes()) {
        runHalmBandBankAvx(form, bands, count, in0, in1, n);
    } else {
        bankRun<dcdaw::F64x2>(form, bands, count, in0, in1, n);
    }
}

} // namespace kel
