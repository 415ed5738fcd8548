// The framework's allocator. Blocks of up to 4,080 bytes come from 255 size classes, each with a
// lock-free list of free blocks, so allocating and freeing on the audio thread is one atomic list
// operation in the common case and never waits. Larger blocks come from the general allocator
// with a small header. Those of up to 1 MiB are sized to a power of two and, once freed, kept on
// a lock-free list of their size, so a producer that takes the same large block again and again
// on the audio thread (a spectrum record at every publication) reaches the general allocator only
// until its first blocks come back. Every block carries its class in a tag byte just before it,
// so freeing needs no size. Class memory and kept large blocks stay until the library unloads.
// Any thread may allocate, and any thread may free a block another thread allocated.
#pragma once

#include "Platform/CAtomicLifo.h"
#include "Platform/CSpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#if defined(HALMIRA_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KEL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KEL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KEL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define KEL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kel {

class CMemoryPool {
public:
    static constexpr int kClassCount = 255;
    static constexpr size_t kMaxPooledSize = 4080;
    static constexpr uint8_t kLargeTag = 255;
    // Large blocks kept for reuse: 8 lists, of 8 KiB, 16 KiB ... 1 MiB blocks.
    static constexpr int kKeptLargeFirstShift = 13;
    static constexpr int kKeptLargeListCount = 8;

    // One record per size class.
    struct CSizeClass {
        CSpinLock lock; // taken only while the class refills, with try-lock only
        uint64_t maxBlocksPerChunk = 0;
        uint64_t stride = 0; // distance between blocks in a chunk: block size + 16
        uint64_t blocksPerNextChunk = 0;
        void* chunkList = nullptr; // most recent chunk; each chunk's first 8 bytes link the previous
        void* carveList = nullptr; // chunks with blocks not handed out yet, newest first
        CAtomicLifo freeList;
        uint8_t classIndex = 0;
    };

    // The class serving a request of n bytes (n <= 4,080): ceil(n / 16) - 1, class 0 for n = 0;
    // the block size of class k. [any thread]
    static constexpr int sizeClassOf(size_t n) { return n == 0 ? 0 : int((n - 1) >> 4); }
    static constexpr size_t classBlockSize(int k) { return size_t(k + 1) * 16; }

    // The most blocks of each class and of each kept large list that one thread held at once,
    // beyond what it held when the record began, while a CDemandScope ran on it: what a
    // rehearsal asked of the pool, so that a later one of the same work can ask it again without
    // doing that work (replay). Only the recording thread touches it.
    struct CDemand {
        int64_t held[kClassCount] = {};
        int64_t peak[kClassCount] = {};
        int64_t keptHeld[kKeptLargeListCount] = {};
        int64_t keptPeak[kKeptLargeListCount] = {};

        void take(int k) {
            if (++held[k] > peak[k]) peak[k] = held[k];
        }
        void give(int k) { --held[k]; }
        void takeKept(int k) {
            if (++keptHeld[k] > keptPeak[k]) keptPeak[k] = keptHeld[k];
        }
        void giveKept(int k) { --keptHeld[k]; }
    };
    // While alive on a thread, the pool's blocks that thread takes and gives back are counted
    // into demand (null pauses an outer record, for work another record accounts for).
    // [any thread]
    class CDemandScope {
    public:
        explicit CDemandScope(CDemand* demand) : m_previous(t_demand) { t_demand = demand; }
        ~CDemandScope() { t_demand = m_previous; }
        CDemandScope(const CDemandScope&) = delete;
        CDemandScope& operator=(const CDemandScope&) = delete;

    private:
        CDemand* m_previous;
    };
    // Takes, all at once, as many blocks of each class and each kept list as demand's peaks (from
    // the free lists first, then a class's blocks not yet carved out, growing the pool as a class
    // or list runs out), then gives them all back: the pool ends with the room the recorded work
    // would have left it, without writing blocks that work would not have. [any thread, not audio]
    static void replay(const CDemand& demand);

