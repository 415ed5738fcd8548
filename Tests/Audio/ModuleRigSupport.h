// A module driven the way its terminal drives it, without the graph: an owner with one value
// storage per declared slot, input ports with channel tables (port 0 feeds the module's input
// slots, further ports are found through getInputChannels), a block-buffer pool, and blocks cut
// from whole signals. The checks see every output buffer before it is released.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CString.h"

#include "ModuleOwnerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace moduletest {

using namespace kel;

// One input port: its channels (code = channel number, group) and the pointer table that module
// input slots point into, as a process's port holds them.
struct Port {
    CAudioChannelDesc records[16];
    CAudioChannelDesc* channels[16] = {};
    int32_t count = 0;
    std::vector<std::vector<double>> signals; // per channel, the whole signal to cut blocks from

    int32_t add(int32_t code, int32_t group) {
        records[count].code = code;
        records[count].group = group;
        channels[count] = &records[count];
        signals.emplace_back();
        return count++;
    }
};

// The fake terminal, with the side-port lookup of a real one and a count of format changes.
class Owner : public audiotest::SlotOwner {
public:
    // The terminal's rule: one reference finds the same channel and group, else the port's last
    // channel of the same group; several references find exact matches only.
    void getInputChannels(CAudioChannelDesc* const** results, CAudioChannelDesc* const* const* references,
                          int32_t count, int32_t portKey) const override {
        auto it = ports.find(portKey);
        for (int32_t i = 0; i < count; ++i) {
            results[i] = nullptr;
            if (it == ports.end() || !references[i] || !*references[i]) continue;
            const Port& port = *it->second;
            const CAudioChannelDesc& ref = **references[i];
            for (int32_t c = 0; c < port.count; ++c)
                if (port.records[c].code == ref.code && port.records[c].group == ref.group)
                    results[i] = &port.channels[c];
            if (results[i] || count != 1) continue;
            for (int32_t c = 0; c < port.count; ++c)
                if (port.records[c].group == ref.group) results[i] = &port.channels[c];
        }
    }
    void moduleFormatChanged() override { ++formatChanges; }

    std::map<int32_t, std::unique_ptr<Port>> ports; // port 1 and above
    int formatChanges = 0;
};

// Element values of one group of a storage of many groups and elements.
inline void setGroupValues(CAudioParamStorage& storage, int32_t group, const std::vector<double>& values) {
    if (!storage.isFormatDefined()) storage.setFormat(1, CAudioParamStorage::kDataReal, false, false);
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = 0;
    u.elementCount = int32_t(values.size());
    u.replace = true;
    u.values = values.data();
    storage.applyUpdate(u);
}

template <typename TModule>
class Rig {
public:
    // Declares slots 0 .. slotCount - 1 (storages without values: module defaults apply).
    explicit Rig(int32_t slotCount, double rate = 48000.0) : m_rate(rate) {
        for (int32_t i = 0; i < slotCount; ++i) owner.storages[i] = std::make_unique<CAudioParamStorage>();
    }
    ~Rig() {
        for (auto& m : modules) m.reset();
    }

    // A channel of port 0, or of a further port.
    int32_t addInput(int32_t code, int32_t group = 0) { return port0.add(code, group); }
    int32_t addSide(int32_t portKey, int32_t code, int32_t group = 0) {
        auto& port = owner.ports[portKey];
        if (!port) port = std::make_unique<Port>();
        return port->add(code, group);
    }
    Port& port(int32_t key) { return key == 0 ? port0 : *owner.ports.at(key); }

    void set(int32_t slot, double v) { audiotest::setSingleValue(*owner.storages.at(slot), v); }

