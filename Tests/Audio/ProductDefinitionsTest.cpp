// The product's parameter definitions as the plug-in loads them: the whole set has the extent the
// registries, the host binding and the editors are written against (data types, flags after init,
// converters), and the definitions other parts name exist with their ranges, defaults and texts.
#include "ProductTreeSupport.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace audiotest::productdefinitionstest {
namespace {

// Every parameter definition below an object, depth first.
void collectDefs(CObject* object, std::vector<const CAudioParamDef*>& out) {
    if (const auto* def = dynamic_cast<const CAudioParamDef*>(object)) out.push_back(def);
    for (int32_t i = 0; i < object->children().count(); ++i) collectDefs(object->children()[i], out);
}

struct Extent {
    std::map<std::string, int> counts;
    std::vector<const CAudioParamDef*> defs;
};

Extent measure() {
    Extent e;
    collectDefs(CObject::sharedRoot(), e.defs);
    for (const CAudioParamDef* def : e.defs) {
        const CAudioParamInfo& info = def->info();
        ++e.counts["all"];
        if (info.elementSize == 1) ++e.counts["element size 1"];
        ++e.counts[info.dataType == 1 ? "string" : info.dataType == 2 ? "raw" : "real"];
        if (info.isGlobal) ++e.counts["global"];
        if (info.isStorable) ++e.counts["storable"];
        if (info.isPersistent) ++e.counts["persistent"];
        if (info.isSingleGroup) ++e.counts["single-group"];
        if (info.isSingleElement) ++e.counts["single-element"];
        for (int32_t c = 0; c < info.converters.count(); ++c)
            ++e.counts["cvt " + str(info.converters[c]->getShortName())];
    }
    return e;
}

TEST(ProductDefinitions, TheParameterSetHasItsSpecifiedExtent) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const Extent e = measure();
    const std::map<std::string, int> expected = {
        {"all", 361},
        {"element size 1", 361},
        {"real", 347},
        {"string", 12},
        {"raw", 2},
        {"global", 100},
        {"storable", 64},
        // The bypass, the window size, the group selection, the export and import slots, the
        // wide view, the colour scheme's name and the instance's name.
        {"persistent", 8},
        {"single-group", 71},
        {"single-element", 27},
        {"cvt enum", 96},
        {"cvt time", 74},
        {"cvt enum-enable", 59},
        {"cvt real", 34},
        {"cvt gain", 32},
        {"cvt percent", 28},
        {"cvt freq", 16},
        {"cvt text", 12},
        {"cvt bw", 8},
        {"cvt ratio", 2},
    };
    EXPECT_EQ(e.counts, expected);
}

TEST(ProductDefinitions, PersistenceWinsOverStorage) {
    // Four definitions ask for both; they end persistent only, and every persistent or storable
    // one is global.
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const CAudioParamDef* def : measure().defs) {
        const CAudioParamInfo& info = def->info();
        EXPECT_FALSE(info.isPersistent && info.isStorable) << str(info.name);
        if (info.isPersistent || info.isStorable) {
            EXPECT_TRUE(info.isGlobal) << str(info.name);
        }
    }
    for (const char* name :
         {"audio.modMain.modHalmira.spec-export-slot", "audio.modMain.modHalmira.spec-import-slot",
          "audio.modMain.modHalmira.wide-view-mode", "audio.modMain.groupsel"}) {
        auto* def = tree.find<CAudioParamDef>(name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str(def->getAttrString("is-storable")), "true") << name;
        EXPECT_TRUE(def->info().isPersistent) << name;
    }
}

// The definitions other parts rely on, with their flags (G global, S storable, P persistent,
// g single-group, e single-element), converter, range and defaults (in stored units: seconds,
// linear gains, fractions).
struct Telling {
    const char* name;
    int dataType;
    const char* flags;
    const char* converter;
    double min, max;
    std::vector<double> defaults; // group 0; empty for string and raw data
    const char* states;           // "" when none; first and last state name otherwise
};

std::string flagsOf(const CAudioParamInfo& info) {
    std::string f;
    if (info.isGlobal) f += 'G';
    if (info.isStorable) f += 'S';
    if (info.isPersistent) f += 'P';
    if (info.isSingleGroup) f += 'g';
    if (info.isSingleElement) f += 'e';
    return f;
}

