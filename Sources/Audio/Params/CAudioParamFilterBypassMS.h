// The mid/side bypass switch: 0.0 while two channels of the written group share a mid/side pair
// number (rounded, 1 and up), else 1.0. One source, per channel its pair number (0 for none);
// the switch lands in the group that was written.
// Made by its definition "audio:param-filter-bypass-ms" when a process is created; runs on the thread that
// writes a source.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"

namespace kel {

class CAudioParamFilterBypassMS : public CAudioParamFilter {
public:
    CAudioParamFilterBypassMS() = default;           // [any thread, not audio]
    ~CAudioParamFilterBypassMS() override = default; // [any thread, not audio]

    int32_t getSourceCount() const override { return 1; }      // [any thread]
    int32_t getDestinationCount() const override { return 1; } // [any thread]

protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-ms". [main thread]
class CAudioParamFilterBypassMSDef : public CAudioParamFilterDef {
public:
    // A new, inactive CAudioParamFilterBypassMS, or null when memory is exhausted. [any thread, not audio]
    CAudioParamFilter* newFilter() const override;
};

} // namespace kel
