// The knob's costs on the product's knob sets (style 4 "knob4", 74 x 74; style 2 "knob3", 88 x 88,
// tinted pointer), each knob bound through its UI parameter, a bridge and the same-process channel
// to one real parameter of -24 .. +24 at its middle:
// - the layer choice and preparation of one knob of each style (prepareDraw);
// - a 400 x 200 panel of 20 knobs (alternating styles, 5 columns by 4 rows at a pitch of 80 x 50:
//   the frames overlap, every layer is drawn) prepared and fully repainted at scales 1 and 2 on a
//   headless surface, worker budget 0;
// - one pointer move of a relative drag through the knob, its controller, the UI parameter and
//   the bridge to the audio side, with the knob's new frame choice and invalidation.
// Targets: one knob's layer list within 10 us; the panel within 3 ms at scale 2; a drag move
// within 20 us.
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Other/ResourceTypes.h"
#include "ParamChannelBenchTypes.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CKnob.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"
#include "UIBenchTypes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace knobbench {

using namespace kel;

namespace {

platform::CHeadlessDisplay& knobDisplay() {
    static platform::CHeadlessDisplay headless;
    return headless;
}

void registerKnobBenchTypes() {
    uibench::registerParamChannelTypes();
    if (!CObjectTypeRegistry::findCreator(CString("imageset")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
}

// The shared tree with the real-number converter the parameter shows its values with.
CObject* knobSharedTree() {
    static CObject tree;
    static const bool made = [] {
        tree.initAsRoot(nullptr);
        CObject* converter = test::addChild(&tree, "audio:cvt-real", "real");
        test::setAttrText(converter, "decimals", "2");
        CError::destroy(converter->init());
        CError::destroy(converter->initChilds());
        return true;
    }();
    (void)made;
    return &tree;
}

std::string knobSet(const char* name) {
    return std::string(HALMIRA_GFX_DIR) + "/Imagesets/" + name + ".is";
}

// One knob of a style at (x, y) in the panel, with its UI parameter and controller.
std::string knobElement(int index, int x, int y, bool large) {
    const char* geometry =
        large ? "width=\"88\" height=\"88\" center-x=\"0.5\" center-y=\"0.4\" inner-radius=\"0.20\" "
                "outer-radius=\"0.38\" is-use-knob-pointer-color=\"true\" image-set=\"^.knob3\""
              : "width=\"74\" height=\"74\" center-x=\"0.5\" center-y=\"0.4527027027027027\" "
                "inner-radius=\"0.27\" outer-radius=\"0.44\" is-use-knob-pointer-color=\"false\" "
                "image-set=\"^.knob4\"";
    return "<ui:knob name=\"k" + std::to_string(index) + "\" " + geometry +
           " zone-start=\"0.89\" zone-end=\"0.60\" is-knob-labels=\"false\" element=\"0\" bridge=\"ui.b\" "
           "group-selector=\"0\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
           "outer-border=\"L" +
           std::to_string(x) + " T" + std::to_string(y) +
           "\"><ui:ui-param name=\"ui-param\" bridge=\"ui.b\" group-selector=\"0\"/>"
           "<ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"^ui-param\" "
           "interface-client=\"ui.interface-client\" is-vertical=\"true\" sensitivity=\"1.0\" "
           "update-fps=\"0\" "
           "is-click-through=\"true\" width=\"compact\" height=\"compact\"/></ui:knob>";
}

void paintKnobPanel(CWindowRenderer* window) {
    CAttrMap parameters;
    parameters.findOrInsert(CString("x"))->value.setDouble(0);
    parameters.findOrInsert(CString("y"))->value.setDouble(0);
    parameters.findOrInsert(CString("width"))->value.setDouble(400);
    parameters.findOrInsert(CString("height"))->value.setDouble(200);
    CError::destroy(window->runEvent(CString("paint"), parameters));
}

// The instance with its one parameter and the editor with the panel of knobs, opened at a
// backing scale and painted once.
class CKnobPanel {
public:
    static constexpr int kKnobs = 20;

    explicit CKnobPanel(double scale) {
        registerKnobBenchTypes();
        loop.bindToCurrentThread();
        m_previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(knobSharedTree());
        if (!openInstance()) return;
        std::string xml =
            "<definitions><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data "
            "name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<other:param-interface-client-connector-uni name=\"interface-client-connector\" "
            "base-connector=\"interface-base-connector\"/>"
            "<bench:param-client name=\"interface-client\" client-connector=\"^interface-client-connector\"/>"
            "<ui:param-bridge name=\"b\" interface-client=\"ui.interface-client\" param=\"plugin.level\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"400\" height=\"200\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<imageset name=\"knob4\" file=\"" +
            knobSet("knob4") + "\"/><imageset name=\"knob3\" file=\"" + knobSet("knob3") + "\"/>";
        for (int i = 0; i < kKnobs; ++i)
            xml += knobElement(i, 4 + 80 * (i % 5), 4 + 50 * (i / 5), (i & 1) != 0);
        xml += "</ui:color-fill></ui:ui-event-bridge></definitions>";
        m_rig = std::make_unique<uibench::CBenchTree>(xml, &instance);
        editor = m_rig->tree();
        connector = m_rig->find<CParamInterfaceClientConnectorUni>("ui.interface-client-connector");
        bridge = m_rig->find<CParamBridge>("ui.b");
        shared = m_rig->find<CWindowSharedData>("ui.window-shared-data");
        root = m_rig->find<CColorFill>("ui.root");
        window = m_rig->find<CWindowRenderer>("ui.root.window");
        for (int i = 0; i < kKnobs; ++i)
            knobs.push_back(
                dynamic_cast<CKnob*>(editor->findObject(CString(("ui.root.k" + std::to_string(i)).c_str()))));
        if (!connector || !bridge || !shared || !root || !window) return;
        CError::destroy(connector->pollBaseData());
        const double half = 0.5;
        bridge->setNormValues(0, 0, &half);
        pollInstance();
        root->fillColor.buildLinearRamp(30, 40, 50);
        window->setBackingFactor(scale);
        knobDisplay().setBackingScale(scale);
        CError::destroy(root->updateLayout());
        CError::destroy(window->createContentSurface(knobDisplay(), nullptr, platform::CWindowKind::kMain));
        paintKnobPanel(window);
        m_open = true;
    }
    ~CKnobPanel() {
        m_rig.reset();
        if (instance) instance->destroy();
        CObject::setSharedRoot(m_previousShared);
        knobDisplay().setBackingScale(1.0);
    }

    // Every knob bound and showing the parameter's middle.
    bool complete() const {
        if (!m_open) return false;
        for (CKnob* k : knobs)
            if (!k || k->isDisabled() || k->shownValue() != 0.5) return false;
        return true;
    }
    void pollInstance() {
        collector->handOverPendingUpdates();
        CError::destroy(connector->pollBaseData());
    }

    CMainRunLoop loop;
    CObject* instance = nullptr;
    CAudioParamCollector* collector = nullptr;
    CObject* editor = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CParamBridge* bridge = nullptr;
    CWindowSharedData* shared = nullptr;
    CColorFill* root = nullptr;
    CWindowRenderer* window = nullptr;
    std::vector<CKnob*> knobs;

private:
    bool openInstance() {
        instance = new CObject();
        instance->initAsRoot(nullptr);
        CError::destroy(test::addChild(instance, "audio:audio-env", "audio-env")->init());
        CObject* collectorObject = test::addChild(instance, "audio:param-collector", "param-collector");
        test::setAttrText(collectorObject, "env", "^audio-env");
        CError::destroy(collectorObject->init());
        collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
        CError::destroy(
            test::addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector")
                ->init());
        CObject* base = test::addChild(instance, "bench:param-interface-base", "interface-base");
        test::setAttrText(base, "base-connector", "^interface-base-connector");
        test::setAttrText(base, "param-collector", "^param-collector");
        test::setAttrText(base, "undo-count-max", "32");
        if (CError* e = base->init()) {
            CError::destroy(e);
            return false;
        }
        static CAudioParamInfo info;
        info.name = CString("level");
        info.visualName = CString("Level");
        info.elementSize = 1;
        info.minValues.clear();
        info.maxValues.clear();
        info.minValues.add(-24.0);
        info.maxValues.add(24.0);
        info.converters.clear();
        info.converterNames.clear();
        info.converters.add(
            dynamic_cast<CAudioParamConverter*>(knobSharedTree()->findChild(CString("real"))));
        info.converterNames.addCStr("shared::real");
        info.defaultValues.clear();
        info.defaultValues.setFormat(1, 0, false, false);
        const double zero = 0.0;
        CAudioParamUpdate update;
        update.group = CAudioParamUpdate::kFormatGroup;
        update.elementCount = 1;
        update.replace = true;
        update.values = &zero;
        info.defaultValues.applyUpdate(update);
        collector->getParam(CString("plugin.level"))->setInfo(&info, nullptr, CAudioParamChangeContext());
        return true;
    }

    bool m_open = false;
    CObject* m_previousShared = nullptr;
    std::unique_ptr<uibench::CBenchTree> m_rig;
};

// Argument: the style's knob (0: style 4, 1: style 2). The prepared layers go back to the pool
// after each call, as after a paint.
void BM_KnobPrepareDraw(benchmark::State& state) {
    CKnobPanel panel(1.0);
    if (!panel.complete()) {
        state.SkipWithError("the knob panel did not open");
        return;
    }
    CKnob* k = panel.knobs[size_t(state.range(0))];
    for (auto _ : state) {
        benchmark::DoNotOptimize(k->prepareDraw());
        panel.root->sectorMap()->recyclePreparedImages();
    }
    state.counters["style"] = k->style();
    state.counters["layers"] = double(k->layerPlan().size());
}
BENCHMARK(BM_KnobPrepareDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole panel invalidated, prepared and painted. Argument: the backing scale.
void BM_KnobPanelRepaint(benchmark::State& state) {
    CWindowRenderer::setForcedWorkerBudget(0);
    {
        CKnobPanel panel(double(state.range(0)));
        if (!panel.complete()) {
            state.SkipWithError("the knob panel did not open");
        } else {
            for (auto _ : state) {
                panel.root->invalidate();
                panel.root->invalidateChildren();
                paintKnobPanel(panel.window);
            }
            state.counters["views"] = panel.window->lastPaintStats().viewCount;
        }
    }
    CWindowRenderer::setForcedWorkerBudget(-1);
}
BENCHMARK(BM_KnobPanelRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pointer move of a left-button drag on a style-4 knob, one pointer unit up or down.
void BM_KnobDragMove(benchmark::State& state) {
    CKnobPanel panel(1.0);
    if (!panel.complete()) {
        state.SkipWithError("the knob panel did not open");
        return;
    }
    CKnob* k = panel.knobs[0];
    auto pointer = [k] {
        CAttrMap p;
        p.findOrInsertCStr("x")->value.setDouble(k->centerXPixels() + 1);
        p.findOrInsertCStr("y")->value.setDouble(k->centerYPixels() + 1);
        p.findOrInsertCStr("button")->value.setDouble('L');
        p.findOrInsertCStr("is-button-l")->value.setDouble(1);
        return p;
    };
    CAttrMap press = pointer(), move = pointer(), release = pointer();
    CInputState& input = panel.shared->inputState();
    input.x = input.lastX = 100;
    input.y = input.lastY = 100;
    CError::destroy(k->runEvent(CString("mouse-press"), press));
    if (k->dragMode() != CKnob::kRelativeDrag) {
        state.SkipWithError("no relative drag");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        input.y = (n & 1) ? 100.0 : 99.0;
        CError::destroy(k->runEvent(CString("mouse-move"), move));
        ++n;
        if ((n & 1023) == 0) {
            state.PauseTiming();
            panel.pollInstance();
            state.ResumeTiming();
        }
    }
    CError::destroy(k->runEvent(CString("mouse-release"), release));
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_KnobDragMove)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace knobbench
