// What the processes over whole channel sets cost per sample: the mid/side encoder and decoder on
// one stereo pair (two new buffers a block), and the input router with single routes (buffers
// handed on, no copy), with four host channels averaged into one, and with eight channels routed
// one to one. Items are input samples (frames x channels); block sizes 64 and 512. The consumer
// that takes the outputs is included, and so is writing the input samples (one store each):
// recycled pool buffers would otherwise feed outputs back as inputs, which the encoder halves
// into denormal numbers within a few thousand blocks.
#include "BenchProductTree.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <benchmark/benchmark.h>

#include <string>

namespace channelsetbench {

using namespace kel;

namespace {

// Slots read constants of their own (not global) definitions: no collector is needed.
const char* const kDefinitions = R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions>
  <core:object name="benchChannelSet">
    <audio:modMSCoder name="enc">
      <audio:param-alloc name="s0" param-name="pairs" index="0" use-all-elements="true"/>
      <audio:param-alloc name="s1" param-name="mode" index="1"/>
      <audio:param name="pairs" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="4" def-values="1,1"/>
      <audio:param name="mode" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="1" def-values="0"/>
    </audio:modMSCoder>
    <audio:modMSCoder name="dec">
      <audio:param-alloc name="s0" param-name="pairs" index="0" use-all-elements="true"/>
      <audio:param-alloc name="s1" param-name="mode" index="1"/>
      <audio:param name="pairs" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="4" def-values="1,1"/>
      <audio:param name="mode" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="1" def-values="1"/>
    </audio:modMSCoder>
    <audio:modRouter name="stereo">
      <audio:param-alloc name="s0" param-name="routing" index="0" use-all-elements="true"/>
      <audio:param name="routing" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="16" def-values="1,2"/>
    </audio:modRouter>
    <audio:modRouter name="fourToOne">
      <audio:param-alloc name="s0" param-name="routing" index="0" use-all-elements="true"/>
      <audio:param name="routing" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="16" def-values="1,1,1,1"/>
    </audio:modRouter>
    <audio:modRouter name="eight">
      <audio:param-alloc name="s0" param-name="routing" index="0" use-all-elements="true"/>
      <audio:param name="routing" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="16" def-values="1,2,3,4,5,6,7,8"/>
    </audio:modRouter>
  </core:object>
</definitions>
)";

const benchsupport::BenchProductTree& tree() {
    static benchsupport::BenchProductTree instance("bench-channel-set", kDefinitions);
    return instance;
}

// Takes whatever arrives and lets it go.
class CDrain : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        benchmark::DoNotOptimize(port0()->channels[0]);
        finishBlock();
    }
};

void runChannelSet(benchmark::State& state, const char* definition, int32_t channels) {
    const int32_t frames = int32_t(state.range(0));
    const auto* def = dynamic_cast<const CAudioProcessDefBase*>(
        tree().find((std::string("benchChannelSet.") + definition).c_str()));
    if (!def) {
        state.SkipWithError("definitions did not load");
        return;
    }
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name("bench.channels");
    CAudioProcessBase* process = nullptr;
    if (CError* error = def->createProcess(process, &name, &context, 0, 0, &pool, false, false)) {
        CError::destroy(error);
        state.SkipWithError("process not made");
        return;
    }
    CDrain drain;
    drain.setCreationFields(&name, nullptr, &context, 0, 0, &pool);
    process->addInput(&drain, 0, 0);
    CAudioProcessConnection* input = process->addOutput(0, 0);
    CAudioChannelDesc descs[kAudioPortChannels];
    for (int32_t c = 0; c < channels; ++c) descs[c] = CAudioChannelDesc{c, 0, 0};
    input->setFormat(descs, channels, 48000.0);

    auto runBlock = [&] {
        for (int32_t c = 0; c < channels; ++c) {
            double* b = pool.acquire(frames * int32_t(sizeof(double)));
            for (int32_t i = 0; i < frames; ++i) b[i] = 0.001 * double(i + c);
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        process->process();
        drain.process();
    };
    runBlock(); // the first block declares the formats and builds the pairs or routes
    for (auto _ : state) {
        runBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * channels);
    process->disconnectAll();
    drain.disconnectAll();
    delete process;
}

void BM_MSEncoderStereo(benchmark::State& state) {
    runChannelSet(state, "enc", 2);
}
void BM_MSDecoderStereo(benchmark::State& state) {
    runChannelSet(state, "dec", 2);
}
void BM_RouterStereoSingle(benchmark::State& state) {
    runChannelSet(state, "stereo", 2);
}
void BM_RouterFourToOneAverage(benchmark::State& state) {
    runChannelSet(state, "fourToOne", 4);
}
void BM_RouterEightSingle(benchmark::State& state) {
    runChannelSet(state, "eight", 8);
}

BENCHMARK(BM_MSEncoderStereo)->Arg(64)->Arg(512);
BENCHMARK(BM_MSDecoderStereo)->Arg(64)->Arg(512);
BENCHMARK(BM_RouterStereoSingle)->Arg(64)->Arg(512);
BENCHMARK(BM_RouterFourToOneAverage)->Arg(64)->Arg(512);
BENCHMARK(BM_RouterEightSingle)->Arg(64)->Arg(512);

} // namespace

} // namespace channelsetbench
