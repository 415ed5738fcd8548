#include "Core/Base/CMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace cmemorypooltest {

using kel::CKelMemAllocator;
using kel::CMemoryPool;

namespace {

uint8_t tagOf(const void* block) {
    return static_cast<const uint8_t*>(block)[-1];
}

} // namespace

TEST(MemoryPool, SizeClassTable) {
    struct Case {
        size_t bytes;
        int tag; // expected tag byte: class index, or 255 for a large block
        size_t usable;
    };
    const Case cases[] = {
        {0, 0, 16},        {1, 0, 16},        {16, 0, 16},       {17, 1, 32},
        {32, 1, 32},       {33, 2, 48},       {4064, 253, 4064}, {4065, 254, 4080},
        {4080, 254, 4080}, {4081, 255, 4081}, {5000, 255, 5000},
    };
    for (const Case& c : cases) {
        void* p = CMemoryPool::alloc(c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.bytes;
        EXPECT_EQ(tagOf(p), c.tag) << c.bytes;
        EXPECT_EQ(CMemoryPool::blockSize(p), c.usable) << c.bytes;
        std::memset(p, 0xA5, c.usable);
        CMemoryPool::free(p);
    }
}

TEST(MemoryPool, ClassRecordsAreSetUp) {
    // stride = block size + 16; the per-chunk maximum follows the stride.
    struct Case {
        int k;
        uint64_t stride;
        uint64_t max;
    };
    const Case cases[] = {{0, 32, 512}, {14, 256, 256}, {30, 512, 64}, {62, 1024, 48}, {254, 4096, 48}};
    for (const Case& c : cases) {
        const CMemoryPool::CSizeClass& r = CMemoryPool::sizeClass(c.k);
        EXPECT_EQ(r.stride, c.stride) << c.k;
        EXPECT_EQ(r.maxBlocksPerChunk, c.max) << c.k;
        EXPECT_EQ(r.classIndex, c.k);
    }
}

// The blocks of a record's chunks, newest chunk first (each chunk stores its count after its link).
std::vector<uint32_t> chunkCounts(const CMemoryPool::CSizeClass& record) {
    std::vector<uint32_t> counts;
    for (const uint8_t* chunk = static_cast<const uint8_t*>(record.chunkList); chunk;) {
        uint32_t count = 0;
        std::memcpy(&count, chunk + 8, sizeof(count));
        counts.push_back(count);
        const void* previous = nullptr;
        std::memcpy(&previous, chunk, sizeof(previous));
        chunk = static_cast<const uint8_t*>(previous);
    }
    return counts;
}

// Takes every block a record's chunks hold, by refills and from its free list (as alloc would,
// the block made addressable again under AddressSanitizer), until a refill would need a chunk more.
std::vector<void*> takeWholeCapacity(CMemoryPool::CSizeClass& record, size_t capacity) {
    std::vector<void*> taken;
    while (taken.size() < capacity) {
        void* block = record.freeList.pop();
        if (!block) block = CMemoryPool::refill(record);
        if (!block) break;
        KEL_POOL_UNPOISON(block, CMemoryPool::classBlockSize(record.classIndex));
        taken.push_back(block);
    }
    return taken;
}

TEST(MemoryPool, ChunkScheduleGrowsByFiveEighths) {
    // A fresh record, not one of the pool's own classes, so the schedule is observable exactly.
    CMemoryPool::CSizeClass record;
    CMemoryPool::initSizeClass(record, 16, 0);
    ASSERT_EQ(record.blocksPerNextChunk, 4u);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(CMemoryPool::addChunk(record));
    std::vector<uint32_t> counts = chunkCounts(record);
    std::reverse(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<uint32_t>{4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 627}));
    // At or above the maximum the count stops growing.
    EXPECT_EQ(record.blocksPerNextChunk, 627u);
    CMemoryPool::freeChunks(record);
    EXPECT_EQ(record.chunkList, nullptr);
    EXPECT_EQ(record.carveList, nullptr);
}

