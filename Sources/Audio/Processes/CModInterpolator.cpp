/*
 * Doubles the sample rate of each channel by placing a zero after every sample, and passes the
 * result to the connected processes. update sets the output format from port 0's records; process
 * then fills a new pool buffer per output and gives its reference to handOutputBuffer, which
 * shares it out or releases it.
 */
#include "Audio/Processes/CModInterpolator.h"

#include "Audio/Env/CBlockBufferPool.h"

namespace kel {

void handOutputBuffer(CAudioProcessBase& process, int32_t code, double* buffer, int32_t frames) {
    const int32_t d = process.destinationCount();
    int32_t links = 0;
    for (int32_t k = 0; k < d && k < kAudioMaxDestinations; ++k)
        if (process.destinationConnection(k)) ++links;
    if (links == 0) {
        CBlockBufferPool::release(buffer);
        return;
    }
    // The reference passed in serves one destination, so only links - 1 are added: three links
    // take two more.
    for (int32_t k = 1; k < links; ++k) CBlockBufferPool::addRef(buffer);
    for (int32_t k = 0; k < d && k < kAudioMaxDestinations; ++k) {
        CAudioProcessConnection* connection = process.destinationConnection(k);
        if (!connection) continue;
        connection->deliver(code, buffer);
        connection->blockLength = frames;
    }
}

void CModInterpolator::update() {
    // The negated test also turns away a NaN rate; no output format is set then.
    if (!(inputRate() > 0.0)) return;
    CAudioChannelDesc out[kAudioMaxDescriptors];
    const CAudioProcessPort* port = port0();
    const int32_t n = port->channelCount < kAudioPortChannels ? port->channelCount : kAudioPortChannels;
    for (int32_t i = 0; i < n; ++i) {
        const CAudioChannelDesc& r = port->records[i];
        out[i] = CAudioChannelDesc{r.code, r.group, 2 * inputLatency()};
    }
    setOutputFormat(out, n, 2.0 * inputRate());
}

void CModInterpolator::process() {
    prepareBlock();
    const int32_t frames = blockLength() > 0 ? blockLength() : 0;
    const CAudioProcessPort* port = port0();
    for (int32_t j = 0; j < outputCount(); ++j) {
        // An output without a channel or buffer at its index is still delivered, filled with
        // zeros.
        const CAudioChannelDesc* channel = j < port->channelCount ? port->channels[j] : nullptr;
        const double* in = channel ? channel->buffer : nullptr;
        double* out = bufferPool()->acquire(2 * frames * int32_t(sizeof(double)));
        for (int32_t i = 0; i < frames; ++i) {
            // Zero-stuffing halves the level of the band kept: twice the sample restores it.
            out[2 * i] = in ? 2.0 * in[i] : 0.0;
            out[2 * i + 1] = 0.0;
        }
        handOutputBuffer(*this, outputs()[j].code, out, 2 * frames);
    }
    finishBlock();
}

} // namespace kel
