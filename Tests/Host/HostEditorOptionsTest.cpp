// halmira-host editor's options for the instance behind the editor, in a fresh process with the
// embedded editor: --demo plays the demo signal in step with the render ticks and draws the same
// on every run; --open opens a tool window by its window position id (and names the ids there are
// when asked for another); --group shows a channel group and keeps it in the saved state;
// --preset restores a preset file exactly as --state-in restores the same file.
#include "Support/KelTestSupport.h"
#include "Support/PresetFiles.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hosteditoroptionstest {

namespace {

struct COptionsImage {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
    bool operator==(const COptionsImage&) const = default;
};

COptionsImage readOptionsPng(const std::string& path) {
    COptionsImage image;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, image.px, image.width, image.height, &error)) << error;
    return image;
}

std::string optionsFileBytes(const std::string& path) {
    return kel::test::readWholeFile(path);
}

// The number after "demo: " on standard output, -1 without one.
int64_t demoFrames(const std::string& out) {
    const size_t at = out.find("demo: ");
    return at == std::string::npos ? -1 : std::stoll(out.substr(at + 6));
}

class HostEditorOptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult editor(std::vector<std::string> args, const char* frames = "5") {
        args.insert(args.begin(), {"editor", "--headless", "--frames", frames});
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    // A factory preset as a preset file, written by the tool the build makes the bank with.
    std::string factoryPreset(const char* number) {
        const std::string folder = dir.file("presets");
        const auto bank = kel::test::writePresetFiles(HALMIRA_FACTORY_PRESETS, folder);
        EXPECT_EQ(bank.status, 0) << bank.err;
        return folder + "/" + number + ".cpf";
    }
    kel::test::CTempFolder dir{"host-editor-options"};
    kel::test::CEnvironment env;
};

// Two runs on the virtual clock render the same blocks between the same ticks and draw the same
// pixels; the audio rendered follows the ticks run: whole blocks of 512 frames at 48 kHz, up to the
// time of the last tick, and twice the ticks render twice the audio.
TEST_F(HostEditorOptions, TheDemoKeepsStepWithTheTicksAndEveryRunIsTheSame) {
    const auto a = editor({"--demo", "--png", dir.file("a.png")}, "20");
    const auto b = editor({"--demo", "--png", dir.file("b.png")}, "20");
    const auto c = editor({"--demo", "--png", dir.file("c.png")}, "40");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(readOptionsPng(dir.file("a.png")), readOptionsPng(dir.file("b.png")));

    const int64_t twenty = demoFrames(a.out), forty = demoFrames(c.out);
    EXPECT_EQ(demoFrames(b.out), twenty);
    // A tick is 1/40 s, 1,200 frames; the last tick may fall on the run's very end or just past it.
    for (const auto& [frames, ticks] : {std::pair{twenty, 20}, std::pair{forty, 40}}) {
        EXPECT_EQ(frames % 512, 0) << frames;
        EXPECT_GE(frames, int64_t(ticks - 1) * 1200) << ticks;
        EXPECT_LT(frames, int64_t(ticks) * 1200 + 512) << ticks;
    }
    EXPECT_NEAR(double(forty - twenty), 24000.0, 1200.0 + 512.0);

    // Without --demo nothing is rendered, and nothing says so.
    const auto silent = editor({"--png", dir.file("s.png")}, "20");
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(demoFrames(silent.out), -1);
}

