// A list's pointer input through halmira-host editor --headless --script: a release over empty
// space or over an unavailable item selects nothing, an unavailable item is never hovered, and a
// click on an available item selects its row; a second click on the selected name opens the
// edit box after the delay, a double click within it does not, and the wheel ends the editing;
// at scales 1 and 2. The rows are found in
// the pictures: a first run hovers the first item and reads its row off the window, the second run aims at
// the lines below it.
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kListDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/textview-editor.xml";

struct CListPicture {
    std::vector<uint8_t> px;
    int32_t width = 0, height = 0;
    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
};

CListPicture readListPicture(const std::string& path) {
    CListPicture picture;
    std::string error;
    EXPECT_TRUE(kel::platform::readPngFile(path, picture.px, picture.width, picture.height, &error)) << error;
    return picture;
}

// The rows of column x that differ from the resting picture: first and one past the last.
struct CRowBand {
    int32_t first = -1, end = -1;
    int32_t runs = 0; // separate runs of differing rows
};

CRowBand changedRows(const CListPicture& picture, const CListPicture& rest, int32_t x) {
    CRowBand band;
    if (picture.width != rest.width || picture.height != rest.height || picture.px.empty()) return band;
    bool inside = false;
    for (int32_t y = 0; y < picture.height; ++y) {
        const bool differs = picture.at(x, y) != rest.at(x, y);
        if (differs && !inside) {
            ++band.runs;
            if (band.first < 0) band.first = y;
        }
        if (differs) band.end = y + 1;
        inside = differs;
    }
    return band;
}

class HostTextView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        env.set("XDG_CONFIG_HOME", dir.file("config"));
    }
    kel::test::CToolResult run(int32_t scale, const std::string& name, const std::string& script) {
        std::ofstream(dir.file(name)) << script;
        return kel::test::runProgram(HALMIRA_HOST_PATH,
                                     {"editor", "--headless", "--definition", kListDefinition, "--scale",
                                      std::to_string(scale), "--script", dir.file(name)});
    }
    kel::test::CTempFolder dir{"host-textview"};
    kel::test::CEnvironment env;
};

TEST_F(HostTextView, ScriptedClicksSelectOnlyAvailableItems) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        // The list spans (20, 20) to (220, 170) in points; column 210 holds no text.
        const int32_t column = 210 * s;
        // The first item hovered, then the pointer outside the list.
        auto probe = run(s, "probe.script",
                         "move 120 22\nwait 0.2\npng hover.png\nmove 120 190\nwait 0.2\npng rest.png\n");
        ASSERT_EQ(probe.status, 0) << probe.err;
        const CListPicture rest = readListPicture(dir.file("rest.png"));
        const CRowBand hover = changedRows(readListPicture(dir.file("hover.png")), rest, column);
        ASSERT_EQ(hover.runs, 1);
        // The first row lies at the list's top; lines are packed, so row k starts k rows lower.
        EXPECT_EQ(hover.first, 20 * s);
        const int32_t row = hover.end - hover.first;
        ASSERT_GT(row, 4 * s);
        auto middleOf = [&](int32_t k) { return std::to_string((20 * s + k * row + row / 2) / double(s)); };
        const auto r = run(s, "clicks.script",
                           // Below the text: no line, nothing selected.
                           "move 120 160\npress left\nrelease left\nwait 0.2\npng empty.png\n"
                           // The unavailable second item: never hovered, never selected.
                           "move 120 " +
                               middleOf(1) +
                               "\nwait 0.2\npng over-unavailable.png\n"
                               "press left\nrelease left\nwait 0.2\npng unavailable.png\n"
                               // The third item: selected, its row filled.
                               "move 120 " +
                               middleOf(2) +
                               "\npress left\nrelease left\nwait 0.2\npng third.png\n"
                               // Empty space again: no hover, the selection stays.
                               "move 120 160\npress left\nrelease left\nwait 0.2\npng kept.png\n");
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* unchanged : {"empty.png", "over-unavailable.png", "unavailable.png"})
            EXPECT_EQ(changedRows(readListPicture(dir.file(unchanged)), rest, column).runs, 0) << unchanged;
        for (const char* selected : {"third.png", "kept.png"}) {
            SCOPED_TRACE(selected);
            const CRowBand band = changedRows(readListPicture(dir.file(selected)), rest, column);
            EXPECT_EQ(band.runs, 1);
            EXPECT_EQ(band.first, 20 * s + 2 * row);
            EXPECT_EQ(band.end, 20 * s + 3 * row);
        }
    }
}

// The names list at (230, 20, 60 x 150): the box covers it whole, in its own colour; without
// the box only the selected name's row is filled. Clicks 0.6 s apart are two single clicks.
TEST_F(HostTextView, ASecondClickOpensTheEditBoxADoubleClickDoesNotAndTheWheelEndsIt) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const int32_t column = 285 * s;
        const std::string click = "press left\nrelease left\n";
        // The box opened, then the wheel turned over the other list: the editing ends, the name
        // as it was.
        const auto r =
            run(s, "edit.script",
                "move 250 190\nwait 0.2\npng rest.png\nmove 250 22\n" + click + "wait 0.6\n" + click +
                    "wait 1\npng box.png\nmove 120 100\nwheel -1\nwait 0.5\npng wheeled.png\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const CListPicture rest = readListPicture(dir.file("rest.png"));
        const CListPicture box = readListPicture(dir.file("box.png"));
        const CRowBand covered = changedRows(box, rest, column);
        EXPECT_EQ(covered.runs, 1);
        EXPECT_EQ(covered.first, 20 * s);
        EXPECT_EQ(covered.end, 170 * s);
        EXPECT_EQ(box.at(column, 100 * s), 0x0000FFu); // red alone (red in the low byte)
        // A double click within the delay: the row of the selection, no box.
        const auto d = run(s, "double.script",
                           "move 250 22\n" + click + "wait 0.6\n" + click + "wait 0.1\n" + click +
                               "wait 1\npng none.png\n");
        ASSERT_EQ(d.status, 0) << d.err;
        const CRowBand selected = changedRows(readListPicture(dir.file("none.png")), rest, column);
        EXPECT_EQ(selected.runs, 1);
        EXPECT_EQ(selected.first, 20 * s);
        EXPECT_LT(selected.end, 60 * s);
        // After the wheel the names list looks as it does with the first name selected.
        const CListPicture none = readListPicture(dir.file("none.png"));
        const CListPicture wheeled = readListPicture(dir.file("wheeled.png"));
        ASSERT_EQ(none.px.size(), wheeled.px.size());
        int32_t differing = 0;
        for (int32_t y = 0; y < none.height; ++y)
            for (int32_t x = 230 * s; x < 290 * s; ++x) differing += none.at(x, y) != wheeled.at(x, y);
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
