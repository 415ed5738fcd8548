// The colour picker of the product's colour editor on the product's editor and palette: loading
// the selected list item, the rows a colour's features show, the slider and check-box writes on
// the update tick, the square and the hue strip through the "Web Color" text, and the undo entry
// an edit makes. A tick with no colour and a colour with an empty brightness range are handled.
#include "UI/Support/ReadOutSupport.h"

#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Colors/CDynamicColor.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

namespace colorpickertest {

namespace {

using namespace readouttest;

class ColorPickerTest : public ProductEditorRig {
protected:
    void SetUp() override {
        ProductEditorRig::SetUp();
        if (HasFatalFailure()) return;
        picker = dynamic_cast<CColorPicker*>(
            add(root, "ui:color-editor", "cp-editor",
                {{"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"}}));
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(layout(), "");
        poll();
    }
    template <class T>
    T* at(const char* path) {
        return dynamic_cast<T*>(picker->findObject(CString(path)));
    }
    CTextView* list() { return at<CTextView>(".color-selector.list"); }
    CTextView* readout() { return at<CTextView>(".color-editor.color-frame.tone-editor.editbox.readout"); }
    CUIParam* sliderParam(const char* row) {
        return at<CUIParam>((std::string(".color-editor.color-frame.") + row + ".slider.ui-param").c_str());
    }
    CView* row(const char* name) {
        return at<CView>((std::string(".color-editor.color-frame.") + name).c_str());
    }
    CButton* checkbox() { return at<CButton>(".color-editor.color-frame.enabled-checkbox.checkbox.button"); }
    CDynamicColor* paletteColor(const char* name) {
        return dynamic_cast<CDynamicColor*>(
            editor->findObject(CString((std::string("ui.palette.") + name).c_str())));
    }
    // Selects the list item of a colour (or the item at index) and lets the picker hear it.
    void selectIndex(int32_t index) {
        list()->textModel()->setSelectedParagraph(index);
        ASSERT_EQ(takeMessage(picker->runEventNoArgs(CString("color-index-update"))), "");
    }
    int32_t indexOf(const char* name) {
        auto* values = dynamic_cast<CValueList*>(editor->findObject(CString("ui.palette.color-list")));
        if (!values) return -1;
        for (int32_t i = 0; i < values->items().count(); ++i) {
            CStringArray pieces;
            values->items()[i].split(U';', pieces, true, false);
            if (pieces.count() == 2 && str(pieces[1]) == name) return i;
        }
        return -1;
    }
    void select(const char* name) {
        const int32_t i = indexOf(name);
        ASSERT_GE(i, 0) << name;
        selectIndex(i);
    }
    void tick() { ASSERT_EQ(takeMessage(picker->runEventNoArgs(CString("update-timer"))), ""); }
    // A slider moved by the user: its shared value, then its event.
    void moveSlider(const char* rowName, double v) {
        CUIParam* p = sliderParam(rowName);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(takeMessage(p->setAttrDouble(CString("shared-attribute-value"), v, true)), "");
        ASSERT_EQ(takeMessage(p->sendEventNoArgs(CString("value-changed"), false)), "");
    }
    double shown(const char* rowName) {
        return sliderParam(rowName)->getAttrDouble("shared-attribute-value");
    }
    // A press, moves and release in the picker at points of the square (units from its corner).
    std::string mouse(const char* event, CView* target, double ux, double uy) {
        const CLayoutRect& p = picker->area()->totalRect();
        const CLayoutRect& t = target->area()->totalRect();
        const double s = picker->area()->totalScale();
        CAttrMap args = eventArgs({{"x", t.x - p.x + ux * s}, {"y", t.y - p.y + uy * s}});
        return takeMessage(picker->runEvent(CString(event), args));
    }
    CView* grad() { return at<CView>(".color-editor.grad-frame.grad"); }
    CView* ring() { return at<CView>(".color-editor.grad-frame.grad.selector"); }
    CView* marker() { return at<CView>(".color-editor.spec-frame.spec.selector"); }
    double ringLeft() { return ring()->area()->value(CViewArea::kOuterLeft) / picker->area()->totalScale(); }
    double ringTop() { return ring()->area()->value(CViewArea::kOuterTop) / picker->area()->totalScale(); }

