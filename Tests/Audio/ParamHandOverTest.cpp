// The hand-over to the render thread: merging of pending writes while inactive (and not while
// active), the format-write barrier, deferred lists, the subscriptions a write raises, and
// concurrent writers against a render thread that neither allocates nor takes a mutex.
#include "ParamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace audiotest::paramhandovertest {
namespace {

// Checks how writes travel from CAudioParam through the collector's pending queue to the
// audio-side storage that audioValues() returns. A typical test queues writes, compares
// pendingCount() with the number of nodes expected, calls handOverPendingUpdates() to play the
// render thread, and then reads groups, masks or flags. The count has to be taken before the
// hand-over, which empties the queue. Whether queued writes may be joined depends on the active
// state set through instance.env, which the fixture leaves inactive. The last test uses real
// threads in place of these calls in sequence.
class HandOverTest : public ::testing::Test {
protected:
    // A parameter whose value and audio-side storages hold group 1 = base (real, element size 1).
    CAudioParam* prepared(const char* name, const std::vector<double>& base, int32_t group = 1) {
        CAudioParam* p = collector.getParam(CString(name));
        // The format write must precede the values: it resets the groups, so applied afterwards it
        // would discard base.
        p->applyUpdate(Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true}.update(), nullptr,
                       CAudioParamChangeContext());
        // The trailing true makes this a replacing write, so the group ends with exactly the
        // elements of base.
        p->applyUpdate(Write{group, 0, base, true}.update(), nullptr, CAudioParamChangeContext());
        // Handing over here leaves an empty queue, so the node counts in the tests cover their own
        // writes only.
        collector.handOverPendingUpdates();
        return p;
    }
    // Goes straight to the collector instead of through p->applyUpdate, so tests using this helper
    // compare audioValues() and not values().
    void post(CAudioParam* p, const Write& w) { collector.postUpdate(p, w.update(), false); }

    Instance instance;
    // Bound to an object owned by instance, which therefore has to stay declared before this
    // reference.
    CAudioParamCollector& collector = *instance.collector;
};

// s is posted first and u second. One node means u was folded into s or superseded it; two means
// they had to stay apart.
struct MergeCase {
    const char* name;
    Write s;
    Write u;
    int32_t nodes; // pending after both posts while inactive
};

