// Text editing on the synthetic font: keys, caret and selection, joins and splits across
// paragraphs, the length limit and the accepted characters, the clipboard conversions, undo and
// redo, and the mended faults (typed "[N/A]", password copy, pasted control characters).
#include "Core/App/CClipboard.h"
#include "UI/Support/TextWrapperSupport.h"
#include "UI/Support/UnreadableClipboard.h"

namespace texteditingtest {

using namespace texttest;
using kel::CString;
using kel::CTextWrapper;

namespace {

class TextEditing : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        w.setReadOnly(false);
    }
    void setTexts(const std::vector<std::string>& texts) {
        w.clearParagraphs();
        for (const std::string& t : texts) w.appendParagraph(CString(t.c_str()));
        w.update();
        w.beginEditing(false, false);
    }
    // Presses at the place before character i of paragraph p (its first line).
    void caretTo(int32_t p, int32_t i) {
        w.update();
        const kel::CTextParagraph& record = w.paragraph(p);
        const kel::CTextLine* line = record.line(0);
        for (int32_t l = 0; l < record.lineCount(); ++l)
            if (record.line(l)->firstChar <= i) line = record.line(l);
        double x = line->x;
        for (const kel::CTextRun& r : line->runs) {
            if (r.charIndex >= i) break;
            x += r.advance + (r.isSpace ? line->justifyExtra : 0);
        }
        w.onMousePress(x, line->top + 1, false);
    }
    void key(int32_t code, bool ctrl = false, bool shift = false) {
        bool end = false;
        w.handleKey(code, ctrl, shift, end);
    }
    void type(const char* text) {
        for (const char* p = text; *p; ++p) key(uint8_t(*p));
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < w.paragraphCount(); ++i) out.push_back(str(w.paragraphText(i)));
        return out;
    }
    int32_t caretParagraph() { return w.paragraphOf(w.caret()); }
    static std::string clipboard() {
        CString text;
        kel::getClipboardText(text);
        return str(text);
    }
    static void setClipboard(const CString& text) { kel::setClipboardText(text); }
};

using Texts = std::vector<std::string>;

TEST_F(TextEditing, BackspaceAtAParagraphStartJoinsIt) {
    setTexts({"abc", "de"});
    caretTo(1, 0);
    key(CTextWrapper::kKeyBackspace);
    EXPECT_EQ(texts(), (Texts{"abcde"}));
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(w.caret().index, 3);
    EXPECT_EQ(w.caret().x, 21.0);
}

TEST_F(TextEditing, DeleteAndWordSteps) {
    struct Case {
        int32_t code;
        bool ctrl;
        int32_t from;
        const char* text;
        int32_t caret;
    };
    const Case cases[] = {
        {CTextWrapper::kKeyRight, true, 0, "one two", 3}, // stops before the space
        {CTextWrapper::kKeyRight, true, 4, "one two", 7}, // the end of the paragraph
        {CTextWrapper::kKeyRight, false, 0, "one two", 1},
        {CTextWrapper::kKeyLeft, false, 3, "one two", 2},
        {CTextWrapper::kKeyDelete, false, 0, "ne two", 0},
        {CTextWrapper::kKeyBackspace, false, 3, "on two", 2},
        {CTextWrapper::kKeyDelete, true, 0, " two", 0},
    };
    for (const Case& c : cases) {
        setTexts({"one two"});
        caretTo(0, c.from);
        key(c.code, c.ctrl);
        EXPECT_EQ(texts(), Texts{c.text}) << c.code << " from " << c.from;
        EXPECT_EQ(w.caret().index, c.caret) << c.code << " from " << c.from;
    }
}

TEST_F(TextEditing, LeftStepsOverAnImageTagAsOneCharacter) {
    setTexts({"a[IMG=is.button#Arrow]b"});
    caretTo(0, 22); // before b
    key(CTextWrapper::kKeyLeft);
    EXPECT_EQ(w.caret().index, 1); // the tag's bracket
    EXPECT_EQ(w.caret().x, 7.0);
    key(CTextWrapper::kKeyRight);
    EXPECT_EQ(w.caret().index, 22);
}

