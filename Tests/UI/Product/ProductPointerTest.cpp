// The product's editor driven as an engineer drives it: pointer events go in at the surfaces of the
// headless display (through the translator, the hit tests and the window's routing), so what the
// definitions put in the pointer's way is part of what is tested. Covered: the presets menu's
// nested lists, the cursor readout and the wheel over the curve, the scale button's drag, the
// question before an EQ area is deleted, no error line while every popup and tool window is
// opened and hovered, the preset manager's rows renamed in place, and the change log's current
// step.
#include "ProductEditorHost.h"
#include "UI/Support/PresetViewsSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CClipboard.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/PlatformInput.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace productpointertest {

namespace {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// What no line of the log may hold while the windows are opened and used.
const char* const kFaults[] = {"Color not found", "Unable to", "not found", "rror", "nvalid", "NULL pointer"};

const char* const kMain = "ui.main-window";
const char* const kSurface = "ui.main-window.display-panel.control-surface";
const char* const kReadout = "ui.main-window.display-overlay.cursor-readout";
const char* const kGain = "plugin.modMain.modHalmira.eq-params.gain";

class ProductPointer : public test::ProductEditorWithStores {
protected:
    CView* view(const std::string& path) { return find<CView>(path); }

    // The screen position of the point (fx, fy) of a view's rectangle, or of row `row` of a text
    // view's list when row >= 0.
    bool locate(const std::string& path, double fx, double fy, double& x, double& y, int32_t row = -1) {
        CView* v = view(path);
        EXPECT_NE(v, nullptr) << path;
        if (!v || !v->area() || !v->getWindow() || !v->getWindow()->contentSurface()) return false;
        CLayoutRect rect = v->area()->totalRect();
        if (row >= 0) {
            auto* list = dynamic_cast<CTextView*>(v);
            CTextWrapper* text = list ? list->textModel() : nullptr;
            EXPECT_NE(text, nullptr) << path;
            if (!text) return false;
            text->update();
            EXPECT_LT(row, text->paragraphCount()) << path;
            if (row >= text->paragraphCount()) return false;
            const CTextParagraph& p = text->paragraph(row);
            const CTextLine* last = p.line(p.lineCount() - 1);
            rect.y += p.line(0)->top;
            rect.height = last->top + last->height - p.line(0)->top;
        }
        CWindowRenderer* window = v->getWindow();
        const double e = window->pixelScale() > 0.0 ? window->pixelScale() : 1.0;
        const platform::CRectD frame = window->contentSurface()->screenFrame();
        x = frame.x + (rect.x + fx * rect.width) / e;
        y = frame.y + (rect.y + fy * rect.height) / e;
        m_surface = window->contentSurface();
        return true;
    }
    void inject(platform::CPointerInput::Type type, int32_t button, double dx = 0.0, double dy = 0.0) {
        ASSERT_NE(m_surface, nullptr);
        platform::CPointerInput p;
        p.type = type;
        p.button = button;
        p.rootX = display.pointer().rootX + dx;
        p.rootY = display.pointer().rootY + dy;
        p.state = display.pointer().state;
        p.timeMs = loop.now() * 1000.0;
        if (type == platform::CPointerInput::kScroll) {
            p.scrollY = dx;
            p.rootX = display.pointer().rootX;
            p.rootY = display.pointer().rootY;
        }
        display.injectPointer(*m_surface, p);
        loop.runUntilIdle();
    }
    void moveTo(const std::string& path, double fx = 0.5, double fy = 0.5, int32_t row = -1) {
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(locate(path, fx, fy, x, y, row));
        platform::CPointerInput p;
        p.type = platform::CPointerInput::kMotion;
        p.rootX = x;
        p.rootY = y;
        p.state = display.pointer().state;
        p.timeMs = loop.now() * 1000.0;
        display.injectPointer(*m_surface, p);
        run(0.05);
    }
    void moveBy(double dx, double dy) {
        inject(platform::CPointerInput::kMotion, 0, dx, dy);
        run(0.02);
    }
    void press() { inject(platform::CPointerInput::kPress, 1); }
    void release() {
        inject(platform::CPointerInput::kRelease, 1);
        poll();
        run(0.1);
    }
    void click(const std::string& path, double fx = 0.5, double fy = 0.5, int32_t row = -1) {
        moveTo(path, fx, fy, row);
        press();
        release();
    }
    void wheel(double steps) {
        inject(platform::CPointerInput::kScroll, 0, steps);
        poll();
        run(0.1);
    }
    // The row of a list that shows text, -1 when none does.
    int32_t rowOf(const std::string& list, const std::string& text) {
        auto* v = find<CTextView>(list);
        CTextWrapper* model = v ? v->textModel() : nullptr;
        if (!model) return -1;
        model->update();
        for (int32_t i = 0; i < model->paragraphCount(); ++i)
            if (str(model->paragraphText(i)).find(text) != std::string::npos) return i;
        return -1;
    }

    // Keys typed into the window the pointer last went to, as a keyboard sends them.
    void type(const std::string& text) {
        ASSERT_NE(m_surface, nullptr);
        for (char c : text) {
            platform::CKeyInput key;
            key.keysym = uint32_t(static_cast<unsigned char>(c));
            key.text = std::string(1, c);
            display.injectKey(*m_surface, key);
            loop.runUntilIdle();
        }
    }
    void typeKey(uint32_t keysym) {
        ASSERT_NE(m_surface, nullptr);
        platform::CKeyInput key;
        key.keysym = keysym;
        display.injectKey(*m_surface, key);
        loop.runUntilIdle();
        poll();
        run(0.1);
    }
    // Opens a window of the main window by its command; its path, empty when none opened.
    std::string open(const char* command) {
        moveTo(kMain, 0.5, 0.5);
        EXPECT_EQ(takeMessage(view(kMain)->runCommand(CString(command), nullptr)), "");
        poll();
        run(0.2);
        const std::string path =
            "ui.main-window.popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        return view(path) ? path : std::string();
    }
    // Whether view a lies inside view b (window pixels, rounded).
    bool inside(const std::string& a, const std::string& b) {
        CView* va = view(a);
        CView* vb = view(b);
        if (!va || !vb || !va->area() || !vb->area()) return false;
        const CLayoutRect ra = va->area()->totalRect(), rb = vb->area()->totalRect();
        return std::lround(ra.x) >= std::lround(rb.x) && std::lround(ra.y) >= std::lround(rb.y) &&
               std::lround(ra.x + ra.width) <= std::lround(rb.x + rb.width) &&
               std::lround(ra.y + ra.height) <= std::lround(rb.y + rb.height) && ra.width > 0 &&
               ra.height > 0;
    }

