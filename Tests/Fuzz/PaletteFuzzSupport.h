// A palette built once per fuzzing process from a small definition (a gradient colour, a
// hoverable one with an alias, a tone-only one, a switch and one copying its defaults), for the
// targets that feed it outside bytes: palette data (presets, host state) and ramp caches.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Editor/UITypes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace palettefuzz {

inline const char* const kDefinition = R"(<definitions>
    <ui:ui-event-bridge name="ui">
        <ui:dynamic-palette name="palette">
            <core:object name="cmods" hover-brightness="6"/>
            <ui:dynamic-color name="Panel" palette="ui.palette" editable-features="tco" tone="2c3139" contrast="0.5"
                              opacity="1" gradient-size="1" is-hoverable="true" hover-brightness="6">
                <ui:dynamic-color name="PanelAlias" palette="ui.palette" is-copy-parent-color="true"/>
            </ui:dynamic-color>
            <ui:dynamic-color name="Grad" palette="ui.palette" editable-features="bt" tone="fe5555" tone2="000000"
                              contrast="0.5" opacity="1" gradient-size="16"/>
            <ui:dynamic-color name="Tone" palette="ui.palette" editable-features="t" tone="112233" contrast="0.5"
                              opacity="1" gradient-size="3" tone2="445566" tone3="778899"/>
            <ui:dynamic-color name="FlatPanels" palette="ui.palette" editable-features="be" brightness="60"
                              tone="808080" contrast="0.5" opacity="1" gradient-size="1"/>
            <ui:dynamic-color name="Copy" palette="ui.palette" editable-features="tco" copy-default-from="Panel"
                              tone="999999" contrast="0.5" opacity="1" gradient-size="1"/>
        </ui:dynamic-palette>
    </ui:ui-event-bridge>
</definitions>)";

// The palette, built on first use and kept until the process ends. Aborts when it cannot be
// built.
inline kel::CDynamicPalette* palette() {
    static kel::CDynamicPalette* built = [] {
        using namespace kel;
        static const CObjectCreatorEntry bridge[] = {
            {"ui:ui-event-bridge", createObjectOf<CStdEventBridge>, CStdEventBridge::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(bridge));
        CError::destroy(registerUITypes());
        // Applying data writes attributes, which a tree without a shared tree would refuse.
        static CObject shared;
        shared.initAsRoot(nullptr);
        CObject::setSharedRoot(&shared);
        static std::vector<uint8_t> bytes;
        if (CError* e = CDefinitionCompiler::compileText(kDefinition, std::strlen(kDefinition),
                                                         CString("palette-fuzz.xml"), bytes)) {
            CError::destroy(e);
            std::abort();
        }
        CResourceMap::registerResource(CString("palette-fuzz.xml"), bytes.data(), int32_t(bytes.size()));
        // The tree goes with the process, before the shared root it was built under.
        struct CTree {
            CObject* root = new CObject();
            ~CTree() { root->destroy(); }
        };
        static CTree tree;
        CObject* root = tree.root;
        root->initAsRoot(poolNew<CEventRegistry>());
        if (CError* e = root->loadXMLData(CString("palette-fuzz.xml"), true)) {
            CError::destroy(e);
            std::abort();
        }
        auto* p = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
        if (!p) std::abort();
        return p;
    }();
    return built;
}

inline kel::CByteBuffer bufferOf(const uint8_t* data, size_t size) {
    kel::CByteBuffer buffer;
    buffer.resize(int32_t(size));
    if (size) std::memcpy(buffer.data(), data, size);
    return buffer;
}

} // namespace palettefuzz