TEST(MemoryPool, ChunkScheduleStopsOneStepAboveSmallMaximum) {
    CMemoryPool::CSizeClass record;
    CMemoryPool::initSizeClass(record, 2048, 127); // stride 2064: at most 48 per chunk
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(CMemoryPool::addChunk(record));
    std::vector<uint32_t> counts = chunkCounts(record);
    std::reverse(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<uint32_t>{4, 6, 9, 14, 22, 35, 56, 56, 56}));
    CMemoryPool::freeChunks(record);
}

// Chunks made ahead (headroom) and chunks a refill makes hand out every block once, carved a page's
// worth at a time: each block tagged with its class, 16-byte aligned, inside its chunk and apart
// from every other by at least the stride; only when all are out does a refill make a chunk.
TEST(MemoryPool, EveryBlockOfEveryChunkIsHandedOutOnce) {
    struct Case {
        size_t blockSize;
        int classIndex;
    };
    for (const Case c : {Case{16, 0}, Case{48, 2}, Case{1024, 63}, Case{4080, 254}}) {
        SCOPED_TRACE(c.blockSize);
        CMemoryPool::CSizeClass record;
        CMemoryPool::initSizeClass(record, c.blockSize, c.classIndex);
        // A chunk made by a refill, then three made ahead, then the first's rest and theirs.
        void* first = CMemoryPool::refill(record);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(CMemoryPool::addChunk(record));
        const std::vector<uint32_t> counts = chunkCounts(record);
        size_t capacity = 0;
        for (uint32_t n : counts) capacity += n;
        std::vector<void*> blocks = takeWholeCapacity(record, capacity - 1);
        blocks.push_back(first);
        ASSERT_EQ(blocks.size(), capacity);
        EXPECT_EQ(record.carveList, nullptr);
        EXPECT_EQ(record.freeList.pop(), nullptr);
        std::sort(blocks.begin(), blocks.end());
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(tagOf(blocks[i]), c.classIndex);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
            if (i > 0) {
                EXPECT_GE(static_cast<uint8_t*>(blocks[i]) - static_cast<uint8_t*>(blocks[i - 1]),
                          std::ptrdiff_t(record.stride));
            }
            std::memset(blocks[i], 0xA5, c.blockSize); // the whole block is usable
        }
        // All handed out: the next refill makes a chunk.
        const void* newest = record.chunkList;
        void* more = CMemoryPool::refill(record);
        EXPECT_NE(more, nullptr);
        EXPECT_NE(record.chunkList, newest);
        CMemoryPool::freeChunks(record);
    }
}

// The blocks a class's chunks hold.
uint64_t classBlockCount(const CMemoryPool::CSizeClass& record) {
    uint64_t blocks = 0;
    for (uint32_t count : chunkCounts(record)) blocks += count;
    return blocks;
}

TEST(MemoryPool, HeadroomGivesAClassThatGrewAsManyBlocksAgainOnce) {
    constexpr size_t kSize = 3000; // a class few users of the pool take
    const CMemoryPool::CSizeClass& record = CMemoryPool::sizeClass(CMemoryPool::sizeClassOf(kSize));
    CMemoryPool::addHeadroom(); // whatever grew before this test has its headroom
    const void* before = record.chunkList;
    std::vector<void*> held;
    while (record.chunkList == before) held.push_back(CMemoryPool::alloc(kSize));
    const uint64_t total = classBlockCount(record);

    CMemoryPool::addHeadroom();
    EXPECT_NE(record.chunkList, nullptr);
    EXPECT_GE(classBlockCount(record), 2 * total);
    // Nothing grew since: a second call adds one chunk (what a rehearsal in between may have taken
    // of the headroom), a third nothing.
    const void* grown = record.chunkList;
    CMemoryPool::addHeadroom();
    EXPECT_NE(record.chunkList, grown);
    const void* mark = record.chunkList;
    CMemoryPool::addHeadroom();
    EXPECT_EQ(record.chunkList, mark);
    // As many blocks again as the class had come from its free list, without a refill.
    for (uint64_t i = 0; i < total; ++i) held.push_back(CMemoryPool::alloc(kSize));
    EXPECT_EQ(record.chunkList, mark);
    for (void* block : held) CMemoryPool::free(block);
}

