/*
 * Halves the rate by keeping samples 0, 2, 4 and so on of each channel. Update derives the output
 * format and remakes the delay lines according to whether the input latency is odd; process then
 * sends a channel through its line, if it has one, and thins the result. Line j serves output j.
 */
#include "Audio/Processes/CModDecimator.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CDSPModDelay.h"
#include "Audio/Processes/CModInterpolator.h"

#include <cmath>

namespace kel {

CModDecimator::~CModDecimator() {
    destroyLines();
}

void CModDecimator::destroyLines() {
    while (!m_lines.isEmpty()) {
        delete m_lines.last();
        m_lines.removeAt(m_lines.count() - 1);
    }
}

void CModDecimator::reset() {
    CAudioProcessBase::reset();
    for (CDSPModDelay* line : m_lines) line->reset();
}

void CModDecimator::update() {
    // The negated test also turns away a NaN rate; the former format and lines then stay.
    if (!(inputRate() > 0.0)) return;
    const int32_t latency = inputLatency();
    CAudioChannelDesc out[kAudioMaxDescriptors];
    const CAudioProcessPort* port = port0();
    const int32_t n = port->channelCount < kAudioPortChannels ? port->channelCount : kAudioPortChannels;
    for (int32_t i = 0; i < n; ++i) {
        const CAudioChannelDesc& r = port->records[i];
        // An input latency of 5 becomes 6 with the one-sample delay and so 3 here; 4 needs no
        // delay and gives 2.
        out[i] = CAudioChannelDesc{r.code, r.group, (latency + 1) / 2};
    }
    setOutputFormat(out, n, 0.5 * inputRate());
    destroyLines();
    if (latency % 2 == 0) return;
    const int32_t fade = int32_t(std::round(inputRate() * kLineFadeSeconds));
    for (int32_t i = 0; i < n; ++i) {
        CDSPModDelay* line = new CDSPModDelay();
        line->setup(bufferPool(), kLineBlockLength, fade > 0 ? fade : 1, false, 0);
        line->mainTap.setTarget(1, 0.5);
        m_lines.add(line);
    }
}

void CModDecimator::process() {
    prepareBlock();
    const int32_t frames = blockLength() > 0 ? blockLength() : 0;
    const int32_t n = frames / 2;
    const CAudioProcessPort* port = port0();
    for (int32_t j = 0; j < outputCount(); ++j) {
        const CAudioChannelDesc* channel = j < port->channelCount ? port->channels[j] : nullptr;
        const double* in = channel ? channel->buffer : nullptr;
        CDSPModDelay* line = j < m_lines.count() ? m_lines[j] : nullptr;
        double* out = nullptr;
        if (line && in) {
            // The line writes every input frame, so this buffer needs the full length, twice what
            // is handed on.
            out = bufferPool()->acquire((frames > 0 ? frames : 1) * int32_t(sizeof(double)));
            line->settleFresh(in, frames);
            line->process(in, out, frames);
            // Thinning in place works going upwards, because the read index 2 * i is never behind
            // the write index i.
            for (int32_t i = 0; i < n; ++i) out[i] = out[2 * i];
        } else {
            out = bufferPool()->acquire((n > 0 ? n : 1) * int32_t(sizeof(double)));
            for (int32_t i = 0; i < n; ++i) out[i] = in ? in[2 * i] : 0.0;
        }
        handOutputBuffer(*this, outputs()[j].code, out, n);
    }
    finishBlock();
}

} // namespace kel
