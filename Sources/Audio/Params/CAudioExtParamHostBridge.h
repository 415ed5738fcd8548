// The wrapper's road to the host for parameter changes: a host-exposed parameter that was written
// queues a call on the parameter collector, which makes it once the outermost parameter access and
// the last open batch have ended, outside every parameter lock.
#pragma once

#include "Audio/Params/CAudioParamDeferredCall.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CAudioExtParamHostBridge : public CCheckedObject, public CAudioParamDeferredCall {
public:
    // [any thread, not audio]
    ~CAudioExtParamHostBridge() override = default;
    // Passes a normalised value to the host parameter of that index once the host parameters
    // exist. [any thread, not audio]
    virtual void notifyHostParam(int32_t hostIndex, double normalizedValue) = 0;
    // The collector's deferred call is the notification. [any thread, not audio]
    void runDeferredCall(int32_t index, double value) final { notifyHostParam(index, value); }
};

} // namespace kel
