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
#include "UI/Editor/UITypes.h"
#include "UI/Views/CWindowRenderer.h"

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

// A paint of a rectangle in points through the window's "paint" event, as its surface asks.
inline void paintWindow(kel::CWindowRenderer* window, double x, double y, double width, double height) {
    kel::CAttrMap parameters;
    parameters.findOrInsert(kel::CString("x"))->value.setDouble(x);
    parameters.findOrInsert(kel::CString("y"))->value.setDouble(y);
    parameters.findOrInsert(kel::CString("width"))->value.setDouble(width);
    parameters.findOrInsert(kel::CString("height"))->value.setDouble(height);
    kel::CError::destroy(window->runEvent(kel::CString("paint"), parameters));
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

    // A fresh root loaded from the definition; with instanceRoot, linked to that instance as an
    // editor links to its own (the root's "BaseConnectorRootPtr") before the load. [main thread]
    kel::CObject* load(kel::CObject** instanceRoot = nullptr) const {
        kel::CObject* tree = new kel::CObject();
        tree->initAsRoot(kel::poolNew<kel::CEventRegistry>());
        if (instanceRoot)
            kel::CError::destroy(
                tree->setAttrPointer(kel::CString("BaseConnectorRootPtr"), instanceRoot, false));
        kel::CError::destroy(tree->loadXMLData(kel::CString(m_name.c_str()), true));
        return tree;
    }

private:
    static inline int s_counter = 0;
    std::vector<uint8_t> m_bytes;
    std::string m_name;
};

// The setup the benchmark rigs share: a definition text registered, a fresh tree loaded from it
// (linked to an instance when one is given) and its views found by path. The tree is destroyed
// before the definition goes, at release or with the rig. Benchmark code only; main thread.
class CBenchTree {
public:
    explicit CBenchTree(const std::string& xml, kel::CObject** instanceRoot = nullptr)
        : m_definition(xml), m_tree(m_definition.load(instanceRoot)) {}
    ~CBenchTree() { release(); }
    CBenchTree(const CBenchTree&) = delete;
    CBenchTree& operator=(const CBenchTree&) = delete;

    // The loaded tree; null once released.
    kel::CObject* tree() const { return m_tree; }
    // The object at path when it is a T, else null.
    template <class T>
    T* find(const std::string& path) const {
        return m_tree ? dynamic_cast<T*>(m_tree->findObject(kel::CString(path.c_str()))) : nullptr;
    }
    // Destroys the tree now (the definition stays registered until the rig goes).
    void release() {
        if (m_tree) m_tree->destroy();
        m_tree = nullptr;
    }

private:
    CBenchDefinition m_definition;
    kel::CObject* m_tree;
};

} // namespace uibench