TEST_F(TextEditing, UndoAndRedoOfTyping) {
    setTexts({""});
    caretTo(0, 0);
    type("ab cd");
    EXPECT_EQ(texts(), Texts{"ab cd"});
    EXPECT_EQ(w.undoIndex(), 0); // one snapshot, taken at the space
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"ab"});
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), Texts{"ab cd"});
    key(CTextWrapper::kKeyRedo); // nothing newer
    EXPECT_EQ(texts(), Texts{"ab cd"});
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"ab"});
    // A change after an undo drops the redo states.
    caretTo(0, 2);
    type("x");
    EXPECT_EQ(texts(), Texts{"abx"});
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), Texts{"abx"});
}

TEST_F(TextEditing, LengthLimitCutsPastes) {
    w.setMaxParagraphLength(5);
    setTexts({"abcd"});
    caretTo(0, 4);
    setClipboard(CString("xyz"));
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), Texts{"abcdx"});
    type("q");
    EXPECT_EQ(texts(), Texts{"abcdx"});
}

// A clipboard that cannot be read (another program's text did not arrive) pastes nothing and
// deletes nothing: the selected text stays, selected, and nothing is added to undo.
TEST_F(TextEditing, APasteOfAClipboardThatCannotBeReadLeavesTheSelection) {
    setTexts({"keep me"});
    w.selectAll();
    {
        kel::test::CUnreadableClipboard unreadable;
        key(CTextWrapper::kKeyPaste);
    }
    EXPECT_EQ(texts(), Texts{"keep me"});
    setClipboard(CString("before"));
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "keep me");
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"keep me"});
}

// A character beyond U+FFFF arrives as one key code and is one character of the text: it takes
// one place against the length limit and Backspace takes it away whole. A surrogate half as a key
// code types nothing, and the private key codes keep their meaning.
TEST_F(TextEditing, ACharacterBeyondUFFFFIsTypedAndCountedAsOne) {
    w.setMaxParagraphLength(3);
    setTexts({""});
    caretTo(0, 0);
    key('x');
    key(0x1F600);
    key(0xD83D);
    key(0xDE00);
    key('y');
    key('z'); // past the limit of three
    const std::u32string typed = {U'x', char32_t(0x1F600), U'y'};
    ASSERT_EQ(w.paragraphText(0).length(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(w.paragraphText(0).charAt(i), typed[size_t(i)]) << i;
    key(CTextWrapper::kKeyLeft);
    key(CTextWrapper::kKeyBackspace);
    EXPECT_EQ(texts(), Texts{"xy"});
    // The limit still counts characters: a wide one fits where one place is left.
    key(0x20000);
    ASSERT_EQ(w.paragraphText(0).length(), 3);
    EXPECT_EQ(w.paragraphText(0).charAt(1), char32_t(0x20000));
    // A field that takes digits takes no such character.
    w.setAcceptChars(CString("0123456789"));
    setTexts({"1"});
    caretTo(0, 1);
    key(0x1F600);
    key('2');
    EXPECT_EQ(texts(), Texts{"12"});
}

TEST_F(TextEditing, CopyAcrossParagraphsAndPasteBack) {
    setTexts({"ab\n", "cd"});
    caretTo(0, 0);
    w.update();
    kel::CTextPosition end = w.caret();
    w.setPositionFromIndex(1, 2, end, false, false, false);
    w.extendSelection(end);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "ab[BR]\r\ncd");

    setTexts({""});
    caretTo(0, 0);
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"ab\n", "cd"}));
}

