// What the structural processes cost per block: a pass-through node handing two channels to 1, 4
// and 16 consumers (one reference-count step per channel and consumer, no copy), and a process
// switch without children passing its input straight to its consumer. Block sizes 32 and 512.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModProcessSwitch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace structuralprocessbench {

using namespace kel;

namespace {

// Takes whatever arrives and lets it go.
class CDrain : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        benchmark::DoNotOptimize(port0()->channels[0]);
        finishBlock();
    }
};

template <class P>
void runStructural(benchmark::State& state, int32_t consumers) {
    const int32_t frames = int32_t(state.range(1));
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name("bench.node");
    P node;
    node.setCreationFields(&name, nullptr, &context, 0, 0, &pool);
    std::vector<std::unique_ptr<CDrain>> sinks;
    for (int32_t i = 0; i < consumers; ++i) {
        sinks.push_back(std::make_unique<CDrain>());
        sinks.back()->setCreationFields(&name, nullptr, &context, 0, 0, &pool);
        node.addInput(sinks.back().get(), 0, 0);
    }
    CAudioProcessConnection* input = node.addOutput(0, 0);
    const CAudioChannelDesc channels[2] = {{0, 0, 0}, {1, 0, 0}};
    input->setFormat(channels, 2, 48000.0);

    auto runBlock = [&] {
        for (int32_t c = 0; c < 2; ++c) {
            double* b = pool.acquire(frames * int32_t(sizeof(double)));
            b[0] = 1.0;
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        node.process();
        for (auto& sink : sinks) sink->process();
    };
    runBlock(); // the first block declares the formats
    for (auto _ : state) {
        runBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * consumers);
    node.disconnectAll();
    for (auto& sink : sinks) sink->disconnectAll();
}

void BM_NodeFanOut(benchmark::State& state) {
    runStructural<CModNode>(state, int32_t(state.range(0)));
}

void BM_SwitchPassThrough(benchmark::State& state) {
    runStructural<CModProcessSwitch>(state, int32_t(state.range(0)));
}

BENCHMARK(BM_NodeFanOut)->ArgsProduct({{1, 4, 16}, {32, 512}});
BENCHMARK(BM_SwitchPassThrough)->ArgsProduct({{1}, {32, 512}});

} // namespace

} // namespace structuralprocessbench
