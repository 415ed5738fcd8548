// The static spectrum editor's name fields, as the product's definitions make them, keep the
// digits of a name on every way a name reaches them: a predefined shape's name ("Combined
// (-4.5dB/oct)"), a loaded file's name (snap1.csv names its slot "snap1"), typed keys, pasted
// text (the "paste" event and the paste key) and the on-screen keyboard's digit keys. The field
// shows what the slot is named, and what the user typed or pasted is what the instance stores.
#include "ProductEditorHost.h"
#include "Support/TempFolder.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/App/CClipboard.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumStaticEditor.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spectrumnamedigitstest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

class SpectrumNameDigits : public test::ProductEditorWithStores {
protected:
    void SetUp() override {
        ProductEditorWithStores::SetUp();
        if (HasFatalFailure()) return;
        window = openWindow("open-specstatic-editor");
        ASSERT_FALSE(window.empty());
    }
    std::string row(int32_t slot) const {
        return window + ".c.v.title-frame.view" + std::to_string(slot) + ".";
    }
    CReadOutAlt* field(int32_t slot) {
        auto* f = find<CReadOutAlt>(row(slot) + "cmd.name-frame.name");
        EXPECT_NE(f, nullptr) << slot;
        return f;
    }
    // The slot's name as the instance holds it.
    std::string stored(int32_t slot) {
        return str(param("plugin.modMain.modHalmira.specstatic-params.name")->getText(0, slot));
    }
    static std::string shown(CReadOutAlt* f) { return f ? str(f->text()) : "<no field>"; }
    void settle() {
        poll();
        run(0.1);
    }
    // The key focus by Tab, which selects the whole name, as the user tabs into the field.
    void focus(CReadOutAlt* f) {
        CAttrMap p;
        p.findOrInsertCStr("key-focus-view")->value.setText(f->getFullName());
        p.findOrInsertCStr("is-tab")->value.setInt(1);
        ASSERT_EQ(takeMessage(f->getWindow()->runEvent(CString("change-key-focus"), p)), "");
        run(0.1);
    }
    void key(CReadOutAlt* f, int32_t code) {
        CAttrMap p;
        p.findOrInsertCStr("keycode")->value.setInt(code);
        ASSERT_EQ(takeMessage(f->runEvent(CString("key-press"), p)), "");
    }
    void blur(CReadOutAlt* f) {
        ASSERT_EQ(takeMessage(f->releaseKeyFocus()), "");
        settle();
    }
    // Fills the slot with a predefined shape, as its "Predef" list's pick does: a name field
    // edits a slot that holds a spectrum.
    void fill(int32_t slot, int32_t shape = 0) {
        auto* shapes = find<CValueList>(window + ".snapshot-predefs");
        ASSERT_NE(shapes, nullptr);
        CAttrMap pick;
        pick.findOrInsertCStr("index")->value.setInt(shape);
        pick.findOrInsertCStr("text")->value.setText(shapes->titles()[shape]);
        ASSERT_EQ(
            takeMessage(find<CObject>(row(slot) + "cmd.predef")->runEvent(CString("popup-result"), pick)),
            "");
        settle();
    }
    // A click on a key of the keyboard window the field opened.
    void pressKey(const CString& keyboard, const char* name) {
        auto* k = find<CView>(str(keyboard) + ".^main." + name);
        ASSERT_NE(k, nullptr) << name;
        for (const char* event : {"mouse-press", "mouse-release"}) {
            CAttrMap p;
            p.findOrInsertCStr("x")->value.setDouble(3);
            p.findOrInsertCStr("y")->value.setDouble(3);
            p.findOrInsertCStr("button")->value.setInt(76);
            ASSERT_EQ(takeMessage(k->runEvent(CString(event), p)), "");
        }
    }

    std::string window;
    test::CTempFolder folder{"spectrum-name-digits"};
};

