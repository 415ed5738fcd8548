// The Avx variant, compiled with -mavx -mno-fma. Only its table is visible outside, and it
// is constant-initialised: no code of this unit runs unless the Avx variant is selected.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftVariantBody.h"

namespace kel {

constinit const VecVariantTable vecVariantAvx =
    fftimpl::bodyAvx::makeVariantTable<fftimpl::bodyAvx::TraitsAvx>("avx");

} // namespace kel