    // An instance over the given port-0 channels (one for a per-channel module, all for a whole
    // one): built, registered, initialised and given its first update with every flag raised.
    TModule& start(std::vector<int32_t> channels) {
        auto module = std::make_unique<TModule>();
        module->owner = &owner;
        module->bufferPool = &pool;
        module->sampleRate = m_rate;
        module->inputCount = int32_t(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            module->inputSlots[i] = &port0.channels[channels[i]];
            module->outputs[i] = port0.records[channels[i]];
            module->outputs[i].buffer = nullptr;
        }
        module->outputCount = int32_t(channels.size());
        module->channel = channels.size() == 1 ? port0.records[channels[0]].code : -1;
        module->group = channels.empty() ? 0 : port0.records[channels[0]].group;
        module->registerParams();
        module->init();
        raiseAll(*module);
        module->formatChanged = true;
        module->needsUpdate = true;
        module->update();
        clearFlags(*module);
        modules.push_back(std::move(module));
        return *modules.back();
    }
    TModule& start(int32_t channel = 0) { return start(std::vector<int32_t>{channel}); }

    // An update after the given slots changed.
    void update(TModule& module, std::vector<int32_t> changed) {
        for (int32_t slot : changed)
            if (slot < module.changedFlags.count() && module.changedFlags[slot])
                *module.changedFlags[slot] = 1;
        module.needsUpdate = true;
        module.update();
        clearFlags(module);
    }

    // One block of n frames from position at of every port's signals (zeros past a signal's end):
    // the module runs; the outputs stay held until endBlock.
    void beginBlock(TModule& module, int32_t at, int32_t n) {
        fill(port0, at, n);
        for (auto& [key, port] : owner.ports) fill(*port, at, n);
        module.blockLength = n;
        for (int32_t j = 0; j < module.outputCount; ++j) module.outputs[j].buffer = nullptr;
        module.process();
    }
    void endBlock(TModule& module) {
        for (int32_t j = 0; j < module.outputCount; ++j) {
            if (module.outputs[j].buffer) CBlockBufferPool::release(module.outputs[j].buffer);
            module.outputs[j].buffer = nullptr;
        }
        drop(port0);
        for (auto& [key, port] : owner.ports) drop(*port);
    }

    // Runs frames samples in blocks; per output, its whole signal.
    std::vector<std::vector<double>> run(TModule& module, int32_t frames, int32_t block = 256,
                                         int32_t from = 0) {
        std::vector<std::vector<double>> out;
        for (int32_t at = 0; at < frames; at += block) {
            const int32_t n = std::min(block, frames - at);
            beginBlock(module, from + at, n);
            out.resize(size_t(std::max<int32_t>(module.outputCount, 0)));
            for (int32_t j = 0; j < module.outputCount; ++j) {
                const double* b = module.outputs[j].buffer;
                EXPECT_NE(b, nullptr);
                if (b) out[size_t(j)].insert(out[size_t(j)].end(), b, b + n);
            }
            endBlock(module);
        }
        return out;
    }

    CBlockBufferPool pool;
    Owner owner;
    Port port0;
    std::vector<std::unique_ptr<TModule>> modules;

private:
    static void raiseAll(TModule& module) {
        for (int32_t i = 0; i < module.changedFlags.count(); ++i)
            if (module.changedFlags[i]) *module.changedFlags[i] = 1;
    }
    static void clearFlags(TModule& module) {
        for (int32_t i = 0; i < module.changedFlags.count(); ++i)
            if (module.changedFlags[i]) *module.changedFlags[i] = 0;
        module.formatChanged = false;
        module.needsUpdate = false;
    }
    void fill(Port& port, int32_t at, int32_t n) {
        for (int32_t c = 0; c < port.count; ++c) {
            double* b = pool.acquire(std::max(n, 1) * 8);
            const auto& s = port.signals[size_t(c)];
            for (int32_t i = 0; i < n; ++i) b[i] = size_t(at + i) < s.size() ? s[size_t(at + i)] : 0.0;
            port.records[c].buffer = b;
        }
    }
    void drop(Port& port) {
        for (int32_t c = 0; c < port.count; ++c) {
            if (port.records[c].buffer) CBlockBufferPool::release(port.records[c].buffer);
            port.records[c].buffer = nullptr;
        }
    }

    double m_rate;
};

inline std::vector<double> noiseSignal(size_t n, uint32_t seed = 7, double amplitude = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

inline std::vector<double> constantSignal(size_t n, double value) {
    return std::vector<double>(n, value);
}

} // namespace moduletest
