// A drag through a UI parameter and its bridge on the main thread while the host's render thread
// runs the instance through the binding's render callback (the stand-in host's contexts, the
// wrapper's process and its hand-over of parameter updates), block after block: meant to run
// clean under ThreadSanitizer. The audio side, the editor's copy and the host's record of the
// gesture all end where the drag did.
#include "Audio/WrapperTestSupport.h"
#include "Support/ObjectTreeSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Core/Objects/CEventRegistry.h"
#include "Fakes/CFakeController.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/UITypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace kel;
using namespace wraptest;
using kel::test::addChild;
using kel::test::setAttrText;

class RenderTestClient : public CParamInterfaceClient {};

// Counts what its UI parameter tells it.
class RenderTestOwner : public CObject, public CUIParamUpdateHandler {
public:
    std::atomic<int> changes{0};
    CError* onUIParamChange(CUIParam*, int32_t, int32_t) override {
        ++changes;
        return nullptr;
    }
};

// The types an editor tree needs here, each registered once per start (a start drops them).
void registerEditorTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
    static const CObjectCreatorEntry client[] = {
        {"test:render-client", createObjectOf<RenderTestClient>, CParamInterfaceClient::registerTypeEvents},
        {"", nullptr, nullptr}};
    static const CObjectCreatorEntry owner[] = {
        {"test:render-owner", createObjectOf<RenderTestOwner>, CObject::registerTypeEvents},
        {"", nullptr, nullptr}};
    for (const CObjectCreatorEntry* table : {client, owner})
        if (!CObjectTypeRegistry::findCreator(CString(table[0].typeName)))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

std::map<std::string, std::string> hostedProject() {
    auto project = defaultProject();
    project["bundle-id"] = "com.brennic.halmira";
    project["plugin-names-aax"] = "Halmira;Halm";
    project["plugin-category-aax"] = "EQ";
    project["is-symmetric-io"] = "true";
    project["use-sidechain"] = "false";
    return project;
}

class BindingRenderThread : public ::testing::Test {
protected:
    WrapperApp app{hostedProject()};
};

