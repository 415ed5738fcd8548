// The cost of the wrapper's render entry per host frame: sample conversion in and out, the
// hand-over and the sub-block walk around a graph that passes its input through (so the figures
// are the wrapper's own share of a render call). A program of its own: it starts the application
// with its own small instance definition, which the product's definitions do not provide yet.
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/TempFolder.h"
#include "Support/WrapperInstance.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wrapperrenderbench {

namespace {

using namespace kel;

// Builds the instance definition as XML text. The only part that varies is the use-denorm
// attribute, so runs with and without it share the same graph. Both parameters name the "real"
// converter declared under "audio", and the ext-param handed to the template ties 1Gain1 to
// element 0 of modMain's gain.
std::string definitions(bool denorm) {
    return std::string(R"(<definitions>
    <core:object name="project" app-name="Halmira" app-vendor="Brennic" plugin-intchannel-count="8"
                 plugin-group-count="8" plugin-code="Hlmr" app-version="1.0" auto-oversampling-rtmode="1"
                 use-denorm=")") +
           (denorm ? "true" : "false") + R"("/>
    <core:object name="audio" plugin-tag="plugin">
        <core:object name="cvt"><audio:cvt-real name="real" decimals="2"/></core:object>
        <audio:param name="param-enable-viz" element-size="1" is-single-group="true" is-single-element="true"
                     converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0"/>
        <audio:modNode name="modMain">
            <audio:param name="gain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="10"/>
        </audio:modNode>
        <audio:modOutput name="modOutput"/>
    </core:object>
    )" + kel::test::pluginTemplate("bench:endpoint", 8, "", R"(
                <audio:ext-param name="1Gain1" ext-name="1Gain1" param-collector="plugin.param-collector"
                                 param-name="plugin.modMain.gain" group="0" element-index="0"/>)") +
           R"(
</definitions>)";
}

// One application start with the definition, for one benchmark run.
class Instance {
public:
    // Either error path leaves wrapper null instead of throwing, so the caller must test it before
    // use.
    explicit Instance(bool denorm) {
        // Both variables must point into the temporary folder before processStartup, so that
        // whatever the start resolves through them stays out of the user's own home.
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        setenv("HOME", m_folder.path().c_str(), 1);
        // The benchmark library may call a benchmark function several times in one process, so
        // each type is registered only when the lookup misses it.
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        static const CObjectCreatorEntry table[] = {
            {"bench:endpoint", createObjectOf<CParamInterfaceBase>, CParamInterfaceBase::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("bench:endpoint")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        const std::string xml = definitions(denorm);
        if (CError* e = kel::test::compileSharedData(xml.data(), xml.size(), m_blob)) {
            CError::destroy(e);
            return;
        }
        // The row holds a bare pointer into m_blob, which must not be resized or freed while the
        // application runs.
        m_table[0] = {m_blob.data(), "SharedData.xml"};
        m_table[1] = {nullptr, nullptr};
        CError::destroy(processStartup(m_table));
        wrapper = std::make_unique<kel::test::CSilentWrapper>();
        if (CError* e = wrapper->init()) {
            CError::destroy(e);
            wrapper.reset();
            return;
        }
        // Channel counts, rate and formats are all set before startProcessing. The two inputs and
        // two outputs match the pointer arrays BM_WrapperRender passes to process.
        wrapper->open();
        wrapper->setChannelCounts(2, 2, 0);
        wrapper->setSampleRate(48000.0);
        wrapper->setSampleFormats(false, false, false, false, false, false);
        wrapper->refreshInputFormat();
        wrapper->startProcessing();
    }
    // Processing stops first, then the wrapper goes, and only then the application shuts down. The
    // blob and its table are members, so they outlive this body and stay valid during the
    // shutdown.
    ~Instance() {
        if (wrapper) wrapper->stopProcessing();
        wrapper.reset();
        processShutdown();
    }
    // Null when the definition did not compile or init failed.
    std::unique_ptr<kel::test::CSilentWrapper> wrapper;

private:
    kel::test::CTempFolder m_folder{"bench-wrapper"};
    std::vector<uint8_t> m_blob;
    CEmbeddedResource m_table[2];
};

// Args: frames per host call, denormal noise on the input (0/1), a host parameter written before
// every call from the same thread (0/1).
void BM_WrapperRender(benchmark::State& state) {
    const int32_t frames = int32_t(state.range(0));
    // Built outside the loop, so the application start is not part of the measured time.
    Instance instance(state.range(1) != 0);
    if (!instance.wrapper) {
        state.SkipWithError("instance not built");
        return;
    }
    const bool automate = state.range(2) != 0;
    std::vector<float> left(size_t(frames), 0.25f), right(size_t(frames), -0.25f);
    std::vector<float> out0(static_cast<size_t>(frames)), out1(static_cast<size_t>(frames));
    const void* inputs[2] = {left.data(), right.data()};
    void* outputs[2] = {out0.data(), out1.data()};
    // The first host parameter, 1Gain1 in definitions(). The wrapper keeps ownership, so the
    // pointer is good only while instance lives.
    CAudioExtParam* gain = instance.wrapper->extParamList()->params()[0];
    double x = 0.0;
    for (auto _ : state) {
        if (automate) {
            state.PauseTiming();
            // Steps by 0.01 and returns to 0 once past 0.9, so the value stays within 0 to 1 and
            // differs from the previous call's. The write itself is untimed; only its effect on
            // process is measured.
            x = x > 0.9 ? 0.0 : x + 0.01;
            gain->setNormalizedValue(x);
            state.ResumeTiming();
        }
        instance.wrapper->process(inputs, outputs, frames);
        benchmark::DoNotOptimize(out0.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // The rate flag divides frames by elapsed seconds and the invert flag takes the reciprocal,
    // giving seconds per frame. For example, 1000 calls of 512 frames in 5.12 ms are 1e8 frames
    // per second, or 10 ns per frame.
    state.counters["ns/frame"] = benchmark::Counter(
        double(state.iterations() * frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The last two rows each change one flag against {512, 0, 0}, so the difference from that row is
// the cost of that flag. 1300 is not a multiple of 64 or 512.
BENCHMARK(BM_WrapperRender)
    ->ArgNames({"frames", "denorm", "automated"})
    ->Args({64, 0, 0})
    ->Args({512, 0, 0})
    ->Args({1300, 0, 0})
    ->Args({512, 1, 0})
    ->Args({512, 0, 1});

} // namespace

} // namespace wrapperrenderbench
