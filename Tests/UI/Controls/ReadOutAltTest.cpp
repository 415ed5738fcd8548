// The alternative readout on the synthetic font, whose advances are known (letters 7 pixels,
// the blank 4, '?' 7 at scale 1; images 0..169): glyph offsets and compact size, the '?'
// substitute, the overflow rule, the ellipsis before the visible end, the caret's scroll, the
// alignment names and the font errors; then its editing: hit positions 60 % into a glyph, the
// focus selections, Escape, the undo snapshots, word steps, Shift and selection moves, the
// clipboard, the typing limits, an input method's commit and the on-screen keyboard's labels.
#include "UI/Support/TextViewSupport.h"

#include "Core/App/CClipboard.h"
#include "Other/CFont.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Views/CViewArea.h"

#include <cstring>

namespace readoutalttest {

namespace {

using namespace textviewtest;
using kel::CReadOutAlt;
using kel::test::takeMessage;

// A font of images 0..40 only: fewer than 64, so no '?' stands in for a missing glyph.
void registerTinyFont() {
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        kel::CFont font;
        font.ascent = 10;
        font.descent = 3;
        font.height = 13;
        for (int code = 32; code <= 40; ++code) {
            auto* image = new kel::CImage();
            image->addLayer(texttest::coverageLayer(0, 12, 24, 1, -20, 14, 1));
            font.setImage(code, image);
        }
        kel::CByteBuffer buffer;
        kel::CError::destroy(font.saveToBuffer(buffer));
        bytes.assign(buffer.data(), buffer.data() + buffer.size());
    }
    kel::CResourceMap::registerResource(CString("synthetic-tiny.fnt"), bytes.data(), int32_t(bytes.size()));
}

class ReadOutAltTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTinyFont();
        ASSERT_EQ(takeMessage(objtest::buildChildren(world.shared.root->findObject(CString("font")),
                                                     {texttest::fontNode("tiny", {"regular"}, "tiny")})),
                  "");
    }
    // Readouts in a window whose focus the probe window moves; events heard from "r".
    void build(const std::string& views) {
        world.build(views, "editbox-text-changed", "ui.root.r", "width=\"400\" height=\"300\"",
                    "<template name=\"ui:value-list-manual\"><ui:value-list-manual/></template>");
        ASSERT_EQ(world.layout(), "");
    }
    static std::string alt(const char* name, const std::string& attrs) {
        return std::string("<ui:readout-alt name=\"") + name +
               "\" font-name=\"shared::font.synthetic\" is-focusable=\"true\" " + attrs + "/>";
    }
    CReadOutAlt* r(const char* name = "r") {
        return world.editor.find<CReadOutAlt>((std::string("ui.root.") + name).c_str());
    }
    std::vector<double> offsets(CReadOutAlt* view) {
        std::vector<double> out;
        for (double d : view->glyphOffsets()) out.push_back(d);
        return out;
    }
    // The prepared glyphs' x relative to the area, in draw order.
    std::vector<int> glyphXs(CReadOutAlt* view) {
        EXPECT_TRUE(view->prepareDraw());
        std::vector<int> out;
        const double ax = view->area()->totalRect().x;
        for (const CReadOutAlt::CGlyphDraw& g : view->glyphDraws()) out.push_back(g.x - int(ax));
        return out;
    }
    std::string key(CReadOutAlt* view, int32_t code, bool ctrl = false, bool shift = false) {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt(code);
        p.findOrInsertCStr("is-ctrl")->value.setInt(ctrl ? 1 : 0);
        p.findOrInsertCStr("is-shift")->value.setInt(shift ? 1 : 0);
        return takeMessage(view->runEvent(CString("key-press"), p));
    }
    void type(CReadOutAlt* view, const std::u32string& text) {
        for (char32_t c : text) ASSERT_EQ(key(view, int32_t(c)), "");
    }
    // The key focus through the probe window.
    void focus(CReadOutAlt* view, bool isTab) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setText(view->getFullName());
        p.findOrInsertCStr("is-tab")->value.setInt(isTab ? 1 : 0);
        ASSERT_EQ(takeMessage(
                      world.editor.find<CObject>("ui.main-window")->runEvent(CString("change-key-focus"), p)),
                  "");
    }
    std::string press(CReadOutAlt* view, double x, const char* event = "mouse-press", bool isDouble = false) {
        CAttrMap p = at(x, 5, isDouble);
        return takeMessage(view->runEvent(CString(event), p));
    }
    static std::string text(CReadOutAlt* view) { return kel::test::text(view->text()); }
    static std::vector<int> selection(CReadOutAlt* view) {
        return {view->cursor(), view->selectionAnchor(), view->selectionEnd()};
    }
    static std::string clipboard() {
        CString t;
        kel::getClipboardText(t);
        return kel::test::text(t);
    }

    TextViewWorld world;
};

