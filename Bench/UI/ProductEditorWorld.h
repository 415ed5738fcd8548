// One application start per benchmark program for the benchmarks that open the editor's own
// definitions (Product/UserInterface/): started as the plug-in starts, with the audio and
// editor types registered first and the resource table the build embeds, so the shared tree holds
// the product's shared data (the image sets, fonts and constants the editor's views look up), and
// an instance of the product for the editor to link to, as a host's editor links to its own; a
// settings folder of its own (so the local store keeps what an editor writes between opens), and
// the editor definition compiled once from its source, outside any timing, under a resource name
// of its own. Benchmark code only; main thread.
#pragma once

#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/TempFolder.h"
#include "Support/WrapperInstance.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UIBenchTypes.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

namespace uibench {

class CProductEditorWorld {
public:
    static constexpr const char* kResourceName = "bench-user-interface.xml";

    CProductEditorWorld() {
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        setenv("HOME", m_folder.path().c_str(), 1);
        // The types first: the start loads the shared definitions that name them.
        if (!kel::CObjectTypeRegistry::findCreator(kel::CString("audio:param")))
            kel::CError::destroy(kel::registerAudioTypes());
        registerTypes();
        if (kel::CError* e = kel::processStartup(kHalmiraResources)) {
            kel::CError::destroy(e);
            return;
        }
        // The instance the editor links to, built from the product's definitions as a host's is.
        m_wrapper = std::make_unique<kel::test::CSilentWrapper>();
        if (kel::CError* e = m_wrapper->init()) {
            kel::CError::destroy(e);
            return;
        }
        m_wrapper->open();
        m_instanceRoot = m_wrapper->rootObject();
        const std::string file = HALMIRA_UI_DEFINITION;
        if (kel::CError* e =
                kel::CDefinitionCompiler::compileFile(kel::CString(file.c_str()), m_editorBytes)) {
            kel::CError::destroy(e);
            return;
        }
        kel::CResourceMap::registerResource(kel::CString(kResourceName), m_editorBytes.data(),
                                            int32_t(m_editorBytes.size()));
        const uint8_t defaults[8] = {1, 0, 0, 0, 0, 0, 0, 0}; // every colour at its defaults
        m_defaults.resize(8);
        std::memcpy(m_defaults.data(), defaults, 8);
        ready = true;
    }
    ~CProductEditorWorld() {
        m_wrapper.reset();
        kel::processShutdown();
    }

    // A new editor tree from the definition, opened as the plug-in's editor opens: on a root of
    // the application's, linked to the instance, with the default palette data applied once;
    // null when any step fails.
    kel::CObject* open() {
        kel::CObject* root = nullptr;
        kel::CError* e = kel::CApplication::instance()->initRootObject(root, kel::CString());
        if (!e) e = root->setAttrPointer(kel::CString("BaseConnectorRootPtr"), &m_instanceRoot, true);
        if (!e) e = root->loadXMLData(kel::CString(kResourceName), true);
        if (!e) {
            auto* palette = dynamic_cast<kel::CDynamicPalette*>(root->findObject(kel::CString("ui.palette")));
            e = palette ? palette->applyPaletteBytes(m_defaults) : nullptr;
        }
        if (e) {
            kel::CError::destroy(e);
            if (root) root->destroy();
            return nullptr;
        }
        return root;
    }

    // The instance the editors link to, for benchmarks that render its audio. [main thread]
    kel::CAudioWrapper* instance() { return m_wrapper.get(); }

    bool ready = false;

private:
    kel::test::CTempFolder m_folder{"bench-editor"};
    std::vector<uint8_t> m_editorBytes;
    kel::CByteBuffer m_defaults;
    std::unique_ptr<kel::test::CSilentWrapper> m_wrapper;
    kel::CObject* m_instanceRoot = nullptr; // the editor reads it through its root's pointer
};

inline CProductEditorWorld& productEditorWorld() {
    static CProductEditorWorld world;
    return world;
}

// The main window's view and its renderer in a tree open() made; false (both null) when either is
// missing.
inline bool findMainWindow(kel::CObject* tree, kel::CView*& root, kel::CWindowRenderer*& window) {
    root = tree ? dynamic_cast<kel::CView*>(tree->findObject(kel::CString("ui.main-window"))) : nullptr;
    window = tree ? dynamic_cast<kel::CWindowRenderer*>(
                        tree->findObject(kel::CString("ui.main-window.window-renderer")))
                  : nullptr;
    if (root && window) return true;
    root = nullptr;
    window = nullptr;
    return false;
}

} // namespace uibench
