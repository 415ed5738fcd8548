/*
 * Turns numbered pairs of channels into mid and side signals, or back, and passes the remaining
 * channels on unchanged. update() keeps the output format equal to the input's and caches two
 * results, the pairing and the direction flag, so process() only has to walk two lists of port
 * positions. Those positions hold for one input format, so update() must run after a format change
 * before the next block is processed.
 */
#include "Audio/Processes/CModMSCoder.h"

#include "Audio/Processes/CModChannelSetSupport.h"
#include "Audio/Processes/CModModuleSupport.h"

namespace kel {

void CModMSCoder::bindParams() {
    bindParam(0, &m_pairsValue, &m_pairsChanged);
    bindParam(1, &m_modeValue, &m_modeChanged);
    bindParam(2, &m_bypassValue, &m_bypassChanged);
}

void CModMSCoder::encode(const double* a, const double* b, double* mid, double* side, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // With a = 1 and b = 0.5, c is 0.25, so mid is 0.75 and side 0.25; decode() then gives
        // back 1 and 0.5.
        const double c = (b[i] - a[i]) * -0.5;
        mid[i] = b[i] + c;
        side[i] = c;
    }
}

void CModMSCoder::decode(const double* mid, const double* side, double* left, double* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // mid[i] is read again after left[i] is written, so a left that aliased mid would spoil
        // the right sample.
        left[i] = mid[i] + side[i];
        right[i] = mid[i] - side[i];
    }
}

void CModMSCoder::update() {
    const CAudioProcessPort& port = *port0();
    if (formatChanged()) {
        CAudioChannelDesc outputs[kAudioPortChannels];
        for (int32_t i = 0; i < port.channelCount; ++i)
            outputs[i] =
                CAudioChannelDesc{port.records[i].code, port.records[i].group, port.records[i].latency};
        setOutputFormat(outputs, port.channelCount, inputRate());
    }
    // The pairs hold port positions, so a format change pairs anew as well (also for a definition
    // that declares none of the slots, whose changed masks nobody raises).
    if (formatChanged() || m_pairsChanged || m_bypassChanged) rebuildPairing();
    if (formatChanged() || m_modeChanged) m_decoder = modRounded(modParamValue(m_modeValue, 0, 0, 0.0)) != 0;
}

void CModMSCoder::rebuildPairing() {
    m_pairCount = 0;
    m_passCount = 0;
    const CAudioProcessPort& port = *port0();
    bool paired[kAudioPortChannels] = {};
    // With bypass on, nothing is marked as paired and the last loop puts every position on the
    // pass list.
    if (modParamValue(m_bypassValue, group(), elementIndex(), 0.0) < 0.5) {
        // Pairs being formed, in the order their first member appeared; at most one per channel.
        CPair open[kAudioPortChannels];
        int32_t openCount = 0;
        for (int32_t pos = 0; pos < port.channelCount; ++pos) {
            // The settings are looked up by channel index, while the lists keep port positions,
            // which process() needs to reach the buffers.
            const int32_t channel = port.records[pos].code;
            double value = 0.0;
            if (!modStoredValue(m_pairsValue, 0, channel, &value)) continue;
            const int32_t k = modRounded(value);
            if (k <= 0) continue;
            CPair* record = nullptr;
            for (int32_t r = 0; r < openCount; ++r)
                if (open[r].number == k) record = &open[r];
            if (!record) {
                // Values 2, 1, 2, 0, 1 at positions 0 to 4 form pair 2 from positions 0 and 2 and
                // pair 1 from 1 and 4; position 3 passes.
                open[openCount++] = CPair{k, pos, -1, channel, -1};
            } else if (record->second < 0) {
                record->second = pos;
                record->secondChannel = channel;
            }
            // A third member of a complete pair stays unpaired.
        }
        for (int32_t r = 0; r < openCount; ++r) {
            if (open[r].second < 0) continue;
            // Every pair kept owns two positions of its own, so half of kAudioPortChannels entries
            // are enough.
            m_pairs[m_pairCount++] = open[r];
            paired[open[r].first] = true;
            paired[open[r].second] = true;
        }
    }
    for (int32_t pos = 0; pos < port.channelCount; ++pos)
        if (!paired[pos]) m_pass[m_passCount++] = pos;
}

void CModMSCoder::process() {
    prepareBlock();
    const CAudioProcessPort& port = *port0();
    const int32_t frames = blockLength();
    for (int32_t i = 0; i < m_passCount; ++i) {
        const int32_t pos = m_pass[i];
        double* buffer = port.channels[pos] ? port.channels[pos]->buffer : nullptr;
        if (buffer) modHandOut(*this, port.records[pos].code, buffer, false);
    }
    for (int32_t i = 0; i < m_pairCount; ++i) {
        const CPair& pair = m_pairs[i];
        const double* a = port.channels[pair.first] ? port.channels[pair.first]->buffer : nullptr;
        const double* b = port.channels[pair.second] ? port.channels[pair.second]->buffer : nullptr;
        if (!a || !b) continue;
        // A block of no frames still asks the pool for the size of one sample, never for zero
        // bytes.
        const int32_t bytes = (frames > 0 ? frames : 1) * int32_t(sizeof(double));
        double* o1 = bufferPool()->acquire(bytes);
        double* o2 = bufferPool()->acquire(bytes);
        if (m_decoder)
            decode(a, b, o1, o2, frames);
        else
            encode(a, b, o1, o2, frames);
        modHandOut(*this, port.records[pair.first].code, o1, true);
        modHandOut(*this, port.records[pair.second].code, o2, true);
    }
    modSetDestinationLength(*this, frames);
    finishBlock();
}

} // namespace kel
