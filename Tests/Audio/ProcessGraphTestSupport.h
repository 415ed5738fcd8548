// Small processes for the graph tests: a leaf that produces constant buffers or passes its input
// on (with an optional latency of its own), a sink that keeps what arrives, and a container-like
// node that hands its input to its children. Plus a fixture that feeds a root the way the wrapper
// feeds its input connection.
#pragma once

#include "AudioTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"

#include <functional>
#include <string>
#include <vector>

namespace audiotest {

// Hands a leaf's output references on: one to each destination (the count raised once per extra
// destination), released when there is none; null entries are skipped.
inline void deliverToDestinations(const CAudioProcessBase& process, double** produced, int32_t frames) {
    const int32_t d = process.destinationCount();
    for (int32_t j = 0; j < process.outputCount(); ++j) {
        if (!produced[j]) continue;
        if (d == 0) {
            CBlockBufferPool::release(produced[j]);
            continue;
        }
        for (int32_t k = 1; k < d; ++k) CBlockBufferPool::addRef(produced[j]);
        for (int32_t k = 0; k < d; ++k)
            process.destinationConnection(k)->deliver(process.outputs()[j].code, produced[j]);
    }
    for (int32_t k = 0; k < d; ++k) process.destinationConnection(k)->blockLength = frames;
}

// Passes port 0 on (each channel's buffer with one more reference), or, without an input, makes
// `channels` buffers of the constant `value` (+ channel index). Declares its outputs when its input
// format changes: codes of its input channels (or 0..channels-1), latency = input latency + extra.
class CTestLeaf : public CAudioProcessBase {
public:
    explicit CTestLeaf(int32_t channels = 0, double value = 0.0) : m_channels(channels), m_value(value) {}

    void update() override {
        ++updates;
        if (formatChanged()) {
            ++formatUpdates;
            declare();
        }
        if (onUpdate) onUpdate(*this);
    }

    void declare() {
        CAudioChannelDesc out[kAudioMaxDescriptors];
        int32_t n = 0;
        if (m_channels > 0) {
            for (int32_t i = 0; i < m_channels; ++i) out[n++] = CAudioChannelDesc{i, group(), extraLatency};
        } else {
            for (int32_t i = 0; i < port0()->channelCount; ++i) {
                const CAudioChannelDesc& r = port0()->records[i];
                out[n++] = CAudioChannelDesc{r.code, r.group, inputLatency() + extraLatency};
            }
        }
        setOutputFormat(out, n, m_channels > 0 ? rate : inputRate());
    }

    void process() override {
        prepareBlock();
        ++blocks;
        const int32_t frames = blockLength();
        double* produced[kAudioMaxDescriptors] = {};
        for (int32_t j = 0; j < outputCount(); ++j) {
            if (m_channels > 0) {
                double* b = bufferPool()->acquire(frames > 0 ? frames * 8 : 8);
                for (int32_t i = 0; i < frames; ++i)
                    b[i] = m_value + j + (perFrame ? i : 0) + (ramp ? double(frame + i) : 0.0);
                produced[j] = b;
            } else {
                double* b = j < port0()->channelCount && port0()->channels[j] ? port0()->channels[j]->buffer
                                                                              : nullptr;
                if (b) CBlockBufferPool::addRef(b);
                produced[j] = b;
            }
        }
        deliver(produced, frames);
        frame += frames;
        finishBlock();
    }

    void deliver(double** produced, int32_t frames) { deliverToDestinations(*this, produced, frames); }

    using CAudioProcessBase::setOutputFormat;
    uint8_t* paramChangedFlag() { return &m_paramChanged; }

    int32_t extraLatency = 0;
    double rate = 44100.0;
    bool perFrame = false;
    bool ramp = false; // adds the running frame number
    int64_t frame = 0;
    int updates = 0;
    int formatUpdates = 0;
    int blocks = 0;
    std::function<void(CTestLeaf&)> onUpdate;

private:
    int32_t m_channels;
    double m_value;
};

// Keeps, every block, the samples of each channel position of port 0 and the buffer pointers.
class CTestSink : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        samples.assign(size_t(port0()->channelCount), {});
        buffers.assign(size_t(port0()->channelCount), nullptr);
        refCounts.assign(size_t(port0()->channelCount), 0);
        for (int32_t i = 0; i < port0()->channelCount; ++i) {
            const double* b = port0()->channels[i] ? port0()->channels[i]->buffer : nullptr;
            buffers[size_t(i)] = b;
            if (!b) continue;
            refCounts[size_t(i)] = CBlockBufferPool::refCount(b);
            samples[size_t(i)].assign(b, b + blockLength());
        }
        finishBlock();
    }
    void setComboModeForTest(int32_t mode) { m_comboMode = mode; }
    void setCompInputForTest(bool on) { m_compInput = on; }
    std::vector<std::vector<double>> samples;
    std::vector<const double*> buffers;
    std::vector<int32_t> refCounts;
};

// A container-like node: hands its input on to the children wired to its ports, then runs its
// children in order.
class CTestContainer : public CAudioProcessBase {
public:
    CTestContainer() { m_isLeaf = false; }
    void process() override {
        prepareBlock();
        finishBlock();
        for (CAudioProcessBase* child : children) child->process();
    }
    std::vector<CAudioProcessBase*> children;
};

// A pool, a context without collector, and the wrapper's input connection into a root.
class GraphFixture {
public:
    GraphFixture() { context.kernelContext = nullptr; }
    ~GraphFixture() {
        for (CAudioProcessBase* p : owned) p->disconnectAll();
        for (CAudioProcessBase* p : owned) delete p;
        CAudioLogQueue::global().drain();
    }

    template <class T, class... Args>
    T* make(const char* name, Args&&... args) {
        T* p = new T(std::forward<Args>(args)...);
        names.push_back(std::make_unique<CString>(name));
        p->setCreationFields(names.back().get(), nullptr, &context, 0, 0, &pool);
        owned.push_back(p);
        return p;
    }

    // The wrapper's input: channels 0..n-1, group 0, latency 0, at rate.
    CAudioProcessConnection* feedInto(CAudioProcessBase* root, int32_t channels, double rate = 44100.0) {
        input = root->addOutput(0, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (int32_t i = 0; i < channels; ++i) d[i] = CAudioChannelDesc{i, 0, 0};
        input->setFormat(d, channels, rate);
        return input;
    }
    // Writes one buffer per input channel: channel c holds base + c + frame * step.
    void writeInput(int32_t frames, double base = 1.0, double step = 0.0) {
        for (int32_t c = 0; c < input->channelCount; ++c) {
            double* b = pool.acquire(frames * 8);
            for (int32_t i = 0; i < frames; ++i) b[i] = base + c + i * step;
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
    }

    CBlockBufferPool pool;
    CAudioProcessContext context;
    CAudioProcessConnection* input = nullptr;
    std::vector<CAudioProcessBase*> owned;
    std::vector<std::unique_ptr<CString>> names;
};

} // namespace audiotest
