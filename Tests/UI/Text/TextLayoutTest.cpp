// Paragraph layout on the synthetic font, worked out by hand from its table: regular ascent 10
// (9.998 after the 0.9998 factor), descent 3, height 13; advances at scale 1: letters 7, digits
// 6.5, space 4. A line of text is 12.998 high before the modifier.
#include "UI/Support/TextWrapperSupport.h"

namespace textlayouttest {

using namespace texttest;
using kel::CString;
using kel::CTextWrapper;

namespace {

using Runs = std::vector<std::string>;

std::vector<std::string> dump(CTextWrapper& w) {
    kel::CStringArray lines;
    w.dumpLayout(lines);
    std::vector<std::string> out;
    for (const CString& l : lines) out.push_back(str(l));
    return out;
}

TEST_F(TextFixture, ModifierThreeAtScaleOne) {
    w.setLineHeightModifier(3); // r = 1.5 rounded half away = 2
    w.appendParagraph(CString("ab"));
    // 12.998 + 2 x 2 = 16.998, 17 high, top (17 - 16.998) / 2 = 0.001; the glyphs sit at
    // r + ceil(12.998) - ceil(3) = 12.
    const std::vector<std::string> expected = {
        "FontAscent 10.00",
        "FontDescent 3.00",
        "FontHeight 13.00",
        "LineHeightModifier 4.00 (original 3.00, winscale 1.00)",
        "TextSize 14.00 x 17.00",
        "AvailableHeight 100.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        "Paragraph[0].Line[0].StartY 0.00",
        "Paragraph[0].Line[0].Height 17.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 12.00",
        "Paragraph[0].Line[0].Char[1].ShiftY 12.00",
    };
    EXPECT_EQ(dump(w), expected);
    EXPECT_NEAR(w.paragraph(0).line(0)->top, 0.001, 1e-9);
}

TEST_F(TextFixture, AlignmentsPlaceTheLine) {
    struct Case {
        int32_t align;
        double scale, rightInset;
        int letters;
        double x;
    };
    // Letters are 7 wide at scale 1 and 14 at scale 2, in 200 pixels with a left inset of 6. A
    // line wider than the room between the insets starts at the left inset, so a name too long
    // for its field shows its beginning.
    const Case cases[] = {
        {CTextWrapper::kAlignRight, 2, 0, 2, 200 - 28 - 4}, // a 4-pixel gap at scale 2
        {CTextWrapper::kAlignRight, 2, 3, 2, 200 - 28 - 4 - 3},
        {CTextWrapper::kAlignRight, 1, 0, 2, 200 - 14 - 2},
        {CTextWrapper::kAlignCenter, 1, 5, 2, (200 - 14) * 0.5},   // insets ignored
        {CTextWrapper::kAlignLeft, 1, 5, 2, 6},                    // the left inset
        {CTextWrapper::kAlignCenter, 1, 5, 27, (200 - 189) * 0.5}, // 189: the room exactly
        {CTextWrapper::kAlignCenter, 1, 5, 28, 6},                 // 196 in a room of 189
        {CTextWrapper::kAlignCenter, 2, 0, 15, 6},                 // 210 in 194
        {CTextWrapper::kAlignRight, 1, 0, 27, 200 - 189 - 2},      // 189 fits 194
        {CTextWrapper::kAlignRight, 1, 0, 28, 6},                  // 196 does not
        {CTextWrapper::kAlignLeft, 1, 5, 40, 6},
    };
    for (const Case& c : cases) {
        CRecordingWrapper r;
        ASSERT_EQ(r.setFontObject(shared.font()), nullptr);
        r.setStandaloneScale(c.scale);
        r.setAvailableWidth(200);
        r.setInsets(6, c.rightInset, 0, 0);
        r.setTextAlignment(c.align);
        r.appendParagraph(CString(std::string(size_t(c.letters), 'a').c_str()));
        r.update();
        EXPECT_EQ(r.paragraph(0).line(0)->x, c.x) << c.align << " " << c.scale << " " << c.letters;
    }
}

TEST_F(TextFixture, JustifySpreadsTheSpacesOfWrappedLines) {
    w.setTextAlignment(CTextWrapper::kAlignJustify);
    w.setTextWrapped(true);
    w.setAvailableWidth(40);
    // "a a a" ends at 29, the break's width 30 (the glyph before the space + 1): 10 left over for
    // two spaces; "aaaa" is the last line and stays at the left inset.
    w.appendParagraph(CString("a a a aaaa"));
    w.update();
    const kel::CTextParagraph& p = w.paragraph(0);
    ASSERT_EQ(p.lineCount(), 2);
    EXPECT_EQ(p.line(0)->width, 30.0);
    EXPECT_EQ(p.line(0)->runs.count(), 5);
    EXPECT_EQ(p.line(0)->justifyExtra, 5.0);
    EXPECT_EQ(p.line(1)->justifyExtra, 0.0);
    EXPECT_EQ(p.line(1)->x, 0.0);
    EXPECT_EQ(p.line(1)->firstChar, 6);
}

TEST_F(TextFixture, VerticalCentringAndLineLookup) {
    w.setTextAlignmentV(CTextWrapper::kAlignVCenter);
    w.setAvailableHeight(50);
    w.appendParagraph(CString("a"));
    w.appendParagraph(CString("b"));
    w.update();
    // Two lines of 13: d = (50 - 26) / 2 = 12; tops 12.001 and 25.001.
    const kel::CTextLine* l0 = w.paragraph(0).line(0);
    const kel::CTextLine* l1 = w.paragraph(1).line(0);
    EXPECT_NEAR(l0->top, 12.001, 1e-9);
    EXPECT_NEAR(l1->top, 25.001, 1e-9);
    EXPECT_EQ(w.findLineAt(13, false), l0);
    EXPECT_EQ(w.findLineAt(30, false), l1);
    EXPECT_EQ(w.findLineAt(11, false), nullptr);
    EXPECT_EQ(w.findLineAt(39, false), nullptr);
    EXPECT_EQ(w.findLineAt(-5, false), nullptr);
    EXPECT_EQ(dump(w)[6], "AlignOffsetY 12.00");

    // One line only: any y above its bottom finds it, negative ones too.
    w.removeParagraph(1);
    w.update();
    const kel::CTextLine* only = w.paragraph(0).line(0);
    EXPECT_EQ(w.findLineAt(-100, false), only);
    EXPECT_EQ(w.findLineAt(only->top + only->height - 0.01, false), only);
    EXPECT_EQ(w.findLineAt(only->top + only->height, false), nullptr);
}

TEST_F(TextFixture, WrappingBreaksAtSpacesAndLetsLongWordsOverflow) {
    w.setTextWrapped(true);
    struct Case {
        const char* text;
        double width;
        std::vector<double> lineWidths;
        std::vector<int> firstChars;
    };
    const Case cases[] = {
        // "aaa bbb" is 46 wide: below both words, the space is in neither line.
        {"aaa bbb", 45, {22, 21}, {0, 4}},
        {"aaa bbb", 46, {46}, {0}},
        // A word wider than the line overflows; the next space starts a new line.
        {"aaaaaaaa b", 30, {57, 7}, {0, 9}},
        {"aaaaaaaa", 30, {56}, {0}},
    };
    for (const Case& c : cases) {
        w.clearParagraphs();
        w.setAvailableWidth(c.width);
        w.appendParagraph(CString(c.text));
        w.update();
        const kel::CTextParagraph& p = w.paragraph(0);
        ASSERT_EQ(size_t(p.lineCount()), c.lineWidths.size()) << c.text << " " << c.width;
        for (int32_t i = 0; i < p.lineCount(); ++i) {
            EXPECT_EQ(p.line(i)->width, c.lineWidths[i]) << c.text << " line " << i;
            EXPECT_EQ(p.line(i)->firstChar, c.firstChars[i]) << c.text << " line " << i;
            if (p.lineCount() > 1) {
                for (const kel::CTextRun& r : p.line(i)->runs) EXPECT_FALSE(r.isSpace) << c.text;
            }
        }
    }
}

TEST_F(TextFixture, StyleAfterABreakIsTheStyleAtTheSpace) {
    w.setTextWrapped(true);
    w.setAvailableWidth(40);
    // The bold tag lies between the space and the overflow point: it is read once, on the next
    // line, so "bb" stays regular and "cc" is bold.
    w.appendParagraph(CString("aa bb[B]cc"));
    // The bold tag lies before the space: the second line is bold from its start.
    w.appendParagraph(CString("a[B]a bbbbb"));
    EXPECT_EQ(runsOf(0, 0), (Runs{"a:3:0", "a:3:0"}));
    EXPECT_EQ(runsOf(0, 1), (Runs{"b:3:0", "b:3:0", "c:0:0", "c:0:0"}));
    EXPECT_EQ(runsOf(1, 0), (Runs{"a:3:0", "a:0:0"}));
    EXPECT_EQ(runsOf(1, 1), (Runs{"b:0:0", "b:0:0", "b:0:0", "b:0:0", "b:0:0"}));
}

TEST_F(TextFixture, TallImageRaisesTheLine) {
    w.appendParagraph(CString("a[IMG=is.button#Tall]"));
    w.update();
    const kel::CTextLine* line = w.paragraph(0).line(0);
    // Tall is 60 pixels at layer scale 2: 30 at scale 1.
    EXPECT_EQ(line->naturalHeight, 30.0);
    EXPECT_EQ(line->height, 30.0);
    EXPECT_NEAR(line->textShift, 15 + 13 * 0.5 - 9.998, 1e-9);
    ASSERT_EQ(line->runs.count(), 2);
    EXPECT_NEAR(line->runs[1].offsetY, 12.998 * 0.5 - 15, 1e-9);
    EXPECT_EQ(line->runs[1].advance, 4.0); // 8 x 0.5
}

TEST_F(TextFixture, NoRoomGivesNoLines) {
    w.setTextWrapped(true);
    w.setAvailableWidth(10.5);
    w.setInsets(5, 5, 0, 0); // 0.5 left
    w.appendParagraph(CString("abc"));
    double width = -1, height = -1;
    w.getTextSize(width, height);
    EXPECT_EQ(w.paragraph(0).lineCount(), 0);
    EXPECT_DOUBLE_EQ(height, 9.998 + 3);
    EXPECT_EQ(width, 0.0);
    EXPECT_EQ(w.findLineAt(0, true), nullptr);
    EXPECT_TRUE(w.isUnavailableAt(0));
}

TEST_F(TextFixture, EmptyWrapperGetsOneParagraph) {
    double width = -1, height = -1;
    w.getTextSize(width, height);
    EXPECT_EQ(w.paragraphCount(), 1);
    EXPECT_EQ(height, 13.0); // one empty line, 12.998 rounded up
    CRecordingWrapper none;
    none.setAllowNoParagraphs(true);
    ASSERT_EQ(none.setFontObject(shared.font()), nullptr);
    none.getTextSize(width, height);
    EXPECT_EQ(none.paragraphCount(), 0);
    EXPECT_DOUBLE_EQ(height, 9.998 + 3);
}

TEST_F(TextFixture, MetricsFollowTheScale) {
    w.setStandaloneScale(2);
    w.update();
    EXPECT_EQ(w.ascent(), 10 * 2 * 0.9998);
    EXPECT_EQ(w.descent(), 6.0);
    EXPECT_EQ(w.fontHeight(), 26.0);
}

TEST_F(TextFixture, AdvancesFlooredExceptBeforeALineFeedOrTheEnd) {
    struct Case {
        const char* text;
        std::vector<double> advances;
    };
    const Case cases[] = {
        {"11", {6, 7}},  // 6.5 floored, the last rounded half away
        {"1\n1", {7}},   // before a line feed: rounded
        {"1[BR]1", {6}}, // [BR] is not a line feed
        {"111", {6, 6, 7}},
    };
    for (const Case& c : cases) {
        w.clearParagraphs();
        w.appendParagraph(CString(c.text));
        w.update();
        const kel::CTextLine* line = w.paragraph(0).line(0);
        std::vector<double> got;
        for (const kel::CTextRun& r : line->runs) got.push_back(r.advance);
        EXPECT_EQ(got, c.advances) << c.text;
    }
}

TEST_F(TextFixture, ParagraphSpacingLaysOutWithoutParsing) {
    w.appendParagraph(CString("one"));
    w.appendParagraph(CString("two"));
    w.update();
    const int64_t parses = w.parseCount();
    EXPECT_EQ(w.paragraph(1).top, 13.0);
    w.setParagraphSpacing(4);
    w.update();
    EXPECT_EQ(w.parseCount(), parses);
    // The top lies before the spacing gap; the line after it.
    EXPECT_EQ(w.paragraph(1).top, 13.0);
    EXPECT_NEAR(w.paragraph(1).line(0)->top, 17.001, 1e-9);
    // A changed text parses only its own paragraph.
    w.setParagraphText(0, CString("uno"));
    w.update();
    EXPECT_EQ(w.parseCount(), parses + 1);
}

TEST_F(TextFixture, HoverAndSelectSkipUnavailableParagraphs) {
    w.setParagraphsHoverable(true);
    w.setParagraphsSelectable(true);
    w.appendParagraph(CString("one"));
    w.appendParagraph(CString("[N/A]two"));
    w.appendParagraph(CTextWrapper::separatorText());
    w.update();
    const double y0 = w.paragraph(0).line(0)->top + 1;
    const double y1 = w.paragraph(1).line(0)->top + 1;
    const double y2 = w.paragraph(2).line(0)->top + 1;
    w.onMouseMove(5, y0, false);
    EXPECT_EQ(w.hoveredParagraph(), 0);
    w.onMouseMove(5, y1, false);
    EXPECT_EQ(w.hoveredParagraph(), -1);
    w.onMouseMove(-1, y0, false);
    EXPECT_EQ(w.hoveredParagraph(), -1);

    w.onMouseRelease(5, y0);
    EXPECT_EQ(w.selectedParagraph(), 0);
    w.onMouseRelease(5, y1);
    EXPECT_EQ(w.selectedParagraph(), 0);
    w.onMouseRelease(5, y2); // the separator
    EXPECT_EQ(w.selectedParagraph(), 0);
    EXPECT_FALSE(w.setSelectedParagraph(1)); // keeps 0
    EXPECT_EQ(w.selectedParagraph(), 0);
    // The redraw of a paragraph covers its rectangle: x -4, width + 8, height + 1.
    w.redraws.clear();
    EXPECT_TRUE(w.setSelectedParagraph(-1));
    ASSERT_EQ(w.redraws.size(), 1u);
    EXPECT_EQ(w.redraws[0].x, -4.0);
    EXPECT_EQ(w.redraws[0].w, 208.0);
    EXPECT_EQ(w.redraws[0].h, 14.0);
}

} // namespace

} // namespace textlayouttest
