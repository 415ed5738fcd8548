// The generator of "Off": no stage and no latency, so the module using it passes audio through.
// Shared and read-only like every generator.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

class CAudioFilterBypassGen : public CAudioFilterGen {
public:
    // Does nothing. [audio thread]
    void generate(CDCDAWKernelList&, const CAudioFilterGenParams&, CDCDAWContext*, double) const override {}
};

} // namespace kel
