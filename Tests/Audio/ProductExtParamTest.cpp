// The product's host parameters as the instance template declares them: an instance made from
// "plugin" with parameter definitions carrying the product's converters and ranges, checked for
// the host's order, texts and parse results, writes, echoes, deferred host calls and NaN.
#include "ParamTestSupport.h"

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamDef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace kel;
using namespace audiotest;

namespace {

// Ranges: gains are linear ratios shown in dB (10^(±30/20), 10^(±12/20)); dyn is a fraction
// shown in percent (2.5 is 250 %).
constexpr const char* kDefinitions = R"(
    <core:object name="hosttest">
        <core:object name="cvt">
            <audio:cvt-enum name="enum-enable" state-names="Off;On" is-boolean="true" is-discrete="true"/>
            <audio:cvt-enum name="enum" is-discrete="true"/>
            <audio:cvt-gain name="gain" scale-power="1.0" scale-threshold="-1.0" decimals="1" label="dB"/>
            <audio:cvt-freq name="freq" scale-power="1.0" scale-threshold="-1.0" label="Hz"/>
            <audio:cvt-bw name="bw" label="Oct"/>
            <audio:cvt-percent name="percent" label="%"/>
        </core:object>
        <audio:param name="bypass" element-size="1" converter="shared::hosttest.cvt.enum-enable"
                     min-values="0" max-values="1" def-values="0"/>
        <audio:param name="oversampling" element-size="1" converter="shared::hosttest.cvt.enum"
                     min-values="0" max-values="4" def-values="1" state-names="Auto;1X;2X;4X;8X"/>
        <audio:param name="dynmode" element-size="1" converter="shared::hosttest.cvt.enum"
                     min-values="0" max-values="7" def-values="0"/>
        <audio:param name="ogain" element-size="1" converter="shared::hosttest.cvt.gain"
                     min-values="0.25118864315095801" max-values="3.9810717055349722" def-values="1"/>
        <audio:param name="mode" element-size="1" converter="shared::hosttest.cvt.enum" min-values="0"
                     max-values="20" def-values="1" state-names="Off;Peaking;Peaking Inv|PeakInv;Peaking Hrm|PeakHrm;Peaking Plain|PeakPln;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass 12|LP12;Hi-pass 12|HP12;Lo-pass 24|LP24;Hi-pass 24|HP24;Notch;Notch 4|Notch4;Notch 8|Notch8;Peaking 4|Peak4;Peaking 8|Peak8;Bandpass|BPass;Lo-pass 6|LP6;Hi-pass 6|HP6"/>
        <audio:param name="freq" element-size="1" converter="shared::hosttest.cvt.freq"
                     min-values="20" max-values="96000" def-values="1000"/>
        <audio:param name="bw" element-size="1" converter="shared::hosttest.cvt.bw"
                     min-values="0.01" max-values="7" def-values="1"/>
        <audio:param name="gain" element-size="1" converter="shared::hosttest.cvt.gain"
                     min-values="0.031622776601683794" max-values="31.622776601683793" def-values="1"/>
        <audio:param name="dyn" element-size="1" converter="shared::hosttest.cvt.percent"
                     min-values="0" max-values="2.5" def-values="1"/>
    </core:object>
)";

std::string sharedDefinitions() {
    std::ifstream file(HALMIRA_TEST_DATA "/../../Product/SharedData.xml");
    std::stringstream text;
    text << file.rdbuf();
    std::string xml = text.str();
    const size_t end = xml.rfind("</definitions>");
    EXPECT_NE(end, std::string::npos);
    xml.insert(end, kDefinitions);
    return xml;
}

class RecordingBridge : public CAudioExtParamHostBridge {
public:
    void notifyHostParam(int32_t hostIndex, double value) override { calls.push_back({hostIndex, value}); }
    std::vector<std::pair<int32_t, double>> calls;
};

