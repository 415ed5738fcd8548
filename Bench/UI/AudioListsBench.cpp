// Lists derived from the audio side, rebuilt on the main thread over an in-process channel: the
// routing labels of 8 internal channels in 8 groups fed by 8 inputs (mode "full", every group
// shown), an enumeration list of 32 values, and the value refresh of a control array of 32
// objects over a 32-item list. Counter of the refresh: the list's item fetches per refresh.
#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CInterfaceMessage.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Audio/Channel/VizChannelMessages.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CDynListValueList.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/CValueListAudio.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Editor/UITypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace audiolistsbench {

using namespace kel;

namespace {

// The instance's endpoint, which also tells an editor its channel counts.
class ListsBenchEndpoint : public CParamInterfaceBase {
public:
    // Addresses one client by its index under a default reply key. The client connector has to
    // poll before the counts can be used on the editor's side, so callers follow this with
    // ListsRig::poll().
    void pushCounts(int32_t clientIndex, int32_t in, int32_t out) {
        CInterfaceMessageWriter io(CUpdateIOChannelCountsMessage{in, out, 0});
        sendReply(clientIndex, io, CInterfaceReplyKey{});
    }
};

// A value list seen as a dynamic list that counts the fetches of its items.
class CountingDynList : public CDynListValueList {
public:
    // Counts from creation and is not reset; a reader takes the difference of two values to leave
    // out the fetches made during set-up.
    int64_t fetches = 0;
    // Counts the call, then lets the base class fill the array, so whoever reads the list gets the
    // same items as from a plain CDynListValueList.
    void getItems(int32_t listId, CStringArray& out) override {
        ++fetches;
        CDynListValueList::getItems(listId, out);
    }
};

// Runs for every rig, while the registry is shared by all of them. Each table is therefore probed
// through one of its type names and registered only when that name has no creator yet.
void registerTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("audio:param-collector")))
        CError::destroy(registerAudioTypes());
    if (!CObjectTypeRegistry::findCreator(CString("ui:ui-param"))) CError::destroy(registerUITypes());
    // Probed after the audio and UI types, so these two basics are added only if neither
    // registration has brought them along.
    if (!CObjectTypeRegistry::findCreator(CString("core:object"))) {
        static const CObjectCreatorEntry basics[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(basics));
    }
    // Both classes add no events of their own, so they register those of their base classes. The
    // two are entered together, which is why probing for the first name below is enough for both.
    static const CObjectCreatorEntry table[] = {
        {"bench:lists-interface-base", createObjectOf<ListsBenchEndpoint>,
         CParamInterfaceBase::registerTypeEvents},
        {"bench:counting-dynlist", createObjectOf<CountingDynList>, CDynListValueList::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("bench:lists-interface-base")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

using test::addChild;
using test::setAttrText;

// Runs the three initialisation steps; the error's text, or empty.
std::string start(CObject* o) {
    // initChilds is skipped when init fails, so the text returned is that of the first failure.
    CError* e = o->init();
    if (!e) e = o->initChilds();
    // The text is copied into a std::string before the error is destroyed, so the result does not
    // depend on the error object.
    std::string text =
        e ? std::string(CString::initNarrowCopy(CError::getText(e)).narrowData()) : std::string();
    CError::destroy(e);
    return text;
}

// An instance with real parameters of the real converter and an editor whose bridges listen to
// them; the run-time templates live in a shared tree of the benchmark's own.
struct ListsRig {
    // The rig destroys only the two roots, instance and editor. The other object pointers are
    // borrowed: collector and base live in the instance's tree; ui, connector and client live in
    // the editor's.
    CObject* instance = nullptr;
    CAudioParamCollector* collector = nullptr;
    ListsBenchEndpoint* base = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CObject* previousShared = nullptr;
    // A deque, because setInfo is given the address of each element: emplace_back on a deque
    // leaves earlier elements where they are, whereas a growing vector would move them.
    std::deque<CAudioParamInfo> infos;
    // Set when the endpoint cannot be initialised. The constructor then stops before it makes the
    // editor, so ui, connector and client stay null, and addParam or poll must not be called.
    std::string error;

    // Built on the first call and then reused by every rig. The types must be registered by then,
    // since its children are created by type name.
    static CObject& sharedTree() {
        static CObject tree;
        static bool made = false;
        if (!made) {
            made = true;
            tree.initAsRoot(nullptr);
            CObject* real = addChild(&tree, "audio:cvt-real", "real");
            setAttrText(real, "decimals", "2");
            start(real);
            // Static because the resource map is handed a bare pointer and a size: the storage has
            // to outlive this call and must not be resized after registration.
            static std::vector<uint8_t> bytes;
            // Templates are looked up by the name given in attributes: "ui-param-tag" of the value
            // lists names the first one, "object-tag" of the control array the last.
            const char* text = R"(<definitions>
                <template name="ui:ui-param"><ui:ui-param/></template>
                <template name="ui:update-timer"><ui:update-timer/></template>
                <template name="bench:ca-object"><ui:view width="20" height="10"/></template>
            </definitions>)";
            // The order matters: compiling fills the bytes, registering publishes them under the
            // file name, and loading finds them by that name.
            CError::destroy(
                CDefinitionCompiler::compileText(text, std::strlen(text), "bench-lists.xml", bytes));
            CResourceMap::registerResource(CString("bench-lists.xml"), bytes.data(), int32_t(bytes.size()));
            CError::destroy(tree.loadXMLData(CString("bench-lists.xml"), true));
        }
        return tree;
    }

    // A parameter of elements values, its range min..max.
    void addParam(const char* name, const std::vector<double>& values, double min, double max) {
        // The parameter is made on the instance's side and its bridge on the editor's. The values
        // have to cross the channel, so a poll follows once the parameters are added.
        CAudioParamInfo& info = infos.emplace_back();
        info.name = CString(name);
        info.visualName = CString(name);
        info.elementSize = 1;
        info.minValues.add(min);
        info.maxValues.add(max);
        // The converter belongs to the shared tree and is only borrowed here; the name added next
        // refers to the same object.
        info.converters.add(dynamic_cast<CAudioParamConverter*>(sharedTree().findChild(CString("real"))));
        info.converterNames.addCStr("shared::real");
        info.defaultValues.setFormat(1, 0, false, false);
        // The default values are brought in as one replacing update: eight values give
        // elementCount 8 with elementSize 1. The update only points at the caller's vector, so it
        // is applied while that is still alive.
        CAudioParamUpdate update;
        update.group = CAudioParamUpdate::kFormatGroup;
        update.elementCount = int32_t(values.size());
        update.elementSize = 1;
        update.replace = true;
        update.values = values.data();
        info.defaultValues.applyUpdate(update);
        // The full name ties the two sides together. For "kind", the collector's parameter and the
        // bridge's "param" attribute are both "plugin.kind", while the bridge object is
        // "kind-bridge", which a list reaches as "ui.kind-bridge".
        const std::string full = std::string("plugin.") + name;
        collector->getParam(CString(full.c_str()))->setInfo(&info, nullptr, CAudioParamChangeContext());
        CObject* bridge = addChild(ui, "ui:param-bridge", (std::string(name) + "-bridge").c_str());
        setAttrText(bridge, "interface-client", "ui.interface-client");
        CError::destroy(bridge->init());
        CError::destroy(bridge->setAttr(CString("param"), CString(full.c_str()), true));
    }

    ListsRig() {
        // Comes first because the shared tree creates its children from registered types. The
        // shared root is then set before either of the rig's trees is made.
        registerTypes();
        previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(&sharedTree());
        instance = new CObject();
        instance->initAsRoot(nullptr);
        // Each object is started before the one that refers to it: the environment before the
        // collector, then the collector and the base connector before the endpoint.
        start(addChild(instance, "audio:audio-env", "audio-env"));
        CObject* collectorObject = addChild(instance, "audio:param-collector", "param-collector");
        setAttrText(collectorObject, "env", "^audio-env");
        CError::destroy(collectorObject->init());
        collector = dynamic_cast<CAudioParamCollector*>(collectorObject);
        start(addChild(instance, "other:param-interface-base-connector-uni", "interface-base-connector"));
        base = dynamic_cast<ListsBenchEndpoint*>(
            addChild(instance, "bench:lists-interface-base", "interface-base"));
        setAttrText(base, "base-connector", "^interface-base-connector");
        setAttrText(base, "param-collector", "^param-collector");
        setAttrText(base, "undo-count-max", "32");
        if (CError* e = base->init()) {
            CError::destroy(e);
            error = "endpoint init failed";
            return;
        }
        editor = new CObject();
        editor->initAsRoot(poolNew<CEventRegistry>());
        // The editor is a tree of its own, so it is given the instance's root as a pointer; the
        // client connector names its counterpart in that tree by "interface-base-connector". This
        // has to be in place before the connector's init.
        CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instance, false));
        ui = addChild(editor, "ui:ui-event-bridge", "ui");
        connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(
            addChild(ui, "other:param-interface-client-connector-uni", "interface-client-connector"));
        setAttrText(connector, "base-connector", "interface-base-connector");
        CError::destroy(connector->init());
        client =
            dynamic_cast<CAudioInterfaceClient*>(addChild(ui, "audio:interface-client", "interface-client"));
        setAttrText(client, "client-connector", "^interface-client-connector");
        CError::destroy(client->init());
        start(addChild(ui, "ui:window-shared-data", "window-shared-data"));
        start(addChild(ui, "ui:dynamic-palette", "palette"));
        CObject* selector = addChild(ui, "ui:param-group-selector", "groups");
        setAttrText(selector, "group-index", "0");
        setAttrText(selector, "interface-client", "ui.interface-client");
        start(selector);
    }
    // Takes over on the editor's side what the instance has sent. The benchmarks call it by hand
    // after each stage of set-up that depends on such data.
    void poll() { CError::destroy(connector->pollBaseData()); }
    ~ListsRig() {
        // The editor goes first, as its connector is attached to the instance; it is null if the
        // constructor stopped early. The shared root is put back only when both trees are gone.
        // The infos, being members, are destroyed after this body and so outlive the parameters
        // that were given their addresses.
        if (editor) editor->destroy();
        if (instance) instance->destroy();
        CObject::setSharedRoot(previousShared);
    }
};

