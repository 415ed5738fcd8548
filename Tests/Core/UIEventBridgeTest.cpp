// The editor's event bridge on the run loop: posting order, no nesting, teardown with calls still
// pending, failures of posted calls, and posts from other threads (run under ThreadSanitizer).
#include "Core/Objects/CEventRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Platform/CMainRunLoop.h"

#include "Core/DefinitionTestSupport.h"
#include "Core/ObjectTestTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace uieventbridgetest {

using namespace kel;
using objtest::LogCapture;
using objtest::SharedRootScope;
using objtest::str;

namespace {

// The handlers below capture nothing, so they report through these globals. The vector has no
// lock: that is sound only while deliveries stay on the loop's thread, which the next flag
// watches.
std::vector<int32_t> g_seen;
bool g_offThread = false;
// Points to the loop of the running fixture; TearDown clears it because that loop goes away with
// the fixture.
CMainRunLoop* g_loop = nullptr;

class CCounter : public CObject {
public:
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("on-count", [](CObject*, CAttrMap& a) -> CError* {
            int32_t n = -1;
            a.findOrInsertCStr("n")->value.readInt(n);
            if (!g_loop->isLoopThread()) g_offThread = true;
            g_seen.push_back(n);
            return nullptr;
        });
        // Posts "on-count" with n + 1000 to itself, from inside a delivery.
        record.setEventParamHandler("on-repost", [](CObject* o, CAttrMap& a) -> CError* {
            int32_t n = -1;
            a.findOrInsertCStr("n")->value.readInt(n);
            g_seen.push_back(n);
            CAttrMap again;
            // The added 1000 tells a reposted number from a direct one: 1 comes back as 1001.
            again.findOrInsertCStr("n")->value.setInt(n + 1000);
            o->postBridgedEvent(CString("self"), CString("on-count"), again);
            return nullptr;
        });
        record.setEventHandler("on-fail", [](CObject* o) -> CError* {
            return chainError(nullptr, KEL_LOC("Tests/Counter", 1), o->getFullName(),
                              CString("@kelstr_CCounter_onFail_Fail Counter failed."));
        });
    }
};

void registerTypes() {
    // SetUp calls this for each test, but a local static is initialised only once, so the table is
    // registered a single time per process.
    static const bool done = [] {
        static const CObjectCreatorEntry table[] = {
            {"test-br:counter", createObjectOf<CCounter>, CCounter::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        return true;
    }();
    (void)done;
    deftest::registerCoreTypes();
}

class UIEventBridge : public ::testing::Test {
protected:
    void SetUp() override {
        registerTypes();
        g_seen.clear();
        g_offThread = false;
        // Comes before the tree is built and before a handler can ask the loop whether it is on
        // its thread.
        loop.bindToCurrentThread();
        g_loop = &loop;
        root = objtest::makeRoot(poolNew<CEventRegistry>());
        ASSERT_EQ(root->addChild(uiObject, CString("ui:ui-event-bridge"), CString("ui"), false), nullptr);
        ui = static_cast<CStdEventBridge*>(uiObject);
        ASSERT_EQ(ui->addChild(counter, CString("test-br:counter"), CString("counter"), false), nullptr);
    }
    // The tree goes first, while the loop it posts to still exists: the loop is a member and is
    // destroyed only after this function.
    void TearDown() override {
        if (root) root->destroy();
        g_loop = nullptr;
    }

    void post(const char* procedure, int32_t n) {
        CAttrMap args;
        args.findOrInsertCStr("n")->value.setInt(n);
        counter->postBridgedEvent(CString("test"), CString(procedure), args);
    }
    // The map a sender on another thread would hand to the bridge for the counter.
    CAttrMap postedMap(int32_t n) const {
        // Sender threads call this and read the counter, so it has to stay alive until they have
        // been joined.
        CAttrMap args;
        args.findOrInsertCStr("listener")->value.setText(counter->getFullName());
        args.findOrInsertCStr("listener-id")->value.setInt(counter->listenerId());
        args.findOrInsertCStr("listener-proc")->value.setText(CString("on-count"));
        args.findOrInsertCStr("n")->value.setInt(n);
        return args;
    }

    SharedRootScope shared;
    CMainRunLoop loop;
    CObject* root = nullptr;
    CObject* uiObject = nullptr;
    CStdEventBridge* ui = nullptr;
    CObject* counter = nullptr;
};

TEST_F(UIEventBridge, PostsRunInPostingOrderOnALaterTurn) {
    post("on-count", 1);
    post("on-count", 2);
    // Posting must only queue; nothing may reach the handler before the loop takes its turn.
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(ui->bridge()->pendingCount(), 2);
    EXPECT_EQ(loop.runOnce(), 2);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ui->bridge()->pendingCount(), 0);
}

TEST_F(UIEventBridge, PostFromADeliveryRunsOnTheNextTurnNotNested) {
    post("on-repost", 1);
    post("on-count", 2);
    // The repost is made during this turn but not counted in it: the turn runs the two calls that
    // were waiting, and 1001 follows alone in the next.
    EXPECT_EQ(loop.runOnce(), 2);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(loop.runOnce(), 1);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{1, 2, 1001}));
}

