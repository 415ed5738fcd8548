// The output meter's hint, as a user reads it in the main window's status line while the pointer
// rests on the meter, driven through halmira-host editor --headless --script: its level scale and
// its bars both name the shown group's channels ("Channels on the level meter: L, R" for the stand-in
// host's stereo group), and "N/A" for a group with no channels. The density switch below keeps its
// own hint.
#include "Support/EditorRecord.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace hostoutputmeterhinttest {

namespace {

const std::string kBars = "ui.main-window.meter-panel.meter.meter-body.meter-bars";
const std::string kStatus = "ui.main-window.status-overlay.status-line.text";

class HostOutputMeterHint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    // The status line's text after the pointer has rested on each view (a mark per view's name).
    std::map<std::string, std::string>
    statusOver(const std::vector<std::pair<std::string, std::string>>& views,
               std::vector<std::string> options = {}) {
        const std::string script = dir.file("script.txt"), record = dir.file("record.txt");
        {
            std::ofstream out(script);
            for (const auto& [name, view] : views)
                out << "move-to " << view << " 0.5 0.5\nwait 1.5\nmark " << name << "\n";
        }
        std::vector<std::string> args = {"editor", "--headless", "--frames", "10",      "--script",
                                         script,   "--record",   record,     "--watch", kStatus + ":title"};
        args.insert(args.end(), options.begin(), options.end());
        const kel::test::CToolResult run = kel::test::runProgram(HALMIRA_HOST_PATH, args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> texts;
        for (const auto& [name, mark] : kel::test::readEditorRecord(record)) {
            const auto found = mark.attrs.find(kStatus + " title");
            texts[name] = found == mark.attrs.end() ? "(none)" : found->second;
        }
        return texts;
    }

    kel::test::CTempFolder dir{"host-output-meter-hint"};
    kel::test::CEnvironment env;
};

const std::vector<std::pair<std::string, std::string>> kMeterViews = {
    {"scale", kBars + ".ruler-scale"},
    {"bars", kBars + ".main-container.level-meter"},
    {"density", "ui.main-window.meter-panel.density"},
};

// The first group of the stand-in host's instance is its stereo pair: both parts of the meter name
// its two channels; the density switch shows its own hint, not the meter's.
TEST_F(HostOutputMeterHint, TheScaleAndTheBarsNameTheShownGroupsChannels) {
    auto texts = statusOver(kMeterViews);
    EXPECT_EQ(texts["scale"], "Channels on the level meter: L, R");
    EXPECT_EQ(texts["bars"], "Channels on the level meter: L, R");
    EXPECT_EQ(texts["density"], "Show where the level spends its time instead of the level.");
}

// A group with no channels routed to it (the stand-in host's instance's second) reads "N/A" in place
// of the names.
TEST_F(HostOutputMeterHint, AGroupWithoutChannelsReadsNotAvailable) {
    auto texts = statusOver(kMeterViews, {"--group", "2"});
    EXPECT_EQ(texts["scale"], "Channels on the level meter: N/A");
    EXPECT_EQ(texts["bars"], "Channels on the level meter: N/A");
}

} // namespace

} // namespace hostoutputmeterhinttest
