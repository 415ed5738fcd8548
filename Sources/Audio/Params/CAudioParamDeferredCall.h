// A call the parameter collector makes once the outermost parameter access and the last open
// batch have ended, outside every parameter lock: notifications of the host, and work that takes
// locks a writer must not hold (an application-data store's).
#pragma once

#include <cstdint>

namespace kel {

class CAudioParamDeferredCall {
public:
    // The queued call with the values it was queued with. [any thread, not audio]
    virtual void runDeferredCall(int32_t index, double value) = 0;

protected:
    ~CAudioParamDeferredCall() = default;
};

} // namespace kel
