// The audio environment of one plug-in instance ("plugin.audio-env"): the host's sample rate, the
// running stream time, the latency reported to the host, the rates of visual data, the active
// flag and the spin lock of the hand-over to the render thread. The wrapper writes it on the main
// thread and on the render thread; the parameter collector and the visual-data collector read the
// fields they share with the render thread under the hand-over lock.
#pragma once

#include "Core/Objects/CObject.h"
#include "Platform/CSpinLock.h"

#include <cstdint>

namespace kel {

class CAudioEnv : public CObject {
public:
    // Defaults: inactive, 44,100 Hz, no latency, time 0, 30 visual-data records per second.
    // [main thread]
    CAudioEnv() = default;
    // [main thread]
    ~CAudioEnv() override = default;

    // The hand-over lock: held only for a pointer move or a few copied values, and always taken
    // by spinning on its try-lock (CSpinLock::lock), on the render thread too. [any thread]
    CSpinLock& handOverLock() { return m_handOverLock; }

    // Whether processing is active. Read and written under the hand-over lock: the caller holds
    // it. [any thread]
    bool isActiveLocked() const {
        KEL_ASSERT(m_handOverLock.isLocked());
        return m_active;
    }
    // Sets the active flag under the hand-over lock (taken here). [any thread]
    void setActive(bool active) {
        CSpinLockGuard guard(m_handOverLock);
        m_active = active;
    }

    // The host's sample rate in Hz, written by the wrapper on a rate change. [any thread]
    double sampleRate = 44100.0;
    // The whole graph's latency in samples as reported to the host; the output node writes it
    // during a block, the wrapper compares it before and after a render call. [audio thread]
    int32_t latency = 0;
    // Stream time in seconds at the start of the next block. [audio thread]
    double runningTime = 0.0;
    // Running time plus the first sub-block's length at the start of the current render call;
    // under the hand-over lock. [any thread]
    double blockEndTime = 0.0;
    // The visual-data rate in effect, records per second: copied from the requested rate at the
    // start of a render call, read by meters and spectra without a lock. [audio thread]
    double vizDataRate = 30.0;
    // The rate an editor asked for; under the hand-over lock. [any thread]
    double requestedVizDataRate = 30.0;

private:
    CSpinLock m_handOverLock;
    bool m_active = false;
};

} // namespace kel