// Each tool window opens by its id, through the main window's command that opens it or from its
// template, and is written beside the main window at the place and size of its window.
TEST_F(HostEditorOptions, ToolWindowsOpenByTheirPositionIds) {
    struct Case {
        const char* id;
        const char* size; // of the tool window, in points
    };
    const Case cases[] = {
        {"preset-manager", "540x390"}, {"uicolor-presets", "540x390"},
        {"uicolor-editor", "740x340"}, {"specstatic-editor", "700x290"},
        {"routing", "620x264"},        {"chanlabels", "320x300"},
        {"groupnames", "320x258"},     {"spectrum-editor", "330x242"},
        {"whatsnew", "440x330"},       {"plugin", "360x210"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string png = dir.file(std::string(c.id) + ".png");
        const auto r = editor({"--open", c.id, "--png", png});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("popup 1: ui.main-window.popup-1.window-renderer at ")),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(std::string("size ") + c.size), std::string::npos) << r.out;
        EXPECT_GT(readOptionsPng(dir.file(std::string(c.id) + "-popup-1.png")).width, 0);
    }
    // Two in a row open as popups 1 and 2.
    const auto both =
        editor({"--open", "uicolor-editor", "--open", "specstatic-editor", "--png", dir.file("two.png")});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.out.find("popup 2: "), std::string::npos) << both.out;
}