// Select-all puts the caret at the end of the line at the top, or of the nearest line when y = 0
// lies above the first line (its top is 0.001 on the synthetic font: 13 pixels rounded up from
// 12.998) or above a centred text; typing then replaces everything and copying
// takes every paragraph. Entering editing by Tab or with select-all-on-focus selects all the same.
TEST_F(TextEditing, SelectAllLeavesACaretThatTypesAndCopies) {
    struct Layout {
        const char* name;
        int32_t alignV;
    };
    const Layout layouts[] = {{"top", CTextWrapper::kAlignVTop}, {"centred", CTextWrapper::kAlignVCenter}};
    enum Entry { kSelectAll, kTab, kFocus };
    for (const Layout& layout : layouts)
        for (Entry entry : {kSelectAll, kTab, kFocus}) {
            SCOPED_TRACE(std::string(layout.name) + " entry " + std::to_string(entry));
            w.setTextAlignmentV(layout.alignV);
            setTexts({"ab", "cd"});
            w.endEditing();
            ASSERT_GT(w.paragraph(0).line(0)->top, 0.0);
            if (entry == kSelectAll) {
                w.beginEditing(false, false);
                w.selectAll();
            } else {
                w.beginEditing(true, entry == kFocus);
            }
            EXPECT_EQ(caretParagraph(), 0);
            EXPECT_EQ(w.caret().index, 2);
            setClipboard(CString("before"));
            key(CTextWrapper::kKeyCopy);
            EXPECT_EQ(clipboard(), "ab\r\ncd");
            type("x");
            EXPECT_EQ(texts(), Texts{"x"});
            w.endEditing();
        }
}

TEST_F(TextEditing, PastedLineEndings) {
    struct Case {
        const char* clip;
        Texts result;
    };
    const Case cases[] = {
        {"one\n\ntwo", {"one", "two"}},
        {"one\r\n\r\ntwo", {"one", "", "two"}},
        {"a[BR]b", {"a\nb"}},
    };
    for (const Case& c : cases) {
        setTexts({""});
        caretTo(0, 0);
        setClipboard(CString(c.clip));
        key(CTextWrapper::kKeyPaste);
        EXPECT_EQ(texts(), c.result) << c.clip;
    }
}

TEST_F(TextEditing, MultiLinePasteCutsEachPieceToTheLimit) {
    // As if each piece were inserted at the caret and the paragraph split after it: "xy" meets
    // "abcd" (1 left), "zzzzzz" meets the moved "cd" (3 left), "q" too (1 left).
    w.setMaxParagraphLength(5);
    setTexts({"first", "abcd", "last"});
    caretTo(1, 2);
    setClipboard(CString("xy\nzzzzzz\nq"));
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"first", "abx", "zzz", "qcd", "last"}));
    EXPECT_EQ(caretParagraph(), 3);
    EXPECT_EQ(w.caret().index, 1);
    // One undo step brings the three paragraphs back.
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), (Texts{"first", "abcd", "last"}));
}

TEST_F(TextEditing, AcceptedCharacters) {
    w.setAcceptChars(CString("0123456789"));
    setTexts({""});
    caretTo(0, 0);
    type("a");
    EXPECT_EQ(texts(), Texts{""});
    setClipboard(CString("a1b2"));
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), Texts{"12"});
}

TEST_F(TextEditing, PasteKeepsOnlyWhatTypingAccepts) {
    CString clip("a");
    clip.appendChar(1);
    clip.appendChar(9);
    clip.appendChar(0xE005);
    clip.appendChar(0x1F600);
    clip.appendChar(0xD83D); // a surrogate half left alone
    clip.appendChar(0x3A9);
    clip.appendChar(0xE01A); // past the private key codes: a character again
    clip.append("b");
    setTexts({""});
    caretTo(0, 0);
    setClipboard(clip);
    key(CTextWrapper::kKeyPaste);
    CString expected("a");
    expected.appendChar(0x1F600);
    expected.appendChar(0x3A9);
    expected.appendChar(0xE01A);
    expected.append("b");
    EXPECT_TRUE(w.paragraphText(0).equals(expected)) << str(w.paragraphText(0));
}

TEST_F(TextEditing, TypedUnavailablePrefixStaysText) {
    setTexts({""});
    caretTo(0, 0);
    type("[N/A]x");
    EXPECT_EQ(texts(), Texts{"[N/A]x"});
    EXPECT_FALSE(w.isParagraphUnavailable(0));
    // Undo restores it as text too, and presses still reach the paragraph.
    type(" ");
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"[N/A]x"});
    EXPECT_FALSE(w.isParagraphUnavailable(0));
    caretTo(0, 1);
    EXPECT_EQ(w.caret().index, 1);
    // Pasted too.
    setTexts({""});
    caretTo(0, 0);
    setClipboard(CString("[N/A]pasted"));
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), Texts{"[N/A]pasted"});
    EXPECT_FALSE(w.isParagraphUnavailable(0));
}

