// The oversampling bypass switch: 1.0 when oversampling cannot take effect, that is for "1X"
// (1) unless the host mode is negative, and for "Auto" (0) while the host mode is 0; else 0.0.
// Two sources, the oversampling setting and the host oversampling mode, read from group 0;
// writes of other groups change nothing.
// Made by its definition "audio:param-filter-bypass-os" when a process is created; runs on the thread that
// writes a source.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"

namespace kel {

class CAudioParamFilterBypassOS : public CAudioParamFilter {
public:
    CAudioParamFilterBypassOS() = default;           // [any thread, not audio]
    ~CAudioParamFilterBypassOS() override = default; // [any thread, not audio]

    int32_t getSourceCount() const override { return 2; }      // [any thread]
    int32_t getDestinationCount() const override { return 1; } // [any thread]

protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-os". [main thread]
class CAudioParamFilterBypassOSDef : public CAudioParamFilterDef {
public:
    // A new, inactive CAudioParamFilterBypassOS, or null when memory is exhausted. [any thread, not audio]
    CAudioParamFilter* newFilter() const override;
};

} // namespace kel
