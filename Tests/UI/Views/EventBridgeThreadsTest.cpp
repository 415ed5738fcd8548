// The editor's event bridge under load: sequence ids past the 32-bit limit, and four threads
// posting while windows register and leave on the main thread (run this suite under
// ThreadSanitizer for the second).
#include "Core/Objects/CUIEventBridge.h"
#include "UI/Support/WindowTestSupport.h"
#include "UI/Views/CWindowSharedData.h"

#include <atomic>
#include <thread>

namespace eventbridgethreadstest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;

// Counts the calls the bridge delivers to it, remembering their "seq" numbers in order.
std::vector<int32_t>& delivered() {
    static std::vector<int32_t> seen;
    return seen;
}

class CPostCounter : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("count", [](CObject*, CAttrMap& arguments) -> CError* {
            int32_t seq = -1;
            auto* node = arguments.findCStr("seq");
            if (node) node->value.readInt(seq);
            delivered().push_back(seq);
            return nullptr;
        });
    }
};

class EventBridgeThreadsTest : public wintest::WindowFixture {
protected:
    void SetUp() override {
        wintest::WindowFixture::SetUp();
        // A test that finishes the application drops every registered type: registered again
        // whenever it is missing, not once per process.
        static const kel::CObjectCreatorEntry table[] = {
            {"test:post-counter", kel::createObjectOf<CPostCounter>, CPostCounter::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!kel::CObjectTypeRegistry::findCreator(CString("test:post-counter")))
            CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
        delivered().clear();
        editor.buildOk(
            viewtest::editorXml("", "width=\"40\" height=\"30\"", "<test:post-counter name=\"counter\"/>"));
        bridge = find<kel::CStdEventBridge>("ui")->bridge();
        counter = editor.root->findObject(CString("ui.counter"));
        counterId = counter->listenerId();
    }
    // The arguments the event registry gives a posted call to the counter.
    CAttrMap call(int32_t seq) {
        CAttrMap arguments;
        arguments.findOrInsert(CString("listener"))->value.setTextCStr("ui.counter");
        arguments.findOrInsert(CString("listener-id"))->value.setInt(counter->listenerId());
        arguments.findOrInsert(CString("listener-proc"))->value.setTextCStr("count");
        arguments.findOrInsert(CString("seq"))->value.setInt(seq);
        return arguments;
    }

    kel::CUIEventBridge* bridge = nullptr;
    CObject* counter = nullptr;
    int32_t counterId = 0; // read by the posting threads
};

// Around 2^31 posts a 32-bit counter overflowed (undefined behaviour, and in practice negative
// ids); the ids go on counting and every call still arrives, in posting order.
TEST_F(EventBridgeThreadsTest, SequenceIdsGoPastTheOldLimit) {
    const int64_t start = int64_t(2147483647) - 2;
    kel::CUIEventBridge::setNextSequenceId(start);
    for (int32_t i = 0; i < 5; ++i) {
        CAttrMap arguments = call(i);
        ASSERT_EQ(bridge->postEvent(arguments), nullptr);
    }
    EXPECT_EQ(kel::CUIEventBridge::nextSequenceId(), start + 5);
    EXPECT_EQ(bridge->pendingCount(), 5);
    loop.runUntilIdle();
    EXPECT_EQ(delivered(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bridge->pendingCount(), 0);
}

TEST_F(EventBridgeThreadsTest, FourThreadsPostWhileWindowsComeAndGo) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 400;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &started] {
            started.fetch_add(1);
            for (int i = 0; i < kPosts; ++i) {
                CAttrMap arguments;
                arguments.findOrInsert(CString("listener"))->value.setTextCStr("ui.counter");
                arguments.findOrInsert(CString("listener-id"))->value.setInt(counterId);
                arguments.findOrInsert(CString("listener-proc"))->value.setTextCStr("count");
                arguments.findOrInsert(CString("seq"))->value.setInt(t * kPosts + i);
                CError::destroy(bridge->postEvent(arguments));
            }
        });
    }
    // Meanwhile the main thread opens and closes windows and delivers what arrives.
    kel::CWindowSharedData* data = shared();
    CObject* ui = editor.root->findObject(CString("ui"));
    int round = 0;
    const bool done = loop.runUntil(
        [&] {
            CObject* made = nullptr;
            const std::string name = "extra-" + std::to_string(round++);
            if (CError* error =
                    ui->addChild(made, CString("test:probe-window"), CString(name.c_str()), false))
                CError::destroy(error);
            if (auto* window = dynamic_cast<kel::CWindowRenderer*>(made)) {
                CError::destroy(data->registerWindow(window));
                CError::destroy(data->unregisterWindow(window));
                window->destroy();
            }
            return delivered().size() == size_t(kThreads * kPosts);
        },
        30.0);
    for (std::thread& thread : threads) thread.join();
    loop.runUntilIdle();
    EXPECT_TRUE(done);
    ASSERT_EQ(delivered().size(), size_t(kThreads * kPosts));
    // Calls from one thread arrive in the order that thread posted them.
    std::vector<int32_t> last(kThreads, -1);
    for (int32_t seq : delivered()) {
        const int t = seq / kPosts;
        EXPECT_GT(seq, last[t]);
        last[t] = seq;
    }
    EXPECT_TRUE(data->windowNames().count() == 0);
}

} // namespace

} // namespace eventbridgethreadstest
