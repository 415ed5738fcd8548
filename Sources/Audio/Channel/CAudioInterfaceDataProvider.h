// What the audio-side endpoint of the editor channel asks of the plug-in instance it serves: the
// channel and group counts and the sample rate it tells the editors, the host gestures of an
// editor's edits (the gesture sink it extends), and the import of the host's channel labels. The
// plug-in wrapper implements it and hands itself to the endpoint when it opens the instance; the
// endpoint holds it without owning it.
// Called on the main thread, inside the endpoint's request mutex: an implementation must not send
// requests on the channel.
#pragma once

#include "Audio/Channel/CParamEditGestureSink.h"

#include <cstdint>

namespace kel {

class CAudioInterfaceDataProvider : public CParamEditGestureSink {
public:
    ~CAudioInterfaceDataProvider() override = default;
    // Internal channels of the graph ("update-internal-channel-count"). [main thread]
    virtual int32_t getIntChannelCount() = 0;
    // Channel groups ("update-group-count"). [main thread]
    virtual int32_t getGroupCount() = 0;
    // The host's input, output and side-chain channel counts ("update-io-channel-counts").
    // [main thread]
    virtual int32_t getInputChannelCount() = 0;
    virtual int32_t getOutputChannelCount() = 0;
    virtual int32_t getSideChainChannelCount() = 0;
    // The host's sample rate in Hz ("update-sample-rate"). [main thread]
    virtual double getSampleRate() = 0;
    // Copies the host's channel labels into the instance ("import-channel-labels"). [main thread]
    virtual void importChannelLabels() = 0;
};

} // namespace kel
