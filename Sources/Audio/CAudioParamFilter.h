// A parameter filter: derives the values of destination parameters from one source parameter
// (bypass by group solo, mid/side pairing, oversampling). The write path of the source runs it
// after the listeners, inside the source's lock, on the writer's thread. This is the part of a
// filter that parameters call; the filters themselves build on it.
#pragma once

#include "Core/Base/CCheckedObject.h"

namespace kel {

class CAudioParamLock;
class CAudioParamUpdate;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject {
public:
    // [any thread, not audio]
    ~CAudioParamFilter() override = default;
    // Maps one write of the source onto the destinations, with the source's lock and the
    // writer's context. [any thread, not audio]
    virtual void run(CAudioParamLock& lock, const CAudioParamUpdate& update,
                     const CAudioParamChangeContext& context) = 0;
};

} // namespace kel
