// The product's instance on a render thread of its own, after its configuration: blocks of every
// length from 1 to 4,096 frames, every filter type on every band and every oversampling factor
// switched while it renders. The render thread must make no general-allocator request (malloc
// and its relatives, operator new) and no mutex call (waiting or not) through all of it: what a
// change can need is made ready on the main thread at configuration.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Processes/HalmBandBankExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
extern constinit thread_local uint64_t t_newCount;
extern constinit thread_local uint64_t t_mutexLocks;
extern constinit thread_local uint64_t t_mutexTryLocks;
} // namespace audiotest

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr int32_t kMaxFrames = 4096;

// What the render thread did inside the render calls of one step.
struct Counts {
    uint64_t mallocs = 0;
    uint64_t news = 0;
    uint64_t locks = 0;
    uint64_t tryLocks = 0;
    bool clean() const { return mallocs == 0 && news == 0 && locks == 0 && tryLocks == 0; }
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.mallocs << " mallocs, " << c.news << " news, " << c.locks << " mutex locks, "
               << c.tryLocks << " mutex try-locks";
}

// One long-lived thread that runs the renders the test hands it, so that what a thread sets up
// on its first call is behind it; the hand-off spins on atomics (no mutex of its own to count).
class RenderThread {
public:
    RenderThread() : m_thread([this] { run(); }) {}
    ~RenderThread() {
        m_quit = true;
        m_thread.join();
    }
    // Runs job on the render thread and waits for it.
    void call(const std::function<void()>& job) {
        m_job = &job;
        m_pending.store(true, std::memory_order_release);
        while (m_pending.load(std::memory_order_acquire)) std::this_thread::yield();
    }

private:
    void run() {
        while (!m_quit) {
            if (!m_pending.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            (*m_job)();
            m_pending.store(false, std::memory_order_release);
        }
    }
    const std::function<void()>* m_job = nullptr;
    std::atomic<bool> m_pending{false}, m_quit{false};
    std::thread m_thread;
};

class ProductRenderHygiene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
        // The first blocks at the default settings, as a host starts playing: clean already.
        const Counts first = render({512, 512, 512});
        EXPECT_TRUE(first.clean()) << "first blocks: " << first;
    }
    void TearDown() override { wrapper.stopProcessing(); }

    void write(const char* name, int32_t element, double value) {
        writeMainValue(wrapper, name, element, value);
    }
    // Renders calls of the given lengths of a stereo sine on the render thread; what those
    // calls did.
    Counts render(const std::vector<int32_t>& lengths) {
        Counts counts;
        thread.call([&] {
            for (int32_t frames : lengths) {
                for (int32_t i = 0; i < frames; ++i, ++m_phase)
                    m_in[size_t(i)] =
                        float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(m_phase) / kRate));
                const void* inputs[2] = {m_in.data(), m_in.data()};
                void* outputs[2] = {m_left.data(), m_right.data()};
                const uint64_t m0 = audiotest::t_mallocCount, n0 = audiotest::t_newCount;
                const uint64_t l0 = audiotest::t_mutexLocks, t0 = audiotest::t_mutexTryLocks;
                wrapper.render(inputs, outputs, frames);
                counts.mallocs += audiotest::t_mallocCount - m0;
                counts.news += audiotest::t_newCount - n0;
                counts.locks += audiotest::t_mutexLocks - l0;
                counts.tryLocks += audiotest::t_mutexTryLocks - t0;
            }
        });
        for (int32_t i = 0; i < lengths.back(); ++i) EXPECT_TRUE(std::isfinite(m_left[size_t(i)])) << i;
        return counts;
    }

    ProductTree tree;
    TestWrapper wrapper;
    RenderThread thread;
    std::vector<float> m_in = std::vector<float>(kMaxFrames), m_left = std::vector<float>(kMaxFrames),
                       m_right = std::vector<float>(kMaxFrames);
    size_t m_phase = 0;
};

// Lengths that meet every size a sub-block can take: the smallest, odd ones, either side of the
// wrapper's sub-block, and the largest a host asks for.
const std::vector<int32_t> kVaryingLengths = {1,   2,   3,    17,   64,   255,  256,  511,
                                              512, 513, 1000, 1024, 2047, 4096, 4095, 7};

TEST_F(ProductRenderHygiene, BlocksOfEveryLengthAllocateNothing) {
    const Counts varying = render(kVaryingLengths);
    EXPECT_TRUE(varying.clean()) << varying;
    std::vector<int32_t> every;
    for (int32_t n = 1; n <= 600; ++n) every.push_back(n);
    const Counts each = render(every);
    EXPECT_TRUE(each.clean()) << "every length up to 600: " << each;
}

// Chains of dynamic bands run through the band bank, and bands leave it and join it again as they
// glide after a retune: neither the bank nor the queue in front of it asks for memory or a lock.
TEST_F(ProductRenderHygiene, DynamicBandsInTheBankAllocateNothing) {
    for (int32_t bands : {5, 8, 32}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        write("modHalmira.eq-params.band-count", 0, double(bands));
        for (int32_t band = 0; band < bands; ++band) write("modHalmira.eq-params.mode", band, 1.0);
        render({512, 512});
        for (int32_t f : {4, 3, 2, 1}) {
            write("oversampling", 0, double(f));
            render({512, 512});
            const uint64_t before = kel::halmBandBankBlocks();
            Counts counts = render(kVaryingLengths);
            for (int32_t band = 0; band < bands; band += 3) {
                write("modHalmira.eq-params.freq", band, 300.0 + 50.0 * band);
                const Counts retuned = render({256, 1, 4096, 333});
                counts.mallocs += retuned.mallocs;
                counts.news += retuned.news;
                counts.locks += retuned.locks;
                counts.tryLocks += retuned.tryLocks;
            }
            EXPECT_TRUE(counts.clean()) << counts;
            EXPECT_GT(kel::halmBandBankBlocks(), before) << "the band bank never ran";
        }
    }
}

// Two sweeps over every factor and every filter type on every band, from the first block after
// the configuration: every process kind a change can build was built once on the main thread when
// processing started, so not even the first build of a kind grows the memory pool here.
TEST_F(ProductRenderHygiene, EveryFilterTypeOnEveryOversamplingFactorAllocatesNothing) {
    const char* const factors[] = {"Auto", "1X", "2X", "4X", "8X"};
    // Up and down the factors, so that each is left for a larger and for a smaller one.
    const int32_t order[] = {1, 2, 3, 4, 3, 2, 1, 0, 4, 0, 2, 4, 1};
    for (int32_t sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep == 0 ? "first sweep" : "second sweep");
        for (int32_t f : order) {
            write("oversampling", 0, double(f));
            Counts counts = render(kVaryingLengths);
            for (int32_t type = 0; type <= 20; ++type) {
                // Every band changes, each to a type the band next to it had a moment ago.
                for (int32_t band = 0; band < 5; ++band)
                    write("modHalmira.eq-params.mode", band, double((type + band) % 21));
                const Counts changed = render({256, 1, 4096, 333});
                counts.mallocs += changed.mallocs;
                counts.news += changed.news;
                counts.locks += changed.locks;
                counts.tryLocks += changed.tryLocks;
            }
            EXPECT_TRUE(counts.clean()) << factors[f] << ": " << counts;
        }
    }
}

} // namespace
