// One control write through the editor's parameter binding, end to end on the main thread: a
// UI parameter's setNormValue, the bridge's "change-param" (handled on the audio side before the
// send returns), the local apply with its "param-change", the owner's notification, and the poll
// that takes the audio side's answer in (a second "param-change" and notification). Real
// parameter, no undo entry open; the argument is the element's size (values per element): 1 and
// 4 through a UI parameter (its records hold four), 8 through the bridge's own write, which the
// UI parameter's write ends in. Counter: pool allocations per write (the framework's containers
// and texts allocate from the pool).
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
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Editor/UITypes.h"

#include <benchmark/benchmark.h>

namespace parambindingbench {

using namespace kel;

namespace {

class BenchEndpoint : public CParamInterfaceBase {};
class BenchClient : public CParamInterfaceClient {};

class BenchOwner : public CObject, public CUIParamUpdateHandler {
public:
    int64_t changes = 0;
    CError* onUIParamChange(CUIParam*, int32_t, int32_t) override {
        ++changes;
        return nullptr;
    }
};

void registerTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("audio:param-collector")))
        CError::destroy(registerAudioTypes());
    if (!CObjectTypeRegistry::findCreator(CString("ui:ui-param"))) CError::destroy(registerUITypes());
    static const CObjectCreatorEntry table[] = {
        {"bench:client", createObjectOf<BenchClient>, CParamInterfaceClient::registerTypeEvents},
        {"bench:interface-base", createObjectOf<BenchEndpoint>, CParamInterfaceBase::registerTypeEvents},
        {"bench:owner", createObjectOf<BenchOwner>, CObject::registerTypeEvents},
        {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("bench:client")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

using test::addChild;
using test::setAttrText;

void BM_UIParamSetNormValue(benchmark::State& state) {
    registerTypes();
    CObject* instance = new CObject();
    instance->initAsRoot(nullptr);
    auto* env = dynamic_cast<CAudioEnv*>(addChild(instance, "audio:audio-env", "audio-env"));
    CError::destroy(env->init());
    CObject* collectorObject = addChild(instance, "audio:param-collector", "param-collector");
    setAttrText(collectorObject, "env", "^audio-env");
    CError::destroy(collectorObject->init());
    auto* collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
    CError::destroy(
        addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector")->init());
    CObject* base = addChild(instance, "bench:interface-base", "interface-base");
    setAttrText(base, "base-connector", "^interface-base-connector");
    setAttrText(base, "param-collector", "^param-collector");
    if (CError* error = base->init()) {
        state.SkipWithError("endpoint init failed");
        CError::destroy(error);
        instance->destroy();
        return;
    }
    const int32_t size = int32_t(state.range(0));
    static CAudioParamInfo info;
    info.name = CString("gain");
    info.visualName = CString("Gain");
    info.elementSize = size;
    info.minValues.clear();
    info.maxValues.clear();
    for (int32_t c = 0; c < size; ++c) {
        info.minValues.add(0.0);
        info.maxValues.add(100.0);
    }
    // The converter the editor's copy of the information finds by name in the shared tree.
    static CObject shared;
    static CAudioParamConverter* converter = [] {
        shared.initAsRoot(nullptr);
        CObject* made = addChild(&shared, "audio:cvt-real", "real");
        setAttrText(made, "decimals", "2");
        CError::destroy(made->init());
        CError::destroy(made->initChilds());
        return dynamic_cast<CAudioParamConverter*>(made);
    }();
    // Another benchmark of this program may have started the product's application, whose shared
    // tree has no "real" converter: ours stands in while this one runs.
    CObject* const previousShared = CObject::sharedRoot();
    CObject::setSharedRoot(&shared);
    info.converters.clear();
    info.converterNames.clear();
    for (int32_t c = 0; c < size; ++c) {
        info.converters.add(converter);
        info.converterNames.addCStr("shared::real");
    }
    info.defaultValues.clear();
    info.defaultValues.setFormat(size, 0, false, false);
    const double defaults[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    CAudioParamUpdate defaultUpdate;
    defaultUpdate.group = CAudioParamUpdate::kFormatGroup;
    defaultUpdate.elementCount = 1;
    defaultUpdate.elementSize = size;
    defaultUpdate.replace = true;
    defaultUpdate.values = defaults;
    info.defaultValues.applyUpdate(defaultUpdate);
    // A parameter of its own per size: the information of one is never redefined.
    const CString paramName = CString::concatStr(CString("plugin.gain"), CString::fromInt(size));
    collector->getParam(paramName)->setInfo(&info, nullptr, CAudioParamChangeContext());

    CObject* editor = new CObject();
    editor->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instance, false));
    CObject* ui = addChild(editor, "ui:ui-event-bridge", "ui");
    auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(
        addChild(ui, "other:param-interface-client-connector-uni", "interface-client-connector"));
    setAttrText(connector, "base-connector", "interface-base-connector");
    CError::destroy(connector->init());
    CObject* client = addChild(ui, "bench:client", "interface-client");
    setAttrText(client, "client-connector", "^interface-client-connector");
    CError::destroy(client->init());
    CObject* bridge = addChild(ui, "ui:param-bridge", "b");
    setAttrText(bridge, "interface-client", "ui.interface-client");
    CError::destroy(bridge->init());
    CError::destroy(bridge->setAttr(CString("param"), paramName, true));
    CError::destroy(connector->pollBaseData()); // the information and values arrive
    auto* owner = dynamic_cast<BenchOwner*>(addChild(ui, "bench:owner", "owner"));
    CError::destroy(owner->init());
    auto* p = dynamic_cast<CUIParam*>(addChild(owner, "ui:ui-param", "p"));
    setAttrText(p, "bridge", "ui.b");
    CError* error = p->init();
    if (!error) error = p->initChilds();
    if (error || !p->isActive()) {
        state.SkipWithError("the UI parameter is not bound");
        CError::destroy(error);
        editor->destroy();
        instance->destroy();
        CObject::setSharedRoot(previousShared);
        return;
    }

    // Two steps a drag alternates between; through the bridge for more values than a UI record
    // holds.
    CUIValue values[2];
    double norms[2][8];
    for (int32_t c = 0; c < 8; ++c) {
        norms[0][c] = 0.25;
        norms[1][c] = 0.75;
        if (c < 4) {
            values[0].v[c] = 0.25;
            values[1].v[c] = 0.75;
        }
    }
    auto* b = dynamic_cast<CParamBridge*>(bridge);
    const bool throughBridge = size > 4;
    int64_t n = 0;
    const uint64_t pooled = CMemoryPool::threadAllocCount();
    for (auto _ : state) {
        if (throughBridge)
            b->setNormValues(0, 0, norms[n++ & 1]);
        else
            p->setNormValue(0, -1, values[n++ & 1]);
        if ((n & 1023) == 0) {
            state.PauseTiming();
            collector->handOverPendingUpdates();
            state.ResumeTiming();
        }
    }
    state.counters["pool_allocs_per_write"] =
        double(CMemoryPool::threadAllocCount() - pooled) / double(n ? n : 1);
    if (owner->changes < n) state.SkipWithError("a notification went missing");
    state.SetItemsProcessed(n);
    editor->destroy();
    instance->destroy();
    CObject::setSharedRoot(previousShared);
}
BENCHMARK(BM_UIParamSetNormValue)->Arg(1)->Arg(4)->Arg(8);

} // namespace

} // namespace parambindingbench
