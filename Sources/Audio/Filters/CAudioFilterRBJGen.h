// One second-order stage from "freq", "gain" and "bw" with the bilinear-transform cookbook formulas
// for eleven response types. Shared, read-only after init (main thread); generate runs on any
// thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterRBJGen : public CAudioFilterGen {
public:
    // Reads "type" (0..10), "is-q", "is-type2", "is-inverted", "is-gain-q". [main thread]
    CError* init() override;
    // Needs "freq", "gain" and "bw". No stage for 2 f > rate, f <= 0, a Q that is not a positive
    // finite number, or a design that would not be finite. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    int32_t type() const { return m_type; } // [any thread]

private:
    int32_t m_type = 0;
    bool m_isQ = false;
    bool m_isType2 = false;
    bool m_isInverted = false;
    bool m_isGainQ = false;
};

} // namespace kel
