#include "Audio/Processes/CModAbs.h"

#include "Audio/Processes/CModModuleSupport.h"

#include <cmath>

namespace kel {

void CModAbsModule::process() {
    const double* in = modInputBuffer(*this, 0);
    double* out = modNewBuffer(*this);
    for (int32_t i = 0; i < blockLength; ++i) out[i] = std::fabs(in[i]);
    outputs[0].buffer = out;
}

} // namespace kel
