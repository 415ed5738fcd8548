// The product's host parameters as the plug-in builds them: the application is started with the
// resource table the build embeds (the product's shared definitions and its default dynamics-mode
// presets), an instance is made from the "plugin" template, and its parameters find their
// definitions the way the registries find them ("plugin" = "audio"). Checked: the host's order,
// the texts and parse results of every kind against values worked out from the converters'
// formulas, writes, echoes, deferred host calls, NaN, and the dynamics modes.
#include "ParamTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace productextparamtest {

using namespace kel;
using namespace audiotest;

namespace {

// The bound parameters, relative to "plugin.modMain.".
const char* const kBoundParams[] = {
    "bypass-enable",
    "oversampling",
    "modHalmira.dynmode",
    "modOutGain.gain",
    "modHalmira.eq-params.mode",
    "modHalmira.eq-params.freq",
    "modHalmira.eq-params.bw",
    "modHalmira.eq-params.gain",
    "modHalmira.eq-params.dyn",
};

class RecordingBridge : public CAudioExtParamHostBridge {
public:
    void notifyHostParam(int32_t hostIndex, double value) override { calls.push_back({hostIndex, value}); }
    std::vector<std::pair<int32_t, double>> calls;
};

class ProductExtParams : public ProductInstanceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProductInstanceTest::SetUp());
        list = instance->find<CAudioExtParamList>("plugin.ext-param-list");
        ASSERT_NE(list, nullptr);
        for (const char* name : kBoundParams) ASSERT_TRUE(ProductInstance::bindFromDefs(param(name))) << name;
        // The wrapper binds the collector once the instance's tree is complete.
        collector->bindAllParams();
        for (int32_t i = 0; i < list->params().count(); ++i) {
            list->params()[i]->setHostIndex(i);
            list->params()[i]->setHostBridge(&bridge);
        }
    }
    CAudioExtParam* at(int32_t index) { return list->params()[index]; }
    CAudioParam* param(const char* name) { return instance->param(name); }
    double value(const char* name, int32_t group, int32_t element = 0) {
        CAudioParam* p = param(name);
        if (group >= p->values().groupCount() || element >= p->values().elementCount(group)) return -1.0;
        return p->values().value(group, element);
    }

    CAudioExtParamList* list = nullptr;
    RecordingBridge bridge;
};

// Positions worked out by hand: the log scale without threshold puts ln(v / lo) / ln(hi / lo) at
// v; frequencies run over 20 … 96000 Hz, so ln(hi / lo) = ln 4800.
double freqPosition(double hz) {
    return std::log(hz / 20.0) / std::log(4800.0);
}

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

