// The Avx variant's wide form, compiled with AVX-512 F, DQ and VL and without FMA: the Avx
// variant's records, tables and results, with its medium FFT, split and merge on 512-bit
// vectors. Only its table is visible outside, and it is constant-initialised: no code of
// this unit runs unless the dispatch selects it on a processor that has those instructions.
#define KEL_FFT_BODY bodyAvx512 // before any include of the shared bodies
#include "FFT/FftVariantBody.h"

namespace kel {

constinit const VecVariantTable vecVariantAvx512 =
    fftimpl::bodyAvx512::makeVariantTable<fftimpl::bodyAvx512::TraitsAvx512>("avx512");

} // namespace kel