// Routing labels: 8 inputs, one per channel, channels 2k and 2k + 1 a mid/side pair in group k / 2,
// channel 3's side-chain fed by channel 0; every group shown.
void BM_RoutingLabelRebuild(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, and each call builds a whole rig. None of that is timed, since the clock runs only
    // during the loop over state.
    ListsRig rig;
    if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
    rig.addParam("in-channel-names", {11, 12, 13, 14, 15, 16, 17, 18}, 0, 100);
    rig.addParam("group-names", {21, 22, 23, 24, 25, 26, 27, 28}, 0, 100);
    // Channel i has the value i, so each of the eight groups holds exactly one channel.
    rig.addParam("grouping", {0, 1, 2, 3, 4, 5, 6, 7}, 0, 7);
    rig.addParam("in-routing", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 16);
    rig.addParam("ms-pairs", {1, 1, 2, 2, 0, 0, 0, 0}, 0, 4);
    // Only index 3 names a source, channel 0. The others hold -1, which is why this range starts
    // below zero.
    rig.addParam("sidechain", {-1, -1, -1, 0, -1, -1, -1, -1}, -1, 16);
    rig.addParam("sidechain-mute", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 1);
    rig.poll();
    // The counts are not a parameter and need a message of their own, with a second poll to take
    // it in before the list is started.
    rig.base->pushCounts(rig.client->clientIndex(), 8, 8);
    rig.poll();
    auto* list = dynamic_cast<CValueListAudio*>(addChild(rig.ui, "ui:value-list", "labels"));
    setAttrText(list, "mode", "audio-routing-labels");
    setAttrText(list, "routing-label-mode", "full");
    setAttrText(list, "routing-label-show-all-groups", "true");
    setAttrText(list, "ui-param-tag", "ui:ui-param");
    setAttrText(list, "group-selector", "ui.groups");
    const std::string failed = start(list);
    rig.poll();
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
    // Guards the measurement: a list with fewer labels than the eight channels would give a time
    // that looks good and means nothing.
    if (list->items().count() != 8) return state.SkipWithError("the labels are not all there");
    // A new array each pass, so its growth and release are part of the time.
    for (auto _ : state) {
        CStringArray labels;
        CError::destroy(list->collectRoutingLabels(labels));
        benchmark::DoNotOptimize(labels.count());
    }
}
BENCHMARK(BM_RoutingLabelRebuild)->Unit(benchmark::kMicrosecond);

