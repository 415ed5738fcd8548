// Start-up and finish of the application, run several times in one process: the order of the
// finish, the shared tree and new roots, the build information, the random sequence and the
// resource table the build embeds.
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/App/CSystem.h"
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Threads/CWorkerThreadPool.h"

#include "App/AppTestSupport.h"
#include "Support/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Starts and finishes the application again and again in one test process and checks what each
// stage leaves behind. A StartScope starts it on construction and shuts it down on destruction, so
// checks inside its block see a running application and checks after the block see the finished
// state. The fixture gives each start a private configuration folder and definitions compiled in
// memory, while one test uses the table embedded by the build. A probe object in the shared
// definition reports through a global, because it is destroyed during the finish; tests that rely
// on it register its type before they start.
extern const kel::CEmbeddedResource kHalmiraResources[];

namespace applicationtest {

using namespace kel;
using apptest::LogCapture;
using apptest::ResourceTable;
using apptest::StartScope;
using apptest::str;
using apptest::takeMessage;

namespace {

// What an object of the shared tree could still see while it was destroyed.
struct ProbeSeen {
    int destroyed = 0;
    bool storesAlive = false;
    bool typeAlive = false;
};
// Outlives the probe, so a test can read it after the finish. SetUp resets it once per test, which
// lets the count add up over several starts.
ProbeSeen g_probe;

class CProbe : public CObject {
public:
    // Samples the global state at the very moment of destruction. Both flags turn true only if the
    // finish destroys the shared tree before it drops the stores and the type records.
    ~CProbe() override {
        ++g_probe.destroyed;
        g_probe.storesAlive = appDataLocal() != nullptr;
        g_probe.typeAlive = CObjectTypeRegistry::findCreator(CString("test:probe")) != nullptr;
    }
};

// Types are dropped at every finish, so a test registers its own before each start.
void registerProbe() {
    // The row with null functions ends the table.
    static const CObjectCreatorEntry table[] = {
        {"test:probe", createObjectOf<CProbe>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// The probe element uses the type that registerProbe adds, so a start that follows the
// registration builds a CProbe in the shared tree.
const char* const kSharedXml = R"(<definitions>
    <core:object name="project" product-name="Halmira"/>
    <test:probe name="probe"/>
</definitions>)";

// Gives the index of the first line that begins with prefix, or -1. rfind with position 0 can
// match only at the start of the line. A prefix is enough because the load line ends in a time
// that varies.
int indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
}

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        // No test may find settings of the user or a bundle of the machine.
        ASSERT_FALSE(m_folder.path().empty());
        // Set before the test body runs, and so before its StartScope is constructed.
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        resources.addDefinition("SharedData.xml", kSharedXml);
        g_probe = {};
    }
    kel::test::CTempFolder m_folder{"app"};
    kel::test::CEnvironment m_env;
    // Lookups point into the table's own bytes rather than at copies, so the table must outlive
    // the start. It does: StartScope is a local of the test body and ends before the fixture's
    // members.
    ResourceTable resources;
};

TEST(BuildInfo, ParsesPairsAsTheRulesSay) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected; // in key order
    };
    const Case cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1;;;b=2;", {{"a", "1"}, {"b", "2"}}}, // empty pieces are dropped
        {"flag;x=", {{"flag", ""}, {"x", ""}}},   // no '=' or nothing after it: the empty text
        {"k=v=w", {{"k", "v"}}},                  // only the text up to the second '='
        {"k==w", {{"k", ""}}},                    // the empty piece between is the value
        {"a=1;a=2", {{"a", "2"}}},                // a later key replaces an earlier one
        {"", {}},
        {";;", {}},
        {"=v", {{"", "v"}}},
    };
    for (const Case& c : cases) {
        CBuildInfoMap map;
        // The map begins with an entry that no case expects, so each case also proves that parsing
        // empties the map first. For the empty text the result must be an empty map, not the stale
        // entry.
        map.findOrInsert(CString("stale"))->value = CString("x");
        parseBuildInfo(CString(c.text), map);
        std::vector<std::pair<std::string, std::string>> got;
        for (auto& node : map) got.emplace_back(str(node.key), str(node.value));
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST_F(Application, BuildInfoNamesTheBundleOfTheProduct) {
    StartScope start(resources.table());
    const auto* id = buildInfo().find(CString("_bundle-id"));
    ASSERT_NE(id, nullptr);
    const std::string bundleId = str(id->value);
    const std::string suffix = std::string(".AAX.") + kProductName;
    // Also guards the subtraction below: with a shorter identifier the unsigned difference would
    // wrap and substr would throw. Being strictly greater, it demands some text before the suffix.
    ASSERT_GT(bundleId.size(), suffix.size());
    EXPECT_EQ(bundleId.substr(bundleId.size() - suffix.size()), suffix);
    EXPECT_EQ(str(buildInfo().find(CString("_plugin-format"))->value), "AAX");
}

// Only the step is checked, not the first value, since earlier code in the process may already
// have taken seeds.
TEST(RandomSequence, TwoTakesDifferByOne) {
    const uint64_t a = nextRandomSeed();
    const uint64_t b = nextRandomSeed();
    EXPECT_EQ(b, a + 1);
}

TEST_F(Application, StartLogsLoadsTheSharedTreeAndFinishesInOrder) {
    // The shared tree is built inside the start, so the probe's type has to be known by then.
    registerProbe();
    // Declared outside the block so that it still captures while the scope's destructor writes the
    // finish lines.
    LogCapture log;
    {
        StartScope start(resources.table());
        EXPECT_EQ(start.error, "");
        ASSERT_NE(CApplication::instance(), nullptr);
        CObject* shared = CObject::sharedRoot();
        ASSERT_NE(shared, nullptr);
        // Stops the test here if the child is missing, as the next line dereferences it.
        ASSERT_NE(shared->findChild(CString("project")), nullptr);
        EXPECT_EQ(str(shared->findChild(CString("project"))->getAttrString("product-name")), "Halmira");
        // Every type of the framework is registered.
        for (const char* type : {"core:object", "core:timer", "core:attr-doubler", "core:shared-attribute",
                                 "ui:ui-event-bridge"})
            EXPECT_NE(CObjectTypeRegistry::findCreator(CString(type)), nullptr) << type;
        EXPECT_EQ(g_probe.destroyed, 0);
    }
    const std::vector<std::string> lines = log.lines();
    const int init = indexOf(lines, "Initializing application...");
    const int load = indexOf(lines, "loadXMLData \"SharedData.xml\" init time: ");
    const int fin = indexOf(lines, "Finalizing application...");
    ASSERT_GE(init, 0);
    ASSERT_GT(load, init);
    ASSERT_GT(fin, load);
    // Holds only if the finishing line is the last one captured: with five lines in all, its index
    // must be 4.
    EXPECT_EQ(fin, int(lines.size()) - 1) << "the finish writes nothing before its first line";
    // The shared tree went first: its objects still saw the stores and their type records.
    EXPECT_EQ(g_probe.destroyed, 1);
    EXPECT_TRUE(g_probe.storesAlive);
    EXPECT_TRUE(g_probe.typeAlive);
    EXPECT_EQ(CObject::sharedRoot(), nullptr);
    EXPECT_EQ(CApplication::instance(), nullptr);
    EXPECT_EQ(appDataLocal(), nullptr);
    EXPECT_EQ(CObjectTypeRegistry::findCreator(CString("core:timer")), nullptr);
}

TEST_F(Application, SeveralStartsInOneProcessAreAlike) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        registerProbe();
        // Lives for one pass of the loop, so the finish runs before the next pass registers the
        // probe again.
        StartScope start(resources.table());
        EXPECT_EQ(start.error, "") << cycle;
        EXPECT_TRUE(isProcessStarted());
        ASSERT_NE(CObject::sharedRoot(), nullptr) << cycle;
        EXPECT_NE(CObject::sharedRoot()->findChild(CString("probe")), nullptr) << cycle;
        CResourceEntry entry;
        EXPECT_TRUE(CResourceMap::find(CString("SharedData.xml"), entry)) << cycle;
    }
    EXPECT_FALSE(isProcessStarted());
    // One probe per pass, and three passes: each finish destroyed exactly the tree its own start
    // had built.
    EXPECT_EQ(g_probe.destroyed, 3);
    CResourceEntry entry;
    EXPECT_FALSE(CResourceMap::find(CString("SharedData.xml"), entry));
}

