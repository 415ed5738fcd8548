// The analyser's settings and the meters' peak time as a user meets them, through halmira-host
// editor --headless --script: the analyser's tool window opens on the settings' defaults (averaging
// over 500 ms, the second curve "RT Max"), a value typed beyond the overlap's or the averaging
// time's range stops at the range's end, the analyser's off switch is one undo step named after
// it, and a host's state or the user's stored settings holding a value of the older, wider ranges
// load with that value at the range's end and nothing else changed. What reached the instance is
// read back from the record of the script's marks and from the states the harness saves.
#include "Support/EditorRecord.h"
#include "Support/EditorScript.h"
#include "Support/FileBytes.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostanalysersettingstest {

namespace {

using kel::test::CEditorMark;

const std::string kOverlap = "ui.spectrum-overlap-bridge";
const std::string kAvgTime = "ui.spectrum-avgtime-bridge";
const std::string kSecType = "ui.spectrum-sectype-bridge";
const std::string kType = "ui.spectrum-type-bridge";
const std::string kDisable = "ui.spectrum-disable-bridge";

// The analyser's tool window, opened as its button opens it: window 1.
const std::string kOpen = "open spectrum-editor\nwait 0.3\nwindow 1\n";

// A click in the middle of a view, and 0.2 s for the window to take it.
std::string click(const std::string& view) {
    return kel::test::click(view, "0.2");
}

// A value typed into one of the window's fields (the focus selects its whole text) and Return.
std::string type(const std::string& field, const std::string& text) {
    return click(".settings." + field + ".frame.value") + "text " + text + "\nkey Return\nwait 0.2\n";
}

class HostAnalyserSettings : public kel::test::CEditorScriptTest {
protected:
    HostAnalyserSettings() : CEditorScriptTest("host-analyser-settings") {}
    // Runs the editor on the script with the given options, watching the analyser's settings of
    // group 1, and reads the record back by mark.
    std::map<std::string, CEditorMark> run(const std::string& script, std::vector<std::string> options = {}) {
        std::vector<std::string> watches;
        for (const std::string& bridge : {kOverlap, kAvgTime, kSecType, kType, kDisable})
            watches.insert(watches.end(), {"--watch-value", bridge + ":1:1"});
        options.insert(options.begin(), watches.begin(), watches.end());
        return CEditorScriptTest::run(script, options);
    }
    static std::string value(const CEditorMark& m, const std::string& bridge) {
        const auto found = m.valueTexts.find(bridge + " 1 1");
        return found == m.valueTexts.end() ? "(none)" : found->second;
    }
};

// A fresh instance's analyser, as its window shows it.
TEST_F(HostAnalyserSettings, TheAnalysersWindowOpensOnTheSettingsDefaults) {
    auto marks = run(kOpen + "mark opened\n");
    ASSERT_EQ(marks.count("opened"), 1u) << last.err;
    const CEditorMark& m = marks["opened"];
    EXPECT_EQ(value(m, kAvgTime), "500");
    EXPECT_EQ(value(m, kOverlap), "50.0");
    EXPECT_EQ(value(m, kType), "RT Avg");
    EXPECT_EQ(value(m, kSecType), "RT Max");
    EXPECT_EQ(value(m, kDisable), "Off");
}

// What a typed value beyond either end of a range leaves, and values just inside the ends that the
// older ranges did not take.
TEST_F(HostAnalyserSettings, AValueTypedBeyondARangeStopsAtItsEnd) {
    struct Case {
        const char* field;
        const char* typed;
        const std::string* bridge;
        const char* shown;
    };
    const Case cases[] = {
        {"overlap", "20", &kOverlap, "50.0"},     {"overlap", "0", &kOverlap, "50.0"},
        {"overlap", "99", &kOverlap, "95.0"},     {"overlap", "93", &kOverlap, "93.0"},
        {"avgtime", "2", &kAvgTime, "5.00"},      {"avgtime", "7", &kAvgTime, "7.00"},
        {"avgtime", "20000", &kAvgTime, "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        auto marks = run(kOpen + type(c.field, c.typed) + "mark typed\n");
        ASSERT_EQ(marks.count("typed"), 1u) << last.err;
        EXPECT_EQ(value(marks["typed"], *c.bridge), c.shown);
    }
}

// The switch that stops the analyser: one undo step, titled with the setting's name.
TEST_F(HostAnalyserSettings, TheAnalysersOffSwitchIsOneUndoStepNamedAfterIt) {
    auto marks = run(kOpen + "mark before\n" + click(".settings.disable.switch") + "mark off\n");
    ASSERT_EQ(marks.count("off"), 1u) << last.err;
    EXPECT_EQ(value(marks["off"], kDisable), "On");
    EXPECT_EQ(marks["off"].stepTitles(), std::vector<std::string>{"Spectrum analyzer bypass change"});
}

// The stored form of a state: its compressed block ("aprs") unpacked by the tool, or packed
// back from the record.
bool tool(const std::vector<std::string>& args) {
    const kel::test::CToolResult r = kel::test::runProgram(HALMIRA_TOOL_PATH, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
}

// record with the one value of the named analyser setting, found as the double after its name
// that equals `was`, replaced by `now`; empty when the record holds no such value.
std::string withValue(const std::string& record, const std::string& name, double was, double now) {
    const size_t at = record.find("spectrum-params." + name);
    if (at == std::string::npos) return {};
    std::string out = record;
    size_t found = 0, where = 0;
    for (size_t i = at; i + 8 <= record.size(); ++i) {
        double v = 0.0;
        std::memcpy(&v, record.data() + i, 8);
        if (std::fabs(v - was) < 1e-9) {
            ++found;
            where = i;
        }
    }
    if (found != 1) return {};
    std::memcpy(out.data() + where, &now, 8);
    return out;
}

// A host's state saved before the overlap took 50 % at the least: one holding 20 % loads at 50 %,
// and the instance then saves exactly the state that one holding 50 % itself gives, so nothing
// else of it changed. The averaging time typed into it (700 ms) is kept by both.
TEST_F(HostAnalyserSettings, AStateHoldingAnOverlapBelowTheRangeLoadsAtItsEnd) {
    const std::string typed = dir.file("typed.state");
    run(kOpen + type("overlap", "63") + type("avgtime", "700") + "mark typed\n", {"--state-out", typed});
    ASSERT_TRUE(tool({"unpack", "--tag", "aprs", "--zlib", typed, dir.file("typed.raw")}));
    const std::string record = kel::test::readWholeFile(dir.file("typed.raw"));
    std::map<std::string, std::string> loaded;
    for (const auto& [name, overlap] : std::map<std::string, double>{{"old", 0.2}, {"end", 0.5}}) {
        const std::string patched = withValue(record, "overlap", 0.63, overlap);
        ASSERT_FALSE(patched.empty()) << "no single overlap of 63 % in the saved state";
        std::ofstream(dir.file(name + ".raw"), std::ios::binary) << patched;
        ASSERT_TRUE(
            tool({"pack", "--zlib", "--tag", "aprs", dir.file(name + ".raw"), dir.file(name + ".state")}));
        for (const char* option : {"--state-in", "--preset"}) {
            SCOPED_TRACE(name + " " + option);
            const std::string out = dir.file(name + option + ".out");
            auto marks =
                run(kOpen + "mark restored\n", {option, dir.file(name + ".state"), "--state-out", out});
            ASSERT_EQ(marks.count("restored"), 1u) << last.err;
            EXPECT_EQ(value(marks["restored"], kOverlap), "50.0");
            EXPECT_EQ(value(marks["restored"], kAvgTime), "700");
            loaded[name + option] = kel::test::readWholeFile(out);
            ASSERT_FALSE(loaded[name + option].empty());
        }
    }
    EXPECT_TRUE(loaded["old--state-in"] == loaded["end--state-in"]) << "the state loaded clamped differs";
    EXPECT_TRUE(loaded["old--preset"] == loaded["end--preset"]) << "the preset loaded clamped differs";
}

// The user's stored peak time from the older range (10 ms) reaches the editor's meters at the
// range's start, 100 ms, and the stored item is left as the user stored it.
TEST_F(HostAnalyserSettings, AStoredPeakTimeBelowTheRangeReachesTheMetersAtItsStart) {
    const std::filesystem::path folder =
        std::filesystem::path(dir.file("config")) / "Brennic" / "Audio Plug-Ins" / "Halmira";
    std::filesystem::create_directories(folder);
    // A text item as the store writes it: the text's byte count and its bytes, in a block tagged
    // "dstr".
    std::ofstream(dir.file("item.raw"), std::ios::binary) << std::string("\x02\0\0\0"
                                                                         "10",
                                                                         6);
    ASSERT_TRUE(tool({"pack", "--zlib", "--tag", "dstr", dir.file("item.raw"),
                      (folder / "peak-level-hold-time").string()}));
    const std::string item = kel::test::readWholeFile((folder / "peak-level-hold-time").string());
    auto marks = run("mark opened\n", {"--watch-value", "ui.globmeter-peaktime-bridge:1:1"});
    ASSERT_EQ(marks.count("opened"), 1u) << last.err;
    EXPECT_EQ(marks["opened"].valueTexts["ui.globmeter-peaktime-bridge 1 1"], "100");
    EXPECT_EQ(kel::test::readWholeFile((folder / "peak-level-hold-time").string()), item);
}

} // namespace

} // namespace hostanalysersettingstest
