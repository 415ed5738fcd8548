#include "Audio/Processes/CModRouter.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CAudioRehearsalScope.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Processes/CModChannelSetSupport.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Core/Base/CError.h"

#include <cstring>

#define KEL_SOURCE "Audio/CModRouter"

namespace kel {

// --- CModRouterDef ----------------------------------------------------------------------------

CError* CModRouterDef::initChilds() {
    KEL_TRY_IN(CAudioProcessDefBaseInit::initChilds(), getFullName());
    m_isOutput = getAttrBool("is-output");
    m_channelCountsParam = getAttrString("channel-counts-param");
    return nullptr;
}

CAudioProcessBase* CModRouterDef::newProcess() const {
    return new CModRouter();
}

// --- CModRouter -------------------------------------------------------------------------------

CModRouter::CModRouter() {
    for (int32_t& count : m_lastCounts) count = -1;
}

CError* CModRouter::init() {
    const auto* definition = dynamic_cast<const CModRouterDef*>(this->definition());
    m_isOutput = definition && definition->isOutput();
    for (int32_t& count : m_lastCounts) count = -1;
    return nullptr;
}

void CModRouter::bindParams() {
    bindParam(0, &m_routingValue, &m_routingChanged);
    bindParam(1, &m_groupingValue, &m_groupingChanged);
    // Looked up here rather than in init: on the render thread a busy collector defers the whole
    // creation to the next block instead of leaving the router without its counts parameter.
    const auto* definition = dynamic_cast<const CModRouterDef*>(this->definition());
    m_countsParam = nullptr;
    if (definition && !definition->channelCountsParam().isEmpty()) {
        bool busy = false;
        m_countsParam = lookupParam(definition->channelCountsParam(), &busy);
        if (busy) m_bindingDeferred = true;
    }
}

CModRouter::CRoute* CModRouter::routeFor(int32_t target) {
    for (int32_t r = 0; r < m_routeCount; ++r)
        if (m_routes[r].target == target) return &m_routes[r];
    if (m_routeCount == kAudioPortChannels) return nullptr;
    CRoute& route = m_routes[m_routeCount++];
    route.target = target;
    route.group = 0;
    route.sourceCount = 0;
    route.factor = 1.0;
    return &route;
}

void CModRouter::rebuildRoutes() {
    m_routeCount = 0;
    const CAudioProcessPort& port = *port0();
    const bool extent = !m_isOutput && CAudioRehearsalScope::isAtExtent();
    if (extent) {
        for (int32_t j = 0; j < port.channelCount && j < kAudioPortChannels; ++j)
            if (CRoute* route = routeFor(j)) route->sources[route->sourceCount++] = j;
    } else if (!m_isOutput) {
        for (int32_t j = 0; j < port.channelCount; ++j) {
            double value = 0.0;
            if (!modStoredValue(m_routingValue, group(), port.records[j].code, &value)) continue;
            const int32_t v = modRounded(value);
            // Internal channels are 0..15: a target beyond them could never be carried.
            if (v <= 0 || v > kAudioPortChannels) continue;
            CRoute* route = routeFor(v - 1);
            // At most 16 routes of at most 16 sources: a port has no more channels than that.
            if (route && route->sourceCount < kAudioPortChannels) route->sources[route->sourceCount++] = j;
        }
    } else {
        // Host output j takes the first internal channel numbered routing[j] - 1; a host channel
        // beyond 16 has no channel code and gets no route.
        for (int32_t j = 0; j < kAudioPortChannels; ++j) {
            double value = 0.0;
            if (!modStoredValue(m_routingValue, group(), j, &value)) break;
            const int32_t v = modRounded(value);
            if (v <= 0) continue;
            int32_t source = -1;
            for (int32_t p = 0; p < port.channelCount && source < 0; ++p)
                if (port.records[p].code + 1 == v) source = p;
            if (source < 0) continue;
            CRoute* route = routeFor(j);
            if (route) route->sources[route->sourceCount++] = source;
        }
    }
    m_singleCount = 0;
    m_multiCount = 0;
    for (int32_t r = 0; r < m_routeCount; ++r) {
        CRoute& route = m_routes[r];
        route.factor = 1.0 / double(route.sourceCount);
        // A group outside the eight a count is kept for is held at the nearest one, so that every
        // channel is counted in the group it is carried in.
        int32_t g = extent ? r : modRounded(modParamValue(m_groupingValue, group(), route.target, 0.0));
        g = g < 0 ? 0 : (g >= kGroupCount ? kGroupCount - 1 : g);
        route.group = g;
        if (route.sourceCount == 1)
            m_single[m_singleCount++] = r;
        else
            m_multi[m_multiCount++] = r;
    }
}

void CModRouter::update() {
    rebuildRoutes();
    CAudioChannelDesc outputs[kAudioPortChannels];
    int32_t outputCount = 0;
    int32_t counts[kGroupCount] = {};
    if (m_routeCount == 0) {
        outputs[outputCount++] = CAudioChannelDesc{0, 0, inputLatency()};
        counts[0] = 1;
    } else {
        for (int32_t r = 0; r < m_routeCount; ++r) {
            outputs[outputCount++] = CAudioChannelDesc{m_routes[r].target, m_routes[r].group, inputLatency()};
            ++counts[m_routes[r].group];
        }
    }
    // The extent's layout is no setting of the instance's: nobody is told its counts.
    if (m_countsParam && !CAudioRehearsalScope::isAtExtent()) writeGroupCounts(counts);
    setOutputFormat(outputs, outputCount, inputRate());
}

void CModRouter::writeGroupCounts(const int32_t* counts) {
    CAudioParamCollector* collector = context() ? context()->collector : nullptr;
    const bool onRenderThread = CAudioRenderScope::isActive();
    for (int32_t g = 0; g < kGroupCount; ++g) {
        if (counts[g] == m_lastCounts[g]) continue;
        if (onRenderThread) {
            // The write path locks and allocates: the main thread makes the write (see
            // CAudioParamRenderWrites). A count that finds no slot is tried again at the next
            // update.
            if (!collector || !collector->renderWrites().note(m_countsParam, g, double(counts[g]))) continue;
        } else {
            m_countsParam->setValue(g, nullptr, nullptr, double(counts[g]));
        }
        m_lastCounts[g] = counts[g];
    }
}

void CModRouter::process() {
    prepareBlock();
    const CAudioProcessPort& port = *port0();
    const int32_t frames = blockLength();
    const int32_t bytes = (frames > 0 ? frames : 1) * int32_t(sizeof(double));
    if (m_routeCount == 0) {
        double* silence = bufferPool()->acquire(bytes);
        std::memset(silence, 0, size_t(bytes));
        modHandOut(*this, 0, silence, true);
    }
    for (int32_t i = 0; i < m_singleCount; ++i) {
        const CRoute& route = m_routes[m_single[i]];
        const CAudioChannelDesc* source = port.channels[route.sources[0]];
        if (source && source->buffer) modHandOut(*this, route.target, source->buffer, false);
    }
    for (int32_t i = 0; i < m_multiCount; ++i) {
        const CRoute& route = m_routes[m_multi[i]];
        CAudioMixAccumulator accumulator;
        accumulator.begin(bufferPool(), frames, false);
        for (int32_t s = 0; s < route.sourceCount; ++s) {
            const CAudioChannelDesc* source = port.channels[route.sources[s]];
            // A source without a buffer this block counts as silence in the mean.
            if (source && source->buffer) accumulator.add(source->buffer, false);
        }
        double* mean = finishAverageMix(accumulator, route.factor);
        if (mean) modHandOut(*this, route.target, mean, true);
    }
    modSetDestinationLength(*this, frames);
    finishBlock();
}

} // namespace kel
