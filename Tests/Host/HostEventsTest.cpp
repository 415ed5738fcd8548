// halmira-host events --headless: a script of injected events and the parameter sets printed for
// them, and a snapshot of the test pattern the harness paints through the tile blit.
#include "Platform/PngFile.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hosteventstest {

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(HostEvents, HeadlessScriptPrintsTheParameterSets) {
    kel::test::CTempFolder dir("host-events");
    const std::string script = dir.path() + "/events.txt", png = dir.path() + "/snap.png";
    std::ofstream(script) << "press 3 40 30 1000 shift\n"
                             "key ff51 -\n"
                             "key 1F600 \xf0\x9f\x98\x80\n"
                             "key 0 \xe6\x97\xa5\xe6\x9c\xac\n"
                             "key 0 ab\xff"
                             "cd\n"
                             "key 0 \xff"
                             "x\n"
                             "invalidate 1 2 3 4; invalidate 2 1 3 4\n"
                             "snapshot "
                          << png
                          << "\n"
                             "scale 2\n"
                             "move 40 30\n";
    kel::test::CToolResult r =
        kel::test::runProgram(HALMIRA_HOST_PATH, {"events", "--headless", "--script", script});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> want = {
        "activate-window", // the harness gives its surface the focus
        "paint x=0 y=0 width=790 height=630",
        "mouse-button button=82 is-button-down=1 is-double-click=0 is-button-l=0 is-button-r=1 is-alt=0 "
        "is-ctrl=0 is-shift=1 x=40 y=30",
        "key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=57355", // Left: 0xE00B
        // A character beyond U+FFFF is one code, not a surrogate half; an input method's commit
        // of two characters in one key event is one key-press carrying both, in order; a byte
        // that begins no well-formed sequence is dropped and the characters after it are kept.
        "key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=128512",
        "key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=26085 text=\"\xe6\x97\xa5\xe6\x9c\xac\"",
        "key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=97 text=\"abcd\"",
        "key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=120",
        "paint x=1 y=1 width=4 height=5", // the union of both
        "update-pixel-size",
        "mouse-move is-button-l=0 is-button-r=1 is-alt=0 is-ctrl=0 is-shift=0 x=20 y=15",
    };
    EXPECT_EQ(lines(r.out), want);

    // The pattern's first bar is white, the seventh blue; the bottom third a grey ramp from black.
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(kel::platform::readPngFile(png, px, w, h, nullptr));
    ASSERT_EQ(w, 790);
    ASSERT_EQ(h, 630);
    auto at = [&](int x, int y) {
        return std::vector<int>{px[(y * w + x) * 4], px[(y * w + x) * 4 + 1], px[(y * w + x) * 4 + 2]};
    };
    EXPECT_EQ(at(5, 5), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(790 * 6 / 8 + 5, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(0, 629), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(789, 629), (std::vector<int>{255, 255, 255}));
}

TEST(HostEvents, UsageAndScriptErrors) {
    EXPECT_EQ(kel::test::runProgram(HALMIRA_HOST_PATH, {"events", "--headless"}).status, 2);
    kel::test::CTempFolder dir("host-events");
    const std::string script = dir.path() + "/bad.txt";
    std::ofstream(script) << "press nonsense\n";
    EXPECT_EQ(kel::test::runProgram(HALMIRA_HOST_PATH, {"events", "--headless", "--script", script}).status,
              2);
    // A folder is no script: refused, not run as an empty one.
    const auto folder =
        kel::test::runProgram(HALMIRA_HOST_PATH, {"events", "--headless", "--script", dir.path()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("--script \"" + dir.path() + "\": it is a folder"), std::string::npos)
        << folder.err;
}

} // namespace

} // namespace hosteventstest
