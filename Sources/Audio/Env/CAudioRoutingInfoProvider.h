// The master registry's road to the plug-in wrapper for routing: after a preset's items or a
// master reset were written, the channel configuration and channel labels that follow from the
// routing parameters are recomputed. The wrapper implements it and hands it to the master registry
// when an instance starts; the registry calls it on the main thread with its own locks held.
#pragma once

#include "Core/Base/CCheckedObject.h"

namespace kel {

class CAudioParamUndoData;
class CAudioParamUpdateList;

class CAudioRoutingInfoProvider : public CCheckedObject {
public:
    // [main thread]
    ~CAudioRoutingInfoProvider() override = default;
    // Recomputes the routing from the routing parameters just written. The parameters it derives
    // are written with undoData (recorded into that step; null records nothing) and deferredList
    // (their copies for the render thread join it; null posts them at once). [main thread]
    virtual void updateRouting(CAudioParamUndoData* undoData, CAudioParamUpdateList* deferredList) = 0;
};

} // namespace kel
