// The group-solo bypass switch: 1.0 while no channel group is soloed (the solo flag of a group is
// its first value, soloed from 0.5 on), else 0.0. One source, the solo flags per group; the switch
// always lands in group 0 of the destination, whatever group was written.
// Made by its definition "audio:param-filter-bypass-group-solo" when a process is created; runs on the thread
// that writes a source.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"

namespace kel {

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    CAudioParamFilterBypassGroupSolo() = default;           // [any thread, not audio]
    ~CAudioParamFilterBypassGroupSolo() override = default; // [any thread, not audio]

    int32_t getSourceCount() const override { return 1; }      // [any thread]
    int32_t getDestinationCount() const override { return 1; } // [any thread]

protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-group-solo". [main thread]
class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
public:
    // A new, inactive CAudioParamFilterBypassGroupSolo, or null when memory is exhausted. [any thread, not
    // audio]
    CAudioParamFilter* newFilter() const override;
};

} // namespace kel
