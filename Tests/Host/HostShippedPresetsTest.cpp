// Every preset list the product ships, activated preset by preset as a user activates it, through
// halmira-host editor --headless --script: the analyser's spectrum modes and the EQ area sets from
// their quick selectors on the Analyser tab, the dynamics modes from the Group tab's "Dyn mode"
// list, the routing presets from the routing window's preset popup, the colour schemes from the
// "UI Color Presets" window and the factory programs from the preset manager's "Factory ROM".
// Each value a preset sets is compared with the value its list states, read back from the record
// of the script's marks.
//
// The expected values are written as the editor shows them (milliseconds, percent, hertz,
// decibels, octaves, state names) and turned into the parameters' stored units here (seconds,
// fractions, linear gains), so that a list written in other units than its parameters hold fails.
// The lists of stored values are typed below; the factory bank's source and the colour schemes
// are written in the units the user sees and are read from their files. Then the state saved after
// the last pick is opened in a new editor (--state-in), which must show the same values.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hostshippedpresetstest {

namespace {

using kel::test::CEditorMark;
using kel::test::click;

const std::string kMain = "ui.main-window";
const std::string kSpectrumMode = kMain + ".tabs-panel.analyser-panel.modes.spectrum-mode";
const std::string kAreasMode = kMain + ".tabs-panel.analyser-panel.modes.eqareas-mode";
const std::string kDynMode = kMain + ".tabs-panel.group-panel.dynmode.object0";
const std::string kProgramName = kMain + ".title-bar.window-title.program.preset-name.readout";

// How an expected value is written, and so how the parameter holds it.
enum class EUnit {
    kMs,      // milliseconds, held in seconds
    kPercent, // percent, held as a fraction
    kDb,      // decibels, held as a linear gain
    kPlain,   // hertz, octaves, an index or a plain number, held as written
    kText,    // the text the editor shows: a state's name, a title, a colour's tone
    kFresh,   // what the editor showed before the first pick: its value and its text
};

// One value a preset sets: a bridge's value (its group and element counted from 1), or an editor
// object's attribute.
struct CValue {
    std::string object, attr;
    int group = 1, element = 1;
    EUnit unit = EUnit::kText;
    std::string shown;
    // Whether the host's state brings it back: the quick selectors' mode names are written by
    // their registries and are not part of the state.
    bool stored = true;