class ProductExtParams : public ::testing::Test {
protected:
    void SetUp() override {
        registerParamTypes();
        ASSERT_TRUE(tree.error.empty()) << tree.error[0];
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* plugin = nullptr;
        CError* error = root->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr);
        ASSERT_EQ(error, nullptr) << str(CError::getText(error));
        collector = dynamic_cast<CAudioParamCollector*>(root->findObject(CString("plugin.param-collector")));
        list = dynamic_cast<CAudioExtParamList*>(root->findObject(CString("plugin.ext-param-list")));
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(list, nullptr);
        const std::pair<const char*, const char*> infos[] = {
            {"bypass-enable", "bypass"},
            {"oversampling", "oversampling"},
            {"modHalmira.dynmode", "dynmode"},
            {"modOutGain.gain", "ogain"},
            {"modHalmira.eq-params.mode", "mode"},
            {"modHalmira.eq-params.freq", "freq"},
            {"modHalmira.eq-params.bw", "bw"},
            {"modHalmira.eq-params.gain", "gain"},
            {"modHalmira.eq-params.dyn", "dyn"},
        };
        for (const auto& [param, def] : infos) {
            std::string path = "shared::hosttest.";
            path += def;
            const auto* found = dynamic_cast<const CAudioParamDef*>(root->findObject(CString(path.c_str())));
            ASSERT_NE(found, nullptr) << path;
            std::string name = "plugin.modMain.";
            name += param;
            collector->getParam(CString(name.c_str()))->setInfo(&found->info(), nullptr, CAudioParamChangeContext());
        }
        for (int32_t i = 0; i < list->params().count(); ++i) {
            list->params()[i]->setHostIndex(i);
            list->params()[i]->setHostBridge(&bridge);
        }
    }
    void TearDown() override {
        if (root) root->destroy();
    }
    CAudioExtParam* at(int32_t index) { return list->params()[index]; }
    CAudioParam* param(const char* name) {
        std::string full = "plugin.modMain.";
        full += name;
        return collector->getParam(CString(full.c_str()));
    }

    AudioTree tree{sharedDefinitions()};
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioExtParamList* list = nullptr;
    RecordingBridge bridge;
};

TEST_F(ProductExtParams, FiftySixInTheHostsOrder) {
    // Worked out from the layout: two globals, then per channel group its dynamics mode, its
    // output gain and five bands of mode, frequency, bandwidth, gain and dynamics.
    struct Expected {
        int32_t index;
        const char* extName;
        const char* param;
        int32_t group;
        int32_t element;
    };
    const Expected cases[] = {
        {0, "Bypass", "bypass-enable", 0, 0},
        {1, "Oversmp", "oversampling", 0, 0},
        {2, "1Dynmod", "modHalmira.dynmode", 0, 0},
        {3, "1OGain", "modOutGain.gain", 0, 0},
        {4, "1Mode1", "modHalmira.eq-params.mode", 0, 0},
        {5, "1Freq1", "modHalmira.eq-params.freq", 0, 0},
        {6, "1BW1", "modHalmira.eq-params.bw", 0, 0},
        {7, "1Gain1", "modHalmira.eq-params.gain", 0, 0},
        {8, "1Dyn1", "modHalmira.eq-params.dyn", 0, 0},
        {9, "1Mode2", "modHalmira.eq-params.mode", 0, 1},
        {26, "1BW5", "modHalmira.eq-params.bw", 0, 4},
        {28, "1Dyn5", "modHalmira.eq-params.dyn", 0, 4},
        {29, "2Dynmod", "modHalmira.dynmode", 1, 0},
        {30, "2OGain", "modOutGain.gain", 1, 0},
        {31, "2Mode1", "modHalmira.eq-params.mode", 1, 0},
        {34, "2Gain1", "modHalmira.eq-params.gain", 1, 0},
        {37, "2Freq2", "modHalmira.eq-params.freq", 1, 1},
        {51, "2Mode5", "modHalmira.eq-params.mode", 1, 4},
        {55, "2Dyn5", "modHalmira.eq-params.dyn", 1, 4},
    };
    ASSERT_EQ(list->params().count(), 56);
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(str(at(e.index)->extName()), e.extName);
        EXPECT_EQ(at(e.index)->param(), param(e.param));
        EXPECT_EQ(at(e.index)->group(), e.group);
        EXPECT_EQ(at(e.index)->elementIndex(), e.element);
    }
    // The kinds repeat every five entries from 4 to 28 and from 31 to 55.
    const char* kinds[] = {"Mode", "Freq", "BW", "Gain", "Dyn"};
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t b = 0; b < 5; ++b)
            for (int32_t k = 0; k < 5; ++k) {
                std::string name = std::to_string(g + 1);
                name += kinds[k];
                name += std::to_string(b + 1);
                EXPECT_EQ(str(at(4 + 27 * g + 5 * b + k)->extName()), name);
            }
}

