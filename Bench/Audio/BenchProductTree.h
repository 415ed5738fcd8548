// The product's shared tree as the plug-in loads it, for benchmarks: the application started with
// the resource table the build embeds (its stores in a temporary folder), with a benchmark's own
// definition document loaded beside the product's definitions.
#pragma once

#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Support/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

namespace benchsupport {

class BenchProductTree {
public:
    // tag names the resource of xml, a whole definition document whose top-level names are its own.
    BenchProductTree(const std::string& tag, const std::string& xml) : m_resource(tag + ".xml") {
        if (!applicationStarted()) return;
        const kel::CString name(m_resource.c_str());
        if (kel::CError* error =
                kel::CDefinitionCompiler::compileText(xml.data(), xml.size(), name, *m_bytes)) {
            kel::CError::destroy(error);
            return;
        }
        kel::CResourceMap::registerResource(name, m_bytes->data(), int32_t(m_bytes->size()));
        if (kel::CError* error = kel::CObject::sharedRoot()->loadXMLData(name, true)) {
            kel::CError::destroy(error);
            return;
        }
        m_loaded = true;
    }
    // The definitions stay in the shared tree (and their resource registered) until the
    // application finishes at exit: the tree's objects keep pointing into them.
    ~BenchProductTree() = default;
    BenchProductTree(const BenchProductTree&) = delete;
    BenchProductTree& operator=(const BenchProductTree&) = delete;

    // The object at a path from the shared root; null when the tree did not load or has none.
    kel::CObject* find(const char* path) const {
        return m_loaded ? kel::CObject::sharedRoot()->findObject(kel::CString(path)) : nullptr;
    }

private:
    // One start of the application for every benchmark of the program (the definitions of each
    // join its shared tree under their own top-level names), finished at exit.
    static bool applicationStarted() {
        struct Start {
            kel::test::CTempFolder folder{"bench-product"};
            bool ok = false;
            Start() {
                setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
                setenv("HOME", folder.path().c_str(), 1);
                if (!kel::CObjectTypeRegistry::findCreator(kel::CString("audio:param")))
                    kel::CError::destroy(kel::registerAudioTypes());
                kel::CError* error = kel::processStartup(kHalmiraResources);
                ok = error == nullptr;
                kel::CError::destroy(error);
            }
            ~Start() {
                if (ok) kel::processShutdown();
            }
        };
        static Start start;
        return start.ok;
    }

    std::string m_resource;
    std::vector<uint8_t>* m_bytes = new std::vector<uint8_t>(); // kept to the end, see above
    bool m_loaded = false;
};

} // namespace benchsupport
