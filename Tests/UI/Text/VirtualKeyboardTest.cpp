// The on-screen keyboards of the editor definitions, opened by editable text views of the
// product's editor while "show-virtual-keyboard" is on: a local popup below the field, parented
// under it, whose keys type into it (capitals while the caps key is on, small letters on the
// digit keyboards), commit or cancel an edit box, move along the tab group and type a blank; at
// most one keyboard per window; none at all with the setting off; and the focus-loss guard that
// keeps the field focused while its keyboard opens.
#include "UI/Support/ReadOutSupport.h"
#include "UI/Support/TextViewSupport.h"
#include "UI/Views/CViewArea.h"

#include "UI/Controls/CReadOut.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

namespace virtualkeyboardtest {

namespace {

using namespace readouttest;

class VirtualKeyboardTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        textviewtest::registerTypes();
        setKeyboardSetting(true);
    }
    void setKeyboardSetting(bool on) {
        CObject* setting = editor->findObject(CString("ui.global-data.show-virtual-keyboard"));
        ASSERT_NE(setting, nullptr);
        ASSERT_EQ(takeMessage(setting->setAttr(CString("show-virtual-keyboard"),
                                               CString(on ? "true" : "false"), true)),
                  "");
        CObject* settings = editor->findObject(CString("ui.global-settings"));
        ASSERT_EQ(settings->getAttrBool("show-virtual-keyboard"), on);
    }
    // An editable field with the on-screen keyboard allowed.
    CTextView* field(const char* name, const char* keyboard = "ui:virtual-keyboard",
                     std::map<std::string, std::string> extra = {}, const char* type = "ui:textview") {
        std::map<std::string, std::string> attrs{{"font-name", "shared::font.base"},
                                                 {"is-read-only", "false"},
                                                 {"is-focusable", "true"},
                                                 {"is-virtual-keyboard-allowed", "true"},
                                                 {"virtual-keyboard-tag", keyboard},
                                                 {"text-alignment", "left"},
                                                 {"text-alignment-v", "top"},
                                                 {"text-color", "/PanelText"},
                                                 {"width", "120"},
                                                 {"height", "20"}};
        for (const auto& [key, value] : extra) attrs[key] = value;
        auto* made = dynamic_cast<CTextView*>(add(root, type, name, attrs));
        EXPECT_NE(made, nullptr);
        return made;
    }
    CWindowRenderer* window() { return root->getWindow(); }
    // The key focus given by the window, as Tab gives it; then the layout pass that opens the
    // keyboard.
    void focus(CTextView* view) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setText(view->getFullName());
        p.findOrInsertCStr("is-tab")->value.setInt(1);
        ASSERT_EQ(takeMessage(window()->runEvent(CString("change-key-focus"), p)), "");
        ASSERT_EQ(layout(), "");
    }
    // The window of the keyboard a view opened (null when none).
    CObject* keyboardWindowOf(CTextView* view) {
        const CString* name = view->localPopupWindow();
        return name ? editor->findObject(*name) : nullptr;
    }
    // The root view of that keyboard.
    CObject* keyboardOf(CTextView* view) {
        CObject* window = keyboardWindowOf(view);
        return window ? window->parent() : nullptr;
    }
    // A click on a key of the keyboard: press and release, as the window delivers them.
    void click(CObject* keyboard, const char* key) {
        auto* button = dynamic_cast<CView*>(keyboard->findObject(CString::concat(CString("."), key)));
        ASSERT_NE(button, nullptr) << key;
        for (const char* event : {"mouse-press", "mouse-release"}) {
            CAttrMap p = eventArgs({{"x", 3}, {"y", 3}});
            p.findOrInsertCStr("button")->value.setInt(76);
            ASSERT_EQ(takeMessage(button->runEvent(CString(event), p)), "") << key;
        }
    }
    static std::string text(CTextView* view) { return str(view->textModel()->paragraphText(0)); }
};

TEST_F(VirtualKeyboardTest, TheKeyboardOpensBelowItsFieldAndItsKeysTypeIntoIt) {
    CTextView* t = field("name");
    focus(t);
    CObject* keyboard = keyboardOf(t);
    ASSERT_NE(keyboard, nullptr);
    // Parented under the field, and named in the window's "last-virtual-keyboard".
    EXPECT_EQ(keyboard->parent(), t);
    EXPECT_EQ(str(window()->getAttrString("last-virtual-keyboard")), str(keyboardWindowOf(t)->getFullName()));
    EXPECT_TRUE(keyboard->getAttrBool("is-local-popup"));
    click(keyboard, "main.alpha.q");
    EXPECT_EQ(text(t), "Q");
    click(keyboard, "main.alpha.caps");
    EXPECT_FALSE(keyboard->findObject(CString(".main.alpha.caps"))->getAttrBool("is-active"));
    click(keyboard, "main.alpha.q");
    EXPECT_EQ(text(t), "Qq");
    click(keyboard, "main.alpha.caps");
    click(keyboard, "main.alpha.q");
    click(keyboard, "main.alpha.space");
    click(keyboard, "main.digits.7");
    EXPECT_EQ(text(t), "QqQ 7");
    click(keyboard, "main.special.bkspace");
    EXPECT_EQ(text(t), "QqQ ");
}