TEST_F(TextEditing, PasswordNeverReachesTheClipboard) {
    w.setPassword(true);
    setTexts({"secret"});
    setClipboard(CString("before"));
    key(CTextWrapper::kKeySelectAll);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "before");
    key(CTextWrapper::kKeyCut);
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(texts(), Texts{"secret"});
}

TEST_F(TextEditing, DoubleClickSelectsAllOnlyWhenEditable) {
    setTexts({"one", "two"});
    const double y = w.paragraph(0).line(0)->top + 1;
    w.onMousePress(3, y, true);
    EXPECT_EQ(w.paragraphOf(w.selectionAnchor()), 0);
    EXPECT_EQ(w.selectionAnchor().index, 0);
    EXPECT_EQ(w.paragraphOf(w.selectionEnd()), 1);
    EXPECT_EQ(w.selectionEnd().index, 3);
    EXPECT_GT(w.selectionRect(0).width, 0);

    CRecordingWrapper list; // read-only
    ASSERT_EQ(list.setFontObject(shared.font()), nullptr);
    list.appendParagraph(CString("one"));
    list.update();
    list.onMousePress(3, 1, true);
    EXPECT_EQ(list.selectionAnchor().y, -1);
    EXPECT_EQ(list.selectionRect(0).width, 0);
    EXPECT_EQ(list.caretRect().width, 0);
}

// An editable text is one field to the pointer: a press below its last line or above its first
// (its border, the empty part of a field taller than its text) goes to the nearest line, at the
// character nearest to x (7 pixels a character on this font), and a drag that leaves the lines
// keeps selecting. A read-only list keeps a press below its rows as no press at all.
TEST_F(TextEditing, APressOrDragOffTheLinesOfAnEditableTextUsesTheNearestLine) {
    setTexts({"abc", "defg"});
    const kel::CTextLine* first = w.paragraph(0).line(0);
    const kel::CTextLine* last = w.paragraph(1).line(0);
    const double below = last->top + last->height + 20, above = first->top - 5;
    struct Case {
        double x, y;
        int32_t paragraph, index;
    };
    for (const Case& c : {Case{100, below, 1, 4}, Case{15, below, 1, 2}, Case{-3, below, 1, 0},
                          Case{100, above, 0, 3}, Case{8, above, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        w.onMousePress(c.x, c.y, false);
        EXPECT_EQ(caretParagraph(), c.paragraph);
        EXPECT_EQ(w.caret().index, c.index);
    }
    // From the start of "abc" down past the text: everything is selected.
    w.onMousePress(0, first->top + 1, false);
    w.onMouseMove(200, below, true);
    EXPECT_EQ(w.paragraphOf(w.selectionAnchor()), 0);
    EXPECT_EQ(w.selectionAnchor().index, 0);
    EXPECT_EQ(w.paragraphOf(w.selectionEnd()), 1);
    EXPECT_EQ(w.selectionEnd().index, 4);

    CRecordingWrapper list; // read-only
    ASSERT_EQ(list.setFontObject(shared.font()), nullptr);
    list.appendParagraph(CString("one"));
    list.update();
    list.onMousePress(3, list.paragraph(0).line(0)->height + 20, false);
    EXPECT_EQ(list.caret().y, -1);
}

TEST_F(TextEditing, CaretRectangleAndBlink) {
    setTexts({"ab"});
    caretTo(0, 1);
    const kel::CTextRect r = w.caretRect();
    EXPECT_EQ(r.width, 2.0);
    EXPECT_EQ(r.x, 7.0);
    EXPECT_EQ(r.height, 13.0);
    key(CTextWrapper::kKeyRight); // a move sets the hold
    EXPECT_TRUE(w.isCaretVisible());
    w.blinkCaret();
    EXPECT_TRUE(w.isCaretVisible());
    w.blinkCaret();
    EXPECT_FALSE(w.isCaretVisible());
}

TEST_F(TextEditing, VerticalMovesAtTheEnds) {
    setTexts({"abc", "de"});
    caretTo(1, 1);
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(caretParagraph(), 1);
    EXPECT_EQ(w.caret().index, 2);
    caretTo(0, 2);
    key(CTextWrapper::kKeyUp);
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(w.caret().index, 0);
    // Down from the first line keeps the preferred x: 14 lands after "de".
    caretTo(0, 2);
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(caretParagraph(), 1);
    EXPECT_EQ(w.caret().index, 2);
    // Shift extends the selection.
    caretTo(0, 0);
    key(CTextWrapper::kKeyEnd, false, true);
    EXPECT_EQ(w.selectionEnd().index, 3);
    EXPECT_EQ(w.selectionAnchor().index, 0);
}

TEST_F(TextEditing, ReturnSplitsAndCtrlKeysInsert) {
    setTexts({"abcd"});
    caretTo(0, 2);
    key(CTextWrapper::kKeyReturn);
    EXPECT_EQ(texts(), (Texts{"ab", "cd"}));
    EXPECT_EQ(caretParagraph(), 1);
    EXPECT_EQ(w.caret().index, 0);
    key(CTextWrapper::kKeyReturn, true);
    EXPECT_EQ(texts(), (Texts{"ab", "\ncd"}));
    key(CTextWrapper::kKeyTab, true);
    EXPECT_EQ(texts(), (Texts{"ab", "\n    cd"}));
    bool end = false;
    w.handleKey(CTextWrapper::kKeyEscape, false, false, end);
    EXPECT_TRUE(end);
    EXPECT_TRUE(w.isCancelled());
}

// A number typed or pasted in another form into a number's field enters as its plain form: the
// minus sign U+2212, and the fullwidth minus, digits, point and comma an input method types. A
// field that takes every character keeps them as they are typed.
TEST_F(TextEditing, ANumbersOtherFormsEnterANumberFieldPlain) {
    w.setAcceptChars(CString("0123456789.,-"));
    setTexts({""});
    caretTo(0, 0);
    key(0x2212);
    type("50");
    EXPECT_EQ(texts(), Texts{"-50"});
    setTexts({""});
    caretTo(0, 0);
    for (const int32_t c : {0xFF0D, 0xFF16, 0xFF0E, 0xFF15, 0xFF0C, 0xFF21}) key(c); // Ａ is no digit
    EXPECT_EQ(texts(), Texts{"-6.5,"});
    setTexts({""});
    caretTo(0, 0);
    CString clip;
    clip.setFromUtf8("\xe2\x88\x92\xef\xbc\x91\xef\xbc\x92x", 10);
    setClipboard(clip);
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), Texts{"-12"});
    w.setAcceptChars(CString());
    setTexts({""});
    caretTo(0, 0);
    key(0x2212);
    key(0xFF16);
    ASSERT_EQ(w.paragraphText(0).length(), 2);
    EXPECT_EQ(w.paragraphText(0).charAt(0), char32_t(0x2212));
    EXPECT_EQ(w.paragraphText(0).charAt(1), char32_t(0xFF16));
}