    CColorPicker* picker = nullptr;
};

TEST_F(ColorPickerTest, TheAuthoredEditorStartsOnItsFirstColour) {
    ASSERT_NE(list(), nullptr);
    ASSERT_NE(readout(), nullptr);
    ASSERT_NE(checkbox(), nullptr);
    for (const char* r : {"contrast-slider", "opacity-slider", "brightness-slider"})
        ASSERT_NE(sliderParam(r), nullptr) << r;
    EXPECT_EQ(list()->textModel()->selectedParagraph(), 1);
    ASSERT_NE(picker->resolveColor(), nullptr);
    EXPECT_EQ(str(picker->resolveColor()->shortName), "Background");
    EXPECT_EQ(str(readout()->getAttrString("title")), "1d2025");
}

// The "UI Color Editor" window is wide enough for the list, the square, the strip and the rows
// beside them: each row keeps its 70-unit caption and its whole control (the "Web Color" box 70
// units, the sliders 140) inside the picker.
TEST_F(ColorPickerTest, EveryRowOfTheWindowHasRoomForItsCaptionAndItsControl) {
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(takeMessage(shared->openWindow(CString("ui.main-window"), CString("ui:win-color-editor"),
                                             CString("color-editor-window"), nullptr, CString(), false)),
              "");
    auto* window = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.color-editor-window")));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(takeMessage(window->updateLayout()), "");
    auto* authored = dynamic_cast<CColorPicker*>(window->findObject(CString(".picker")));
    ASSERT_NE(authored, nullptr);
    const double s = authored->area()->totalScale();
    const CLayoutRect& p = authored->area()->totalRect();
    const struct {
        const char* path;
        double width;
    } controls[] = {{".color-editor.color-frame.tone-editor.editbox", 70},
                    {".color-editor.color-frame.contrast-slider.slider", 140},
                    {".color-editor.color-frame.opacity-slider.slider", 140},
                    {".color-editor.color-frame.brightness-slider.slider", 140},
                    {".color-editor.color-frame.contrast-slider.label", 70}};
    for (const auto& c : controls) {
        auto* v = dynamic_cast<CView*>(authored->findObject(CString(c.path)));
        ASSERT_NE(v, nullptr) << c.path;
        const CLayoutRect& r = v->area()->totalRect();
        EXPECT_EQ(r.width, c.width * s) << c.path;
        EXPECT_LE(r.x + r.width, p.x + p.width) << c.path;
    }
}

// The colour list of the editor and of the window shows its headings (unavailable items, dimmed
// to 0.33, not hidden) and its selected item in the palette's selection colours, so the selected
// colour's name stays readable on the selection fill.
TEST_F(ColorPickerTest, TheColourListShowsItsHeadingsAndItsSelectedItem) {
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(takeMessage(shared->openWindow(CString("ui.main-window"), CString("ui:win-color-editor"),
                                             CString("color-editor-window"), nullptr, CString(), false)),
              "");
    auto* windowList = dynamic_cast<CTextView*>(
        editor->findObject(CString("ui.main-window.color-editor-window.picker.color-selector.list")));
    ASSERT_NE(windowList, nullptr);
    auto* palette = dynamic_cast<CDynamicPalette*>(editor->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    for (CTextView* l : {list(), windowList}) {
        SCOPED_TRACE(str(l->getFullName()));
        EXPECT_DOUBLE_EQ(l->getAttrDouble("disabled-paragraph-opacity"), 0.33);
        CViewColorTable* table = l->colorTable();
        ASSERT_NE(table, nullptr);
        table->update();
        // Slots 0, 1 and 2: the hovered row's fill, the selection's fill and its text.
        const char* names[] = {"HoveredParagraph", "Selection", "SelectionText"};
        for (int32_t slot = 0; slot < 3; ++slot) {
            CColor* wanted = palette->getColor(CString(names[slot]), 0.0);
            ASSERT_NE(wanted, nullptr) << names[slot];
            EXPECT_EQ(table->getColor(slot), wanted) << names[slot];
        }
    }
}

// The palette has more colours than the list has rows: the list, written from the left, shows its
// vertical scroll bar, and the wheel scrolls it through the bar until the last colour is in view,
// where a click selects it and the picker takes it. In the editor's template and in the window.
TEST_F(ColorPickerTest, TheListScrollsToItsLastColourWhichAClickSelects) {
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(takeMessage(shared->openWindow(CString("ui.main-window"), CString("ui:win-color-editor"),
                                             CString("color-editor-window"), nullptr, CString(), false)),
              "");
    auto* window = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.color-editor-window")));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(takeMessage(window->updateLayout()), "");
    auto* authored = dynamic_cast<CColorPicker*>(window->findObject(CString(".picker")));
    ASSERT_NE(authored, nullptr);
    auto* values = dynamic_cast<CValueList*>(editor->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(values, nullptr);
    const int32_t last = values->items().count() - 1;
    CStringArray pieces;
    values->items()[last].split(U';', pieces, true, false);
    ASSERT_EQ(pieces.count(), 2);
    const std::string lastColour = str(pieces[1]);

    for (CColorPicker* p : {picker, authored}) {
        SCOPED_TRACE(str(p->getFullName()));
        auto* l = dynamic_cast<CTextView*>(p->findObject(CString(".color-selector.list")));
        ASSERT_TRUE(l && l->area());
        EXPECT_EQ(str(l->getAttrString("text-alignment")), "left");
        auto* bar = dynamic_cast<CScrollerBar*>(l->findVScrollerBar());
        ASSERT_TRUE(bar && bar->area());
        const double s = l->area()->totalScale();
        const double ratio = l->getAttrDouble("ratio-y");
        ASSERT_GT(ratio, 0.0);
        ASSERT_LT(ratio, 0.5);
        EXPECT_EQ(l->getAttrDouble("offset-y"), 0.0);
        // The bar is shown, 22 units wide, beside the rows.
        EXPECT_NEAR(bar->area()->totalRect().width, 22 * s, 1e-9);
        // The wheel over the list scrolls it through its bar, half a window a step, down to its end.
        CAttrMap wheel = eventArgs({{"x", 40 * s}, {"y", 40 * s}, {"delta", -1}});
        for (int step = 0; step < 40 && l->getAttrDouble("offset-y") < 1.0 - ratio - 1e-9; ++step)
            ASSERT_EQ(takeMessage(l->runEvent(CString("mouse-wheel"), wheel)), "");
        poll();
        EXPECT_NEAR(l->getAttrDouble("offset-y"), 1.0 - ratio, 1e-9);
        EXPECT_NEAR(bar->offset(), 1.0 - ratio, 1e-9);
        // The last row is the list's bottom row: a click half a row above the bottom selects it.
        const CLayoutRect& r = l->area()->totalRect();
        CAttrMap click = eventArgs({{"x", 40 * s}, {"y", r.height - 6 * s}});
        ASSERT_EQ(takeMessage(l->runEvent(CString("mouse-press"), click)), "");
        ASSERT_EQ(takeMessage(l->runEvent(CString("mouse-release"), click)), "");
        poll();
        EXPECT_EQ(l->textModel()->selectedParagraph(), last);
        ASSERT_NE(p->resolveColor(), nullptr);
        EXPECT_EQ(str(p->resolveColor()->shortName), lastColour);
    }
}

TEST_F(ColorPickerTest, AHeadingChangesNothingAColourItemBindsItsName) {
    select("Panel");
    ASSERT_NE(picker->resolveColor(), nullptr);
    EXPECT_EQ(picker->resolveColor(), paletteColor("Panel"));
    selectIndex(0); // "General"
    EXPECT_EQ(picker->resolveColor(), paletteColor("Panel"));
    EXPECT_EQ(str(readout()->getAttrString("title")), "2c3139");
    select("Alarm");
    EXPECT_EQ(picker->resolveColor(), paletteColor("Alarm"));
    EXPECT_EQ(str(readout()->getAttrString("title")), "d9534f");
}

TEST_F(ColorPickerTest, ASwitchColourShowsTheEnableRowAndWritesTheRangeEndsOnTheTick) {
    select("FlatPanels");
    EXPECT_EQ(row("brightness-slider")->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(row("enabled-checkbox")->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(row("enabled-checkbox")->getAttrDouble("opacity"), 1.0);
    EXPECT_EQ(grad()->getAttrDouble("opacity"), 0.0);
    EXPECT_EQ(at<CView>(".color-editor.spec-frame.spec")->getAttrDouble("opacity"), 0.0);
    EXPECT_EQ(ring()->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(marker()->getAttrInt("is-hidden"), 1);
    for (const char* r : {"contrast-slider", "opacity-slider", "tone-editor"})
        EXPECT_EQ(row(r)->getAttrDouble("opacity"), 0.0) << r;
    EXPECT_TRUE(checkbox()->isActive()); // brightness 60
    ASSERT_EQ(takeMessage(checkbox()->setAttrInt(CString("is-active"), 0, true)), "");
    tick();
    EXPECT_EQ(paletteColor("FlatPanels")->getAttrDouble("brightness"), -5.0);
    ASSERT_EQ(takeMessage(checkbox()->setAttrInt(CString("is-active"), 1, true)), "");
    tick();
    EXPECT_EQ(paletteColor("FlatPanels")->getAttrDouble("brightness"), 60.0);
}

TEST_F(ColorPickerTest, AToneColourWithoutBrightnessShowsSquareAndStrip) {
    CDynamicColor* c = paletteColor("Glyph");
    ASSERT_NE(c, nullptr);
    c->isBrightnessEditable = false; // "tco"
    select("Glyph");
    EXPECT_EQ(row("brightness-slider")->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(row("brightness-slider")->getAttrDouble("opacity"), 0.0);
    EXPECT_EQ(row("enabled-checkbox")->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(grad()->getAttrDouble("opacity"), 1.0);
    EXPECT_EQ(ring()->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(marker()->getAttrInt("is-hidden"), 0);
}

TEST_F(ColorPickerTest, BrightnessAndContrastSlidersMapOntoTheColoursRange) {
    CDynamicColor* c = paletteColor("Panel");
    ASSERT_NE(c, nullptr);
    c->editableBrightnessMin = -25;
    c->editableBrightnessMax = 25;
    ASSERT_EQ(takeMessage(c->setAttrDouble(CString("brightness"), -40, true)), "");
    ASSERT_EQ(takeMessage(c->setAttrDouble(CString("contrast"), 0.75, true)), "");
    select("Panel");
    EXPECT_EQ(shown("brightness-slider"), 0.0);
    EXPECT_DOUBLE_EQ(shown("contrast-slider"), 0.25);
    struct Case {
        double slider;
        int brightness;
    } cases[] = {{0.7, 10}, {0.2345, -13}, {1.0, 25}, {0.0, -25}};
    for (const Case& k : cases) {
        moveSlider("brightness-slider", k.slider);
        tick();
        EXPECT_EQ(c->getAttrDouble("brightness"), k.brightness) << k.slider;
    }
    moveSlider("contrast-slider", 0.4);
    tick();
    EXPECT_DOUBLE_EQ(c->getAttrDouble("contrast"), 0.6);
}

// An empty brightness range would divide by zero: the slider shows its start and a write takes
// the range's one value.
TEST_F(ColorPickerTest, AnEmptyBrightnessRangeShowsTheSliderAtZeroAndWritesTheMinimum) {
    CDynamicColor* c = paletteColor("Panel");
    ASSERT_NE(c, nullptr);
    c->editableBrightnessMin = 10;
    c->editableBrightnessMax = 10;
    ASSERT_EQ(takeMessage(c->setAttrDouble(CString("brightness"), 30, true)), "");
    select("Panel");
    EXPECT_EQ(shown("brightness-slider"), 0.0);
    moveSlider("brightness-slider", 0.8);
    tick();
    EXPECT_EQ(c->getAttrDouble("brightness"), 10.0);
}

TEST_F(ColorPickerTest, TheSquareAndTheStripReachTheToneThroughTheHexText) {
    select("Panel");
    CDynamicColor* c = paletteColor("Panel");
    // Red hue: the strip's top.
    CView* spec = at<CView>(".color-editor.spec-frame.spec");
    ASSERT_EQ(mouse("mouse-press", spec, 5, 0), "");
    ASSERT_EQ(mouse("mouse-release", spec, 5, 0), "");
    EXPECT_EQ(picker->hue(), 1.0);
    ASSERT_EQ(mouse("mouse-press", grad(), 128, 64), "");
    EXPECT_TRUE(picker->isDraggingGrad());
    EXPECT_DOUBLE_EQ(picker->gradSaturation(), 0.5);
    EXPECT_DOUBLE_EQ(picker->gradValue(), 0.75);
    ASSERT_EQ(mouse("mouse-release", grad(), 128, 64), "");
    const size_t steps = undoSteps();
    tick();
    poll();
    EXPECT_EQ(str(readout()->getAttrString("title")), "bf6060");
    EXPECT_EQ(str(c->getAttrString("tone")), "bf6060");
    EXPECT_EQ(undoSteps(), steps + 1);
    // The selectors stay where the user put them.
    EXPECT_DOUBLE_EQ(picker->gradSaturation(), 0.5);
}

TEST_F(ColorPickerTest, HexTextPlacesTheSelectors) {
    select("Panel");
    struct Case {
        const char* text;
        double ringLeft, ringTop, markerTop;
    } cases[] = {{"ff0000", 241, -15, 0}, {"FFFFFF", -15, -15, -256}, {"000000", -15, 241, -256}};
    for (const Case& k : cases) {
        ASSERT_EQ(takeMessage(readout()->setAttr(CString("title"), CString(k.text), true)), "");
        picker->syncSelectorsFromHex();
        EXPECT_NEAR(ringLeft(), k.ringLeft, 1e-9) << k.text;
        EXPECT_NEAR(ringTop(), k.ringTop, 1e-9) << k.text;
        if (std::string(k.text) == "ff0000") {
            EXPECT_EQ(picker->hue(), 0.0);
            EXPECT_NEAR(marker()->area()->value(CViewArea::kOuterTop), 0.0, 1e-9);
        }
    }
    // Typed text reaches the colour; upper case is taken.
    ASSERT_EQ(takeMessage(readout()->setAttr(CString("title"), CString("A0B1C2"), true)), "");
    ASSERT_EQ(takeMessage(picker->runEventNoArgs(CString("color-readout-changed"))), "");
    EXPECT_EQ(str(paletteColor("Panel")->getAttrString("tone")), "A0B1C2");
}

// The ring is drawn around the picked point: its view's corner lies 15 units above and left of
// the point, and the ring's image has its centre 15 units into the view. "ff0000" picks the
// square's top-right corner (256, 0), "000000" its bottom-left (0, 256).
TEST_F(ColorPickerTest, TheRingIsDrawnAroundThePickedPoint) {
    select("Panel");
    CView* r = ring();
    ASSERT_NE(r->imageSet(), nullptr);
    const CImage* image = r->imageSet()->image(r->imageSet()->findRange(CString("selector")));
    ASSERT_TRUE(image && image->layerCount() > 0);
    const CImageLayer* layer = image->layer(0);
    const double cx = (layer->offsetX + layer->width * 0.5) * layer->invScale;
    const double cy = (layer->offsetY + layer->height * 0.5) * layer->invScale;
    const struct {
        const char* text;
        double x, y;
    } cases[] = {
        {"ff0000", 256, 0}, {"000000", 0, 256}, {"bf6060", 256 * 95.0 / 191.0, 256 * (1 - 191.0 / 255)}};
    for (const auto& k : cases) {
        ASSERT_EQ(takeMessage(readout()->setAttr(CString("title"), CString(k.text), true)), "");
        picker->syncSelectorsFromHex();
        // The view lies on whole pixels.
        EXPECT_NEAR(ringLeft() + cx, k.x, 0.5) << k.text;
        EXPECT_NEAR(ringTop() + cy, k.y, 0.5) << k.text;
    }
}

TEST_F(ColorPickerTest, ThePressOfAColourWithoutToneDoesNothingAndDraggingPinsTheRing) {
    select("FlatPanels");
    ASSERT_EQ(mouse("mouse-press", grad(), 100, 100), "");
    EXPECT_FALSE(picker->isDraggingGrad());
    EXPECT_FALSE(picker->isHexPending());
    ASSERT_EQ(mouse("mouse-release", grad(), 100, 100), "");
    select("Panel");
    ASSERT_EQ(mouse("mouse-press", grad(), 100, 100), "");
    ASSERT_EQ(mouse("mouse-move", grad(), 400, -50), "");
    EXPECT_EQ(picker->gradSaturation(), 1.0);
    EXPECT_EQ(picker->gradValue(), 1.0);
    EXPECT_NEAR(ringLeft(), 241, 1e-9);
    EXPECT_NEAR(ringTop(), -15, 1e-9);
    ASSERT_EQ(mouse("mouse-release", grad(), 400, -50), "");
    EXPECT_FALSE(picker->isDraggingGrad());
}

// The "Web Color" box is where a user types a colour: a press gives it the key focus as the window
// gives it to a focusable view and selects its text, so typing replaces it; it takes hex digits
// (others and a seventh digit are refused) and Return hands the text to the colour. In the
// editor's template and in the window's copy of it.
TEST_F(ColorPickerTest, TheWebColourBoxTakesTypedHexDigits) {
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(takeMessage(shared->openWindow(CString("ui.main-window"), CString("ui:win-color-editor"),
                                             CString("color-editor-window"), nullptr, CString(), false)),
              "");
    auto* window = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.color-editor-window")));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(takeMessage(window->updateLayout()), "");
    auto* authored = dynamic_cast<CColorPicker*>(window->findObject(CString(".picker")));
    ASSERT_NE(authored, nullptr);
    const struct {
        const char* what;
        CColorPicker* picker;
        const char* colour;
        const char* typed;
        const char* tone;
    } cases[] = {{"template", picker, "Panel", "A0g-B1C2FF", "A0B1C2"},
                 {"window", authored, "Background", "12x34ab9", "1234ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* box = dynamic_cast<CTextView*>(
            c.picker->findObject(CString(".color-editor.color-frame.tone-editor.editbox.readout")));
        ASSERT_NE(box, nullptr);
        if (c.picker == picker) select(c.colour);
        ASSERT_EQ(str(c.picker->resolveColor()->shortName), c.colour);
        ASSERT_EQ(takeMessage(shared->setKeyFocus(box, false)), "");
        ASSERT_EQ(str(shared->keyFocusViewName()), str(box->getFullName()));
        auto key = [&](int32_t code) {
            CAttrMap p;
            p.findOrInsertCStr("keycode")->value.setInt(code);
            return takeMessage(box->runEvent(CString("key-press"), p));
        };
        for (const char* t = c.typed; *t; ++t) ASSERT_EQ(key(int32_t(*t)), "");
        ASSERT_EQ(key(CTextWrapper::kKeyReturn), "");
        EXPECT_EQ(str(shared->keyFocusViewName()), "");
        EXPECT_EQ(str(paletteColor(c.colour)->getAttrString("tone")), c.tone);
    }
}

// The palette's stored setting while the square is dragged: every tick recolours the palette and
// hands its data to the settings store at once (its listeners are the other editors of the
// process), while the settings file, what the next load reads, is written when the drag ends, or
// when a window closes on a drag cut short.
TEST_F(ColorPickerTest, ADragStoresThePaletteOnTheDiskWhenItEndsOrItsWindowCloses) {
    struct CHeard : CAppDataListener<int> {
        ~CHeard() override { clearNotifier(); }
        void onUpdate(const CUpdateRecord*) override { ++count; }
        int count = 0;
    };
    CAppDataLocal* store = appDataLocal();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(takeMessage(store->flushPendingWrites()), "");
    const CString item("uicolor-palette");
    auto bytes = [&](CAppData& from) {
        CByteBuffer b;
        from.getData(item, b, CAppData::kTagData, false);
        return std::vector<uint8_t>(b.data(), b.data() + b.size());
    };
    // What the next load of the library reads from the disk.
    auto nextLoad = [&] {
        CAppData fresh(store->relativeFolder(), store->bundleSideFolder(), store->defaultPrefix());
        return bytes(fresh);
    };
    CHeard heard;
    heard.attach(store, item);

    select("Panel");
    const std::vector<uint8_t> before = nextLoad();
    ASSERT_EQ(mouse("mouse-press", grad(), 10, 100), "");
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(mouse("mouse-move", grad(), 10 + 10 * i, 100), "");
        tick();
        ASSERT_EQ(heard.count, i);
        EXPECT_EQ(str(paletteColor("Panel")->getAttrString("tone")), str(readout()->getAttrString("title")));
    }
    EXPECT_TRUE(store->hasPendingWrites());
    EXPECT_EQ(nextLoad(), before);
    EXPECT_NE(bytes(*store), before);
    // The release's last point is written on the next tick, and the file with it.
    ASSERT_EQ(mouse("mouse-move", grad(), 250, 120), "");
    ASSERT_EQ(mouse("mouse-release", grad(), 250, 120), "");
    tick();
    EXPECT_EQ(heard.count, 21);
    EXPECT_FALSE(store->hasPendingWrites());
    EXPECT_EQ(nextLoad(), bytes(*store));

    // The window's own picker, its drag cut short by the window's close.
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(takeMessage(shared->openWindow(CString("ui.main-window"), CString("ui:win-color-editor"),
                                             CString("color-editor-window"), nullptr, CString(), false)),
              "");
    auto* window = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window.color-editor-window")));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(takeMessage(window->updateLayout()), "");
    auto* authored = dynamic_cast<CColorPicker*>(window->findObject(CString(".picker")));
    ASSERT_NE(authored, nullptr);
    auto* square = dynamic_cast<CView*>(authored->findObject(CString(".color-editor.grad-frame.grad")));
    ASSERT_TRUE(square && square->area() && authored->area());
    const double s = authored->area()->totalScale();
    auto at = [&](const char* event, double ux) {
        CAttrMap args =
            eventArgs({{"x", square->area()->totalRect().x - authored->area()->totalRect().x + ux * s},
                       {"y", square->area()->totalRect().y - authored->area()->totalRect().y + 40 * s}});
        return takeMessage(authored->runEvent(CString(event), args));
    };
    ASSERT_EQ(at("mouse-press", 30), "");
    ASSERT_EQ(at("mouse-move", 60), "");
    ASSERT_EQ(takeMessage(authored->runEventNoArgs(CString("update-timer"))), "");
    EXPECT_TRUE(store->hasPendingWrites());
    const std::vector<uint8_t> last = bytes(*store);
    EXPECT_NE(nextLoad(), last);
    auto* renderer = dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer")));
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(takeMessage(shared->closeWindow(renderer)), "");
    run(0.2);
    EXPECT_FALSE(store->hasPendingWrites());
    EXPECT_EQ(nextLoad(), last);
}

// A tick with no colour bound does nothing and says so once, not at every tick.
TEST_F(ColorPickerTest, ATickWithoutAColourLogsOnce) {
    kel::test::CLogCapture capture;
    // A colour item whose colour does not exist.
    auto* values = dynamic_cast<CValueList*>(editor->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(values, nullptr);
    CStringArray items;
    for (int32_t i = 0; i < values->items().count(); ++i) items.add(values->items()[i]);
    items.addCStr("Gone;NoSuchColour");
    ASSERT_EQ(takeMessage(values->setValues(items)), "");
    selectIndex(items.count() - 1);
    moveSlider("opacity-slider", 0.3);
    for (int i = 0; i < 5; ++i) {
        moveSlider("opacity-slider", 0.3);
        tick();
    }
    int targetNull = 0;
    for (const std::string& l : capture.lines())
        if (l.find("target null") != std::string::npos) ++targetNull;
    EXPECT_EQ(targetNull, 1);
}

} // namespace

} // namespace colorpickertest