// A record counts, per class and per kept list, the most blocks the thread held at once beyond
// what it held when the record began (blocks held from before and given back count below zero,
// never into the peak); a replay of it leaves that many blocks free, so the same work finds
// them without the pool growing.
TEST(MemoryPool, ADemandRecordsEachClassesPeakAndItsReplayLeavesThatManyFree) {
    constexpr size_t kSmall = 2900, kOther = 2600; // classes few users of the pool take
    constexpr size_t kLarge = 40000;               // the 64 KiB kept list
    const int small = CMemoryPool::sizeClassOf(kSmall), other = CMemoryPool::sizeClassOf(kOther);
    const int kept = CMemoryPool::keptLargeListOf(kLarge);
    void* fromBefore = CMemoryPool::alloc(kOther);
    CMemoryPool::CDemand demand;
    {
        CMemoryPool::CDemandScope record(&demand);
        std::vector<void*> held;
        for (int i = 0; i < 7; ++i) held.push_back(CMemoryPool::alloc(kSmall));
        for (int i = 0; i < 3; ++i) CMemoryPool::free(held[size_t(i)]);
        for (int i = 0; i < 2; ++i) held.push_back(CMemoryPool::alloc(kSmall)); // 6 held: below 7
        CMemoryPool::free(fromBefore);
        held.push_back(CMemoryPool::alloc(kOther)); // back to where it began: no peak
        void* large[2] = {CMemoryPool::alloc(kLarge), CMemoryPool::alloc(kLarge)};
        CMemoryPool::free(large[0]);
        CMemoryPool::free(large[1]);
        {
            CMemoryPool::CDemandScope paused(nullptr);
            for (int i = 0; i < 5; ++i) CMemoryPool::free(CMemoryPool::alloc(kSmall + 16));
        }
        for (size_t i = 3; i < held.size(); ++i) CMemoryPool::free(held[i]);
    }
    EXPECT_EQ(demand.peak[small], 7);
    EXPECT_EQ(demand.held[small], 0);
    EXPECT_EQ(demand.peak[other], 0);
    EXPECT_EQ(demand.held[other], -1);                                // the block from before went back
    EXPECT_EQ(demand.peak[CMemoryPool::sizeClassOf(kSmall + 16)], 0); // paused
    EXPECT_EQ(demand.keptPeak[kept], 2);
    // Outside a scope nothing is counted.
    CMemoryPool::free(CMemoryPool::alloc(kSmall));
    EXPECT_EQ(demand.held[small], 0);

    CMemoryPool::replay(demand);
    // The replay's own blocks went back and were not counted into the thread's (absent) record;
    // the recorded peaks come from the free lists now.
    const CMemoryPool::CSizeClass& record = CMemoryPool::sizeClass(small);
    const void* mark = record.chunkList;
    std::vector<void*> again;
    for (int i = 0; i < 7; ++i) again.push_back(CMemoryPool::alloc(kSmall));
    EXPECT_EQ(record.chunkList, mark);
    for (void* block : again) CMemoryPool::free(block);
}

