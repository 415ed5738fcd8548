// A list's pointer input through halmira-host editor --headless --script: a release over empty
// space or over an unavailable item selects nothing, an unavailable item is never hovered, and a
// click on an available item selects its row; a second click on the selected name opens the
// edit box after the delay, a double click within it does not, and the wheel ends the editing;
// at scales 1 and 2. The rows are found in
// the pictures: a first run hovers the first item and reads its row off the window, the second run aims at
// the lines below it.
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include "Platform/PngFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttextviewtest {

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
                                     {"editor", "--headless", "--definition", definition, "--scale",
                                      std::to_string(scale), "--script", dir.file(name)});
    }
    kel::test::CTempFolder dir{"host-textview"};
    kel::test::CEnvironment env;
    std::string definition = kListDefinition;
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

// The same pointer input over lists drawn with the product's own button images: the separator
// rule, the remove glyph (the command-key image) and the child-list arrow come from
// "shared::is.button", so the rule's line, the glyph's place and its hit area follow the real art.
const std::string kGlyphDefinition = std::string(HALMIRA_TEST_DATA) + "/Editor/textview-glyphs-editor.xml";
constexpr uint32_t kGlyphBackground = 0x503C28u; // 0x283C50 with red in the low byte
constexpr int32_t kRuleLine = 7;                 // units: the height of the rule image "HR"

class HostTextViewGlyphs : public HostTextView {
protected:
    HostTextViewGlyphs() { definition = kGlyphDefinition; }

    // Finds the list's row height at scale s: the first item hovered against the list at rest
    // (column 150 holds no text, only the rule); leaves rest.png in the folder.
    int32_t probeRow(int32_t s) {
        auto probe = run(s, "probe.script",
                         "move 120 22\nwait 0.2\npng hover.png\nmove 120 190\nwait 0.2\npng rest.png\n");
        EXPECT_EQ(probe.status, 0) << probe.err;
        const CRowBand hover = changedRows(readListPicture(dir.file("hover.png")),
                                           readListPicture(dir.file("rest.png")), 150 * s);
        EXPECT_EQ(hover.runs, 1);
        EXPECT_EQ(hover.first, 20 * s);
        return hover.end - hover.first;
    }
    // The rows of column x that hold anything but the window's background.
    static CRowBand drawnRows(const CListPicture& picture, int32_t x) {
        CListPicture background = picture;
        for (int32_t y = 0; y < background.height; ++y) {
            uint8_t* p = &background.px[(size_t(y) * size_t(background.width) + size_t(x)) * 4];
            p[0] = 0x28, p[1] = 0x3C, p[2] = 0x50;
        }
        return changedRows(picture, background, x);
    }
    static std::string middleOfRow(int32_t s, int32_t row, int32_t k) {
        return std::to_string((20 * s + k * row + row / 2) / double(s));
    }
};

TEST_F(HostTextViewGlyphs, TheSeparatorRuleIsNeverSelectedAndAReleaseOverItChangesNothing) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const int32_t row = probeRow(s);
        ASSERT_GT(row, 4 * s);
        const CListPicture rest = readListPicture(dir.file("rest.png"));
        // The separator's line is as high as the rule image (7 units) and the rule is drawn across
        // the list inside it, right below the first item.
        const CRowBand rule = drawnRows(rest, 150 * s);
        ASSERT_EQ(rule.runs, 1);
        EXPECT_GE(rule.first, 20 * s + row);
        EXPECT_LE(rule.end, 20 * s + row + kRuleLine * s);
        const std::string onRule = std::to_string((rule.first + 0.5) / s);
        const auto r = run(s, "rule.script",
                           "move 120 " + middleOfRow(s, row, 0) +
                               "\npress left\nrelease left\nwait 0.2\nmove 120 190\nwait 0.2\npng first.png\n"
                               "move 120 " +
                               onRule +
                               "\nwait 0.2\npress left\nrelease left\nwait 0.2\n"
                               // A double click over the rule does no more.
                               "press left\nrelease left\npress left\nrelease left\nwait 0.2\n"
                               "move 120 190\nwait 0.2\npng after.png\n");
        ASSERT_EQ(r.status, 0) << r.err;
        // The first item stays the selection: its row alone is filled, the rule's line is as it was.
        for (const char* name : {"first.png", "after.png"}) {
            SCOPED_TRACE(name);
            const CRowBand band = changedRows(readListPicture(dir.file(name)), rest, 150 * s);
            EXPECT_EQ(band.runs, 1);
            EXPECT_EQ(band.first, 20 * s);
            EXPECT_EQ(band.end, 20 * s + row);
        }
        const CListPicture first = readListPicture(dir.file("first.png"));
        const CListPicture after = readListPicture(dir.file("after.png"));
        EXPECT_EQ(first.px, after.px);
    }
}