TEST(ProductDefinitions, TellingDefinitionsHaveTheirRangesDefaultsAndTexts) {
    const Telling table[] = {
        {"io-params.in-channel-names", 1, "GSg", "text", 0, 8388608, {}, ""},
        {"io-params.grouping", 0, "GSg", "enum", 0, 7, {0, 0, 1, 1, 2, 2, 3, 3}, ""},
        {"io-params.channel-group-solo", 0, "GS", "enum-enable", 0, 1, {0}, ""},
        {"io-params.ms-pairs", 0, "GSg", "enum", 0, 4, {0, 0, 0, 0, 0, 0, 0, 0}, "---|MS4"},
        {"oversampling", 0, "GSge", "enum", 0, 4, {1}, "Auto|8X"},
        {"host-oversampling-mode", 0, "Gge", "enum", -3, 3, {0}, ""},
        {"mid-side-bypass", 0, "Gge", "enum-enable", 0, 1, {0}, ""},
        {"oversampling-bypass", 0, "Gge", "enum-enable", 0, 1, {0}, ""},
        {"group-solo-bypass", 0, "Gge", "enum-enable", 0, 1, {0}, ""},
        {"bypass-enable", 0, "GPge", "enum-enable", 0, 1, {0}, ""},
        {"preset-name", 1, "GSge", "text", 0, 8388608, {}, ""},
        {"instance-name", 1, "GPge", "text", 0, 8388608, {}, ""},
        {"main-window-size", 0, "GPg", "real", 10, 8192, {790, 630}, ""},
        {"groupsel", 0, "GPge", "enum", 0, 7, {0}, ""},
        {"modHalmira.eq-params.mode", 0, "GS", "enum", 0, 20, {0}, "Off|Hi-pass 6"},
        {"modHalmira.eq-params.freq", 0, "GS", "freq", 20, 96000, {31, 125, 500, 2000, 8000}, ""},
        {"modHalmira.eq-params.band-count", 0, "GS", "enum", 0, 32, {5}, ""},
        // The editor's curve: the type a band had before it was switched off (stored), the
        // selected band (index + 1), the band under the pointer and a reset request, per group.
        {"modHalmira.eq-params.prev-mode", 0, "GS", "enum", 0, 20, {0}, ""},
        {"modHalmira.eq-params.selected", 0, "G", "enum", 0, 32, {0}, ""},
        {"modHalmira.eq-params.hover", 0, "G", "enum", 0, 32, {0}, ""},
        {"modHalmira.eq-params.reset", 0, "G", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.dynmode", 0, "GS", "enum", 0, 7, {0}, "Normal|Relaxed"},
        {"modHalmira.specstatic-params.data", 2, "GSg", "real", 0, 8388608, {}, ""},
        // The five static-spectrum slots, element n = slot n: what the container and the static
        // spectrum editor bind, and the other instances' export slots an import slot names.
        {"modHalmira.specstatic-params.enable", 0, "GSg", "enum-enable", 0, 1, {0, 0, 0, 0, 0}, ""},
        {"modHalmira.specstatic-params.name", 1, "GSg", "text", 0, 8388608, {}, ""},
        {"modHalmira.specstatic-params.color", 0, "GSg", "enum", 0, 15, {8, 9, 10, 11, 12}, ""},
        {"modHalmira.specstatic-params.shift",
         0,
         "GSg",
         "gain",
         std::pow(10.0, -30.0 / 20),
         std::pow(10.0, 30.0 / 20),
         {1, 1, 1, 1, 1},
         ""},
        {"modHalmira.specstatic-params.source", 0, "Gg", "enum", 0, 1, {0, 0, 0, 0, 0}, "Off|On"},
        {"modHalmira.specstatic-params.target",
         0,
         "GSg",
         "gain",
         0.001,
         1,
         {0.001, 0.001, 0.001, 0.001, 0.001},
         ""},
        {"modHalmira.spec-import-slot", 0, "GP", "enum", 0, 48, {0}, ""},
        // What the spectrum views bind: the curve's settings and the frequency and level ranges.
        {"modHalmira.spectrum-params.slope", 0, "GSg", "real", -9, 9, {4.5}, ""},
        {"modHalmira.spectrum-params.smoothing", 0, "GSg", "enum", 0, 15, {0}, "Off|1/48 oct"},
        {"modHalmira.spectrum-params.offset", 0, "GSg", "enum", 0, 4, {0}, "Off|Center"},
        {"modHalmira.spectrum-params.align0db", 0, "GSg", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.spectrum-params.antialias", 0, "GSg", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.spectrum-params.fill", 0, "GSg", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.spectrum-params.freq-low", 0, "GSg", "freq", 1, 500, {20}, ""},
        {"modHalmira.spectrum-params.freq-high", 0, "GSg", "freq", 600, 96000, {20000}, ""},
        {"modHalmira.spectrum-params.range-low", 0, "GSg", "enum", -180, -40, {-72}, ""},
        {"modHalmira.spectrum-params.range-high", 0, "GSg", "enum", -35, 20, {-18}, ""},
        {"modHalmira.spectrum-params.mode-name", 1, "Gg", "text", 0, 8388608, {}, ""},
        // The EQ areas, area i = element i: what the areas view and its editor bind.
        {"modHalmira.eqareas-params.count", 0, "GSg", "enum", 0, 64, {0}, ""},
        {"modHalmira.eqareas-params.title", 1, "GSg", "text", 0, 8388608, {}, ""},
        {"modHalmira.eqareas-params.color", 0, "GSg", "enum", 0, 15, {0}, ""},
        {"modHalmira.eqareas-params.lowfreq", 0, "GSg", "freq", 20, 96000, {20}, ""},
        {"modHalmira.eqareas-params.highfreq", 0, "GSg", "freq", 20, 96000, {20}, ""},
        {"modHalmira.eqareas-params.height", 0, "GSg", "enum", 1, 11, {1}, ""},
        {"modHalmira.eqareas-params.vertpos", 0, "GSg", "enum", 0, 11, {0}, ""},
        {"modHalmira.eqareas-params.enable", 0, "GSg", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.eqareas-params.mode-name", 1, "Ge", "text", 0, 8388608, {}, ""},
        // The EQ graph's scroll bars keep their window in the plug-in's state.
        {"modHalmira.scroller-params.freq-offset", 0, "GSge", "real", 0, 1, {0}, ""},
        {"modHalmira.scroller-params.freq-scale", 0, "GSge", "real", 0, 1, {1}, ""},
        {"modHalmira.spectrum-params.block-size", 0, "GSg", "enum", 0, 10, {5}, "64|65536"},
        // The analyser's settings: overlap as a fraction, averaging time in seconds.
        {"modHalmira.spectrum-params.overlap", 0, "GSg", "percent", 0.5, 0.95, {0.5}, ""},
        {"modHalmira.spectrum-params.avgtime", 0, "GSg", "time", 0.005, 10, {0.5}, ""},
        {"modHalmira.spectrum-params.type", 0, "GSg", "enum", 0, 4, {0}, "RT Avg|RT Sigma"},
        {"modHalmira.spectrum-params.sectype", 0, "GSg", "enum", 0, 4, {3}, "RT Avg|RT Sigma"},
        // The user's meter ballistics, and what the meters of the instance keep of their own.
        {"meter-rmstime", 0, "Gge", "time", 0.001, 1, {0.002}, ""},
        {"meter-releasetime", 0, "Gge", "time", 0, 5, {0.75}, ""},
        {"meter-peaktime", 0, "Gge", "time", 0.1, 10, {1}, ""},
        {"modMeterOut.use-bias", 0, "", "enum-enable", 0, 1, {1}, ""},
        {"modMeterIODiff.rms-time", 0, "", "time", 0.001, 10, {3}, ""},
        {"modMeterIODiff.use-bias", 0, "", "enum-enable", 0, 1, {0}, ""},
        {"modHalmira.modFilter.flt1.modEnv.attack", 0, "", "time", 0.0001, 0.04, {0.005}, ""},
        {"modOutGain.gain",
         0,
         "GS",
         "gain",
         std::pow(10.0, -12.0 / 20),
         std::pow(10.0, 12.0 / 20),
         {1.0},
         ""},
    };
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const Telling& row : table) {
        SCOPED_TRACE(row.name);
        const std::string path = std::string("audio.modMain.") + row.name;
        const auto* def = tree.find<CAudioParamDef>(path.c_str());
        EXPECT_NE(def, nullptr);
        if (!def) continue;
        const CAudioParamInfo& info = def->info();
        EXPECT_EQ(info.dataType, row.dataType);
        EXPECT_EQ(flagsOf(info), row.flags);
        ASSERT_EQ(info.converters.count(), 1);
        EXPECT_EQ(str(info.converters[0]->getShortName()), row.converter);
        EXPECT_NEAR(info.minValues[0], row.min, 1e-12);
        EXPECT_NEAR(info.maxValues[0], row.max, 1e-12);
        if (!row.defaults.empty()) {
            ASSERT_EQ(info.defaultValues.groupCount(), 1);
            std::vector<double> got;
            for (int32_t i = 0; i < info.defaultValues.elementCount(0); ++i)
                got.push_back(info.defaultValues.value(0, i));
            ASSERT_EQ(got.size(), row.defaults.size());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], row.defaults[i], 1e-12) << i;
        }
        if (*row.states) {
            ASSERT_GT(info.stateNames.count(), 0);
            const std::string ends = str(info.stateNames[0]) + "|" + str(info.stateNames.last());
            EXPECT_EQ(ends, row.states);
        }
    }
}

