// The carrier of posted event calls to one thread: an object of the tree that owns a bridge hands
// it argument maps from any thread, and the bridge delivers each one later, once, on its own
// thread, to its owner. Implemented by the editor's event bridge.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Objects/CAttrValue.h"

namespace kel {

class CError;

class CObjectEventBridge : public CCheckedObject {
public:
    // Copies the argument map before it returns; the caller keeps and reuses its map.
    // [any thread, not audio]
    virtual CError* postEvent(CAttrMap& arguments) = 0;
};

} // namespace kel
