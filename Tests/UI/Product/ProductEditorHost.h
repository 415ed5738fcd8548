// The product's editor as a host shows it: a hosted product instance, the editor's definitions
// loaded on it through the binding's connector, the main window's surface on a headless display and
// the editor's main loop on a virtual clock. Tests of the product's windows and views derive from
// it.
#pragma once

#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"
#include "Support/KelTestSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Channel/CParamInterfaceBase.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CStringArray.h"
#include "Fakes/CFakeController.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Dialogs/CURLOpener.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

    // Runs the main window's command `command` and lets the editor take in what follows; the path
    // of the window it opened, empty when it opened none. The window is the next popup of the
    // main window, so a command that opens nothing cannot be mistaken for an older window.
    std::string openWindow(const std::string& command) {
        const int32_t n = find<CWindowSharedData>("ui.window-shared-data")->popupCounter() + 1;
        EXPECT_EQ(takeMessage(find<CView>("ui.main-window")->runCommand(CString(command.c_str()), nullptr)),
                  "");
        poll();
        run(0.1);
        const std::string path = "ui.main-window.popup-" + std::to_string(n);
        return find<CView>(path) ? path : std::string();
    }

    // A parameter of the instance by its full name ("plugin.modMain...."); null when none has it.
    CAudioParam* param(const std::string& name) {
        return wrapper->paramCollector()->getParam(CString(name.c_str()));
    }
    // Element `element` of the equaliser's parameter `name` as the instance holds it, its
    // default where nothing is stored.
    double audio(const std::string& name, int32_t element) {
        const CAudioParamStorage& v = param("plugin.modMain.modHalmira." + name)->values();
        if (v.groupCount() > 0 && element < v.elementCount(0)) return v.value(0, element);
        return v.defaultValues()[element < v.defaultCount() ? element : 0];
    }

    // The titles of the instance's undo history, oldest first, "Undo history start" ahead of the
    // steps; with upToCurrent only those up to the current position, the ones an undo walks back
    // through (the rest are redo steps).
    std::vector<std::string> undoTitles(bool upToCurrent = false) {
        CParamInterfaceBase* base = nullptr;
        EXPECT_EQ(takeMessage(instanceRoot->findObjectChecked(base, CString("plugin.interface-base"))), "");
        CStringArray titles;
        int32_t position = 0;
        if (base) base->getHistory(titles, position);
        std::vector<std::string> out;
        for (int32_t i = 0; i < titles.count() && (!upToCurrent || i <= position); ++i)
            out.push_back(str(titles[i]));
        return out;
    }
    size_t undoSteps() { return undoTitles().size(); }
    // The instance's undo position: the number of steps applied, 0 at the history's start.
    int32_t undoPosition() {
        CParamInterfaceBase* base = nullptr;
        EXPECT_EQ(takeMessage(instanceRoot->findObjectChecked(base, CString("plugin.interface-base"))), "");
        CStringArray titles;
        int32_t position = -1;
        if (base) base->getHistory(titles, position);
        return position;
    }
    // The title of the newest entry of the undo history, empty without one.
    std::string lastUndoTitle() {
        const std::vector<std::string> titles = undoTitles();
        return titles.empty() ? std::string() : titles.back();
    }

    // The lines that hold any of the texts in `marks` (what a test allows no log line to say),
    // each line once.
    static std::vector<std::string> faults(const std::vector<std::string>& lines,
                                           std::span<const char* const> marks) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            for (const char* mark : marks)
                if (line.find(mark) != std::string::npos) {
                    out.push_back(line);
                    break;
                }
        return out;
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

// Version-1 palette data of one record named "Panel", written field by field (little-endian):
// version, name (uint32 count, bytes), brightness, contrast 0.5, opacity 1 (doubles), tone, tone2
// and tone3 -1 (int32), then the empty name that ends the records. nameLength other than -1 states
// a name length the bytes do not have (a damaged item).
inline std::vector<uint8_t> onePanelRecord(double brightness, int32_t tone, int64_t nameLength = -1) {
    std::vector<uint8_t> b;
    const auto put = [&b](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const int32_t version = 1, none = -1, end = 0;
    const std::string name = "Panel";
    const uint32_t length = nameLength < 0 ? uint32_t(name.size()) : uint32_t(nameLength);
    const double contrast = 0.5, opacity = 1.0;
    put(&version, 4);
    put(&length, 4);
    put(name.data(), name.size());
    put(&brightness, 8);
    put(&contrast, 8);
    put(&opacity, 8);
    put(&tone, 4);
    put(&none, 4);
    put(&none, 4);
    put(&end, 4);
    return b;
}

// The product's editor with the stores its windows keep their places in (the user's global and
// per-product application data) and a recorder in place of the browser, for tests that open the
// editor's tool windows.
class ProductEditorWithStores : public ProductEditorHost {
protected:
    void beforeInstance() override {
        global = std::make_unique<CAppDataGlobal>(CString("Brennic"), CString("Audio Plug-Ins"));
        local = std::make_unique<CAppDataLocal>(CString("Brennic"), CString("Audio Plug-Ins"),
                                                CString("Halmira"));
        CWindowRenderer::setPositionStores(global.get(), local.get());
        CURLOpener::setBackend(&urls);
    }
    void TearDown() override {
        ProductEditorHost::TearDown();
        CWindowRenderer::setPositionStores(nullptr, nullptr);
        CURLOpener::setBackend(nullptr);
    }

    std::unique_ptr<CAppDataGlobal> global;
    std::unique_ptr<CAppDataLocal> local;
    CURLRecorder urls;
};

} // namespace kel::test
