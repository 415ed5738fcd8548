// The selectors' costs in a 790 x 630 unit window on a headless surface with 40 framed buttons of
// the product's button set, the application started (so that settings are stored):
// - rebuilding an 8-button selector from its value list: the old row hidden and released, the
//   new buttons (framed, with a caption) with their parameter holders and seven view commands
//   each, the layout and the selection restored by identity, and the posted destruction of the
//   old row on the next turn;
// - a window-scale change chosen in the scale selector (alternately 100 % and 125 %): the stored
//   setting, the broadcast to the open window, the new layout and the first paint, with worker
//   budgets 0 and 4.
// Targets: the rebuild within 200 us; the scale change within 25 ms at budget 0 and 10 ms at
// budget 4.
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Other/ResourceTypes.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "ProductEditorWorld.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace selectorbench {

using namespace kel;

namespace {

// The display is made on first use and lasts until the process ends, so it outlives every editor
// whose surface is created on it.
platform::CHeadlessDisplay& selectorDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

// Runs the window's own paint event over the full 790 x 630 units, so a call covers the whole
// window rather than a changed part. The size must match the root view's width and height in the
// editor XML below.
void paintSelectorWindow(CWindowRenderer* window) {
    CAttrMap parameters;
    parameters.findOrInsert(CString("x"))->value.setDouble(0);
    parameters.findOrInsert(CString("y"))->value.setDouble(0);
    parameters.findOrInsert(CString("width"))->value.setDouble(790);
    parameters.findOrInsert(CString("height"))->value.setDouble(630);
    CError::destroy(window->runEvent(CString("paint"), parameters));
}

// A non-null window is the sign of success: the constructor leaves it null if the product world is
// not ready, and clears it if any object is missing. Callers test it before they use any other
// pointer.
class CSelectorEditor {
public:
    CSelectorEditor() {
        // The application start (settings folder of its own); its own editor is not used here.
        if (!uibench::productEditorWorld().ready) return;
        uibench::registerTypes();
        // Creator tables are registered for the whole process, while an editor is made for each
        // run of a benchmark, so the table is added just once. The XML below needs it for its
        // imageset element.
        if (!CObjectTypeRegistry::findCreator(CString("imageset")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
        // Bound before the tree is built, so that work posted on this thread can be run later by
        // runUntilIdle.
        loop.bindToCurrentThread();
        const std::string buttons = std::string(HALMIRA_GFX_DIR) + "/Imagesets/button.is";
        // This is the body of the bench:button template, from which the selector makes its
        // buttons. It has no name, and it refers to the image set by full path, so renaming the
        // buttons object under the root breaks it.
        const std::string button = "<ui:button-base image-set=\"ui.root.buttons\" has-borders=\"true\" "
                                   "has-center=\"true\" height=\"22\" inner-border=\"LR6\"/>";
        // The selector's four tag attributes must match the template names declared first. The
        // items list starts empty; the rebuild benchmark fills it. Scale entries have the form
        // title;value, and the scale benchmark sends the same texts.
        std::string xml =
            "<editor>"
            "<template name=\"bench:button\">" +
            button +
            "</template>"
            "<template name=\"bench:params\"><core:object/></template>"
            "<template name=\"bench:param\"><ui:param-data attr=\"\" value=\"\"/></template>"
            "<template name=\"bench:command\"><ui:view-command/></template>"
            "<ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<core:object name=\"local\">"
            "<core:shared-attribute name=\"ui-scale\" storage-type=\"local\" attribute=\"ui-scale\" "
            "def-value=\"1.0\"/>"
            "<core:shared-attribute name=\"ui-scale2\" storage-type=\"local\" attribute=\"ui-scale2\" "
            "def-value=\"1.0\"/>"
            "</core:object>"
            "<ui:value-list-manual name=\"items\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"790\" height=\"630\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<imageset name=\"buttons\" file=\"" +
            buttons +
            "\"/>"
            "<ui:view name=\"grid\" placement=\"overlay\" width=\"790\" height=\"400\" is-inline=\"true\">";
        // At 90 x 48 units, eight buttons take 720 of the 790 units across, and five such rows
        // take 240 of the grid's 400 units of height.
        for (int i = 0; i < 40; ++i)
            xml += "<ui:button-base name=\"b" + std::to_string(i) +
                   "\" image-set=\"ui.root.buttons\" has-borders=\"true\" has-center=\"true\" width=\"90\" "
                   "height=\"48\" placement=\"left\"/>";
        xml +=
            "</ui:view>"
            "<ui:selector name=\"row\" placement=\"overlay\" alignment-v=\"bottom\" width=\"compact\" "
            "height=\"compact\" button-title-list=\"ui.items\" separator-char=\";\" active-button=\"3\" "
            "button-tag=\"bench:button\" run-event-params-tag=\"bench:params\" "
            "param-data-tag=\"bench:param\" "
            "view-command-tag=\"bench:command\" button-width=\"compact\"/>"
            "<ui:selector-scale name=\"scale\" placement=\"overlay\" alignment-h=\"right\" width=\"compact\" "
            "height=\"compact\" dropdown-button-path=\".button\" shared-attribute=\"ui.local.ui-scale\" "
            "shared-attribute2=\"ui.local.ui-scale2\" scale=\"1.0\">"
            "<ui:value-list-manual name=\"ui-scale-titles\"><ui:textview-p content=\"100%;1.0\"/>"
            "<ui:textview-p content=\"125%;1.25\"/></ui:value-list-manual>"
            "<ui:button-base name=\"button\" image-set=\"ui.root.buttons\" has-borders=\"true\" "
            "has-center=\"true\" width=\"64\" height=\"22\"/></ui:selector-scale>"
            "</ui:color-fill></ui:ui-event-bridge></editor>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        row = m_rig->find<CSelector>("ui.root.row");
        scale = m_rig->find<CSelectorScale>("ui.root.scale");
        items = m_rig->find<CValueList>("ui.items");
        // One missing object makes the whole editor unusable, so the benchmarks need no checks of
        // their own for the others.
        if (!root || !window || !row || !scale || !items) {
            window = nullptr;
            return;
        }
        root->fillColor.buildLinearRamp(30, 40, 50);
        window->setBackingFactor(1.0);
        CError::destroy(root->updateLayout());
        CError::destroy(
            window->createContentSurface(selectorDisplay(), nullptr, platform::CWindowKind::kMain));
        // The first paint is done here, so its one-time work stays out of the timed loops.
        paintSelectorWindow(window);
    }
    ~CSelectorEditor() {
        // The tree goes first, while the loop still exists; the loop then runs whatever the
        // teardown has posted.
        m_rig.reset();
        loop.runUntilIdle();
    }

    CMainRunLoop loop;
    // These pointers are borrowed from the tree that m_rig owns and dangle once it is reset.
    CObject* tree = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    CSelector* row = nullptr;
    CSelectorScale* scale = nullptr;
    CValueList* items = nullptr;

private:
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

void BM_SelectorRebuild8(benchmark::State& state) {
    CSelectorEditor editor;
    if (!editor.window) {
        state.SkipWithError("the selector window did not open");
        return;
    }
    // Both lists carry the values 1 to 8 after the semicolon and differ in their titles alone.
    // Each swap therefore changes the list, yet the selected value can be found again in the new
    // row.
    CStringArray a, b;
    for (int i = 0; i < 8; ++i) {
        a.add(CString::concatStr(CString("Band;"), CString::fromInt(i + 1)));
        b.add(CString::concatStr(CString("Other band;"), CString::fromInt(i + 1)));
    }
    CError::destroy(editor.items->setItems(a));
    CError::destroy(editor.row->setAttrInt(CString("active-button"), 3, true));
    // Finishes the work posted by the setup, so the first timed round does not pay for it.
    editor.loop.runUntilIdle();
    if (editor.row->buttonCount() != 8) {
        state.SkipWithError("the selector was not built");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // The setup left list a in place and flip is true in the first round, so even that round
        // brings in a different list.
        CError::destroy(editor.items->setItems(flip ? b : a)); // "values-changed" rebuilds the row
        editor.loop.runUntilIdle();                            // the old row goes
    }
    // Checked after the loop to keep it out of the timing; a failure still marks the run as an
    // error.
    if (editor.row->activeIndex() != 3 || editor.row->buttonCount() != 8)
        state.SkipWithError("the selection was not kept by identity");
    state.counters["buttons"] = editor.row->buttonCount();
}
BENCHMARK(BM_SelectorRebuild8)->Unit(benchmark::kMicrosecond);

void BM_WindowScaleChange(benchmark::State& state) {
    // The budget is static state, so it is set before the editor and its window are made.
    CWindowRenderer::setForcedWorkerBudget(int32_t(state.range(0)));
    {
        // The inner block destroys the editor before the budget is put back. A failure takes the
        // else path instead of returning early, so the reset below is always reached.
        CSelectorEditor editor;
        if (!editor.window) {
            state.SkipWithError("the selector window did not open");
        } else {
            bool flip = false;
            double sum = 0;
            for (auto _ : state) {
                // The editor starts at scale 1.0 and the first pick is 1.25, so each round asks
                // for a real change.
                flip = !flip;
                CAttrMap pick;
                pick.findOrInsertCStr("text")->value.setText(CString(flip ? "125%;1.25" : "100%;1.0"));
                CError::destroy(editor.scale->runEvent(CString("select-scale"), pick));
                // Posted work runs before the paint, so that the paint shows the new scale and its
                // cost counts in the round.
                editor.loop.runUntilIdle();
                paintSelectorWindow(editor.window);
                // Four rounds give 1.25 + 1.0 + 1.25 + 1.0 = 4.5, a mean of 1.125; a window that
                // stayed at 1.0 would give exactly 1.
                sum += editor.window->totalScale();
            }
            // Alternating 1.25 and 1.0: a mean above 1 shows that the window did rescale.
            state.counters["mean scale"] = state.iterations() ? sum / double(state.iterations()) : 0.0;
        }
    }
    // Without this, benchmarks run later in the same process would inherit the forced budget.
    CWindowRenderer::setForcedWorkerBudget(-1);
}
// Real time is used because CPU time of the main thread would leave out what the workers do at
// budget 4.
BENCHMARK(BM_WindowScaleChange)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace selectorbench