TEST_F(Application, MissingSharedDefinitionIsLoggedAndTheStartStillSucceeds) {
    LogCapture log;
    // With no table there is no SharedData.xml to find. The failure goes to the log and not into
    // the start's error.
    StartScope start(nullptr);
    EXPECT_EQ(start.error, "");
    EXPECT_NE(CApplication::instance(), nullptr);
    // The shared root stays with what was built: nothing.
    ASSERT_NE(CObject::sharedRoot(), nullptr);
    EXPECT_EQ(CObject::sharedRoot()->children().count(), 0);
    const std::vector<std::string> lines = log.lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               // The marker is compared literally, number included, but may stand
                               // anywhere in the line.
                               return l.find("Core/CApplication( 159 )") != std::string::npos;
                           }),
              lines.end());
}

TEST_F(Application, SecondSharedObjectFailsAndKeepsTheFirst) {
    StartScope start(resources.table());
    CObject* shared = CObject::sharedRoot();
    ASSERT_NE(shared, nullptr);
    // Taken before the second attempt, to show that the refused call adds nothing to the existing
    // tree.
    const int32_t children = shared->children().count();
    const std::vector<std::string> lines =
        apptest::takeLines(CApplication::instance()->initSharedObject(CString("SharedData.xml")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Shared object already exists.");
    EXPECT_NE(lines[1].find("Core/CApplication( 151 )"), std::string::npos) << lines[1];
    EXPECT_EQ(CObject::sharedRoot(), shared);
    EXPECT_EQ(shared->children().count(), children);
}

TEST(ApplicationRoots, NewRootNeedsTheSharedObject) {
    // The test needs a process with no application running, so it uses neither the fixture nor a
    // StartScope.
    ASSERT_EQ(CObject::sharedRoot(), nullptr);
    CApplication application;
    // A non-null value that is never dereferenced. It shows that a failing call sets the caller's
    // pointer to null instead of leaving it untouched.
    CObject* root = reinterpret_cast<CObject*>(uintptr_t(1));
    const std::vector<std::string> lines = apptest::takeLines(application.initRootObject(root, CString()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No shared object created.");
    EXPECT_NE(lines[1].find("Core/CApplication( 68 )"), std::string::npos) << lines[1];
    EXPECT_EQ(root, nullptr);
}

TEST_F(Application, EmptyNameRootIsInitialisedWithARegistryOfItsOwn) {
    StartScope start(resources.table());
    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(first, CString())), "");
    ASSERT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(second, CString())), "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // init, createChilds and initChilds ran, in that order, to the end.
    EXPECT_EQ(first->initState(), 3);
    EXPECT_EQ(second->initState(), 3);
    ASSERT_NE(first->eventRegistry(), nullptr);
    ASSERT_NE(second->eventRegistry(), nullptr);
    EXPECT_NE(first->eventRegistry(), second->eventRegistry());
    // Registry identifiers are handed out in sequence: if the first root got 7, the second gets 8.
    EXPECT_EQ(second->eventRegistry()->id(), first->eventRegistry()->id() + 1);
    EXPECT_EQ(first->parent(), nullptr);
    // The roots have no parent to delete them, so the test does it, while the application is still
    // running.
    first->destroy();
    second->destroy();
}

TEST_F(Application, RootOfAMissingDefinitionFailsAndIsNotKept) {
    StartScope start(resources.table());
    CObject* root = nullptr;
    const std::vector<std::string> lines =
        apptest::takeLines(CApplication::instance()->initRootObject(root, CString("NoSuch.xml")));
    ASSERT_FALSE(lines.empty());
    // Only the last error line is pinned down; those before it may say anything.
    EXPECT_NE(lines.back().find("Core/CApplication( 76 )"), std::string::npos) << lines.back();
    EXPECT_EQ(root, nullptr);
}

TEST_F(Application, RootLoadsANamedDefinition) {
    // Added before table() is called below, because a later add would invalidate the rows already
    // handed out.
    resources.addDefinition("Editor.xml",
                            R"(<definitions><core:object name="ui" width="120"/></definitions>)");
    StartScope start(resources.table());
    CObject* root = nullptr;
    ASSERT_EQ(apptest::takeMessage(CApplication::instance()->initRootObject(root, CString("Editor.xml"))),
              "");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->findChild(CString("ui")), nullptr);
    EXPECT_EQ(root->findChild(CString("ui"))->getAttrInt("width"), 120);
    root->destroy();
}

