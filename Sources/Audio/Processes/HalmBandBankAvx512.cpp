// The band bank on eight-lane registers; built with AVX-512 F/DQ/VL and without FMA (the kernels'
// CMake list).
#include "Audio/DCDAW/DCDAWSimdAvx512.h"
#include "Audio/Processes/HalmBandBankBody.h"

namespace kel {

void runHalmBandBankAvx512(CDCDAWBiquadForm form, CHalmBankBand* bands, int32_t count, const double* in0,
                           const double* in1, int32_t n) {
    bankRun<dcdaw::F64x8>(form, bands, count, in0, in1, n);
}

} // namespace kel
