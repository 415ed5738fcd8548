// Editors built headless from definition text for the view tests: the editor's shared objects
// ("ui.window-shared-data", "ui.palette", a window) and a root view around the views a test
// gives, plus probe classes that record what the view chain runs on them. Test code only.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/EventRecorder.h"
#include "Support/KelTestSupport.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewtest {

using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;

// What the probes saw, in order ("mouse-exit ui.root.a", "view-ready ui.root", ...).
inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

inline std::string name(const CObject* object) {
    return kel::test::text(object->getFullName());
}

// A view that records "mouse-exit" and can fail it.
class CProbeView : public CView {
public:
    kel::CError* onMouseExit() override {
        ++mouseExits;
        journal().push_back("mouse-exit " + name(this));
        if (getAttrBool("fail-mouse-exit"))
            return kel::chainError(nullptr, KEL_LOC("Test/Probe", 1), getFullName(), CString("probe failed"));
        return nullptr;
    }
    kel::CError* updateDisabledState() override {
        journal().push_back("disabled-state " + name(this));
        return CView::updateDisabledState();
    }
    int mouseExits = 0;
};

// A window that counts the events views run on it. It sits beside the root view, not under it,
// and skips the window's own initialisation (root view, tile grid, timer children).
class CProbeWindow : public kel::CWindowRenderer {
public:
    kel::CError* init() override { return CObject::init(); }
    kel::CError* initChilds() override { return CObject::initChilds(); }
    kel::CError* onContentReady() override {
        ++contentReady;
        journal().push_back("content-ready " + name(this));
        return nullptr;
    }
    kel::CError* onUpdateWindowBounds(kel::CAttrMap&) override {
        ++boundsUpdates;
        return nullptr;
    }
    int contentReady = 0;
    int boundsUpdates = 0;
};

// A placement view that is not a CView: the view chain must refuse it as root or parent view.
class CBarePlacement : public kel::CViewBasePlacement {
public:
    void invalidateTiles(const kel::CLayoutRect&, kel::CViewBasePlacement*) override {}
    kel::CError* refreshHover() override { return nullptr; }
};

// Journals "view-ready <sender>" for the views named in its attribute "targets" ('|' between
// names), in order with what the probes write.
class CReadyListener : public kel::test::CEventRecorder {
public:
    CReadyListener() : CEventRecorder("view-ready") {
        onHeard = [](const kel::test::CHeardEvent& e) -> kel::CError* {
            journal().push_back("view-ready " + e.sender);
            return nullptr;
        };
    }
};

// Runs again whenever an application finish (of the parameter-binding tests in this suite) has
// dropped the registered types and the shared root.
inline void registerTypes() {
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:probe-view"))) {
        if (!kel::CObjectTypeRegistry::findCreator(CString("ui:view")))
            kel::CError::destroy(kel::registerUITypes());
        static const kel::CObjectCreatorEntry table[] = {
            {"test:bare-placement", kel::createObjectOf<CBarePlacement>,
             kel::CViewBasePlacement::registerTypeEvents},
            {"test:probe-view", kel::createObjectOf<CProbeView>, CView::registerTypeEvents},
            {"test:probe-window", kel::createObjectOf<CProbeWindow>,
             kel::CWindowRenderer::registerTypeEvents},
            {"test:ready-listener", kel::createObjectOf<CReadyListener>,
             kel::test::CEventRecorder::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        // The editor's event bridge, which delivers the events of its subtree.
        static const kel::CObjectCreatorEntry bridge[] = {
            {"ui:ui-event-bridge", kel::createObjectOf<kel::CStdEventBridge>,
             kel::CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!kel::CObjectTypeRegistry::findCreator(CString("ui:ui-event-bridge")))
            kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(bridge));
    }
    // Trees built while no shared tree exists become read-only; the tests change attributes.
    if (!CObject::sharedRoot()) {
        static CObject shared;
        static const bool rooted = (shared.initAsRoot(nullptr), true);
        (void)rooted;
        CObject::setSharedRoot(&shared);
    }
}

// The editor around the given views: "ui", the event bridge, holds the objects of before, the
// shared data, the palette, a probe window "main-window" and the root view "root" (attributes
// rootAttrs, children views).
inline std::string editorXml(const std::string& views,
                             const std::string& rootAttrs = "width=\"400\" height=\"300\"",
                             const std::string& before = "") {
    return "<editor><ui:ui-event-bridge name=\"ui\">" + before +
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<test:probe-window name=\"main-window\"/>"
           "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.main-window\" " +
           rootAttrs + ">" + views + "</ui:view></ui:ui-event-bridge></editor>";
}

// One editor tree built from definition text; destroyed with the object.
class CEditor {
public:
    CEditor() { registerTypes(); }
    ~CEditor() { clear(); }
    CEditor(const CEditor&) = delete;
    CEditor& operator=(const CEditor&) = delete;

    // Builds the text, in place of the tree built before; the error's lines, empty for success.
    std::vector<std::string> build(const std::string& xml) {
        clear();
        static int counter = 0;
        m_resource = "view-test-" + std::to_string(++counter) + ".xml";
        std::string message = kel::test::takeMessage(
            kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), CString("test.xml"), m_bytes));
        EXPECT_EQ(message, "") << xml;
        kel::CResourceMap::registerResource(CString(m_resource.c_str()), m_bytes.data(),
                                            int32_t(m_bytes.size()));
        root = new CObject();
        root->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        return kel::test::takeLines(root->loadXMLData(CString(m_resource.c_str()), true));
    }
    // Builds and fails the test on an error.
    void buildOk(const std::string& xml) {
        const std::vector<std::string> lines = build(xml);
        ASSERT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
    }

    template <class T = CView>
    T* find(const char* path) {
        return dynamic_cast<T*>(root->findObject(CString(path)));
    }
    CView* view(const char* path) { return find<CView>(path); }
    kel::CDynamicPalette* palette() { return find<kel::CDynamicPalette>("ui.palette"); }
    CProbeWindow* window() { return find<CProbeWindow>("ui.main-window"); }
    kel::CWindowSharedData* shared() { return find<kel::CWindowSharedData>("ui.window-shared-data"); }

    // Sets an attribute now and returns the error's message (empty for success).
    std::string set(CObject* object, const char* attribute, const char* text) {
        return kel::test::takeMessage(object->setAttr(CString(attribute), CString(text), true));
    }

    CObject* root = nullptr;

private:
    void clear() {
        if (root) root->destroy();
        root = nullptr;
        if (!m_resource.empty()) kel::CResourceMap::unregisterResource(CString(m_resource.c_str()));
        m_resource.clear();
    }

    std::string m_resource;
    std::vector<uint8_t> m_bytes;
};

} // namespace viewtest