    // Blocks set aside for one user's audio thread alone (an instance's render): as many of each
    // class and of each kept list as a rehearsal's demand peaked at. That audio thread takes its
    // class blocks from the stash first, and a large block from it only where it would otherwise
    // reach the general allocator (kept blocks come and go at every publication of a record); the
    // main thread makes up what was taken. The shared headroom is for what one rehearsed user has
    // alive beyond its rehearsal; a stash is what lets several users grow to their rehearsed
    // extent at once, however many grew before them, and leaves the shared headroom to the rest.
    // The blocks go back to the shared lists when the stash is destroyed.
    class CStash {
    public:
        CStash() = default;
        ~CStash();
        CStash(const CStash&) = delete;
        CStash& operator=(const CStash&) = delete;
        // Keeps as many blocks of each class and each kept list as demand's peaks, making what is
        // missing and giving back what is beyond. [main thread]
        void keep(const CDemand& demand);
        // Makes up what the audio thread took since the last call; nothing when it took nothing.
        // [any thread, not audio]
        void refill();
        // A block of class k, or of kept list k, or null when the stash has none. [audio thread]
        void* take(int k) { return takeFrom(m_classes[k]); }
        void* takeKept(int k) { return takeFrom(m_kept[k]); }
        // Blocks held for class k, or for kept list k, now. [any thread]
        int64_t heldOfClass(int k) const { return m_classes[k].count.load(std::memory_order_relaxed); }
        int64_t heldOfKept(int k) const { return m_kept[k].count.load(std::memory_order_relaxed); }

    private:
        struct CList {
            CAtomicLifo blocks;
            std::atomic<int64_t> count{0};
            int64_t target = 0; // main thread only
        };
        void* takeFrom(CList& list) {
            void* block = list.blocks.pop();
            if (!block) return nullptr;
            list.count.fetch_sub(1, std::memory_order_relaxed);
            m_taken.store(true, std::memory_order_release);
            return block;
        }
        // Makes up, or gives back down to, each list's target; with grow, the pool grows by the
        // class blocks made up.
        void settle(bool grow);
        // Blocks the list took (positive) or gave back (negative).
        static int64_t settleList(CList& list, size_t size);

        CList m_classes[kClassCount];
        CList m_kept[kKeptLargeListCount];
        std::atomic<bool> m_taken{false};
    };
    // While alive on a thread (the render call of the stash's user), the stash's blocks are that
    // thread's to take. [audio thread]
    class CStashScope {
    public:
        explicit CStashScope(CStash* stash) : m_previous(t_stash) { t_stash = stash; }
        ~CStashScope() { t_stash = m_previous; }
        CStashScope(const CStashScope&) = delete;
        CStashScope& operator=(const CStashScope&) = delete;

    private:
        CStash* m_previous;
    };

    // A 16-byte aligned block of at least n bytes; null only when the general allocator fails.
    // [audio thread]
    static void* alloc(size_t n) {
        if (n <= kMaxPooledSize) {
            CSizeClass& c = s_classes[sizeClassOf(n)];
            void* block = nullptr;
            if (CStash* stash = t_stash) [[unlikely]]
                block = stash->take(c.classIndex);
            if (!block) block = c.freeList.pop();
            if (!block) block = refill(c);
            countAlloc();
            if (CDemand* demand = t_demand; demand && block) [[unlikely]]
                demand->take(c.classIndex);
            KEL_POOL_UNPOISON(block, classBlockSize(c.classIndex));
            return block;
        }
        countAlloc();
        return allocLarge(n);
    }

    // Returns a block to its class, or a large block to the general allocator. Null is ignored.
    // [audio thread] for pooled blocks; large blocks go through the general allocator.
    static void free(void* block) {
        if (!block) return;
        const uint8_t tag = static_cast<uint8_t*>(block)[-1];
        if (tag != kLargeTag) {
            if (CDemand* demand = t_demand) [[unlikely]]
                demand->give(tag);
            KEL_POOL_POISON(static_cast<char*>(block) + 8, classBlockSize(tag) - 8);
            s_classes[tag].freeList.push(block);
        } else {
            freeLarge(block);
        }
    }

    // A block for n bytes holding the old content up to the smaller size. The same block comes
    // back only when n equals its current size; otherwise the old block is freed after copying.
    // On failure null is returned and the old block is left as it was. [audio thread] for pooled
    // blocks, as alloc and free.
    static void* realloc(void* block, size_t n);

    // Usable size of a block: the class size, or the stored length of a large block. [any thread]
    static size_t blockSize(const void* block);