TEST_F(BindingRenderThread, DragThroughTheBridgeWhileTheHostRenders) {
    ASSERT_EQ(app.startError(), "");
    registerEditorTypes();

    // The instance as the host holds it: the parameters object, attached to the stand-in host.
    CFakeController host;
    IACFUnknown* unknown = CAudioWrapperAAX::create();
    ASSERT_NE(unknown, nullptr);
    void* found = nullptr;
    ASSERT_EQ(unknown->QueryInterface(kIID_EffectParameters, &found), kACF_Success);
    auto* params = static_cast<AAX_IACFEffectParameters_V3*>(found);
    void* instance = nullptr;
    ASSERT_EQ(params->QueryInterface(kIID_HalmiraInstance, &instance), kACF_Success);
    auto* wrapper = dynamic_cast<CAudioWrapperAAX*>(static_cast<CAudioWrapper*>(instance));
    params->Release();
    ASSERT_NE(wrapper, nullptr);
    host.setPlugin(params);
    ASSERT_EQ(params->attachController(host.unknown()), kAAX_Success);
    CObject* instanceRoot = wrapper->rootObject();
    ASSERT_NE(instanceRoot, nullptr);
    CAudioParamCollector* collector = nullptr;
    ASSERT_EQ(takeMessage(instanceRoot->findObjectChecked(collector, CString("plugin.param-collector"))), "");
    CAudioParam* gain = collector->getParam(CString("plugin.modMain.gain"));
    ASSERT_NE(gain, nullptr);

    // The editor, as the binding's GUI object opens one: the instance's root handed over, the
    // channel's client end, a bridge on the gain and an owner with a UI parameter in group 1
    // (the host sees group 1's gain as "2Gain1").
    CObject* editor = new CObject();
    editor->initAsRoot(poolNew<CEventRegistry>());
    CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
    CObject* ui = addChild(editor, "ui:ui-event-bridge", "ui");
    CObject* connector =
        addChild(ui, "other:param-interface-client-connector-uni", "interface-client-connector");
    setAttrText(connector, "base-connector", "plugin.interface-base-connector");
    ASSERT_EQ(takeMessage(connector->init()), "");
    CObject* client = addChild(ui, "test:render-client", "interface-client");
    setAttrText(client, "client-connector", "^interface-client-connector");
    ASSERT_EQ(takeMessage(client->init()), "");
    CObject* bridgeObject = addChild(ui, "ui:param-bridge", "b-gain");
    setAttrText(bridgeObject, "interface-client", "ui.interface-client");
    ASSERT_EQ(takeMessage(bridgeObject->init()), "");
    ASSERT_EQ(takeMessage(bridgeObject->setAttr(CString("param"), CString("plugin.modMain.gain"), true)), "");
    CError::destroy(dynamic_cast<CParamInterfaceClientConnectorUni*>(connector)->pollBaseData());
    auto* bridge = dynamic_cast<CParamBridge*>(bridgeObject);
    ASSERT_TRUE(bridge && bridge->hasInfo());
    auto* owner = dynamic_cast<RenderTestOwner*>(addChild(ui, "test:render-owner", "owner"));
    ASSERT_EQ(takeMessage(owner->init()), "");
    auto* p = dynamic_cast<CUIParam*>(addChild(owner, "ui:ui-param", "p"));
    setAttrText(p, "bridge", "ui.b-gain");
    setAttrText(p, "group-selector", "1");
    ASSERT_EQ(takeMessage(p->init()), "");
    ASSERT_EQ(takeMessage(p->initChilds()), "");
    ASSERT_TRUE(p->isActive());
    host.log().clear();

    std::atomic<bool> rendering{true};
    std::atomic<int64_t> blocks{0};
    std::thread render([&] {
        int32_t frames = 129; // odd host blocks
        std::vector<float> in[2], out[2];
        float* inPtr[2];
        float* outPtr[2];
        for (int c = 0; c < 2; ++c) {
            in[c].resize(size_t(frames));
            out[c].resize(size_t(frames));
            for (int32_t i = 0; i < frames; ++i) in[c][size_t(i)] = float(std::sin(0.01 * i + c));
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
        // The slot is filled on this thread, as a host fills its contexts before rendering.
        void* slot = wrapper;
        AAX_AlgorithmContext context{inPtr, outPtr, &frames, nullptr, &slot, nullptr};
        AAX_AlgorithmContext* batch[] = {&context};
        while (rendering.load()) {
            CAudioWrapperAAX::renderCallback(batch, batch + 1);
            blocks.fetch_add(1);
        }
    });

    const int steps = 300;
    p->beginEdit();
    for (int i = 1; i <= steps; ++i) {
        CUIValue v;
        v.v[0] = double(i % 100) / 100.0;
        p->setNormValue(0, -1, v);
        if (i % 50 == 0) wrapper->runMainThreadTasks(); // the host's side of the edits
    }
    p->endEdit();
    // A few blocks after the last write, so that the render thread took it over.
    const int64_t after = blocks.load();
    while (blocks.load() < after + 3) std::this_thread::yield();
    rendering = false;
    render.join();
    wrapper->runMainThreadTasks();

    // The last step: 300 % 100 = 0, the range's lower end.
    EXPECT_EQ(gain->values().value(1, 0), 0.0);
    EXPECT_EQ(gain->audioValues().value(1, 0), 0.0);
    double local = -1;
    bridge->getValues(1, 0, &local);
    EXPECT_EQ(local, 0.0);
    EXPECT_GE(owner->changes.load(), steps);
    // The host saw one gesture on the edited element, from the undo entry's first change to its
    // submission: each reported change nests a touch and release of its own inside it (the host
    // parameter's request), so the depth leaves 0 once and comes back to 0 only at the end.
    const std::vector<std::string> gestures = host.log().linesStartingWith("Automation.");
    int depth = 0, opened = 0;
    bool unbalanced = false;
    for (const std::string& line : gestures) {
        if (line == "Automation.BeginGesture 2Gain1" && depth++ == 0) ++opened;
        if (line == "Automation.EndGesture 2Gain1" && --depth < 0) unbalanced = true;
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(unbalanced);
    ASSERT_FALSE(gestures.empty());
    EXPECT_EQ(gestures.front(), "Automation.BeginGesture 2Gain1");
    EXPECT_EQ(gestures.back(), "Automation.EndGesture 2Gain1");

    editor->destroy();
    params->detachController();
    params->Release();
}

} // namespace
