// The text view's keys, focus, clipboard and edit box, in process: Return and Tab, Escape, the
// caret's blink and the caret kept in view, copy and paste, and the results an edit box brings
// back.
#include "UI/Support/TextViewSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Support/UnreadableClipboard.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

namespace textviewkeystest {

using namespace textviewtest;
using Lines = std::vector<std::string>;

namespace {

// The editable and focusable attributes come ahead of the caller's, so a test only lists what
// differs, such as a title or a tab group.
std::string field(const std::string& name, const std::string& attrs) {
    return listView(name, "is-read-only=\"false\" is-focusable=\"true\" " + attrs);
}

// Drives a view by calling its handlers directly with hand-built attribute maps, so each key,
// press and timer tick takes effect before the next line of the test.
struct KeysWorld : public TextViewWorld {
    // Letters and named keys share the one code: 'c' types a letter where kKeyEnd moves the caret.
    // The returned error is left to the caller, and the tests hand it to takeMessage, where an
    // empty string means success.
    CError* key(kel::CTextView* v, int32_t code, bool shift = false, bool ctrl = false) {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt(code);
        p.findOrInsertCStr("is-shift")->value.setInt(shift ? 1 : 0);
        p.findOrInsertCStr("is-ctrl")->value.setInt(ctrl ? 1 : 0);
        return v->onKeyPress(p);
    }
    // Reads the focus from the editor's shared data rather than from a view, so it also shows that
    // a neighbour or a nested edit box took it. Empty when nothing holds the focus.
    std::string focused() { return kel::test::text(editor.shared()->keyFocusViewName()); }
    // Focus by Tab: the whole text selected and the caret at its end.
    void focus(kel::CTextView* v) {
        // A failed ASSERT returns from this helper only; the calling test is marked failed but
        // runs on. Giving up the focus is the same call with an empty name and false.
        ASSERT_EQ(kel::test::takeMessage(v->changeKeyFocus(v->getFullName(), true)), "");
    }
    // Looks at the first paragraph alone, so a test that must rule out a split into several
    // paragraphs checks paragraphCount as well.
    std::string text(kel::CTextView* v) { return kel::test::text(v->textModel()->paragraph(0).sourceText); }
};

class TextViewKeys : public ::testing::Test, public KeysWorld {};

// Return has to end the edit: the focus is dropped, the typed text stays, and both change events
// are reported once, in this order.
TEST_F(TextViewKeys, ReturnCommitsWithAcceptEnter) {
    build(field("f", "title=\"ab\" is-accept-enter=\"true\""), "text-changed|editbox-text-changed",
          "ui.root.f");
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    focus(f);
    ASSERT_EQ(focused(), "ui.root.f");
    EXPECT_TRUE(f->isFocused());
    // Focusing selected the whole text, so a letter typed now would replace it. End drops the
    // selection first, and 'c' is then appended to give "abc".
    ASSERT_EQ(kel::test::takeMessage(key(f, kel::CTextWrapper::kKeyEnd)), "");
    ASSERT_EQ(kel::test::takeMessage(key(f, 'c')), "");
    ASSERT_EQ(kel::test::takeMessage(key(f, kel::CTextWrapper::kKeyReturn)), "");
    EXPECT_EQ(focused(), "");
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(text(f), "abc"); // one paragraph: Return never reached the editor
    EXPECT_EQ(f->textModel()->paragraphCount(), 1);
    EXPECT_EQ(heard(), (Lines{"text-changed", "editbox-text-changed"}));
    // heard() empties the record as it returns the names, so a second look finds nothing.
    EXPECT_EQ(rec->heard.size(), 0u);
}

TEST_F(TextViewKeys, EscapeRestoresTheTextAndReportsACancel) {
    // Without is-accept-enter here: Escape leaves the field by itself and needs no such attribute.
    build(field("f", "title=\"abc\""), "editbox-text-changed", "ui.root.f");
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    focus(f);
    ASSERT_EQ(kel::test::takeMessage(key(f, kel::CTextWrapper::kKeyEnd)), "");
    ASSERT_EQ(kel::test::takeMessage(key(f, 'x')), "");
    EXPECT_EQ(text(f), "abcx");
    // Forgets whatever the typing reported, so that the single event counted below can only come
    // from Escape.
    rec->heard.clear();
    ASSERT_EQ(kel::test::takeMessage(key(f, kel::CTextWrapper::kKeyEscape)), "");
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(text(f), "abc");
    ASSERT_EQ(rec->heard.size(), 1u);
    EXPECT_EQ(rec->heard[0].args["is-cancelled"], "1");
    // The cancel event carries the restored text, not the "abcx" that was showing when Escape was
    // pressed.
    EXPECT_EQ(rec->heard[0].args["text"], "abc");
}

TEST_F(TextViewKeys, TabMovesAlongTheGroup) {
    const std::string group = "tab-group=\"g\" value-list-manual-tag=\"ui:value-list-manual\" ";
    build(field("f1", group + "title=\"1\"") + field("f2", group + "title=\"2\"") +
              field("f3", group + "title=\"3\""),
          "", "", "width=\"400\" height=\"300\"", productTemplate("ui:value-list-manual"));
    kel::CTextView* f1 = view("ui.root.f1");
    ASSERT_NE(f1, nullptr);
    focus(f1);
    // The last argument is Shift, which walks backwards. From the first field that wraps round to
    // the third, and the plain Tab after it wraps from the third to the first.
    ASSERT_EQ(kel::test::takeMessage(key(f1, kel::CTextWrapper::kKeyTab, true)), "");
    EXPECT_EQ(focused(), "ui.root.f3");
    ASSERT_EQ(kel::test::takeMessage(key(view("ui.root.f3"), kel::CTextWrapper::kKeyTab)), "");
    EXPECT_EQ(focused(), "ui.root.f1");
    // Focus by Tab selects the whole text.
    ASSERT_EQ(kel::test::takeMessage(key(f1, kel::CTextWrapper::kKeyTab)), "");
    EXPECT_EQ(focused(), "ui.root.f2");
    EXPECT_GT(view("ui.root.f2")->textModel()->selectionRect(0).width, 0.0);
    // The other fields hidden or disabled: the focus stays.
    focus(f1);
    // One neighbour is disabled and the other hidden, so both reasons for skipping a field are met
    // in one walk. The search comes back to f1, and Tab still returns no error.
    ASSERT_EQ(editor.set(view("ui.root.f2"), "is-disabled", "1"), "");
    ASSERT_EQ(editor.set(view("ui.root.f3"), "is-hidden", "1"), "");
    layout();
    ASSERT_EQ(kel::test::takeMessage(key(f1, kel::CTextWrapper::kKeyTab)), "");
    EXPECT_EQ(focused(), "ui.root.f1");
}

// A one-line field 200 pixels wide holding 40 letters of 7 pixels (280): the text slides left
// only as far as the caret needs to stay in view (its 2-pixel width included), a shorter text comes
// back so that its end meets the right edge, a press lands on the letter shown under it, and
// without a caret the text shows from its start.
TEST_F(TextViewKeys, AOneLineFieldKeepsItsCaretInView) {
    build(field("f", "title=\"" + std::string(40, 'a') + "\" height=\"20\""));
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(layout(), "");
    // The caret rectangle is in the text's own coordinates; adding the offset, which is zero or
    // negative here, gives its place in the view. With the caret at 280 and the offset at -82 it
    // shows at 198, leaving room for its 2 pixels before the edge at 200.
    auto shownCaret = [&] { return f->textModel()->caretRect().x + f->textOffsetX(); };
    auto press = [&](int32_t code, int times = 1) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(kel::test::takeMessage(key(f, code)), "");
    };
    EXPECT_EQ(f->textOffsetX(), 0.0);
    focus(f); // the caret at the end: 280
    EXPECT_EQ(f->textOffsetX(), 200.0 - 2 - 280);
    EXPECT_EQ(shownCaret(), 198.0);
    press(kel::CTextWrapper::kKeyHome);
    EXPECT_EQ(f->textOffsetX(), 0.0);
    press(kel::CTextWrapper::kKeyEnd);
    EXPECT_EQ(f->textOffsetX(), -82.0);
    press(kel::CTextWrapper::kKeyLeft, 5); // still in view: nothing moves
    EXPECT_EQ(f->textOffsetX(), -82.0);
    // Five letters back from the end is letter 35, laid out at 245; less 82 it shows at 163.
    EXPECT_EQ(shownCaret(), 163.0);