// The names a setting is shown and undone under.
TEST(ProductDefinitions, TheMeterTimesAndTheAnalyserSwitchCarryTheirNames) {
    const std::map<std::string, std::string> names = {
        {"meter-rmstime", "Meter integration time"},
        {"meter-releasetime", "Meter release time"},
        {"meter-peaktime", "Meter peak time"},
        {"modHalmira.spectrum-params.disable", "Spectrum analyzer bypass"},
    };
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const auto& [name, visual] : names) {
        const auto* def = tree.find<CAudioParamDef>(("audio.modMain." + name).c_str());
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str(def->info().visualName), visual) << name;
    }
}

// The product's shared converters: each of its kind with its label, and one value through it both
// ways, worked out by hand (2.0 is 6.0206 dB; 0.25 s is 250 ms; ratios below 1 read "r:1").
TEST(ProductDefinitions, TheSharedConvertersHaveTheirKindsLabelsAndTexts) {
    struct Row {
        const char* name;
        const char* label;
        double lo, hi, value;
        const char* text;
        const char* typed;
        double typedValue;
    };
    const Row rows[] = {
        {"gain", "dB", std::pow(10.0, -1.5), std::pow(10.0, 1.5), 2.0, "6.0", "-6.0206", 0.5},
        {"freq", "Hz", 20, 20000, 440, "440", "1k", 1000},
        {"bw", "Oct", 0.05, 5, 1.0, "1.00", "2", 2.0},
        {"percent", "%", 0, 1, 0.25, "25.0", "50", 0.5},
        {"real", "", 0, 100, 1.5, "1.50", "2.25", 2.25},
        {"ratio", "", 0.05, 20, 0.5, "2.00:1", "1:4", 4.0},
        {"time", "ms", 0.0001, 40, 0.25, "250", "5.2", 0.0052},
        {"time-sec", "s", 0.1, 40, 2.5, "2.50", "12.5", 12.5},
    };
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = std::string("audio.paramcvt.") + row.name;
        const auto* cvt = tree.find<CAudioParamConverter>(path.c_str());
        if (!cvt) continue;
        EXPECT_EQ(str(cvt->label()), row.label);
        EXPECT_FALSE(cvt->isDiscrete());
        const auto info = rangeInfo(row.lo, row.hi);
        EXPECT_EQ(str(cvt->valueToText(*info, 0, nullptr, CAudioParamConverter::kModeNormal, row.value)),
                  row.text);
        bool ok = false;
        const double typed = cvt->textToValue(*info, 0, CString(row.typed), &ok);
        EXPECT_TRUE(ok);
        EXPECT_NEAR(typed, row.typedValue, 1e-4 * row.typedValue);
    }
}

