// One application start per benchmark program for the benchmarks that open the editor's own
// definitions (Product/UserInterface.xml): an empty shared tree, a settings folder of its own (so
// the local store keeps what an editor writes between opens), the editor's types and the event
// bridge, and the editor definition compiled once, outside any timing, under a resource name of
// its own. Benchmark code only; main thread.
#pragma once

#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/TempFolder.h"
#include "Support/WrapperInstance.h"
#include "UI/CDynamicPalette.h"
#include "UIBenchTypes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace uibench {

class CProductEditorWorld {
public:
    static constexpr const char* kResourceName = "bench-user-interface.xml";

    CProductEditorWorld() {
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        setenv("HOME", m_folder.path().c_str(), 1);
        const char* shared = "<definitions/>";
        if (kel::CError* e = kel::test::compileSharedData(shared, std::strlen(shared), m_sharedBlob)) {
            kel::CError::destroy(e);
            return;
        }
        m_table[0] = {m_sharedBlob.data(), "SharedData.xml"};
        m_table[1] = {nullptr, nullptr};
        kel::CError::destroy(kel::processStartup(m_table));
        // A start drops the types registered before it.
        registerTypes();
        const std::string file = std::string(HALMIRA_PRODUCT_DIR) + "/UserInterface.xml";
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
    ~CProductEditorWorld() { kel::processShutdown(); }

    // A new editor tree from the definition with the default palette data applied once, as
    // opening an editor does; null when either fails.
    kel::CObject* open() {
        auto* root = new kel::CObject();
        root->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        kel::CError* e = root->loadXMLData(kel::CString(kResourceName), true);
        if (!e) {
            auto* palette = dynamic_cast<kel::CDynamicPalette*>(root->findObject(kel::CString("ui.palette")));
            e = palette ? palette->applyPaletteBytes(m_defaults) : nullptr;
        }
        if (e) {
            kel::CError::destroy(e);
            root->destroy();
            return nullptr;
        }
        return root;
    }

    bool ready = false;

private:
    kel::test::CTempFolder m_folder{"bench-editor"};
    std::vector<uint8_t> m_sharedBlob;
    std::vector<uint8_t> m_editorBytes;
    kel::CEmbeddedResource m_table[2];
    kel::CByteBuffer m_defaults;
};

inline CProductEditorWorld& productEditorWorld() {
    static CProductEditorWorld world;
    return world;
}

} // namespace uibench
