// One render tick of a window with 100 views that each run a morph: half of them "opacity", half
// "width" in percent. A tick refreshes the window clock by 25 ms and sends "render" from the
// window, which steps every morph (the eased value, the attribute text or double, the placement
// handler). The second form adds the layout step the window runs after "render", which the width
// changes make busy. Every 200 ticks the states flip (untimed); the views' own duration is the
// states' one, so the morphs back never settle either. Reported: time per tick, and the views
// still listening at the end as a check (100).
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace viewmorphbench {

using namespace kel;

namespace {

void registerTypes() {
    static const bool done = [] {
        CError::destroy(registerUITypes());
        static const CObjectCreatorEntry table[] = {
            {"bench:window", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        // Trees built while no shared tree exists are read-only; the morphs write attributes.
        static CObject shared;
        shared.initAsRoot(nullptr);
        CObject::setSharedRoot(&shared);
        return true;
    }();
    (void)done;
}

constexpr int kViews = 100;
constexpr double kDuration = 10.0;
constexpr double kFrame = 0.025;
constexpr int kTicksPerFlip = 200; // 5 s of a 10 s morph

std::string definition() {
    std::string views;
    for (int i = 0; i < kViews; ++i) {
        std::string name("v");
        name += std::to_string(i);
        if (i % 2 == 0) {
            views += "<ui:view name=\"" + name +
                     "\" placement=\"top\" width=\"100%\" height=\"4\" opacity=\"1\" duration=\"10\">"
                     "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"opacity\" opacity=\"0.2\" "
                     "duration=\"" +
                     std::to_string(kDuration) + "\"/></ui:view>";
        } else {
            views += "<ui:view name=\"" + name +
                     "\" placement=\"top\" width=\"20%\" height=\"4\" duration=\"10\">"
                     "<ui:view-state name=\"s\" state-name=\"on\" state-attrs=\"width\" width=\"90%\" "
                     "duration=\"" +
                     std::to_string(kDuration) + "\"/></ui:view>";
        }
    }
    return "<editor><ui:ui-event-bridge name=\"ui\">"
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<bench:window name=\"window\"/>"
           "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.window\" width=\"800\" height=\"600\">" +
           views + "</ui:view></ui:ui-event-bridge></editor>";
}

void BM_MorphRenderTick(benchmark::State& state) {
    registerTypes();
    const bool withLayout = state.range(0) != 0;
    const std::string xml = definition();
    std::vector<uint8_t> bytes;
    if (CError* error =
            CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("bench.xml"), bytes)) {
        CError::destroy(error);
        state.SkipWithError("definition does not compile");
        return;
    }
    CResourceMap::registerResource(CString("view-morph-bench.xml"), bytes.data(), int32_t(bytes.size()));
    CObject* root = new CObject();
    root->initAsRoot(poolNew<CEventRegistry>());
    if (CError* error = root->loadXMLData(CString("view-morph-bench.xml"), true)) {
        CError::destroy(error);
        state.SkipWithError("definition does not build");
        root->destroy();
        return;
    }
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    CObject* window = root->findObject(CString("ui.window"));
    auto* rootView = dynamic_cast<CView*>(root->findObject(CString("ui.root")));
    std::vector<CView*> views;
    for (int i = 0; i < kViews; ++i)
        views.push_back(
            dynamic_cast<CView*>(root->findObject(CString(("ui.root.v" + std::to_string(i)).c_str()))));

    double now = 1.0;
    bool on = false;
    auto flip = [&]() {
        on = !on;
        for (CView* v : views)
            CError::destroy(on ? v->setState(CString("on"), false) : v->unsetState(CString("on"), false));
    };
    shared->setTimeStamp(now);
    CError::destroy(window->sendEventNoArgs(CString("render"), false)); // the settle tick of the first apply
    CError::destroy(rootView->updateLayout());
    flip();
    const CString render("render");
    if (root->eventRegistry()->listenerCount(window->getFullName(), render) != kViews) {
        state.SkipWithError("the views do not all listen");
        root->destroy();
        return;
    }
    int ticks = 0;
    for (auto _ : state) {
        if (++ticks % kTicksPerFlip == 0) {
            state.PauseTiming();
            flip();
            state.ResumeTiming();
        }
        now += kFrame;
        shared->setTimeStamp(now);
        CError* error = window->sendEventNoArgs(render, false);
        if (withLayout && !error) error = rootView->updateLayout();
        benchmark::DoNotOptimize(error);
        CError::destroy(error);
    }
    state.counters["listeners"] = double(root->eventRegistry()->listenerCount(window->getFullName(), render));
    root->destroy();
    CResourceMap::unregisterResource(CString("view-morph-bench.xml"));
}

// Argument: 0 the "render" event alone, 1 with the layout step after it.
BENCHMARK(BM_MorphRenderTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace viewmorphbench
