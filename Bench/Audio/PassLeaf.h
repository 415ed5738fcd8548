// A leaf process that does no signal work, for benchmarks of the graph's own cost: it passes its
// port 0 buffers on to its destinations by reference and declares its outputs when its input
// format changes.
#pragma once

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"

namespace benchsupport {

class CPassLeaf : public kel::CAudioProcessBase {
public:
    void update() override {
        if (!formatChanged()) return;
        kel::CAudioChannelDesc out[kel::kAudioPortChannels];
        for (int32_t i = 0; i < port0()->channelCount; ++i)
            out[i] =
                kel::CAudioChannelDesc{port0()->records[i].code, port0()->records[i].group, inputLatency()};
        setOutputFormat(out, port0()->channelCount, inputRate());
    }
    void process() override {
        prepareBlock();
        for (int32_t i = 0; i < outputCount(); ++i) {
            double* b = port0()->channels[i] ? port0()->channels[i]->buffer : nullptr;
            if (!b) continue;
            for (int32_t k = 0; k < destinationCount(); ++k) {
                kel::CBlockBufferPool::addRef(b);
                destinationConnection(k)->deliver(outputs()[i].code, b);
            }
        }
        for (int32_t k = 0; k < destinationCount(); ++k)
            destinationConnection(k)->blockLength = blockLength();
        finishBlock();
    }
};

} // namespace benchsupport