TEST_F(ProductExtParams, HostTextsOfEveryKind) {
    struct TextCase {
        int32_t index;
        double x;
        const char* text;
    };
    const TextCase cases[] = {
        // enum-enable: round(x) picks "Off" or "On".
        {0, 0.0, "Off"},
        {0, 0.4, "Off"},
        {0, 0.5, "On"},
        {0, 1.0, "On"},
        // Oversampling 0 … 4: round(4x).
        {1, 0.0, "Auto"},
        {1, 0.25, "1X"},
        {1, 0.5, "2X"},
        {1, 1.0, "8X"},
        // Dynamics modes 0 … 7: the titles of the stored presets, then reserved values.
        {2, 0.0, "Normal"},
        {2, 1.0 / 7.0, "Instant"},
        {2, 2.0 / 7.0, "Relaxed"},
        {2, 3.0 / 7.0, "Reserve"},
        {29, 1.0, "Reserve"},
        // Output gain −12 … +12 dB on the log scale: −12 + 24x dB with one decimal.
        {3, 0.0, "-12.0"},
        {3, 0.5, "0.0"},
        {3, 0.75, "6.0"},
        {30, 1.0, "12.0"},
        // Filter types 0 … 20: round(20x), short names where the list gives them.
        {4, 0.0, "Off"},
        {4, 0.05, "Peaking"},
        {4, 0.1, "PeakInv"},
        {4, 0.25, "Lo-shlf"},
        {4, 0.55, "Notch"},
        {36, 0.75, "Peak8"},
        {4, 0.95, "Reserve"},
        // Frequency 20 … 96000 Hz: 20 × 4800^x. Below 100 Hz one decimal, below 1000 Hz whole
        // hertz, then kHz with two decimals, from 100 kHz on with one.
        {5, 0.0, "20.0"},
        {5, freqPosition(440.0), "440"},
        {5, freqPosition(1000.0), "1.00k"},
        {5, 0.5, "1.39k"}, // 20 × √4800 = 1385.64 Hz
        {32, 1.0, "96.0k"},
        // Bandwidth 0.01 … 7 octaves, quadratic: 0.01 + 6.99 x², two decimals.
        {6, 0.0, "0.01"},
        {6, 0.5, "1.76"}, // 1.7575
        {6, 1.0, "7.00"},
        // Band gain −30 … +30 dB: −30 + 60x dB; positions outside 0 … 1 are limited.
        {7, 0.0, "-30.0"},
        {7, 0.25, "-15.0"},
        {7, 0.5, "0.0"},
        {7, 0.6, "6.0"},
        {7, 1.0, "30.0"},
        {7, 1.7, "30.0"},
        {34, -0.2, "-30.0"},
        // Band dynamics 0 … 250 %, linear over the fraction 0 … 2.5: 250x % with one decimal.
        {8, 0.0, "0.0"},
        {8, 0.1, "25.0"},
        {8, 0.4, "100.0"},
        {55, 1.0, "250.0"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(str(at(c.index)->getValueText(c.x)), c.text) << str(at(c.index)->extName()) << " " << c.x;
}

TEST_F(ProductExtParams, HostTextsParseToPositions) {
    struct ParseCase {
        int32_t index;
        const char* text;
        bool ok;
        double expected;
    };
    const ParseCase cases[] = {
        {0, "on", true, 1.0},
        {0, "false", true, 0.0},
        {0, "yes", false, 0.0},
        {1, "8x", true, 1.0},
        {1, "auto", true, 0.0},
        {1, "2", true, 0.5},
        {1, "16X", false, 0.0},
        {2, "relaxed", true, 2.0 / 7.0},
        {29, "Instant", true, 1.0 / 7.0},
        {2, "Calm", false, 0.0},
        {3, "-6", true, 0.25},
        {30, "12", true, 1.0},
        {4, "notch", true, 11.0 / 20.0},
        {4, "Lo-shelf", true, 5.0 / 20.0},
        {4, "lo-shlf", true, 5.0 / 20.0},
        {4, "3", true, 3.0 / 20.0},
        {4, "bogus", false, 0.0},
        {5, "2k", true, freqPosition(2000.0)},
        {5, "440", true, freqPosition(440.0)},
        {5, "100000", true, 1.0}, // limited to 96000 Hz
        {5, "2 k", false, 0.0},
        {6, "2.5", true, std::sqrt((2.5 - 0.01) / 6.99)},
        {6, "0", true, 0.0}, // limited to 0.01 octaves
        {6, "wide", false, 0.0},
        {7, "6", true, 0.6},
        {7, "-15", true, 0.25},
        {7, "3,5", true, 33.5 / 60.0},
        {7, "40", true, 1.0},
        {7, "6 dB", false, 0.0},
        {34, "", false, 0.0},
        {8, "50", true, 0.2},
        {8, "250", true, 1.0},
        {8, "50%", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        bool ok = !c.ok;
        const double result = at(c.index)->parseValueText(CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << str(at(c.index)->extName()) << " '" << c.text << "'";
        if (c.ok) {
            EXPECT_NEAR(result, c.expected, 1e-9) << str(at(c.index)->extName()) << " '" << c.text << "'";
        }
    }
}

TEST_F(ProductExtParams, ConverterTextsInEveryDisplayMode) {
    // Modes: 0 normal, 1 short, 2 host, 3 precise; values in stored units.
    struct ModeCase {
        const char* param;
        double value;
        const char* texts[4];
    };
    const double dB6 = std::pow(10.0, 6.0 / 20.0);
    const ModeCase cases[] = {
        {"bypass-enable", 1.0, {"On", "On", "On", "On"}},
        {"oversampling", 2.0, {"2X", "2X", "2X", "2X"}},
        {"modHalmira.dynmode", 1.0, {"Instant", "Ins", "Instant", "Instant"}},
        {"modHalmira.eq-params.mode", 2.0, {"Peaking Inv", "Pea", "PeakInv", "Peaking Inv"}},
        {"modHalmira.eq-params.mode", -1.0, {"Reserve", "Rsv", "Reserve", "Reserve"}},
        // 20 log10 2 = 6.0206 dB: one decimal, in short form one decimal below 9.95 dB, two precise.
        {"modHalmira.eq-params.gain", 2.0, {"6.0", "6.0", "6.0", "6.02"}},
        {"modHalmira.eq-params.gain", 1.0, {"0.0", "0", "0.0", "0.00"}},
        {"modOutGain.gain", dB6 * std::pow(10.0, 6.0 / 20.0), {"12.0", "12", "12.0", "12.00"}},
        {"modHalmira.eq-params.freq", 50.0, {"50.0", "50", "50.0", "50.00"}},
        {"modHalmira.eq-params.freq", 1234.5, {"1.23k", "1.2k", "1.23k", "1234.50"}},
        {"modHalmira.eq-params.freq", 15000.0, {"15.0k", "15k", "15.0k", "15000.00"}},
        {"modHalmira.eq-params.bw", 2.5, {"2.50", "2.50", "2.50", "2.500"}},
        {"modHalmira.eq-params.dyn", 1.0, {"100.0", "100", "100.0", "100.0"}},
        {"modHalmira.eq-params.dyn", 0.333, {"33.3", "33", "33.3", "33.3"}},
    };
    for (const ModeCase& c : cases) {
        const CAudioParamInfo* info = param(c.param)->info();
        ASSERT_NE(info, nullptr) << c.param;
        for (int32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(str(info->converters[0]->valueToText(*info, 0, nullptr, mode, c.value)), c.texts[mode])
                << c.param << " " << c.value << " mode " << mode;
    }
    // The unit is the converter's label, never part of the text.
    const std::pair<int32_t, const char*> labels[] = {{0, ""}, {3, "dB"}, {5, "Hz"}, {6, "Oct"}, {8, "%"}};
    for (const auto& [index, label] : labels) EXPECT_EQ(str(at(index)->getUnitLabel()), label) << index;
}

TEST_F(ProductExtParams, DefaultsComeFromTheDefinitions) {
    // freq defaults "31,125,500,2000,8000" give each band its own default position; gain 0 dB is
    // the middle; dyn 100 % is 1.0 / 2.5; oversampling "1" is 1X.
    EXPECT_NEAR(at(5)->getNormalizedDefault(), freqPosition(31.0), 1e-12);
    EXPECT_NEAR(at(5 + 5 * 3)->getNormalizedDefault(), freqPosition(2000.0), 1e-12);
    EXPECT_NEAR(at(7)->getNormalizedDefault(), 0.5, 1e-12);
    EXPECT_NEAR(at(8)->getNormalizedDefault(), 0.4, 1e-12);
    EXPECT_NEAR(at(1)->getNormalizedDefault(), 0.25, 1e-12);
}

TEST_F(ProductExtParams, HostWritesReachTheirGroupAndElement) {
    at(4)->setNormalizedValue(0.05); // round(20 × 0.05) = 1
    EXPECT_EQ(value("modHalmira.eq-params.mode", 0, 0), 1.0);
    // "2Mode2" writes element 1 of group 1; element 0 before it gets its default, "Off".
    at(36)->setNormalizedValue(0.75);
    EXPECT_EQ(value("modHalmira.eq-params.mode", 1, 0), 0.0);
    EXPECT_EQ(value("modHalmira.eq-params.mode", 1, 1), 15.0);
    at(30)->setNormalizedValue(1.7); // limited to 1: +12 dB
    EXPECT_EQ(at(30)->normValue(), 1.0);
    EXPECT_NEAR(value("modOutGain.gain", 1), std::pow(10.0, 12.0 / 20.0), 1e-12);
    // The bandwidth's middle position is 0.01 + 6.99 / 4 = 1.7575 octaves.
    at(6)->setNormalizedValue(0.5);
    EXPECT_NEAR(value("modHalmira.eq-params.bw", 0), 1.7575, 1e-12);
}

TEST_F(ProductExtParams, NoEchoDeferredCallsAndNaN) {
    // A host write of "1Gain1" is not told back to it, nor to "2Gain1" (another group).
    at(7)->setNormalizedValue(0.6);
    EXPECT_TRUE(bridge.calls.empty());
    // Anyone else's write of group 1 element 0 reaches "2Gain1" (index 34) once the access ends;
    // a write of the value it holds already (0 dB) is no change of it and is not told.
    CAudioParam* gain = param("modHalmira.eq-params.gain");
    for (const double ratio : {1.0, std::pow(10.0, 6.0 / 20.0)}) {
        CAudioParamLock lock(gain, nullptr);
        Write w{1, 0, {ratio}};
        gain->applyUpdate(w.update(), &lock, CAudioParamChangeContext());
        EXPECT_TRUE(bridge.calls.empty());
    }
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0].first, 34);
    EXPECT_NEAR(bridge.calls[0].second, 0.6, 1e-12); // +6 dB of -30 .. 30
    // NaN has no position: nothing is written and nothing is told.
    bridge.calls.clear();
    const double before = gain->values().value(0, 0);
    at(7)->setNormalizedValue(std::nan(""));
    EXPECT_EQ(gain->values().value(0, 0), before);
    EXPECT_NEAR(at(7)->normValue(), 0.6, 1e-12);
    EXPECT_TRUE(bridge.calls.empty());
}

// The host hears of the elements whose value a write moved: a run that passes over bands at the
// values they hold tells nothing of them, and a replacing write that ends the group before band
// 4 returns band 4 to its default, which the host hears of too.
TEST_F(ProductExtParams, TheHostHearsOfEveryElementAWriteMovedAndOfNoOther) {
    CAudioParam* gain = param("modHalmira.eq-params.gain");
    const double sixDb = std::pow(10.0, 6.0 / 20.0);
    const struct {
        const char* what;
        Write write;
        std::vector<std::pair<int32_t, double>> told; // host index ("1Gain4" is 22), position
    } steps[] = {
        {"band 4 raised, the bands before at their defaults", {0, 0, {1.0, 1.0, 1.0, sixDb}}, {{22, 0.6}}},
        {"the same again", {0, 0, {1.0, 1.0, 1.0, sixDb}}, {}},
        {"the group replaced by two bands", {0, 0, {1.0, 1.0}, true}, {{22, 0.5}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        bridge.calls.clear();
        {
            CAudioParamLock lock(gain, nullptr);
            gain->applyUpdate(step.write.update(), &lock, CAudioParamChangeContext());
        }
        ASSERT_EQ(bridge.calls.size(), step.told.size());
        for (size_t i = 0; i < step.told.size(); ++i) {
            EXPECT_EQ(bridge.calls[i].first, step.told[i].first);
            EXPECT_NEAR(bridge.calls[i].second, step.told[i].second, 1e-12);
        }
    }
}

TEST_F(ProductExtParams, DynamicsModeSelectsTheStoredPresetForItsGroup) {
    // The dynamics-mode registry holds the stored modes; their titles are the state names.
    auto* registry = instance->find<CAudioParamRegistry>("plugin.param-registry-dynmode");
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->enumeratedBank(), nullptr);
    ASSERT_EQ(registry->enumeratedBank()->presetCount(), 3);
    EXPECT_EQ(str(registry->enumeratedBank()->preset(1).name()), "z0or1:Instant");
    EXPECT_TRUE(registry->isPresetCompatible(registry->enumeratedBank()->preset(2)));

    // "1Dynmod" at "Relaxed" loads the relaxed times into group 0 only (times in seconds).
    at(2)->setNormalizedValue(2.0 / 7.0);
    EXPECT_EQ(value("modHalmira.dynmode", 0), 2.0);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 0), 0.02, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.release", 0), 0.5, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.envattack", 0), 0.01, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.envrelease", 0), 0.3, 1e-12);
    EXPECT_LT(value("modHalmira.dyn-params.attack", 1), 0.0); // group 1 not written
    // "2Dynmod" at "Instant": the range minima of the times, in group 1.
    at(29)->setNormalizedValue(1.0 / 7.0);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 1), 0.0001, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.release", 1), 0.04, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 0), 0.02, 1e-12);
    // A reserved mode sets the group's times back to their definitions' defaults.
    at(2)->setNormalizedValue(1.0);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 0), 0.005, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.release", 0), 0.1, 1e-12);
    EXPECT_NEAR(value("modHalmira.dyn-params.attack", 1), 0.0001, 1e-12);
}

} // namespace