TEST_F(HostEditorOptions, AnIdTheEditorLacksFailsNamingTheIdsItHas) {
    const auto r = editor({"--open", "no-such-window", "--png", dir.file("none.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--open no-such-window: the editor has no tool window \"no-such-window\"; it has:"),
              std::string::npos)
        << r.err;
    for (const char* id : {"preset-manager", "uicolor-editor", "specstatic-editor", "routing-presets"})
        EXPECT_NE(r.err.find(std::string(" ") + id), std::string::npos) << id;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
    EXPECT_EQ(editor({"--open"}).status, 2);
}

// The group shown is the instance's stored "groupsel": a run with --group 2 saves another state
// than one with --group 1, and an editor opened on that state shows group 2 again without being
// told (it saves the very same state).
TEST_F(HostEditorOptions, TheGroupShownIsKeptInTheSavedState) {
    ASSERT_EQ(editor({"--group", "1", "--state-out", dir.file("g1.state")}).status, 0);
    const auto two = editor({"--group", "2", "--state-out", dir.file("g2.state")});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(optionsFileBytes(dir.file("g1.state")), optionsFileBytes(dir.file("g2.state")));
    ASSERT_EQ(editor({"--state-in", dir.file("g2.state"), "--state-out", dir.file("again.state")}).status, 0);
    EXPECT_EQ(optionsFileBytes(dir.file("again.state")), optionsFileBytes(dir.file("g2.state")));
    // Without --group the editor shows what the state holds: the first group by default.
    ASSERT_EQ(editor({"--state-out", dir.file("plain.state")}).status, 0);
    EXPECT_EQ(optionsFileBytes(dir.file("plain.state")), optionsFileBytes(dir.file("g1.state")));

    for (const char* bad : {"0", "9", "two", ""}) {
        const auto r = editor({"--group", bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("not a channel group from 1 to 8"), std::string::npos) << r.err;
    }
    // The stand-in host's instance has the four groups its routing gives channels: a group past
    // them is refused by name, with the groups it has, and draws nothing.
    for (const char* absent : {"5", "8"}) {
        const std::string png = dir.file(std::string("group-") + absent + ".png");
        const auto r = editor({"--group", absent, "--png", png});
        EXPECT_EQ(r.status, 1) << absent;
        EXPECT_NE(r.err.find(std::string("--group: the instance has no channel group ") + absent +
                             " (its groups: 1, 2, 3, 4)"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << absent;
    }
    ASSERT_EQ(editor({"--group", "4", "--png", dir.file("group-4.png")}).status, 0);
}

// --preset takes a preset file as render does: the editor it opens draws exactly what the same
// file given as a saved state draws, and another picture than an editor on the defaults.
TEST_F(HostEditorOptions, APresetOpensAsTheSameFileRestoredAsAState) {
    const std::string preset = factoryPreset("01");
    ASSERT_EQ(editor({"--preset", preset, "--png", dir.file("preset.png")}).status, 0);
    ASSERT_EQ(editor({"--state-in", preset, "--png", dir.file("state.png")}).status, 0);
    ASSERT_EQ(editor({"--png", dir.file("plain.png")}).status, 0);
    const COptionsImage fromPreset = readOptionsPng(dir.file("preset.png"));
    EXPECT_EQ(fromPreset, readOptionsPng(dir.file("state.png")));
    EXPECT_NE(fromPreset, readOptionsPng(dir.file("plain.png")));
    // The file carries its preset's name: the title bar shows it, as for the program chosen from
    // the bank.
    const std::string script = dir.file("mark.txt");
    std::ofstream(script) << "mark opened\n";
    const std::string record = dir.file("record.txt");
    const std::string readout = "ui.main-window.title-bar.window-title.program.preset-name.readout";
    const auto named = editor({"--preset", preset, "--script", script, "--record", record, "--watch",
                               readout + ":title"});
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string text = kel::test::readWholeFile(record);
    EXPECT_NE(text.find("attr " + readout + " title Vocal Presence\n"), std::string::npos)
        << text;

    const auto missing = editor({"--preset", dir.file("absent.cpf")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--preset \"" + dir.file("absent.cpf") + "\""), std::string::npos)
        << missing.err;
    const std::string damaged = dir.file("damaged.cpf");
    std::ofstream(damaged, std::ios::binary) << "no preset";
    const auto refused = editor({"--preset", damaged});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("preset"), std::string::npos) << refused.err;
}

// The editor and each of its tool windows open with the demo playing and log none of the lines a
// definition that fails softly writes (a colour the palette lacks drawn grey, a target object
// missing). The control surface's slider and shadow colours come with the control surface's
// drawing and are still absent.
TEST_F(HostEditorOptions, TheEditorAndItsToolWindowsOpenWithoutSoftFailures) {
    const std::vector<std::string> stillToCome = {"'CSSliderBar'", "'CSSliderBarPit'", "'Shadow'"};
    for (const char* id : {"", "preset-manager", "eq-presets", "routing-presets", "spectrum-presets",
                           "uicolor-presets", "uicolor-editor", "specstatic-editor", "routing", "chanlabels",
                           "groupnames", "spectrum-editor", "whatsnew", "plugin"}) {
        SCOPED_TRACE(id);
        std::vector<std::string> args{"--demo"};
        if (*id) args.insert(args.end(), {"--open", id});
        const auto r = editor(args, "10");
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* soft : {"Color not found", "Target object not found", "NULL pointer usage detected",
                                 "Errors in caption"}) {
            for (size_t at = r.err.find(soft); at != std::string::npos; at = r.err.find(soft, at + 1)) {
                const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
                const bool known =
                    std::any_of(stillToCome.begin(), stillToCome.end(), [&](const std::string& name) {
                        return line.find(name) != std::string::npos;
                    });
                EXPECT_TRUE(known) << line;
            }
        }
    }
}

// --size below the editor's smallest window (790 x 450) is refused with both sizes named and no
// picture, as the grip cannot make it either; the smallest size itself is taken.
TEST_F(HostEditorOptions, ASizeBelowTheEditorsSmallestIsRefused) {
    struct Case {
        const char* size;
        int status;
    };
    for (const Case c : {Case{"600x450", 1}, Case{"790x300", 1}, Case{"790x450", 0}}) {
        SCOPED_TRACE(c.size);
        const std::string png = dir.file(std::string("size-") + c.size + ".png");
        const auto r = editor({"--size", c.size, "--png", png});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(std::filesystem::exists(png), c.status == 0);
        if (c.status == 0) {
            const COptionsImage image = readOptionsPng(png);
            EXPECT_EQ(image.width, 790);
            EXPECT_EQ(image.height, 450);
        } else {
            EXPECT_NE(r.err.find(std::string("--size: ") + c.size +
                                 " is below the editor's smallest size, 790x450"),
                      std::string::npos)
                << r.err;
        }
    }
}

} // namespace

} // namespace hosteditoroptionstest