    // As the graph reads it: a storage holds only the elements written so far.
    double stored(const std::string& name, int32_t element, int32_t group = 0) {
        return CAudioProcess::elementValue(param(name)->values(), group, element);
    }
    // A write as the host makes it; the editor hears it on its poll.
    void write(const std::string& name, int32_t element, double value) {
        CAudioParamUpdate update;
        update.group = 0;
        update.firstElement = element;
        update.elementCount = 1;
        update.elementSize = 1;
        update.isSingleGroup = param(name)->info()->isSingleGroup;
        update.isSingleElement = param(name)->info()->isSingleElement;
        update.values = &value;
        param(name)->applyUpdate(update, nullptr, CAudioParamChangeContext());
        poll();
        run(0.1);
    }
    std::string attr(const std::string& path, const char* name) {
        CObject* o = find<CObject>(path);
        return o ? str(o->getAttrString(CString(name))) : std::string("<missing>");
    }
    bool shown(const std::string& path) {
        CView* v = view(path);
        return v && v->area() && v->area()->isEffectivelyVisible();
    }

    platform::CSurface* m_surface = nullptr;
};

double ratioOfDb(double db) {
    return std::pow(10.0, db / 20.0);
}
double dbOfRatio(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Presets, then "Factory ROM" in the list, then a preset in the bank's own list: the preset is
// activated (its gains in the instance, one undo step) and both lists close.
TEST_F(ProductPointer, APresetPickedInTheBanksListLoadsItAndClosesBothLists) {
    click("ui.main-window.title-bar.presets");
    const std::string first = "ui.main-window.title-bar.presets.popup-1";
    ASSERT_NE(view(first), nullptr);
    const int32_t bank = rowOf(first + ".list", "Factory ROM");
    ASSERT_GE(bank, 0);
    click(first + ".list", 0.5, 0.5, bank);
    const std::string second = first + ".list.popup-2";
    ASSERT_NE(view(second), nullptr) << "the bank's presets open beside it";
    const int32_t preset = rowOf(second + ".list", "Vocal Presence");
    ASSERT_GE(preset, 0);
    const size_t before = undoTitles().size();
    click(second + ".list", 0.5, 0.5, preset);
    run(0.3);
    EXPECT_NEAR(stored(kGain, 1), ratioOfDb(-2.0), 1e-6);
    EXPECT_NEAR(stored(kGain, 2), ratioOfDb(3.0), 1e-6);
    ASSERT_EQ(undoTitles().size(), before + 1);
    EXPECT_EQ(undoTitles().back(), "ROM preset activate");
    EXPECT_EQ(view(first), nullptr) << "the first list closed";
    EXPECT_EQ(view(second), nullptr) << "the bank's list closed";
}

// Over the curve the readout shows where the pointer is, and the frequency it names is the one
// under the pointer on the display's logarithmic axis; off the curve it goes away. Over a band the
// wheel widens the band, one undo step, and the readout shows the new bandwidth.
TEST_F(ProductPointer, TheReadoutFollowsThePointerAndTheWheelWorksOverABand) {
    EXPECT_FALSE(shown(kReadout));
    moveTo(kSurface, 0.5, 0.5);
    ASSERT_TRUE(shown(kReadout)) << "nothing over the curve may take the pointer's moves";
    EXPECT_TRUE(shown(std::string(kReadout) + ".freq.x"));
    EXPECT_EQ(attr(std::string(kReadout) + ".freq.x", "title"), attr(kSurface, "curpos-x"));
    EXPECT_FALSE(attr(kSurface, "curpos-x").empty());
    EXPECT_EQ(attr(std::string(kReadout) + ".gain.y", "title"), "0.0") << "the flat curve's gain";
    // Every value with its unit; no point under the pointer, so no bandwidth shows.
    EXPECT_EQ(attr(std::string(kReadout) + ".freq.units-x", "title"), "Hz");
    EXPECT_EQ(attr(std::string(kReadout) + ".freq.cents", "title"), "ct");
    EXPECT_EQ(attr(std::string(kReadout) + ".gain.units-y", "title"), "dB");
    EXPECT_EQ(attr(std::string(kReadout) + ".level.y-alt", "title"), attr(kSurface, "curpos-y-alt"));
    EXPECT_EQ(attr(std::string(kReadout) + ".level.unit", "title"), "dB");
    EXPECT_EQ(view(std::string(kReadout) + ".bandwidth")->getAttrDouble("opacity"), 0.0);

    moveTo("ui.main-window.band-panel", 0.5, 0.5);
    EXPECT_FALSE(shown(kReadout)) << "off the curve";

    // Band 2 of the default curve, found by its point's number under it.
    const double bw = stored("plugin.modMain.modHalmira.eq-params.bw", 1);
    CView* surface = view(kSurface);
    ASSERT_NE(surface, nullptr);
    CView* label = nullptr;
    for (CObject* object : surface->children()) {
        auto* child = dynamic_cast<CView*>(object);
        if (label) break;
        if (child && str(child->getAttrString(CString("title"))) == "2") label = child;
    }
    ASSERT_NE(label, nullptr) << "the point number of band 2";
    // The number sits below and to the right of its point, by its own size.
    const CLayoutRect at = label->area()->totalRect();
    const CLayoutRect area = surface->area()->totalRect();
    moveTo(kSurface, (at.x - area.x) / area.width, (at.y - area.y) / area.height);
    const size_t before = undoTitles().size();
    wheel(3);
    run(0.3);
    EXPECT_GT(stored("plugin.modMain.modHalmira.eq-params.bw", 1), bw) << "the wheel widens the band";
    ASSERT_EQ(undoTitles().size(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Filter bandwidth change (STEREO)");
    EXPECT_TRUE(shown(std::string(kReadout) + ".bandwidth"));
    EXPECT_FALSE(attr(std::string(kReadout) + ".bandwidth.bw", "title").empty());
    EXPECT_EQ(attr(std::string(kReadout) + ".bandwidth.unit", "title"), "Oct");
    EXPECT_EQ(view(std::string(kReadout) + ".bandwidth")->getAttrDouble("opacity"), 1.0);
}

// A drag of the scale button scales every band's gain about 0 dB by one factor (the gains are
// linear in dB on their normalised scale), up for an upward drag, in one undo step; the button
// shows itself active while it is held.
TEST_F(ProductPointer, DraggingTheScaleButtonScalesEveryGainInOneStep) {
    write(kGain, 0, ratioOfDb(-2.0));
    write(kGain, 1, ratioOfDb(3.0));
    write(kGain, 2, ratioOfDb(6.0));
    const size_t before = undoTitles().size();
    const std::string button = "ui.main-window.band-panel.scale";
    moveTo(button);
    press();
    EXPECT_TRUE(view(button)->getAttrBool("is-active"));
    for (int i = 0; i < 6; ++i) moveBy(0, -10); // 60 points up, most of it off the button
    release();
    run(0.3);
    EXPECT_FALSE(view(button)->getAttrBool("is-active"));
    const double g0 = dbOfRatio(stored(kGain, 0)), g1 = dbOfRatio(stored(kGain, 1)),
                 g2 = dbOfRatio(stored(kGain, 2));
    EXPECT_GT(g2, 6.5) << "an upward drag scales up";
    EXPECT_NEAR(g0 / -2.0, g2 / 6.0, 0.02);
    EXPECT_NEAR(g1 / 3.0, g2 / 6.0, 0.02);
    ASSERT_EQ(undoTitles().size(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Filter gain change (STEREO)");
}

// An EQ area's Delete asks first: Cancel keeps the area, the question's Delete removes it.
TEST_F(ProductPointer, AnEQAreasDeleteAsksFirst) {
    ASSERT_EQ(takeMessage(view(kMain)->runCommand(CString("open-eqareas-editor"), nullptr)), "");
    poll();
    run(0.2);
    const int32_t n = find<CWindowSharedData>("ui.window-shared-data")->popupCounter();
    const std::string editorPath = "ui.main-window.popup-" + std::to_string(n);
    ASSERT_NE(view(editorPath), nullptr);
    const std::string count = "plugin.modMain.modHalmira.eqareas-params.count";
    click(editorPath + ".areas.add");
    click(editorPath + ".areas.add");
    ASSERT_EQ(stored(count, 0), 2.0);
    const size_t before = undoTitles().size();

    auto question = [&]() -> std::string {
        const std::string path =
            editorPath + ".areas.popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        return view(path) ? path : std::string();
    };
    click(editorPath + ".areas.list.object0.delete");
    std::string asked = question();
    ASSERT_FALSE(asked.empty()) << "Delete asks first";
    EXPECT_EQ(attr(asked + ".title", "title"), "Delete EQ area?");
    EXPECT_EQ(str(find<CTextView>(asked + ".message")->textModel()->paragraphText(0)),
              "Are you sure you want to delete this EQ area?");
    EXPECT_EQ(stored(count, 0), 2.0) << "nothing deleted yet";
    click(asked + ".cancel");
    run(0.3);
    EXPECT_EQ(view(asked), nullptr);
    EXPECT_EQ(stored(count, 0), 2.0);
    EXPECT_EQ(undoTitles().size(), before);

    click(editorPath + ".areas.list.object0.delete");
    asked = question();
    ASSERT_FALSE(asked.empty());
    click(asked + ".confirm");
    run(0.3);
    EXPECT_EQ(view(asked), nullptr);
    EXPECT_EQ(stored(count, 0), 1.0);
    ASSERT_EQ(undoTitles().size(), before + 1);
    EXPECT_EQ(undoTitles().back(), "EQ area remove");
}

// Every tool window opens with the pointer resting on the main window where the window comes up,
// then the pointer crosses it and its hints; every list popup of the title bar and the display
// opens and is hovered; the scroll bars are hovered. No line of the log is an error.
TEST_F(ProductPointer, NoWindowOrPopupLogsAnError) {
    test::CLogCapture log;
    const char* const commands[] = {
        "open-preset-manager",   "open-eq-presets",      "open-routing-presets",   "open-eqareas-presets",
        "open-spectrum-presets", "open-global-settings", "open-specstatic-editor", "open-eqareas-editor",
        "open-routing",          "open-chanlabels",      "open-groupnames",        "open-spectrum-editor",
        "open-whatsnew",         "open-about",           "open-uicolor-presets"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        moveTo(kMain, 0.5, 0.5);
        ASSERT_EQ(takeMessage(view(kMain)->runCommand(CString(command), nullptr)), "");
        poll();
        run(0.2);
        const std::string path =
            "ui.main-window.popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        ASSERT_NE(view(path), nullptr);
        for (double f = 0.05; f < 1.0; f += 0.1) moveTo(path, f, f);
        for (double f = 0.05; f < 1.0; f += 0.1) moveTo(path, f, 1.0 - f);
        CAttrMap none;
        ASSERT_EQ(takeMessage(find<CObject>(path)->runEvent(CString("close-window"), none)), "");
        run(0.3);
    }
    const char* const lists[] = {"ui.main-window.title-bar.presets",
                                 "ui.main-window.title-bar.history.button-select",
                                 "ui.main-window.tabs-panel.analyser-panel.modes.spectrum-mode",
                                 "ui.main-window.tabs-panel.analyser-panel.modes.eqareas-mode"};
    click("ui.main-window.tabs-panel.tabs.tab-analyser"); // the mode selectors' tab
    for (const char* opener : lists) {
        SCOPED_TRACE(opener);
        click(opener);
        const std::string popup =
            std::string(opener) + ".popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        ASSERT_NE(view(popup), nullptr);
        for (double f = 0.1; f < 1.0; f += 0.2) moveTo(popup, 0.5, f);
        CAttrMap none;
        ASSERT_EQ(takeMessage(find<CObject>(popup)->runEvent(CString("close-window"), none)), "");
        run(0.3);
    }
    for (const char* bar :
         {"ui.main-window.display-panel.scroller-h.bar", "ui.main-window.level-scroller.bar"}) {
        moveTo(bar, 0.5, 0.5);
        run(0.2);
    }
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The settings window's row for automatic clicks on the curve shows the setting's state beside
// its caption: the setting is offered for reset only, so its box is disabled and a click on it
// changes nothing; Reset brings the default (on) back.
TEST_F(ProductPointer, TheAutomaticClicksRowShowsItsStateAndOnlyResets) {
    const std::string path = open("open-global-settings");
    ASSERT_FALSE(path.empty());
    const std::string row = path + ".settings.is-eq-auto-click";
    ASSERT_NE(view(row + ".value"), nullptr) << "the row has no control";
    EXPECT_TRUE(shown(row + ".value"));
    EXPECT_TRUE(inside(row + ".value", row));
    EXPECT_EQ(attr("ui.global-data.is-eq-auto-click", "is-eq-auto-click"), "true");
    EXPECT_TRUE(find<CObject>(row + ".value")->getAttrBool("is-active")) << "the default is on";
    EXPECT_TRUE(view(row + ".value")->isDisabled());
    click(row + ".value");
    EXPECT_EQ(attr("ui.global-data.is-eq-auto-click", "is-eq-auto-click"), "true") << "a click changed it";

    // Stored off (as another editor may leave it), the box shows it off; Reset turns it on again.
    auto* setting = find<CObject>("ui.global-data.is-eq-auto-click");
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(takeMessage(setting->setAttrInt(CString("is-eq-auto-click"), 0, true)), "");
    run(0.1);
    EXPECT_FALSE(find<CObject>(row + ".value")->getAttrBool("is-active"));
    click(row + ".reset");
    EXPECT_EQ(attr("ui.global-data.is-eq-auto-click", "is-eq-auto-click"), "true");
    EXPECT_TRUE(find<CObject>(row + ".value")->getAttrBool("is-active"));
}

// In the preset manager a new bank and a new preset open their edit box over the new row of
// their list, and the name typed there and Return rename it; nothing is refused in the log.
TEST_F(ProductPointer, BanksAndPresetsAreRenamedInTheirLists) {
    test::CLogCapture log;
    const std::string path = open("open-preset-manager");
    ASSERT_FALSE(path.empty());
    struct Case {
        const char* side;
        const char* name;
    };
    for (const Case c : {Case{"banks", "Drums"}, Case{"presets", "Kick Punch"}}) {
        SCOPED_TRACE(c.side);
        const std::string list = path + ".c." + c.side + ".frame.list";
        click(path + ".c." + c.side + ".buttons.add");
        run(0.2);
        const std::string box = list + ".temp-editbox";
        ASSERT_NE(view(box + ".readout"), nullptr) << "no edit box opened";
        EXPECT_TRUE(shown(box + ".readout"));
        EXPECT_TRUE(inside(box + ".readout", list));
        // Over the selected (new) row.
        auto* model = find<CTextView>(list)->textModel();
        model->update();
        const int32_t row = model->selectedParagraph();
        ASSERT_GE(row, 0);
        const double rowTop = view(list)->area()->totalRect().y + model->paragraph(row).top;
        EXPECT_NEAR(view(box + ".readout")->area()->totalRect().y, rowTop, 4.0);

        moveTo(box + ".readout");
        typeKey(platform::kKeysymEnd);
        for (int i = 0; i < 40; ++i) typeKey(platform::kKeysymBackSpace);
        type(c.name);
        typeKey(platform::kKeysymReturn);
        run(0.3);
        EXPECT_EQ(view(box), nullptr) << "the box stays open";
        EXPECT_GE(rowOf(list, c.name), 0) << "not renamed";
    }
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The preset manager beside one shared bank "Mine" of the presets B and A, reached by the pointer:
// rows are renamed in place by a click on the selected row and a wait (the list's click-to-edit),
// what is typed then being taken by Return and dropped by Escape.
class ProductPresetRename : public ProductPointer {
protected:
    void beforeInstance() override {
        ProductPointer::beforeInstance();
        ASSERT_EQ(presettest::storeBanks(appDataLocal(), "shared-banks",
                                         {presettest::namedBank("Mine", {"z0or:B", "z0or:A"})}),
                  "");
    }
    void SetUp() override {
        ProductPointer::SetUp();
        if (HasFatalFailure()) return;
        manager = open("open-preset-manager");
        ASSERT_FALSE(manager.empty());
        pm = find<CPresetManager>(manager);
        ASSERT_NE(pm, nullptr);
        // The registry's names arrive on later turns of the loop.
        for (int i = 0; i < 3; ++i) {
            poll();
            run(0.1);
        }
    }
    std::string list(const char* side) { return manager + ".c." + side + ".frame.list"; }
    std::string box(const std::string& list) { return list + ".temp-editbox"; }
    CTextWrapper* model(const std::string& list) {
        auto* v = find<CTextView>(list);
        return v ? v->textModel() : nullptr;
    }
    // Row `row` selected by a click of its own, then longer than a double-click takes, so that
    // the next click on it repeats the selection.
    void select(const std::string& path, int32_t row) {
        if (model(path)->selectedParagraph() != row) click(path, 0.5, 0.5, row);
        run(1.0);
        ASSERT_EQ(model(path)->selectedParagraph(), row);
        ASSERT_EQ(view(box(path)), nullptr) << "an edit box is already open";
    }
    // The user's gesture: a click on the selected row, then the pointer rests past the list's
    // click-to-edit delay.
    void clickAndWait(const std::string& path, int32_t row) {
        click(path, 0.5, 0.5, row);
        run(find<CObject>(path)->getAttrDouble("paragraph-click-edit-delay") + 0.2);
    }
    // Opens the box on the selected row `row` by the gesture; after an earlier edit the first
    // click only ends that edit's gesture, and the box opens on the next.
    void openBox(const std::string& path, int32_t row) {
        clickAndWait(path, row);
        if (!view(box(path))) {
            run(1.0);
            clickAndWait(path, row);
        }
        ASSERT_NE(view(box(path) + ".readout"), nullptr) << "no edit box opened";
    }
    // Return in the open box, and what it sends settled.
    void commit() {
        typeKey(platform::kKeysymReturn);
        poll();
        run(0.3);
    }
    // Replaces the edit box's text with `text` and ends with `key`.
    void retype(const std::string& path, const std::string& text, uint32_t key) {
        typeKey(platform::kKeysymEnd);
        for (int i = 0; i < 40; ++i) typeKey(platform::kKeysymBackSpace);
        type(text);
        typeKey(key);
        run(0.3);
        poll();
        run(0.3);
        EXPECT_EQ(view(box(path)), nullptr) << "the edit box stays open";
    }
    std::string row(const std::string& path, int32_t i) { return str(model(path)->paragraphText(i)); }
    CAudioParamRegistry* registry() { return wrapper->paramRegistry(); }
    std::string programName(int32_t i) { return str(registry()->getProgramName(i)); }
    std::string id() { return str(registry()->id()); }

    std::string manager;
    CPresetManager* pm = nullptr;
};

// Each kind of row the preset list shows: a program of the Session Bank and a preset of a shared
// bank take the typed name (the instance's program, the stored bank); a Factory ROM preset opens
// no edit box and keeps its name.
TEST_F(ProductPresetRename, AClickOnTheSelectedPresetAndAWaitRenamesItWhereItLives) {
    test::CLogCapture log;
    const std::string banks = list("banks"), presets = list("presets");
    ASSERT_EQ(id(), "z0or") << "the shared bank's presets are named for this registry";

    // A program of the Session Bank that is not the current one: renamed in the instance's
    // session bank, with no undo step (only the current program's name is part of its state).
    select(banks, 0);
    select(presets, 2);
    const std::string third = programName(2);
    const size_t steps = undoSteps();
    clickAndWait(presets, 2);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    EXPECT_TRUE(inside(box(presets) + ".readout", presets));
    // A field across the row: nothing of the centred old title shows beside it.
    const CLayoutRect field = view(box(presets))->area()->totalRect();
    const CLayoutRect across = view(presets)->area()->totalRect();
    EXPECT_NEAR(field.x, across.x, 1.0);
    EXPECT_GE(field.width, across.width - 1.0);
    EXPECT_EQ(attr(box(presets) + ".readout", "title"), third.substr(third.find(':') + 1));
    retype(presets, "Bright Vocal", platform::kKeysymReturn);
    EXPECT_EQ(programName(2), "z0or:Bright Vocal");
    EXPECT_EQ(row(presets, 2), "Bright Vocal");
    EXPECT_EQ(undoSteps(), steps);

    // A preset of the shared bank: its stored name takes the new title behind its own prefix.
    // The Session Bank's row 2 selected before, clamped into the shared bank's two rows: the
    // row is selected already.
    select(banks, 2);
    select(presets, 1);
    ASSERT_NO_FATAL_FAILURE(openBox(presets, 1));
    EXPECT_EQ(attr(box(presets) + ".readout", "title"), "A");
    retype(presets, "Air", platform::kKeysymReturn);
    ASSERT_EQ(pm->sharedBankCount(), 1);
    ASSERT_EQ(pm->sharedBank(0).presetCount(), 2);
    EXPECT_EQ(str(pm->sharedBank(0).preset(1).name()), "z0or:Air");
    EXPECT_EQ(str(pm->sharedBank(0).preset(0).name()), "z0or:B");
    EXPECT_EQ(row(presets, 1), "Air");
    // Stored for every window of the store: the item read back names it.
    CByteBuffer stored;
    appDataLocal()->getData(CString("shared-banks"), stored, CAppData::kTagList, true);
    const std::string bytes(reinterpret_cast<const char*>(stored.data()), size_t(stored.size()));
    EXPECT_NE(bytes.find("z0or:Air"), std::string::npos);

    // The factory bank's presets keep their names: the wait opens nothing.
    select(banks, 1);
    select(presets, 1);
    const std::string factory = row(presets, 1);
    clickAndWait(presets, 1);
    run(2.0);
    EXPECT_EQ(view(box(presets)), nullptr) << "a Factory ROM preset opened an edit box";
    EXPECT_EQ(row(presets, 1), factory);
    EXPECT_EQ(faults(log.lines(), kFaults), std::vector<std::string>{});
}

// The current program is renamed through the instance's program-name change: one undo step, the
// preset name the editor shows, and the state the host saves for its project all carry it.
TEST_F(ProductPresetRename, RenamingTheCurrentProgramIsOneUndoStepAndReachesTheHostsState) {
    const std::string banks = list("banks"), presets = list("presets");
    select(banks, 0);
    const int32_t current = registry()->getCurrentProgram();
    ASSERT_EQ(model(presets)->activeParagraph(), current);
    select(presets, current);
    const size_t steps = undoSteps();
    clickAndWait(presets, current);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    // The title alone is edited, not the arrow that marks the current program.
    EXPECT_EQ(attr(box(presets) + ".readout", "title"), "Default");
    retype(presets, "Mix Bus", platform::kKeysymReturn);
    EXPECT_EQ(str(registry()->getCurrentProgramName()), "z0or:Mix Bus");
    EXPECT_EQ(str(param("plugin.modMain.preset-name")->getText(0, 0)), "Mix Bus");
    ASSERT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(lastUndoTitle(), "Program name change");

    // What the host saves with its project: the preset record of the state chunk is named so.
    const std::vector<uint8_t> record = test::hostStateChunk(params);
    int32_t written = 0;
    std::memcpy(&written, record.data(), 4);
    CMemoryReader block(record.data() + CAudioWrapperAAX::kChunkHeadSize, written);
    CByteBuffer content;
    ASSERT_EQ(takeMessage(block.readCompressedData(content, CAudioPreset::kBlockTag)), "");
    CMemoryReader reader(content.data(), content.size());
    CAudioPreset saved;
    ASSERT_EQ(takeMessage(saved.load(reader)), "");
    EXPECT_EQ(str(saved.name()), "z0or:Mix Bus");
}

// Escape drops what was typed; the list's bound holds a title to 28 characters, so a longer one
// typed is kept to its first 28.
TEST_F(ProductPresetRename, EscapeKeepsTheNameAndATitleIsHeldTo28Characters) {
    const std::string banks = list("banks"), presets = list("presets");
    select(banks, 0);
    select(presets, 1);
    const std::string before = programName(1);
    clickAndWait(presets, 1);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    retype(presets, "Not This", platform::kKeysymEscape);
    EXPECT_EQ(programName(1), before);
    EXPECT_EQ(row(presets, 1), before.substr(before.find(':') + 1));

    // As after every edit, the next click only ends the edit's gesture; the one after it opens
    // the box again.
    clickAndWait(presets, 1);
    EXPECT_EQ(view(box(presets)), nullptr);
    run(1.0);
    clickAndWait(presets, 1);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"; // 40 characters
    retype(presets, typed, platform::kKeysymReturn);
    EXPECT_EQ(programName(1), "z0or:" + typed.substr(0, 28));
    EXPECT_EQ(row(presets, 1), typed.substr(0, 28));
}

// The bank list: a shared bank is renamed the same way; "Session Bank" and "Factory ROM" open no
// edit box.
TEST_F(ProductPresetRename, OnlyASharedBankIsRenamedInTheBankList) {
    const std::string banks = list("banks");
    for (int32_t fixed : {0, 1}) {
        SCOPED_TRACE(fixed);
        select(banks, fixed);
        clickAndWait(banks, fixed);
        run(2.0);
        EXPECT_EQ(view(box(banks)), nullptr) << "a registry's bank opened an edit box";
    }
    select(banks, 2);
    clickAndWait(banks, 2);
    ASSERT_NE(view(box(banks) + ".readout"), nullptr) << "no edit box opened";
    EXPECT_EQ(attr(box(banks) + ".readout", "title"), "Mine");
    retype(banks, "Vocals", platform::kKeysymReturn);
    ASSERT_EQ(pm->sharedBankCount(), 1);
    EXPECT_EQ(str(pm->sharedBank(0).name()), "Vocals");
    EXPECT_EQ(row(banks, 2), "Vocals");
    EXPECT_EQ(row(banks, 0), "Session Bank");
    EXPECT_EQ(row(banks, 1), "Factory ROM");
}

// The open box is a field across the row: a press anywhere in it, past the typed text's end and on
// its frame too, places the caret as in any other field and leaves the box open, so that what was
// typed so far is neither taken nor lost; only Return takes it. The user of the report typed over
// "Mid/Side Widening", clicked right of the text to go on at its end, and lost the box.
TEST_F(ProductPresetRename, APressInTheOpenBoxPastTheTextPlacesTheCaretThereAndKeepsTheBoxOpen) {
    const std::string banks = list("banks"), presets = list("presets");
    select(banks, 0);
    const int32_t edited = rowOf(presets, "Mid/Side Widening");
    ASSERT_GE(edited, 0);
    ASSERT_NE(edited, registry()->getCurrentProgram());
    select(presets, edited);
    const std::string before = programName(edited);
    clickAndWait(presets, edited);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    type("Mid Sid");
    click(box(presets), 0.9, 0.5);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "the press closed the box";
    EXPECT_EQ(programName(edited), before) << "the press took what was typed";
    type("e");
    commit();
    EXPECT_EQ(view(box(presets)), nullptr);
    EXPECT_EQ(programName(edited), "z0or:Mid Side");
    EXPECT_EQ(row(presets, edited), "Mid Side");
}

// Every part of the box's field, its frame included, is the field: the caret goes to the end of
// the text for a press right of it or on the frame above or below it, to its start for a press on
// the frame left of it; the box stays open each time. Shown on the bank list's box and on the
// preset list's, the two lists that rename in place.
TEST_F(ProductPresetRename, APressAnywhereInTheBoxsFieldKeepsItOpenWithTheCaretWhereThePressWas) {
    struct Case {
        const char* where;
        double fx, fy;
        bool atEnd; // the caret at the text's end, else at its start
    };
    const Case cases[] = {
        {"right of the text", 0.7, 0.5, true},
        {"on the right frame", 0.998, 0.5, true},
        {"on the top frame, right of the text", 0.8, 0.04, true},
        {"on the bottom frame, right of the text", 0.8, 0.96, true},
        {"on the left frame", 0.004, 0.5, false},
    };
    const std::string banks = list("banks"), presets = list("presets");
    for (const char* side : {"presets", "banks"}) {
        const std::string path = list(side);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(side) + ": " + c.where);
            select(banks, side == std::string("banks") ? 2 : 0);
            if (side == std::string("presets")) select(presets, 1);
            const int32_t edited = model(path)->selectedParagraph();
            ASSERT_NO_FATAL_FAILURE(openBox(path, edited));
            const std::string title = attr(box(path) + ".readout", "title");
            click(box(path), c.fx, c.fy);
            ASSERT_NE(view(box(path) + ".readout"), nullptr) << "the press closed the box";
            type("Z");
            commit();
            EXPECT_EQ(view(box(path)), nullptr);
            const std::string expected = c.atEnd ? title + "Z" : "Z" + title;
            if (side == std::string("presets"))
                EXPECT_EQ(programName(edited), "z0or:" + expected);
            else
                EXPECT_EQ(str(pm->sharedBank(0).name()), expected);
            EXPECT_EQ(row(path, edited), expected);
            run(1.0);
        }
    }
}

// A drag across the box's field selects what it passes, from the left frame to past the text's
// end: the whole text, which what is typed then replaces.
TEST_F(ProductPresetRename, ADragAcrossTheBoxsFieldSelectsTheText) {
    const std::string banks = list("banks"), presets = list("presets");
    select(banks, 0);
    select(presets, 3);
    clickAndWait(presets, 3);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    // A press at the text's end first, so that the selection the box opened with is gone.
    click(box(presets), 0.9, 0.5);
    moveTo(box(presets), 0.004, 0.5);
    press();
    moveTo(box(presets), 0.9, 0.5);
    release();
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "the drag closed the box";
    type("Low End");
    commit();
    EXPECT_EQ(programName(3), "z0or:Low End");
}

// The user's gesture on a row that is already selected: a click, the wait, and a second click at
// the row's middle as on any row. The box opened by the wait covers the row, so the second click
// lands in it past the text: the box stays open for typing.
TEST_F(ProductPresetRename, TheSecondClickOfTheClickWaitClickGestureLandsInTheBoxAndKeepsItOpen) {
    const std::string banks = list("banks"), presets = list("presets");
    select(banks, 0);
    select(presets, 4);
    const std::string before = programName(4);
    clickAndWait(presets, 4);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "no edit box opened";
    click(presets, 0.5, 0.5, 4);
    run(1.0);
    ASSERT_NE(view(box(presets) + ".readout"), nullptr) << "the second click closed the box";
    EXPECT_EQ(programName(4), before);
    type(" 2");
    commit();
    EXPECT_EQ(programName(4), before + " 2");
}

// What an input method or a paste delivers into the rename box may hold control characters (0x01,
// ESC, DEL, Backspace and Tab as characters, a C1 control): the name a rename gives loses them as
// every name a state, preset or bank brings does, once, so that it is the same wherever it is
// read. The instance's saved state then reads back to its own bytes, and a bank's preset keeps
// the name its program takes when activated.
TEST_F(ProductPresetRename, ARenamedNameLosesItsControlCharactersWhereverItIsStored) {
    const std::string banks = list("banks"), presets = list("presets");
    const std::string typed = "ab\x01"
                              "c\x1b"
                              "d\x7f"
                              "e\tf\x08g";
    // Renames the selected row of a list with the typed text, pasted text appended; Return takes it.
    auto rename = [&](const std::string& path, int32_t edited, const std::string& pasted) {
        select(path, edited);
        ASSERT_NO_FATAL_FAILURE(openBox(path, edited));
        type(typed);
        CString clip;
        clip.setFromUtf8(pasted.data(), int32_t(pasted.size()));
        setClipboardText(clip);
        platform::CKeyInput paste;
        paste.keysym = 'v';
        paste.text = "v";
        paste.state = platform::kStateControl;
        display.injectKey(*m_surface, paste);
        loop.runUntilIdle();
        commit();
        ASSERT_EQ(view(box(path)), nullptr) << "the edit box stays open";
    };
    const std::string pasted = "h\x7f"
                               "i\xc2\x85j"; // DEL and NEL (U+0085) survive a paste's filter

    // The current program: its name, the "preset-name" text and the state saved for the host.
    select(banks, 0);
    const int32_t current = registry()->getCurrentProgram();
    rename(presets, current, pasted);
    EXPECT_EQ(programName(current), "z0or:abcdefghij");
    EXPECT_EQ(str(param("plugin.modMain.preset-name")->getText(0, 0)), "abcdefghij");
    EXPECT_EQ(row(presets, current), "abcdefghij");
    CByteBuffer saved;
    ASSERT_EQ(takeMessage(wrapper->saveState(saved, true, false)), "");
    ASSERT_EQ(takeMessage(wrapper->loadState(saved.data(), int32_t(saved.size()), true, false)), "");
    poll();
    run(0.2);
    CByteBuffer again;
    ASSERT_EQ(takeMessage(wrapper->saveState(again, true, false)), "");
    EXPECT_EQ(audiotest::bytesOf(again), audiotest::bytesOf(saved)) << "the restored state saves other bytes";
    EXPECT_EQ(programName(current), "z0or:abcdefghij");

    // Another program of the Session Bank.
    const int32_t other = current == 2 ? 3 : 2;
    rename(presets, other, "");
    EXPECT_EQ(programName(other), "z0or:abcdefg");
    EXPECT_EQ(row(presets, other), "abcdefg");

    // A shared bank's preset: the name stored in the bank, the row, and the program it becomes.
    select(banks, 2);
    rename(presets, 1, pasted);
    ASSERT_EQ(pm->sharedBankCount(), 1);
    EXPECT_EQ(str(pm->sharedBank(0).preset(1).name()), "z0or:abcdefghij");
    EXPECT_EQ(row(presets, 1), "abcdefghij");
    CByteBuffer stored;
    appDataLocal()->getData(CString("shared-banks"), stored, CAppData::kTagList, true);
    const std::string bytes(reinterpret_cast<const char*>(stored.data()), size_t(stored.size()));
    EXPECT_NE(bytes.find("z0or:abcdefghij"), std::string::npos);
    EXPECT_EQ(bytes.find("ab\x01"), std::string::npos);
    select(presets, 1);
    click(manager + ".c.presets.buttons.activate");
    poll();
    run(0.3);
    EXPECT_EQ(programName(registry()->getCurrentProgram()), str(pm->sharedBank(0).preset(1).name()));

    // The shared bank itself (its list holds a name to 15 characters as typed: no paste).
    rename(banks, 2, "");
    EXPECT_EQ(str(pm->sharedBank(0).name()), "abcdefg");
    EXPECT_EQ(row(banks, 2), "abcdefg");
}

// What the keyboard gives beyond the first 65,536 characters and what an input method commits in
// one key event reach a shared bank preset's name whole, typed or pasted from another rename box:
// the stored bank and the row hold every character.
TEST_F(ProductPresetRename, CharactersBeyondUFFFFAndAnInputMethodsWordAreKeptTypedAndPasted) {
    const std::string banks = list("banks"), presets = list("presets");
    const std::string smile = "\xf0\x9f\x98\x80", word = "\xe6\x97\xa5\xe6\x9c\xac";
    auto key = [&](uint32_t keysym, const std::string& text, uint32_t state = 0) {
        platform::CKeyInput k;
        k.keysym = keysym;
        k.text = text;
        k.state = state;
        display.injectKey(*m_surface, k);
        loop.runUntilIdle();
    };
    auto utf8 = [](const CString& text) {
        const CByteBuffer bytes = CByteBuffer::initUtf8(text);
        return std::string(reinterpret_cast<const char*>(bytes.data()),
                           size_t(bytes.size() - 1)); // less its zero
    };
    auto stored = [&](int32_t preset) { return utf8(pm->sharedBank(0).preset(preset).name()); };
    auto shown = [&](int32_t preset) { return utf8(model(presets)->paragraphText(preset)); };
    select(banks, 2);
    select(presets, 1);
    ASSERT_NO_FATAL_FAILURE(openBox(presets, 1));
    key('x', "x");
    key(0x0101F600, smile); // a key that types U+1F600
    key(0, word);           // an input method's commit: no key, two characters
    key('y', "y");
    commit();
    const std::string name = "x" + smile + word + "y";
    ASSERT_EQ(pm->sharedBankCount(), 1);
    EXPECT_EQ(stored(1), "z0or:" + name);
    EXPECT_EQ(shown(1), name);

    // Copied from that box (its whole text selected as it opens) and pasted into another's.
    select(presets, 1);
    ASSERT_NO_FATAL_FAILURE(openBox(presets, 1));
    key('c', "c", platform::kStateControl);
    typeKey(platform::kKeysymEscape);
    EXPECT_EQ(stored(1), "z0or:" + name);
    select(presets, 0);
    ASSERT_NO_FATAL_FAILURE(openBox(presets, 0));
    key('v', "v", platform::kStateControl);
    commit();
    EXPECT_EQ(stored(0), "z0or:" + name);
    EXPECT_EQ(shown(0), name);
}

// The change log's list as it is drawn: the row shown as selected, found from the pixels (the
// definitions' "Selection" tone 6f9fd0 is blue where the popup's ground and its text are grey), -1
// when no row is; every row is checked so that two marked rows fail too.
class ProductChangeLog : public ProductPointer {
protected:
    static constexpr const char* kSelect = "ui.main-window.title-bar.history.button-select";

    // Opens the log by its button; the path of its list, empty when it did not open.
    std::string openLog() {
        click(kSelect);
        run(0.2);
        const std::string path =
            std::string(kSelect) + ".popup-" +
            std::to_string(find<CWindowSharedData>("ui.window-shared-data")->popupCounter());
        return view(path + ".list") ? path + ".list" : std::string();
    }
    void closeLog(const std::string& list) {
        click(kSelect);
        run(0.2);
        ASSERT_EQ(view(list), nullptr) << "the log stays open";
    }
    int32_t markedRow(const std::string& list) {
        auto* v = find<CTextView>(list);
        if (!v || !v->getWindow() || !v->getWindow()->contentSurface()) return -2;
        const platform::CSurface& surface = *v->getWindow()->contentSurface();
        const std::vector<uint8_t>& px = display.framebuffer(surface);
        const CLayoutRect at = v->area()->totalRect();
        CTextWrapper* text = v->textModel();
        text->update();
        int32_t marked = -1;
        for (int32_t i = 0; i < text->paragraphCount(); ++i) {
            double top = 0.0, height = 0.0;
            text->paragraphRow(i, top, height);
            const long y0 = std::lround(at.y + top), y1 = std::lround(at.y + top + height);
            const long x0 = std::lround(at.x), x1 = std::lround(at.x + at.width);
            int32_t blue = 0, all = 0;
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) {
                    const size_t p = (size_t(y) * size_t(surface.pixelWidth()) + size_t(x)) * 4;
                    if (p + 3 >= px.size()) continue;
                    ++all;
                    if (int32_t(px[p + 2]) - int32_t(px[p]) > 64) ++blue;
                }
            if (all > 0 && blue * 2 > all) {
                if (marked != -1) return -3; // a second marked row
                marked = i;
            }
        }
        return marked;
    }
    // One step of the history: a drag of the scale button.
    void scaleGains() {
        const std::string button = "ui.main-window.band-panel.scale";
        moveTo(button);
        press();
        for (int i = 0; i < 3; ++i) moveBy(0, -10);
        release();
        run(0.3);
    }
};

// After an undo, a redo and a pick from the log itself, the log opens with the current step
// selected and drawn so.
TEST_F(ProductChangeLog, TheLogMarksTheCurrentStepAfterUndoRedoAndAPick) {
    write(kGain, 0, ratioOfDb(-2.0));
    write(kGain, 1, ratioOfDb(3.0));
    const size_t before = undoSteps();
    for (int i = 0; i < 3; ++i) scaleGains();
    ASSERT_EQ(undoSteps(), before + 3);
    const int32_t last = int32_t(undoSteps()) - 1;
    ASSERT_EQ(undoPosition(), last);

    // Undo: the step before the last is current.
    click("ui.main-window.title-bar.history.button-undo");
    ASSERT_EQ(undoPosition(), last - 1);
    std::string list = openLog();
    ASSERT_FALSE(list.empty()) << "the log did not open";
    EXPECT_EQ(find<CTextView>(list)->textModel()->paragraphCount(), last + 1);
    EXPECT_EQ(find<CTextView>(list)->textModel()->selectedParagraph(), last - 1);
    EXPECT_EQ(markedRow(list), last - 1);
    closeLog(list);

    // Redo: the last step again.
    click("ui.main-window.title-bar.history.button-redo");
    ASSERT_EQ(undoPosition(), last);
    list = openLog();
    ASSERT_FALSE(list.empty()) << "the log did not open";
    EXPECT_EQ(find<CTextView>(list)->textModel()->selectedParagraph(), last);
    EXPECT_EQ(markedRow(list), last);

    // A pick in the log goes to that step, and the log then opens on it.
    click(list, 0.5, 0.5, 1);
    run(0.3);
    ASSERT_EQ(undoPosition(), 1);
    EXPECT_EQ(view(list), nullptr) << "the log stays open after a pick";
    list = openLog();
    ASSERT_FALSE(list.empty()) << "the log did not open";
    EXPECT_EQ(find<CTextView>(list)->textModel()->selectedParagraph(), 1);
    EXPECT_EQ(markedRow(list), 1);
}

} // namespace
} // namespace productpointertest
