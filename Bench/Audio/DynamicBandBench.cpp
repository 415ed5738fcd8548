// What dynamics cost a band: the envelope path of one dynamic band (absolute values of the filtered
// and the dry signal, the two stereo levelers, the envelope, the signal mix of both channels) beside
// a static band's only module after its filter, a plain gain, and beside the envelope and the
// signal mix alone. Stereo, 48 kHz, 512-frame blocks; the band filter itself is the same for both
// kinds of band and is left out.
//   per_sample: seconds per stereo frame (both channels).
#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CModAbs.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModHalmEnvEQ.h"
#include "Audio/Processes/CModLeveler.h"
#include "Audio/Processes/CModSignalMix.h"
#include "Core/Base/CString.h"

#include "Audio/ModuleOwnerSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace dynamicbandbench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// A terminal as far as the modules see it: slot values and the channels of further ports.
class BenchOwner : public audiotest::SlotOwner {
public:
    BenchOwner() : SlotOwner("bench") {}
    void getInputChannels(CAudioChannelDesc* const** results, CAudioChannelDesc* const* const*, int32_t count,
                          int32_t portKey) const override {
        auto it = sides.find(portKey);
        for (int32_t i = 0; i < count; ++i) results[i] = it == sides.end() ? nullptr : it->second;
    }
    void set(int32_t slot, double v) {
        CAudioParamStorage& st = storage(slot);
        st.setFormat(1, CAudioParamStorage::kDataReal, true, true);
        audiotest::setSingleValue(st, v);
    }
    void declare(int32_t slots) {
        for (int32_t i = 0; i < slots; ++i)
            if (!storages[i]) storages[i] = std::make_unique<CAudioParamStorage>();
    }

    std::map<int32_t, CAudioChannelDesc* const*> sides;
};

// A channel travelling between the modules: its record and the pointer input slots lead through.
struct Channel {
    CAudioChannelDesc desc;
    CAudioChannelDesc* pointer = &desc;
    explicit Channel(int32_t code = 0) { desc.code = code; }
};

template <typename TModule>
std::unique_ptr<TModule> makeModule(BenchOwner& owner, CBlockBufferPool& pool, std::vector<Channel*> inputs) {
    auto m = std::make_unique<TModule>();
    m->owner = &owner;
    m->bufferPool = &pool;
    m->sampleRate = kRate;
    m->blockLength = kBlock;
    m->inputCount = int32_t(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        m->inputSlots[i] = &inputs[i]->pointer;
        m->outputs[i] = inputs[i]->desc;
    }
    m->outputCount = int32_t(inputs.size());
    m->registerParams();
    m->init();
    for (int32_t i = 0; i < m->changedFlags.count(); ++i)
        if (m->changedFlags[i]) *m->changedFlags[i] = 1;
    m->formatChanged = true;
    m->update();
    m->formatChanged = false;
    return m;
}

double* signalBuffer(CBlockBufferPool& pool, uint32_t seed, double level) {
    double* b = pool.acquire(kBlock * 8);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-level, level);
    for (int32_t i = 0; i < kBlock; ++i) b[i] = dist(gen);
    return b;
}

void perSample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The stereo signals of a band: filtered and dry per channel.
struct BandSignals {
    CBlockBufferPool pool;
    Channel filtered[2] = {Channel(0), Channel(1)};
    Channel dry[2] = {Channel(0), Channel(1)};
    BandSignals() {
        for (int c = 0; c < 2; ++c) {
            dry[c].desc.buffer = signalBuffer(pool, 10 + c, 0.3);
            filtered[c].desc.buffer = signalBuffer(pool, 20 + c, 0.6);
        }
    }
    ~BandSignals() {
        for (int c = 0; c < 2; ++c) {
            CBlockBufferPool::release(dry[c].desc.buffer);
            CBlockBufferPool::release(filtered[c].desc.buffer);
        }
    }
};

// Runs a module and hands its output 0 on as a channel; the caller releases it.
template <typename TModule>
void runInto(TModule& m, Channel& out, int32_t j = 0) {
    m.process();
    out.desc.buffer = m.outputs[j].buffer;
}

void BM_StaticBandGain(benchmark::State& state) {
    BandSignals s;
    BenchOwner owner;
    owner.declare(3);
    owner.set(0, 0.5);
    auto left = makeModule<CModGainModule>(owner, s.pool, {&s.filtered[0]});
    auto right = makeModule<CModGainModule>(owner, s.pool, {&s.filtered[1]});
    Channel out[2];
    for (auto _ : state) {
        runInto(*left, out[0]);
        runInto(*right, out[1]);
        benchmark::DoNotOptimize(out[0].desc.buffer[kBlock - 1] + out[1].desc.buffer[kBlock - 1]);
        CBlockBufferPool::release(out[0].desc.buffer);
        CBlockBufferPool::release(out[1].desc.buffer);
    }
    perSample(state);
}
BENCHMARK(BM_StaticBandGain);

