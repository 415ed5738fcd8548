// The product's shared tree as the plug-in loads it, for tests: the application started with the
// resource table the build embeds (the definitions read stored data, so they need the
// application's stores), optionally with a test's own definitions loaded beside the product's.
#pragma once

#include "AudioTestSupport.h"

#include "App/AppTestSupport.h"

#include <memory>
#include <string>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

namespace audiotest {

class ProductTree {
public:
    // Starts the application; extraXml, when not empty, is a definition document whose objects
    // join the shared root after the product's (so they can refer to "/audio…" paths).
    explicit ProductTree(const std::string& extraXml = std::string()) {
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        ensureAudioTypes();
        m_start = std::make_unique<apptest::StartScope>(kHalmiraResources);
        if (!m_start->error.empty()) {
            error.push_back(m_start->error);
            return;
        }
        if (extraXml.empty()) return;
        const std::string message = takeMessage(
            CDefinitionCompiler::compileText(extraXml.data(), extraXml.size(), "product-test.xml", m_bytes));
        if (!message.empty()) {
            error.push_back(message);
            return;
        }
        CResourceMap::registerResource(CString(kName), m_bytes.data(), int32_t(m_bytes.size()));
        m_registered = true;
        error = takeLines(CObject::sharedRoot()->loadXMLData(CString(kName), true));
    }
    ~ProductTree() {
        m_start.reset();
        if (m_registered) CResourceMap::unregisterResource(CString(kName));
    }
    ProductTree(const ProductTree&) = delete;
    ProductTree& operator=(const ProductTree&) = delete;

    // The object at a path from the shared root, checked to be a T; null (and a failure) otherwise.
    template <class T>
    T* find(const char* path) const {
        T* found = dynamic_cast<T*>(CObject::sharedRoot()->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    std::vector<std::string> error;

private:
    static constexpr const char* kName = "ProductTestDefinitions";
    kel::test::CTempFolder m_folder{"product-tree"};
    kel::test::CEnvironment m_env;
    std::unique_ptr<apptest::StartScope> m_start;
    std::vector<uint8_t> m_bytes;
    bool m_registered = false;
};

} // namespace audiotest
