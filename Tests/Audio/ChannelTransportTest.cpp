// The parameter channel's transport: client indexes, synchronous requests, replies queued per
// client and taken in only by a poll, in order, broadcasts, dropped and empty blocks, failing
// replies, unregistration, merging of superseded replies and the overflow resend. Requests and
// replies are raw bytes written and read by the test codec.
#include "ChannelTestSupport.h"

#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/Threads/CTimerQueued.h"

#include <algorithm>
#include <thread>

namespace channeltransporttest {

using namespace chantest;

namespace {

using Channel = ChannelWorld;

bool anyLine(kel::test::CLogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A reply of the test type carrying one int32, so that order and identity are visible.
Message testReply(int32_t n) {
    return Bytes().str("test-reply").i32(n).get();
}

void queue(CParamInterfaceBaseConnectorUni* connector, int32_t client, const Message& m) {
    CByteBuffer block = bufferOf(m);
    connector->sendToClient(client, block);
}

std::vector<int32_t> numbersOf(const std::vector<Message>& replies) {
    std::vector<int32_t> out;
    for (const Message& m : replies) {
        Reply r(m);
        out.push_back(r.name() == "test-reply" ? r.i32() : -1);
    }
    return out;
}

TEST_F(Channel, ClientIndexesCountUpAndAreNeverReused) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    EXPECT_EQ(a.initError, "");
    EXPECT_EQ(a.index(), 0);
    EXPECT_EQ(b.index(), 1);
    closeEditor(a);
    Editor& c = openEditor();
    EXPECT_EQ(c.index(), 2);
    EXPECT_FALSE(baseConnector->isClientRegistered(0));
    EXPECT_TRUE(baseConnector->isClientRegistered(1));
}

TEST_F(Channel, ClientIndexesThatWouldOverflowTheIdsAreRefused) {
    // Listener ids are (index << 16) + n: index 0x7FFF is the last that keeps them positive.
    auto* fake = reinterpret_cast<CParamInterfaceClientConnectorUni*>(this);
    for (int32_t i = 0; i < CParamInterfaceBaseConnectorUni::kClientIndexLimit; ++i)
        ASSERT_EQ(baseConnector->registerClient(fake), i);
    kel::test::CLogCapture log;
    EXPECT_EQ(baseConnector->registerClient(fake), -1);
    EXPECT_TRUE(anyLine(log, "No client index left"));
    Editor& late = openEditor();
    EXPECT_EQ(late.initError, "No client index left in 'plugin.interface-base-connector'.");
    EXPECT_FALSE(late.send(Req::requestUndoHistory(0)));
    for (int32_t i = 0; i < CParamInterfaceBaseConnectorUni::kClientIndexLimit; ++i)
        baseConnector->unregisterClient(i);
}

TEST_F(Channel, RequestsRunBeforeTheSendReturnsAndRepliesWaitForThePoll) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.gain", e.id(1))));
    // The handler has run: the listener exists and its replies are queued, not yet delivered.
    EXPECT_EQ(base->paramListenerCount(), 1);
    EXPECT_TRUE(e.client->received.empty());
    EXPECT_EQ(baseConnector->queuedClientCount(e.index()), 2);
    EXPECT_EQ(namesOf(e.poll()), (std::vector<std::string>{"update-param-info", "update-param"}));
    EXPECT_EQ(baseConnector->queuedClientCount(e.index()), 0);
}

TEST_F(Channel, RepliesArriveInOrderIncludingThoseQueuedDuringThePoll) {
    Editor& e = openEditor();
    for (int32_t n : {1, 2, 3}) queue(baseConnector, e.index(), testReply(n));
    // The second reply's handler queues two more (as a reply handler that sends a request does).
    e.client->onReply = [&](const Message& m) {
        Reply r(m);
        if (r.i32() == 2) {
            queue(baseConnector, e.index(), testReply(4));
            queue(baseConnector, e.index(), testReply(5));
        }
    };
    EXPECT_EQ(numbersOf(e.poll()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Channel, BroadcastGivesEveryClientTheSameBytes) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    Editor& c = openEditor();
    // Longer than the inline room, so copies and the moved block take different roads.
    Bytes big;
    big.str("test-reply").i32(77);
    for (int i = 0; i < 40; ++i) big.f64(i * 0.5);
    queue(baseConnector, -1, big.get());
    for (Editor* e : {&a, &b, &c}) {
        const auto got = e->poll();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], big.get());
    }
}