// --- Display ----------------------------------------------------------------------------------

TEST_F(ReadOutAltTest, GlyphOffsetsAndCompactSizeFollowTheFont) {
    build(alt("r", "width=\"compact\" height=\"compact\" title=\"\"") +
          alt("abc", "width=\"compact\" height=\"compact\" title=\"abc\"") +
          alt("spaced", "width=\"200\" height=\"20\" title=\"a b\""));
    EXPECT_EQ(offsets(r()), std::vector<double>{0});
    EXPECT_EQ(r()->getAttrDouble("compact-width"), 0.0);
    EXPECT_EQ(offsets(r("abc")), (std::vector<double>{0, 7, 14, 21}));
    EXPECT_EQ(r("abc")->getAttrDouble("compact-width"), 21.0);
    // ascent 10 + descent 3
    EXPECT_EQ(r("abc")->getAttrDouble("compact-height"), 13.0);
    EXPECT_EQ(offsets(r("spaced")), (std::vector<double>{0, 7, 11, 18}));
    // A declared size is the compact size.
    EXPECT_EQ(r("spaced")->getAttrDouble("compact-width"), 200.0);
}

TEST_F(ReadOutAltTest, AMissingGlyphIsAHalfOpaqueQuestionMarkUnlessTheFontHasNone) {
    build(alt("r", "width=\"200\" height=\"20\"") +
          "<ui:readout-alt name=\"tiny\" font-name=\"shared::font.tiny\" width=\"200\" height=\"20\"/>");
    CString title("a");
    title.appendChar(char32_t(300)); // beyond the font's images
    title.append("a");
    ASSERT_EQ(takeMessage(r()->setAttr(CString("title"), title, true)), "");
    EXPECT_EQ(offsets(r()), (std::vector<double>{0, 7, 14, 21}));
    glyphXs(r());
    std::vector<double> opacities(r()->glyphOpacities().begin(), r()->glyphOpacities().end());
    EXPECT_EQ(opacities, (std::vector<double>{1.0, 0.5, 1.0}));
    // Images 32..40 only: '(' (40) is drawn, the missing code is neither drawn nor measured.
    CString tinyTitle("(");
    tinyTitle.appendChar(char32_t(300));
    tinyTitle.append("(");
    ASSERT_EQ(takeMessage(r("tiny")->setAttr(CString("title"), tinyTitle, true)), "");
    EXPECT_EQ(offsets(r("tiny")), (std::vector<double>{0, 7, 7, 14}));
    EXPECT_EQ(glyphXs(r("tiny")).size(), 2u);
}

TEST_F(ReadOutAltTest, TextAsWideAsTheInnerWidthDoesNotOverflow) {
    // Inner width 21 = the width of "abc"; one pixel less overflows.
    build(alt("fits", "width=\"29\" height=\"20\" inner-border=\"L4 R4\" title=\"abc\"") +
          alt("over", "width=\"28\" height=\"20\" inner-border=\"L4 R4\" title=\"abc\""));
    EXPECT_EQ(r("fits")->leftClip(), 0.0);
    EXPECT_EQ(r("fits")->textOrigin(), 4.0);
    EXPECT_EQ(r("over")->leftClip(), 4.0);
    // Right-aligned with room for a caret: 4 + 20 - 21 - 2.
    EXPECT_EQ(r("over")->textOrigin(), 1.0);
}