TEST(ProductDefinitions, FilterTypesAreTheNineteenSpecifiedStates) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const auto* def = tree.find<CAudioParamDef>("audio.modMain.modHalmira.eq-params.mode");
    ASSERT_NE(def, nullptr);
    const char* longNames[] = {"Off",        "Peaking",  "Peaking Inv", "Peaking Hrm", "Peaking Plain",
                               "Lo-shelf",   "Hi-shelf", "Lo-pass 12",  "Hi-pass 12",  "Lo-pass 24",
                               "Hi-pass 24", "Notch",    "Notch 4",     "Notch 8",     "Peaking 4",
                               "Peaking 8",  "Bandpass", "Lo-pass 6",   "Hi-pass 6"};
    const char* shortNames[] = {"Off",   "Peaking", "PeakInv", "PeakHrm", "PeakPln", "Lo-shlf", "Hi-shlf",
                                "LP12",  "HP12",    "LP24",    "HP24",    "Notch",   "Notch4",  "Notch8",
                                "Peak4", "Peak8",   "BPass",   "LP6",     "HP6"};
    const CAudioParamInfo& info = def->info();
    ASSERT_EQ(info.stateNames.count(), 19);
    ASSERT_EQ(info.stateShortNames.count(), 19);
    for (int32_t i = 0; i < 19; ++i) {
        EXPECT_EQ(str(info.stateNames[i]), longNames[i]) << i;
        EXPECT_EQ(str(info.stateShortNames[i]), shortNames[i]) << i;
    }
}