TEST_F(Channel, DroppedAndEmptyBlocks) {
    Editor& e = openEditor();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"an index nobody registered", [&] { queue(baseConnector, 9, testReply(1)); }},
        {"a broadcast with no client left",
         [&] {
             // e stays registered; a block for an index that is gone vanishes
             queue(baseConnector, e.index() + 1, testReply(2));
         }},
        {"an empty block",
         [&] {
             CByteBuffer empty;
             baseConnector->sendToClient(e.index(), empty);
             baseConnector->sendToClient(-1, empty);
         }},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(baseConnector->queuedClientCount(e.index()), 0) << c.name;
        EXPECT_EQ(baseConnector->queuedClientCount(9), 0) << c.name;
        EXPECT_TRUE(e.poll().empty()) << c.name;
    }
}

TEST_F(Channel, UnknownRequestFailsWithoutALogLine) {
    Editor& e = openEditor();
    kel::test::CLogCapture log;
    EXPECT_FALSE(e.send(Bytes().str("no-such-request").get()));
    EXPECT_FALSE(e.send(Bytes().i32(100000).get())); // a name longer than the block
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(e.poll().empty());
}

TEST_F(Channel, RequestsFailOnceTheEndpointIsReleased) {
    Editor& e = openEditor();
    ASSERT_TRUE(e.send(Req::requestUndoHistory(e.index())));
    baseConnector->setBase(nullptr);
    EXPECT_FALSE(e.send(Req::requestUndoHistory(e.index())));
    baseConnector->setBase(base);
}

TEST_F(Channel, AFailingReplyIsLoggedAndTheRestStillArrive) {
    Editor& e = openEditor();
    queue(baseConnector, e.index(), testReply(1));
    queue(baseConnector, e.index(), Bytes().str("no-such-reply").get());
    queue(baseConnector, e.index(), Bytes().str("test-fail").get());
    queue(baseConnector, e.index(), testReply(2));
    kel::test::CLogCapture log;
    EXPECT_EQ(numbersOf(e.poll()), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(anyLine(log, "Unknown event 'no-such-reply'."));
    EXPECT_TRUE(anyLine(log, "Reply refused."));
}

TEST_F(Channel, RepliesWithoutAnAttachedClientAreLost) {
    Editor& e = openEditor();
    e.connector->detachClient();
    queue(baseConnector, e.index(), testReply(1));
    kel::test::CLogCapture log;
    e.poll();
    EXPECT_TRUE(anyLine(log, "No client object defined."));
    e.connector->attachClient(e.client);
    queue(baseConnector, e.index(), testReply(2));
    EXPECT_EQ(numbersOf(e.poll()), (std::vector<int32_t>{2}));
}

TEST_F(Channel, LeavingDropsPendingRepliesAndLaterOnes) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    const int32_t gone = a.index();
    queue(baseConnector, gone, testReply(1));
    a.connector->detachFromParent();
    EXPECT_EQ(baseConnector->queuedClientCount(gone), 0);
    queue(baseConnector, gone, testReply(2));
    queue(baseConnector, -1, testReply(3));
    EXPECT_EQ(baseConnector->queuedClientCount(gone), 0);
    EXPECT_EQ(numbersOf(b.poll()), (std::vector<int32_t>{3}));
    // detachFromParent left the object alive: the tree still destroys it.
}

TEST_F(Channel, AConnectorDestroyedWithoutLeavingUnregisters) {
    Editor& a = openEditor();
    const int32_t index = a.index();
    ASSERT_TRUE(baseConnector->isClientRegistered(index));
    a.connector->detachClient();
    // Unlinked by hand and deleted: its parent never asked it to leave.
    a.connector->parent()->removeChild(a.connector);
    delete a.connector;
    a.connector = nullptr;
    EXPECT_FALSE(baseConnector->isClientRegistered(index));
}

