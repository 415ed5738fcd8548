// The 128-bit variants: Baseline (SSE2 only, runs on every x86-64 processor), Ssse3 and
// Sse41. Compiled with the default x86-64 flags.
#include "FFT/FftVariantBody.h"

namespace kel {

constinit const VecVariantTable vecVariantBaseline =
    fftimpl::body128::makeVariantTable<fftimpl::body128::TraitsBaseline>("baseline");
constinit const VecVariantTable vecVariantSsse3 =
    fftimpl::body128::makeVariantTable<fftimpl::body128::TraitsSsse3>("ssse3");
constinit const VecVariantTable vecVariantSse41 =
    fftimpl::body128::makeVariantTable<fftimpl::body128::TraitsSse41>("sse41");

} // namespace kel
