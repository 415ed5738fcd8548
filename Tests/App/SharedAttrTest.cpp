// Shared attributes: a preference item of an application-data store mirrored into an attribute of
// every tree that watches it, through each tree's event bridge on the main loop.
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Platform/CMainRunLoop.h"

#include "App/AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sharedattrtest {

using namespace kel;
using apptest::ResourceTable;
using apptest::StartScope;
using apptest::str;

namespace {

// The two entries differ on purpose: ui-scale gives no data-name, so its item takes the object's
// own name, while theme names its item ui-theme. They also use different storage types and
// different default values.
const char* const kEditorXml = R"(<definitions>
    <ui:ui-event-bridge name="ui">
        <core:shared-attribute name="ui-scale" storage-type="local" attribute="scale" def-value="1.0"/>
        <core:shared-attribute name="theme" storage-type="global" attribute="value" data-name="ui-theme"
                               def-value="dark"/>
    </ui:ui-event-bridge>
</definitions>)";

// Each test runs inside its own started application, with the configuration folder pointed at a
// temporary one, so a value stored by one test is not there for the next.
class SharedAttr : public ::testing::Test {
protected:
    // The order matters: the environment and the resources are in place before StartScope starts
    // the application with them, and the loop is bound to this thread first. The asserts stop the
    // test body from running when a step fails.
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        resources.addDefinition("SharedData.xml", "<definitions/>");
        resources.addDefinition("Editor.xml", kEditorXml);
        resources.addDefinition("BadType.xml", R"(<definitions>
            <core:shared-attribute name="x" storage-type="Local" attribute="a"/></definitions>)");
        resources.addDefinition("NoAttr.xml", R"(<definitions>
            <core:shared-attribute name="x" storage-type="group"/></definitions>)");
        loop().bindToCurrentThread();
        start = std::make_unique<StartScope>(resources.table());
        ASSERT_EQ(start->error, "");
    }
    void TearDown() override {
        // The application ends first, and the loop then runs until nothing is left, so that no
        // queued call stays on this thread's loop for the next test. After a failed SetUp start
        // may be null, and reset is then harmless.
        start.reset();
        loop().runUntilIdle();
    }
    static CMainRunLoop& loop() { return CMainRunLoop::forCurrentThread(); }

    CObject* editor() {
        CObject* root = nullptr;
        // A failed start is only recorded here, since a function that returns a value cannot use
        // ASSERT. Callers check the result for null and destroy the tree themselves.
        EXPECT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(root, CString("Editor.xml"))),
                  "");
        return root;
    }
    static CSharedAttribute* scaleOf(CObject* root) {
        // The cast gives null when the path is missing or leads to another type. The root itself
        // must not be null.
        return dynamic_cast<CSharedAttribute*>(root->findObject(CString("/ui.ui-scale")));
    }

    kel::test::CEnvironment m_env;
    kel::test::CTempFolder m_folder{"shared-attr"};
    ResourceTable resources;
    // Declared last, so it is destroyed before the resources, the folder and the environment it
    // was started with.
    std::unique_ptr<StartScope> start;
};

TEST_F(SharedAttr, TakesItsSettingsFromTheDefinition) {
    CObject* root = editor();
    ASSERT_NE(root, nullptr);
    CSharedAttribute* scale = scaleOf(root);
    ASSERT_NE(scale, nullptr);
    // With no data name the object's own name is the item.
    EXPECT_EQ(str(scale->dataName()), "ui-scale");
    EXPECT_EQ(scale->store(), static_cast<CAppData*>(appDataLocal()));
    // Nothing stored yet: the default.
    EXPECT_EQ(str(scale->getAttrString("scale")), "1.0");
    auto* theme = dynamic_cast<CSharedAttribute*>(root->findObject(CString("/ui.theme")));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(str(theme->dataName()), "ui-theme");
    EXPECT_EQ(str(theme->getAttrString("value")), "dark");
    root->destroy();
}

TEST_F(SharedAttr, AStoredValueReachesEveryOpenTreeThroughTheMainLoop) {
    CObject* first = editor();
    CObject* second = editor();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(apptest::takeMessage(scaleOf(first)->storeValue(CString("1.5"))), "");
    // Storing does not set the attribute itself: the notification does, on the main loop.
    EXPECT_EQ(str(scaleOf(first)->getAttrString("scale")), "1.0");
    // The tree that stored the value and the one that only watches it are treated alike: both keep
    // 1.0 until the loop runs.
    EXPECT_EQ(str(scaleOf(second)->getAttrString("scale")), "1.0");
    loop().runUntilIdle();
    EXPECT_EQ(str(scaleOf(first)->getAttrString("scale")), "1.5");
    EXPECT_EQ(str(scaleOf(second)->getAttrString("scale")), "1.5");

    // A tree that is gone is no longer reached; the other still follows.
    first->destroy();
    ASSERT_EQ(apptest::takeMessage(scaleOf(second)->storeValue(CString("2.0"))), "");
    loop().runUntilIdle();
    EXPECT_EQ(str(scaleOf(second)->getAttrString("scale")), "2.0");

    // A tree made later reads the stored value.
    CObject* third = editor();
    ASSERT_NE(third, nullptr);
    // No loop run comes between making the tree and this check, so the value was read while the
    // tree was built, not delivered by a notification.
    EXPECT_EQ(str(scaleOf(third)->getAttrString("scale")), "2.0");
    second->destroy();
    third->destroy();
}

TEST_F(SharedAttr, StorageTypeMustBeWrittenExactly) {
    CObject* root = nullptr;
    // Only the capital letter sets this apart from the accepted "local", so the match is
    // case-sensitive.
    EXPECT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(root, CString("BadType.xml"))),
              "Invalid storage type \"Local\" specified.");
    // A refused definition leaves no root behind, so there is nothing to destroy.
    EXPECT_EQ(root, nullptr);
}

TEST_F(SharedAttr, AnAttributeNameIsRequired) {
    CObject* root = nullptr;
    EXPECT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(root, CString("NoAttr.xml"))),
              "No attached attribute name specified.");
    EXPECT_EQ(root, nullptr);
}

} // namespace

} // namespace sharedattrtest
