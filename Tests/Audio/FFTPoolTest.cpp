// The process-wide FFT object pool: objects come back after release, one list per order, the
// render side's try-acquire that never builds, allocates or waits, requests served by refill,
// failed builds, several threads sharing the pool (run it under ThreadSanitizer too), and objects
// that belong to a code variant other than the running one.
#include "Audio/Processes/CFFTPool.h"

#include "AudioTestSupport.h"
#include "ParamTestSupport.h"

#include "FFT/CHostCpuInfo.h"
#include "FFT/CProcessorInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
}

namespace fftpooltest {

using namespace kel;
using audiotest::AllocCounter;
using audiotest::MutexCounter;

namespace {

// Takes every idle object of an order, so that a test starts from an empty list.
std::vector<CFFTObject*> drain(int32_t order) {
    std::vector<CFFTObject*> held;
    while (CFFTObject* o = CFFTPool::tryAcquire(order)) held.push_back(o);
    return held;
}

void giveBack(const std::vector<CFFTObject*>& held) {
    for (CFFTObject* o : held) CFFTPool::release(o);
}

TEST(FFTPool, ObjectsComeBackAfterRelease) {
    const std::vector<CFFTObject*> idle = drain(15);
    const uint64_t built = CFFTPool::builtCount();
    CFFTObject* a = CFFTPool::acquire(15);
    CFFTObject* b = CFFTPool::acquire(15);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(CFFTPool::builtCount(), built + 2);
    EXPECT_EQ(a->order(), 15);
    EXPECT_EQ(a->size(), 32768);
    EXPECT_EQ(a->scale(), 1.0 / 32768.0);
    CFFTPool::release(a);
    CFFTPool::release(b);
    EXPECT_EQ(CFFTPool::idleCount(15), 2);
    CFFTObject* c = CFFTPool::acquire(15);
    CFFTObject* d = CFFTPool::acquire(15);
    EXPECT_EQ((std::set<CFFTObject*>{c, d}), (std::set<CFFTObject*>{a, b}));
    EXPECT_EQ(CFFTPool::builtCount(), built + 2);
    CFFTPool::release(c);
    CFFTPool::release(d);
    giveBack(idle);
}

TEST(FFTPool, EachOrderHasItsOwnList) {
    const std::vector<CFFTObject*> idle6 = drain(6), idle7 = drain(7);
    CFFTObject* six = CFFTPool::acquire(6);
    ASSERT_NE(six, nullptr);
    CFFTPool::release(six);
    EXPECT_EQ(CFFTPool::tryAcquire(7), nullptr);
    EXPECT_EQ(CFFTPool::tryAcquire(6), six);
    CFFTPool::release(six);
    giveBack(idle6);
    giveBack(idle7);
}

// Forward then inverse multiplies by the size: the object's record and work buffer are usable.
TEST(FFTPool, ObjectsTransform) {
    for (int32_t order : {0, 1, 5, 10, 12, 15}) {
        SCOPED_TRACE(order);
        CFFTObject* o = CFFTPool::acquire(order);
        ASSERT_NE(o, nullptr);
        std::vector<double> x(size_t(o->size()));
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.37 * double(i)) + 0.25;
        std::vector<double> y = x;
        ASSERT_EQ(o->forward(y.data()), vecOk);
        // Bin 0 is the plain sum.
        double sum = 0.0;
        for (double v : x) sum += v;
        EXPECT_NEAR(y[0], sum, 1e-9);
        ASSERT_EQ(o->inverse(y.data()), vecOk);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i] * o->scale(), x[i], 1e-12);
        CFFTPool::release(o);
    }
}

TEST(FFTPool, RenderSideNeverBuildsAllocatesOrWaits) {
    ASSERT_TRUE(CFFTPool::reserve(9, 2));
    const std::vector<CFFTObject*> idle8 = drain(8);
    const uint64_t built = CFFTPool::builtCount();
    AllocCounter allocations;
    MutexCounter locks;
    const uint64_t mallocs = audiotest::t_mallocCount;
    CFFTObject* a = CFFTPool::tryAcquire(9);
    CFFTObject* b = CFFTPool::tryAcquire(9);
    CFFTObject* miss = CFFTPool::tryAcquire(8);
    CFFTPool::release(a);
    CFFTPool::release(b);
    EXPECT_TRUE(a && b);
    EXPECT_EQ(miss, nullptr);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(audiotest::t_mallocCount - mallocs, 0u);
    EXPECT_EQ(locks.count(), 0u);
    EXPECT_EQ(CFFTPool::builtCount(), built);
    giveBack(idle8);
}