    std::string key() const {
        return attr.empty() ? object + " " + std::to_string(group) + " " + std::to_string(element)
                            : object + " " + attr;
    }
    std::string watch() const {
        return attr.empty() ? object + ":" + std::to_string(group) + ":" + std::to_string(element)
                            : object + ":" + attr;
    }
};

CValue bridge(const std::string& name, int group, int element, EUnit unit, const std::string& shown) {
    return {"ui." + name + "-bridge", "", group, element, unit, shown};
}

CValue attribute(const std::string& object, const std::string& attr, EUnit unit, const std::string& shown,
                 bool stored = true) {
    return {object, attr, 1, 1, unit, shown, stored};
}

struct CPreset {
    std::string name;
    std::vector<CValue> values;
};

// A shipped list: the lines that lead to its selector, the lines that pick the preset in a row of
// it, its presets in the list's order and the one picked last, whose saved state is reopened.
struct CList {
    std::string name;
    std::string open;
    std::function<std::string(size_t)> pick;
    std::vector<CPreset> presets;
    size_t sample = 0;
    // Lines of a list file that the test cannot read.
    std::vector<std::string> unread;
};

std::string row(const std::string& list, size_t index) {
    return list + "[" + std::to_string(index) + "]";
}

// A row picked in the popup list that a click on view opens (window 1).
std::string fromPopup(const std::string& view, size_t index) {
    return click(view) + "window 1\n" + click(row(".list", index)) + "window 0\n";
}

// A preset of the bank in the open preset window (window 1) picked and activated.
std::string fromPresetWindow(size_t index) {
    return "window 1\n" + click(row(".c.presets.frame.list", index)) + click(".c.presets.buttons.activate") +
           "window 0\n";
}

// --- The lists of stored values, as the editor shows what they set ---------------------------

CPreset spectrumMode(const std::string& name, const char* points, const char* overlap, const char* ms,
                     const char* smoothing) {
    return {name,
            {attribute(kSpectrumMode, "title", EUnit::kText, name, false),
             bridge("spectrum-blocksize", 1, 1, EUnit::kText, points),
             bridge("spectrum-overlap", 1, 1, EUnit::kPercent, overlap),
             bridge("spectrum-avgtime", 1, 1, EUnit::kMs, ms),
             bridge("spectrum-smoothing", 1, 1, EUnit::kText, smoothing)}};
}

struct CArea {
    const char* title;
    const char* colour; // a swatch number
    const char* low;    // Hz
    const char* high;   // Hz
    const char* height; // twelfths of the graph
    const char* position;
};

CPreset areaSet(const std::string& name, const std::vector<CArea>& areas) {
    CPreset preset{name,
                   {attribute(kAreasMode, "title", EUnit::kText, name, false),
                    bridge("eqareas-count", 1, 1, EUnit::kPlain, std::to_string(areas.size()))}};
    for (size_t i = 0; i < areas.size(); ++i) {
        const int e = int(i) + 1;
        const CArea& a = areas[i];
        for (const CValue& v : {bridge("eqareas-title", 1, e, EUnit::kText, a.title),
                                bridge("eqareas-color", 1, e, EUnit::kPlain, a.colour),
                                bridge("eqareas-lowfreq", 1, e, EUnit::kPlain, a.low),
                                bridge("eqareas-highfreq", 1, e, EUnit::kPlain, a.high),
                                bridge("eqareas-height", 1, e, EUnit::kPlain, a.height),
                                bridge("eqareas-vertpos", 1, e, EUnit::kPlain, a.position),
                                bridge("eqareas-enable", 1, e, EUnit::kText, "On")})
            preset.values.push_back(v);
    }
    return preset;
}

CPreset dynMode(const std::string& name, const char* attack, const char* release, const char* envAttack,
                const char* envRelease) {
    return {name,
            {bridge("dynmode", 1, 1, EUnit::kText, name), bridge("dyn-attack", 1, 1, EUnit::kMs, attack),
             bridge("dyn-release", 1, 1, EUnit::kMs, release),
             bridge("dyn-envattack", 1, 1, EUnit::kMs, envAttack),
             bridge("dyn-envrelease", 1, 1, EUnit::kMs, envRelease)}};
}

// A routing preset: each of the eight internal channels fed by host input 1 and 2 (the first two)
// or none, its channel group, the same outputs, and its mid/side pair.
CPreset routing(const std::string& name, const std::vector<const char*>& groups,
                const std::vector<const char*>& pairs) {
    CPreset preset{name, {}};
    for (int e = 1; e <= 8; ++e) {
        const std::string io = e <= 2 ? std::to_string(e) : "0";
        for (const CValue& v : {bridge("in-routing", 1, e, EUnit::kPlain, io),
                                bridge("grouping", 1, e, EUnit::kPlain, groups[size_t(e - 1)]),
                                bridge("out-routing", 1, e, EUnit::kPlain, io),
                                bridge("ms-pairs", 1, e, EUnit::kText, pairs[size_t(e - 1)])})
            preset.values.push_back(v);
    }
    return preset;
}

// --- The lists written as the user sees them, read from their files --------------------------

std::string productFile(const char* name) {
    return (std::filesystem::path(HALMIRA_FACTORY_PRESETS).parent_path() / name).string();
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The factory programs: "preset z0or:NAME", then "set PARAM GROUP ELEMENT TEXT" with PARAM below
// plugin.modMain, GROUP and ELEMENT from 0, TEXT as the parameter shows it. A value one program
// sets and another does not is, in the other, what a fresh instance holds: every program starts
// from one.
std::vector<CPreset> factoryPrograms(std::vector<std::string>& unread) {
    struct CParam {
        const char* bridge;
        EUnit unit;
    };
    const std::map<std::string, CParam> params = {
        {"modHalmira.eq-params.mode", {"eq-mode", EUnit::kText}},
        {"modHalmira.eq-params.freq", {"eq-freq", EUnit::kPlain}},
        {"modHalmira.eq-params.gain", {"eq-gain", EUnit::kDb}},
        {"modHalmira.eq-params.bw", {"eq-bw", EUnit::kPlain}},
        {"modHalmira.eq-params.dyn", {"eq-dyn", EUnit::kPercent}},
        {"modHalmira.dynmode", {"dynmode", EUnit::kText}},
        {"oversampling", {"oversampling", EUnit::kText}},
        {"io-params.ms-pairs", {"ms-pairs", EUnit::kText}},
        {"io-params.grouping", {"grouping", EUnit::kPlain}},
    };
    std::vector<CPreset> programs;
    std::ifstream in(HALMIRA_FACTORY_PRESETS);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("preset z0or:", 0) == 0) {
            const std::string name = line.substr(12);
            programs.push_back({name, {attribute(kProgramName, "title", EUnit::kText, name)}});
        } else if (line.rfind("set ", 0) == 0) {
            const std::vector<std::string> w = words(line);
            const auto param = params.find(w.size() >= 5 ? w[1] : "");
            if (programs.empty() || param == params.end()) {
                unread.push_back(line);
                continue;
            }
            std::string text = w[4];
            for (size_t i = 5; i < w.size(); ++i) text += " " + w[i];
            programs.back().values.push_back(bridge(param->second.bridge, std::stoi(w[2]) + 1,
                                                    std::stoi(w[3]) + 1, param->second.unit, text));
        }
    }
    std::set<std::string> keys;
    std::vector<CValue> all;
    for (const CPreset& p : programs)
        for (const CValue& v : p.values)
            if (v.attr.empty() && keys.insert(v.key()).second) all.push_back(v);
    for (CPreset& p : programs) {
        std::set<std::string> own;
        for (const CValue& v : p.values) own.insert(v.key());
        for (CValue v : all)
            if (!own.count(v.key())) {
                v.unit = EUnit::kFresh;
                p.values.push_back(v);
            }
    }
    return programs;
}