TEST_F(Channel, SupersededRepliesAreMergedInOrder) {
    Editor& e = openEditor();
    const int32_t id = e.id(1);
    ASSERT_TRUE(e.send(Req::listenParam("plugin.modMain.eq.bands", id)));
    // The information, then the three groups.
    EXPECT_EQ(e.poll().size(), 4u);
    CAudioParam* bands = param("eq.bands");
    writeValue(bands, 0, 0, 50);
    writeValue(bands, 1, 0, 60);
    writeValue(bands, 0, 0, 51); // supersedes the first write of the same extent
    writeValue(bands, 0, 1, 70); // another extent: kept
    const auto got = e.poll();
    std::vector<UpdateRecord> updates;
    for (const Message& m : got) {
        Reply r(m);
        ASSERT_EQ(r.name(), "update-param");
        EXPECT_EQ(r.i32(), id);
        updates.push_back(r.update());
    }
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].group, 1);
    EXPECT_EQ(updates[1].values, std::vector<double>{51});
    EXPECT_EQ(updates[2].first, 1);
}

} // namespace

namespace {

TEST_F(Channel, TheTimerIsMadeOnceAndFollowsTheRate) {
    Editor& e = openEditor();
    CObject* connector = e.connector;
    EXPECT_EQ(e.connector->timer(), nullptr);
    CError::destroy(connector->setAttr(CString("timer-tag"), CString("test-update-timer"), true));
    struct Step {
        const char* fps;
        double interval;
    };
    // A rate that is no finite number counts as 0, which the timer takes as its slowest rate.
    const Step steps[] = {{"40", 1.0 / 40}, {"10", 0.1}, {"nan", 1000.0}, {"25", 0.04}};
    CObject* first = nullptr;
    for (const Step& s : steps) {
        ASSERT_EQ(takeMessage(connector->setAttr(CString("fps"), CString(s.fps), true)), "") << s.fps;
        auto* timer = dynamic_cast<CTimerQueued*>(e.connector->timer());
        ASSERT_NE(timer, nullptr) << s.fps;
        if (!first) first = timer;
        EXPECT_EQ(timer, first) << s.fps;
        EXPECT_NEAR(timer->interval(), s.interval, 1e-9) << s.fps;
    }
    int32_t timers = 0;
    for (CObject* c : connector->children()) timers += dynamic_cast<CTimerQueued*>(c) != nullptr;
    EXPECT_EQ(timers, 1);
    // A tick polls.
    queue(baseConnector, e.index(), testReply(8));
    ASSERT_EQ(takeMessage(connector->runEventNoArgs(CString("timer"))), "");
    EXPECT_EQ(numbersOf(e.take()), (std::vector<int32_t>{8}));
}

TEST_F(Channel, AReplyHandlerThatPollsKeepsItsOwnReader) {
    Editor& e = openEditor();
    queue(baseConnector, e.index(), testReply(1));
    int32_t readAfter = 0;
    e.client->onReply = [&](const Message& m) {
        if (Reply(m).i32() != 1) return;
        queue(baseConnector, e.index(), testReply(2));
        CError::destroy(e.connector->pollBaseData());
        // Still reading its own reply, positioned after the name.
        CError::destroy(e.client->messageReader().readInt(readAfter));
    };
    EXPECT_EQ(numbersOf(e.poll()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(readAfter, 1);
}

// One block reused for message after message, as the endpoints keep theirs: each finish leaves
// exactly that message's bytes, whatever the block held before; a failed message leaves it empty.
TEST_F(Channel, AReusedMessageBlockHoldsExactlyTheLastMessage) {
    CByteBuffer block;
    for (size_t n : {size_t(3000), size_t(1), size_t(90), size_t(0), size_t(64), size_t(700)}) {
        SCOPED_TRACE(n);
        const std::string text(n, char('a' + n % 26));
        CInterfaceMessageWriter writer("test-reply");
        writer.writeInt(int32_t(n));
        writer.writeString(CString(text.c_str()));
        ASSERT_TRUE(writer.finish(block));
        EXPECT_EQ(Message(block.data(), block.data() + block.size()),
                  Bytes().str("test-reply").i32(int32_t(n)).str(text).get());
    }
    kel::test::CLogCapture log; // the failed record's error is logged
    CInterfaceMessageWriter failed("test-reply");
    failed.check(
        chainError(nullptr, KEL_LOC("Test/Writer", 1), CString(), CString("@kelstr_Test_fail Failed.")));
    EXPECT_FALSE(failed.finish(block));
    EXPECT_EQ(block.size(), 0);
}

// Replies of every size, one after another through the same kept storage (queue records, the
// poll's block, the inbox): each arrives with exactly its own bytes, a short one after a long
// one included, and one past the kept size (which moves instead of being copied) as well.
TEST_F(Channel, RepliesOfEverySizeArriveWithExactlyTheirBytes) {
    Editor& e = openEditor();
    const size_t sizes[] = {0, 40, 200, 3, 5000, 61, 1024, 0, 2};
    std::vector<Message> sent;
    for (size_t round = 0; round < 2; ++round)
        for (size_t n : sizes) {
            std::vector<uint8_t> filler(n);
            for (size_t i = 0; i < n; ++i) filler[i] = uint8_t(i * 7 + n + round);
            sent.push_back(Bytes().str("test-reply").i32(int32_t(sent.size())).raw(filler).get());
            queue(baseConnector, e.index(), sent.back());
        }
    EXPECT_EQ(e.poll(), sent);
    // And again after the first replies' storage was kept: one at a time this time.
    for (const Message& m : sent) {
        queue(baseConnector, e.index(), m);
        EXPECT_EQ(e.poll(), std::vector<Message>{m});
    }
}

// A reply handler that ends the editor's client (an editor closing from inside a reply): the
// replies behind it have nobody to go to and are lost, logged; nothing reaches the gone client.
// Once in a poll on the editor's thread (one reply per delivery), once with the replies taken in
// by a poll on another thread and dispatched together on the editor's loop.
TEST_F(Channel, AReplyHandlerThatDetachesTheClientLosesTheRest) {
    Editor& e = openEditor();
    auto* ui = dynamic_cast<CStdEventBridge*>(e.root->findChild(CString("ui")));
    ASSERT_NE(ui, nullptr);
    for (bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "polled on another thread" : "polled on the editor's thread");
        for (int32_t n : {1, 2, 3}) queue(baseConnector, e.index(), testReply(n));
        e.client->onReply = [&](const Message& m) {
            if (Reply(m).i32() == 1) e.connector->detachClient();
        };
        kel::test::CLogCapture log;
        if (elsewhere) {
            std::thread other([&] { CError::destroy(e.connector->pollBaseData()); });
            other.join();
            ui->bridge()->runLoop().runUntilIdle();
        } else {
            CError::destroy(e.connector->pollBaseData());
        }
        EXPECT_EQ(numbersOf(e.take()), (std::vector<int32_t>{1}));
        EXPECT_TRUE(anyLine(log, "No client object defined."));
        e.client->onReply = nullptr;
        e.connector->attachClient(e.client);
        queue(baseConnector, e.index(), testReply(4));
        EXPECT_EQ(numbersOf(e.poll()), (std::vector<int32_t>{4}));
    }
}

} // namespace

namespace {

TEST_F(Channel, APollOnAnotherThreadDispatchesOnTheEditorsThread) {
    Editor& e = openEditor();
    for (int32_t n : {1, 2}) queue(baseConnector, e.index(), testReply(n));
    std::thread::id dispatchedOn;
    e.client->onReply = [&](const Message&) { dispatchedOn = std::this_thread::get_id(); };
    std::thread other([&] { CError::destroy(e.connector->pollBaseData()); });
    other.join();
    // Taken in, but dispatched only through the editor's bridge, on its loop.
    EXPECT_TRUE(e.client->received.empty());
    EXPECT_EQ(baseConnector->queuedClientCount(e.index()), 0);
    auto* ui = dynamic_cast<CStdEventBridge*>(e.root->findChild(CString("ui")));
    ASSERT_NE(ui, nullptr);
    ui->bridge()->runLoop().runUntilIdle();
    EXPECT_EQ(numbersOf(e.take()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(dispatchedOn, std::this_thread::get_id());
}

} // namespace

} // namespace channeltransporttest
