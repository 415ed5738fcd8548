// The render thread's side of the parameter hand-over: taking the pending list under the spin
// lock, applying every write to the audio-side copies, raising the subscribers and freeing the
// nodes, for 1, 56 (every host parameter) and 1,000 pending writes per block. The writers' posts
// are made with the timer paused, so the time is the render side's alone.
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace paramhandoverbench {

using namespace kel;

namespace {

CAudioParamUpdate realUpdate(int32_t group, int32_t first, const double* values, int32_t count,
                             bool replace) {
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = first;
    u.elementCount = count;
    u.replace = replace;
    u.values = values;
    return u;
}

// An instance tree with its environment and collector, processing active (no merging).
struct Instance {
    Instance() {
        if (!CObjectTypeRegistry::findCreator(CString("audio:param-collector")))
            CError::destroy(registerAudioTypes());
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* object = nullptr;
        CError::destroy(root->addChild(object, CString("audio:audio-env"), CString("audio-env"), false));
        env = dynamic_cast<CAudioEnv*>(object);
        CError::destroy(
            root->addChild(object, CString("audio:param-collector"), CString("param-collector"), false));
        collector = dynamic_cast<CAudioParamCollector*>(object);
        CError::destroy(collector->setAttr(CString("env"), CString("^audio-env"), false));
        CError::destroy(collector->init());
        env->setActive(true);
    }
    ~Instance() { root->destroy(); }
    CObject* root;
    CAudioEnv* env;
    CAudioParamCollector* collector;
};

void BM_HandOver(benchmark::State& state) {
    const int32_t pending = int32_t(state.range(0));
    Instance instance;
    // Up to 56 parameters of 8 groups of 5 bands, each with one subscriber per group, as the
    // equaliser's band processes subscribe; beyond 56 the writes cycle through them.
    constexpr int32_t kParams = 56;
    std::vector<CAudioParam*> params;
    std::vector<uint8_t> changed(size_t(kParams) * 8);
    std::vector<uint32_t> masks(size_t(kParams) * 8);
    const double row[5] = {1, 2, 3, 4, 5};
    for (int32_t i = 0; i < kParams; ++i) {
        CAudioParam* p = instance.collector->getParam(CString(("plugin.p" + std::to_string(i)).c_str()));
        CAudioParamCollector::applyToAudioSide(*p,
                                               realUpdate(CAudioParamUpdate::kFormatGroup, 0, row, 5, true));
        for (int32_t g = 1; g < 8; ++g)
            CAudioParamCollector::applyToAudioSide(*p, realUpdate(g, 0, row, 5, true));
        for (int32_t g = 0; g < 8; ++g) {
            const CAudioParamStorage* storage = nullptr;
            p->addUpdateFlag(&storage, &changed[size_t(i * 8 + g)], &masks[size_t(i * 8 + g)], g, -1);
        }
        params.push_back(p);
    }
    double value = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t k = 0; k < pending; ++k) {
            value += 1.0;
            instance.collector->postUpdate(params[size_t(k % kParams)],
                                           realUpdate(k % 8, k % 5, &value, 1, false), false);
        }
        state.ResumeTiming();
        instance.collector->handOverPendingUpdates();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pending);
}
BENCHMARK(BM_HandOver)->Arg(1)->Arg(56)->Arg(1000);

// The render thread's check when nothing is pending: one spin-lock round trip.
void BM_HandOverNothingPending(benchmark::State& state) {
    Instance instance;
    for (auto _ : state) instance.collector->handOverPendingUpdates();
}
BENCHMARK(BM_HandOverNothingPending);

} // namespace

} // namespace paramhandoverbench