// The colour schemes: "scheme NAME", then "COLOUR TONE [TONE2 [TONE3]] [brightness=B]
// [contrast=C]". A scheme starts from the palette's own colours: a colour it names takes its tone
// and the ramp it gives (the palette's brightness 0 and contrast 0.5 where it gives none), every
// other colour keeps its own, as the editor showed it before the first pick ("Dark" names none).
// A second tone rides along in the scheme's palette data, but a palette applies only the first
// tone of data it reads, so only that one is compared.
std::vector<CPreset> colourSchemes(std::vector<std::string>& unread) {
    std::vector<std::pair<std::string, std::map<std::string, std::vector<std::string>>>> schemes;
    std::ifstream in(productFile("ColourSchemes.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("scheme ", 0) == 0) {
            schemes.push_back({line.substr(7), {}});
            continue;
        }
        const std::vector<std::string> w = words(line);
        if (schemes.empty() || w.size() < 2) {
            unread.push_back(line);
            continue;
        }
        schemes.back().second[w[0]] = std::vector<std::string>(w.begin() + 1, w.end());
    }
    std::set<std::string> colours;
    for (const auto& [name, named] : schemes)
        for (const auto& [colour, tones] : named) colours.insert(colour);
    std::vector<CPreset> presets;
    for (const auto& [name, named] : schemes) {
        CPreset preset{name, {}};
        for (const std::string& colour : colours) {
            const std::string object = "ui.palette." + colour;
            const auto found = named.find(colour);
            if (found == named.end()) {
                for (const char* attr : {"tone", "brightness", "contrast"})
                    preset.values.push_back(attribute(object, attr, EUnit::kFresh, ""));
                continue;
            }
            std::string brightness = "0", contrast = "0.5";
            for (const std::string& w : found->second) {
                if (w.rfind("brightness=", 0) == 0) brightness = w.substr(11);
                if (w.rfind("contrast=", 0) == 0) contrast = w.substr(9);
            }
            preset.values.push_back(attribute(object, "tone", EUnit::kText, found->second.front()));
            preset.values.push_back(attribute(object, "brightness", EUnit::kPlain, brightness));
            preset.values.push_back(attribute(object, "contrast", EUnit::kPlain, contrast));
        }
        presets.push_back(preset);
    }
    return presets;
}

// --- The table ---------------------------------------------------------------------------------

// The lists by the name the test gives them.
const char* const kLists[] = {"SpectrumModes",  "EqAreas",       "DynamicsModes",
                              "RoutingPresets", "ColourSchemes", "FactoryPrograms"};

