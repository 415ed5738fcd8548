// One undo step as the write path sees it: before a storable parameter's group is written the
// step records the group's old values, after the write its new values. A group already recorded
// in the step keeps its first old values. The undo history builds its steps on this; the write
// path only calls these two operations, inside the parameter's lock.
#pragma once

#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CAudioParam;

class CAudioParamUndoData : public CCheckedObject {
public:
    // [any thread, not audio]
    ~CAudioParamUndoData() override = default;
    // The group's values before a write (group 9999: the whole parameter). [any thread, not audio]
    virtual void recordOldValues(CAudioParam& param, int32_t group) = 0;
    // The group's values after the write. [any thread, not audio]
    virtual void recordNewValues(CAudioParam& param, int32_t group) = 0;
};

} // namespace kel
