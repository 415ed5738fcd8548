// Paragraph texts and inline markup: the "[N/A]" prefix and the length cut, the tags and their
// style rules, brackets that are not markup, image tags (found, missing, coloured, the rule and
// the separator item), password masking, the change check and the glyph fall-back.
#include "Other/CImageSetObject.h"
#include "UI/Support/TextWrapperSupport.h"

namespace textmarkuptest {

using namespace texttest;
using kel::CString;
using kel::CTextWrapper;

namespace {

using Runs = std::vector<std::string>;

// Feeds tagged strings to a text wrapper and checks the result at two stages: the stored paragraph
// record (source text, display text, unavailable flag, colour names) and the laid-out lines with
// their runs. Tests use the fixture's wrapper w, or build a CRecordingWrapper of their own where
// they need fresh settings or another font. Modes and limits are set before the text goes in, and
// lines and runs are read only once the layout is up to date.
struct RunCase {
    const char* text;
    // An entry is "character:variant:colour", or "img" or "rule" for an image run. An empty list
    // means the whole text is expected literally, so a first line that really has no runs can't be
    // written in this table.
    Runs runs; // first line
    int lines;
};

// The rows fix how styles combine. Bold does not nest: after [B][B] a single [/B] returns to
// regular. Colours do nest: [/C2] falls back to colour 1. Superscript wins over bold, and tag
// names are case-sensitive, so [b] is plain text.
TEST_F(TextFixture, TagsGiveTheRunsAndStyles) {
    // variant numbers: 0 bold, 1 bold-italic, 2 italic, 3 regular, 4 superscript
    const RunCase cases[] = {
        {"a[b]c", {"a:3:0", "[:3:0", "b:3:0", "]:3:0", "c:3:0"}, 1},
        {"a[Bc", {"a:3:0", "[:3:0", "B:3:0", "c:3:0"}, 1},
        {"[b]", {"[:3:0", "b:3:0", "]:3:0"}, 1},
        {"[B]x[/B][I]y", {"x:0:0", "y:2:0"}, 1},
        {"[B][I]x", {"x:1:0"}, 1},
        {"[SUP][B]2", {"2:4:0"}, 1},
        {"[C1][C2]z[/C2]w", {"z:3:2", "w:3:1"}, 1},
        {"[B][B]a[/B]b", {"a:0:0", "b:3:0"}, 1},
        {"[BR ]x", {"[:3:0", "B:3:0", "R:3:0", " :3:0", "]:3:0", "x:3:0"}, 1},
        {"line[BR]", {"l:3:0", "i:3:0", "n:3:0", "e:3:0"}, 2},
        {"a\nb", {"a:3:0"}, 2},
        {"a\tb", {"a:3:0", "b:3:0"}, 1}, // other control characters produce nothing
        {"x[IMG=is.button#HR:Action]y", {"x:3:0", "rule", "y:3:0"}, 1},
        {"[IMG=nothing#HR]", {}, 1}, // filled below: shown literally
        {"[IMG=is.button#Missing]", {"img"}, 1},
        {"[IMG=is.button]", {"img"}, 1},
        {"[IMG=is.button#Arrow", {}, 1}, // no "]": literal
    };
    for (const RunCase& c : cases) {
        w.clearParagraphs();
        w.appendParagraph(CString(c.text));
        Runs expected = c.runs;
        // Builds the literal expectation, one regular run in colour 0 for each character, so
        // "[IMG=nothing#HR]" expects 16 runs from "[:3:0" to "]:3:0".
        if (expected.empty())
            for (const char* p = c.text; *p; ++p) expected.push_back(std::string(1, *p) + ":3:0");
        EXPECT_EQ(runsOf(0), expected) << c.text;
        EXPECT_EQ(w.paragraph(0).lineCount(), c.lines) << c.text;
    }
    // "a\nb" lays out like "a[BR]b": b alone on the second line.
    w.clearParagraphs();
    w.appendParagraph(CString("a\nb"));
    EXPECT_EQ(runsOf(0, 1), (Runs{"b:3:0"}));
    w.clearParagraphs();
    w.appendParagraph(CString("line[BR]"));
    // A trailing [BR] still opens a second line, which stays empty. The table can't show this,
    // since it compares only the first line's runs.
    EXPECT_EQ(runsOf(0, 1), Runs{});
}

TEST_F(TextFixture, UnavailablePrefixAndLengthCut) {
    struct Case {
        const char* text;
        int32_t maxLength;
        const char* display;
        bool unavailable;
    };
    // A maxLength of 0 means no limit. The prefix goes before the cut: "[N/A]Hello" at 3 gives
    // "Hel", where cutting first would leave "[N/". The prefix counts only at the very start and
    // in capitals.
    const Case cases[] = {
        {"[N/A]Text", 0, "Text", true}, {"x[N/A]", 0, "x[N/A]", false},       {"[N/A]", 0, "", true},
        {"[N/A]Hello", 3, "Hel", true}, {"[n/a]Text", 0, "[n/a]Text", false}, {"Hello", 3, "Hel", false},
    };
    for (const Case& c : cases) {
        CRecordingWrapper list;
        list.setMaxParagraphLength(c.maxLength);
        list.appendParagraph(CString(c.text));
        EXPECT_EQ(str(list.paragraphText(0)), c.display) << c.text;
        EXPECT_EQ(list.isParagraphUnavailable(0), c.unavailable) << c.text;
        // The source keeps the full string, prefix and cut tail included, while paragraphText
        // gives the shortened display text.
        EXPECT_EQ(str(list.paragraph(0).sourceText), c.text);
    }
    // An index out of range reads as the empty record.
    CRecordingWrapper list;
    EXPECT_EQ(list.paragraph(5).text.length(), 0);
    EXPECT_FALSE(list.isParagraphUnavailable(-1));
}

TEST_F(TextFixture, EditableTextKeepsTheUnavailablePrefix) {
    // Set before the append, because in a read-only wrapper the same text would lose its prefix
    // and be marked unavailable.
    w.setReadOnly(false);
    w.appendParagraph(CString("[N/A]Text"));
    EXPECT_EQ(str(w.paragraphText(0)), "[N/A]Text");
    EXPECT_FALSE(w.isParagraphUnavailable(0));
}

TEST_F(TextFixture, SeparatorItemIsARuleLineSkippedByTheLookup) {
    w.appendParagraph(CString("above"));
    w.appendParagraph(CTextWrapper::separatorText());
    w.appendParagraph(CString("below"));
    w.update();
    const kel::CTextParagraph& sep = w.paragraph(1);
    ASSERT_EQ(sep.lineCount(), 1);
    EXPECT_TRUE(sep.line(0)->isRuleLine);
    EXPECT_EQ(sep.line(0)->x, 0.0); // not aligned
    EXPECT_EQ(runsOf(1), Runs{"rule"});
    const double y = sep.line(0)->top;
    // The second argument decides whether rule lines count: at the same y the lookup gives nothing
    // with false and the separator's line with true.
    EXPECT_EQ(w.findLineAt(y, false), nullptr);
    EXPECT_EQ(w.findLineAt(y, true), sep.line(0));
    // The same tag inside other text is an ordinary rule image.
    w.setParagraphText(0, CString("a[IMG=is.button#HR:Action]"));
    EXPECT_EQ(runsOf(0), (Runs{"a:3:0", "rule"}));
    EXPECT_NE(w.findLineAt(w.paragraph(0).line(0)->top, false), nullptr);
}

TEST_F(TextFixture, ImageTagsFindTheSetAndKeepColourNames) {
    kel::test::CLogCapture log;
    w.appendParagraph(CString("[IMG=is.button#Icon:Col]x[IMG=is.button#Color:Two][IMG=is.button#Tall]"));
    w.update();
    const kel::CTextParagraph& p = w.paragraph(0);
    // Only two of the three tags name a colour. Runs refer to these names by position in this
    // list.
    ASSERT_EQ(p.colorNames.count(), 2);
    EXPECT_EQ(str(p.colorNames[0]), "Col");
    EXPECT_EQ(str(p.colorNames[1]), "Two");
    const kel::CTextLine* line = p.line(0);
    ASSERT_EQ(line->runs.count(), 4);
    const kel::CImage* first = kel::CImageSetObject::findImage(CString("is.button"), CString("Arrow"), false);
    EXPECT_EQ(line->runs[0].image, first); // a missing name gives the set's first image
    // An index into colorNames, not a colour number: 0 is "Col".
    EXPECT_EQ(line->runs[0].colorNameIndex, 0);
    EXPECT_EQ(line->runs[0].runColored, 0);
    EXPECT_EQ(line->runs[0].charIndex, 0);
    // Run 1 is the "x" between the tags, so the second image is run 2 and points at "Two".
    EXPECT_EQ(line->runs[2].colorNameIndex, 1);
    // The third tag has no ":name" part, so it has no entry in the list, and -1 marks that.
    EXPECT_EQ(line->runs[3].colorNameIndex, -1);
    EXPECT_EQ(line->runs[3].runColored, 1);
    // Arrow: (10 + 0) x 1 x 0.5 truncated = 5 pixels of advance.
    EXPECT_EQ(line->runs[0].advance, 5.0);
}

TEST_F(TextFixture, PasswordDrawsAsterisks) {
    w.setPassword(true);
    w.appendParagraph(CString("[B]"));
    w.update();
    const kel::CTextLine* line = w.paragraph(0).line(0);
    // Masking comes before markup: "[B]" is three characters to hide and gives three asterisks.
    // Read as a tag it would give no run and turn on bold.
    ASSERT_EQ(line->runs.count(), 3);
    for (const kel::CTextRun& r : line->runs) {
        // Compares image pointers, so the run must use the regular variant's own asterisk.
        EXPECT_EQ(r.image, shared.font()->variantAt(3)->image('*'));
        EXPECT_EQ(r.variant, 3);
    }
}

TEST_F(TextFixture, SetIfChangedComparesWithTheDisplayText) {
    CRecordingWrapper list;
    list.appendParagraph(CString("same"));
    const int64_t parses = list.parseCount();
    EXPECT_FALSE(list.setParagraphTextIfChanged(0, CString("same")));
    // The list has one paragraph, so index 3 is out of range: the call reports no change.
    EXPECT_FALSE(list.setParagraphTextIfChanged(3, CString("other")));
    EXPECT_TRUE(list.setParagraphTextIfChanged(0, CString("[N/A]x")));
    // The display text is now "x", so the same "[N/A]x" differs from it and counts as a change
    // every time it is set.
    EXPECT_TRUE(list.setParagraphTextIfChanged(0, CString("[N/A]x")));
    EXPECT_TRUE(list.setParagraphTextIfChanged(0, CString("[N/A]x")));
    (void)parses;
    // Nothing queued by an unchanged text: the update parses nothing.
    ASSERT_EQ(list.setFontObject(shared.font()), nullptr);
    list.update();
    const int64_t after = list.parseCount();
    // "x" equals the display text although the source is "[N/A]x", so nothing is queued and the
    // parse count stays as it was after the last update.
    EXPECT_FALSE(list.setParagraphTextIfChanged(0, CString("x")));
    list.update();
    EXPECT_EQ(list.parseCount(), after);
}

TEST_F(TextFixture, FallbackGlyphOnlyWithEnoughImages) {
    CString text("a");
    text.appendChar(0x3A9); // no image of its own in either font
    text.append("b");
    w.appendParagraph(text);
    w.update();
    const kel::CTextLine* line = w.paragraph(0).line(0);
    ASSERT_EQ(line->runs.count(), 3);
    // The missing character keeps its run, drawn with the fallback image and taking that image's 9
    // pixels.
    EXPECT_EQ(line->runs[1].image, shared.font()->variantAt(3)->image(kel::CTextWrapper::kFallbackGlyph));
    EXPECT_EQ(line->runs[1].advance, 9.0);

    CRecordingWrapper small;
    ASSERT_EQ(small.setFontObject(shared.font("synthetic-small")), nullptr);
    small.setTextAlignment(CTextWrapper::kAlignLeft);
    small.appendParagraph(text);
    small.update();
    const kel::CTextLine* l2 = small.paragraph(0).line(0);
    // With the small font the missing character gets no run at all, leaving only "a" and "b".
    ASSERT_EQ(l2->runs.count(), 2);
    // charIndex counts places in the text, not runs: "b" is the second run but still character 2,
    // after the skipped one.
    EXPECT_EQ(l2->runs[1].charIndex, 2);
    EXPECT_EQ(l2->width, 7.0 + 7.0); // the missing character takes no space
}

TEST_F(TextFixture, NullFontObjectIsAnError) {
    CRecordingWrapper other;
    // setFontObject returns an error object on failure and null on success, which is why the other
    // tests assert null before they go on.
    const std::string message = kel::test::takeMessage(other.setFontObject(nullptr));
    EXPECT_NE(message.find("Font object is empty."), std::string::npos);
}

} // namespace

} // namespace textmarkuptest