// A predefined shape names its slot after the editor's own list: the field shows that name whole.
TEST_F(SpectrumNameDigits, APredefinedShapesNameKeepsItsDigits) {
    auto* shapes = find<CValueList>(window + ".snapshot-predefs");
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(shapes->titles().count(), 8);
    for (int32_t shape : {1, 3, 7}) {
        SCOPED_TRACE(shape);
        const std::string name = str(shapes->titles()[shape]);
        fill(0, shape);
        EXPECT_EQ(stored(0), name);
        EXPECT_EQ(shown(field(0)), name);
    }
    EXPECT_EQ(shown(field(0)), "Combined (-4.5dB/oct)");
}

// A spectrum file names the slot it is loaded into after itself, without its extension.
TEST_F(SpectrumNameDigits, ALoadedFilesNameKeepsItsDigits) {
    CAudioVizDataSpectrum record;
    record.sampleRate = 48000.0;
    record.blockSize = 2048;
    record.values.setCount(1025);
    for (int32_t i = 0; i < 1025; ++i) record.values[i] = 0.01;
    ASSERT_EQ(takeMessage(CSpectrumStaticEditor::writeToCSVFile(CString(folder.file("snap1.csv").c_str()),
                                                                record, CString("L"))),
              "");
    CAttrMap p;
    p.findOrInsertCStr("slot-index")->value.setInt(1);
    p.findOrInsertCStr("path")->value.setText(CString((folder.path() + "/").c_str()));
    p.findOrInsertCStr("filename")->value.setTextCStr("snap1.csv");
    ASSERT_EQ(takeMessage(find<CObject>(window)->runEvent(CString("perform-spectrum-load"), p)), "");
    settle();
    EXPECT_EQ(stored(1), "snap1");
    EXPECT_EQ(shown(field(1)), "snap1");
    // Focused and left without a key, the field writes nothing back.
    focus(field(1));
    blur(field(1));
    EXPECT_EQ(stored(1), "snap1");
}

// Typed keys, the "paste" event and the paste key: what the user gave is what the slot is named.
TEST_F(SpectrumNameDigits, TypedAndPastedDigitsReachTheSlot) {
    for (int32_t slot : {2, 3, 4}) fill(slot);
    CReadOutAlt* typed = field(2);
    ASSERT_NE(typed, nullptr);
    focus(typed);
    for (char32_t c : std::u32string(U"Kick 12 room2")) key(typed, int32_t(c));
    EXPECT_EQ(shown(typed), "Kick 12 room2");
    blur(typed);
    EXPECT_EQ(stored(2), "Kick 12 room2");

    CReadOutAlt* pasted = field(3);
    ASSERT_NE(pasted, nullptr);
    setClipboardText(CString("Hat 99"));
    ASSERT_EQ(takeMessage(pasted->runEventNoArgs(CString("paste"))), "");
    settle();
    EXPECT_EQ(stored(3), "Hat 99");
    EXPECT_EQ(shown(pasted), "Hat 99");

    // The paste key replaces the selection the Tab made.
    CReadOutAlt* keyed = field(4);
    ASSERT_NE(keyed, nullptr);
    setClipboardText(CString("Tom 808"));
    focus(keyed);
    key(keyed, CTextWrapper::kKeyPaste);
    blur(keyed);
    EXPECT_EQ(stored(4), "Tom 808");
    EXPECT_EQ(shown(keyed), "Tom 808");
}

// The full keyboard the name field opens types digits with its digit keys.
TEST_F(SpectrumNameDigits, TheKeyboardsDigitKeysTypeIntoTheName) {
    CObject* setting = editor->findObject(CString("ui.global-data.show-virtual-keyboard"));
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(takeMessage(setting->setAttr(CString("show-virtual-keyboard"), CString("true"), true)), "");
    fill(0);
    CReadOutAlt* f = field(0);
    ASSERT_NE(f, nullptr);
    focus(f);
    ASSERT_NE(f->localPopupWindow(), nullptr);
    const CString keyboard = *f->localPopupWindow();
    for (const char* name :
         {"alpha.caps", "alpha.q", "digits.1", "digits.dot", "digits.5", "alpha.caps", "alpha.k"})
        pressKey(keyboard, name);
    EXPECT_EQ(shown(f), "q1.5K");
    pressKey(keyboard, "special.ok");
    settle();
    EXPECT_EQ(stored(0), "q1.5K");
}

} // namespace

} // namespace spectrumnamedigitstest