    // The refill of alloc, under the class's try-lock (a thread that finds it taken uses the blocks
    // the refill publishes): the next few blocks of a chunk made earlier, or when every chunk is
    // handed out, the class's next chunk from the general allocator. A chunk's blocks are carved
    // out (tagged and listed) as they are first wanted, a page's worth at a time, so memory that
    // headroom sets aside is not written until used; its pages were made resident when the chunk
    // was made, so the audio thread's carving faults none in. [audio thread], as alloc: it
    // reaches the general allocator rarely and never waits on a lock.
    static void* refill(CSizeClass& record);
    // Makes the class's next chunk, its blocks all still to carve (the sizes grow by five eighths
    // from 4 blocks up to the class's maximum). False when the general allocator fails. [any
    // thread, not audio]
    static bool addChunk(CSizeClass& record);
    // The same with a chunk of count blocks; the schedule steps as far as the chunks of its sizes
    // that would have held them. [any thread, not audio]
    static bool addChunkOf(CSizeClass& record, uint64_t count);
    // A block above 4,080 bytes with its header: a kept block of its size list when one is
    // there, else from the general allocator. [any thread, not audio] when no block is kept.
    static void* allocLarge(size_t n);
    // The list that keeps large blocks of n bytes (-1 above 1 MiB), and its blocks' capacity.
    // [any thread]
    static constexpr int keptLargeListOf(size_t n) {
        for (int k = 0; k < kKeptLargeListCount; ++k)
            if (n <= keptLargeCapacity(k)) return k;
        return -1;
    }
    static constexpr size_t keptLargeCapacity(int k) { return size_t(1) << (kKeptLargeFirstShift + k); }
    // Sets up a class record, while the library loads. [main thread]
    static void initSizeClass(CSizeClass& record, size_t blockSize, int classIndex);
    // Frees a class's chunks; part of releaseAll. [main thread]
    static void freeChunks(CSizeClass& record);

    // Gives every size class that grew since the last call as many free blocks again as it has
    // blocks (as one chunk, carved as its blocks are wanted), so that a user that rehearsed
    // its demand off the audio thread still finds blocks when the audio thread has more alive at
    // once than the rehearsal had. A class that did not grow is left as it is, so repeated calls
    // do not add up. The lists of kept large blocks likewise: each gets as many free blocks as it
    // has in use, beyond those that wantKept reserved, kept for the audio thread's next requests
    // of its size (other threads take a kept block only while more than those are free).
    // [any thread, not audio]
    static void addHeadroom();

    // Gives every kept large block back to the general allocator (any thread may go on
    // allocating and freeing meanwhile). [any thread, not audio]
    static void releaseKeptLarge();

    // While alive on a thread (when made with on), a large block comes only from a kept list:
    // with none there, the request fails instead of reaching the general allocator, and the list
    // is marked to get one block more at the next topUpKept. For producers on the audio thread
    // whose large objects an editor asks for at a size a setting chooses (spectrum records): what
    // they cannot have now they skip, and have once the main thread made it. [audio thread]
    class CKeptOnlyScope {
    public:
        explicit CKeptOnlyScope(bool on) : m_previous(t_keptOnly) { t_keptOnly = m_previous || on; }
        ~CKeptOnlyScope() { t_keptOnly = m_previous; }
        CKeptOnlyScope(const CKeptOnlyScope&) = delete;
        CKeptOnlyScope& operator=(const CKeptOnlyScope&) = delete;

    private:
        bool m_previous;
    };
    // While alive on a thread (the audio thread's render scope), large requests may take the kept
    // blocks that addHeadroom set aside for it. [audio thread]
    class CReserveScope {
    public:
        CReserveScope() : m_previous(t_takesReserve) { t_takesReserve = true; }
        ~CReserveScope() { t_takesReserve = m_previous; }
        CReserveScope(const CReserveScope&) = delete;
        CReserveScope& operator=(const CReserveScope&) = delete;

    private:
        bool m_previous;
    };
    // Asks that at least count blocks of n bytes exist (in use or kept) on the kept list of that
    // size, so that a producer configured for that size finds them: the next topUpKept makes what
    // is missing. Nothing for sizes no list keeps. [any thread]
    static void wantKept(size_t n, int32_t count);
    // Makes, free on their lists, the kept blocks that wantKept and the failed requests of a
    // kept-only scope asked for. [any thread, not audio]
    static void topUpKept();

    // Frees every chunk of every class, last class first. Only at unload (or in a test that owns
    // the whole pool): no block may be used afterwards. [main thread]
    static void releaseAll();

    // The record of class k. [any thread]
    static const CSizeClass& sizeClass(int k) { return s_classes[k]; }

