// The level meter per sample, as its terminal runs it on the render thread in 512-sample blocks
// at 48 kHz, with an editor listening (records of 30 per second go to the visual-data collector,
// which a batch drains every 64 blocks, about 40 times a second as an editor does):
//   Plain: mean square with release and a one-second peak hold (the output meter).
//   Compression: the minimum kernel with bias (a gain-factor meter).
//   Difference: the level ratio of two inputs (the input/output difference meter).
//   Loudness: K-weighted window of 0.4 s with a held sample peak.
// per_sample: seconds per sample of one channel.
#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CModMeter.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Audio/ModuleOwnerSupport.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace meterbench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

class MeterOwner : public audiotest::SlotOwner {
public:
    MeterOwner() : SlotOwner("plugin.modMain.modMeterOut") {}
    void getInputChannels(CAudioChannelDesc* const** results, CAudioChannelDesc* const* const*, int32_t count,
                          int32_t portKey) const override {
        for (int32_t i = 0; i < count; ++i) results[i] = portKey == 1 ? side : nullptr;
    }
    void set(int32_t slot, double v) { audiotest::setSingleValue(storage(slot), v); }
    CAudioChannelDesc* const* side = nullptr;
};

struct MeterBench {
    CBlockBufferPool pool;
    CAudioEnv env;
    CAudioVizCollector viz;
    CAudioProcessContext context;
    CModMeterDef definition;
    MeterOwner owner;
    CAudioChannelDesc main;
    CAudioChannelDesc* mainPointer = &main;
    CAudioChannelDesc other;
    CAudioChannelDesc* otherPointer = &other;
    std::unique_ptr<CModMeterModule> meter;

    MeterBench(bool isDiff, bool isCompression) {
        definition.configureMeter(CString(), isDiff, isCompression, false);
        context.env = &env;
        context.vizCollector = &viz;
        owner.context = &context;
        owner.definition = &definition;
        for (int32_t i = 0; i < CModMeterModule::kSlotCount; ++i) owner.storage(i);
        viz.applyListenDelta(viz.acquireVizEntry(owner.name), 1, -1);
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> dist(-0.7, 0.7);
        main.buffer = pool.acquire(kBlock * 8);
        other.buffer = pool.acquire(kBlock * 8);
        for (int32_t i = 0; i < kBlock; ++i) {
            main.buffer[i] = dist(gen);
            other.buffer[i] = 0.5 * dist(gen);
        }
        owner.side = &otherPointer;
    }
    ~MeterBench() {
        meter.reset();
        CBlockBufferPool::release(main.buffer);
        CBlockBufferPool::release(other.buffer);
    }

    void start() {
        meter = std::make_unique<CModMeterModule>();
        meter->owner = &owner;
        meter->bufferPool = &pool;
        meter->sampleRate = kRate;
        meter->blockLength = kBlock;
        meter->inputCount = 1;
        meter->inputSlots[0] = &mainPointer;
        meter->outputs[0] = main;
        meter->outputCount = 1;
        meter->registerParams();
        meter->init();
        for (int32_t i = 0; i < meter->changedFlags.count(); ++i)
            if (meter->changedFlags[i]) *meter->changedFlags[i] = 1;
        meter->formatChanged = true;
        meter->update();
        meter->formatChanged = false;
    }

    void run(benchmark::State& state) {
        CWriteSeqBuffer batch;
        int32_t blocks = 0;
        for (auto _ : state) {
            meter->process();
            if (++blocks == 64) {
                // The editor's batch, outside the measured work.
                state.PauseTiming();
                batch.clear();
                CError::destroy(viz.writeVizData(batch, 30.0));
                blocks = 0;
                state.ResumeTiming();
            }
        }
        state.counters["per_sample"] = benchmark::Counter(
            double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_MeterPlain(benchmark::State& state) {
    MeterBench b(false, false);
    b.owner.set(CModMeterModule::kSlotRelease, 0.3);
    b.start();
    b.run(state);
}
BENCHMARK(BM_MeterPlain);

void BM_MeterCompression(benchmark::State& state) {
    MeterBench b(false, true);
    b.owner.set(CModMeterModule::kSlotUseBias, 1.0);
    b.owner.set(CModMeterModule::kSlotRelease, 0.3);
    b.start();
    b.run(state);
}
BENCHMARK(BM_MeterCompression);

void BM_MeterDifference(benchmark::State& state) {
    MeterBench b(true, false);
    b.start();
    b.run(state);
}
BENCHMARK(BM_MeterDifference);

void BM_MeterLoudness(benchmark::State& state) {
    MeterBench b(false, false);
    b.owner.set(CModMeterModule::kSlotUseEbu128, 1.0);
    b.owner.set(CModMeterModule::kSlotRmsTime, 0.4);
    b.start();
    b.run(state);
}
BENCHMARK(BM_MeterLoudness);

} // namespace

} // namespace meterbench