TEST_F(ReadOutAltTest, AnOverflowingTextShowsItsEndBehindAnEllipsis) {
    build(alt("r", "width=\"48\" height=\"20\" inner-border=\"L4 R4\" title=\"abcdefghij\"") +
          alt("flush", "width=\"48\" height=\"20\" title=\"abcdefghij\""));
    // Origin 4 + 40 - 70 - 2 = -28; glyph j at -28 + 7 j; dots 7 wide, so characters left of
    // 4 + 21 are skipped: i (28) and j (35), then the dots at 21, 14, 7.
    EXPECT_EQ(glyphXs(r()), (std::vector<int>{28, 35, 21, 14, 7}));
    // No left border: no ellipsis, and the characters left of 0 are skipped (origin -24).
    EXPECT_EQ(glyphXs(r("flush")), (std::vector<int>{4, 11, 18, 25, 32, 39}));
}

TEST_F(ReadOutAltTest, TheCaretAtTheEndOfAnOverflowingTextScrollsAtMostTwoPixelsPerScale) {
    build(alt("r", "width=\"48\" height=\"20\" inner-border=\"L4 R4\" title=\"abcdefghij\""));
    focus(r(), false);
    ASSERT_EQ(key(r(), 0xE007), ""); // Home: the start is scrolled into view
    EXPECT_EQ(r()->scrollOffset(), 32.0);
    ASSERT_EQ(key(r(), 0xE008), ""); // End
    EXPECT_EQ(r()->cursor(), 10);
    EXPECT_LE(r()->scrollOffset(), 2.0 * r()->area()->totalScale());
    EXPECT_EQ(r()->scrollOffset(), 2.0);
}

TEST_F(ReadOutAltTest, AlignmentNamesAreExactAndFontNamesMustNameFonts) {
    build(alt("r", "width=\"100\" height=\"20\" text-alignment=\"Right\" title=\"ab\"") +
          alt("right", "width=\"100\" height=\"20\" text-alignment=\"right\" title=\"ab\""));
    EXPECT_EQ(r()->textOrigin(), 0.0);
    EXPECT_EQ(r("right")->textOrigin(), 100.0 - 14.0 - 2.0);
    EXPECT_EQ(world.editor.set(r(), "font-name", "shared::is.button"), "Font 'shared::is.button' not found.");
    EXPECT_EQ(world.editor.set(r(), "font-name", ""), "Attribute 'font-name' is empty");
    // The font in use stays.
    EXPECT_EQ(offsets(r()), (std::vector<double>{0, 7, 14}));
}

// --- Editing ------------------------------------------------------------------------------------