    // Number of pool allocations made by the calling thread, for tests that check that a path
    // allocates nothing. [any thread]
    static uint64_t threadAllocCount() { return t_allocCount; }

private:
    static void freeLarge(void* block);
    // With the class's lock held: a chunk of the record's next size on the chunk and carve lists,
    // and the next few blocks of the newest chunk on the carve list (null when the general
    // allocator fails).
    static bool makeChunk(CSizeClass& record);
    // The size of the class's next chunk in its schedule, read under the class's lock.
    static uint64_t scheduledBlocks(CSizeClass& record);
    // A chunk of count blocks of the record's stride, its pages resident and no block carved, not
    // linked to the record yet (no lock needed); null when the general allocator fails.
    static uint8_t* newChunk(const CSizeClass& record, uint64_t count);
    // With the class's lock held: puts a new chunk on the chunk and carve lists and steps the
    // schedule past its blocks.
    static void linkChunk(CSizeClass& record, uint8_t* chunk);
    static void* carve(CSizeClass& record);
    // Makes chunks until the class has at least blocks not yet carved out.
    static void reserveUncarved(CSizeClass& record, uint64_t blocks);
    // Adds at least blocks free blocks to a class, as one chunk (no smaller than the schedule's
    // next).
    static void growClass(CSizeClass& record, uint64_t blocks);
    // A large block from the general allocator with room for capacity bytes, its header holding
    // length.
    static void* newLargeBlock(size_t capacity, uint64_t length);
    static void countAlloc() { ++t_allocCount; }

    static CSizeClass s_classes[kClassCount];
    // Each class's newest chunk when addHeadroom last ran.
    static void* s_headroomMarks[kClassCount];
    // The chunk that replaced a rehearsal's use of a class's headroom since the class last grew.
    static void* s_topUpMarks[kClassCount];
    static CAtomicLifo s_keptLarge[kKeptLargeListCount];
    // Blocks of each kept list made from the general allocator and not given back to it, and
    // how many of them are in use.
    static std::atomic<uint64_t> s_keptMade[kKeptLargeListCount];
    static std::atomic<uint64_t> s_keptInUse[kKeptLargeListCount];
    // Free blocks of each list set aside for the audio thread (addHeadroom).
    static std::atomic<uint64_t> s_keptReserve[kKeptLargeListCount];
    // Whether list k has free blocks beyond its reserve (counts read without a lock: a close race
    // may let another thread take one reserved block). [any thread]
    static bool freeAboveReserve(int k);
    // Class blocks that destroyed stashes gave back to the shared lists, not yet taken by a new
    // stash's reservation.
    static std::atomic<int64_t> s_stashBank[kClassCount];
    // The number of blocks each kept list is asked to have made (wantKept, kept-only failures).
    static std::atomic<uint64_t> s_keptWanted[kKeptLargeListCount];
    static inline constinit thread_local bool t_keptOnly __attribute__((tls_model("initial-exec"))) = false;
    static inline constinit thread_local bool t_takesReserve __attribute__((tls_model("initial-exec"))) =
        false;
    // Constant-initialised, so other translation units reach it directly, without a TLS wrapper.
    static inline constinit thread_local uint64_t t_allocCount __attribute__((tls_model("initial-exec"))) = 0;
    static inline constinit thread_local CDemand* t_demand __attribute__((tls_model("initial-exec"))) =
        nullptr;
    static inline constinit thread_local CStash* t_stash __attribute__((tls_model("initial-exec"))) = nullptr;
};

// Zlib-style allocation hooks over the pool, for the classes whose work areas come from it.
// [audio thread]
class CKelMemAllocator {
public:
    static void* alloc(void* opaque, unsigned items, unsigned size);
    static void free(void* opaque, void* block);
};

// Object construction in pool blocks (alignment up to 16 bytes): null when the pool has no block;
// poolDelete ignores null. [audio thread]
template <class T, class... Args>
T* poolNew(Args&&... args) {
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");
    void* p = CMemoryPool::alloc(sizeof(T));
    if (!p) return nullptr;
    return new (p) T(std::forward<Args>(args)...);
}

// Destroys the object and returns its block to the pool; null is ignored. [audio thread]
template <class T>
void poolDelete(T* object) {
    if (!object) return;
    object->~T();
    CMemoryPool::free(const_cast<void*>(static_cast<const void*>(object)));
}

} // namespace kel
