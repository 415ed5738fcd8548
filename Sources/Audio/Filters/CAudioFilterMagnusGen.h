// One second-order peaking (types 0-2) or band-pass (types 3-5) stage whose magnitude matches an
// analog prototype at DC, at the centre and at the Nyquist frequency (types 1 and 4 also at a
// quarter of the rate), so bands near the top keep their analog shape. Shared, read-only after
// init (main thread); generate runs on any thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterMagnusGen : public CAudioFilterGen {
public:
    // Reads "type" (0..5). [main thread]
    CError* init() override;
    // Needs "freq", "gain" and "bw". No stage for 2 f > rate, f <= 0, a bandwidth that is not
    // positive, or a design that would not be finite. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    // The unnormalised coefficients (b0, b1, b2, a0, a1, a2) of a type for f0 / rate = f; false
    // when the design is not finite. [any thread]
    static bool design(int32_t type, double f, double G, double B, double out[6]);

private:
    int32_t m_type = 0;
};

} // namespace kel
