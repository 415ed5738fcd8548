// The demo signal and its player (HostDemo.h).
#include "HostDemo.h"

#include "HostInstance.h"

#include "Fakes/CFakeHost.h"

#include <algorithm>
#include <cmath>

using namespace kel;

// Two channels of three parts, two seconds each: filtered noise, a rising sine sweep, then kicks
// alternating with noise bursts. At a rate of 48000 a part is 96000 samples and a channel 288000.
// The fixed seed repeats the same noise on every run. The rate must be at least 4, or the beat
// length becomes zero.
std::vector<std::vector<double>> demoSignal(double rate) {
    const int64_t part = int64_t(2.0 * rate);
    std::vector<std::vector<double>> ch(2, std::vector<double>(size_t(3 * part)));
    uint32_t seed = 0x1234567u;
    const auto noise = [&seed] {
        // The unsigned arithmetic wraps modulo 2^32; the upper 24 bits are then scaled to the
        // range from -1 up to, but not including, 1.
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
    };
    double b0 = 0.0, b1 = 0.0;
    for (int64_t i = 0; i < part; ++i) {
        const double w = noise();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        const double v = 0.12 * (b0 + b1 + w * 0.1848);
        ch[0][size_t(i)] = v;
        ch[1][size_t(i)] = 0.8 * v + 0.05 * noise();
    }
    const double f0 = 20.0, f1 = 20000.0, T = double(part) / rate;
    const double k = std::log(f1 / f0);
    for (int64_t i = 0; i < part; ++i) {
        const double t = double(i) / rate;
        // The phase is the integral of the frequency f0 * exp(k * t / T), so the sweep has no
        // jumps: 20 Hz at the start, about 632 Hz halfway, towards 20000 Hz at the end.
        const double phase = 2.0 * M_PI * f0 * T / k * (std::exp(t / T * k) - 1.0);
        ch[0][size_t(part + i)] = 0.5 * std::sin(phase);
        ch[1][size_t(part + i)] = 0.5 * std::sin(phase + M_PI / 2.0);
    }
    const int64_t beat = int64_t(rate / 4.0);
    for (int64_t i = 0; i < part; ++i) {
        const int64_t j = i % beat;
        const double t = double(j) / rate;
        const bool kick = (i / beat) % 2 == 0;
        // The kick's pitch starts at 110 Hz and settles at 55 Hz.
        double v =
            kick ? 0.8 * std::exp(-t * 25.0) * std::sin(2.0 * M_PI * 55.0 * t * (1.0 + std::exp(-t * 40.0)))
                 : 0.4 * std::exp(-t * 60.0) * noise();
        ch[0][size_t(2 * part + i)] = v;
        ch[1][size_t(2 * part + i)] = v;
    }
    return ch;
}

bool CDemoPlayer::start(const CFakeEffectDescriptor& effect, AAX_IACFEffectParameters_V3* params, double rate,
                        int32_t block, std::string& message) {
    // The stereo component: the demo's two channels in, two out.
    constexpr uint32_t kStereo = 0x00010002;
    m_process = renderProcFor(effect, kStereo);
    if (!m_process) {
        message = "the plug-in has no stereo component to play the demo through";
        return false;
    }
    if (params->fillInstanceData(kAAX_FieldPrivateData, &m_slot, sizeof m_slot) != kAAX_Success) {
        message = "the instance gave no data for its render calls";
        return false;
    }
    m_signal = demoSignal(rate);
    m_rate = rate;
    m_block = block;
    // Started last, because the thread reads the signal, the block size and the slot without the
    // lock.
    m_thread = std::thread([this] { renderLoop(); });
    return true;
}

// Blocks until the thread has rendered up to the given time; the target never moves back. At a
// rate of 48000 with blocks of 512, 0.1 seconds asks for 4800 samples and the thread renders ten
// blocks, 5120.
void CDemoPlayer::advance(double seconds) {
    if (!m_thread.joinable()) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_target = std::max(m_target, int64_t(std::llround(seconds * m_rate)));
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_rendered >= m_target; });
}

void CDemoPlayer::stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so that the loop cannot miss the wake-up between testing m_quit and
        // going to sleep.
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CDemoPlayer::renderLoop() {
    const size_t length = m_signal[0].size();
    std::vector<float> in(2 * size_t(m_block)), out(2 * size_t(m_block));
    float* inPtr[2] = {in.data(), in.data() + m_block};
    float* outPtr[2] = {out.data(), out.data() + m_block};
    int32_t frames = 0;
    AAX_AlgorithmContext context{};
    context.inputs = inPtr;
    context.outputs = outPtr;
    context.bufferLength = &frames;
    context.privateData = &m_slot;
    AAX_AlgorithmContext* batch[] = {&context};
    int64_t at = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Reports the finished blocks to a waiting advance; the lock is not held during the
            // render call below.
            m_rendered = at;
            m_wake.notify_all();
            m_wake.wait(lock, [&] { return m_quit || at < m_target; });
            if (m_quit) return;
        }
        // Whole blocks, as a host renders, until the time asked for is reached.
        frames = m_block;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                inPtr[c][i] = float(m_signal[size_t(c)][size_t(at + i) % length]);
        m_process(batch, batch + 1);
        at += frames;
    }
}
