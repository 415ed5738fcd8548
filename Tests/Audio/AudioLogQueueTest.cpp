// The render thread's log lines: queued without waiting, written by the main thread in order,
// dropped and counted when the ring is full.
#include "AudioTestSupport.h"
#include "ParamTestSupport.h"

#include "Audio/Env/CAudioLogQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

namespace audiotest::audiologqueuetest {
namespace {

TEST(AudioLogQueue, LinesReachTheLogOnlyWhenDrainedInPushOrder) {
    auto queue = std::make_unique<CAudioLogQueue>();
    kel::test::CLogCapture log;
    EXPECT_TRUE(queue->push("process seq err %d", 3));
    EXPECT_TRUE(queue->push("%s // %s", "regModuleParam error 7", "plugin.modMain"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    // The result is the number of lines written by this call, and drained lines leave the queue,
    // so the second drain below gives 0.
    EXPECT_EQ(queue->drain(), 2);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"process seq err 3", "regModuleParam error 7 // plugin.modMain"}));
    EXPECT_EQ(queue->drain(), 0);
}

TEST(AudioLogQueue, AFullRingDropsAndCountsWithoutWaiting) {
    auto queue = std::make_unique<CAudioLogQueue>();
    kel::test::CLogCapture log;
    // Past the capacity several rounds over, so the ring wraps while lines are taken.
    for (int round = 0; round < 3; ++round) {
        // Both counters start anew each round and are read before the drain, so they cover the
        // pushes alone and not the work of writing the log.
        MutexCounter locks;
        AllocCounter allocations;
        for (int i = 0; i < CAudioLogQueue::kCapacity + 5; ++i) queue->push("line %d", i);
        EXPECT_EQ(locks.count(), 0u);
        EXPECT_EQ(allocations.count(), 0u);
        EXPECT_EQ(queue->droppedCount(), 5u);
        // The extra line is the summary of the drops, written after the queued ones; draining also
        // sets the dropped count back to 0.
        EXPECT_EQ(queue->drain(), CAudioLogQueue::kCapacity + 1);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), size_t(round + 1) * (CAudioLogQueue::kCapacity + 1));
        EXPECT_EQ(lines[lines.size() - CAudioLogQueue::kCapacity - 1], "line 0");
        EXPECT_EQ(lines[lines.size() - 2], numbered("line ", CAudioLogQueue::kCapacity - 1).narrowData());
        EXPECT_EQ(lines.back(), "Audio log lines dropped: 5");
        EXPECT_EQ(queue->droppedCount(), 0u);
    }
}

TEST(AudioLogQueue, ALongLineIsCut) {
    auto queue = std::make_unique<CAudioLogQueue>();
    kel::test::CLogCapture log;
    const std::string longText(1000, 'x');
    queue->push("%s", longText.c_str());
    queue->drain();
    ASSERT_EQ(log.lines().size(), 1u);
    // The long line still takes one entry: its first kLineBytes - 1 characters are kept, with no
    // mark of the cut.
    EXPECT_EQ(log.lines()[0], std::string(CAudioLogQueue::kLineBytes - 1, 'x'));
}

TEST(AudioLogQueue, ManyProducersLoseNothingThatFits) {
    auto queue = std::make_unique<CAudioLogQueue>();
    kel::test::CLogCapture log;
    constexpr int kThreads = 4;
    constexpr int kEach = 30; // 120 lines: all fit
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kEach; ++i) queue->push("t%d n%d", t, i);
        });
    // All pushes are finished before the only drain, so its count is exact.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(queue->drain(), kThreads * kEach);
    const auto lines = log.lines();
    // The set merges equal lines, so a full-sized set shows that no line was written twice in
    // place of another.
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
    // Each producer's lines keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        std::string prefix = str(numbered("t", t));
        prefix += " n";
        for (const std::string& line : lines) {
            // Matches only at the start of the line. Lines of different producers may interleave
            // in any order, so each producer is checked on its own: for t = 1 the lines must read
            // "t1 n0", "t1 n1" and so on up to "t1 n29".
            if (line.rfind(prefix, 0) != 0) continue;
            std::string want = prefix;
            want += std::to_string(next++);
            EXPECT_EQ(line, want);
        }
        EXPECT_EQ(next, kEach);
    }
}

TEST(AudioLogQueue, DrainingWhileProducersPushKeepsEveryLineOnce) {
    auto queue = std::make_unique<CAudioLogQueue>();
    kel::test::CLogCapture log;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // A push returns false when the ring is full, and the same line is tried again until it is
        // taken, so the numbers enter the queue in order.
        for (int i = 0; i < 2000; ++i)
            while (!queue->push("n%d", i)) std::this_thread::yield();
        done = true;
    });
    int written = 0;
    while (!done) written += queue->drain();
    producer.join();
    // Lines pushed after the loop's last drain but before done was seen are still queued, and this
    // drain collects them.
    written += queue->drain();
    // Lines refused while the ring was full were pushed again: the drops are counted once each.
    const auto lines = log.lines();
    int plain = 0;
    for (const std::string& line : lines) {
        // Skips the summaries of dropped lines, which may appear between the numbered ones.
        if (line.rfind("n", 0) != 0) continue;
        EXPECT_EQ(line, str(numbered("n", plain++)));
    }
    EXPECT_EQ(plain, 2000);
    // Compared with the whole log rather than 2000, because drain counts the summary lines too.
    EXPECT_EQ(written, int(lines.size()));
}

} // namespace
} // namespace audiotest::audiologqueuetest
