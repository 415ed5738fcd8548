// The scroll bar's costs (an editor tree of its own, no instance): a horizontal bar 400 pixels long in a
// scrollable view of the main window, at a ratio of 0.05 (a minimum-size thumb):
// - one paging tick of a track press (the offset moves, the view's offset is written with
//   notification, the thumb is placed again);
// - one pointer move of a thumb drag (drag update, setOffset with notification).
// Without an instance the bar has no stored parameters bound: the figures leave out the parameter
// write (1.75 us each through the channel). Target: a bar move within 10 us.
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowSharedData.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace scrollerbench {

using namespace kel;

namespace {

class CScrollerBenchRig {
public:
    CScrollerBenchRig() {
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
        loop.setClock(&clock);
        const std::string xml =
            "<definitions><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data "
            "name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"500\" height=\"400\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer "
            "name=\"render-timer\"/><ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/>"
            "</ui:window-renderer>"
            "<ui:view name=\"graph\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"400\" height=\"300\" is-scrollable=\"true\" min-ratio-x=\"0.01\">"
            "<ui:view name=\"scroller-h\" placement=\"scroller-h\" width=\"100%\" height=\"22\" "
            "scrolled-view=\"^\">"
            "<ui:scroller-bar name=\"bar\" placement=\"full\" width=\"100%\" height=\"100%\" "
            "scroll-fast-fps=\"8\" scroll-frame-size=\"0.9\" scroll-hold-time=\"0.2\" "
            "scroll-screens-per-second=\"4\" scroll-step-size=\"0.1\" scroll-timer=\".scroll-timer\">"
            "<ui:update-timer name=\"scroll-timer\" fps=\"40\"/></ui:scroller-bar></ui:view></ui:view>"
            "</ui:color-fill></ui:ui-event-bridge></definitions>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml);
        tree = m_rig->tree();
        root = m_rig->find<CView>("ui.root");
        bar = m_rig->find<CScrollerBar>("ui.root.graph.scroller-h.bar");
        if (!root || !bar) {
            bar = nullptr;
            return;
        }
        CError::destroy(root->updateLayout());
        CError::destroy(bar->setRatio(CScrollerBar::kAnchorStart, true, 0.05));
        CError::destroy(root->updateLayout());
        if (bar->barLength() < 1.0) bar = nullptr;
    }
    ~CScrollerBenchRig() {
        m_rig.reset();
        CObject::setSharedRoot(m_previousShared);
        loop.setClock(nullptr);
    }

    CVirtualClock clock{100.0};
    CMainRunLoop loop;
    std::unique_ptr<uibench::CBenchTree> m_rig;
    CObject* m_previousShared = nullptr;
    CObject* tree = nullptr;
    CView* root = nullptr;
    CScrollerBar* bar = nullptr;
};

void BM_ScrollerPagingTick(benchmark::State& state) {
    CScrollerBenchRig rig;
    if (!rig.bar) {
        state.SkipWithError("the bar could not be made");
        return;
    }
    CScrollerBar* bar = rig.bar;
    CError::destroy(bar->setOffset(0.95, true, true));
    // A track press at the start: pages backwards while the window does not cover the pointer.
    CError::destroy(bar->startPaging(true, -1, 0.0));
    for (auto _ : state) {
        state.PauseTiming();
        if (bar->offset() <= 0.05) CError::destroy(bar->setOffset(0.95, true, true));
        rig.clock.advance(0.2);
        state.ResumeTiming();
        CError::destroy(bar->onScrollTimer());
    }
}
BENCHMARK(BM_ScrollerPagingTick)->Unit(benchmark::kMicrosecond);

void BM_ScrollerThumbDragMove(benchmark::State& state) {
    CScrollerBenchRig rig;
    if (!rig.bar) {
        state.SkipWithError("the bar could not be made");
        return;
    }
    CScrollerBar* bar = rig.bar;
    CWindowSharedData* shared = bar->windowSharedData();
    CError::destroy(bar->setOffset(0.5, true, true));
    const CScrollerBar::CPartRect body = bar->partRect(CScrollerBar::kPartBody);
    CAttrMap args;
    args.findOrInsertCStr("x")->value.setDouble(body.x + body.width / 2);
    args.findOrInsertCStr("y")->value.setDouble(5);
    args.findOrInsertCStr("button")->value.setDouble(76);
    CError::destroy(bar->onMousePress(args));
    const double before = bar->offset();
    if (shared) shared->inputState().x += 1.0;
    CError::destroy(bar->onMouseMove(args));
    if (bar->pressedPart() != CScrollerBar::kPartBody || bar->offset() == before) {
        state.SkipWithError("the thumb did not follow the pointer");
        return;
    }
    double step = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back and forth, so the thumb never reaches an end.
        if (bar->offset() > 0.8) step = -1.0;
        if (bar->offset() < 0.2) step = 1.0;
        if (shared) shared->inputState().x += step;
        state.ResumeTiming();
        CError::destroy(bar->onMouseMove(args));
    }
    CError::destroy(bar->onMouseRelease(args));
}
BENCHMARK(BM_ScrollerThumbDragMove)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace scrollerbench