// A stash holds its own blocks: a thread inside its scope takes its class blocks from the stash
// before the shared lists, and a kept large block from it where it would otherwise reach the
// general allocator; refill makes up what was taken, a smaller demand gives blocks back, and the
// destroyed stash gives back all.
TEST(MemoryPool, AStashServesItsThreadFirstAndIsMadeUpAfterwards) {
    constexpr size_t kSize = 3700;    // a class few users of the pool take
    constexpr size_t kLarge = 300000; // the 512 KiB kept list
    const int k = CMemoryPool::sizeClassOf(kSize);
    const int kept = CMemoryPool::keptLargeListOf(kLarge);
    CMemoryPool::CDemand demand;
    demand.peak[k] = 3;
    demand.keptPeak[kept] = 1;
    auto stash = std::make_unique<CMemoryPool::CStash>();
    stash->keep(demand);
    EXPECT_EQ(stash->heldOfClass(k), 3);
    EXPECT_EQ(stash->heldOfKept(kept), 1);

    void* fromStash[3] = {};
    void* beyond = nullptr;
    void* largeFromStash = nullptr;
    void* outside = CMemoryPool::alloc(kSize);
    EXPECT_EQ(stash->heldOfClass(k), 3) << "a thread outside the scope took from the stash";
    {
        CMemoryPool::CStashScope scope(stash.get());
        for (void*& block : fromStash) block = CMemoryPool::alloc(kSize);
        EXPECT_EQ(stash->heldOfClass(k), 0);
        beyond = CMemoryPool::alloc(kSize); // from the shared lists again
        // The kept list's free blocks (if any) go first; then the stash's.
        std::vector<void*> keptTaken;
        while (stash->heldOfKept(kept) > 0 && keptTaken.size() < 64)
            keptTaken.push_back(CMemoryPool::alloc(kLarge));
        EXPECT_EQ(stash->heldOfKept(kept), 0);
        largeFromStash = keptTaken.back();
        keptTaken.pop_back();
        for (void* block : keptTaken) CMemoryPool::free(block);
    }
    EXPECT_EQ(CMemoryPool::blockSize(largeFromStash), kLarge);
    for (void* block : {fromStash[0], fromStash[1], fromStash[2], beyond}) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(CMemoryPool::blockSize(block), CMemoryPool::classBlockSize(k));
        std::memset(block, 0x5A, kSize);
    }

    stash->refill();
    EXPECT_EQ(stash->heldOfClass(k), 3);
    EXPECT_EQ(stash->heldOfKept(kept), 1);
    demand.peak[k] = 1;
    stash->keep(demand);
    EXPECT_EQ(stash->heldOfClass(k), 1);
    stash.reset();
    for (void* block : {fromStash[0], fromStash[1], fromStash[2], beyond, outside, largeFromStash})
        CMemoryPool::free(block);

    // Stashes made after others were destroyed take the blocks those gave back: instances made
    // and destroyed again and again do not grow the pool.
    demand.peak[k] = 3;
    const void* mark = CMemoryPool::sizeClass(k).chunkList;
    for (int cycle = 0; cycle < 20; ++cycle) {
        CMemoryPool::CStash again;
        again.keep(demand);
        EXPECT_EQ(again.heldOfClass(k), 3);
    }
    EXPECT_EQ(CMemoryPool::sizeClass(k).chunkList, mark);
}

TEST(MemoryPool, ReallocWithinAndAcrossClasses) {
    auto* p = static_cast<uint8_t*>(CMemoryPool::alloc(32));
    for (int i = 0; i < 32; ++i) p[i] = uint8_t(i);
    // Same size: same block.
    EXPECT_EQ(CMemoryPool::realloc(p, 32), p);

    // Same class, other size: a new block with the first 20 bytes.
    auto* q = static_cast<uint8_t*>(CMemoryPool::realloc(p, 20));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(tagOf(q), 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q[i], i);

    // Growing to a large block keeps all of the old content.
    auto* r = static_cast<uint8_t*>(CMemoryPool::realloc(q, 10000));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tagOf(r), 255);
    EXPECT_EQ(CMemoryPool::blockSize(r), 10000u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r[i], i);
    for (int i = 20; i < 10000; ++i) r[i] = uint8_t(i * 7);

    // Shrinking a large block to a pooled one copies the first n bytes.
    auto* s = static_cast<uint8_t*>(CMemoryPool::realloc(r, 100));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tagOf(s), 6);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s[i], i);
    for (int i = 20; i < 100; ++i) EXPECT_EQ(s[i], uint8_t(i * 7));
    CMemoryPool::free(s);

    // A null block is a plain allocation.
    void* t = CMemoryPool::realloc(nullptr, 48);
    EXPECT_EQ(tagOf(t), 2);
    CMemoryPool::free(t);
}

