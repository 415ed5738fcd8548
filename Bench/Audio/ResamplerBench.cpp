// The oversampling round trip as the main process runs it: the product's upsampler and
// downsampler back to back, one channel or a stereo pair at 48 kHz in 512-frame blocks, the stages
// built from the product's stage definitions (interpolators, decimators and their filter switches)
// with the half-band IIR filters or the linear-phase FIR filters. Nothing runs between the two
// sides, so the time is the chains' alone.
//   Arg 0: factor (2, 4 or 8). Arg 1: 0 half-band IIR, 1 linear-phase FIR. Arg 2: channels (1 or
//   2). Arg 3: 1 lets a stereo pair's half-band stages share eight-lane registers where the
//   processor has them, 0 runs them on the narrower kernels (the same results, for comparison).
//   per_sample: seconds per host-rate frame (every channel).
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModResampler.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"

#include "BenchProductTree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace resamplerbench {

using namespace kel;

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// A sink that only lets go of what it receives.
class CBenchSink : public CAudioProcessBase {
public:
    void process() override {
        prepareBlock();
        if (port0()->channelCount > 0 && port0()->channels[0] && port0()->channels[0]->buffer)
            benchmark::DoNotOptimize(port0()->channels[0]->buffer[0]);
        finishBlock();
    }
};

// The two resamplers "benchresampler.up" and "benchresampler.down", their slots remapped to the instance's
// parameters as in the main process.
std::string resamplerDefinitions() {
    std::string xml = "<definitions><core:object name=\"benchresampler\">";
    for (const char* side : {"up", "down"}) {
        xml += std::string("<audio:modResampler name=\"") + side + "\" is-upsampler=\"" +
               (side[0] == 'u' ? "true" : "false") + "\">";
        xml += R"(<audio:param-alloc name="s0" param-name="mode" index="0"/>
            <audio:param-alloc name="s1" param-name="host-mode" index="1"/>
            <audio:param-remap name="r"><content value="mode=/plugin.modMain.oversampling;host-mode=/plugin.modMain.host-oversampling-mode"/></audio:param-remap>
            </audio:modResampler>)";
    }
    xml += "</core:object></definitions>";
    return xml;
}

// The product's tree with the two resamplers loaded beside it.
class ProductTree : public benchsupport::BenchProductTree {
public:
    ProductTree() : BenchProductTree("resampler-bench", resamplerDefinitions()) {}
    CAudioProcessDefBase* up = dynamic_cast<CAudioProcessDefBase*>(find("benchresampler.up"));
    CAudioProcessDefBase* down = dynamic_cast<CAudioProcessDefBase*>(find("benchresampler.down"));
};

// An instance's environment and collector, the two resamplers wired in a row, and a sink.
class RoundTrip {
public:
    RoundTrip(const ProductTree& tree, int32_t mode, bool linearPhase, int32_t channels)
        : channelCount(channels) {
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* object = nullptr;
        CError::destroy(root->addChild(object, CString("audio:audio-env"), CString("audio-env"), false));
        env = dynamic_cast<CAudioEnv*>(object);
        CError::destroy(env->init());
        CError::destroy(
            root->addChild(object, CString("audio:param-collector"), CString("param-collector"), false));
        collector = dynamic_cast<CAudioParamCollector*>(object);
        CError::destroy(collector->setAttr(CString("env"), CString("^audio-env"), false));
        CError::destroy(collector->init());
        context.env = env;
        context.collector = collector;
        context.kernelContext = &kernels;
        // What the instance's registries do for the parameters the chains read: their definitions
        // come from the shared tree.
        for (const char* param : {"oversampling", "host-oversampling-mode", "lp-oversampling-enable"}) {
            std::string full = std::string("plugin.modMain.") + param;
            collector->getParam(CString(full.c_str()))
                ->bindInfoFromDefs({{CString("plugin"), CString("audio")}}, nullptr,
                                   CAudioParamChangeContext());
        }

        CError::destroy(tree.up->createProcess(up, &upName, &context, 0, 0, pool, false, false));
        CError::destroy(tree.down->createProcess(down, &downName, &context, 0, 0, pool, false, false));
        if (!up || !down) return;
        sink.setCreationFields(&sinkName, nullptr, &context, 0, 0, pool);
        up->addInput(down, 0, 0);
        down->addInput(&sink, 0, 0);
        input = up->addOutput(0, 0);
        CAudioChannelDesc d[2] = {{0, 0, 0}, {1, 0, 0}};
        input->setFormat(d, channels, kRate);
        write("plugin.modMain.oversampling", mode);
        write("plugin.modMain.lp-oversampling-enable", linearPhase ? 1.0 : 0.0);
        collector->handOverPendingUpdates();
        source.resize(kBlock);
        for (int32_t i = 0; i < kBlock; ++i) source[size_t(i)] = 0.5 * std::sin(0.05 * i);
    }
    ~RoundTrip() {
        if (up) up->disconnectAll();
        if (down) down->disconnectAll();
        sink.disconnectAll();
        delete up;
        delete down;
        root->destroy();
        CAudioLogQueue::global().drain();
    }

