// The editor's types and the event bridge a benchmark tree needs, registered when missing (an
// application start drops the registrations made before it). Benchmark code only.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CResourceMap.h"
#include "UI/UITypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uibench {

inline void registerTypes() {
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("ui:dynamic-palette")))
        kel::CError::destroy(kel::registerUITypes());
    static const kel::CObjectCreatorEntry bridge[] = {
        {"ui:ui-event-bridge", kel::createObjectOf<kel::CStdEventBridge>,
         kel::CStdEventBridge::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("ui:ui-event-bridge")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(bridge));
}

// A benchmark window's definition text, compiled and registered as a resource under a name of its
// own for as long as it lives, and the editor tree loaded from it.
class CBenchDefinition {
public:
    explicit CBenchDefinition(const std::string& xml) {
        kel::CError::destroy(kel::CDefinitionCompiler::compileText(xml.data(), xml.size(),
                                                                   kel::CString("bench.xml"), m_bytes));
        m_name = "bench-definition-" + std::to_string(++s_counter) + ".xml";
        kel::CResourceMap::registerResource(kel::CString(m_name.c_str()), m_bytes.data(),
                                            int32_t(m_bytes.size()));
    }
    ~CBenchDefinition() { kel::CResourceMap::unregisterResource(kel::CString(m_name.c_str())); }
    CBenchDefinition(const CBenchDefinition&) = delete;
    CBenchDefinition& operator=(const CBenchDefinition&) = delete;

    // The resource name the definition is registered under. [main thread]
    const std::string& name() const { return m_name; }

    kel::CObject* load() const {
        kel::CObject* tree = new kel::CObject();
        tree->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        kel::CError::destroy(tree->loadXMLData(kel::CString(m_name.c_str()), true));
        return tree;
    }

private:
    static inline int s_counter = 0;
    std::vector<uint8_t> m_bytes;
    std::string m_name;
};

} // namespace uibench
