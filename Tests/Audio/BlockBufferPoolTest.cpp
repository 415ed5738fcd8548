// The block-buffer pool: size classes and capacities, reuse last in first out, release by
// reference count, the large slot; the kernel context's rows; a module asking for a slot its
// owner lacks; the audio environment's defaults.
#include "AudioTestSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioModule.h"
#include "Core/Base/CMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp

namespace blockbufferpooltest {

namespace {

struct ClassCase {
    int32_t bytes;
    int32_t sizeClass;
    int32_t capacity;
};

TEST(BlockBufferPool, RequestsMapToClassesOf512ByteSteps) {
    // Class c serves (c * 512, (c + 1) * 512]; above 64 KiB the large slot serves the exact size.
    const ClassCase cases[] = {
        {1, 0, 512},     {512, 0, 512},       {513, 1, 1024},      {4096, 7, 4096},
        {4097, 8, 4608}, {65536, 127, 65536}, {65537, 128, 65537}, {0, 0, 512},
    };
    CBlockBufferPool pool;
    for (const ClassCase& c : cases) {
        double* b = pool.acquire(c.bytes);
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CBlockBufferPool::sizeClassOf(b), c.sizeClass);
        EXPECT_EQ(CBlockBufferPool::capacity(b), c.capacity);
        EXPECT_EQ(CBlockBufferPool::refCount(b), 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(CBlockBufferPool::header(b)->pool, &pool);
        // The whole capacity is usable.
        for (int32_t i = 0; i < c.capacity / 8; ++i) b[i] = double(i);
        CBlockBufferPool::release(b);
    }
}

TEST(BlockBufferPool, ReleaseCountsDownAndReusesLastInFirstOut) {
    CBlockBufferPool pool;
    double* a = pool.acquire(4096);
    double* b = pool.acquire(4000);
    ASSERT_NE(a, b);
    CBlockBufferPool::addRef(a);
    CBlockBufferPool::release(a);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 1);
    EXPECT_EQ(pool.freeCount(7), 0); // still held once
    CBlockBufferPool::release(a);
    EXPECT_EQ(pool.freeCount(7), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 1); // a free buffer keeps count 1
    CBlockBufferPool::release(b);
    EXPECT_EQ(pool.freeCount(7), 2);
    // Last in, first out, and no other class is touched.
    EXPECT_EQ(pool.acquire(3585), b);
    EXPECT_EQ(pool.acquire(4096), a);
    EXPECT_EQ(pool.freeCount(7), 0);
    double* other = pool.acquire(512);
    EXPECT_NE(other, a);
    CBlockBufferPool::release(a);
    CBlockBufferPool::release(b);
    CBlockBufferPool::release(other);
}

TEST(BlockBufferPool, SteadyStateAllocatesNothing) {
    CBlockBufferPool pool;
    double* warm[4];
    for (double*& b : warm) b = pool.acquire(512 * 8);
    for (double* b : warm) CBlockBufferPool::release(b);
    AllocCounter counter;
    for (int block = 0; block < 100; ++block) {
        double* in = pool.acquire(512 * 8);
        double* out = pool.acquire(512 * 8);
        CBlockBufferPool::release(in);
        CBlockBufferPool::release(out);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(BlockBufferPool, LargeSlotKeepsOneBufferAndReplacesATooSmallOne) {
    CBlockBufferPool pool;
    double* big = pool.acquire(100000);
    EXPECT_EQ(CBlockBufferPool::capacity(big), 100000);
    CBlockBufferPool::release(big);
    EXPECT_EQ(pool.freeCount(CBlockBufferPool::kLargeClass), 1);
    EXPECT_EQ(pool.acquire(80000), big); // big enough: the same buffer, its capacity kept
    EXPECT_EQ(CBlockBufferPool::capacity(big), 100000);
    CBlockBufferPool::release(big);
    double* bigger = pool.acquire(120000);
    EXPECT_EQ(CBlockBufferPool::capacity(bigger), 120000);
    EXPECT_EQ(pool.freeCount(CBlockBufferPool::kLargeClass), 0); // the small one was freed
    CBlockBufferPool::release(bigger);
}

TEST(BlockBufferPool, NewBuffersComeFromTheReserveWithoutTheGeneralAllocator) {
    CBlockBufferPool pool;
    pool.reserve(128 * 1024);
    EXPECT_EQ(pool.reservedBytes(), 128 * 1024);
    // A reserve as large is already waiting: nothing new.
    pool.reserve(32 * 1024);
    EXPECT_EQ(pool.reservedBytes(), 128 * 1024);
    const uint64_t before = t_mallocCount;
    // Every new class and the large slot: aligned, owned, usable to the last byte, apart.
    const int32_t sizes[] = {4096, 1, 20000, 8192, 40000};
    std::vector<double*> held;
    for (int32_t bytes : sizes) {
        double* b = pool.acquire(bytes);
        SCOPED_TRACE(bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(CBlockBufferPool::header(b)->pool, &pool);
        const int32_t n = CBlockBufferPool::capacity(b) / int32_t(sizeof(double));
        for (int32_t i = 0; i < n; ++i) b[i] = double(bytes);
        held.push_back(b);
    }
    EXPECT_EQ(t_mallocCount - before, 0u);
    for (size_t k = 0; k < held.size(); ++k) {
        const int32_t n = CBlockBufferPool::capacity(held[k]) / int32_t(sizeof(double));
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(held[k][i], double(sizes[k])) << k << " " << i;
    }
    // The buffers' class capacities and their 32-byte headers are gone from the reserve.
    EXPECT_EQ(pool.reservedBytes(), 128 * 1024 - (4096 + 512 + 20480 + 8192 + 40448) - 5 * 32);
    // Released and taken again: the same buffers, as for any other.
    for (double* b : held) CBlockBufferPool::release(b);
    EXPECT_EQ(pool.acquire(8000), held[3]);
    // Used up: the next one comes from the memory pool; a new reserve is taken up when needed.
    double* outside = pool.acquire(70000);
    EXPECT_EQ(CBlockBufferPool::capacity(outside), 70000);
    EXPECT_NE(CBlockBufferPool::header(outside)->rawBlock, nullptr);
    pool.reserve(16 * 1024);
    const uint64_t again = t_mallocCount;
    double* fromNew = pool.acquire(10000);
    EXPECT_EQ(t_mallocCount - again, 0u);
    EXPECT_EQ(CBlockBufferPool::header(fromNew)->rawBlock, nullptr);
    CBlockBufferPool::release(outside);
    CBlockBufferPool::release(fromNew);
    CBlockBufferPool::release(held[3]);
}

// A record counts the buffers a pool made, not those it reused; a second pool that replays it
// ends with the same free buffers, so the same work there makes none.
TEST(BlockBufferPool, ARecordOfTheBuffersMadeReplaysIntoAnotherPool) {
    const auto work = [](CBlockBufferPool& pool) {
        std::vector<double*> held = {pool.acquire(4096), pool.acquire(4096), pool.acquire(600),
                                     pool.acquire(90000)};
        CBlockBufferPool::release(held[1]);
        held[1] = pool.acquire(4000); // reuses the one just released
        for (double* b : held) CBlockBufferPool::release(b);
    };
    CBlockBufferPool first;
    CBlockBufferPool::CMade made;
    first.setRecord(&made);
    work(first);
    first.setRecord(nullptr);
    EXPECT_EQ(made.counts[7], 2);
    EXPECT_EQ(made.counts[1], 1);
    EXPECT_EQ(made.largest, 90000);
    int32_t total = 0;
    for (int32_t n : made.counts) total += n;
    EXPECT_EQ(total, 3);

    CBlockBufferPool second;
    second.replay(made);
    EXPECT_EQ(second.freeCount(7), 2);
    EXPECT_EQ(second.freeCount(1), 1);
    EXPECT_EQ(second.freeCount(CBlockBufferPool::kLargeClass), 1);
    // The same work takes only what the replay made: the free lists end as they began.
    work(second);
    EXPECT_EQ(second.freeCount(7), 2);
    EXPECT_EQ(second.freeCount(1), 1);
    EXPECT_EQ(second.freeCount(CBlockBufferPool::kLargeClass), 1);
    double* large = second.acquire(70000);
    EXPECT_EQ(CBlockBufferPool::capacity(large), 90000);
    CBlockBufferPool::release(large);
}

TEST(BlockBufferPool, AShorterRequestBorrowsTheNearestLargerFreeBuffer) {
    // A graph rehearsed with its longest blocks (32 KiB: 512 samples at eight times the rate)
    // then runs shorter ones: those take the buffers the long blocks left, and no new one.
    CBlockBufferPool pool;
    double* longest[3];
    for (double*& b : longest) b = pool.acquire(32768);
    double* mid = pool.acquire(4096);
    for (double* b : longest) CBlockBufferPool::release(b);
    CBlockBufferPool::release(mid);
    const int64_t reserved = pool.reservedBytes();
    const uint64_t before = t_mallocCount;
    // The nearest larger class first: 1,000 bytes take the 4 KiB buffer, not a 32 KiB one.
    double* small = pool.acquire(1000);
    EXPECT_EQ(small, mid);
    EXPECT_EQ(CBlockBufferPool::capacity(small), 4096);
    double* shorter[3];
    for (int i = 0; i < 3; ++i) {
        shorter[i] = pool.acquire(100 + 9000 * i);
        EXPECT_EQ(CBlockBufferPool::capacity(shorter[i]), 32768) << i;
    }
    EXPECT_EQ(t_mallocCount - before, 0u);
    EXPECT_EQ(pool.reservedBytes(), reserved);
    // Released, each goes back to its own class and serves the long blocks again.
    for (double* b : shorter) CBlockBufferPool::release(b);
    CBlockBufferPool::release(small);
    EXPECT_EQ(pool.freeCount(63), 3);
    EXPECT_EQ(pool.freeCount(7), 1);
    EXPECT_EQ(pool.freeCount(0), 0);
    // None free at or above a class: a new buffer of the request's own class.
    double* taken[3];
    for (double*& b : taken) b = pool.acquire(32768);
    double* fresh = pool.acquire(20000);
    EXPECT_EQ(CBlockBufferPool::sizeClassOf(fresh), 39);
    for (double* b : taken) CBlockBufferPool::release(b);
    CBlockBufferPool::release(fresh);
}

TEST(MemoryPoolKeptLarge, HeadroomGivesAListAsManyFreeBlocksAsItHasInUse) {
    // A large object the audio thread makes that no rehearsal made (a composite process an open
    // editor links in) finds a kept block once the list had headroom.
    constexpr size_t kSize = 300 * 1024; // the 512 KiB list
    // Blocks of the list that earlier code of this process still holds, or asked to have ready,
    // count too, and their number is not known here. So every case starts from the same state (the test's
    // blocks and the kept ones given back) and measures what the list then offers: blocks taken until one
    // comes from the general allocator. Differences between cases do not depend on it.
    std::vector<void*> held;
    held.reserve(1 << 14);
    // One block of n bytes, and whether it came from the general allocator.
    const auto take = [&held](size_t n) {
        const uint64_t before = t_mallocCount;
        void* block = CMemoryPool::alloc(n);
        const bool fresh = t_mallocCount != before;
        EXPECT_EQ(CMemoryPool::blockSize(block), n);
        held.push_back(block);
        return fresh;
    };
    // The list grows by `grown` blocks, then gets `calls` calls of headroom: the free blocks it
    // offers next (each request a size of its own, which a kept block takes on).
    const auto freeAfter = [&](int grown, int calls) {
        for (void* block : held) CMemoryPool::free(block);
        held.clear();
        CMemoryPool::releaseKeptLarge();
        for (int i = 0; i < grown; ++i)
            EXPECT_TRUE(take(kSize)) << "the list keeps nothing after its release";
        for (int i = 0; i < calls; ++i) CMemoryPool::addHeadroom();
        // The headroom is the audio thread's to take.
        CMemoryPool::CReserveScope audioThread;
        int offered = 0;
        while (offered < int(held.capacity()) - grown - 1 && !take(kSize + size_t(offered))) ++offered;
        return offered;
    };
    const int base = freeAfter(0, 1);
    const int afterThree = freeAfter(3, 1);
    const int afterSix = freeAfter(6, 1);
    // As many free as the list has in use: 3 + held and 6 + held.
    EXPECT_EQ(afterThree - base, 3);
    EXPECT_EQ(afterSix - afterThree, 3);
    // Nothing changed between two calls: the second adds nothing.
    EXPECT_EQ(freeAfter(3, 2), afterThree);
    for (void* block : held) CMemoryPool::free(block);
    CMemoryPool::releaseKeptLarge();
}

TEST(DCDAWContext, RowZeroIsOnePoolMadeOnFirstUse) {
    CDCDAWContext context;
    CBlockBufferPool* pool = context.getRow(0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(context.getRow(0), pool);
    EXPECT_NE(context.getRow(1), pool);
    double* b = pool->acquire(100);
    CBlockBufferPool::release(b); // freed with the context
}

class Owner : public CAudioModuleOwner {
public:
    bool findParamSlotValue(int32_t index, const CAudioParamStorage*& value) const override {
        if (index != 0) return false;
        value = &storage;
        return true;
    }
    const CString& moduleOwnerName() const override { return name; }
    CAudioParamStorage storage;
    CString name;
};

TEST(AudioModule, RegModuleParamFindsTheSlotOrLogsItsIndex) {
    Owner owner;
    owner.name = "plugin.modMain.flt";
    kel::test::CLogCapture log;
    const CAudioParamStorage* value = nullptr;
    regModuleParam(owner, 0, value);
    EXPECT_EQ(value, &owner.storage);
    const CAudioParamStorage* untouched = &owner.storage;
    regModuleParam(owner, 7, untouched);
    EXPECT_EQ(untouched, &owner.storage);
    owner.name = CString();
    regModuleParam(owner, 3, untouched);
    // Nothing reaches the log from the module's thread; the main thread's drain writes it.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    CAudioLogQueue::global().drain();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"regModuleParam error 7 // plugin.modMain.flt",
                                                     "regModuleParam error 3"}));
}

TEST(AudioEnv, DefaultsAndTheActiveFlagUnderTheHandOverLock) {
    CAudioEnv env;
    EXPECT_EQ(env.sampleRate, 44100.0);
    EXPECT_EQ(env.latency, 0);
    EXPECT_EQ(env.runningTime, 0.0);
    EXPECT_EQ(env.vizDataRate, 30.0);
    EXPECT_EQ(env.requestedVizDataRate, 30.0);
    env.setActive(true);
    EXPECT_FALSE(env.handOverLock().isLocked());
    CSpinLockGuard guard(env.handOverLock());
    EXPECT_TRUE(env.isActiveLocked());
}

} // namespace
} // namespace blockbufferpooltest
} // namespace audiotest
