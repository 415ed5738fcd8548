// A small instance definition of the tests' own, a test binding of the plug-in wrapper and a probe
// process that records what the graph sees: the definitions start the application with a
// "project", an "audio" folder holding the parameters, the main process (the probe) and the
// output node, and a "plugin" template with the objects an instance needs.
#pragma once

#include "AudioTestSupport.h"
#include "ParamTestSupport.h"

#include "App/AppTestSupport.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/WrapperInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace wraptest {

using namespace kel;
using namespace audiotest;

// What the probe saw, block by block (fixed storage: the probe runs on the render thread).
struct ProbeLog {
    static constexpr int kMax = 4096;
    int32_t lengths[kMax] = {};
    unsigned modes[kMax] = {};
    int count = 0;
    // Blocks after which the probe raises the environment's latency by one (a module changing
    // the graph's latency in the middle of a call).
    int latencyBumps = 0;
    void clear() { count = 0; }
    std::vector<int32_t> blocks() const { return std::vector<int32_t>(lengths, lengths + count); }
};
inline ProbeLog g_probe;

// Writes one value of a parameter of the product's main graph ("plugin.modMain." + name) in
// group 0, as the hand-over applies a host or editor write: the way product tests change a
// setting between render calls.
inline void writeMainValue(CAudioWrapper& wrapper, const char* name, int32_t element, double value,
                           int32_t group = 0) {
    CAudioParam* p =
        wrapper.paramCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    ASSERT_NE(p->info(), nullptr) << name;
    CAudioParamUpdate u = Write{group, element, {value}}.update();
    u.values = &value;
    u.isSingleGroup = p->info()->isSingleGroup;
    u.isSingleElement = p->info()->isSingleElement;
    p->applyUpdate(u, nullptr, CAudioParamChangeContext());
}

inline unsigned currentFpModes() {
#if defined(__x86_64__) || defined(__SSE__)
    return _mm_getcsr() & 0x8040u;
#else
    return 0;
#endif
}

// A pass-through node that notes each block's length and the processor modes in force.
class CProbeNode : public CModNode {
public:
    void process() override {
        CModNode::process();
        if (g_probe.count < ProbeLog::kMax) {
            g_probe.lengths[g_probe.count] = blockLength();
            g_probe.modes[g_probe.count] = currentFpModes();
            ++g_probe.count;
        }
        if (g_probe.latencyBumps > 0 && context() && context()->env) {
            --g_probe.latencyBumps;
            context()->env->latency += 1;
        }
    }
};
class CProbeNodeDef : public CModNodeDef {
public:
    CAudioProcessBase* newProcess() const override { return new CProbeNode(); }
};