CList shippedList(const std::string& name) {
    const std::string presetWindow = "wait 0.3\nwindow 1\n";
    CList list;
    list.name = name;
    if (name == "SpectrumModes") {
        list.open = click(kMain + ".tabs-panel.tabs.tab-analyser");
        list.pick = [](size_t i) { return fromPopup(kSpectrumMode, i); };
        list.presets = {spectrumMode("Normal", "2048", "50", "500", "Off"),
                        spectrumMode("Fast", "1024", "50", "100", "Off"),
                        spectrumMode("Slow", "2048", "75", "2000", "1/4 oct"),
                        spectrumMode("High Resolution", "8192", "75", "500", "Off")};
        list.sample = 2;
    } else if (name == "EqAreas") {
        list.open = click(kMain + ".tabs-panel.tabs.tab-analyser");
        list.pick = [](size_t i) { return fromPopup(kAreasMode, i); };
        list.presets = {areaSet("Vocal ranges", {{"Chest", "0", "100", "250", "2", "0"},
                                                 {"Boxy", "3", "250", "600", "2", "2"},
                                                 {"Nasal", "6", "800", "1500", "2", "0"},
                                                 {"Presence", "9", "2000", "5000", "2", "2"},
                                                 {"Sibilance", "12", "5000", "9000", "2", "0"},
                                                 {"Air", "14", "10000", "16000", "2", "2"}}),
                        areaSet("Drum ranges", {{"Kick sub", "0", "30", "60", "3", "0"},
                                                {"Kick body", "4", "60", "120", "3", "3"},
                                                {"Toms", "8", "80", "300", "2", "6"},
                                                {"Snare", "12", "150", "250", "2", "0"},
                                                {"Attack", "2", "2000", "5000", "2", "3"},
                                                {"Cymbals", "10", "6000", "16000", "3", "0"}}),
                        areaSet("None", {})};
        list.sample = 1;
    } else if (name == "DynamicsModes") {
        list.open = click(kMain + ".tabs-panel.tabs.tab-group");
        list.pick = [](size_t i) { return fromPopup(kDynMode, i); };
        list.presets = {dynMode("Normal", "5", "100", "2", "100"),
                        dynMode("Instant", "0.1", "40", "0.1", "40"),
                        dynMode("Relaxed", "20", "500", "10", "300")};
        list.sample = 2;
    } else if (name == "RoutingPresets") {
        // The routing window (window 1) stays open; its preset popup opens as window 2.
        list.open = "open routing\n" + presetWindow + "window 0\n";
        list.pick = [](size_t i) {
            return "window 1\n" + click(".presets") + "window 2\n" + click(row(".list", i)) + "window 0\n";
        };
        const std::vector<const char*> none(8, "---");
        list.presets = {routing("Stereo", {"0", "0", "1", "1", "2", "2", "3", "3"}, none),
                        routing("Left / Right", {"0", "1", "2", "2", "3", "3", "4", "4"}, none),
                        routing("Mid / Side", {"0", "1", "2", "2", "3", "3", "4", "4"},
                                {"MS1", "MS1", "---", "---", "---", "---", "---", "---"})};
        list.sample = 2;
    } else if (name == "ColourSchemes") {
        // The shared banks follow "Session Bank" and "Factory ROM": the schemes' bank is the first.
        list.open =
            "open uicolor-presets\n" + presetWindow + click(row(".c.banks.frame.list", 2)) + "window 0\n";
        list.pick = fromPresetWindow;
        list.presets = colourSchemes(list.unread);
        list.sample = 1;
    } else if (name == "FactoryPrograms") {
        list.open =
            "open preset-manager\n" + presetWindow + click(row(".c.banks.frame.list", 1)) + "window 0\n";
        list.pick = fromPresetWindow;
        list.presets = factoryPrograms(list.unread);
        list.sample = 5; // "Mid/Side Widening": the routing and the second group's bands
    }
    return list;
}

// The value as its parameter holds it, from the way it is written.
double held(EUnit unit, const std::string& shown) {
    const double x = std::stod(shown);
    switch (unit) {
    case EUnit::kMs:
        return x / 1000.0;
    case EUnit::kPercent:
        return x / 100.0;
    case EUnit::kDb:
        return std::pow(10.0, x / 20.0);
    default:
        return x;
    }
}