// The value texts of an enumerated parameter of 32 values.
void BM_EnumValueList(benchmark::State& state) {
    ListsRig rig;
    if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
    // One element is enough, because the list is made from the range and not from the current
    // value: 0 to 31 gives 31 - 0 + 1 = 32 texts, the count checked below.
    rig.addParam("kind", {0}, 0, 31);
    rig.poll();
    auto* list = dynamic_cast<CValueListAudio*>(addChild(rig.ui, "ui:value-list", "kinds"));
    setAttrText(list, "mode", "audio-enum-value");
    setAttrText(list, "bridge", "ui.kind-bridge");
    setAttrText(list, "ui-param-tag", "ui:ui-param");
    const std::string failed = start(list);
    rig.poll();
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
    if (list->items().count() != 32) return state.SkipWithError("the values are not all there");
    for (auto _ : state) {
        CStringArray values;
        CError::destroy(list->collectValues(values));
        benchmark::DoNotOptimize(values.count());
    }
}
BENCHMARK(BM_EnumValueList)->Unit(benchmark::kMicrosecond);

// The refresh of 32 objects over a 32-item list: values and value titles written to every object.
void BM_ControlArrayRefresh(benchmark::State& state) {
    ListsRig rig;
    if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
    std::vector<double> values(32);
    // 7 and 32 have no common factor, so the values 0, 7, 14, 21, 28, 3 and so on meet each of 0
    // to 31 exactly once, and every object shows a different item.
    for (int32_t i = 0; i < 32; ++i) values[size_t(i)] = double((i * 7) % 32);
    rig.addParam("values", values, 0, 31);
    rig.poll();
    auto* items = dynamic_cast<CValueList*>(addChild(rig.ui, "ui:value-list-manual", "items"));
    // Splits each item into its title and its value, so it is set before the texts are handed
    // over.
    setAttrText(items, "separator-char", ";");
    start(items);
    CStringArray texts;
    for (int32_t i = 0; i < 32; ++i) texts.add(CString::concatStr(CString("Item "), CString::fromInt(i)));
    // Appends the value to the title: item 5 becomes "Item 5;5", which a parameter value of 5 can
    // then be matched with.
    for (int32_t i = 0; i < 32; ++i) {
        texts[i].append(";");
        texts[i].append(CString::fromInt(i));
    }
    CError::destroy(items->setItems(texts));
    // Stands between the array and the items, so that the array's reads of the list pass through
    // the counter.
    auto* dynlist = dynamic_cast<CountingDynList*>(addChild(rig.ui, "bench:counting-dynlist", "item-list"));
    setAttrText(dynlist, "value-list", "ui.items");
    start(dynlist);
    CObject* root = addChild(rig.ui, "ui:view", "root");
    setAttrText(root, "is-root-view", "true");
    setAttrText(root, "width", "800");
    setAttrText(root, "height", "600");
    start(root);
    auto* array = dynamic_cast<CControlArray*>(addChild(root, "ui:control-array", "array"));
    setAttrText(array, "object-tag", "bench:ca-object");
    setAttrText(array, "object-count", "32");
    setAttrText(array, "object-value-list", "ui.item-list");
    setAttrText(array, "unknown-value-char", "?");
    setAttrText(array, "interface-client", "ui.interface-client");
    // The array's two steps are run apart instead of through start(), so that the parameter child
    // can be added and started between them.
    CError::destroy(array->init());
    auto* p = addChild(array, "ui:ui-param", "ui-param-values");
    setAttrText(p, "bridge", "ui.values-bridge");
    setAttrText(p, "group-selector", "0");
    start(p);
    CError::destroy(array->initChilds());
    rig.poll();
    if (array->objectCount() != 32) return state.SkipWithError("the objects are not all there");
    // Taken after set-up, so the fetches made while the array was built do not enter the counter.
    const int64_t before = dynlist->fetches;
    int64_t n = 0;
    for (auto _ : state) {
        CError::destroy(array->updateObjectValues());
        ++n;
    }
    // An average over the passes of this call; the divisor falls back to 1 if the loop made none.
    state.counters["item_fetches_per_refresh"] = double(dynlist->fetches - before) / double(n ? n : 1);
}
BENCHMARK(BM_ControlArrayRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace audiolistsbench