inline void registerWrapperTestTypes() {
    ensureAudioTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:probe", createObjectOf<CProbeNodeDef>, CObject::registerTypeEvents},
        {"test:wrapper-endpoint", createObjectOf<CParamInterfaceBase>,
         CParamInterfaceBase::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:probe")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// The project's attributes as the tests' product has them; a test overrides some.
inline std::map<std::string, std::string> defaultProject() {
    return {
        {"app-name", "Halmira"},     {"app-vendor", "Brennic"},         {"plugin-intchannel-count", "8"},
        {"plugin-group-count", "8"}, {"plugin-code", "Hlmr"},           {"app-version", "3.19.2"},
        {"plugin-tail", ""},         {"auto-oversampling-rtmode", "1"}, {"use-window-resizing", "true"},
        {"min-window-width", "790"}, {"min-window-height", "450"},      {"use-routing", "true"},
        {"use-mid-side", "true"},    {"use-denorm", "false"},
    };
}

inline std::string definitions(const std::map<std::string, std::string>& project,
                               const std::string& outputType = "audio:modOutput") {
    std::string attrs;
    for (const auto& [key, value] : project) attrs += " " + key + "=\"" + value + "\"";
    return R"(<definitions>
    <core:object name="project")" +
           attrs + R"(/>
    <core:object name="audio" plugin-tag="plugin">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="2"/>
            <audio:cvt-text name="text"/>
        </core:object>
        <audio:param name="param-enable-viz" element-size="1" is-single-group="true" is-single-element="true"
                     converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0"/>
        <test:probe name="modMain">
            <audio:param name="gain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="10"/>
            <audio:param name="bypass-enable" element-size="1" is-storable="true"
                         converter="shared::audio.cvt.real" min-values="0" max-values="1" def-values="0"/>
            <audio:param name="host-oversampling-mode" element-size="1" converter="shared::audio.cvt.real"
                         min-values="-3" max-values="3" def-values="0"/>
            <audio:param name="host-offline" element-size="1" converter="shared::audio.cvt.real"
                         min-values="0" max-values="1" def-values="0"/>
            <audio:param name="host-latency-change" element-size="1" converter="shared::audio.cvt.real"
                         min-values="0" max-values="1" def-values="0"/>
            <audio:param name="host-track-name" element-size="1" data-type="string"
                         converter="shared::audio.cvt.text" def-values="Track"/>
            <audio:param name="main-window-size" element-size="1" converter="shared::audio.cvt.real"
                         min-values="100" max-values="4000" def-values="790,630"/>
            <core:object name="io-params">
                <audio:param name="in-channel-names" element-size="1" data-type="string" is-storable="true"
                             converter="shared::audio.cvt.text"
                             def-values="L,R,IN3,IN4,IN5,IN6,IN7,IN8,IN9,IN10,IN11,IN12,IN13,IN14,IN15,IN16"/>
                <audio:param name="group-names" element-size="1" data-type="string" is-storable="true"
                             converter="shared::audio.cvt.text" def-values="1,2,3,4,5,6,7,8"/>
                <audio:param name="in-routing" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="16" def-values="1,2,0,0,0,0,0,0"/>
                <audio:param name="grouping" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="7" def-values="0,0,1,1,2,2,3,3"/>
                <audio:param name="out-routing" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="16" def-values="1,2,0,0,0,0,0,0"/>
                <audio:param name="ms-pairs" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="8" def-values="0,0,0,0,0,0,0,0"/>
                <audio:param name="sidechain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="16" def-values="0,1,2,3,4,5,6,7"/>
                <audio:param name="sidechain-mute" element-size="1" is-storable="true"
                             converter="shared::audio.cvt.real" min-values="0" max-values="1"
                             def-values="0,0,0,0,0,0,0,0"/>
            </core:object>
            <!-- A process the graph would make later, while rendering: its parameters must be
                 there before that. -->
            <test:probe name="modSub">
                <audio:param name="level" element-size="1" is-global="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="1" def-values="0.5"/>
            </test:probe>
        </test:probe>
        <)" +
           outputType +
           R"( name="modOutput"/>
    </core:object>
    )" + kel::test::pluginTemplate("test:wrapper-endpoint", 32, "", R"(
                <audio:ext-param name="Bypass" ext-name="Bypass" param-collector="plugin.param-collector"
                                 param-name="plugin.modMain.bypass-enable" group="0" element-index="0"/>
                <audio:ext-param name="1Gain1" ext-name="1Gain1" param-collector="plugin.param-collector"
                                 param-name="plugin.modMain.gain" group="0" element-index="0"/>
                <audio:ext-param name="2Gain1" ext-name="2Gain1" param-collector="plugin.param-collector"
                                 param-name="plugin.modMain.gain" group="1" element-index="0"/>)") +
           R"(
</definitions>)";
}

// The application started with the tests' definitions, the stores in a folder of the test's own.
class WrapperApp {
public:
    explicit WrapperApp(const std::map<std::string, std::string>& project = defaultProject(),
                        const std::string& outputType = "audio:modOutput",
                        const std::map<std::string, std::string>& localSettings = {}) {
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        registerWrapperTestTypes();
        m_resources.addDefinition("SharedData.xml", definitions(project, outputType));
        m_start = std::make_unique<apptest::StartScope>(m_resources.table());
        for (const auto& [key, value] : localSettings)
            writeAppDataString(*appDataLocal(), CString(key.c_str()), CString(value.c_str()), nullptr);
    }
    std::string startError() const { return m_start->error; }

private:
    kel::test::CTempFolder m_folder{"wrapper"};
    kel::test::CEnvironment m_env;
    apptest::ResourceTable m_resources;
    std::unique_ptr<apptest::StartScope> m_start;
};

