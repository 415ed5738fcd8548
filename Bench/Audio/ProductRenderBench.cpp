// A whole instance of the product rendering stereo noise at 48 kHz in host calls of 512 frames:
// the default setting and five dynamic peaking bands per group, at each oversampling factor. The
// "rt" counter is the real-time factor: seconds of audio rendered per second of CPU time.
#include "BenchProductTree.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/HalmBandBankExecutor.h"
#include "Audio/Wrapper/CAudioWrapper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace productrenderbench {

namespace {

using namespace kel;

constexpr double kRate = 48000.0;
constexpr int32_t kFrames = 512;

class BenchWrapper : public CAudioWrapper {
public:
    void notifyHostParam(int32_t, double) override {}
    void hostTouch(int32_t) override {}
    void hostRelease(int32_t) override {}
    void onProgramChange(const CUpdateRecord*) override {}
};

void write(CAudioParamCollector* collector, const char* name, int32_t group, int32_t element, double value) {
    CAudioParam* p = collector->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    if (!p->info()) return;
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = element;
    u.elementCount = 1;
    u.values = &value;
    u.isSingleGroup = p->info()->isSingleGroup;
    u.isSingleElement = p->info()->isSingleElement;
    p->applyUpdate(u, nullptr, CAudioParamChangeContext());
}

// Args: oversampling setting (1 = 1X, 2 = 2X, 3 = 4X, 4 = 8X), bands (-1 = the default
// setting), dynamic (1: "Peaking" bands with dynamics 100 %, 0: "Peaking Plain" bands), the band
// bank (1: on, 0: every band through its modules alone, 2: on, each steady band still queued item
// by item through its processes).
void BM_ProductRender(benchmark::State& state) {
    static benchsupport::BenchProductTree tree("bench-product-render", "<definitions/>");
    auto wrapper = std::make_unique<BenchWrapper>();
    if (CError* e = wrapper->init()) {
        CError::destroy(e);
        state.SkipWithError("the instance could not be built");
        return;
    }
    halmSetBandBankExecutor(state.range(3) != 0);
    halmSetBandPlans(state.range(3) != 2);
    wrapper->open();
    wrapper->setChannelCounts(2, 2, 0);
    wrapper->setSampleRate(kRate);
    wrapper->setSampleFormats(false, false, false, false, false, false);
    CAudioParamCollector* collector = wrapper->paramCollector();
    write(collector, "oversampling", 0, 0, double(state.range(0)));
    const int32_t bands = int32_t(state.range(1));
    const bool dynamic = state.range(2) != 0;
    if (bands >= 0) {
        write(collector, "modHalmira.eq-params.band-count", 0, 0, double(bands));
        // Log-spaced from 100 Hz to 12 kHz, -6 dB, one octave.
        for (int32_t band = 0; band < bands; ++band) {
            const double f = bands > 1 ? 100.0 * std::pow(120.0, double(band) / (bands - 1)) : 1000.0;
            write(collector, "modHalmira.eq-params.mode", 0, band, dynamic ? 1 : 4);
            write(collector, "modHalmira.eq-params.freq", 0, band, f);
            write(collector, "modHalmira.eq-params.gain", 0, band, std::pow(10.0, -6.0 / 20));
            write(collector, "modHalmira.eq-params.bw", 0, band, 1.0);
            write(collector, "modHalmira.eq-params.dyn", 0, band, dynamic ? 1.0 : 0.0);
        }
    }
    wrapper->refreshInputFormat();
    wrapper->startProcessing();

    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> left(kFrames * 64), right(kFrames * 64), outL(kFrames), outR(kFrames);
    for (size_t i = 0; i < left.size(); ++i) left[i] = dist(gen), right[i] = dist(gen);
    size_t at = 0;
    // Let the graph build itself (stacks, variants, resamplers) before timing.
    for (int i = 0; i < 8; ++i) {
        const void* in[2] = {left.data(), right.data()};
        void* out[2] = {outL.data(), outR.data()};
        wrapper->process(in, out, kFrames);
    }
    for (auto _ : state) {
        const void* in[2] = {left.data() + at, right.data() + at};
        void* out[2] = {outL.data(), outR.data()};
        wrapper->process(in, out, kFrames);
        benchmark::DoNotOptimize(outL.data());
        at = (at + kFrames) % left.size();
    }
    state.counters["rt"] =
        benchmark::Counter(double(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
    wrapper->stopProcessing();
    halmSetBandBankExecutor(true);
    halmSetBandPlans(true);
}
BENCHMARK(BM_ProductRender)
    ->ArgNames({"os", "bands", "dyn", "bank"})
    ->ArgsProduct({{1, 2, 3, 4}, {-1, 0, 1, 2, 5, 8, 16, 32}, {0, 1}, {1}})
    ->Unit(benchmark::kMicrosecond);
// Static bands at 1X in the counts between those above, where the static chain changes layout.
BENCHMARK(BM_ProductRender)
    ->ArgNames({"os", "bands", "dyn", "bank"})
    ->ArgsProduct({{1}, {3, 4, 10, 13}, {0}, {1}})
    ->Unit(benchmark::kMicrosecond);
// Dynamic bands through their modules alone, beside the bank above.
BENCHMARK(BM_ProductRender)
    ->ArgNames({"os", "bands", "dyn", "bank"})
    ->ArgsProduct({{1, 2, 3, 4}, {2, 5, 8, 16, 32}, {1}, {0, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace productrenderbench
