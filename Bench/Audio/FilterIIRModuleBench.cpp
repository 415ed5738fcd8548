// One equaliser band of each of the product's filter types ("audio.halmfilters"), stereo (one module
// instance per channel, as the band's terminal runs them), 48 kHz, 512-frame blocks: the module's
// process with its kernels, its buffers from the pool and its frames from the context.
//   Arg 0: filter type (0 Off ... 18 Hi-pass 6). Arg 1: 0 steady, 1 frequency automated every block
//   (a log sweep 300 Hz ... 3 kHz, so that no harmonic of the harmonic types crosses half the rate;
//   with 1,200-sample glides and 512-frame blocks every sample runs gliding).
//   per_sample: seconds per sample of one channel.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include "Audio/ModuleOwnerSupport.h"

#include "BenchProductTree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace filteriirmodulebench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// The product's tree with one band filter definition "benchiir.band" loaded beside it.
class ProductTree : public benchsupport::BenchProductTree {
public:
    ProductTree()
        : BenchProductTree("filter-iir-bench", R"(<definitions><core:object name="benchiir">
            <core:object name="band" gen-array="/audio.halmfilters">
                <audio:param-alloc name="s0" index="0" param-name="index" is-smooth-update="true"/>
                <audio:param-alloc name="s1" index="1" param-name="freq"/>
                <audio:param-alloc name="s2" index="2" param-name="gain"/>
                <audio:param-alloc name="s3" index="3" param-name="bw"/>
            </core:object>
        </core:object></definitions>)") {}
    CObject* band = find("benchiir.band");
};

// Two channels of one band: a module instance each, over one context.
class StereoBand {
public:
    StereoBand(CObject* definition, int32_t type) {
        m_owner.setDefinition(definition);
        audiotest::setSingleValue(m_owner.storage(0), type);
        audiotest::setSingleValue(m_owner.storage(1), 1000.0);
        audiotest::setSingleValue(m_owner.storage(2), std::pow(10.0, 6.0 / 20.0));
        audiotest::setSingleValue(m_owner.storage(3), 1.0);
        for (int c = 0; c < 2; ++c) {
            auto module = std::make_unique<CModFilterIIRModule>();
            module->owner = &m_owner;
            module->kernelContext = &m_context;
            module->bufferPool = m_pool;
            module->channel = c;
            module->inputSlots[0] = &m_inputPointers[c];
            module->inputCount = 1;
            module->outputCount = 1;
            module->sampleRate = kRate;
            module->setChangedFlagSlots(4);
            module->registerParams();
            module->init();
            module->formatChanged = true;
            module->update();
            module->formatChanged = false;
            module->blockLength = kBlock;
            m_inputPointers[c] = &m_inputs[c];
            m_modules.push_back(std::move(module));
        }
        for (int c = 0; c < 2; ++c) {
            m_inputs[c].buffer = m_pool->acquire(kBlock * 8);
            for (int32_t i = 0; i < kBlock; ++i) m_inputs[c].buffer[i] = std::sin(0.05 * i + c) * 0.5;
        }
    }
    ~StereoBand() {
        m_modules.clear();
        for (auto& input : m_inputs) CBlockBufferPool::release(input.buffer);
    }

    void setFrequency(double f) {
        audiotest::setSingleValue(m_owner.storage(1), f);
        for (auto& module : m_modules) module->update();
    }
    void block() {
        for (auto& module : m_modules) {
            module->process();
            benchmark::DoNotOptimize(module->outputs[0].buffer[kBlock - 1]);
            CBlockBufferPool::release(module->outputs[0].buffer);
        }
    }

private:
    CDCDAWContext m_context;
    CBlockBufferPool* m_pool = m_context.getRow(0);
    audiotest::SlotOwner m_owner{"bench.band"};
    CAudioChannelDesc m_inputs[2];
    CAudioChannelDesc* m_inputPointers[2] = {};
    std::vector<std::unique_ptr<CModFilterIIRModule>> m_modules;
};

void BM_FilterIIRBand(benchmark::State& state) {
    static ProductTree tree;
    if (!tree.band) {
        state.SkipWithError("the product definitions did not load");
        return;
    }
    const bool automated = state.range(1) != 0;
    StereoBand band(tree.band, int32_t(state.range(0)));
    int32_t n = 0;
    for (auto _ : state) {
        if (automated) band.setFrequency(300.0 * std::pow(10.0, 0.5 + 0.5 * std::sin(0.01 * ++n)));
        band.block();
    }
    const double samples = double(state.iterations()) * kBlock * 2;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterIIRBand)->ArgsProduct({benchmark::CreateDenseRange(0, 18, 1), {0, 1}});

} // namespace

} // namespace filteriirmodulebench
