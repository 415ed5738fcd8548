// One Kaiser-windowed sinc low-pass FIR stage from "length" (seconds), "freq" (cut-off, Hz) and
// "beta"; the stage's half-length is added to the list's latency. Shared and read-only; generate
// runs on any thread (the FIR module designs outside steady-state processing).
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterFIRLPGen : public CAudioFilterGen {
public:
    // Longest half-length designed, in taps: a bound on what one design may allocate.
    static constexpr int32_t kMaxHalfLength = 1 << 20;

    // Needs "length", "freq" and "beta". No stage for a cut-off or length that is not positive
    // or a half-length beyond kMaxHalfLength. Never uses the context. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    // The modified Bessel function of order 0 (Abramowitz and Stegun 9.8.1 and 9.8.2). [any thread]
    static double besselI0(double x);
};

} // namespace kel