// The expected state comes from a plain storage that applies format, base, s and u one after
// another with no queue, so any merge is right only if it gives the same groups.
TEST_F(HandOverTest, InactiveMergesLeaveTheStateOfApplyingBothInOrder) {
    const std::vector<double> base{1, 2, 3, 4, 5, 6, 7, 8};
    // In "inside", s puts 10, 11, 12, 13 at elements 1 to 4 and u puts 20 at element 2; the single
    // node then turns base into 1, 10, 20, 12, 13, 6, 7, 8. In "gap after", element 2 is written
    // by neither and must keep its 3, which one contiguous node could not express. Where either
    // write replaces, the joined node must still replace, or the tail of base would survive.
    const MergeCase cases[] = {
        {"continues right after", {1, 0, {10, 11}}, {1, 2, {12, 13}}, 1},
        {"gap after", {1, 0, {10, 11}}, {1, 3, {13, 14}}, 2},
        {"inside", {1, 1, {10, 11, 12, 13}}, {1, 2, {20}}, 1},
        {"inside and past the end", {1, 1, {10, 11}}, {1, 2, {20, 21, 22}}, 1},
        {"inside with replace cuts", {1, 1, {10, 11, 12, 13}}, {1, 2, {20}, true}, 1},
        {"replace starting at first supersedes", {1, 2, {10, 11, 12}}, {1, 2, {20}, true}, 1},
        {"replace starting before supersedes", {1, 3, {10, 11}}, {1, 0, {20, 21}, true}, 1},
        {"before and adjacent", {1, 3, {10, 11}}, {1, 1, {20, 21}}, 1},
        {"before with a gap", {1, 4, {10, 11}}, {1, 1, {20, 21}}, 2},
        {"before, overlapping, s reaches past", {1, 3, {10, 11, 12}}, {1, 2, {20, 21}}, 1},
        {"before, covering s's end", {1, 3, {10, 11}}, {1, 2, {20, 21, 22, 23}}, 1},
        {"s replace, u inside", {1, 0, {10, 11, 12}, true}, {1, 1, {20}}, 1},
        {"s replace, u extends", {1, 0, {10, 11}, true}, {1, 1, {20, 21, 22}}, 1},
        {"other group", {1, 0, {10}}, {2, 0, {20}}, 2},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance per case keeps queued nodes and groups of one case out of the next;
        // prepared() is no use here because it works on the fixture's collector.
        Instance local;
        CAudioParamCollector& col = *local.collector;
        CAudioParam* p = col.getParam(CString("plugin.p"));
        p->applyUpdate(Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true}.update(), nullptr,
                       CAudioParamChangeContext());
        p->applyUpdate(Write{1, 0, base, true}.update(), nullptr, CAudioParamChangeContext());
        // Without this hand-over, s and u could merge with the pending base write and the node
        // count would no longer describe those two alone.
        col.handOverPendingUpdates();

        CAudioParamStorage reference;
        reference.setFormat(1, 0, false, false);
        reference.applyUpdate(Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true}.update());
        reference.applyUpdate(Write{1, 0, base, true}.update());
        reference.applyUpdate(c.s.update());
        reference.applyUpdate(c.u.update());

        col.postUpdate(p, c.s.update(), false);
        col.postUpdate(p, c.u.update(), false);
        EXPECT_EQ(col.pendingCount(), c.nodes);
        col.handOverPendingUpdates();
        // Groups 0 and 2 are compared as well, so a merge that put values into the wrong group is
        // noticed, and "other group" really writes to group 2.
        for (int32_t g = 0; g < 3; ++g)
            EXPECT_EQ(groupOf(p->audioValues(), g), groupOf(reference, g)) << "group " << g;
    }
}

// Elements of a text parameter hold item ids that lead to strings, so joining two pending writes
// has to carry the strings along, not just the numbers. Element 1 is written twice, and its first
// text must give way to "again" while its neighbours keep theirs.
TEST_F(HandOverTest, TextMergesCloneAndDropItems) {
    TestInfo info("names", CAudioParamStorage::kDataString, {{1.0}});
    CAudioParam* p = collector.getParam(CString("plugin.names"));
    // Nothing is handed over between this call and the texts, so the format write and the texts
    // reach the audio side in one go and in that order.
    p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    // Each text continues right after the previous one, so the same node grows from one element to
    // four.
    for (int i = 0; i < 4; ++i)
        p->setText(0, i, numbered("t", i), nullptr, nullptr,
                   CAudioParamChangeContext());
    p->setText(0, 1, CString("again"), nullptr, nullptr, CAudioParamChangeContext());
    EXPECT_EQ(collector.pendingCount(), 2); // the format write, then one node for elements 0..3
    collector.handOverPendingUpdates();
    const CAudioParamStorage& a = p->audioValues();
    // Stops the test here if elements are missing, since the loop below reads ids 0 to 3.
    ASSERT_EQ(a.elementCount(0), 4);
    const char* expected[] = {"t0", "again", "t2", "t3"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(str(a.items().getString(a.itemId(0, i))), expected[i]);
}

// The writes of 10 and 20 hit the same element and would normally become one node. Joining them
// across the format write would move one of them to the other side of the reset and change the
// result.
TEST_F(HandOverTest, FormatWriteIsABarrierToMerging) {
    CAudioParam* p = prepared("plugin.p", {1, 2, 3});
    post(p, Write{2, 0, {10}});
    post(p, Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true});
    post(p, Write{2, 0, {20}});
    post(p, Write{CAudioParamUpdate::kFormatGroup, 0, {0.0}, true}); // never merged itself
    EXPECT_EQ(collector.pendingCount(), 4);
    collector.handOverPendingUpdates();
    EXPECT_EQ(p->audioValues().groupCount(), 1); // the last format write reset the groups
}

