// halmira-host editor with a host's project state, in a fresh process with the embedded editor
// definition: the state saved after a scripted drag of the resize grip holds the new window size,
// and an editor opened on it comes up at that size; a drag beyond the screen stops at the work
// area; a state file that cannot be read or used is refused with a message naming it; a restored
// state is no edit: it leaves no undo step and asks the host for nothing.
#include "Support/EditorRecord.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hosteditorstatetest {

namespace {

// The headless host window stands at (100, 100) on a 1440 x 900 screen whose work area is
// (0, 25, 1440, 875); the editor opens at 790 x 630 units, scale 1, its grip in the 16 x 16
// corner at the bottom right.
struct CPngSize {
    int32_t width = 0, height = 0;
};

CPngSize pngSizeOf(const std::string& path) {
    std::vector<uint8_t> px;
    CPngSize size;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, px, size.width, size.height, &error)) << error;
    return size;
}

int linesWith(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostEditorState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult editor(std::vector<std::string> args) {
        args.insert(args.begin(), {"editor", "--headless", "--frames", "5"});
        return kel::test::runProgram(HALMIRA_HOST_PATH, args);
    }
    // A script that presses on the grip and drags it by (dx, dy) points in two moves, each given
    // time for the resizer's ticks.
    std::string dragScript(const char* name, int dx, int dy) {
        const std::string path = dir.file(name);
        std::ofstream script(path);
        script << "move 782 622\npress left\nwait 0.1\nmove " << 782 + dx / 2 << " " << 622 + dy / 2
               << "\nwait 0.1\nmove " << 782 + dx << " " << 622 + dy
               << "\nwait 0.2\nrelease left\nwait 0.2\n";
        return path;
    }
    kel::test::CTempFolder dir{"host-editor-state"};
    kel::test::CEnvironment env;
};

TEST_F(HostEditorState, ADraggedSizeIsSavedAndTheNextEditorOpensAtIt) {
    const std::string dragged = dir.file("dragged.state"), png = dir.file("drag.png");
    auto r = editor({"--script", dragScript("drag.txt", 100, 50), "--state-out", dragged, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(png).width, 890);
    EXPECT_EQ(pngSizeOf(png).height, 680);

    // Opened on the saved state, the editor comes up at the dragged size, and saves it again.
    const std::string again = dir.file("again.state"), reopened = dir.file("reopened.png");
    r = editor({"--state-in", dragged, "--state-out", again, "--png", reopened});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(reopened).width, 890);
    EXPECT_EQ(pngSizeOf(reopened).height, 680);
    const std::string third = dir.file("third.png");
    r = editor({"--state-in", again, "--png", third});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(third).width, 890);
    EXPECT_EQ(pngSizeOf(third).height, 680);

    // Without a state the editor opens at the stored default.
    const std::string fresh = dir.file("fresh.png");
    r = editor({"--png", fresh});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(fresh).width, 790);
    EXPECT_EQ(pngSizeOf(fresh).height, 630);
}

// A drag far beyond the screen stops at the work area's far corner, (1440, 900) from the window
// at (100, 100): 1340 x 800, with one log line; the state holds that size.
TEST_F(HostEditorState, ADragBeyondTheScreenStopsAtTheWorkArea) {
    const std::string state = dir.file("big.state"), png = dir.file("big.png");
    auto r = editor({"--script", dragScript("big.txt", 2000, 2000), "--state-out", state, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(png).width, 1340);
    EXPECT_EQ(pngSizeOf(png).height, 800);
    EXPECT_GE(linesWith(r.err, "limited to the work area"), 1) << r.err;
    const std::string reopened = dir.file("big-reopened.png");
    r = editor({"--state-in", state, "--png", reopened});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngSizeOf(reopened).width, 1340);
    EXPECT_EQ(pngSizeOf(reopened).height, 800);
}

TEST_F(HostEditorState, StateFilesThatCannotBeUsedAreRefused) {
    const std::string damaged = dir.file("damaged.state");
    std::ofstream(damaged, std::ios::binary) << "not a state at all";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--state-in", dir.file("missing.state")}, 1, "--state-in"},
        {{"--state-in", dir.path()}, 1, "it is a folder"},
        {{"--state-out", dir.file("no-such-folder/out.state")}, 1, "--state-out"},
        {{"--state-in"}, 2, "--state-in needs a value"},
        {{"--state-in", damaged}, 1, "is damaged or not a Halmira state"},
    };
    for (const Case& c : cases) {
        const auto r = editor(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A refused run leaves no state behind.
    const std::string out = dir.file("refused.state");
    const auto r = editor({"--state-in", damaged, "--state-out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::ifstream(out).good());
}

// A host opening its project (or a preset file taken as one) restores the instance's state before
// the editor opens. That is no edit of the user's: the editor's history holds no step, the host
// was asked for nothing (no gesture, no value request: it restored those values itself), and its
// parameters show the restored values; the title bar's Undo then changes nothing.
TEST_F(HostEditorState, ARestoredStateIsNoEditAndAsksTheHostForNothing) {
    // The project: band 1 a peak of +6 dB, band 2 at 200 Hz, 2X oversampling.
    const std::string state = dir.file("edited.state");
    const auto saved = kel::test::runProgram(
        HALMIRA_HOST_PATH, {"render", "--demo", dir.file("out.wav"), "--set", "1Mode1=Peaking", "--set",
                            "1Gain1=6", "--set", "1Freq2=200", "--set", "Oversmp=2X", "--state-out", state});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string script = dir.file("undo.txt");
    std::ofstream(script) << "mark start\nmove-to ui.main-window.title-bar.history.button-undo 0.5 0.5\n"
                             "wait 0.1\npress left\nrelease left\nwait 0.3\nmark undone\n";
    const std::map<std::string, std::string> restored = {
        {"1Mode1", "Peaking"}, {"1Gain1", "6.0"}, {"1Freq2", "200"}, {"Oversmp", "2X"}};
    for (const char* option : {"--state-in", "--preset"}) {
        SCOPED_TRACE(option);
        const std::string record = dir.file("record.txt");
        const auto r = editor({option, state, "--script", script, "--record", record});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, kel::test::CEditorMark> marks = kel::test::readEditorRecord(record);
        ASSERT_EQ(marks.size(), 2u);
        for (const char* name : {"start", "undone"}) {
            SCOPED_TRACE(name);
            const kel::test::CEditorMark& mark = marks[name];
            EXPECT_EQ(std::make_pair(mark.undoPosition, mark.undoCount), std::make_pair(0, 1))
                << "only the history's start";
            EXPECT_EQ(mark.host, std::vector<std::string>{});
            for (const auto& [id, text] : restored) EXPECT_EQ(mark.paramTexts.at(id), text) << id;
        }
        EXPECT_EQ(marks["undone"].paramTexts, marks["start"].paramTexts);
    }
}

} // namespace

} // namespace hosteditorstatetest