TEST_F(ProductExtParams, TheSpectrumRegistryTakesTheSpectrumSettingsAndNamesItsPresets) {
    auto* registry = instance->find<CAudioParamRegistry>("plugin.param-registry-spectrum");
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(str(registry->id()), "KLSP");
    EXPECT_FALSE(registry->isMaster());
    EXPECT_FALSE(registry->isEnumerated());
    for (const char* name : {"modHalmira.spectrum-params.slope", "modHalmira.spectrum-params.mode-name",
                             "modHalmira.spectrum-params.block-size", "modHalmira.eq-params.gain"}) {
        CAudioParam* p = param(name);
        ASSERT_NE(p, nullptr) << name;
        ASSERT_TRUE(ProductInstance::bindFromDefs(p)) << name;
    }
    collector->bindAllParams();
    // Its presets are named through the group's text parameter; the analyser's and the display's
    // settings are its members, the equaliser's are not.
    EXPECT_EQ(registry->presetNameParam(), param("modHalmira.spectrum-params.mode-name"));
    EXPECT_EQ(registry->findParam(CString("slope")), param("modHalmira.spectrum-params.slope"));
    EXPECT_EQ(registry->findParam(CString("block-size")), param("modHalmira.spectrum-params.block-size"));
    EXPECT_EQ(registry->findParam(CString("gain")), nullptr);
    CAudioPreset preset;
    preset.setName(CString("KLSP:Wide"));
    EXPECT_TRUE(registry->isPresetCompatible(preset));
}

} // namespace productextparamtest
