// The colour picker's costs in an editor tree of its own (a palette with one editable colour, the
// picker with the children it edits through, no instance):
// - one pointer move of a hue-strip drag: the hue, the fill's 256-entry ramp rebuilt, the marker
//   moved;
// - one update tick that writes a tone: the hex text from the selectors, the colour's tone, its
//   ramps and the palette's rebuild.
// The tone write again on the product's own palette (Product/UserInterface/, every colour of the
// editor), the picker made from the editor's template, at a tick in the middle of a drag in the
// square: the palette's rebuild then stores all of it in the instance's palette parameter and the
// settings store's cache (the settings file is written coalesced, not at each tick of a drag).
// Targets: a hue move within 50 us; a tone write within 0.5 ms.
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Controls/CColorPicker.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace colorpickerbench {

using namespace kel;

namespace {

class CPickerBenchRig {
public:
    CPickerBenchRig() {
        uibench::registerTypes();
        // Objects stay open to new children only under a shared tree.
        static CObject shared;
        static const bool sharedMade = [] {
            shared.initAsRoot(nullptr);
            return true;
        }();
        (void)sharedMade;
        m_previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(&shared);
        loop.bindToCurrentThread();
        const std::string xml =
            "<definitions><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data "
            "name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\" color-list=\".color-list\" brightness=\"0\" "
            "contrast=\"0.5\" "
            "gradient-size=\"1\" opacity=\"1\" tone=\"2c3139\"><ui:value-list-manual name=\"color-list\"/>"
            "<ui:dynamic-color name=\"Panel\" palette=\"ui.palette\" title=\"Panel\" "
            "editable-features=\"tcob\" "
            "tone=\"2c3139\" editable-brightness-min=\"-60\" editable-brightness-max=\"60\" brightness=\"0\" "
            "contrast=\"0.5\" opacity=\"1\" gradient-size=\"1\"/></ui:dynamic-palette>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"600\" height=\"400\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<ui:color-picker name=\"picker\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"560\" height=\"300\" color-fill=\".color-editor.grad-frame.grad.color-fill\" "
            "color-list=\"ui.palette.color-list\" color-list-object=\".color-selector.list\" "
            "color-readout=\".color-editor.color-frame.tone-editor.editbox.readout\" "
            "grad=\".color-editor.grad-frame.grad\" grad-selector=\".color-editor.grad-frame.grad.selector\" "
            "spec=\".color-editor.spec-frame.spec\" spec-selector=\".color-editor.spec-frame.spec.selector\">"
            "<ui:view name=\"color-selector\" placement=\"left\" width=\"180\" height=\"100%\">"
            "<ui:textview name=\"list\" placement=\"full\" width=\"100%\" height=\"100%\" "
            "text-source=\"ui.palette.color-list\" text-source-single-value=\"-1\" separator-char=\";\" "
            "selected-paragraph=\"0\" is-paragraph-selectable=\"true\" is-read-only=\"true\"/></ui:view>"
            "<ui:view name=\"color-editor\" placement=\"full\" width=\"100%\" height=\"100%\">"
            "<ui:view name=\"grad-frame\" placement=\"left\" width=\"256\" height=\"256\">"
            "<ui:view name=\"grad\" placement=\"overlay\" width=\"256\" height=\"256\">"
            "<ui:color-fill name=\"color-fill\" placement=\"overlay\" width=\"100%\" height=\"100%\"/>"
            "<ui:view name=\"selector\" placement=\"overlay\" width=\"30\" "
            "height=\"30\"/></ui:view></ui:view>"
            "<ui:view name=\"spec-frame\" placement=\"left\" width=\"32\" height=\"256\">"
            "<ui:view name=\"spec\" placement=\"overlay\" width=\"32\" height=\"256\">"
            "<ui:view name=\"selector\" placement=\"overlay\" width=\"32\" "
            "height=\"512\"/></ui:view></ui:view>"
            "<ui:view name=\"color-frame\" placement=\"full\" width=\"100%\" height=\"100%\">"
            "<ui:view name=\"tone-editor\" placement=\"top\" width=\"100%\" height=\"22\">"
            "<ui:view name=\"editbox\" placement=\"left\" width=\"70\" height=\"100%\">"
            "<ui:textview name=\"readout\" placement=\"full\" width=\"100%\" height=\"100%\" "
            "title=\"000000\"/>"
            "</ui:view></ui:view></ui:view></ui:view></ui:color-picker>"
            "</ui:color-fill></ui:ui-event-bridge></definitions>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CView>("ui.root");
        picker = m_rig->find<CColorPicker>("ui.root.picker");
        if (!root || !picker) {
            picker = nullptr;
            return;
        }
        CError::destroy(root->updateLayout());
        if (!picker->resolveColor()) picker = nullptr;
    }
    ~CPickerBenchRig() {
        m_rig.reset();
        CObject::setSharedRoot(m_previousShared);
    }
    // A mouse event at a point of the picker.
    CError* mouse(const char* event, double x, double y) {
        CAttrMap args;
        args.findOrInsertCStr("x")->value.setDouble(x);
        args.findOrInsertCStr("y")->value.setDouble(y);
        return picker->runEvent(CString(event), args);
    }

    CMainRunLoop loop;
    std::unique_ptr<uibench::CBenchTree> m_rig;
    CObject* m_previousShared = nullptr;
    CObject* tree = nullptr;
    CView* root = nullptr;
    CColorPicker* picker = nullptr;
};

void BM_ColorPickerHueMove(benchmark::State& state) {
    CPickerBenchRig rig;
    if (!rig.picker) {
        state.SkipWithError("the picker could not be made");
        return;
    }
    // The strip wherever the layout put it.
    CView* spec = dynamic_cast<CView*>(rig.picker->findObject(CString(".color-editor.spec-frame.spec")));
    if (!spec || !spec->area()) {
        state.SkipWithError("the picker has no hue strip");
        return;
    }
    const double x = spec->area()->totalRect().x - rig.picker->area()->totalRect().x + 5;
    const double top = spec->area()->totalRect().y - rig.picker->area()->totalRect().y;
    CError::destroy(rig.mouse("mouse-press", x, top + 10));
    if (!rig.picker->isDraggingSpec()) {
        state.SkipWithError("the hue strip did not take the press");
        return;
    }
    double y = 10;
    for (auto _ : state) {
        y = y >= 250 ? 10 : y + 1;
        CError::destroy(rig.mouse("mouse-move", x, top + y));
    }
    CError::destroy(rig.mouse("mouse-release", x, top + y));
}
BENCHMARK(BM_ColorPickerHueMove)->Unit(benchmark::kMicrosecond);

void BM_ColorPickerToneTick(benchmark::State& state) {
    CPickerBenchRig rig;
    if (!rig.picker) {
        state.SkipWithError("the picker could not be made");
        return;
    }
    CView* grad = dynamic_cast<CView*>(rig.picker->findObject(CString(".color-editor.grad-frame.grad")));
    if (!grad || !grad->area()) {
        state.SkipWithError("the picker has no square");
        return;
    }
    const double gx = grad->area()->totalRect().x - rig.picker->area()->totalRect().x;
    const double gy = grad->area()->totalRect().y - rig.picker->area()->totalRect().y;
    double x = 10;
    for (auto _ : state) {
        state.PauseTiming();
        // A new point of the square each time, so every tick writes another tone.
        x = x >= 250 ? 10 : x + 3;
        CError::destroy(rig.mouse("mouse-press", gx + x, gy + 100));
        CError::destroy(rig.mouse("mouse-release", gx + x, gy + 100));
        state.ResumeTiming();
        if (!rig.picker->isHexPending()) {
            state.SkipWithError("the square did not take the press");
            return;
        }
        CError::destroy(rig.picker->onUpdateTimer());
    }
    if (rig.picker->isHexPending()) state.SkipWithError("the tick did not write the tone");
}
BENCHMARK(BM_ColorPickerToneTick)->Unit(benchmark::kMicrosecond);

void BM_ColorPickerToneTickProductPalette(benchmark::State& state) {
    uibench::CProductEditorWorld& world = uibench::productEditorWorld();
    if (!world.ready) {
        state.SkipWithError("the product's editor could not be started");
        return;
    }
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CObject* root = world.open();
    auto* main = root ? dynamic_cast<CView*>(root->findObject(CString("ui.main-window"))) : nullptr;
    CObject* made = nullptr;
    if (main) {
        CAttrMap attrs;
        attrs.findOrInsertCStr("placement")->value.setTextCStr("overlay");
        attrs.findOrInsertCStr("alignment-h")->value.setTextCStr("left");
        attrs.findOrInsertCStr("alignment-v")->value.setTextCStr("top");
        CError::destroy(
            main->createChild(made, CString("ui:color-editor"), CString("bench-picker"), false, &attrs));
        CError::destroy(main->updateLayout());
    }
    auto* picker = dynamic_cast<CColorPicker*>(made);
    CView* grad =
        picker ? dynamic_cast<CView*>(picker->findObject(CString(".color-editor.grad-frame.grad"))) : nullptr;
    if (!picker || !picker->resolveColor() || !grad || !grad->area()) {
        state.SkipWithError("the editor's picker could not be made");
        if (root) root->destroy();
        return;
    }
    auto mouse = [&](const char* event, double x, double y) {
        CAttrMap args;
        args.findOrInsertCStr("x")->value.setDouble(x);
        args.findOrInsertCStr("y")->value.setDouble(y);
        CError::destroy(picker->runEvent(CString(event), args));
    };
    const double gx = grad->area()->totalRect().x - picker->area()->totalRect().x;
    const double gy = grad->area()->totalRect().y - picker->area()->totalRect().y;
    double x = 10;
    mouse("mouse-press", gx + x, gy + 100);
    for (auto _ : state) {
        state.PauseTiming();
        // The drag moves on to a new point, so every tick writes another tone.
        x = x >= 250 ? 10 : x + 3;
        mouse("mouse-move", gx + x, gy + 100);
        state.ResumeTiming();
        if (!picker->isHexPending()) {
            state.SkipWithError("the square did not take the drag");
            break;
        }
        CError::destroy(picker->onUpdateTimer());
    }
    if (picker->isHexPending()) state.SkipWithError("the tick did not write the tone");
    // The drag's end writes the settings file once.
    mouse("mouse-release", gx + x, gy + 100);
    CError::destroy(picker->onUpdateTimer());
    root->destroy();
}
BENCHMARK(BM_ColorPickerToneTickProductPalette)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace colorpickerbench