// Every value of values in mark m (only those a state keeps, with storedOnly), against what it
// states; fresh is the mark made before the first pick.
void expectValues(const CEditorMark& m, const CEditorMark& fresh, const std::vector<CValue>& values,
                  bool storedOnly) {
    for (const CValue& v : values) {
        if (storedOnly && !v.stored) continue;
        SCOPED_TRACE(v.key());
        const auto& texts = v.attr.empty() ? m.valueTexts : m.attrs;
        const auto text = texts.find(v.key());
        ASSERT_NE(text, texts.end()) << "not in the record";
        if (v.unit == EUnit::kText) {
            EXPECT_EQ(text->second, v.shown);
            continue;
        }
        if (v.unit == EUnit::kFresh) {
            const auto& before = v.attr.empty() ? fresh.valueTexts : fresh.attrs;
            const auto was = before.find(v.key());
            ASSERT_NE(was, before.end()) << "not in the fresh editor's record";
            EXPECT_EQ(text->second, was->second);
            if (v.attr.empty()) {
                EXPECT_EQ(m.values.at(v.key()), fresh.values.at(v.key()));
            }
            continue;
        }
        const double actual = v.attr.empty() ? m.values.at(v.key()) : std::stod(text->second);
        const double expected = held(v.unit, v.shown);
        // The record writes nine significant digits.
        EXPECT_NEAR(actual, expected, 1e-8 * std::fabs(expected) + 1e-12) << "shown as " << text->second;
    }
}

class HostShippedPresets : public kel::test::CEditorScriptTest,
                           public ::testing::WithParamInterface<const char*> {
protected:
    HostShippedPresets() : CEditorScriptTest("host-shipped-presets") {}
};

// Each list: every preset picked in turn, from the second on and the first after the last (so that
// the first, often the defaults, follows the others), each compared where the editor shows it;
// then the sample picked again, the state saved, and a new editor on that state.
TEST_P(HostShippedPresets, EveryShippedPresetSetsTheValuesItsListStates) {
    const CList list = shippedList(GetParam());
    EXPECT_EQ(list.unread, std::vector<std::string>{});
    ASSERT_GE(list.presets.size(), 2u);
    ASSERT_LT(list.sample, list.presets.size());
    std::set<std::string> watched;
    std::vector<std::string> options;
    for (const CPreset& p : list.presets)
        for (const CValue& v : p.values)
            if (watched.insert(v.watch()).second)
                options.insert(options.end(), {v.attr.empty() ? "--watch-value" : "--watch", v.watch()});

    std::string script = "mark fresh\n" + list.open;
    std::vector<size_t> order;
    for (size_t i = 1; i <= list.presets.size(); ++i) order.push_back(i % list.presets.size());
    for (const size_t i : order) script += list.pick(i) + "mark picked-" + std::to_string(i) + "\n";
    script += list.pick(list.sample) + "mark sample\n";

    const std::string state = dir.file("sample.state");
    std::vector<std::string> saving = options;
    saving.insert(saving.end(), {"--state-out", state});
    auto marks = run(script, saving);
    ASSERT_EQ(marks.count("sample"), 1u) << last.err;
    const CEditorMark& fresh = marks["fresh"];
    for (const size_t i : order) {
        SCOPED_TRACE(list.presets[i].name);
        expectValues(marks["picked-" + std::to_string(i)], fresh, list.presets[i].values, false);
    }
    {
        SCOPED_TRACE(list.presets[list.sample].name + " picked again");
        expectValues(marks["sample"], fresh, list.presets[list.sample].values, false);
    }

    std::vector<std::string> restoring = options;
    restoring.insert(restoring.end(), {"--state-in", state});
    auto reopened = run("mark restored\n", restoring);
    ASSERT_EQ(reopened.count("restored"), 1u) << last.err;
    SCOPED_TRACE(list.presets[list.sample].name + " restored from the saved state");
    expectValues(reopened["restored"], fresh, list.presets[list.sample].values, true);
}

INSTANTIATE_TEST_SUITE_P(Lists, HostShippedPresets, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace

} // namespace hostshippedpresetstest