TEST_F(HandOverTest, WhileActiveEveryWriteKeepsItsNodeInOrder) {
    CAudioParam* p = prepared("plugin.p", {1});
    instance.env->setActive(true);
    // All ten writes go to element 0 of group 1, which would collapse into one node while
    // inactive.
    for (int i = 0; i < 10; ++i) post(p, Write{1, 0, {double(i)}});
    EXPECT_EQ(collector.pendingCount(), 10);
    int32_t order = 0;
    CAudioParamUpdateList* list = nullptr;
    {
        // The lock is needed only while the list is detached. Once it is out of the collector, the
        // walk below can do without it.
        CSpinLockGuard guard(instance.env->handOverLock());
        list = collector.detachPendingLocked();
    }
    ASSERT_NE(list, nullptr);
    for (CAudioParamUpdateNode* node = list->head(); node; node = node->next)
        EXPECT_EQ(node->update.values[0], double(order++));
    collector.postUpdateList(list); // back as it was: the collector had none, so it takes the list
    // A null pointer tells that the collector now owns the list, so the test must not delete it.
    EXPECT_EQ(list, nullptr);
    collector.handOverPendingUpdates();
    EXPECT_EQ(groupOf(p->audioValues(), 1), std::vector<double>{9.0});
    // Back to inactive: repeated writes no longer lengthen the queue.
    instance.env->setActive(false);
    // The queue was just emptied, so the single node counted below holds all thousand writes.
    for (int i = 0; i < 1000; ++i) post(p, Write{1, 0, {double(i)}});
    EXPECT_EQ(collector.pendingCount(), 1);
}

TEST_F(HandOverTest, DeferredListIsHandedOverWholeAndMergedWhileInactive) {
    CAudioParam* p = prepared("plugin.p", {1, 2});
    CAudioParam* q = prepared("plugin.q", {1, 2});
    // With this write already queued, the collector has a list of its own and must merge the
    // deferred nodes into it rather than take the whole list.
    post(p, Write{1, 0, {10}});
    auto* list = poolNew<CAudioParamUpdateList>();
    CAudioParamChangeContext context;
    // Writes made with this context collect in the list and reach the collector only through
    // postUpdateList().
    context.deferredList = list;
    p->applyUpdate(Write{1, 1, {11}}.update(), nullptr, context);
    q->applyUpdate(Write{1, 0, {20}}.update(), nullptr, context);
    p->applyUpdate(Write{1, 0, {12}}.update(), nullptr, context);
    EXPECT_EQ(collector.pendingCount(), 1); // nothing posted yet
    // The deferred list itself does not merge: both writes to p keep separate nodes, although the
    // engine is inactive.
    EXPECT_EQ(list->count(), 3);
    collector.postUpdateList(list);
    ASSERT_NE(list, nullptr); // emptied into the pending list, not taken
    EXPECT_TRUE(list->isEmpty());
    poolDelete(list);
    // The queue starts with p's 10 at element 0. The 11 extends that node to 10, 11, the 20 opens
    // a node for q, and the 12 still finds p's node behind it and turns it into 12, 11.
    EXPECT_EQ(collector.pendingCount(), 2); // p's writes in one node, q's in another
    collector.handOverPendingUpdates();
    EXPECT_EQ(groupOf(p->audioValues(), 1), (std::vector<double>{12, 11}));
    EXPECT_EQ(groupOf(q->audioValues(), 1), (std::vector<double>{20, 2}));
}

// The hand-over writes through the addresses of these fields, so a subscriber must stay in place
// for as long as writes can reach its subscription.
struct Subscriber {
    uint8_t changed = 0;
    uint32_t mask = 0;
    const CAudioParamStorage* storage = nullptr;
};

