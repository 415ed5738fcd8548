// An instance held by the stand-in host (the binding's parameters object attached to a fake
// controller, which records every automation call) with an editor tree built on it by hand, as
// the binding's GUI object opens one: the instance's root handed over, the channel's client end,
// a bridge on the gain parameter of the wrapper tests' definitions and owners of UI parameters.
// The host sees the gain of group 0 as "1Gain1" and that of group 1 as "2Gain1".
#pragma once

#include "Audio/WrapperTestSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/ObjectTreeSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClientConnectorUni.h"
#include "Core/Objects/CEventRegistry.h"
#include "Fakes/CFakeController.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Editor/UITypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace hostedtest {

using namespace kel;
using namespace wraptest;
using kel::test::addChild;
using kel::test::setAttrText;

class HostedClient : public CParamInterfaceClient {};

// Counts what its UI parameters tell it; holds an undo group opened on the editor's client.
class HostedOwner : public CObject, public CUIParamUpdateHandler {
public:
    std::atomic<int> changes{0};
    CUIParamUndoGroup group;

    CError* init() override {
        if (CError* error = CObject::init()) return error;
        group.init(dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client"))));
        return nullptr;
    }
    CError* onUIParamChange(CUIParam*, int32_t, int32_t) override {
        ++changes;
        return nullptr;
    }
};

// The types an editor tree needs here, each registered once per start (a start drops them).
inline void registerHostedEditorTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("ui:param-bridge"))) CError::destroy(registerUITypes());
    static const CObjectCreatorEntry client[] = {
        {"test:hosted-client", createObjectOf<HostedClient>, CParamInterfaceClient::registerTypeEvents},
        {"", nullptr, nullptr}};
    static const CObjectCreatorEntry owner[] = {
        {"test:hosted-owner", createObjectOf<HostedOwner>, CObject::registerTypeEvents},
        {"", nullptr, nullptr}};
    for (const CObjectCreatorEntry* table : {client, owner})
        if (!CObjectTypeRegistry::findCreator(CString(table[0].typeName)))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

inline std::map<std::string, std::string> hostedProject() {
    auto project = defaultProject();
    project["bundle-id"] = "com.brennic.halmira";
    project["plugin-names-aax"] = "Halmira;Halm";
    project["plugin-category-aax"] = "EQ";
    project["is-symmetric-io"] = "true";
    project["use-sidechain"] = "false";
    return project;
}

// How the host saw the gestures on one identifier: how often the nesting depth left 0 (one
// gesture as the host counts them; each reported change nests a touch and release of its own
// inside), the depth at the end, and whether it ever went below 0.
struct GestureSpan {
    int opened = 0;
    int depth = 0;
    bool unbalanced = false;
};
inline GestureSpan gestureSpan(const std::vector<std::string>& automation, const std::string& identifier) {
    GestureSpan span;
    for (const std::string& line : automation) {
        if (line == "Automation.BeginGesture " + identifier && span.depth++ == 0) ++span.opened;
        if (line == "Automation.EndGesture " + identifier && --span.depth < 0) span.unbalanced = true;
    }
    return span;
}

class HostedEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(app.startError(), "");
        registerHostedEditorTypes();
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ASSERT_NE(wrapper, nullptr);
        ASSERT_EQ(parts.attachResult, kAAX_Success);
        instanceRoot = wrapper->rootObject();
        ASSERT_NE(instanceRoot, nullptr);
        CAudioParamCollector* collector = nullptr;
        ASSERT_EQ(takeMessage(instanceRoot->findObjectChecked(collector, CString("plugin.param-collector"))),
                  "");
        ASSERT_EQ(takeMessage(instanceRoot->findObjectChecked(base, CString("plugin.interface-base"))), "");
        gain = collector->getParam(CString("plugin.modMain.gain"));
        ASSERT_NE(gain, nullptr);
        openEditor();
    }
    void TearDown() override {
        closeEditor();
        if (params) {
            params->detachController();
            params->Release();
        }
    }

    void openEditor() {
        editor = new CObject();
        editor->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
        ui = addChild(editor, "ui:ui-event-bridge", "ui");
        CObject* object =
            addChild(ui, "other:param-interface-client-connector-uni", "interface-client-connector");
        connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
        setAttrText(object, "base-connector", "plugin.interface-base-connector");
        ASSERT_EQ(takeMessage(object->init()), "");
        client = addChild(ui, "test:hosted-client", "interface-client");
        setAttrText(client, "client-connector", "^interface-client-connector");
        ASSERT_EQ(takeMessage(client->init()), "");
        CObject* bridgeObject = addChild(ui, "ui:param-bridge", "b-gain");
        setAttrText(bridgeObject, "interface-client", "ui.interface-client");
        ASSERT_EQ(takeMessage(bridgeObject->init()), "");
        ASSERT_EQ(takeMessage(bridgeObject->setAttr(CString("param"), CString("plugin.modMain.gain"), true)),
                  "");
        CError::destroy(connector->pollBaseData());
        bridge = dynamic_cast<CParamBridge*>(bridgeObject);
        ASSERT_TRUE(bridge && bridge->hasInfo());
    }
    // Destroys the editor tree, as the host closes the editor.
    void closeEditor() {
        if (editor) editor->destroy();
        editor = nullptr;
    }
    HostedOwner* addOwner(const char* name) {
        auto* owner = dynamic_cast<HostedOwner*>(addChild(ui, "test:hosted-owner", name));
        EXPECT_EQ(takeMessage(owner->init()), "");
        return owner;
    }
    // A UI parameter of owner on the gain in group.
    CUIParam* addParam(HostedOwner* owner, const char* name, int32_t group) {
        auto* p = dynamic_cast<CUIParam*>(addChild(owner, "ui:ui-param", name));
        setAttrText(p, "bridge", "ui.b-gain");
        setAttrText(p, "group-selector", std::to_string(group).c_str());
        EXPECT_EQ(takeMessage(p->init()), "");
        EXPECT_EQ(takeMessage(p->initChilds()), "");
        EXPECT_TRUE(p->isActive());
        return p;
    }
    std::vector<std::string> automation() { return host.log().linesStartingWith("Automation."); }
    std::vector<std::string> historyTitles() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        std::vector<std::string> out;
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }

    WrapperApp app{hostedProject()};
    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    CObject* instanceRoot = nullptr;
    CParamInterfaceBase* base = nullptr;
    CAudioParam* gain = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CObject* client = nullptr;
    CParamBridge* bridge = nullptr;
};

} // namespace hostedtest