TEST(MemoryPool, LargeBlockLayout) {
    for (size_t n : {4081u, 5000u, 65536u, 1000001u}) {
        auto* p = static_cast<uint8_t*>(CMemoryPool::alloc(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        uint64_t stored;
        std::memcpy(&stored, p - 9, 8);
        EXPECT_EQ(stored, n);
        // The byte 10 before the block is its own offset in the allocation's 0..15 header (the
        // length field may cover the header bytes after it).
        const uint8_t d = p[-10];
        EXPECT_LE(d, 15);
        const uint8_t* base = p - 10 - d;
        for (int i = 0; i <= d; ++i) EXPECT_EQ(base[i], i);
        EXPECT_GE(p - base, 10);
        EXPECT_LE(p - base, 25);
        std::memset(p, 0x5A, n);
        CMemoryPool::free(p);
    }
}

TEST(MemoryPool, FreedLargeBlockIsKeptForTheNextRequestOfItsSize) {
    // 8,200 and 6,000 bytes both fall in the 8 KiB list: the second request takes the block the
    // first gave back, with its own length, without the general allocator.
    auto* a = static_cast<uint8_t*>(CMemoryPool::alloc(8200 - 8));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x11, 8192);
    CMemoryPool::free(a);
    auto* b = static_cast<uint8_t*>(CMemoryPool::alloc(6000));
    EXPECT_EQ(b, a);
    EXPECT_EQ(tagOf(b), 255);
    EXPECT_EQ(CMemoryPool::blockSize(b), 6000u);
    std::memset(b, 0x22, 6000);
    // A request of another list does not take it.
    auto* c = static_cast<uint8_t*>(CMemoryPool::alloc(9000));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, b);
    CMemoryPool::free(b);
    CMemoryPool::free(c);

    // The lists: 4,081 to 8,192 bytes in the first, 1 MiB in the last, nothing above.
    EXPECT_EQ(CMemoryPool::keptLargeListOf(4081), 0);
    EXPECT_EQ(CMemoryPool::keptLargeListOf(8192), 0);
    EXPECT_EQ(CMemoryPool::keptLargeListOf(8193), 1);
    EXPECT_EQ(CMemoryPool::keptLargeListOf(size_t(1) << 20), 7);
    EXPECT_EQ(CMemoryPool::keptLargeListOf((size_t(1) << 20) + 1), -1);
}

