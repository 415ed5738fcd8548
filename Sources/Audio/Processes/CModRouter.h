// The channel router. At the input ("is-output" false) it maps host channels to internal
// channels: slot 0 "routing" gives, per host input channel, the internal channel + 1 it feeds (0
// none); several host channels routed to one internal channel are averaged; slot 1 "grouping"
// gives each internal channel its group, and the count of channels per group (groups 0 to 7) is
// written to the parameter named by "channel-counts-param". At the output it maps internal
// channels to host channels: "routing" gives, per host output channel, the internal channel + 1 it
// takes (0 silent). Single-source routes hand the source buffer on without a copy. Made by its
// definition; run on the thread that runs the instance's blocks.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioParam;
class CAudioParamStorage;

class CModRouter : public CAudioProcessBase {
public:
    // Groups whose channel counts are written.
    static constexpr int32_t kGroupCount = 8;

    // One route: the internal (input router) or host (output router) channel it makes, its
    // group, and the port-0 positions of its sources with 1 / source count.
    struct CRoute {
        int32_t target = 0;
        int32_t group = 0;
        int32_t sourceCount = 0;
        double factor = 1.0;
        int32_t sources[kAudioPortChannels] = {};
    };

    // No routes, no counts written. [audio thread]
    CModRouter();
    // [audio thread]
    ~CModRouter() override = default;

    // Takes "is-output" from the definition and forgets the counts written (all -1).
    // [audio thread]
    CError* init() override;
    // Rebuilds the routes; declares one output per route in route order (channel = target,
    // the route's group, the input latency), or one output (0, group 0) without any route; then
    // writes the count of every group that differs from the one last written. [audio thread]
    void update() override;
    // Block preparation; without routes one new buffer of zeros under channel 0; a single-source
    // route hands its source's buffer on; a multi-source route a new buffer with the mean of its
    // sources; block finish. [audio thread]
    void process() override;
    // Slot 0 "routing", slot 1 "grouping", and the channel-counts parameter named by the
    // definition (through the collector's remapping). [audio thread]
    void bindParams() override;
    // Has the routes made again at the next block: a rehearsal at the graph's extent
    // (CAudioRehearsalScope::isAtExtent) begins or ends, in which an input router routes every
    // host channel to an internal channel and a group of its own (and writes no counts).
    // [main thread]
    void restateExtent() { addTimer(0.0, &m_extentDue); }

    // For checks. [audio thread]
    bool isOutput() const { return m_isOutput; }
    int32_t routeCount() const { return m_routeCount; }
    const CRoute& routeAt(int32_t i) const { return m_routes[i]; }
    int32_t singleCount() const { return m_singleCount; }
    int32_t multiCount() const { return m_multiCount; }
    // The count last written (or noted for the main thread) for group g, -1 before the first.
    int32_t lastWrittenCount(int32_t g) const { return m_lastCounts[g]; }
    CAudioParam* countsParam() const { return m_countsParam; }

private:
    // The routes from "routing" and the port's channels, their factors and groups, and the split
    // into single- and multi-source lists.
    void rebuildRoutes();
    // The route of target, opened when absent; null when the table is full.
    CRoute* routeFor(int32_t target);
    // Writes the count of each group that changed since the last write.
    void writeGroupCounts(const int32_t* counts);

    const CAudioParamStorage* m_routingValue = nullptr;
    uint32_t m_routingChanged = 0;
    const CAudioParamStorage* m_groupingValue = nullptr;
    uint32_t m_groupingChanged = 0;
    CAudioParam* m_countsParam = nullptr;
    uint8_t m_extentDue = 0;

    bool m_isOutput = false;
    CRoute m_routes[kAudioPortChannels];
    int32_t m_routeCount = 0;
    int32_t m_single[kAudioPortChannels] = {};
    int32_t m_singleCount = 0;
    int32_t m_multi[kAudioPortChannels] = {};
    int32_t m_multiCount = 0;
    int32_t m_lastCounts[kGroupCount];
};

// The definition, type "audio:modRouter": the common process attributes, "is-output" and
// "channel-counts-param", and the two slots. Built with the definition tree on the main thread,
// read-only afterwards.
class CModRouterDef : public CAudioProcessDefBase {
public:
    // [main thread]
    CModRouterDef() = default;
    // [main thread]
    ~CModRouterDef() override = default;

    // Base initChilds, then "is-output" (false when absent) and "channel-counts-param" (empty:
    // no counts written), read here so that routers made on the render thread read no
    // attribute. [main thread]
    CError* initChilds() override;

    // A new CModRouter (not initialised). [audio thread]
    CAudioProcessBase* newProcess() const override;

    bool isOutput() const { return m_isOutput; }                               // [any thread]
    const CString& channelCountsParam() const { return m_channelCountsParam; } // [any thread]

private:
    bool m_isOutput = false;
    CString m_channelCountsParam;
};

} // namespace kel