TEST_F(UIEventBridge, ReleasingTheOwnerDropsWhatIsPending) {
    for (int32_t n = 1; n <= 3; ++n) post("on-count", n);
    EXPECT_EQ(ui->bridge()->pendingCount(), 3);
    ui->destroy();
    ui = nullptr;
    // The three loop calls still come; they find nothing to deliver.
    EXPECT_EQ(loop.runUntilIdle(), 3);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(UIEventBridge, ListenerGoneBeforeDeliveryReceivesNothing) {
    post("on-count", 1);
    counter->destroy();
    CObject* successor = nullptr;
    // Takes the same name under the same parent, so a delivery that went by name alone would reach
    // it. Nothing may arrive, because the call was meant for the destroyed object.
    ASSERT_EQ(ui->addChild(successor, CString("test-br:counter"), CString("counter"), false), nullptr);
    loop.runUntilIdle();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(UIEventBridge, FailingPostedCallIsLoggedAndLaterPostsStillRun) {
    LogCapture log;
    CAttrMap none;
    counter->postBridgedEvent(CString("test"), CString("on-fail"), none);
    post("on-count", 7);
    loop.runUntilIdle();
    EXPECT_EQ(g_seen, std::vector<int32_t>{7});
    // A posted call has no caller left to take its error, so the bridge logs the chain, from the
    // handler's message out to the bridge's own location. The 7 seen above shows that the failure
    // did not stop the queue.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Counter failed.", "Tests/Counter( 1 ) // ui.counter",
                                        "Core/CObject( 467 ) // ui.counter", "Core/CObject( 1873 ) // ui",
                                        "UI/CUIEventBridge( 210 )"}));
}

TEST_F(UIEventBridge, PostsFromOtherThreadsRunOnTheBridgeThreadInOrder) {
    constexpr int32_t kThreads = 4;
    constexpr int32_t kPerThread = 500;
    CUIEventBridge* bridge = ui->bridge();
    std::vector<std::thread> senders;
    for (int32_t t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // senders run.
        senders.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                // The number encodes its sender: thread 2 at step 7 posts 1007, and 1007 / 500
                // gives back 2.
                CAttrMap args = postedMap(t * kPerThread + i);
                CError::destroy(bridge->postEvent(args));
            }
        });
    }
    // Runs while the senders are still posting, so deliveries and posts overlap. The vector is
    // read only here, on the loop's thread.
    EXPECT_TRUE(loop.runUntil([&] { return int32_t(g_seen.size()) == kThreads * kPerThread; }, 60.0));
    for (auto& s : senders) s.join();
    loop.runUntilIdle();
    EXPECT_FALSE(g_offThread);
    ASSERT_EQ(int32_t(g_seen.size()), kThreads * kPerThread);
    std::vector<int32_t> last(kThreads, -1);
    // Order is promised only within one sender; numbers of different threads may mix freely.
    // Starting at -1 lets the first number of thread 0, which is 0, pass.
    for (int32_t n : g_seen) {
        const int32_t t = n / kPerThread;
        EXPECT_GT(n, last[t]);
        last[t] = n;
    }
}

TEST_F(UIEventBridge, PostsAfterReleaseAreDroppedWhileOtherThreadsKeepPosting) {
    CUIEventBridge* bridge = ui->bridge();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> posted{0};
    std::vector<std::thread> senders;
    for (int32_t t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            while (!stop.load()) {
                CAttrMap args = postedMap(1);
                CError::destroy(bridge->postEvent(args));
                posted.fetch_add(1);
            }
        });
    }
    // Waits for 200 deliveries so that the release falls into running traffic.
    EXPECT_TRUE(loop.runUntil([&] { return g_seen.size() >= 200; }, 60.0));
    // What release does first: the bridge leaves the table; the object itself lives on until the
    // senders, which hold the bridge's address, are done.
    ASSERT_EQ(ui->release(), nullptr);
    // Deliveries happen only when this thread runs the loop, so the count cannot change between
    // the release and this read.
    const size_t delivered = g_seen.size();
    // A post is counted after it returns, so at most one per sender, three in all, may have begun
    // before the release. Waiting for 200 more ensures that many were made after it.
    const int32_t postedAtRelease = posted.load();
    while (posted.load() < postedAtRelease + 200) loop.runOnce();
    stop = true;
    // Joining before the last drain means no further post can come in, so the two final checks see
    // a settled state.
    for (auto& s : senders) s.join();
    loop.runUntilIdle();
    EXPECT_EQ(g_seen.size(), delivered);
    EXPECT_EQ(bridge->pendingCount(), 0);
}

} // namespace

} // namespace uieventbridgetest