TEST_F(ReadOutAltTest, AClickHitsThePositionSixtyPercentIntoAGlyph) {
    build(alt("r", "width=\"100\" height=\"20\" inner-border=\"L4\" title=\"abc\""));
    // "b" spans 11..18; its boundary lies at 11 + 0.6 * 7 = 15.2.
    struct Case {
        double x;
        int position;
    };
    for (const Case& c :
         {Case{3.0, 0}, Case{8.1, 0}, Case{8.3, 1}, Case{15.1, 1}, Case{15.3, 2}, Case{40, 3}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(r()->hitPosition(c.x), c.position);
        ASSERT_EQ(press(r(), c.x), "");
        ASSERT_EQ(press(r(), c.x, "mouse-release"), "");
        EXPECT_EQ(r()->cursor(), c.position);
    }
}

TEST_F(ReadOutAltTest, TabSelectsAllAndLeavesClicksFreeWhileSelectAllOnFocusHoldsThem) {
    build(alt("r", "width=\"100\" height=\"20\" title=\"abc\"") +
          alt("held", "width=\"100\" height=\"20\" title=\"abc\" is-select-all-on-focus=\"true\""));
    focus(r(), true);
    EXPECT_EQ(selection(r()), (std::vector<int>{3, 0, 3}));
    ASSERT_EQ(press(r(), 8.5), "");
    EXPECT_EQ(selection(r()), (std::vector<int>{1, 1, 1}));
    ASSERT_EQ(press(r(), 8.5, "mouse-release"), "");
    // Focus without Tab: the whole text stays selected until the button is released.
    focus(r("held"), false);
    EXPECT_EQ(selection(r("held")), (std::vector<int>{3, 0, 3}));
    ASSERT_EQ(press(r("held"), 8.5), "");
    CAttrMap drag = at(1.0, 5);
    ASSERT_EQ(takeMessage(r("held")->runEvent(CString("mouse-move"), drag)), "");
    EXPECT_EQ(selection(r("held")), (std::vector<int>{3, 0, 3}));
    ASSERT_EQ(press(r("held"), 8.5, "mouse-release"), "");
    ASSERT_EQ(press(r("held"), 8.5), "");
    EXPECT_EQ(selection(r("held")), (std::vector<int>{1, 1, 1}));
}

TEST_F(ReadOutAltTest, EscapeRestoresTheFocusTimeTextAndTheBlurReportsNothing) {
    build(alt("r", "width=\"100\" height=\"20\" title=\"abc\""));
    focus(r(), true);
    type(r(), U"xy");
    EXPECT_EQ(text(r()), "xy");
    ASSERT_EQ(key(r(), 0xE001), "");
    EXPECT_FALSE(r()->isFocused());
    EXPECT_EQ(text(r()), "abc");
    EXPECT_TRUE(world.heard().empty());
    // Return commits and reports.
    focus(r(), true);
    type(r(), U"z");
    ASSERT_EQ(key(r(), 0xE006), "");
    EXPECT_EQ(text(r()), "z");
    EXPECT_EQ(world.heard(), std::vector<std::string>{"editbox-text-changed"});
}

TEST_F(ReadOutAltTest, UndoReturnsToTheSnapshotBeforeTheLastWordThenToTheFocusTimeText) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"xy\" word-break-chars=\" \""));
    focus(r(), true);
    type(r(), U"abc def");
    EXPECT_EQ(text(r()), "abc def");
    ASSERT_EQ(key(r(), 0xE018), "");
    EXPECT_EQ(text(r()), "abc ");
    ASSERT_EQ(key(r(), 0xE018), "");
    EXPECT_EQ(text(r()), "xy");
    ASSERT_EQ(key(r(), 0xE019), ""); // redo
    EXPECT_EQ(text(r()), "abc ");
}

TEST_F(ReadOutAltTest, WordStepsNeverRunTheWrongWay) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"ab cd\" word-break-chars=\" :\"") +
          alt("lead", "width=\"200\" height=\"20\" title=\"  ab cd\" word-break-chars=\" \""));
    EXPECT_EQ(r()->findWordBoundary(4, false), 3);
    EXPECT_EQ(r()->findWordBoundary(3, false), 0);
    EXPECT_EQ(r()->findWordBoundary(0, true), 3);
    EXPECT_EQ(r()->findWordBoundary(3, true), 5);
    focus(r(), false);
    ASSERT_EQ(press(r(), 4 * 7 + 0.1), ""); // cursor 4
    ASSERT_EQ(press(r(), 0, "mouse-release"), "");
    ASSERT_EQ(key(r(), 0xE00B, true), "");
    EXPECT_EQ(r()->cursor(), 3);
    ASSERT_EQ(key(r(), 0xE00B, true), "");
    EXPECT_EQ(r()->cursor(), 0);
    // Inside the leading blanks a forward step goes to the first word, never back to 0.
    EXPECT_EQ(r("lead")->findWordBoundary(1, true), 2);
    EXPECT_EQ(r("lead")->findWordBoundary(0, true), 2);
    EXPECT_EQ(r("lead")->findWordBoundary(2, true), 5);
    EXPECT_EQ(r("lead")->findWordBoundary(5, true), 7);
    focus(r("lead"), false);
    ASSERT_EQ(press(r("lead"), 4.5), ""); // between the blanks: 1
    ASSERT_EQ(press(r("lead"), 4.5, "mouse-release"), "");
    ASSERT_EQ(r("lead")->cursor(), 1);
    ASSERT_EQ(key(r("lead"), 0xE00C, true), "");
    EXPECT_EQ(r("lead")->cursor(), 2);
}

