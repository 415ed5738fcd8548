// A 6 dB/octave one-pole low-pass (type 0), high-pass (1) or high-pass scaled to exactly -3 dB at
// its frequency (2), from "freq". Shared, read-only after init (main thread); generate on any
// thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterLPHP1Gen : public CAudioFilterGen {
public:
    // Reads "type" (0..2). [main thread]
    CError* init() override;
    // Needs "freq"; no stage for 2 f > rate or f <= 0. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

private:
    int32_t m_type = 0;
};

} // namespace kel
