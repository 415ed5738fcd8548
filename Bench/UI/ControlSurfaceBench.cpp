// The equaliser curve's model on a layer of 32 bands (count, x, y, bandwidth, dynamics and filter
// type, each a real parameter of 32 elements behind the in-process channel):
// - a parameter echo through onLayerParamChange, one element changed and all 32;
// - one commit tick of a drag of all 32 points (32 pending moves on both axes, written to x and y
//   in runs of consecutive elements through the bridges, inside the gesture's undo group);
// - the nearest-point search and the segment search over 32 drawn points;
// - the drawing's layout of the 32 points and the preparation of its draw commands (three bands
//   selected, one current, colourised);
// - one refresh of the cursor readout with another band hovered each time.
// Targets: an echo of one element within 20 us, of all 32 within 200 us; a commit tick within
// 150 us; a search within 2 us; layout and preparation within 200 us; a readout refresh well
// within the 0.5 ms of a whole mouse move.
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Other/ResourceTypes.h"
#include "ParamChannelBenchTypes.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Support/ControlSurfaceAccess.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace controlsurfacebench {

using namespace kel;

using kel::test::fixtureGesture;
using kel::test::fixtureHitMap;
using kel::test::fixtureHover;
using kel::test::fixtureModelState;

namespace {

constexpr int32_t kBands = 32;
const char* const kParams[] = {"count", "x", "y", "bw", "dyn", "mode"};

// An instance with the six band parameters and an editor whose surface binds them; torn down
// with the object.
class CurveWorld {
public:
    CurveWorld() {
        uibench::registerParamChannelTypes();
        if (!CObjectTypeRegistry::findCreator(CString("imageset")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
        m_previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(sharedTree());
        m_instance = new CObject();
        m_instance->initAsRoot(nullptr);
        auto* env = dynamic_cast<CAudioEnv*>(test::addChild(m_instance, "audio:audio-env", "audio-env"));
        CError::destroy(env->init());
        CObject* collectorObject = test::addChild(m_instance, "audio:param-collector", "param-collector");
        test::setAttrText(collectorObject, "env", "^audio-env");
        CError::destroy(collectorObject->init());
        collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
        CError::destroy(
            test::addChild(m_instance, "other:param-interface-base-connector-uni", "interface-base-connector")
                ->init());
        CObject* base = test::addChild(m_instance, "bench:param-interface-base", "interface-base");
        test::setAttrText(base, "base-connector", "^interface-base-connector");
        test::setAttrText(base, "param-collector", "^param-collector");
        CError::destroy(base->init());
        for (int32_t i = 0; i < 6; ++i) defineParam(i);

        std::string xml = "<definitions><ui:ui-event-bridge name=\"ui\">"
                          "<ui:window-shared-data name=\"window-shared-data\"/>"
                          "<ui:dynamic-palette name=\"palette\"/>"
                          "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
                          "base-connector=\"interface-base-connector\"/>"
                          "<bench:param-client name=\"interface-client\" "
                          "client-connector=\"^interface-client-connector\"/>";
        for (const char* p : kParams)
            xml += std::string("<ui:param-bridge name=\"b-") + p +
                   "\" interface-client=\"ui.interface-client\" param=\"plugin." + p + "\"/>";
        xml += "<ui:min-max name=\"range\" min=\"0\" max=\"100\" scale-power=\"1\"/>"
               "<ui:color-swatch name=\"swatch\"><core:object name=\"color\" is-color=\"true\" index=\"0\" "
               "color=\"Band0\"/><core:object name=\"color\" is-color=\"true\" index=\"1\" color=\"Band1\"/>"
               "</ui:color-swatch><imageset name=\"csurface\" file=\"" HALMIRA_GFX_DIR
               "/Imagesets/csurface.is\"/>"
               "<ui:control-surface name=\"cs\" is-root-view=\"true\" width=\"800\" height=\"400\" "
               "interface-client=\"ui.interface-client\" min-dist-to-segment-vertex=\"11\" "
               "max-dist-to-segment=\"6\" color-swatch=\"ui.swatch\" image-set=\"ui.csurface\" "
               "colorized-bands-enable=\"true\" max-point-number-shown=\"5\" "
               "max-point-number-shown-groups=\"2\" is-export-x=\"true\" is-export-y=\"true\" "
               "is-export-bw=\"true\" is-export-dyn=\"true\" is-gain-shown=\"true\">"
               "<ui:control-surface-layer name=\"bands\" is-editable=\"true\" is-vertical=\"true\" "
               "min-max-x=\"ui.range\" min-max-y=\"ui.range\">";
        const char* roles[] = {"count", "x", "y", "bw", "dyn", "filter-mode"};
        for (int32_t i = 0; i < 6; ++i)
            xml += std::string("<ui:ui-param name=\"ui-param-") + roles[i] + "\" bridge=\"ui.b-" +
                   kParams[i] + "\"/>";
        xml += "</ui:control-surface-layer></ui:control-surface></ui:ui-event-bridge></definitions>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml, &m_instance);
        m_editor = m_rig->tree();
        m_connector = m_rig->find<CParamInterfaceClientConnectorUni>("ui.interface-client-connector");
        if (m_connector) CError::destroy(m_connector->pollBaseData());
        surface = m_rig->find<CControlSurface>("ui.cs");
        if (surface) x = surface->layer(0) ? surface->layer(0)->param(CControlSurfaceLayerSlot::kX) : nullptr;
    }
    ~CurveWorld() {
        m_rig.reset();
        if (m_instance) m_instance->destroy();
        CObject::setSharedRoot(m_previousShared);
    }
    bool ready() const { return surface && x && x->isActive() && surface->layer(0)->pointCount == kBands; }
    void poll() {
        if (m_connector) CError::destroy(m_connector->pollBaseData());
        collector->handOverPendingUpdates();
    }

    CAudioParamCollector* collector = nullptr;
    CControlSurface* surface = nullptr;
    CUIParam* x = nullptr;

private:
    static CObject* sharedTree() {
        static CObject shared;
        static const bool made = [] {
            shared.initAsRoot(nullptr);
            CObject* real = test::addChild(&shared, "audio:cvt-real", "real");
            test::setAttrText(real, "decimals", "2");
            CError::destroy(real->init());
            CError::destroy(real->initChilds());
            return true;
        }();
        (void)made;
        return &shared;
    }
    void defineParam(int32_t i) {
        CAudioParamInfo& info = m_infos[i];
        info.name = CString(kParams[i]);
        info.visualName = CString(kParams[i]);
        info.elementSize = 1;
        info.minValues.add(0.0);
        info.maxValues.add(i == 0 ? double(kBands) : 100.0);
        info.converters.add(dynamic_cast<CAudioParamConverter*>(sharedTree()->findChild(CString("real"))));
        info.converterNames.addCStr("shared::real");
        info.defaultValues.setFormat(1, 0, false, false);
        double defaults[kBands];
        for (int32_t e = 0; e < kBands; ++e) defaults[e] = i == 0 ? double(kBands) : 1.0 + 3.0 * e;
        CAudioParamUpdate update;
        update.group = CAudioParamUpdate::kFormatGroup;
        update.elementCount = i == 0 ? 1 : kBands;
        update.replace = true;
        update.values = defaults;
        info.defaultValues.applyUpdate(update);
        const CString name = CString::concatStr(CString("plugin."), CString(kParams[i]));
        collector->getParam(name)->setInfo(&info, nullptr, CAudioParamChangeContext());
        update.group = 0;
        collector->getParam(name)->applyUpdate(update, nullptr, CAudioParamChangeContext());
    }

    CObject* m_previousShared = nullptr;
    CObject* m_instance = nullptr;
    CObject* m_editor = nullptr;
    CParamInterfaceClientConnectorUni* m_connector = nullptr;
    std::unique_ptr<uibench::CBenchTree> m_rig;
    CAudioParamInfo m_infos[6];
};

void BM_CurveParamEcho(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    const bool all = state.range(0) == kBands;
    int32_t element = 0;
    for (auto _ : state) {
        CError* error = all ? world.surface->onLayerParamChange(0, world.x, 0, 0)
                            : world.surface->onLayerParamChange(0, world.x, element, 1);
        if (error) {
            CError::destroy(error);
            state.SkipWithError("the echo failed");
            break;
        }
        element = (element + 7) % kBands;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CurveParamEcho)->Arg(1)->Arg(kBands);

void BM_CurveCommitTick(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        // A drag back and forth by a hundredth of the range on both axes.
        const double delta = (n++ & 1) ? -0.01 : 0.01;
        for (int32_t p = 0; p < kBands; ++p) {
            CPointMove move;
            move.layer = 0;
            move.point = p;
            move.moveX = move.moveY = true;
            move.dx = move.dy = delta;
            world.surface->addPendingMove(move);
        }
        if (CError* error = world.surface->commitPointMoves()) {
            CError::destroy(error);
            state.SkipWithError("the commit failed");
            break;
        }
        if ((n & 255) == 0) {
            state.PauseTiming();
            world.surface->undoGroup().commit(CString("Control points group position change"));
            world.poll();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(n * kBands);
}
BENCHMARK(BM_CurveCommitTick);

// 32 drawn points along a rising line, 24 pixels apart, with 12-pixel hit rectangles, and the
// segments between neighbours.
void layOut(CControlSurface* s) {
    fixtureHitMap(s).pointHits.clear();
    fixtureHitMap(s).segments.clear();
    for (int32_t i = 0; i < kBands; ++i) {
        CPointHit h;
        h.id = CPointId{0, i};
        h.x = 10.0 + 24.0 * i;
        h.y = 390.0 - 11.0 * i;
        h.left = h.x - 6;
        h.top = h.y - 6;
        h.width = h.height = 12;
        fixtureHitMap(s).pointHits.push_back(h);
        if (i > 0) fixtureHitMap(s).segments.push_back({i - 1, i});
    }
}

void BM_CurveFindNearestPoint(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    layOut(world.surface);
    double x = 10.0;
    int64_t found = 0;
    for (auto _ : state) {
        found += world.surface->findNearestPoint(true, false, true, x, 300.0, 12.0) >= 0;
        benchmark::DoNotOptimize(found);
        x = x > 760.0 ? 10.0 : x + 5.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveFindNearestPoint);

void BM_CurveFindSegment(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    layOut(world.surface);
    double x = 10.0;
    int64_t found = 0;
    for (auto _ : state) {
        // On the line between two points, so the search has an answer most of the time.
        found += world.surface->findSegmentAt(true, x, 390.0 - (x - 10.0) * 11.0 / 24.0 + 2.0) >= 0;
        benchmark::DoNotOptimize(found);
        x = x > 760.0 ? 10.0 : x + 5.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveFindSegment);

// The drawing: the layout of 32 points, and the preparation of their draw commands with three
// bands selected and one current.
void BM_CurveLayoutPoints(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    for (auto _ : state) {
        if (CError* error = world.surface->layoutPoints()) {
            CError::destroy(error);
            state.SkipWithError("the layout failed");
            break;
        }
    }
    if (world.surface->drawnPoints().size() != size_t(kBands))
        state.SkipWithError("not every band was laid out");
    state.SetItemsProcessed(state.iterations() * kBands);
}
BENCHMARK(BM_CurveLayoutPoints);

void BM_CurvePrepareDraw(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready() || !world.surface->selection()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    // The first pass makes the selection of the current group current.
    (void)world.surface->prepareDraw();
    for (int32_t p : {3, 9, 20}) world.surface->selection()->add(CPointId{0, p}, false);
    fixtureModelState(world.surface).currentPoint = CPointId{0, 9};
    for (auto _ : state) {
        // Every paint after a change of the points: the layout, then the commands.
        world.surface->requestRebuild();
        benchmark::DoNotOptimize(world.surface->prepareDraw());
    }
    state.counters["commands"] = double(world.surface->drawCommands().size());
    state.counters["points"] = double(world.surface->drawnPoints().size());
    state.SetItemsProcessed(state.iterations() * kBands);
}
BENCHMARK(BM_CurvePrepareDraw);

// One refresh of the cursor readout while the pointer moves over the bands (each time another
// band hovered): frequency, note, gain, bandwidth and dynamics texts, the hide flags, the box's
// placement and the crosshair. Part of a mouse move, whose whole target is 0.5 ms.
void BM_CurveCursorReadout(benchmark::State& state) {
    CurveWorld world;
    if (!world.ready()) {
        state.SkipWithError("the curve is not bound");
        return;
    }
    CControlSurface* s = world.surface;
    fixtureHitMap(s).plotSize[0] = 800.0;
    fixtureHitMap(s).plotSize[1] = 400.0;
    fixtureGesture(s).mouseOutside = false;
    int32_t band = 0;
    for (auto _ : state) {
        fixtureHover(s).hoveredPoint = CPointId{0, band};
        if (CError* error = s->updateCursorReadout()) {
            CError::destroy(error);
            state.SkipWithError("the readout failed");
            break;
        }
        band = (band + 7) % kBands;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurveCursorReadout);

} // namespace

} // namespace controlsurfacebench