// The product's wiring of one dynamic band after its filter.
void BM_DynamicBandEnvelopePath(benchmark::State& state) {
    BandSignals s;
    Channel absF[2] = {Channel(0), Channel(1)}, absD[2] = {Channel(0), Channel(1)};
    Channel levF(0), levD(0), env(0), out[2];

    BenchOwner absOwner;
    auto absFilteredL = makeModule<CModAbsModule>(absOwner, s.pool, {&s.filtered[0]});
    auto absFilteredR = makeModule<CModAbsModule>(absOwner, s.pool, {&s.filtered[1]});
    auto absDryL = makeModule<CModAbsModule>(absOwner, s.pool, {&s.dry[0]});
    auto absDryR = makeModule<CModAbsModule>(absOwner, s.pool, {&s.dry[1]});

    BenchOwner levelerOwner; // maximum, mix 0, linking 100 %, "Avg", "Lin"
    levelerOwner.declare(5);
    levelerOwner.set(2, 1.0);
    auto levelerF = makeModule<CModLevelerModule>(levelerOwner, s.pool, {&absF[0], &absF[1]});
    auto levelerD = makeModule<CModLevelerModule>(levelerOwner, s.pool, {&absD[0], &absD[1]});

    BenchOwner envOwner;
    envOwner.declare(6);
    envOwner.sides[1] = &levD.pointer;
    auto envelope = makeModule<CModHalmEnvEQModule>(envOwner, s.pool, {&levF});

    BenchOwner mixOwner;
    mixOwner.declare(3);
    mixOwner.sides[2] = &env.pointer;
    mixOwner.sides[1] = &s.dry[0].pointer;
    auto mixL = makeModule<CModSignalMixModule>(mixOwner, s.pool, {&s.filtered[0]});
    mixOwner.sides[1] = &s.dry[1].pointer;
    auto mixR = makeModule<CModSignalMixModule>(mixOwner, s.pool, {&s.filtered[1]});

    for (auto _ : state) {
        runInto(*absFilteredL, absF[0]);
        runInto(*absFilteredR, absF[1]);
        runInto(*absDryL, absD[0]);
        runInto(*absDryR, absD[1]);
        runInto(*levelerF, levF);
        runInto(*levelerD, levD);
        runInto(*envelope, env);
        runInto(*mixL, out[0]);
        runInto(*mixR, out[1]);
        benchmark::DoNotOptimize(out[0].desc.buffer[kBlock - 1] + out[1].desc.buffer[kBlock - 1]);
        for (Channel* c : {&absF[0], &absF[1], &absD[0], &absD[1], &levF, &levD, &env, &out[0], &out[1]})
            CBlockBufferPool::release(c->desc.buffer);
    }
    perSample(state);
}
BENCHMARK(BM_DynamicBandEnvelopePath);

// The envelope alone (one per group), on level signals that keep it moving.
void BM_EnvelopeOnly(benchmark::State& state) {
    BandSignals s;
    BenchOwner owner;
    owner.declare(6);
    owner.sides[1] = &s.dry[0].pointer;
    auto envelope = makeModule<CModHalmEnvEQModule>(owner, s.pool, {&s.filtered[0]});
    Channel out;
    for (auto _ : state) {
        runInto(*envelope, out);
        benchmark::DoNotOptimize(out.desc.buffer[kBlock - 1]);
        CBlockBufferPool::release(out.desc.buffer);
    }
    perSample(state);
}
BENCHMARK(BM_EnvelopeOnly);

// The signal mix of both channels with a shared envelope.
void BM_SignalMixStereo(benchmark::State& state) {
    BandSignals s;
    Channel env(0);
    env.desc.buffer = signalBuffer(s.pool, 30, 1.0);
    BenchOwner owner;
    owner.declare(3);
    owner.sides[2] = &env.pointer;
    owner.sides[1] = &s.dry[0].pointer;
    auto mixL = makeModule<CModSignalMixModule>(owner, s.pool, {&s.filtered[0]});
    owner.sides[1] = &s.dry[1].pointer;
    auto mixR = makeModule<CModSignalMixModule>(owner, s.pool, {&s.filtered[1]});
    Channel out[2];
    for (auto _ : state) {
        runInto(*mixL, out[0]);
        runInto(*mixR, out[1]);
        benchmark::DoNotOptimize(out[0].desc.buffer[kBlock - 1] + out[1].desc.buffer[kBlock - 1]);
        CBlockBufferPool::release(out[0].desc.buffer);
        CBlockBufferPool::release(out[1].desc.buffer);
    }
    CBlockBufferPool::release(env.desc.buffer);
    perSample(state);
}
BENCHMARK(BM_SignalMixStereo);

} // namespace

} // namespace dynamicbandbench
