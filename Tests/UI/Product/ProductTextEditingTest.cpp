// Editing in the product's edit box (the template "ui:editbox-popup": a readout at the top of its
// area in the base font) on a hosted product instance: a text of two lines takes the keys and the
// copy that follow a select-all, however editing began.
#include "ProductEditorHost.h"

#include "Core/App/CClipboard.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>

namespace producttexteditingtest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class ProductTextEditing : public test::ProductEditorHost {
protected:
    CReadOut* editBox(const char* name, const char* title) {
        auto* main = find<CView>("ui.main-window");
        CAttrMap attrs;
        attrs.findOrInsertCStr("title")->value.setTextCStr(title);
        CObject* made = nullptr;
        EXPECT_EQ(
            takeMessage(main->createChild(made, CString("ui:editbox-popup"), CString(name), true, &attrs)),
            "");
        run(0.05);
        return made ? dynamic_cast<CReadOut*>(made->findChild(CString("readout"))) : nullptr;
    }
    void focus(CView* view, bool isTab) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setText(view->getFullName());
        p.findOrInsertCStr("is-tab")->value.setInt(isTab ? 1 : 0);
        ASSERT_EQ(takeMessage(view->getWindow()->runEvent(CString("change-key-focus"), p)), "");
        run(0.05);
    }
    void key(CView* view, int32_t code) {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt(code);
        ASSERT_EQ(takeMessage(view->runEvent(CString("key-press"), p)), "");
    }
};

// The two lines of "ab", a line feed and "cd": the first line's top lies below 0 (its top is
// centred in its rounded-up height). Focus by Tab selects all; a click on the second line, then
// the select-all key, likewise. The caret goes to the end of the first line, the copy takes both
// lines, and a typed letter replaces them.
TEST_F(ProductTextEditing, ATwoLineTextTakesKeysAfterSelectAll) {
    const struct {
        const char* name;
        bool byTab;
    } entries[] = {{"tab", true}, {"select-all-key", false}};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        CReadOut* box = editBox(entry.name, "ab\ncd");
        ASSERT_NE(box, nullptr);
        CTextWrapper* text = box->textModel();
        text->update();
        ASSERT_EQ(text->lineCount(), 2);
        ASSERT_GT(text->lineAt(0)->top, 0.0);
        focus(box, entry.byTab);
        if (!entry.byTab) {
            // The click that gave the focus puts the caret on the second line.
            CAttrMap press;
            press.findOrInsertCStr("x")->value.setDouble(5);
            press.findOrInsertCStr("y")->value.setDouble(text->lineAt(1)->top + 2);
            ASSERT_EQ(takeMessage(box->runEvent(CString("mouse-press"), press)), "");
            ASSERT_EQ(text->paragraphOf(text->caret()), 0);
            key(box, CTextWrapper::kKeySelectAll);
        }
        // The caret ends the first line.
        EXPECT_EQ(text->paragraphOf(text->caret()), 0);
        EXPECT_EQ(text->caret().index, 2);
        setClipboardText(CString("before"));
        key(box, CTextWrapper::kKeyCopy);
        CString copied;
        getClipboardText(copied);
        EXPECT_EQ(str(copied), "ab[BR]cd");
        key(box, 'x');
        ASSERT_EQ(text->paragraphCount(), 1);
        EXPECT_EQ(str(text->paragraphText(0)), "x");
    }
}

} // namespace

} // namespace producttexteditingtest