// The test binding: records what the wrapper sends to the host and to the editors, and sets up
// the host's layout the way a binding does before processing starts.
class TestWrapper : public CAudioWrapper {
public:
    void notifyHostParam(int32_t index, double value) override {
        published.emplace_back(index, value);
        publishedInRestore.push_back(isRestoringState());
    }
    void hostTouch(int32_t index) override { touches.push_back(index); }
    void hostRelease(int32_t index) override { releases.push_back(index); }
    void onProgramChange(const CUpdateRecord*) override { ++programChanges; }
    bool resizeWindow(int32_t width, int32_t height) override {
        resizes.emplace_back(width, height);
        return resizeAnswer;
    }
    void onLatencyChange() override {
        ++latencyChanges;
        CAudioWrapper::onLatencyChange();
    }
    void notifyClients(CClientNotice notice) override { notices.push_back(notice); }

    // The host's layout: channel counts, labels, rate and formats, then the automatic routing.
    void configure(const std::vector<std::string>& inputLabels, int32_t outputs, double rate = 48000.0,
                   const std::vector<std::string>& sideChainLabels = {}) {
        CStringArray labels, sideLabels;
        for (const std::string& l : inputLabels) labels.add(CString(l.c_str()));
        for (const std::string& l : sideChainLabels) sideLabels.add(CString(l.c_str()));
        const int32_t side = int32_t(sideChainLabels.size());
        setChannelCounts(int32_t(inputLabels.size()) + side, outputs, side);
        setChannelLabels(labels, sideLabels, true); // the binding knows its side-chain set-up
        {
            std::lock_guard<std::recursive_mutex> guard(mutex());
            updateChannelConfig(true, nullptr, nullptr);
        }
        setSampleRate(rate);
        setSampleFormats(false, false, false, false, false, false);
    }
    // A render call as the binding makes it.
    void render(const void* const* in, void* const* out, int32_t frames) {
        refreshInputFormat();
        process(in, out, frames);
    }
    int countNotices(CClientNotice n) const {
        int c = 0;
        for (CClientNotice x : notices) c += x == n;
        return c;
    }

    std::vector<std::pair<int32_t, double>> published;
    std::vector<bool> publishedInRestore; // per published value: whether a state restore made it
    std::vector<int32_t> touches;
    std::vector<int32_t> releases;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    std::vector<CClientNotice> notices;
    int programChanges = 0;
    int latencyChanges = 0;
    bool resizeAnswer = true;
};

// The first message line of an error (the location lines dropped), destroying it.
inline std::string firstLine(CError* error) {
    return takeMessage(error);
}

// A steady stereo sine fed through a wrapper in calls of 256 frames, continuing its phase from
// call to call: the click tests render through a change and look at the left output's steps.
struct SineFeed {
    double amplitude;
    double frequency;
    double rate;
    size_t phase = 0;
    size_t block = 256; // frames per render call; frames are rendered in whole calls

    std::vector<double> render(TestWrapper& wrapper, size_t frames) {
        std::vector<double> y;
        std::vector<float> in(block), left(block), right(block);
        for (size_t at = 0; at < frames; at += block) {
            for (size_t i = 0; i < block; ++i, ++phase)
                in[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(phase) / rate));
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, int32_t(block));
            y.insert(y.end(), left.begin(), left.end());
        }
        return y;
    }
};

// The largest difference between neighbouring samples.
inline double largestStep(const std::vector<double>& y) {
    double step = 0.0;
    for (size_t i = 1; i < y.size(); ++i) step = std::max(step, std::fabs(y[i] - y[i - 1]));
    return step;
}

} // namespace wraptest