// The table the build embeds into the plug-in: every name resolves to its file's bytes.
TEST_F(Application, EveryEmbeddedResourceResolvesWithItsLength) {
    StartScope start(kHalmiraResources);
    EXPECT_EQ(start.error, "");
    int rows = 0;
    for (const CEmbeddedResource* row = kHalmiraResources; row->data; ++row, ++rows) {
        // Rebuilds the little-endian length prefix: the bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
        // Each byte is widened to uint32_t first, so shifting the top one by 24 cannot run into
        // the sign bit of an int.
        const uint32_t length = uint32_t(row->data[0]) | uint32_t(row->data[1]) << 8 |
                                uint32_t(row->data[2]) << 16 | uint32_t(row->data[3]) << 24;
        CResourceEntry entry;
        ASSERT_TRUE(CResourceMap::find(CString(row->name), entry)) << row->name;
        // The entry starts after the four length bytes, inside the embedded table itself.
        EXPECT_EQ(entry.data, row->data + 4) << row->name;
        EXPECT_EQ(entry.length, int32_t(length)) << row->name;
    }
    // Keeps the test from passing on an empty table, where the loop would check nothing.
    EXPECT_GE(rows, 1);
    // The compiled shared definition, byte for byte as the compiler wrote it.
    const std::vector<uint8_t> file = kel::test::readWholeFile<std::vector<uint8_t>>(
        std::string(HALMIRA_RESOURCE_DIR) + "/SharedData.kdef");
    ASSERT_FALSE(file.empty());
    CResourceEntry entry;
    ASSERT_TRUE(CResourceMap::find(CString("SharedData.xml"), entry));
    // Must stop the test on a mismatch: std::equal below takes its length from the file alone and
    // would read past a shorter entry.
    ASSERT_EQ(entry.length, int32_t(file.size()));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), entry.data));
    // And it loaded: the product's constants are in the shared tree.
    ASSERT_NE(CObject::sharedRoot(), nullptr);
    CObject* project = CObject::sharedRoot()->findChild(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getAttrString("vendor-name")), kVendorName);
}

// Finishes at once without an error, so its thread is soon ready to be parked.
class NoJob : public CWorkerThread {
public:
    CError* run() override { return nullptr; }
};

// A host that does not call the shutdown hook still gets no parked thread left behind: the finish
// stops them itself.
TEST_F(Application, FinishStopsParkedWorkerThreads) {
    {
        StartScope start(resources.table());
        // Declared after start and therefore destroyed before it, so the pool is gone when the
        // finish stops the parked threads.
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(takeMessage(pool.addThread(new NoJob())), "");
        ASSERT_EQ(takeMessage(pool.waitAll(true)), "");
        pool.releaseThreads();
        // The count belongs to the whole process, not to this pool, so more than the three threads
        // released here may be parked.
        EXPECT_GE(CWorkerThreadPool::idleThreadCount(), 3);
    }
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 0);
}

} // namespace

} // namespace applicationtest