// A miss with a request asks for one object per refill round, however often it misses; the
// refill builds it, and a request that is served but loses its object to another caller asks
// again in the next round.
TEST(FFTPool, RefillServesRequestsOncePerRound) {
    constexpr int32_t kOrder = 11;
    // Requests an earlier test of the process left are served first, so that what they build is
    // drained with the other idle objects.
    CFFTPool::refill();
    const std::vector<CFFTObject*> idle = drain(kOrder);
    CFFTPool::CRequest first, second;
    for (int32_t block = 0; block < 5; ++block) {
        EXPECT_EQ(CFFTPool::tryAcquire(kOrder, &first), nullptr);
        EXPECT_EQ(CFFTPool::tryAcquire(kOrder, &second), nullptr);
    }
    EXPECT_EQ(CFFTPool::pendingRequests(kOrder), 2);
    const uint64_t built = CFFTPool::builtCount();
    ASSERT_TRUE(CFFTPool::refill());
    EXPECT_EQ(CFFTPool::builtCount(), built + 2);
    EXPECT_EQ(CFFTPool::pendingRequests(kOrder), 0);
    EXPECT_EQ(CFFTPool::idleCount(kOrder), 2);
    // Someone without a request takes both; the two waiting callers ask again.
    CFFTObject* x = CFFTPool::tryAcquire(kOrder);
    CFFTObject* y = CFFTPool::tryAcquire(kOrder);
    EXPECT_EQ(CFFTPool::tryAcquire(kOrder, &first), nullptr);
    EXPECT_EQ(CFFTPool::tryAcquire(kOrder, &first), nullptr);
    EXPECT_EQ(CFFTPool::pendingRequests(kOrder), 1);
    ASSERT_TRUE(CFFTPool::refill());
    CFFTObject* mine = CFFTPool::tryAcquire(kOrder, &first);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(first.round, 0u); // served: the request is closed
    for (CFFTObject* o : {x, y, mine}) CFFTPool::release(o);
    giveBack(idle);
}

TEST(FFTPool, ReserveLeavesIdleObjects) {
    ASSERT_TRUE(CFFTPool::reserve(13, 3));
    EXPECT_GE(CFFTPool::idleCount(13), 3);
    const uint64_t built = CFFTPool::builtCount();
    std::vector<CFFTObject*> taken;
    for (int k = 0; k < 3; ++k) taken.push_back(CFFTPool::tryAcquire(13));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
    EXPECT_EQ(CFFTPool::builtCount(), built);
    giveBack(taken);
}

TEST(FFTPool, OrdersOutsideTheListsAndFailedBuilds) {
    EXPECT_EQ(CFFTPool::acquire(-1), nullptr);
    EXPECT_EQ(CFFTPool::acquire(31), nullptr);
    EXPECT_EQ(CFFTPool::tryAcquire(31), nullptr);
    EXPECT_FALSE(CFFTPool::reserve(31, 1));
    // Orders 29 and 30 have lists, but the transforms stop at order 28: the build fails, is
    // counted and logged once.
    kel::test::CLogCapture log;
    const uint64_t failures = CFFTPool::failureCount();
    EXPECT_EQ(CFFTPool::acquire(29), nullptr);
    EXPECT_EQ(CFFTPool::acquire(30), nullptr);
    EXPECT_FALSE(CFFTPool::reserve(29, 1));
    EXPECT_EQ(CFFTPool::failureCount(), failures + 3);
    EXPECT_EQ(CFFTPool::lastFailureStatus(), vecBadOrder);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("FFT object of order 29 could not be built (status -15)."), std::string::npos)
        << lines[0];
}

// Render-like threads take and give back objects with try-acquire while a main-like thread
// refills, acquires and reserves. Every object is used by one thread at a time: a shared one
// would mix two transforms in its work buffer (and ThreadSanitizer would see the race).
TEST(FFTPool, SeveralThreadsShareThePool) {
    constexpr int32_t kOrders[] = {10, 12, 13};
    std::atomic<bool> stop{false};
    std::atomic<int> errors{0};
    std::atomic<int> hits{0};
    auto check = [&](CFFTObject* o, std::vector<double>& x, int seed) {
        x.resize(size_t(o->size()));
        for (size_t i = 0; i < x.size(); ++i) x[i] = double((int(i) * 7 + seed) % 13) - 6.0;
        const std::vector<double> original = x;
        if (o->forward(x.data()) != vecOk || o->inverse(x.data()) != vecOk) ++errors;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i] * o->scale() - original[i]) > 1e-9) {
                ++errors;
                break;
            }
    };
    auto render = [&](int seed) {
        CFFTPool::CRequest requests[3];
        std::vector<double> x;
        // Misses wait for the main thread's refill, which may be slow (sanitizer builds): the
        // loop yields and gives up only after a generous while, never on a round count.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int round = 0; round < 400 || hits.load() < 20; ++round) {
            for (int k = 0; k < 3; ++k) {
                if (CFFTObject* o = CFFTPool::tryAcquire(kOrders[k], &requests[k])) {
                    ++hits;
                    check(o, x, seed + round);
                    CFFTPool::release(o);
                }
            }
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() > giveUp) break;
        }
    };
    std::thread main([&] {
        std::vector<double> x;
        while (!stop.load()) {
            CFFTPool::refill();
            if (CFFTObject* o = CFFTPool::acquire(12)) {
                check(o, x, 3);
                CFFTPool::release(o);
            }
            CFFTPool::reserve(10, 1);
            std::this_thread::yield();
        }
    });
    std::thread a(render, 1), b(render, 2), c(render, 5);
    a.join();
    b.join();
    c.join();
    stop = true;
    main.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(hits.load(), 0);
}

