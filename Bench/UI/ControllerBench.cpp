// The value-editing controller on the main thread: one pointer move of a drag through the
// controller, the UI parameter and the bridge to the audio side (handled there before the send
// returns), on one element of one group or on one element mirrored into eight groups, either
// written at once ("update-fps" 0) or held for the controller's update timer (15 fps, ticked
// every 1000 / 15 moves of a synthetic 1 kHz drag). Counters: pool blocks per move and
// "change-param" messages per second of that drag. And the range law of a logarithmic axis.
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace controllerbench {

using namespace kel;

namespace {

// Builds an audio-side tree and an editor tree in one process, joins them through a connector that
// counts messages, and times pointer moves sent through the whole chain. A move is written to the
// window's shared input state and read by the controller's drag call; the resulting edit goes
// through the UI parameter, the bridge and the client to the counting connector, and from there to
// the endpoint and its collector. ControllerRig owns both trees for one benchmark run, while the
// type registrations, the parameter info and the shared tree are made once and reused by later
// runs. The last benchmark stands apart and times only the conversion of a value to its normalized
// position.
class ControllerBenchEndpoint : public CParamInterfaceBase {};
class ControllerBenchClient : public CParamInterfaceClient {};
// Joins a tree object with the update handler interface, so that the UI parameter can be created
// as a child of a handler.
class ControllerBenchOwner : public CObject, public CUIParamUpdateHandler {};

// Counts the "change-param" requests it passes on.
class CountingConnector : public CParamInterfaceClientConnectorUni {
public:
    // Runs on over the connector's whole life, setup included, so a reader takes the difference
    // between two readings.
    int64_t changes = 0;
    // Searches the start of the raw block for the message name instead of decoding it. The count
    // goes up before the block is forwarded, so a send that then fails is counted too.
    bool sendToBase(CByteBuffer& block) override {
        static const char kName[] = "change-param";
        // Leaves out the terminating zero: the array has 13 bytes, the name 12.
        const int32_t n = int32_t(sizeof kName - 1);
        const uint8_t* bytes = block.data();
        // The name must start within the first 16 bytes and fit whole in the block. A 20-byte
        // block is tried at offsets 0 to 8, and one shorter than 12 bytes is not searched at all.
        for (int32_t i = 0; i + n <= block.size() && i < 16; ++i)
            if (std::memcmp(bytes + i, kName, size_t(n)) == 0) {
                ++changes;
                // One block counts once, even if the name occurs again further on.
                break;
            }
        return CParamInterfaceClientConnectorUni::sendToBase(block);
    }
};

// Runs for every rig, so each registration is guarded by a lookup of one name from its group and
// later calls add nothing.
void registerTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("audio:param-collector")))
        CError::destroy(registerAudioTypes());
    if (!CObjectTypeRegistry::findCreator(CString("ui:ui-param"))) CError::destroy(registerUITypes());
    static const CObjectCreatorEntry table[] = {
        {"bench:ctl-client", createObjectOf<ControllerBenchClient>,
         CParamInterfaceClient::registerTypeEvents},
        {"bench:ctl-connector", createObjectOf<CountingConnector>,
         CParamInterfaceClientConnectorUni::registerTypeEvents},
        {"bench:ctl-interface-base", createObjectOf<ControllerBenchEndpoint>,
         CParamInterfaceBase::registerTypeEvents},
        {"bench:ctl-owner", createObjectOf<ControllerBenchOwner>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // One name is the probe for both rows: where "core:object" is already registered,
    // "ui:ui-event-bridge" is expected to be there as well.
    if (!CObjectTypeRegistry::findCreator(CString("core:object"))) {
        static const CObjectCreatorEntry basics[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(basics));
    }
    // The client's name answers for all four rows of the table, so a row added there is covered by
    // this same check.
    if (!CObjectTypeRegistry::findCreator(CString("bench:ctl-client")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

using test::addChild;
using test::setAttrText;

// An instance with one real parameter and an editor tree with a controller bound to it through a
// UI parameter, inside a root view with the window's shared data.
struct ControllerRig {
    // The rig owns the two roots, instance and editor, and destroys them itself. The other object
    // pointers refer to nodes inside those trees and must not be destroyed separately.
    CObject* instance = nullptr;
    CAudioParamCollector* collector = nullptr;
    CObject* editor = nullptr;
    CountingConnector* connector = nullptr;
    CParamBridge* bridge = nullptr;
    CWindowSharedData* shared = nullptr;
    CUIParamController* controller = nullptr;
    CObject* previousShared = nullptr;
    // Empty when the rig is ready; otherwise the reason the constructor stopped, with the pointers
    // it had not reached still null.
    std::string error;

    // Builds the audio side first, then the shared tree, then the editor, because each later part
    // refers to an earlier one by name or pointer. References between objects are set as
    // attributes before the init call of the object that holds them.
    ControllerRig(int32_t groups, int32_t fps) {
        registerTypes();
        instance = new CObject();
        instance->initAsRoot(nullptr);
        auto* env = addChild(instance, "audio:audio-env", "audio-env");
        CError::destroy(env->init());
        CObject* collectorObject = addChild(instance, "audio:param-collector", "param-collector");
        setAttrText(collectorObject, "env", "^audio-env");
        CError::destroy(collectorObject->init());
        collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
        CError::destroy(
            addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector")
                ->init());
        CObject* base = addChild(instance, "bench:ctl-interface-base", "interface-base");
        setAttrText(base, "base-connector", "^interface-base-connector");
        setAttrText(base, "param-collector", "^param-collector");
        setAttrText(base, "undo-count-max", "32");
        if (CError* e = base->init()) {
            CError::destroy(e);
            error = "endpoint init failed";
            return;
        }
        static CAudioParamInfo info;
        static CObject sharedTree;
        // The lambda runs once per process, in the first rig that gets here; later rigs reuse the
        // converter, the info and the shared tree.
        static CAudioParamConverter* converter = [] {
            sharedTree.initAsRoot(nullptr);
            CObject* made = addChild(&sharedTree, "audio:cvt-real", "real");
            setAttrText(made, "decimals", "2");
            CError::destroy(made->init());
            CError::destroy(made->initChilds());
            info.name = CString("level");
            info.visualName = CString("Level");
            info.elementSize = 1;
            info.minValues.add(-24.0);
            info.maxValues.add(24.0);
            info.defaultValues.setFormat(1, 0, false, false);
            const double zero = 0.0;
            CAudioParamUpdate update;
            update.group = CAudioParamUpdate::kFormatGroup;
            update.elementCount = 1;
            update.elementSize = 1;
            update.replace = true;
            update.values = &zero;
            info.defaultValues.applyUpdate(update);
            // The controller makes its update timer from the run-time template the editor's
            // definitions give it.
            static std::vector<uint8_t> timerDefinition;
            const char* text =
                R"(<definitions><template name="ui:update-timer"><ui:update-timer/></template></definitions>)";
            CError::destroy(CDefinitionCompiler::compileText(text, std::strlen(text), "bench-controller.xml",
                                                             timerDefinition));
            // Has to follow the compile step, since the address and size are read here. The vector
            // is static, so its bytes outlive this rig, and the same resource name ties the
            // compile, register and load calls together.
            CResourceMap::registerResource(CString("bench-controller.xml"), timerDefinition.data(),
                                           int32_t(timerDefinition.size()));
            CError::destroy(sharedTree.loadXMLData(CString("bench-controller.xml"), true));
            return dynamic_cast<CAudioParamConverter*>(made);
        }();
        // Read before the next line replaces it, so that the destructor has the earlier root to
        // put back.
        previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(&sharedTree);
        // The info is shared by all rigs, so both lists are emptied first; without this the second
        // rig would list the converter twice. The two lists run in parallel, one name for each
        // converter.
        info.converters.clear();
        info.converterNames.clear();
        info.converters.add(converter);
        info.converterNames.addCStr("shared::real");
        collector->getParam(CString("plugin.level"))->setInfo(&info, nullptr, CAudioParamChangeContext());

        editor = new CObject();
        editor->initAsRoot(poolNew<CEventRegistry>());
        // Hands the connector the tree in which to look for its base connector, which is a child
        // of the instance and not of the editor. It must be set before the connector's init.
        CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instance, false));
        CObject* ui = addChild(editor, "ui:ui-event-bridge", "ui");
        connector = dynamic_cast<CountingConnector*>(
            addChild(ui, "bench:ctl-connector", "interface-client-connector"));
        setAttrText(connector, "base-connector", "interface-base-connector");
        CError::destroy(connector->init());
        CObject* client = addChild(ui, "bench:ctl-client", "interface-client");
        setAttrText(client, "client-connector", "^interface-client-connector");
        CError::destroy(client->init());
        CObject* bridgeObject = addChild(ui, "ui:param-bridge", "b");
        setAttrText(bridgeObject, "interface-client", "ui.interface-client");
        CError::destroy(bridgeObject->init());
        // The same name as the parameter that received its info on the collector above; the two
        // strings must stay equal.
        CError::destroy(bridgeObject->setAttr(CString("param"), CString("plugin.level"), true));
        CError::destroy(connector->pollBaseData());
        bridge = dynamic_cast<CParamBridge*>(bridgeObject);
        // Every group the drag reaches holds a value in the editor.
        for (int32_t g = 0; g < groups; ++g) {
            const double half = 0.5;
            bridge->setNormValues(g, 0, &half);
        }
        CError::destroy(connector->pollBaseData());
        shared =
            dynamic_cast<CWindowSharedData*>(addChild(ui, "ui:window-shared-data", "window-shared-data"));
        CError::destroy(shared->init());
        CError::destroy(addChild(ui, "ui:dynamic-palette", "palette")->init());
        auto* list = dynamic_cast<CValueList*>(addChild(ui, "ui:value-list-manual", "groups"));
        CError::destroy(list->init());
        CStringArray items;
        // One entry for each group of the drag, numbered from 1: eight groups give "Group;1" to
        // "Group;8". The controller takes this list as its active groups.
        for (int32_t g = 0; g < groups; ++g)
            items.add(CString::concatStr(CString("Group;"), CString::fromInt(g + 1)));
        CError::destroy(list->setValues(items));
        CObject* root = addChild(ui, "ui:view", "root");
        setAttrText(root, "is-root-view", "true");
        setAttrText(root, "width", "300");
        setAttrText(root, "height", "200");
        CError::destroy(root->init());
        CError::destroy(root->initChilds());
        auto* owner = addChild(root, "bench:ctl-owner", "owner");
        CError::destroy(owner->init());
        auto* p = dynamic_cast<CUIParam*>(addChild(owner, "ui:ui-param", "p"));
        setAttrText(p, "bridge", "ui.b");
        setAttrText(p, "group-selector", "0");
        CError* e = p->init();
        if (!e) e = p->initChilds();
        CError::destroy(e);
        // The errors of init were dropped above, so this check alone decides whether the binding
        // worked.
        if (!p->isActive()) {
            error = "the UI parameter is not bound";
            return;
        }
        controller = dynamic_cast<CUIParamController*>(addChild(root, "ui:ui-param-controller", "ctl"));
        setAttrText(controller, "ui-param", "ui.root.owner.p");
        setAttrText(controller, "interface-client", "ui.interface-client");
        setAttrText(controller, "active-audio-groups", "ui.groups");
        // Must match the template name in the definitions compiled above, from which the timer is
        // made.
        setAttrText(controller, "timer-tag", "ui:update-timer");
        setAttrText(controller, "is-vertical", "true");
        setAttrText(controller, "sensitivity", "1.0");
        e = controller->init();
        if (!e) e = controller->initChilds();
        // Each step runs only if the one before it succeeded, so e holds the first error.
        if (!e) e = controller->setUpdateFps(fps);
        if (e) {
            CError::destroy(e);
            error = "the controller did not start";
            return;
        }
        controller->isMultiGroupEdit = groups > 1;
    }
    // The edit is finished while the parameter and bridge still exist, and the editor goes before
    // the instance its connector is attached to. The null checks cover a constructor that stopped
    // early.
    ~ControllerRig() {
        if (controller) controller->finishEdit();
        if (editor) editor->destroy();
        if (instance) instance->destroy();
        CObject::setSharedRoot(previousShared);
    }
};

// Arguments: groups the move reaches, "update-fps".
void BM_ControllerDragMove(benchmark::State& state) {
    const int32_t groups = int32_t(state.range(0));
    const int32_t fps = int32_t(state.range(1));
    ControllerRig rig(groups, fps);
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    // The start position is set before startDrag, so the moves in the loop are one unit away from
    // it or back on it.
    rig.shared->inputState().x = 100.0;
    rig.shared->inputState().y = 100.0;
    rig.controller->startDrag(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    // With a rate above zero the loop ticks the timer's handler by hand, so a run without a timer
    // would not measure the held case and is skipped.
    if (fps > 0 && !rig.controller->updateTimer()) {
        state.SkipWithError("no update timer");
        return;
    }
    int64_t n = 0;
    int64_t ticks = 0;
    // Both baselines are read after the setup and the drag's start, which keeps their messages and
    // pool blocks out of the results.
    const int64_t changesBefore = rig.connector->changes;
    const uint64_t pooled = CMemoryPool::threadAllocCount();
    for (auto _ : state) {
        // A small back-and-forth movement, one pointer unit each way.
        rig.shared->inputState().y = (n & 1) ? 100.0 : 99.0;
        rig.controller->drag(false, false, false);
        ++n;
        // The 15 fps timer of a 1 kHz drag: a tick when the drag's clock passes the next frame.
        if (fps > 0 && n * fps / 1000 > ticks) {
            // Integer division sets the frame: at 15 fps, 66 moves give 990 / 1000 = 0 and 67 give
            // 1005 / 1000 = 1, so the first tick follows move 67 and the second move 134. That
            // makes 15 ticks in 1000 moves.
            ++ticks;
            CError::destroy(rig.controller->onUpdateTimer());
        }
        // Every 1024 moves the collector's pending updates are handed over, as nothing else in
        // this loop does it. The pause stops the clock but not the pool count, so blocks taken
        // here would still show in that counter.
        if ((n & 1023) == 0) {
            state.PauseTiming();
            rig.collector->handOverPendingUpdates();
            state.ResumeTiming();
        }
    }
    // Time of the synthetic drag, not measured time: 2000 moves are 2 seconds however fast they
    // ran. The message rate therefore doesn't depend on the machine's speed.
    const double seconds = double(n) / 1000.0;
    state.counters["pool_blocks_per_move"] =
        double(CMemoryPool::threadAllocCount() - pooled) / double(n ? n : 1);
    state.counters["change_param_per_s"] =
        seconds > 0 ? double(rig.connector->changes - changesBefore) / seconds : 0.0;
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_ControllerDragMove)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 15})
    ->Args({8, 15})
    ->Unit(benchmark::kMicrosecond);

// Argument: the power of the law (1 unclamped, 2 bent).
void BM_MinMaxValueToNorm(benchmark::State& state) {
    CMinMax range;
    range.isLog = true;
    range.minValue = 20.0;
    range.maxValue = 20000.0;
    range.scalePower = double(state.range(0));
    // Rises by 1% a call and covers the range in about 695 steps. The limit is tested before the
    // multiplication, so the last value of each sweep, about 20155, lies just above the maximum
    // before v returns to 20.
    double v = 20.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(range.valueToNorm(v));
        v = v < 20000.0 ? v * 1.01 : 20.0;
    }
}
BENCHMARK(BM_MinMaxValueToNorm)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

} // namespace

} // namespace controllerbench