// The glyph sits at the right of the hovered row, 4 units in from the list's edge (x 206 to 216)
// and reaches 4 units further on every side. A first click just outside that reach selects the
// third item; a second one 3 pixels further right, a double click by time and distance, lands on
// the glyph: it is a single press there and removes that item (and the selection with it).
TEST_F(HostTextViewGlyphs, ADoubleClickOnTheRemoveGlyphRemovesOneItem) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const int32_t row = probeRow(s);
        ASSERT_GT(row, 4 * s);
        const CListPicture rest = readListPicture(dir.file("rest.png"));
        // Rows: the first item, the rule's line, the third and the fourth item.
        const int32_t third = 20 * s + row + kRuleLine * s, fourth = third + row;
        const std::string y = std::to_string((third + row / 2) / double(s));
        // The glyph's reach starts 4 units left of it, at 202: one pixel short of it, then 3 pixels on.
        const std::string outside = std::to_string(202.0 - 1.0 / s), inside = std::to_string(202.0 + 2.0 / s);
        const auto d =
            run(s, "double.script",
                "move 120 " + y + "\nwait 0.2\nmove " + outside + " " + y +
                    "\nwait 0.2\npress left\nrelease left\nmove " + inside + " " + y +
                    "\npress left\nrelease left\nwait 0.2\nmove 120 190\nwait 0.2\npng double.png\n");
        ASSERT_EQ(d.status, 0) << d.err;
        // The same item removed by one plain click on its glyph.
        const auto c = run(s, "single.script",
                           "move 120 " + y + "\nwait 0.2\nmove " + inside + " " + y +
                               "\nwait 0.2\npress left\nrelease left\nwait 0.2\nmove 120 190\nwait 0.2\npng "
                               "single.png\n");
        ASSERT_EQ(c.status, 0) << c.err;
        const CListPicture twice = readListPicture(dir.file("double.png"));
        const CListPicture once = readListPicture(dir.file("single.png"));
        EXPECT_EQ(twice.px, once.px);
        // Three items left, none selected: everything above the third item as it was, the fourth
        // item one row up, nothing below it.
        ASSERT_EQ(once.px.size(), rest.px.size());
        int32_t differing = 0, drawnBelow = 0;
        for (int32_t x = 0; x < 220 * s; ++x) {
            for (int32_t y0 = 0; y0 < third; ++y0) differing += once.at(x, y0) != rest.at(x, y0);
            for (int32_t k = 0; k < row; ++k) {
                differing += once.at(x, third + k) != rest.at(x, fourth + k);
                drawnBelow += once.at(x, fourth + k) != kGlyphBackground;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(drawnBelow, 0);
    }
}

// The popups a script's pictures listed: "popup N: WINDOW at X,Y size WxH", in order.
struct CListedPopup {
    std::string window;
    double x = 0, y = 0, width = 0, height = 0;
};

std::vector<CListedPopup> listedPopups(const std::string& out) {
    std::vector<CListedPopup> popups;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("popup ", 0) != 0) continue;
        const size_t colon = line.find(": "), at = line.find(" at ");
        if (colon == std::string::npos || at == std::string::npos) continue;
        CListedPopup p;
        p.window = line.substr(colon + 2, at - colon - 2);
        if (std::sscanf(line.c_str() + at, " at %lf,%lf size %lfx%lf", &p.x, &p.y, &p.width, &p.height) == 4)
            popups.push_back(p);
    }
    return popups;
}

// The second list sits at the window's top right, as a popup list fills its window; each of its
// items opens a child list. A click on an item opens "ui:window-app-popup-list" beside it: 5 units
// over the list's right edge (the window at 100, 100 on the screen), its top at the item's top; it
// shows the child list, and it stays open, since a result would have closed the window's popups.
// A click on the other item moves the child list there.
TEST_F(HostTextViewGlyphs, AnItemWithAChildListOpensThePopupListBesideItAndSendsNoResult) {
    for (const int32_t s : {1, 2}) {
        SCOPED_TRACE(s);
        const int32_t row = probeRow(s);
        ASSERT_GT(row, 4 * s);
        auto menuRow = [&](int32_t k) { return std::to_string((k * row + row / 2) / double(s)); };
        const auto r =
            run(s, "child.script",
                "move 250 " + menuRow(1) + "\npress left\nrelease left\nwait 0.5\npng two.png\n" +
                    "move 250 " + menuRow(0) + "\npress left\nrelease left\nwait 0.5\npng one.png\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<CListedPopup> popups = listedPopups(r.out);
        ASSERT_EQ(popups.size(), 2u) << r.out;
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const int32_t item = i == 0 ? 1 : 0;
            EXPECT_EQ(popups[i].window.rfind("ui.main-window.menu.popup-", 0), 0u) << popups[i].window;
            EXPECT_DOUBLE_EQ(popups[i].x, 395.0);
            EXPECT_NEAR(popups[i].y, 100.0 + item * row / double(s), 1.0 / s);
            EXPECT_DOUBLE_EQ(popups[i].width, 80.0);
            EXPECT_DOUBLE_EQ(popups[i].height, 60.0);
        }
        // The child list has items: text in the popup's first row.
        for (const char* name : {"two-popup-1.png", "one-popup-1.png"}) {
            SCOPED_TRACE(name);
            const CListPicture popup = readListPicture(dir.file(name));
            ASSERT_EQ(popup.width, 80 * s);
            int32_t inked = 0;
            for (int32_t y = 0; y < row; ++y)
                for (int32_t x = 0; x < popup.width; ++x)
                    inked += popup.at(x, y) != popup.at(popup.width - 1, y);
            EXPECT_GT(inked, 0);
        }
    }
}

} // namespace

} // namespace hosttextviewtest