TEST_F(ReadOutAltTest, ShiftExtendsAndPlainArrowsCollapseTheSelection) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"abcde\""));
    focus(r(), false);
    ASSERT_EQ(press(r(), 14.5), ""); // cursor 2
    ASSERT_EQ(press(r(), 14.5, "mouse-release"), "");
    ASSERT_EQ(key(r(), 0xE008, false, true), "");
    EXPECT_EQ(selection(r()), (std::vector<int>{5, 2, 5}));
    // A selection 1..4, then Left: the cursor at its lower end.
    ASSERT_EQ(press(r(), 7.5), "");
    CAttrMap drag = at(28.5, 5);
    ASSERT_EQ(takeMessage(r()->runEvent(CString("mouse-move"), drag)), "");
    ASSERT_EQ(press(r(), 28.5, "mouse-release"), "");
    EXPECT_EQ(selection(r()), (std::vector<int>{4, 1, 4}));
    ASSERT_EQ(key(r(), 0xE00B), "");
    EXPECT_EQ(selection(r()), (std::vector<int>{1, -1, -1}));
}

TEST_F(ReadOutAltTest, CopyWithoutSelectionKeepsTheClipboardAndTheCopyEventTakesAll) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"abc\" accept-chars=\"abc\""));
    kel::setClipboardText(CString("zzz"));
    focus(r(), false);
    ASSERT_EQ(key(r(), 0xE016), "");
    EXPECT_EQ(clipboard(), "zzz");
    ASSERT_EQ(takeMessage(r()->runEventNoArgs(CString("copy"))), "");
    EXPECT_EQ(clipboard(), "abc");
    // A paste of refused characters only changes nothing.
    kel::setClipboardText(CString("123"));
    ASSERT_EQ(key(r(), 0xE017), "");
    EXPECT_EQ(text(r()), "abc");
    EXPECT_EQ(r()->undoCount(), 1); // only the first key's snapshot
}

TEST_F(ReadOutAltTest, TypingRespectsTheAcceptedSetAndTheLengthAfterTheSelectionGoes) {
    build(alt("r",
              "width=\"200\" height=\"20\" title=\"abc\" max-paragraph-length=\"3\" accept-chars=\"abcx\""));
    focus(r(), false);
    ASSERT_EQ(press(r(), 21.5), ""); // cursor at the end
    ASSERT_EQ(press(r(), 21.5, "mouse-release"), "");
    type(r(), U"x");
    EXPECT_EQ(text(r()), "abc"); // full
    // Typing over a selection replaces it even in a full field.
    ASSERT_EQ(press(r(), 7.5), "");
    CAttrMap drag = at(14.5, 5);
    ASSERT_EQ(takeMessage(r()->runEvent(CString("mouse-move"), drag)), "");
    ASSERT_EQ(press(r(), 14.5, "mouse-release"), "");
    ASSERT_EQ(selection(r()), (std::vector<int>{2, 1, 2}));
    type(r(), U"x");
    EXPECT_EQ(text(r()), "axc");
    type(r(), U"d"); // not accepted
    EXPECT_EQ(text(r()), "axc");
}