// An input method's commit enters as its characters would one by one, in one insert: refused
// characters dropped, the selection replaced, cut at the length limit, nothing into a full field;
// one undo takes the whole commit back, however many spaces it has.
TEST_F(TextEditing, ACommitIsTypedWholeAndUndoneAsOneStep) {
    setTexts({"ab"});
    caretTo(0, 2);
    w.typeText(CString(" cd ef gh"));
    EXPECT_EQ(texts(), Texts{"ab cd ef gh"});
    EXPECT_EQ(w.caret().index, 11);
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"ab"});
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), Texts{"ab cd ef gh"});

    key(CTextWrapper::kKeySelectAll);
    w.typeText(CString("new"));
    EXPECT_EQ(texts(), Texts{"new"});

    w.setMaxParagraphLength(5);
    setTexts({"abcd"});
    caretTo(0, 2);
    w.typeText(CString("xyz"));
    EXPECT_EQ(texts(), Texts{"abxcd"});
    EXPECT_EQ(w.caret().index, 3);
    w.typeText(CString("q r"));
    EXPECT_EQ(texts(), Texts{"abxcd"});
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), Texts{"abcd"});

    w.setMaxParagraphLength(0);
    w.setAcceptChars(CString("0123456789"));
    setTexts({""});
    caretTo(0, 0);
    w.typeText(CString("a1 b2"));
    EXPECT_EQ(texts(), Texts{"12"});
}

} // namespace

} // namespace texteditingtest
