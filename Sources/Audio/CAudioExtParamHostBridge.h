// The wrapper's road to the host for parameter changes: a host-exposed parameter that was written
// queues a call on the parameter collector, which makes it once the outermost parameter access and
// the last open batch have ended, outside every parameter lock.
#pragma once

#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CAudioExtParamHostBridge : public CCheckedObject {
public:
    // [any thread, not audio]
    ~CAudioExtParamHostBridge() override = default;
    // Passes a normalised value to the host parameter of that index once the host parameters
    // exist. [any thread, not audio]
    virtual void notifyHostParam(int32_t hostIndex, double normalizedValue) = 0;
};

} // namespace kel