// Forward then inverse of a ramp gives the ramp times the size; false on a failed call.
bool roundTrips(const CFFTObject& o) {
    std::vector<double> x(size_t(o.size()));
    for (size_t i = 0; i < x.size(); ++i) x[i] = double(i % 17) - 8.0;
    std::vector<double> y = x;
    if (o.forward(y.data()) != vecOk || o.inverse(y.data()) != vecOk) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(y[i] * o.scale() - x[i]) > 1e-9) return false;
    return true;
}

// The processor's automatic level: below 2 only Baseline runs, so no object can belong to another
// variant than the one start-up selects.
int32_t automaticLevel() {
    return CProcessorInfo::detect(CHostCpuInfo::instance()).level;
}

// A pool object made before the application starts (a static object, a test without start-up)
// still transforms once start-up has selected the processor's variant. Run in a process of its
// own, in which nothing has selected a variant yet.
TEST(FFTPool, ObjectsBuiltBeforeStartUpTransformAfterIt) {
    if (automaticLevel() < 2) GTEST_SKIP() << "only the Baseline variant runs here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CFFTObject* early = CFFTPool::acquire(12);
            CFFTObject* small = CFFTPool::acquire(5);
            initVectorLibrary(); // what start-up does
            const bool ok = early && small && early->variant() == vecCurrentVariant() && roundTrips(*early) &&
                            roundTrips(*small);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// After a forced change of the running variant, idle objects of the old one are never handed out
// (their transforms would fail): the render side sets them aside and asks for new ones, the main
// thread destroys them and builds for the running variant, and an object of the old variant that
// its holder releases does not go back on the list.
TEST(FFTPool, ObjectsOfAnotherVariantAreNeverHandedOut) {
    constexpr int32_t kOrder = 9;
    const std::vector<CFFTObject*> idle = drain(kOrder);
    ASSERT_TRUE(CFFTPool::reserve(kOrder, 2));
    CFFTObject* held = CFFTPool::tryAcquire(kOrder);
    ASSERT_NE(held, nullptr);
    const VectorVariant before = held->variant();
    ASSERT_EQ(before, vecCurrentVariant());
    const std::int32_t other = vecDispatchIndex() <= 1 ? 33 : 0;
    if (setProcessorLevelByCode(other) != vecOk || vecCurrentVariant() == before) {
        CFFTPool::release(held);
        giveBack(idle);
        setProcessorLevelByCode(-1);
        GTEST_SKIP() << "one variant only";
    }
    const VectorVariant after = vecCurrentVariant();

    CFFTPool::CRequest request;
    EXPECT_EQ(CFFTPool::tryAcquire(kOrder, &request), nullptr); // the idle one is of the old variant
    EXPECT_EQ(CFFTPool::idleCount(kOrder), 0);
    EXPECT_EQ(CFFTPool::pendingRequests(kOrder), 1);
    CFFTPool::release(held); // set aside, not listed
    EXPECT_EQ(CFFTPool::idleCount(kOrder), 0);

    ASSERT_TRUE(CFFTPool::refill());
    CFFTObject* fresh = CFFTPool::tryAcquire(kOrder, &request);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->variant(), after);
    EXPECT_TRUE(roundTrips(*fresh));
    CFFTPool::release(fresh);

    // Back to the automatic level: the main-thread calls take the other variant's idle objects
    // off the lists before they count or build.
    ASSERT_EQ(CFFTPool::idleCount(kOrder), 1);
    setProcessorLevelByCode(-1);
    ASSERT_EQ(vecCurrentVariant(), before);
    ASSERT_TRUE(CFFTPool::reserve(kOrder, 1));
    EXPECT_EQ(CFFTPool::idleCount(kOrder), 1);
    CFFTObject* again = CFFTPool::acquire(kOrder);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->variant(), before);
    EXPECT_TRUE(roundTrips(*again));
    CFFTPool::release(again);
    giveBack(idle);
}

} // namespace

} // namespace fftpooltest