TEST_F(HandOverTest, GroupMinusOneCollectsTheBitsOfEveryWrittenGroup) {
    CAudioParam* p = prepared("plugin.p", {1}, 3);
    Subscriber all;
    CAudioParamUpdateFlag* flag = p->addUpdateFlag(&all.storage, &all.changed, &all.mask, -1, -1);
    // Cleared so that only the two posted writes can account for the bits checked below.
    all.mask = 0;
    post(p, Write{1, 0, {5}});
    post(p, Write{3, 0, {6}});
    collector.handOverPendingUpdates();
    EXPECT_EQ(all.changed, 1);
    // Bits of separate nodes are combined, not overwritten: groups 1 and 3 give 2 + 8 = 10.
    EXPECT_EQ(all.mask, (1u << 1) | (1u << 3));
    p->removeUpdateFlag(flag);
}

// subGroup and subElement describe the subscription, with -1 standing for all; the two single
// flags are put on the update, not on the parameter.
struct MatchCase {
    const char* name;
    int32_t subGroup;
    int32_t subElement;
    Write write;
    bool singleGroup;
    bool singleElement;
    bool match;
};

TEST_F(HandOverTest, SubscriptionsMatchByGroupAndElement) {
    // A write of one value at element 2 touches neither element 1 nor element 5. A replacing write
    // of two values at element 0 does concern element 5, because the group now ends before it.
    const MatchCase cases[] = {
        {"same group and element", 1, 2, {1, 2, {1}}, false, false, true},
        {"other group", 2, 2, {1, 2, {1}}, false, false, false},
        {"all groups", -1, 2, {1, 2, {1}}, false, false, true},
        {"element before the write", 1, 1, {1, 2, {1}}, false, false, false},
        {"element past the write", 1, 5, {1, 2, {1}}, false, false, false},
        {"shortening write reaches element 5", 1, 5, {1, 0, {1, 2}, true}, false, false, true},
        {"all elements", 1, -1, {1, 7, {1}}, false, false, true},
        {"single group's group 0 reaches every group", 3, 0, {0, 0, {1}}, true, false, true},
        {"single element from 0 reaches every element", 1, 9, {1, 0, {1}}, false, true, true},
        {"format write reaches everyone",
         7,
         7,
         {CAudioParamUpdate::kFormatGroup, 0, {1}, true},
         false,
         false,
         true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instance local;
        CAudioParam* p = local.collector->getParam(CString("plugin.p"));
        Subscriber s;
        CAudioParamUpdateFlag* flag =
            p->addUpdateFlag(&s.storage, &s.changed, &s.mask, c.subGroup, c.subElement);
        CAudioParamUpdate u = c.write.update();
        u.isSingleGroup = c.singleGroup;
        u.isSingleElement = c.singleElement;
        // Applies the update directly, without queue or merging, so only the matching decides the
        // outcome.
        CAudioParamCollector::applyToAudioSide(*p, u);
        EXPECT_EQ(s.changed, c.match ? 1 : 0);
        // The bit names the group written, not the one subscribed to: the subscriber to group 3
        // sees bit 0 when a single group's group 0 is written. A format write sets all 32 bits.
        const uint32_t bits =
            c.write.group == CAudioParamUpdate::kFormatGroup ? 0xFFFFFFFFu : (1u << c.write.group);
        EXPECT_EQ(s.mask, c.match ? bits : 0u);
        p->removeUpdateFlag(flag);
    }
}

TEST_F(HandOverTest, ImmediateWriteSkipsTheQueue) {
    TestInfo info("gain", 0, {{1.0, 2.0}});
    CAudioParam* p = collector.getParam(CString("plugin.gain"));
    Subscriber s;
    // Subscribed before the write, to show that the immediate path raises subscriptions just as a
    // hand-over does.
    p->addUpdateFlag(&s.storage, &s.changed, &s.mask, 0, -1);
    CAudioParamChangeContext context;
    context.immediate = true;
    p->setInfo(&info.info, nullptr, context);
    EXPECT_EQ(collector.pendingCount(), 0);
    EXPECT_EQ(groupOf(p->audioValues(), 0), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s.changed, 1);
}

// Writers on three threads post into one collector while a simulated render thread hands over
// in a loop; the render side must take no waiting lock and, once its storages have their size,
// allocate nothing. The values each writer wrote last must arrive.
TEST_F(HandOverTest, ConcurrentWritersAndRenderThread) {
    constexpr int kWriters = 3;
    constexpr int kWrites = 3000;
    {
        // The probe sees the waiting locks of this suite's code: a lookup takes the collector's.
        MutexCounter probe;
        collector.getParam(CString("plugin.probe"));
        // A probe that counted nothing would make the later check for zero mutexes pass without
        // proving anything.
        ASSERT_GT(probe.count(), 0u);
    }
    CAudioParam* params[kWriters];
    Subscriber subs[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        // Four elements in group 0 match the i % 4 used by the writers, so no later write has to
        // enlarge a storage. This also hands over on the test thread, so it must be finished
        // before the render thread starts.
        params[w] = prepared((std::string("plugin.p") += std::to_string(w)).c_str(), {0, 0, 0, 0}, 0);
        params[w]->addUpdateFlag(&subs[w].storage, &subs[w].changed, &subs[w].mask, 0, -1);
    }
    instance.env->setActive(true);

    std::atomic<int> running{kWriters};
    std::atomic<bool> renderStarted{false};
    // Plain variables suffice: the render thread fills them and the test reads them after join().
    uint64_t renderAllocs = 0;
    uint64_t renderMutexes = 0;
    size_t renderLargestMalloc = 0;
    int blocks = 0;
    std::thread render([&] {
        // Both counters are created on the render thread, since the writers allocate and lock at
        // the same time and their share must stay out. They exist before renderStarted lets the
        // writers go.
        AllocCounter allocs;
        MutexCounter mutexes;
        renderStarted = true;
        // running is read before pendingCount(). A writer queues its last write before it lowers
        // running, so once 0 is seen here, an empty queue is final; in the reverse order a late
        // write could slip in between.
        while (running.load() > 0 || collector.pendingCount() > 0) {
            collector.handOverPendingUpdates();
            // Raising by the hand-over and this reset both happen on the render thread, so the
            // fields need no atomics.
            for (Subscriber& s : subs) s.changed = 0, s.mask = 0;
            ++blocks;
            // pendingCount above is the test's own check and takes only the spin lock.
        }
        collector.handOverPendingUpdates();
        renderAllocs = allocs.count();
        renderMutexes = mutexes.count();
        renderLargestMalloc = allocs.largest();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            while (!renderStarted) std::this_thread::yield();
            for (int i = 1; i <= kWrites; ++i) {
                const double v = double(i);
                // Each writer has its own parameter, so the threads compete for the shared queue
                // and not for one parameter's values.
                params[w]->applyUpdate(Write{0, i % 4, {v}}.update(), nullptr, CAudioParamChangeContext());
            }
            running.fetch_sub(1);
        });
    }
    for (std::thread& t : writers) t.join();
    render.join();

    EXPECT_EQ(renderMutexes, 0u);
    // Applying same-sized writes allocates nothing: freeing nodes returns pool blocks only.
    EXPECT_EQ(renderAllocs, 0u);
    EXPECT_EQ(renderLargestMalloc, 0u);
    EXPECT_GT(blocks, 0);
    // With 3000 writes, element 0 ends with 3000, element 1 with 2997, element 2 with 2998 and
    // element 3 with 2999.
    for (int w = 0; w < kWriters; ++w) {
        // The last write to element e was the largest i with i % 4 == e.
        EXPECT_EQ(groupOf(params[w]->audioValues(), 0),
                  (std::vector<double>{kWrites, kWrites - 3, kWrites - 2, kWrites - 1}));
        // Once the queue is drained, the audio side and the value side must agree.
        EXPECT_EQ(groupOf(params[w]->audioValues(), 0), groupOf(params[w]->values(), 0));
    }
}

} // namespace
} // namespace audiotest::paramhandovertest