    // Shown at 101, laid out at 183: letter 26 of the text.
    CAttrMap p = at(101, 10);
    ASSERT_EQ(kel::test::takeMessage(f->onMousePress(p)), "");
    EXPECT_EQ(f->textModel()->caret().index, 26);
    // The caret goes to the start of letter 26, at 26 * 7 = 182, so it shows at 100 and not at the
    // pressed 101. It was already in view, so the press must not slide the text.
    EXPECT_EQ(shownCaret(), 100.0);
    EXPECT_EQ(f->textOffsetX(), -82.0);

    press(kel::CTextWrapper::kKeyEnd);
    press(kel::CTextWrapper::kKeyBackspace, 10); // 30 letters, 210: the end at the right edge
    // The offset is -12. Had the old -82 been kept, the end at 210 would show at 128 and leave the
    // right part of the field blank.
    EXPECT_EQ(f->textOffsetX(), 200.0 - 2 - 210);
    // With the caret's 2 pixels the text needs 198 of the 200, so the offset returns to exactly
    // zero instead of stopping at a small positive value.
    press(kel::CTextWrapper::kKeyBackspace, 2); // 28 letters, 196: it fits
    EXPECT_EQ(f->textOffsetX(), 0.0);
    press('b', 4); // 32 letters, 224
    EXPECT_EQ(f->textOffsetX(), 200.0 - 2 - 224);
    EXPECT_EQ(shownCaret(), 198.0);

