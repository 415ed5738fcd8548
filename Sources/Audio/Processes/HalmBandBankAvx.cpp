// The band bank on four-lane registers; built with AVX and without FMA (the kernels' CMake list).
#include "Audio/DCDAW/DCDAWSimdAvx.h"
#include "Audio/Processes/HalmBandBankBody.h"

namespace kel {

void runHalmBandBankAvx(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                        const double* in1, int32_t n) {
    bankRun<dcdaw::F64x4>(form, bands, count, in0, in1, n);
}

} // namespace kel