TEST_F(ProductExtParams, TextsAndParsing) {
    struct TextCase {
        int32_t index;
        double x;
        const char* text;
    };
    const TextCase texts[] = {
        {0, 0.0, "Off"},     {0, 1.0, "On"},    {1, 0.5, "2X"},  {1, 1.0, "8X"},
        {4, 0.1, "PeakInv"}, {4, 0.55, "Notch"}, {36, 0.75, "Peak8"},
    };
    for (const TextCase& c : texts) EXPECT_EQ(str(at(c.index)->getValueText(c.x)), c.text) << c.index << " " << c.x;

    struct ParseCase {
        int32_t index;
        const char* text;
        bool ok;
        double expected;
    };
    const ParseCase parses[] = {
        {4, "notch", true, 11.0 / 20.0},
        {1, "8x", true, 1.0},
        {0, "on", true, 1.0},
        {5, "2k", true, std::log(2000.0 / 20.0) / std::log(96000.0 / 20.0)},
        {7, "6 dB", false, 0.0},
        {1, "16X", false, 0.0},
    };
    for (const ParseCase& c : parses) {
        bool ok = !c.ok;
        const double result = at(c.index)->parseValueText(CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.index << " " << c.text;
        if (c.ok) {
            EXPECT_NEAR(result, c.expected, 1e-9) << c.index << " " << c.text;
        }
    }
    // The bandwidth's middle position, worked on the converter's scale, is 1.7575 octaves.
    at(6)->setNormalizedValue(0.5);
    EXPECT_NEAR(param("modHalmira.eq-params.bw")->values().value(0, 0), 1.7575, 1e-4);
}

TEST_F(ProductExtParams, HostWritesReachTheirGroupAndElement) {
    at(4)->setNormalizedValue(0.05); // round(20 × 0.05) = 1
    EXPECT_EQ(param("modHalmira.eq-params.mode")->values().value(0, 0), 1.0);
    // "2Mode2" writes element 1 of group 1; element 0 before it gets its default.
    at(36)->setNormalizedValue(0.75);
    CAudioParam* mode = param("modHalmira.eq-params.mode");
    ASSERT_GE(mode->values().elementCount(1), 2);
    EXPECT_EQ(mode->values().value(1, 0), 1.0);
    EXPECT_EQ(mode->values().value(1, 1), 15.0);
    at(30)->setNormalizedValue(1.7); // limited to 1
    EXPECT_EQ(at(30)->normValue(), 1.0);
}

TEST_F(ProductExtParams, NoEchoDeferredCallsAndNaN) {
    // A host write of "1Gain1" is not told back to it, nor to "2Gain1" (another group).
    at(7)->setNormalizedValue(0.6);
    EXPECT_TRUE(bridge.calls.empty());
    // Anyone else's write of group 1 element 0 reaches "2Gain1" (index 34) once the access ends.
    CAudioParam* gain = param("modHalmira.eq-params.gain");
    {
        CAudioParamLock lock(gain, nullptr);
        Write w{1, 0, {1.0}};
        gain->applyUpdate(w.update(), &lock, CAudioParamChangeContext());
        EXPECT_TRUE(bridge.calls.empty());
    }
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0].first, 34);
    EXPECT_EQ(bridge.calls[0].second, at(34)->normValue());
    // NaN has no position: nothing is written and nothing is told.
    bridge.calls.clear();
    const double before = gain->values().value(0, 0);
    at(7)->setNormalizedValue(std::nan(""));
    EXPECT_EQ(gain->values().value(0, 0), before);
    EXPECT_NEAR(at(7)->normValue(), 0.6, 1e-12);
    EXPECT_TRUE(bridge.calls.empty());
}

} // namespace
