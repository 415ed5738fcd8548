// The product's editor as a host shows it: a hosted product instance, the editor's definitions
// loaded on it through the binding's connector, the main window's surface on a headless display and
// the editor's main loop on a virtual clock. Tests of the product's windows and views derive from
// it.
#pragma once

#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/App/CApplication.h"
#include "Fakes/CFakeController.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kel::test {

class ProductEditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        if (!CObjectTypeRegistry::findCreator(CString("ui:dynamic-palette")))
            CError::destroy(registerUITypes());
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        display.attachToRunLoop(&loop);
        CWindowRenderer::setDefaultDisplay(&display);
        beforeInstance();
        if (HasFatalFailure()) return;
        const CHostedInstanceParts parts = createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ASSERT_EQ(parts.attachResult, kAAX_Success);
        openEditor();
    }
    void TearDown() override {
        if (editor) editor->destroy();
        editor = nullptr;
        loop.clear();
        display.attachToRunLoop(nullptr);
        loop.setClock(nullptr);
        CWindowRenderer::setDefaultDisplay(nullptr);
        if (params) {
            params->detachController();
            params->Release();
        }
    }
    // What a test prepares before the instance exists (stored files the instance reads at start).
    virtual void beforeInstance() {}

    // As the binding's GUI object builds it, then the instance's replies and the first renders.
    void openEditor() {
        instanceRoot = wrapper->rootObject();
        ASSERT_EQ(takeMessage(CApplication::instance()->initRootObject(editor, CString())), "");
        ASSERT_EQ(takeMessage(editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true)),
                  "");
        ASSERT_EQ(takeMessage(editor->loadXMLData(CString("UserInterface.xml"), true)), "");
        // The host's view: the main window's surface on the headless display.
        auto* window = find<CWindowRenderer>("ui.main-window.window-renderer");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(takeMessage(window->createContentSurface(display, nullptr, platform::CWindowKind::kMain)),
                  "");
        ASSERT_NE(window->contentSurface(), nullptr);
        // Shown, it gets its first paint, from which on it renders and its timers tick.
        window->contentSurface()->show();
        poll();
        run(0.1);
    }
    // The instance's replies taken in by the editor's connector.
    void poll() {
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            editor->findObject(CString("ui.interface-client-connector")));
        ASSERT_NE(connector, nullptr);
        ASSERT_EQ(takeMessage(connector->pollBaseData()), "");
    }
    void run(double seconds) {
        loop.runFor(seconds);
        loop.runUntilIdle();
    }
    template <class T>
    T* find(const std::string& path) {
        return dynamic_cast<T*>(editor->findObject(CString(path.c_str())));
    }

    audiotest::ProductTree tree;
    CVirtualClock clock{100.0};
    CMainRunLoop loop;
    platform::CHeadlessDisplay display;
    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    CObject* instanceRoot = nullptr;
    CObject* editor = nullptr;
};

} // namespace kel::test