// A kept-only scope takes large blocks from their kept lists alone: with none there a request
// fails, and its list gets one block more at the next top-up, which the same request then takes.
// A list asked for ahead (wantKept) has that many blocks after the top-up.
TEST(MemoryPool, KeptOnlyRequestsWaitForTheBlocksATopUpMakes) {
    CMemoryPool::releaseKeptLarge();
    constexpr size_t kRecord = 200000; // the 256 KiB list
    {
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        CMemoryPool::CKeptOnlyScope inner(false); // an inner scope keeps the outer one's rule
        EXPECT_EQ(CMemoryPool::alloc(kRecord), nullptr);
    }
    CMemoryPool::topUpKept();
    void* record = nullptr;
    {
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        record = CMemoryPool::alloc(kRecord);
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(CMemoryPool::blockSize(record), kRecord);
    // Small blocks come from their classes as always.
    {
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        void* small = CMemoryPool::alloc(100);
        EXPECT_NE(small, nullptr);
        CMemoryPool::free(small);
    }
    CMemoryPool::wantKept(100000, 3); // the 128 KiB list
    CMemoryPool::topUpKept();
    std::vector<void*> taken;
    {
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        for (int i = 0; i < 3; ++i) taken.push_back(CMemoryPool::alloc(100000));
    }
    for (void* block : taken) EXPECT_NE(block, nullptr);
    for (void* block : taken) CMemoryPool::free(block);
    CMemoryPool::free(record);
    // Outside a scope a request with nothing kept still reaches the general allocator.
    CMemoryPool::releaseKeptLarge();
    void* plain = CMemoryPool::alloc(kRecord);
    EXPECT_NE(plain, nullptr);
    CMemoryPool::free(plain);
}

// Blocks that a reservation made and a rehearsal then took leave the list no larger, yet they are
// in use: the headroom still sets as many free blocks again aside for the audio thread, and other
// threads' requests meanwhile (an editor's buffers) get blocks of their own, so that a large
// object the rehearsal did not make (on the audio thread, kept blocks only) still finds one.
TEST(MemoryPool, HeadroomSetsKeptBlocksAsideForTheAudioThread) {
    CMemoryPool::releaseKeptLarge();
    constexpr size_t kObject = 400000; // the 512 KiB list
    CMemoryPool::wantKept(kObject, 2);
    CMemoryPool::topUpKept();
    std::vector<void*> rehearsed = {CMemoryPool::alloc(kObject), CMemoryPool::alloc(kObject)};
    CMemoryPool::addHeadroom();
    std::vector<void*> editor;
    for (int i = 0; i < 8; ++i) editor.push_back(CMemoryPool::alloc(kObject - 1000));
    for (void* block : editor) EXPECT_NE(block, nullptr);
    std::vector<void*> audio;
    {
        CMemoryPool::CReserveScope reserve;
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        for (int i = 0; i < 2; ++i) audio.push_back(CMemoryPool::alloc(kObject));
    }
    for (void* block : audio) EXPECT_NE(block, nullptr);
    // Outside the audio thread's scope a kept-only request finds nothing beyond the reserve.
    {
        CMemoryPool::CKeptOnlyScope keptOnly(true);
        void* other = CMemoryPool::alloc(kObject);
        EXPECT_EQ(other, nullptr);
        CMemoryPool::free(other);
    }
    for (void* block : audio) CMemoryPool::free(block);
    for (void* block : editor) CMemoryPool::free(block);
    for (void* block : rehearsed) CMemoryPool::free(block);
    CMemoryPool::releaseKeptLarge();
}

TEST(MemoryPool, FreeNullIsIgnored) {
    CMemoryPool::free(nullptr);
    CKelMemAllocator::free(nullptr, nullptr);
}

TEST(MemoryPool, FreedBlockIsReusedFirst) {
    void* a = CMemoryPool::alloc(200);
    CMemoryPool::free(a);
    void* b = CMemoryPool::alloc(200);
    EXPECT_EQ(a, b);
    CMemoryPool::free(b);
}

TEST(MemoryPool, ZlibHooks) {
    void* p = CKelMemAllocator::alloc(nullptr, 3, 1500);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tagOf(p), 255);
    EXPECT_EQ(CMemoryPool::blockSize(p), 4500u);
    CKelMemAllocator::free(nullptr, p);

    // The product is formed in 64 bits: (2^32 - 1)^2 is not truncated to a small block but
    // refused.
    EXPECT_EQ(CKelMemAllocator::alloc(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
}

TEST(MemoryPool, OversizedRequestFails) {
    EXPECT_EQ(CMemoryPool::alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(CMemoryPool::alloc(SIZE_MAX - 20), nullptr);
    EXPECT_EQ(CMemoryPool::alloc(size_t(PTRDIFF_MAX)), nullptr);
}

namespace {
struct CountedObj {
    int a;
    double b;
    static inline int destroyed = 0;
    CountedObj(int a_, double b_) : a(a_), b(b_) {}
    ~CountedObj() { ++destroyed; }
};
} // namespace

TEST(MemoryPool, PoolNewAndDelete) {
    using Obj = CountedObj;
    const int destroyedBefore = Obj::destroyed;
    Obj* o = kel::poolNew<Obj>(3, 2.5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->a, 3);
    EXPECT_EQ(o->b, 2.5);
    kel::poolDelete(o);
    EXPECT_EQ(Obj::destroyed, destroyedBefore + 1);
    kel::poolDelete<Obj>(nullptr);
}

TEST(MemoryPool, BlockFreedOnAnotherThreadReturnsToItsClass) {
    void* p = CMemoryPool::alloc(700);
    std::thread([p] { CMemoryPool::free(p); }).join();
    void* q = CMemoryPool::alloc(700);
    EXPECT_EQ(p, q);
    CMemoryPool::free(q);
}

// Eight threads allocate, write, hand blocks to each other and free them: every block a thread
// gets must hold exactly what its allocating thread wrote, so a block handed out twice shows up.
TEST(MemoryPool, CrossThreadStress) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    struct Mailbox {
        std::atomic<void*> slot{nullptr};
    };
    std::vector<Mailbox> boxes(kThreads);
    std::atomic<int> bad{0};

    auto worker = [&](int id) {
        std::mt19937 rng(id * 7919 + 1);
        std::vector<std::pair<uint32_t*, size_t>> mine;
        for (int i = 0; i < kRounds; ++i) {
            const size_t sizes[] = {8, 24, 100, 500, 3000, 4080, 6000};
            const size_t n = sizes[rng() % 7];
            auto* p = static_cast<uint32_t*>(CMemoryPool::alloc(n));
            if (!p) {
                bad++;
                continue;
            }
            const size_t words = n / 4;
            const uint32_t stamp = (uint32_t(id) << 24) ^ uint32_t(i);
            for (size_t w = 0; w < words; ++w) p[w] = stamp + uint32_t(w);
            p[0] = stamp;
            mine.emplace_back(p, words);

            // Hand a block to the next thread; free what others handed to us.
            if (rng() % 2 == 0 && !mine.empty()) {
                auto [blk, cnt] = mine.back();
                mine.pop_back();
                for (size_t w = 1; w < cnt; ++w)
                    if (blk[w] != blk[0] + uint32_t(w)) bad++;
                void* expected = nullptr;
                if (!boxes[(id + 1) % kThreads].slot.compare_exchange_strong(expected, blk))
                    CMemoryPool::free(blk);
            }
            if (void* got = boxes[id].slot.exchange(nullptr)) CMemoryPool::free(got);
            if (mine.size() > 64) {
                for (auto [blk, cnt] : mine) {
                    for (size_t w = 1; w < cnt; ++w)
                        if (blk[w] != blk[0] + uint32_t(w)) bad++;
                    CMemoryPool::free(blk);
                }
                mine.clear();
            }
        }
        for (auto [blk, cnt] : mine) CMemoryPool::free(blk);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
    for (auto& b : boxes)
        if (void* p = b.slot.exchange(nullptr)) CMemoryPool::free(p);
    EXPECT_EQ(bad.load(), 0);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_POOL_TEST_LSAN 1
#endif
#endif
#if !defined(KEL_POOL_TEST_LSAN) && (defined(HALMIRA_ASAN) || defined(__SANITIZE_ADDRESS__))
#define KEL_POOL_TEST_LSAN 1
#endif

#ifdef KEL_POOL_TEST_LSAN
#include <sanitizer/lsan_interface.h>

namespace {

// A block taken off the kept list, held only in a form that reads as no address.
volatile uintptr_t g_poolHiddenBlock = 0;
constexpr uintptr_t kPoolHideMask = ~uintptr_t(0);

// Kept large blocks cycled often enough that a tagged list head's generation counter reaches the high bits
// of its head word, where it no longer reads as an address. On a thread of its own, which has
// ended (stack and registers gone) before the leak check, so only the pool (or the hidden word)
// can still point at the blocks.
void cycleKeptLargeBlocks(bool hideOne) {
    std::thread([hideOne] {
        for (int i = 0; i < 40; ++i) CMemoryPool::free(CMemoryPool::alloc(8000 + size_t(i % 3)));
        if (hideOne)
            g_poolHiddenBlock = reinterpret_cast<uintptr_t>(CMemoryPool::alloc(8000)) ^ kPoolHideMask;
    }).join();
}

} // namespace

// A freed large block kept for reuse is the pool's, not a leak: the leak checker must see it
// through the kept list (the fuzz targets check for leaks after every input, while blocks sit
// there). One taken off the list and dropped is still reported.
TEST(MemoryPool, KeptLargeBlocksAreReachableAndDroppedOnesStillLeak) {
    CMemoryPool::releaseKeptLarge();
    cycleKeptLargeBlocks(false);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    cycleKeptLargeBlocks(true);
    // The check prints the hidden block's report; that one is expected here.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1);
    CMemoryPool::free(reinterpret_cast<void*>(g_poolHiddenBlock ^ kPoolHideMask));
    CMemoryPool::releaseKeptLarge();
}
#endif

} // namespace cmemorypooltest

#undef KEL_POOL_TEST_LSAN