    void write(const char* name, double value) {
        CAudioParam* p = collector->getParam(CString(name));
        if (!p) return;
        CAudioParamUpdate u;
        u.group = 0;
        u.firstElement = 0;
        u.elementCount = 1;
        u.replace = false;
        u.values = &value;
        u.isSingleGroup = p->info() && p->info()->isSingleGroup;
        u.isSingleElement = p->info() && p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }
    void block() {
        for (int32_t c = 0; c < channelCount; ++c) {
            double* b = pool->acquire(kBlock * int32_t(sizeof(double)));
            for (int32_t i = 0; i < kBlock; ++i) b[i] = source[size_t(i)];
            input->descs[c].buffer = b;
        }
        input->blockLength = kBlock;
        up->process();
        down->process();
        sink.process();
    }
    int32_t stages() const { return up ? static_cast<CModResampler*>(up)->childCount() / 2 : 0; }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CDCDAWContext kernels;
    CBlockBufferPool* pool = kernels.getRow(0);
    CAudioProcessContext context;
    const CString upName{"plugin.modMain.modUpsampler"};
    const CString downName{"plugin.modMain.modDownsampler"};
    const CString sinkName{"plugin.sink"};
    CAudioProcessBase* up = nullptr;
    CAudioProcessBase* down = nullptr;
    CBenchSink sink;
    CAudioProcessConnection* input = nullptr;
    std::vector<double> source;
    int32_t channelCount = 1;
};

void BM_OversamplingRoundTrip(benchmark::State& state) {
    static ProductTree tree;
    if (!tree.up || !tree.down) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    // Set-up on the render thread takes idle FFT objects only; the main thread provides them, as
    // many as the two chains' filters hold (a filter left waiting for one would pass its input
    // through and time nothing).
    int32_t counts[CFFTPool::kOrderCount] = {};
    for (const CAudioProcessDefBase* side : {tree.up, tree.down})
        static_cast<const CModResamplerDef*>(side)->addFFTNeeds(kRate, int32_t(state.range(2)), counts);
    for (int32_t order = 0; order < CFFTPool::kOrderCount; ++order)
        if (counts[order] > 0) CFFTPool::reserve(order, counts[order]);
    const int32_t factor = int32_t(state.range(0));
    const int32_t mode = factor == 2 ? 2 : factor == 4 ? 3 : 4;
    RoundTrip rig(tree, mode, state.range(1) != 0, int32_t(state.range(2)));
    // The chains are built at the first block; a few more let the filters settle.
    for (int32_t i = 0; i < 8; ++i) rig.block();
    if (rig.stages() != mode - 1) {
        state.SkipWithError("the chains were not built as asked");
        return;
    }
    const bool wide = dcdawHalfBandWideLanes();
    dcdawHalfBandUseWideLanes(state.range(3) != 0);
    for (auto _ : state) rig.block();
    dcdawHalfBandUseWideLanes(wide);
    const double samples = double(state.iterations()) * kBlock;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OversamplingRoundTrip)->ArgsProduct({{2, 4, 8}, {0, 1}, {1}, {1}});
// A stereo pair's half-band stages on eight lanes and on the narrower kernels, alternately.
BENCHMARK(BM_OversamplingRoundTrip)->ArgsProduct({{2, 4, 8}, {0}, {2}, {1, 0}});
// A stereo pair's linear-phase stages, as the product runs them.
BENCHMARK(BM_OversamplingRoundTrip)->ArgsProduct({{2, 4, 8}, {1}, {2}, {1}});

} // namespace

} // namespace resamplerbench