// A character beyond U+FFFF is typed whole and is one place against the length limit; a
// surrogate half as a key types nothing.
TEST_F(ReadOutAltTest, ACharacterBeyondUFFFFIsTypedWholeAndCountsOnce) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"a\" max-paragraph-length=\"3\""));
    focus(r(), false);
    ASSERT_EQ(key(r(), 0xD83D), "");
    ASSERT_EQ(key(r(), 0xDE00), "");
    EXPECT_EQ(r()->text().length(), 1);
    type(r(), U"\U0001F600b\U00020000");
    ASSERT_EQ(r()->text().length(), 3);
    EXPECT_EQ(r()->text().charAt(1), char32_t(0x1F600));
    EXPECT_EQ(r()->text().charAt(2), U'b');
}

// An input method's commit, one key-press carrying its text, enters whole up to the length limit
// in one insert and one undo step; a number's field takes U+2212 and the fullwidth digits, minus
// and comma as their plain forms, typed or committed.
TEST_F(ReadOutAltTest, ACommitEntersUpToTheLimitAsOneStepAndNumberFormsReadPlain) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"ab\" max-paragraph-length=\"5\"") +
          alt("n", "width=\"200\" height=\"20\" title=\"\" accept-chars=\"0123456789.,-\""));
    auto commit = [&](CReadOutAlt* view, const char* utf8) {
        CAttrMap p;
        CString text;
        text.setFromUtf8(utf8, int32_t(std::strlen(utf8)));
        p.findOrInsertCStr("keycode")->value.setInt(int32_t(text.charAt(0)));
        p.findOrInsertCStr("text")->value.setText(text);
        return takeMessage(view->runEvent(CString("key-press"), p));
    };
    focus(r(), false);
    ASSERT_EQ(commit(r(), "c d e f"), "");
    EXPECT_EQ(text(r()), "abc d");
    ASSERT_EQ(key(r(), 0xE018), ""); // undo
    EXPECT_EQ(text(r()), "ab");

    focus(r("n"), false);
    ASSERT_EQ(commit(r("n"), "\xe2\x88\x92\xef\xbc\x91\xef\xbc\x92\xef\xbc\x8c"
                             "5x"),
              "");
    EXPECT_EQ(text(r("n")), "-12,5");
    ASSERT_EQ(key(r("n"), 0xE014), ""); // select all
    type(r("n"), U"\u2212\uFF0D\uFF17");
    EXPECT_EQ(text(r("n")), "--7");
}

TEST_F(ReadOutAltTest, WithoutACaretKeysActAtTheEnd) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"ab\""));
    focus(r(), false);
    ASSERT_EQ(r()->cursor(), -1);
    type(r(), U"c");
    EXPECT_EQ(text(r()), "abc");
    ASSERT_EQ(key(r(), 0xE006), ""); // Return: the focus leaves
    focus(r(), false);
    ASSERT_EQ(r()->cursor(), -1);
    ASSERT_EQ(key(r(), 0xE004), "");
    EXPECT_EQ(text(r()), "ab");
}

TEST_F(ReadOutAltTest, KeyboardLabelsFollowTheCapsButton) {
    build(alt("r", "width=\"200\" height=\"20\" title=\"\"") +
          "<ui:view name=\"caps\" width=\"10\" height=\"10\" is-active=\"false\"/>");
    focus(r(), false);
    auto keyboard = [&](const char* label) {
        CAttrMap p;
        p.findOrInsertCStr("key")->value.setTextCStr(label);
        p.findOrInsertCStr("caps-button")->value.setTextCStr("ui.root.caps");
        return takeMessage(r()->runEvent(CString("virtual-keyboard-press"), p));
    };
    ASSERT_EQ(keyboard("Q"), "");
    ASSERT_EQ(keyboard("CAPS"), "");
    EXPECT_TRUE(world.editor.find<CObject>("ui.root.caps")->getAttrBool("is-active"));
    ASSERT_EQ(keyboard("Q"), "");
    ASSERT_EQ(keyboard(" "), "");
    ASSERT_EQ(keyboard("Bkspace"), "");
    EXPECT_EQ(text(r()), "qQ");
}

} // namespace

