// The harness's built-in demo signal, and an instance playing it while its editor is open.
#pragma once

#include "Platform/AAXHostInterfaces.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel {
class CFakeEffectDescriptor;
} // namespace kel

// Two seconds each of pink-ish noise, a logarithmic sweep and a drum-like pattern (decaying low
// thump and noise bursts), stereo, at rate. [any thread, not audio]
std::vector<std::vector<double>> demoSignal(double rate);

// Plays the demo signal, over and over, through an instance's stereo component on a render
// thread of its own, in host-sized blocks. Each advance renders the blocks that reach the given
// time and returns when they are rendered, so the audio keeps step with whoever calls it (the
// editor's render ticks), and on a virtual clock every run renders the same blocks between the
// same ticks. [main thread]
class CDemoPlayer {
public:
    CDemoPlayer() = default;
    ~CDemoPlayer() { stop(); }
    CDemoPlayer(const CDemoPlayer&) = delete;
    CDemoPlayer& operator=(const CDemoPlayer&) = delete;

    // Finds the effect's stereo component and starts the render thread on the instance (which
    // must outlive stop). False with a message when the instance has no stereo component.
    // [main thread]
    bool start(const kel::CFakeEffectDescriptor& effect, kel::AAX_IACFEffectParameters_V3* params,
               double rate, int32_t block, std::string& message);
    // Renders whole blocks until at least seconds of audio since start are rendered, then
    // returns. [main thread]
    void advance(double seconds);
    // Ends the render thread; nothing after. [main thread]
    void stop();
    // Frames rendered so far (read between advances). [main thread]
    int64_t framesRendered() const { return m_rendered; }

private:
    void renderLoop();

    std::vector<std::vector<double>> m_signal;
    double m_rate = 48000.0;
    int32_t m_block = 512;
    kel::AAX_RenderProc m_process = nullptr;
    void* m_slot = nullptr;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_target = 0;   // frames asked for; guarded by m_mutex
    int64_t m_rendered = 0; // frames rendered; guarded by m_mutex
    bool m_quit = false;    // guarded by m_mutex
};
