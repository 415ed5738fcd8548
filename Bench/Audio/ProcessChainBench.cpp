// What the graph itself costs per block: a chain of 10, 100 and 1,000 leaf processes that do no
// signal work (each passes its input buffer on by reference), fed one channel the way the wrapper
// feeds its input connection, at block sizes 32 and 512. The time is block preparation, handing
// on and finishing, so it shows the per-process overhead of a block.
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"

#include "PassLeaf.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace processchainbench {

using namespace kel;

namespace {

using benchsupport::CPassLeaf;

void BM_LeafChain(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    CBlockBufferPool pool;
    CAudioProcessContext context;
    const CString name("bench.leaf");
    std::vector<std::unique_ptr<CPassLeaf>> chain;
    for (int32_t i = 0; i < count; ++i) {
        chain.push_back(std::make_unique<CPassLeaf>());
        chain.back()->setCreationFields(&name, nullptr, &context, 0, 0, &pool);
    }
    CAudioProcessConnection* input = chain[0]->addOutput(0, 0);
    const CAudioChannelDesc channel{0, 0, 0};
    input->setFormat(&channel, 1, 44100.0);
    for (int32_t i = 0; i + 1 < count; ++i) chain[size_t(i)]->addInput(chain[size_t(i) + 1].get(), 0, 0);

    auto runBlock = [&] {
        double* b = pool.acquire(frames * int32_t(sizeof(double)));
        b[0] = 1.0;
        input->descs[0].buffer = b;
        input->blockLength = frames;
        for (auto& leaf : chain) leaf->process();
    };
    runBlock(); // the first block rebuilds every process
    for (auto _ : state) {
        runBlock();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    for (auto& leaf : chain) leaf->disconnectAll();
}

BENCHMARK(BM_LeafChain)->ArgsProduct({{10, 100, 1000}, {32, 512}});

} // namespace

} // namespace processchainbench
