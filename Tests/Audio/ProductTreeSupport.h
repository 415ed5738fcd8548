// The product's shared tree as the plug-in loads it, for tests: the application started with the
// resource table the build embeds (the definitions read stored data, so they need the
// application's stores), optionally with a test's own definitions loaded beside the product's;
// and an instance of the product made in it.
#pragma once

#include "AudioTestSupport.h"

#include "App/AppTestSupport.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

extern const kel::CEmbeddedResource kHalmiraResources[];

namespace audiotest {

class ProductTree {
public:
    // Starts the application; extraXml, when not empty, is a definition document whose objects
    // join the shared root after the product's (so they can refer to "/audio…" paths).
    explicit ProductTree(const std::string& extraXml = std::string()) {
        if (m_folder.path().empty()) {
            error.push_back("no temporary folder for the settings");
            return;
        }
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        // The plug-in registers the audio types before its start loads the definitions.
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

// One instance of the product as the wrapper makes it: the "plugin" template created below a root
// of its own, with its parameter collector. Made and destroyed while a ProductTree's application
// runs; error holds the creation's message lines, empty when it went well.
class ProductInstance {
public:
    ProductInstance() {
        ensureAudioTypes();
        root = new CObject();
        root->initAsRoot(nullptr);
        error = takeLines(root->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr));
        collector = dynamic_cast<CAudioParamCollector*>(root->findObject(CString("plugin.param-collector")));
    }
    ~ProductInstance() { root->destroy(); }
    ProductInstance(const ProductInstance&) = delete;
    ProductInstance& operator=(const ProductInstance&) = delete;

    // The object at a path from the instance's root ("plugin...."), or null.
    template <class T>
    T* find(const std::string& path) const {
        return dynamic_cast<T*>(root->findObject(CString(path.c_str())));
    }
    // A parameter below "plugin.modMain.", or null.
    CAudioParam* param(const std::string& name) const {
        return collector->getParam(CString(("plugin.modMain." + name).c_str()));
    }
    // Binds a parameter to its definition the way the registries bind it ("plugin" = "audio");
    // false when it found none.
    static bool bindFromDefs(CAudioParam* p) {
        const std::vector<std::pair<CString, CString>> remaps{{CString("plugin"), CString("audio")}};
        return p->bindInfoFromDefs(remaps, nullptr, CAudioParamChangeContext());
    }

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    std::vector<std::string> error;
};

// A fixture with the application started and one instance of the product made in it, its
// parameter collector found. The instance goes in TearDown, before anything the test's own
// fixture holds (a bridge its parameters tell) and before the application ends.
class ProductInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        instance = std::make_unique<ProductInstance>();
        ASSERT_EQ(instance->error, std::vector<std::string>{});
        collector = instance->collector;
        ASSERT_NE(collector, nullptr);
    }
    void TearDown() override { instance.reset(); }

    ProductTree tree;
    std::unique_ptr<ProductInstance> instance;
    CAudioParamCollector* collector = nullptr;
};

} // namespace audiotest
