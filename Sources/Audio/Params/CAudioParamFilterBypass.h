// The bypass switches: parameter filters that derive one flag, 1.0 or 0.0, from their sources and
// write it as the single element of a group of their one destination. The kinds differ only in
// how many sources they read and in how they read them (their filter); the rest is written once
// here. Each is made by its definition ("audio:param-filter-bypass-…") when a process is created
// and runs on the thread that writes a source.
#pragma once

#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"

#include <cstdint>
#include <new>

namespace kel {

// A switch reading TSourceCount sources into one destination.
template <int32_t TSourceCount>
class CAudioParamFilterBypass : public CAudioParamFilter {
public:
    CAudioParamFilterBypass() = default;           // [any thread, not audio]
    ~CAudioParamFilterBypass() override = default; // [any thread, not audio]

    int32_t getSourceCount() const override { return TSourceCount; } // [any thread]
    int32_t getDestinationCount() const override { return 1; }       // [any thread]
};

// The definition of a switch kind. [main thread]
template <class TFilter>
class CAudioParamFilterBypassDef : public CAudioParamFilterDef {
public:
    // A new, inactive TFilter, or null when memory is exhausted. [any thread, not audio]
    CAudioParamFilter* newFilter() const override { return new (std::nothrow) TFilter(); }
};

// The group-solo switch: 1.0 while no channel group is soloed (the solo flag of a group is its
// first value, soloed from 0.5 on), else 0.0. One source, the solo flags per group; the switch
// always lands in group 0 of the destination, whatever group was written.
class CAudioParamFilterBypassGroupSolo : public CAudioParamFilterBypass<1> {
protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-group-solo".
using CAudioParamFilterBypassGroupSoloDef = CAudioParamFilterBypassDef<CAudioParamFilterBypassGroupSolo>;

// The mid/side switch: 0.0 while two channels of the written group share a mid/side pair number
// (rounded, 1 and up), else 1.0. One source, per channel its pair number (0 for none); the switch
// lands in the group that was written.
class CAudioParamFilterBypassMS : public CAudioParamFilterBypass<1> {
protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-ms".
using CAudioParamFilterBypassMSDef = CAudioParamFilterBypassDef<CAudioParamFilterBypassMS>;

// The oversampling switch: 1.0 when oversampling cannot take effect, that is for "1X" (1) unless
// the host mode is negative, and for "Auto" (0) while the host mode is 0; else 0.0. Two sources,
// the oversampling setting and the host oversampling mode, read from group 0; writes of other
// groups change nothing.
class CAudioParamFilterBypassOS : public CAudioParamFilterBypass<2> {
protected:
    // [any thread, not audio]
    void filter(const CAudioParamFilterAccess* sources, int32_t sourceCount,
                const CAudioParamFilterAccess* destinations, int32_t destinationCount,
                const CAudioParamUpdate& update, const CAudioParamChangeContext& context) override;
};

// "audio:param-filter-bypass-os".
using CAudioParamFilterBypassOSDef = CAudioParamFilterBypassDef<CAudioParamFilterBypassOS>;

} // namespace kel