    // The text is still 224 wide and does not fit, so the zero offset below comes from losing the
    // caret, not from the text's length.
    ASSERT_EQ(kel::test::takeMessage(f->changeKeyFocus(CString(), false)), "");
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(f->textOffsetX(), 0.0);
}

TEST_F(TextViewKeys, TheCaretBlinksOnTheCursorTimer) {
    build(field("f", "title=\"ab\""));
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    focus(f);
    // Gaining the focus shows the caret and counts as a move, which is why the first tick below
    // leaves it visible.
    ASSERT_TRUE(f->textModel()->isCaretVisible());
    // The first tick after a move keeps the caret; then it toggles on every tick.
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) {
        // The timer's event is run by name, so the blink is tested without waiting on a clock.
        ASSERT_EQ(kel::test::takeMessage(f->runEventNoArgs(CString("cursor-timer"))), "");
        seen.push_back(f->textModel()->isCaretVisible());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

TEST_F(TextViewKeys, CopyAndPaste) {
    // Only the field and the label are listened to; the password field is judged by the clipboard
    // alone.
    build(field("f", "title=\"abc\"") + field("p", "title=\"secret\" is-password=\"true\"") +
              listView("label", "title=\"fixed\""),
          "text-changed", "ui.root.f|ui.root.label");
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    kel::setClipboardText(CString("xyz"));
    // The field was never focused and nothing is selected, yet the paste replaces the whole text
    // instead of inserting into it.
    ASSERT_EQ(kel::test::takeMessage(f->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(f), "xyz");
    // This also empties the record, so the last check of the test speaks for the label alone.
    EXPECT_EQ(heard(), Lines{"text-changed"});
    ASSERT_EQ(kel::test::takeMessage(f->runEventNoArgs(CString("copy"))), "");
    CString clip;
    kel::getClipboardText(clip);
    EXPECT_EQ(kel::test::text(clip), "xyz");
    // A password is never copied; a read-only label never takes the clipboard.
    ASSERT_EQ(kel::test::takeMessage(view("ui.root.p")->runEventNoArgs(CString("copy"))), "");
    kel::getClipboardText(clip);
    EXPECT_EQ(kel::test::text(clip), "xyz");
    kel::CTextView* label = view("ui.root.label");
    ASSERT_EQ(kel::test::takeMessage(label->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(label), "fixed");
    EXPECT_EQ(heard(), Lines{});
}

// A clipboard that cannot be read replaces nothing: the field keeps its text and reports no change.
TEST_F(TextViewKeys, APasteOfAClipboardThatCannotBeReadChangesNothing) {
    build(field("f", "title=\"abc\""), "text-changed", "ui.root.f");
    kel::CTextView* f = view("ui.root.f");
    ASSERT_NE(f, nullptr);
    // Set up after the view is built and alive until the test ends, so the paste runs while the
    // clipboard cannot be read. The failure is not passed on as an error.
    kel::test::CUnreadableClipboard unreadable;
    ASSERT_EQ(kel::test::takeMessage(f->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(f), "abc");
    EXPECT_EQ(heard(), Lines{});
}

// --- Edit boxes -----------------------------------------------------------------------------

const std::string kEditTemplates =
    "<template name=\"test-editbox\"><ui:view width=\"compact\" height=\"compact\">"
    "<ui:textview name=\"readout\" font-name=\"shared::font.synthetic\" "
    "is-read-only=\"false\" is-focusable=\"true\" is-accept-enter=\"true\"/>"
    "</ui:view></template>";

// A list of three paragraphs whose edit box comes from the template above. The tests open a real
// box, but its result is handed straight to the list instead of being typed.
struct EditBoxWorld : public KeysWorld {
    // The caller's attributes go last, after the shared ones. The left inner border of 4 is there
    // to show up in the box's placement.
    kel::CTextView* names(const std::string& attrs, const char* spacing = "10") {
        build("<ui:value-list-manual name=\"values\"><ui:textview-p content=\"one\"/><ui:textview-p "
              "content=\"two\"/><ui:textview-p content=\"three\"/></ui:value-list-manual>" +
                  listView("v", std::string("paragraph-spacing=\"") + spacing +
                                    "\" is-paragraph-selectable=\"true\" text-source=\"^values\" "
                                    "editbox-popup-tag=\"test-editbox\" editbox-placement=\"overlay\" "
                                    "inner-border=\"L4\" " +
                                    attrs),
              "paragraph-text-changed|text-changed|editbox-shown|editbox-hidden", "ui.root.v",
              "width=\"400\" height=\"300\"", kEditTemplates);
        return view("ui.root.v");
    }
    // Opens the box for a paragraph through a layout pass.
    CObject* open(kel::CTextView* v, int32_t paragraph) {
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // The box is looked up only after the layout pass, and a null result means that none was
        // made.
        EXPECT_EQ(kel::test::takeMessage(v->beginParagraphEdit(paragraph, true)), "");
        EXPECT_EQ(layout(), "");
        return editor.find<CObject>("ui.root.v.temp-editbox");
    }
    // Stands in for the box reporting back, with the same text and is-cancelled arguments that a
    // field's own editbox-text-changed event carries, plus the paragraph's index.
    std::string result(kel::CTextView* v, const char* text, int32_t index, int cancelled = 0) {
        CAttrMap p;
        p.findOrInsertCStr("text")->value.setTextCStr(text);
        p.findOrInsertCStr("paragraph-index")->value.setInt(index);
        p.findOrInsertCStr("is-cancelled")->value.setInt(cancelled);
        return kel::test::takeMessage(v->onEditBoxTextChanged(p));
    }
};

class TextViewEditBox : public ::testing::Test, public EditBoxWorld {};

TEST_F(TextViewEditBox, TheBoxIsPlacedOverItsParagraph) {
    // The third paragraph's top: two 13-pixel paragraphs and the 10.5 units between them at
    // scale 1, 36.5 units; the top lies before the gap above the paragraph's own line.
    kel::CTextView* v = names("line-height-modifier=\"0\"", "10.5");
    ASSERT_NE(v, nullptr);
    CObject* box = open(v, 2);
    ASSERT_NE(box, nullptr);
    // The left part is the list's inner border, the top part is 13 + 10.5 + 13. The fractional
    // spacing shows that the top is not rounded to whole units.
    EXPECT_EQ(kel::test::text(box->getAttrString("outer-border")), "L4.0000 T36.5000");
    EXPECT_EQ(kel::test::text(box->getAttrString("width")), "compact");
    EXPECT_EQ(kel::test::text(box->getAttrString("title")), "three");
    EXPECT_EQ(box->getAttrInt("paragraph-index"), 2);
    EXPECT_EQ(kel::test::text(box->getAttrString("temp-editbox-owner")), "ui.root.v");
    EXPECT_EQ(kel::test::text(box->getAttrString("virtual-keyboard-tag")), "ui:virtual-keyboard");
    EXPECT_EQ(kel::test::text(v->editBoxName()), "ui.root.v.temp-editbox");
    // The focus goes to the text view inside the template, not to the box that wraps it.
    EXPECT_EQ(focused(), "ui.root.v.temp-editbox.readout");
    EXPECT_EQ(heard(), Lines{"editbox-shown"});
}

TEST_F(TextViewEditBox, AFullBoxCoversTheView) {
    kel::CTextView* v = names("is-editbox-full=\"true\"");
    ASSERT_NE(v, nullptr);
    CObject* box = open(v, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kel::test::text(box->getAttrString("width")), "100%");
    EXPECT_EQ(kel::test::text(box->getAttrString("height")), "100%");
    // A full box gets no offset at all, although the list still has its left inner border of 4.
    EXPECT_TRUE(box->getAttrString("outer-border").isEmpty());
}

TEST_F(TextViewEditBox, ResultsRenameTheParagraph) {
    struct Case {
        const char* attrs;
        const char* text;
        int cancelled;
        Lines shown, events;
    };
    // An empty result is a valid rename: it becomes the editbox-empty-value when one is set and
    // otherwise leaves the paragraph empty. The box is reported hidden before any change is.
    const Case cases[] = {
        {"", "TWO", 0, {"one", "TWO", "three"}, {"editbox-hidden", "text-changed", "paragraph-text-changed"}},
        {"", "two", 0, {"one", "two", "three"}, {"editbox-hidden"}}, // unchanged: no event
        {"", "TWO", 1, {"one", "two", "three"}, {"editbox-hidden"}}, // cancelled
        {"editbox-empty-value=\"Untitled\"",
         "",
         0,
         {"one", "Untitled", "three"},
         {"editbox-hidden", "text-changed", "paragraph-text-changed"}},
        {"", "", 0, {"one", "", "three"}, {"editbox-hidden", "text-changed", "paragraph-text-changed"}},
    };
    for (const Case& c : cases) {
        // A fresh world for each case, so that neither a renamed paragraph nor a leftover event
        // reaches the next one.
        EditBoxWorld w;
        kel::CTextView* v = w.names(c.attrs);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(w.open(v, 1), nullptr);
        // Drops the editbox-shown from opening, leaving only what the result causes.
        w.heard();
        EXPECT_EQ(w.result(v, c.text, 1, c.cancelled), "");
        EXPECT_EQ(paragraphs(v), c.shown) << c.text;
        EXPECT_EQ(w.heard(), c.events) << c.text;
        // The list forgets its box in every case, the cancelled and unchanged ones included.
        EXPECT_TRUE(v->editBoxName().isEmpty());
    }
}

TEST_F(TextViewEditBox, AMissingRenameTargetDoesNothing) {
    kel::CTextView* v =
        names("editbox-can-rename-event=\"can-rename\" editbox-can-rename-target=\"^nothing\" "
              "is-editbox-on-dblclick=\"true\"");
    ASSERT_NE(v, nullptr);
    // A double press on the first row, which is-editbox-on-dblclick would turn into an edit. The
    // target that should be asked names no view, so no box opens and no error is returned.
    CAttrMap press = at(20, 5, true);
    ASSERT_EQ(kel::test::takeMessage(v->onMousePress(press)), "");
    layout();
    EXPECT_EQ(editor.find<CObject>("ui.root.v.temp-editbox"), nullptr);
    EXPECT_EQ(heard(), Lines{});
}

TEST_F(TextViewEditBox, ASecondBoxClosesTheFirst) {
    kel::CTextView* v = names("");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(open(v, 0), nullptr);
    heard();
    ASSERT_NE(open(v, 2), nullptr);
    // The first box is hidden before the second is shown, and closing it this way changes no
    // paragraph.
    EXPECT_EQ(heard(), (Lines{"editbox-hidden", "editbox-shown"}));
    EXPECT_EQ(paragraphs(v), (Lines{"one", "two", "three"}));
}

} // namespace

namespace {

TEST_F(TextViewEditBox, ABoxBelowTheVisiblePartIsScrolledIntoTheMiddleFirst) {
    // Ten 13-pixel rows with 10 between them (220 pixels), 60 visible. A paragraph's top lies
    // before its gap: paragraph 5 spans 105 to 128, paragraph 9 starts at 197.
    std::string items;
    for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
        items += std::string("<ui:textview-p content=\"") + t + "\"/>";
    build("<ui:value-list-manual name=\"values\">" + items + "</ui:value-list-manual>" +
              listView("v", "text-source=\"^values\" editbox-popup-tag=\"test-editbox\" "
                            "editbox-placement=\"overlay\" is-scrollable=\"true\" height=\"60\" "
                            "scroller-width=\"0\" scroller-height=\"0\""),
          "", "", "width=\"400\" height=\"300\"", kEditTemplates);
    kel::CTextView* v = view("ui.root.v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(layout(), "");
    struct Case {
        int32_t paragraph;
        double offset;
    };
    // The offset is a fraction of the 220-pixel text. Paragraph 5 has its middle at 116.5, less
    // half the visible 60 gives 86.5, about 0.393. Paragraph 9 would want 178.5, beyond the
    // furthest scroll of 160, so it stops at 160 / 220, about 0.727.
    for (const Case& c : {Case{5, ((105 + 128) * 0.5 - 30) / 220}, Case{9, 1 - 60.0 / 220}}) {
        // Each case starts from the top, so the expected offset does not depend on where the one
        // before it scrolled. Its box is still open, though, and the next open replaces it.
        ASSERT_EQ(editor.set(v, "offset-y", "0"), "");
        ASSERT_NE(open(v, c.paragraph), nullptr);
        EXPECT_NEAR(v->getAttrDouble("offset-y"), c.offset, 1e-9) << c.paragraph;
    }
}

} // namespace

} // namespace textviewkeystest