namespace {

using ReadOutAltGroupTest = ReadOutAltTest;

TEST_F(ReadOutAltGroupTest, TabMovesAlongTheGroupAndSkipsHiddenAndDisabledMembers) {
    const std::string group = "tab-group=\"names\" value-list-manual-tag=\"ui:value-list-manual\" ";
    build(alt("r", "width=\"100\" height=\"20\" title=\"a\" " + group) +
          alt("s", "width=\"100\" height=\"20\" title=\"b\" " + group) +
          alt("t", "width=\"100\" height=\"20\" title=\"c\" " + group));
    auto* list = world.editor.find<kel::CValueList>("ui.root.tab-group-value-list-names");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(texts(list->titles()), (std::vector<std::string>{"ui.root.r", "ui.root.s", "ui.root.t"}));
    focus(r(), false);
    ASSERT_EQ(key(r(), 0xE005), "");
    EXPECT_TRUE(r("s")->isFocused());
    EXPECT_FALSE(r()->isFocused());
    // Tab selects the whole text of the field it reaches.
    EXPECT_EQ(selection(r("s")), (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(key(r("s"), 0xE005, false, true), ""); // Shift+Tab: back
    EXPECT_TRUE(r()->isFocused());
    ASSERT_EQ(key(r(), 0xE005, false, true), ""); // wraps to the last
    EXPECT_TRUE(r("t")->isFocused());
    // With the others hidden or disabled the focus stays.
    ASSERT_EQ(world.editor.set(r(), "is-hidden", "true"), "");
    ASSERT_EQ(takeMessage(r("s")->setDisabled(true)), "");
    ASSERT_EQ(world.layout(), "");
    ASSERT_EQ(key(r("t"), 0xE005), "");
    EXPECT_TRUE(r("t")->isFocused());
    // A readout that leaves the tree leaves the group.
    r("s")->destroy();
    EXPECT_EQ(texts(list->titles()), (std::vector<std::string>{"ui.root.r", "ui.root.t"}));
}

TEST_F(ReadOutAltGroupTest, EscapeAsTheFirstKeyOnlyGivesUpTheFocus) {
    build(alt("r", "width=\"100\" height=\"20\" title=\"abc\""));
    focus(r(), true);
    ASSERT_EQ(key(r(), 0xE001), "");
    EXPECT_FALSE(r()->isFocused());
    EXPECT_EQ(text(r()), "abc");
    EXPECT_TRUE(world.heard().empty());
}

TEST_F(ReadOutAltGroupTest, AMovedCaretStaysVisibleForOneFullTick) {
    build(alt("r", "width=\"100\" height=\"20\" title=\"abc\""));
    focus(r(), false);
    ASSERT_EQ(press(r(), 8.5), "");
    ASSERT_EQ(press(r(), 8.5, "mouse-release"), "");
    const std::vector<double> shown(r()->caretRect(), r()->caretRect() + 4);
    // Caret rectangle: x of the cursor less one pixel, 2 pixels wide, the text's height.
    EXPECT_EQ(shown, (std::vector<double>{6, 0, 2, 13}));
    auto blink = [&] { return takeMessage(r()->runEventNoArgs(CString("cursor-timer"))); };
    ASSERT_EQ(blink(), ""); // the tick after the move keeps the phase
    EXPECT_TRUE(r()->isCaretVisible());
    ASSERT_EQ(blink(), ""); // then it blinks
    EXPECT_FALSE(r()->isCaretVisible());
    ASSERT_EQ(blink(), "");
    EXPECT_TRUE(r()->isCaretVisible());
    ASSERT_EQ(blink(), "");
    EXPECT_FALSE(r()->isCaretVisible());
    ASSERT_EQ(key(r(), 0xE00C), ""); // a move shows it again and holds it
    EXPECT_TRUE(r()->isCaretVisible());
    ASSERT_EQ(blink(), "");
    EXPECT_TRUE(r()->isCaretVisible());
    ASSERT_EQ(blink(), "");
    EXPECT_FALSE(r()->isCaretVisible());
}

} // namespace

} // namespace readoutalttest
