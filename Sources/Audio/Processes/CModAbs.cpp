/*
 * Takes the absolute value of input 0 into a new buffer, which output 0 names before its samples
 * exist: they are written later if the band queue takes the block, otherwise at once.
 */
#include "Audio/Processes/CModAbs.h"

#include "Audio/Processes/CModModuleSupport.h"
#include "Audio/Processes/HalmBandBankExecutor.h"

#include <cmath>

namespace kel {

void CModAbsModule::computeQueued(const CAudioBandItem& item) {
    const double* in = item.in[0];
    double* out = item.out;
    for (int32_t i = 0; i < item.frames; ++i) out[i] = std::fabs(in[i]);
}

void CModAbsModule::process() {
    CAudioBandItem item{computeQueued, this, kHalmBandAbs, blockLength};
    item.in[0] = modInputBuffer(*this, 0);
    item.out = modNewBuffer(*this);
    outputs[0].buffer = item.out;
    if (!halmBandQueue(item)) computeQueued(item);
}

} // namespace kel
