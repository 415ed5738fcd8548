#include "Audio/Processes/CModNode.h"

#include "Audio/Env/CBlockBufferPool.h"

namespace kel {

void CModNode::update() {
    // Without a producer there is no format to pass on: the last one stays declared.
    if (!connectionList()[0]) return;
    const CAudioProcessPort& port = *port0();
    CAudioChannelDesc outputs[kAudioMaxDescriptors];
    for (int32_t i = 0; i < port.channelCount; ++i)
        outputs[i] = CAudioChannelDesc{port.records[i].code, port.records[i].group, port.records[i].latency};
    setOutputFormat(outputs, port.channelCount, inputRate());
}

void CModNode::process() {
    prepareBlock();
    const CAudioProcessPort& port = *port0();
    const int32_t links = destinationCount();
    for (int32_t i = 0; i < port.channelCount; ++i) {
        double* buffer = port.channels[i] ? port.channels[i]->buffer : nullptr;
        if (!buffer) continue;
        // Each link gets a reference of its own; the node's own goes with finishBlock.
        for (int32_t k = 0; k < links; ++k) {
            CBlockBufferPool::addRef(buffer);
            destinationConnection(k)->deliver(port.records[i].code, buffer);
        }
    }
    for (int32_t k = 0; k < links; ++k) destinationConnection(k)->blockLength = blockLength();
    finishBlock();
}

} // namespace kel
