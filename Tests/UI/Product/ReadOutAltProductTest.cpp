// The alternative readout as the product's name field: bound to the band names of the product's
// instance, it shows a band's name, commits what the user typed as one undo entry when the focus
// leaves (and a paste at once), keeps what the user types while the name changes elsewhere and
// shows the newest name when the focus leaves, and opens the product's keyboard, closing the one
// another field opened.
#include "UI/Support/ReadOutSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Views/CWindowRenderer.h"

namespace readoutaltproducttest {

namespace {

using namespace readouttest;

class ReadOutAltProductTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        automateText("label", 1, "Kick");
        automateText("label", 2, "Snare");
    }
    // A name field as the definitions make it, over band `element` of the names.
    CReadOutAlt* nameField(const char* name, int32_t element) {
        std::map<std::string, std::string> attrs{
            {"font-name", "shared::font.base"},
            {"bridge", "ui.b-label"},
            {"ui-param-tag", "ui:ui-param"},
            {"element", std::to_string(element)},
            {"max-paragraph-length", "50"},
            {"is-select-all-on-focus", "true"},
            {"word-break-chars", " :\\/"},
            {"is-virtual-keyboard-allowed", "true"},
            {"virtual-keyboard-tag", "ui:virtual-keyboard"},
            {"tab-group", "readouts"},
            {"value-list-manual-tag", "ui:value-list-manual"},
            {"accept-chars", str(editor->findObject(CString("ui.text-chars"))->getAttrString("name-field"))},
            {"is-focusable", "true"},
            {"text-color", "/PanelText"},
            {"width", "120"},
            {"height", "20"}};
        auto* made = dynamic_cast<CReadOutAlt*>(add(root, "ui:readout-alt", name, attrs));
        EXPECT_NE(made, nullptr);
        return made;
    }
    void focus(CReadOutAlt* view, bool isTab = true) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setText(view->getFullName());
        p.findOrInsertCStr("is-tab")->value.setInt(isTab ? 1 : 0);
        ASSERT_EQ(takeMessage(root->getWindow()->runEvent(CString("change-key-focus"), p)), "");
        ASSERT_EQ(layout(), "");
    }
    void type(CReadOutAlt* view, const std::u32string& keys) {
        for (char32_t c : keys) {
            CAttrMap p;
            p.findOrInsertCStr("keycode")->value.setInt(int32_t(c));
            ASSERT_EQ(takeMessage(view->runEvent(CString("key-press"), p)), "");
        }
    }
    void blur(CReadOutAlt* view) {
        ASSERT_EQ(takeMessage(view->releaseKeyFocus()), "");
        poll();
    }
    static std::string text(CReadOutAlt* view) { return str(view->text()); }
};

TEST_F(ReadOutAltProductTest, ShowsTheBandNameAndCommitsTheTypedNameAsOneUndoEntry) {
    CReadOutAlt* r = nameField("name", 1);
    ASSERT_NE(r->uiParam(), nullptr);
    EXPECT_EQ(text(r), "Kick");
    const size_t steps = undoSteps();
    focus(r);
    type(r, U"Bass");
    EXPECT_EQ(audioString("label", 1), "Kick"); // nothing written while typing
    blur(r);
    EXPECT_EQ(audioString("label", 1), "Bass");
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(text(r), "Bass");
    // Digits are name characters; a character outside the list is not.
    focus(r);
    type(r, U"x2\u20ac");
    blur(r);
    EXPECT_EQ(audioString("label", 1), "x2");
    // Focus and blur without a change write nothing.
    focus(r);
    blur(r);
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(ReadOutAltProductTest, APasteIsCommittedAtOnce) {
    CReadOutAlt* r = nameField("name", 2);
    CString pasted;
    pasted.setFromUtf8("Hat 99\xe2\x82\xac", 9);
    kel::setClipboardText(pasted);
    ASSERT_EQ(takeMessage(r->runEventNoArgs(CString("paste"))), "");
    poll();
    // Filtered by the accepted characters: the euro sign is not one.
    EXPECT_EQ(audioString("label", 2), "Hat 99");
}

TEST_F(ReadOutAltProductTest, ANameChangedElsewhereWaitsUntilTheFocusLeaves) {
    CReadOutAlt* r = nameField("name", 1);
    // The user types; another editor renames the band meanwhile: the typing stays and wins.
    focus(r);
    type(r, U"Bass");
    automateText("label", 1, "Tom");
    EXPECT_EQ(text(r), "Bass");
    blur(r);
    EXPECT_EQ(audioString("label", 1), "Bass");
    EXPECT_EQ(text(r), "Bass");
    // Focused without typing: the newest name shows when the focus leaves, and nothing is
    // written back.
    const size_t steps = undoSteps();
    focus(r);
    automateText("label", 1, "Tom");
    EXPECT_EQ(text(r), "Bass");
    blur(r);
    EXPECT_EQ(text(r), "Tom");
    EXPECT_EQ(audioString("label", 1), "Tom");
    EXPECT_EQ(undoSteps(), steps);
    // Not focused: at once.
    automateText("label", 1, "Clap");
    EXPECT_EQ(text(r), "Clap");
}

TEST_F(ReadOutAltProductTest, ASecondFieldsFocusClosesTheFirstKeyboard) {
    CObject* setting = editor->findObject(CString("ui.global-data.show-virtual-keyboard"));
    ASSERT_EQ(takeMessage(setting->setAttr(CString("show-virtual-keyboard"), CString("true"), true)), "");
    CReadOutAlt* a = nameField("a", 1);
    CReadOutAlt* b = nameField("b", 2);
    focus(a);
    const CString* first = a->localPopupWindow();
    ASSERT_NE(first, nullptr);
    const CString firstName = *first;
    ASSERT_NE(editor->findObject(firstName), nullptr);
    EXPECT_EQ(str(root->getWindow()->getAttrString("last-virtual-keyboard")), str(firstName));
    // The guard keeps the focus while the keyboard window opens.
    ASSERT_EQ(takeMessage(root->getWindow()->runEventNoArgs(CString("focus-lost"))), "");
    EXPECT_TRUE(a->isFocused());
    // The keyboard's keys type into the field that opened it.
    auto* q = dynamic_cast<CView*>(editor->findObject(CString::concat(firstName, ".^main.alpha.q")));
    ASSERT_NE(q, nullptr);
    for (const char* event : {"mouse-press", "mouse-release"}) {
        CAttrMap p = eventArgs({{"x", 3}, {"y", 3}});
        p.findOrInsertCStr("button")->value.setInt(76);
        ASSERT_EQ(takeMessage(q->runEvent(CString(event), p)), "");
    }
    EXPECT_EQ(text(a), "Q");
    focus(b);
    run(0.1);
    EXPECT_EQ(editor->findObject(firstName), nullptr);
    ASSERT_NE(b->localPopupWindow(), nullptr);
    EXPECT_NE(editor->findObject(*b->localPopupWindow()), nullptr);
    EXPECT_EQ(str(root->getWindow()->getAttrString("last-virtual-keyboard")), str(*b->localPopupWindow()));
    EXPECT_EQ(audioString("label", 1), "Q"); // the first field committed on its blur
}

} // namespace

} // namespace readoutaltproducttest