TEST_F(VirtualKeyboardTest, TheFrequencyKeyboardTypesASmallK) {
    CTextView* t = field("freq", "ui:virtual-keyboard-freq");
    focus(t);
    CObject* keyboard = keyboardOf(t);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->findObject(CString(".main.alpha")), nullptr);
    click(keyboard, "main.digits.2");
    click(keyboard, "main.digits.k");
    EXPECT_EQ(text(t), "2k");
}

TEST_F(VirtualKeyboardTest, OkCommitsAnEditBoxAndCancelRestoresIt) {
    struct Case {
        const char* key;
        const char* expected;
    };
    for (const Case& c : {Case{"main.special.ok", "one9"}, Case{"main.special.cancel", "one"}}) {
        SCOPED_TRACE(c.key);
        auto* owner = dynamic_cast<CTextView*>(add(root, "ui:textview", c.key[14] == 'o' ? "list1" : "list2",
                                                   {{"font-name", "shared::font.base"},
                                                    {"is-read-only", "true"},
                                                    {"title", "one"},
                                                    {"editbox-popup-tag", "ui:editbox-popup"},
                                                    {"editbox-placement", "overlay"},
                                                    {"editbox-readout-placement", "inline"},
                                                    {"text-alignment", "left"},
                                                    {"text-alignment-v", "top"},
                                                    {"width", "120"},
                                                    {"height", "20"}}));
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(layout(), "");
        ASSERT_EQ(takeMessage(owner->beginParagraphEdit(0, false)), "");
        ASSERT_EQ(layout(), "");
        auto* box =
            dynamic_cast<CTextView*>(editor->findObject(CString::concat(owner->editBoxName(), ".readout")));
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(layout(), "");
        CObject* keyboard = keyboardOf(box);
        ASSERT_NE(keyboard, nullptr);
        // The end of the text, then a digit.
        CAttrMap end;
        end.findOrInsertCStr("keycode")->value.setInt(0xE008);
        ASSERT_EQ(takeMessage(box->runEvent(CString("key-press"), end)), "");
        click(keyboard, "main.digits.9");
        click(keyboard, c.key);
        EXPECT_FALSE(box->isFocused());
        EXPECT_EQ(text(owner), c.expected);
    }
}

TEST_F(VirtualKeyboardTest, TabMovesAlongTheTabGroup) {
    CTextView* a = field("a", "ui:virtual-keyboard",
                         {{"tab-group", "names"}, {"value-list-manual-tag", "ui:value-list-manual"}});
    CTextView* b = field("b", "ui:virtual-keyboard",
                         {{"tab-group", "names"}, {"value-list-manual-tag", "ui:value-list-manual"}});
    ASSERT_EQ(layout(), "");
    focus(a);
    CObject* keyboard = keyboardOf(a);
    ASSERT_NE(keyboard, nullptr);
    click(keyboard, "main.special.tab");
    ASSERT_EQ(layout(), "");
    EXPECT_FALSE(a->isFocused());
    EXPECT_TRUE(b->isFocused());
}

TEST_F(VirtualKeyboardTest, AKeyboardOpenedElsewhereClosesFirst) {
    CTextView* a = field("a");
    CTextView* b = field("b");
    focus(a);
    CObject* first = keyboardOf(a);
    ASSERT_NE(first, nullptr);
    const std::string firstName = str(first->getFullName());
    // The new field takes the focus while the first keyboard is still listed.
    CAttrMap none;
    ASSERT_EQ(takeMessage(b->runEvent(CString("focus"), none)), "");
    ASSERT_EQ(layout(), "");
    run(0.1);
    EXPECT_EQ(editor->findObject(CString(firstName.c_str())), nullptr);
    CObject* second = keyboardOf(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(str(window()->getAttrString("last-virtual-keyboard")), str(keyboardWindowOf(b)->getFullName()));
}

TEST_F(VirtualKeyboardTest, WithTheSettingOffNoKeyboardOpensAndTheBlurAsksForNone) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        setKeyboardSetting(on);
        // A field whose popup requests are only recorded.
        CTextView* t = field(on ? "probe-on" : "probe-off", "ui:virtual-keyboard", {}, "test:textview-probe");
        textviewtest::probeLog().clear();
        focus(t);
        ASSERT_EQ(takeMessage(t->runEventNoArgs(CString("blur"))), "");
        const std::vector<std::string> expected =
            on ? std::vector<std::string>{"popup-toggle popup-tag=ui:virtual-keyboard "
                                          "window-alignment=bottom-local-center",
                                          "popup-toggle"}
               : std::vector<std::string>{};
        EXPECT_EQ(textviewtest::probeLog(), expected);
    }
    CTextView* t = field("name");
    focus(t);
    EXPECT_EQ(keyboardOf(t), nullptr);
    EXPECT_EQ(str(window()->getAttrString("last-virtual-keyboard")), "");
}

