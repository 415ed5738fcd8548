// One channel of a FIR filter module over the product's FIR low-pass generator ("audio.fltarray.
// firlp": a Kaiser-windowed sinc at a quarter of the rate), 48 kHz, 512-frame blocks: the module's
// process with its convolver, its head and its buffers from the pool.
//   Arg 0: taps of the design (661 or 1,063). Arg 1: 0 latency mode with 64-sample convolver
//   blocks ("latency" 6), 1 latency mode with 512-sample blocks ("latency" 9), 2 zero-latency mode
//   (a 64-tap head and a convolver of 64-sample blocks for the rest).
//   per_sample: seconds per sample of one channel.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModFilterFIR.h"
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

namespace filterfirmodulebench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// The two FIR filter definitions over the product's FIR low-pass, "benchfir.lat" and "benchfir.zero".
std::string firDefinitions() {
    std::string xml = "<definitions><core:object name=\"benchfir\">";
    for (const char* mode : {"lat", "zero"}) {
        xml += std::string("<core:object name=\"") + mode + "\" gen-array=\"/audio.fltarray.firlp\"" +
               (mode[0] == 'z' ? " is-zero-latency=\"true\">" : ">");
        xml += R"(<audio:param-alloc name="s0" index="0" param-name="count"/>
        <audio:param-alloc name="s1" index="1" param-name="index"/>
        <audio:param-alloc name="s2" index="2" param-name="latency"/>
        <audio:param-alloc name="s3" index="3" param-name="fixsr"/>
        <audio:param-alloc name="s4" index="4" param-name="length"/>
        <audio:param-alloc name="s5" index="5" param-name="freq"/>
        <audio:param-alloc name="s6" index="6" param-name="beta"/>
        </core:object>)";
    }
    xml += "</core:object></definitions>";
    return xml;
}

// The product's tree with the two FIR definitions loaded beside it.
class ProductTree : public benchsupport::BenchProductTree {
public:
    ProductTree() : BenchProductTree("filter-fir-bench", firDefinitions()) {}
    CObject* latency = find("benchfir.lat");
    CObject* zeroLatency = find("benchfir.zero");
};

// One channel of the filter: one module instance, set up as its terminal sets it up.
class FirChannel {
public:
    FirChannel(CObject* definition, int32_t taps, int32_t exponent) : m_owner("bench.fir") {
        m_owner.setDefinition(definition);
        // The half-length is rate^2 length / (8 freq) taps, floored: 24,000 length at a quarter
        // of 48 kHz.
        const int32_t half = (taps - 1) / 2;
        audiotest::setSingleValue(m_owner.storage(2), exponent);
        audiotest::setSingleValue(m_owner.storage(4), (half + 0.5) / 24000.0);
        audiotest::setSingleValue(m_owner.storage(5), kRate / 4.0);
        audiotest::setSingleValue(m_owner.storage(6), 8.0);
        m_module.owner = &m_owner;
        m_module.kernelContext = &m_context;
        m_module.bufferPool = m_pool;
        m_module.channel = 0;
        m_module.inputSlots[0] = &m_inputPointer;
        m_module.inputCount = 1;
        m_module.outputCount = 1;
        m_module.sampleRate = kRate;
        m_module.setChangedFlagSlots(7);
        m_module.registerParams();
        m_module.init();
        m_module.formatChanged = true;
        m_module.update();
        m_module.formatChanged = false;
        m_module.blockLength = kBlock;
        m_input.buffer = m_pool->acquire(kBlock * 8);
        for (int32_t i = 0; i < kBlock; ++i) m_input.buffer[i] = std::sin(0.05 * i) * 0.5;
    }
    ~FirChannel() { CBlockBufferPool::release(m_input.buffer); }

    bool ready() const {
        const CFFTConvolver* convolver = m_module.convolver(0);
        return m_module.designedTapCount() > 0 &&
               (!convolver || convolver->state() == CFFTConvolver::CState::Ready);
    }
    int32_t taps() const { return m_module.designedTapCount(); }
    void block() {
        m_module.process();
        benchmark::DoNotOptimize(m_module.outputs[0].buffer[kBlock - 1]);
        CBlockBufferPool::release(m_module.outputs[0].buffer);
    }

private:
    CDCDAWContext m_context;
    CBlockBufferPool* m_pool = m_context.getRow(0);
    audiotest::SlotOwner m_owner;
    CAudioChannelDesc m_input;
    CAudioChannelDesc* m_inputPointer = &m_input;
    CModFilterFIRModule m_module;
};

void BM_FilterFIRModule(benchmark::State& state) {
    static ProductTree tree;
    if (!tree.latency || !tree.zeroLatency) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    // Set-up on the render thread takes idle FFT objects only; the main thread provides them.
    for (int32_t order = 5; order <= 15; ++order) CFFTPool::reserve(order, 2);
    const int32_t mode = int32_t(state.range(1));
    FirChannel channel(mode == 2 ? tree.zeroLatency : tree.latency, int32_t(state.range(0)),
                       mode == 1 ? 9 : 6);
    if (!channel.ready() || channel.taps() != state.range(0)) {
        state.SkipWithError("the filter was not set up as asked");
        return;
    }
    for (auto _ : state) channel.block();
    const double samples = double(state.iterations()) * kBlock;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterFIRModule)->ArgsProduct({{661, 1063}, {0, 1, 2}});

} // namespace

} // namespace filterfirmodulebench
