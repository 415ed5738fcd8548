// One editor edit through the parameter channel, end to end: an editor's "change-param" request
// is sent (and handled on the audio side before the send returns: the value is written, recorded
// for the render thread and echoed to the listener), then the editor's poll takes the
// "update-param" reply in and dispatches it by name. Real parameter of one element, one listening
// editor, no undo step open.
#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceBaseConnectorUni.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Support/ObjectTreeSupport.h"

#include <benchmark/benchmark.h>

namespace paramchannelbench {

using namespace kel;

namespace {

class BenchEndpoint : public CParamInterfaceBase {};

class BenchClient : public CParamInterfaceClient {
public:
    int64_t replies = 0;
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("update-param", [](CObject* o) {
            ++static_cast<BenchClient*>(o)->replies;
            return static_cast<CError*>(nullptr);
        });
        record.setEventHandler("update-param-info", [](CObject*) { return static_cast<CError*>(nullptr); });
    }
};

void registerTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("audio:param-collector")))
        CError::destroy(registerAudioTypes());
    static const CObjectCreatorEntry table[] = {
        {"bench:client", createObjectOf<BenchClient>, BenchClient::registerTypeEvents},
        {"bench:interface-base", createObjectOf<BenchEndpoint>, CParamInterfaceBase::registerTypeEvents},
        {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("bench:client")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

using test::addChild;
using test::setAttrText;

// The request bytes: name, listener id, undo id (none), then a one-value real update of group 0.
CByteBuffer changeRequest(int32_t listenerId, double value) {
    CInterfaceMessageWriter message("change-param");
    for (int32_t field : {listenerId, -1, 0, 0, 1, 0, 1, 0, 0, 0}) message.writeInt(field);
    message.writeDouble(value);
    CByteBuffer block;
    message.finish(block);
    return block;
}

void BM_ChangeParamRoundTrip(benchmark::State& state) {
    registerTypes();
    // The instance: environment, collector, base connector and endpoint, one parameter.
    CObject* instance = new CObject();
    instance->initAsRoot(nullptr);
    auto* env = dynamic_cast<CAudioEnv*>(addChild(instance, "audio:audio-env", "audio-env"));
    CError::destroy(env->init());
    CObject* collectorObject = addChild(instance, "audio:param-collector", "param-collector");
    setAttrText(collectorObject, "env", "^audio-env");
    CError::destroy(collectorObject->init());
    auto* collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
    CObject* connector =
        addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector");
    CError::destroy(connector->init());
    CObject* base = addChild(instance, "bench:interface-base", "interface-base");
    setAttrText(base, "base-connector", "^interface-base-connector");
    setAttrText(base, "param-collector", "^param-collector");
    if (CError* error = base->init()) {
        state.SkipWithError(CError::getText(error).isEmpty() ? "init" : "endpoint init failed");
        CError::destroy(error);
        instance->destroy();
        return;
    }
    static CAudioParamInfo info;
    info.name = CString("gain");
    info.elementSize = 1;
    info.dataType = 0;
    info.minValues.clear();
    info.maxValues.clear();
    info.minValues.add(0.0);
    info.maxValues.add(100.0);
    info.defaultValues.setFormat(1, 0, false, false);
    const double defaults[] = {10.0};
    CAudioParamUpdate defaultUpdate;
    defaultUpdate.group = CAudioParamUpdate::kFormatGroup;
    defaultUpdate.elementCount = 1;
    defaultUpdate.replace = true;
    defaultUpdate.values = defaults;
    info.defaultValues.applyUpdate(defaultUpdate);
    CAudioParam* param = collector->getParam(CString("plugin.gain"));
    param->setInfo(&info, nullptr, CAudioParamChangeContext());

    // The editor: its own tree with an event registry and bridge, a client connector, a client.
    CObject* editor = new CObject();
    editor->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instance, false));
    CObject* ui = addChild(editor, "ui:ui-event-bridge", "ui");
    auto* client = dynamic_cast<CParamInterfaceClientConnectorUni*>(
        addChild(ui, "other:param-interface-client-connector-uni", "interface-client-connector"));
    setAttrText(client, "base-connector", "interface-base-connector");
    CError::destroy(client->init());
    auto* endpoint = dynamic_cast<BenchClient*>(addChild(ui, "bench:client", "interface-client"));
    client->attachClient(endpoint);

    CInterfaceMessageWriter listen("listen-param");
    listen.writeString(CString("plugin.gain"));
    listen.writeInt(1);
    CByteBuffer listenBlock;
    listen.finish(listenBlock);
    client->sendToBase(listenBlock);
    CError::destroy(client->pollBaseData());

    const CByteBuffer requests[2] = {changeRequest(1, 20.0), changeRequest(1, 30.0)};
    int64_t n = 0;
    for (auto _ : state) {
        CByteBuffer block = requests[n++ & 1];
        client->sendToBase(block);
        CError::destroy(client->pollBaseData());
        // The render thread's side is not measured here: its queue is emptied untimed.
        if ((n & 1023) == 0) {
            state.PauseTiming();
            collector->handOverPendingUpdates();
            state.ResumeTiming();
        }
    }
    if (endpoint->replies < n) state.SkipWithError("a reply went missing");
    state.SetItemsProcessed(n);
    client->detachClient();
    editor->destroy();
    instance->destroy();
}
BENCHMARK(BM_ChangeParamRoundTrip);

} // namespace

} // namespace paramchannelbench