TEST_F(VirtualKeyboardTest, TheFocusLossGuardKeepsTheFieldFocusedWhileItsKeyboardOpens) {
    CTextView* t = field("name");
    CWindowSharedData* shared =
        dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    shared->updateTime();
    const double now = t->getTime();
    focus(t);
    ASSERT_NE(keyboardOf(t), nullptr);
    EXPECT_NEAR(window()->focusLostGuard(), now + 0.2, 0.05);
    ASSERT_EQ(takeMessage(window()->runEventNoArgs(CString("focus-lost"))), "");
    EXPECT_TRUE(t->isFocused());
}

} // namespace

namespace {

using KeyboardLayoutTest = VirtualKeyboardTest;

// The full keyboard at scale 1: keys 26 x 24 in rows centred in their group (inner border 5 left
// and right, 3 top and bottom), the groups side by side inside the 1-pixel border of "main", the
// caps key over the alpha group at 5, 75 and the space bar 140 wide, each decoration matched over
// its group.
TEST_F(KeyboardLayoutTest, KeysRowsAndGroupsTakeTheirPlaces) {
    CTextView* t = field("name");
    focus(t);
    CObject* keyboard = keyboardOf(t);
    ASSERT_NE(keyboard, nullptr);
    auto rect = [&](const char* path) {
        auto* v = dynamic_cast<CView*>(*path ? keyboard->findObject(CString::concat(CString("."), path))
                                             : keyboard);
        EXPECT_TRUE(v && v->area()) << path;
        if (!v || !v->area()) return std::vector<double>{};
        const CLayoutRect& r = v->area()->totalRect();
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    const double alphaW = 10 * 26 + 2 * 5, digitsW = 3 * 26 + 2 * 5, specialW = 75 + 2 * 5,
                 groupH = 4 * 24 + 2 * 3;
    EXPECT_EQ(rect(""), (std::vector<double>{0, 0, 1 + alphaW + digitsW + specialW + 1, groupH + 2}));
    EXPECT_EQ(rect("main.alpha"), (std::vector<double>{1, 1, alphaW, groupH}));
    EXPECT_EQ(rect("main.framex2-alpha"), rect("main.alpha"));
    EXPECT_EQ(rect("main.alpha.q"), (std::vector<double>{6, 4, 26, 24}));
    EXPECT_EQ(rect("main.alpha.w"), (std::vector<double>{6 + 26, 4, 26, 24}));
    // Nine keys centred under ten, seven under ten.
    EXPECT_EQ(rect("main.alpha.a"), (std::vector<double>{6 + (260 - 9 * 26) / 2.0, 4 + 24, 26, 24}));
    EXPECT_EQ(rect("main.alpha.z"), (std::vector<double>{6 + (260 - 7 * 26) / 2.0, 4 + 48, 26, 24}));
    EXPECT_EQ(rect("main.alpha.space"), (std::vector<double>{6 + (260 - 140) / 2.0, 4 + 72, 140, 24}));
    const std::vector<double> caps = rect("main.alpha.caps");
    ASSERT_EQ(caps.size(), 4u);
    EXPECT_EQ(caps[0], 1 + 5.0);
    EXPECT_EQ(caps[1], 1 + 75.0);
    EXPECT_GT(caps[2], 0.0); // as wide as its label
    EXPECT_EQ(rect("main.digits"), (std::vector<double>{1 + alphaW, 1, digitsW, groupH}));
    EXPECT_EQ(rect("main.digits.7"), (std::vector<double>{1 + alphaW + 5, 4, 26, 24}));
    EXPECT_EQ(rect("main.digits.dot"), (std::vector<double>{1 + alphaW + 5, 4 + 72, 26, 24}));
    EXPECT_EQ(rect("main.special"), (std::vector<double>{1 + alphaW + digitsW, 1, specialW, groupH}));
    EXPECT_EQ(rect("main.special.cancel"), (std::vector<double>{1 + alphaW + digitsW + 5, 4 + 72, 75, 24}));
}

} // namespace

} // namespace virtualkeyboardtest