// Every "orig = new" pair of the remappings directly inside a process definition.
std::map<std::string, std::string> remapsOf(CObject* def) {
    std::map<std::string, std::string> pairs;
    for (int32_t i = 0; i < def->children().count(); ++i)
        if (const auto* remap = dynamic_cast<const CAudioParamRemapDef*>(def->children()[i]))
            for (int32_t k = 0; k < remap->remaps().count(); ++k)
                pairs[str(remap->remaps()[k].orig)] = str(remap->remaps()[k].newName);
    return pairs;
}

// A band is the process that the group's band switch makes with the band's index as its element
// index, so its slots read element "band" of the parameters they lead to. Only the band's own
// parameters ("eq-params") hold a value per band; every other value a band reads holds one value
// for all bands, which every band must read alike. The instance's values (the meter times) are
// single-element, which gives every element their one value; the group's values a band reads are
// its dynamics times alone, which the envelope reads at the group's first element (its own tests
// and the renders of every band show that). A band reading any other value of its group or the
// instance by its own index would run bands past the first on that value's default.
TEST(ProductDefinitions, EveryValueABandReadsBeyondItsOwnParametersIsOneValueForAllBands) {
    ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const std::string group = "audio.modMain.modHalmira.";
    auto* container = tree.find<CObject>(group.substr(0, group.size() - 1).c_str());
    auto* bands = tree.find<CObject>((group + "modFilter").c_str());
    ASSERT_NE(container, nullptr);
    ASSERT_NE(bands, nullptr);
    // What the band switch's names lead to in the group container ("attack" -> "dyn-params.attack").
    std::map<std::string, std::string> groupNames;
    for (const auto& [orig, target] : remapsOf(container))
        if (orig.rfind("modFilter.", 0) == 0) groupNames[orig.substr(10)] = target;
    // The envelope's time slots and the group's times they read.
    const std::map<std::string, std::string> groupTimes = {{"modEnv.attack", "dyn-params.attack"},
                                                           {"modEnv.release", "dyn-params.release"},
                                                           {"modEnv.env-attack", "dyn-params.envattack"},
                                                           {"modEnv.env-release", "dyn-params.envrelease"}};

    std::set<std::string> instanceValues, groupValues;
    const std::function<void(CObject*)> visit = [&](CObject* def) {
        for (const auto& [orig, target] : remapsOf(def)) {
            if (target.rfind("/plugin.", 0) == 0) {
                const std::string name = "audio." + target.substr(8); // the instance's, by full name
                auto* param = tree.find<CAudioParamDef>(name.c_str());
                ASSERT_NE(param, nullptr) << orig << " = " << target;
                EXPECT_TRUE(param->info().isSingleElement) << name << ", read by the bands as " << orig;
                instanceValues.insert(name);
                continue;
            }
            const auto found = groupNames.find(target);
            if (found == groupNames.end() || found->second.rfind("eq-params.", 0) == 0) continue;
            const auto time = groupTimes.find(orig);
            EXPECT_TRUE(time != groupTimes.end() && time->second == found->second)
                << orig << " reads the group's " << found->second << " by the band's index";
            ASSERT_NE(tree.find<CAudioParamDef>((group + found->second).c_str()), nullptr) << found->second;
            groupValues.insert(found->second);
        }
        for (int32_t i = 0; i < def->children().count(); ++i) visit(def->children()[i]);
    };
    visit(bands);
    EXPECT_EQ(groupValues, (std::set<std::string>{"dyn-params.attack", "dyn-params.envattack",
                                                  "dyn-params.envrelease", "dyn-params.release"}));
    EXPECT_EQ(instanceValues,
              (std::set<std::string>{"audio.modMain.meter-peaktime", "audio.modMain.meter-releasetime",
                                     "audio.modMain.meter-rmstime"}));
}

} // namespace
} // namespace audiotest::productdefinitionstest
