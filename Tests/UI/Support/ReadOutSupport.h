// The product's editor opened on an instance of the product (its own definitions and resources,
// held by the stand-in host, on the headless display), with bridges on the band parameters
// "eq-params.gain", "eq-params.freq" and "eq-params.label" and views added to the main window's root view by
// creation attributes. Readouts, keyboards and edit boxes are the product's own templates.
// Test code only; main thread.
#pragma once

#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Fakes/CFakeController.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace readouttest {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;

// The band gains are stored as factors (the converter shows decibels): the factor of x decibels.
// A mouse or key event's parameters from "name=value" pairs (numbers as doubles).
inline CAttrMap eventArgs(const std::map<std::string, double>& values) {
    CAttrMap p;
    for (const auto& [name, v] : values) p.findOrInsertCStr(name.c_str())->value.setDouble(v);
    return p;
}

inline double dB(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

class ProductEditorRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        // The editor's main loop on a virtual clock: timers, posted calls and window closing.
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        CWindowRenderer::setDefaultDisplay(&display);
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ASSERT_NE(wrapper, nullptr);
        ASSERT_EQ(parts.attachResult, kAAX_Success);
        instanceRoot = wrapper->rootObject();
        ASSERT_EQ(takeMessage(instanceRoot->findObjectChecked(base, CString("plugin.interface-base"))), "");
        ASSERT_EQ(takeMessage(CApplication::instance()->initRootObject(editor, CString())), "");
        ASSERT_EQ(takeMessage(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true)),
                  "");
        ASSERT_EQ(takeMessage(editor->loadXMLData(CString("UserInterface.xml"), true)), "");
        ui = editor->findObject(CString("ui"));
        root = dynamic_cast<CView*>(editor->findObject(CString("ui.main-window")));
        ASSERT_NE(root, nullptr);
        // The window services popups (the on-screen keyboards) open and close through; the
        // editor definitions declare them, a definition without them gets them here.
        CObject* shared = editor->findObject(CString("ui.window-shared-data"));
        ASSERT_NE(shared, nullptr);
        if (!shared->findChild(CString("window-opener"))) {
            ASSERT_NE(add(shared, "ui:window-opener", "window-opener", {{"wait-timeout", "5"}}), nullptr);
        }
        if (!shared->findChild(CString("window-closer"))) {
            ASSERT_NE(add(shared, "ui:window-closer", "window-closer", {}), nullptr);
        }
        for (const char* name : {"gain", "freq", "label"}) {
            std::map<std::string, std::string> attrs{{"interface-client", "ui.interface-client"},
                                                     {"param", std::string(kParamPrefix) + name}};
            ASSERT_NE(add(ui, "ui:param-bridge", (std::string("b-") + name).c_str(), attrs), nullptr);
        }
        // Every band stored in group 0, so that reads need no defaults.
        for (int32_t band = 0; band < 5; ++band) {
            automate("gain", band, 1.0);
            automate("freq", band, kFrequencies[band]);
        }
    }
    void TearDown() override {
        if (editor) editor->destroy();
        editor = nullptr;
        for (const std::string& name : m_resources) CResourceMap::unregisterResource(CString(name.c_str()));
        if (params) {
            params->detachController();
            params->Release();
        }
        CWindowRenderer::setDefaultDisplay(nullptr);
        loop.clear();
        loop.setClock(nullptr);
    }

    // A child made from a type or template with creation attributes; null (and a failure) on an
    // error.
    CObject* add(CObject* parent, const char* tag, const char* name,
                 const std::map<std::string, std::string>& attrs) {
        CAttrMap list;
        for (const auto& [key, value] : attrs)
            list.findOrInsertCStr(key.c_str())->value.setText(CString(value.c_str()));
        CObject* made = nullptr;
        const std::string error =
            takeMessage(parent->createChild(made, CString(tag), CString(name), false, &list));
        EXPECT_EQ(error, "") << name;
        return error.empty() ? made : nullptr;
    }
    // Run-time templates of a test ("<template name=...>...</template>" elements), loaded into a
    // holder under "ui" and made visible to the whole editor tree.
    void addTemplates(const std::string& templates) {
        const std::string xml = "<definitions>" + templates + "</definitions>";
        static int counter = 0;
        const std::string name = "readout-test-" + std::to_string(++counter) + ".xml";
        m_templateBytes.emplace_back();
        ASSERT_EQ(takeMessage(CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("test.xml"),
                                                               m_templateBytes.back())),
                  "");
        CResourceMap::registerResource(CString(name.c_str()), m_templateBytes.back().data(),
                                       int32_t(m_templateBytes.back().size()));
        m_resources.push_back(name);
        CObject* holder = add(ui, "core:object", ("templates-" + std::to_string(counter)).c_str(), {});
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(takeMessage(holder->loadXMLData(CString(name.c_str()), true)), "");
        for (CObject* child : holder->children()) editor->registerTemplate(child);
    }
    // The instance's replies taken in by the editor.
    void poll() {
        wrapper->runMainThreadTasks();
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            editor->findObject(CString("ui.interface-client-connector")));
        ASSERT_NE(connector, nullptr);
        ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
    }
    std::string layout() { return takeMessage(root->updateLayout()); }
    // Runs the loop for seconds of virtual time and delivers what was posted on the way.
    void run(double seconds) {
        loop.runFor(seconds);
        loop.runUntilIdle();
    }

    // The audio side's parameter of the product's band parameters.
    CAudioParam* audioParam(const char* name) {
        return wrapper->paramCollector()->getParam(CString((std::string(kParamPrefix) + name).c_str()));
    }
    // The audio side's own text of a band's value in group 0: its converter in the normal mode.
    std::string audioText(const char* name, int32_t element) {
        const CAudioParamInfo* info = audioParam(name)->info();
        if (!info || info->converters.count() < 1) return "<no converter>";
        return str(info->converters[0]->valueToText(*info, 0, nullptr, 0, audioValue(name, element)));
    }
    double audioValue(const char* name, int32_t element) {
        return audioParam(name)->values().value(0, element);
    }
    // Writes one element of a parameter in a channel group on the audio side, as automation or a
    // host does; the editor hears of it at its next poll.
    void writeAudio(const char* name, int32_t group, int32_t element, double value) {
        CAudioParamUpdate u;
        u.group = group;
        u.firstElement = element;
        u.elementCount = 1;
        u.values = &value;
        audioParam(name)->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }
    // Writes a band's value on the audio side, as automation does.
    void automate(const char* name, int32_t element, double value) {
        writeAudio(name, 0, element, value);
        poll();
    }
    // Writes a band's name on the audio side, as another editor or a preset does.
    void automateText(const char* name, int32_t element, const char* text) {
        audioParam(name)->setText(0, element, CString(text), nullptr, nullptr, CAudioParamChangeContext());
        poll();
    }
    std::string audioString(const char* name, int32_t element) {
        return str(audioParam(name)->getText(0, element));
    }
    size_t undoSteps() {
        CStringArray titles;
        int32_t position = 0;
        base->getHistory(titles, position);
        return size_t(titles.count());
    }
    // Touch-release spans the host saw (each write nests its own; a span opens at depth 0).
    int hostGestures() {
        int opened = 0, depth = 0;
        for (const std::string& line : host.log().linesStartingWith("Automation.")) {
            if (line.rfind("Automation.BeginGesture", 0) == 0 && depth++ == 0) ++opened;
            if (line.rfind("Automation.EndGesture", 0) == 0) --depth;
        }
        return opened;
    }

    static constexpr double kFrequencies[5] = {31, 125, 500, 2000, 8000};
    static constexpr const char* kParamPrefix = "plugin.modMain.modHalmira.eq-params.";

    audiotest::ProductTree tree;
    CVirtualClock clock{100.0};
    CMainRunLoop loop;
    platform::CHeadlessDisplay display;
    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    CObject* instanceRoot = nullptr;
    CParamInterfaceBase* base = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CView* root = nullptr;

private:
    std::vector<std::vector<uint8_t>> m_templateBytes;
    std::vector<std::string> m_resources;
};

} // namespace readouttest
