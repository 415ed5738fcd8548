// The fixed half-band all-pass pair of the oversampling filters: one stage holding the "a" and
// "b" chain coefficients. Shared, read-only after init (main thread); generate on any thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterHBFGen : public CAudioFilterGen {
public:
    // Reads "a" and "b" (comma-separated numbers, non-numbers as 0); both non-empty and of the
    // same length. [main thread]
    CError* init() override;
    // One stage; descriptor key n (1..8, the coefficients per chain). Longer lists have no
    // kernel and give no stage. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

private:
    CArray<double> m_a;
    CArray<double> m_b;
};

} // namespace kel
