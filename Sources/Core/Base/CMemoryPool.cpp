#include "Core/Base/CMemoryPool.h"

#include "Platform/PlatformSystem.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kel {

CMemoryPool::CSizeClass CMemoryPool::s_classes[CMemoryPool::kClassCount];
CAtomicLifo CMemoryPool::s_keptLarge[CMemoryPool::kKeptLargeListCount];
void* CMemoryPool::s_headroomMarks[CMemoryPool::kClassCount] = {};
void* CMemoryPool::s_topUpMarks[CMemoryPool::kClassCount] = {};
std::atomic<uint64_t> CMemoryPool::s_keptMade[CMemoryPool::kKeptLargeListCount] = {};
std::atomic<uint64_t> CMemoryPool::s_keptInUse[CMemoryPool::kKeptLargeListCount] = {};
std::atomic<uint64_t> CMemoryPool::s_keptReserve[CMemoryPool::kKeptLargeListCount] = {};
std::atomic<uint64_t> CMemoryPool::s_keptWanted[CMemoryPool::kKeptLargeListCount] = {};
std::atomic<int64_t> CMemoryPool::s_stashBank[CMemoryPool::kClassCount] = {};

namespace {

// The kept large blocks under AddressSanitizer. The lists' heads carry a generation counter in
// their high bits, which makes them no address to the leak checker: the blocks on a list, the
// pool's own, would be reported as leaked whenever it looks (the fuzz targets look after every
// input). So in that build the kept blocks sit on plain lists, one short spin lock each, whose
// heads are ordinary pointers: a kept block stays reachable, one taken off and dropped is a leak.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_POOL_PLAIN_KEPT_LISTS 1
#endif
#endif
#if !defined(KEL_POOL_PLAIN_KEPT_LISTS) && (defined(HALMIRA_ASAN) || defined(__SANITIZE_ADDRESS__))
#define KEL_POOL_PLAIN_KEPT_LISTS 1
#endif

#ifdef KEL_POOL_PLAIN_KEPT_LISTS
struct CPlainKeptList {
    CSpinLock lock;
    void* head = nullptr; // each block's first 8 bytes link the next
};
CPlainKeptList s_plainKept[CMemoryPool::kKeptLargeListCount];

void* popKept(int k) {
    CPlainKeptList& list = s_plainKept[k];
    while (!list.lock.tryLock()) cpuRelax();
    void* block = list.head;
    if (block) std::memcpy(&list.head, block, sizeof(void*));
    list.lock.unlock();
    return block;
}
void pushKept(int k, void* block) {
    CPlainKeptList& list = s_plainKept[k];
    while (!list.lock.tryLock()) cpuRelax();
    std::memcpy(block, &list.head, sizeof(void*));
    list.head = block;
    list.lock.unlock();
}
#endif

// Sets the classes up before any other static object of the library can allocate, and registers
// the release of all chunks first, so that it runs after the destructors of every later static.
struct CPoolLifetime {
    CPoolLifetime() {
        for (int k = 0; k < CMemoryPool::kClassCount; ++k)
            CMemoryPool::initSizeClass(const_cast<CMemoryPool::CSizeClass&>(CMemoryPool::sizeClass(k)),
                                       CMemoryPool::classBlockSize(k), k);
    }
    ~CPoolLifetime() { CMemoryPool::releaseAll(); }
};

__attribute__((init_priority(101))) CPoolLifetime s_poolLifetime;

// A chunk's header: the link to the class's previous chunk, the chunk's block count, how many of
// its blocks were carved out so far, and the link to the next chunk with blocks left to carve.
constexpr size_t kChunkPrevious = 0, kChunkCount = 8, kChunkCarved = 12, kChunkNextToCarve = 16;

// A header field: a uint32_t count or a void* link, at its offset in the chunk.
template <class T>
T chunkField(const void* chunk, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(chunk) + offset, sizeof(T));
    return value;
}
template <class T>
void setChunkField(void* chunk, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(chunk) + offset, &value, sizeof(T));
}

// A chunk's first block: 16-byte aligned, its tag byte after the 24-byte header. Its last block
// then ends within stride * count + 24 bytes of the chunk's start.
uint8_t* chunkFirstBlock(uint8_t* chunk) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(chunk) + 40) & ~uintptr_t(15));
}

uint8_t* alignBlock(uint8_t* base) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + 25) & ~uintptr_t(15));
}

} // namespace

void CMemoryPool::initSizeClass(CSizeClass& record, size_t blockSize, int classIndex) {
    record.stride = (blockSize <= 16 ? 16 : (blockSize & ~size_t(15))) + 16;
    if (record.stride >= 1024)
        record.maxBlocksPerChunk = 48;
    else if (record.stride >= 512)
        record.maxBlocksPerChunk = 64;
    else if (record.stride >= 256)
        record.maxBlocksPerChunk = 256;
    else
        record.maxBlocksPerChunk = 512;
    record.blocksPerNextChunk = 4;
    record.classIndex = uint8_t(classIndex);
}

void* CMemoryPool::refill(CSizeClass& record) {
    // While another thread refills, its new blocks (or blocks freed meanwhile) appear on the list.
    while (!record.lock.tryLock()) {
        if (void* block = record.freeList.pop()) return block;
        cpuRelax();
    }
    void* block = carve(record);
    record.lock.unlock();
    return block;
}

uint64_t CMemoryPool::scheduledBlocks(CSizeClass& record) {
    while (!record.lock.tryLock()) cpuRelax();
    const uint64_t count = record.blocksPerNextChunk;
    record.lock.unlock();
    return count;
}

bool CMemoryPool::addChunk(CSizeClass& record) {
    return addChunkOf(record, scheduledBlocks(record));
}

bool CMemoryPool::addChunkOf(CSizeClass& record, uint64_t count) {
    // Made outside the class's lock: a refill on the audio thread, which tries that lock, never
    // waits for the general allocator or for the pages to be made resident.
    uint8_t* chunk = newChunk(record, count);
    if (!chunk) return false;
    while (!record.lock.tryLock()) cpuRelax();
    linkChunk(record, chunk);
    record.lock.unlock();
    return true;
}

bool CMemoryPool::makeChunk(CSizeClass& record) {
    uint8_t* chunk = newChunk(record, record.blocksPerNextChunk);
    if (!chunk) return false;
    linkChunk(record, chunk);
    return true;
}

uint8_t* CMemoryPool::newChunk(const CSizeClass& record, uint64_t count) {
    const size_t bytes = record.stride * count + 24;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(bytes));
    if (!chunk) return nullptr;
    // The audio thread may carve and write these blocks: their pages must not fault in then. One
    // call is also cheaper than a fault per page.
    platform::prefaultPages(chunk, bytes);
    setChunkField(chunk, kChunkCount, uint32_t(count));
    setChunkField(chunk, kChunkCarved, uint32_t(0));
    return chunk;
}

void CMemoryPool::linkChunk(CSizeClass& record, uint8_t* chunk) {
    setChunkField(chunk, kChunkPrevious, record.chunkList);
    setChunkField(chunk, kChunkNextToCarve, record.carveList);
    record.chunkList = chunk;
    record.carveList = chunk;
    // The schedule steps as though the chunk's blocks had come in chunks of its sizes (once for a
    // chunk of its next size), so that the refills after a large growth make chunks as large as
    // they would have after that many chunks.
    const uint64_t count = chunkField<uint32_t>(chunk, kChunkCount);
    uint64_t next = record.blocksPerNextChunk;
    uint64_t covered = 0;
    do {
        covered += next;
        if (next < record.maxBlocksPerChunk) next = next + next * 10 / 16;
    } while (covered < count);
    record.blocksPerNextChunk = next;
}

void* CMemoryPool::carve(CSizeClass& record) {
    if (!record.carveList && !makeChunk(record)) return nullptr;
    uint8_t* chunk = static_cast<uint8_t*>(record.carveList);
    const uint32_t count = chunkField<uint32_t>(chunk, kChunkCount);
    uint32_t carved = chunkField<uint32_t>(chunk, kChunkCarved);
    // A page's worth of blocks (at least one) per refill.
    const uint32_t perRefill = uint32_t(record.stride >= 4096 ? 1 : 4096 / record.stride);
    const uint32_t n = count - carved < perRefill ? count - carved : perRefill;
    uint8_t* first = chunkFirstBlock(chunk) + uint64_t(carved) * record.stride;
    uint8_t* prev = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* block = first + uint64_t(i) * record.stride;
        block[-1] = record.classIndex;
        if (i >= 1) {
            if (prev) CAtomicLifo::storeLink(prev, reinterpret_cast<uint64_t>(block));
            KEL_POOL_POISON(block + 8, classBlockSize(record.classIndex) - 8);
            prev = block;
        }
    }
    carved += n;
    setChunkField(chunk, kChunkCarved, carved);
    if (carved == count) record.carveList = chunkField<void*>(chunk, kChunkNextToCarve);
    if (n > 1) record.freeList.pushChain(first + record.stride, prev);
    return first;
}

void* CMemoryPool::allocLarge(size_t n) {
    // No object can exceed PTRDIFF_MAX bytes; refusing here also keeps n + 25 from wrapping.
    if (n > size_t(PTRDIFF_MAX) - 64) return nullptr;
    const uint64_t length = n;
    const int kept = keptLargeListOf(n);
    if (kept >= 0 && (t_takesReserve || freeAboveReserve(kept))) {
#ifdef KEL_POOL_PLAIN_KEPT_LISTS
        if (auto* block = static_cast<uint8_t*>(popKept(kept))) {
#else
        if (auto* block = static_cast<uint8_t*>(s_keptLarge[kept].pop())) {
#endif
            KEL_POOL_UNPOISON(block, keptLargeCapacity(kept));
            std::memcpy(block - 9, &length, sizeof(length));
            s_keptInUse[kept].fetch_add(1, std::memory_order_relaxed);
            if (t_demand) t_demand->takeKept(kept);
            return block;
        }
    }
    if (kept >= 0 && t_stash) {
        // Counted in use since the stash took it.
        if (auto* block = static_cast<uint8_t*>(t_stash->takeKept(kept))) {
            std::memcpy(block - 9, &length, sizeof(length));
            if (t_demand) t_demand->takeKept(kept);
            return block;
        }
    }
    if (t_keptOnly) {
        // One more block of this list for the next top-up; nothing now.
        if (kept >= 0) {
            const uint64_t wanted = s_keptMade[kept].load(std::memory_order_relaxed) + 1;
            uint64_t current = s_keptWanted[kept].load(std::memory_order_relaxed);
            while (current < wanted && !s_keptWanted[kept].compare_exchange_weak(current, wanted)) {
            }
        }
        return nullptr;
    }
    // A block that may be kept later is made as large as its list's blocks, so any request of
    // that list can take it.
    const size_t capacity = kept >= 0 ? keptLargeCapacity(kept) : n;
    void* block = newLargeBlock(capacity, length);
    if (block && kept >= 0) {
        s_keptMade[kept].fetch_add(1, std::memory_order_relaxed);
        s_keptInUse[kept].fetch_add(1, std::memory_order_relaxed);
        if (t_demand) t_demand->takeKept(kept);
    }
    return block;
}

bool CMemoryPool::freeAboveReserve(int k) {
    const uint64_t made = s_keptMade[k].load(std::memory_order_relaxed);
    const uint64_t inUse = s_keptInUse[k].load(std::memory_order_relaxed);
    return made > inUse && made - inUse > s_keptReserve[k].load(std::memory_order_relaxed);
}

void* CMemoryPool::newLargeBlock(size_t capacity, uint64_t length) {
    uint8_t* base = static_cast<uint8_t*>(std::malloc(capacity + 25));
    if (!base) return nullptr;
    for (int i = 0; i < 16; ++i) base[i] = uint8_t(i);
    uint8_t* block = alignBlock(base);
    std::memcpy(block - 9, &length, sizeof(length));
    block[-1] = kLargeTag;
    // A block that a kept list will hold may be the audio thread's to write first: its pages must
    // not fault in then.
    if (keptLargeListOf(capacity) >= 0) platform::prefaultPages(block, capacity);
    return block;
}

void CMemoryPool::freeLarge(void* block) {
    uint8_t* b = static_cast<uint8_t*>(block);
    const int kept = keptLargeListOf(blockSize(block));
    if (kept >= 0) {
        s_keptInUse[kept].fetch_sub(1, std::memory_order_relaxed);
        if (t_demand) t_demand->giveKept(kept);
        KEL_POOL_POISON(b + 8, keptLargeCapacity(kept) - 8);
#ifdef KEL_POOL_PLAIN_KEPT_LISTS
        pushKept(kept, block);
#else
        s_keptLarge[kept].push(block);
#endif
        return;
    }
    const uint8_t d = b[-10];
    std::free(b - 10 - d);
}

size_t CMemoryPool::blockSize(const void* block) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    if (b[-1] != kLargeTag) return classBlockSize(b[-1]);
    uint64_t length;
    std::memcpy(&length, b - 9, sizeof(length));
    return size_t(length);
}

void* CMemoryPool::realloc(void* block, size_t n) {
    if (!block) return alloc(n);
    const size_t current = blockSize(block);
    if (n == current) return block;
    void* fresh = alloc(n);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, current < n ? current : n);
    free(block);
    return fresh;
}

void CMemoryPool::freeChunks(CSizeClass& record) {
    void* chunk = record.chunkList;
    while (chunk) {
        void* previous = chunkField<void*>(chunk, kChunkPrevious);
        // The chunk may hold poisoned free blocks; the general allocator must see it clean.
        KEL_POOL_UNPOISON(chunk, record.stride * chunkField<uint32_t>(chunk, kChunkCount) + 24);
        std::free(chunk);
        chunk = previous;
    }
    record.chunkList = nullptr;
    record.carveList = nullptr;
    record.freeList.reset();
    record.blocksPerNextChunk = 4;
}

void CMemoryPool::addHeadroom() {
    for (int k = 0; k < kClassCount; ++k) {
        CSizeClass& record = s_classes[k];
        if (!record.chunkList) continue;
        if (record.chunkList == s_headroomMarks[k]) {
            // Unchanged since the last call, yet a rehearsal since then may have taken part of the
            // headroom from the free list: one fresh chunk puts some of it back, once per growth
            // of the class, so that repeated calls do not keep adding memory.
            if (s_topUpMarks[k] == record.chunkList) continue;
            addChunk(record);
            s_headroomMarks[k] = s_topUpMarks[k] = record.chunkList;
            continue;
        }
        // The block count of a chunk is stored after its link (makeChunk); the list is
        // read under the class's lock, as a refill on another thread may be adding to it.
        while (!record.lock.tryLock()) cpuRelax();
        uint64_t blocks = 0;
        for (const void* chunk = record.chunkList; chunk; chunk = chunkField<void*>(chunk, kChunkPrevious))
            blocks += chunkField<uint32_t>(chunk, kChunkCount);
        record.lock.unlock();
        growClass(record, blocks);
        s_headroomMarks[k] = record.chunkList;
    }
    // The kept large blocks alike, counted from the blocks in use rather than from the blocks
    // made: a rehearsal may have taken blocks that a reservation (wantKept) made, so that the
    // list did not grow, yet the audio thread may still make a large object that the rehearsal
    // did not (a composite process that a link or an open editor brings in). Each list keeps as
    // many free blocks as it has in use, beyond what was reserved, for the audio thread alone:
    // an editor's large buffers, made meanwhile on other threads, must not take them. An
    // absolute target, so that repeated calls add nothing.
    for (int k = 0; k < kKeptLargeListCount; ++k) {
        const uint64_t inUse = s_keptInUse[k].load(std::memory_order_relaxed);
        const uint64_t reserve = inUse + s_keptWanted[k].load(std::memory_order_relaxed);
        s_keptReserve[k].store(reserve, std::memory_order_relaxed);
        const size_t capacity = keptLargeCapacity(k);
        while (s_keptMade[k].load(std::memory_order_relaxed) < inUse + reserve) {
            void* block = newLargeBlock(capacity, capacity);
            if (!block) break;
            s_keptMade[k].fetch_add(1, std::memory_order_relaxed);
            s_keptInUse[k].fetch_add(1, std::memory_order_relaxed); // freeLarge counts it back
            freeLarge(block);
        }
    }
}

void CMemoryPool::replay(const CDemand& demand) {
    // The blocks taken are chained through their first 8 bytes until they all go back; the
    // replay itself is not counted into a record running on this thread.
    CDemandScope quiet(nullptr);
    void* chain = nullptr;
    const auto hold = [&chain](void* block) {
        std::memcpy(block, &chain, sizeof(chain));
        chain = block;
    };
    // A class's free blocks first, as the recorded work took them; for the rest the class keeps
    // blocks still to carve, making chunks as its refills would have, without writing them.
    for (int k = 0; k < kClassCount; ++k) {
        int64_t wanted = demand.peak[k];
        for (; wanted > 0; --wanted) {
            void* block = s_classes[k].freeList.pop();
            if (!block) break;
            hold(block);
        }
        if (wanted > 0) reserveUncarved(s_classes[k], uint64_t(wanted));
    }
    for (int k = 0; k < kKeptLargeListCount; ++k) {
        for (int64_t i = 0; i < demand.keptPeak[k]; ++i) {
            void* block = alloc(keptLargeCapacity(k));
            if (!block) break;
            hold(block);
        }
    }
    while (chain) {
        void* next = nullptr;
        std::memcpy(&next, chain, sizeof(next));
        free(chain);
        chain = next;
    }
}

void CMemoryPool::reserveUncarved(CSizeClass& record, uint64_t blocks) {
    while (!record.lock.tryLock()) cpuRelax();
    uint64_t uncarved = 0;
    for (const void* chunk = record.carveList; chunk; chunk = chunkField<void*>(chunk, kChunkNextToCarve))
        uncarved += chunkField<uint32_t>(chunk, kChunkCount) - chunkField<uint32_t>(chunk, kChunkCarved);
    record.lock.unlock();
    if (uncarved < blocks) growClass(record, blocks - uncarved);
}

CMemoryPool::CStash::~CStash() {
    for (CList& list : m_classes) list.target = 0;
    for (CList& list : m_kept) list.target = 0;
    settle(false);
}

void CMemoryPool::CStash::keep(const CDemand& demand) {
    for (int k = 0; k < kClassCount; ++k) m_classes[k].target = demand.peak[k];
    for (int k = 0; k < kKeptLargeListCount; ++k) m_kept[k].target = demand.keptPeak[k];
    settle(true);
}

void CMemoryPool::CStash::refill() {
    if (m_taken.exchange(false, std::memory_order_acquire)) settle(false);
}

void CMemoryPool::CStash::settle(bool grow) {
    // The stash's own blocks are no rehearsal's demand.
    CDemandScope quiet(nullptr);
    for (int k = 0; k < kClassCount; ++k) {
        const int64_t change = settleList(m_classes[k], classBlockSize(k));
        if (change < 0) {
            s_stashBank[k].fetch_add(-change, std::memory_order_relaxed);
        } else if (change > 0 && grow) {
            // A reservation's blocks are new memory, so that the shared lists keep what they had;
            // blocks that destroyed stashes gave back stand in for new ones first, so instances
            // made and destroyed again and again do not grow the pool.
            int64_t banked = s_stashBank[k].load(std::memory_order_relaxed);
            int64_t fromBank = 0;
            do {
                fromBank = banked < change ? banked : change;
            } while (
                !s_stashBank[k].compare_exchange_weak(banked, banked - fromBank, std::memory_order_relaxed));
            // That growth is no rehearsal's: the next addHeadroom must not double the class for
            // it (unless the class grew otherwise since the last one).
            CSizeClass& record = s_classes[k];
            const bool marked = record.chunkList == s_headroomMarks[k];
            growClass(record, uint64_t(change - fromBank));
            if (marked) s_headroomMarks[k] = s_topUpMarks[k] = record.chunkList;
        }
    }
    for (int k = 0; k < kKeptLargeListCount; ++k) settleList(m_kept[k], keptLargeCapacity(k));
}

int64_t CMemoryPool::CStash::settleList(CList& list, size_t size) {
    int64_t change = 0;
    while (list.count.load(std::memory_order_relaxed) > list.target) {
        void* block = list.blocks.pop();
        if (!block) break;
        list.count.fetch_sub(1, std::memory_order_relaxed);
        CMemoryPool::free(block);
        --change;
    }
    while (list.count.load(std::memory_order_relaxed) < list.target) {
        void* block = CMemoryPool::alloc(size);
        if (!block) break;
        list.blocks.push(block);
        list.count.fetch_add(1, std::memory_order_relaxed);
        ++change;
    }
    return change;
}

void CMemoryPool::growClass(CSizeClass& record, uint64_t blocks) {
    // One chunk for the whole growth (at least the schedule's next size), its blocks uncarved
    // until wanted: a growth of many blocks costs one allocation and one call that makes its pages
    // resident, instead of one of each for every chunk of the schedule. The count is kept within
    // what a chunk's header holds.
    constexpr uint64_t kMostBlocks = uint64_t(1) << 30;
    while (blocks > 0) {
        const uint64_t next = scheduledBlocks(record);
        const uint64_t count = blocks > kMostBlocks ? kMostBlocks : (blocks > next ? blocks : next);
        if (!addChunkOf(record, count)) break;
        blocks -= count < blocks ? count : blocks;
    }
}

void CMemoryPool::wantKept(size_t n, int32_t count) {
    const int k = keptLargeListOf(n);
    if (k < 0 || count <= 0 || n <= kMaxPooledSize) return;
    uint64_t current = s_keptWanted[k].load(std::memory_order_relaxed);
    while (current < uint64_t(count) && !s_keptWanted[k].compare_exchange_weak(current, uint64_t(count))) {
    }
}

void CMemoryPool::topUpKept() {
    for (int k = 0; k < kKeptLargeListCount; ++k) {
        const uint64_t wanted = s_keptWanted[k].load(std::memory_order_relaxed);
        const size_t capacity = keptLargeCapacity(k);
        while (s_keptMade[k].load(std::memory_order_relaxed) < wanted) {
            void* block = newLargeBlock(capacity, capacity);
            if (!block) break;
            s_keptMade[k].fetch_add(1, std::memory_order_relaxed);
            s_keptInUse[k].fetch_add(1, std::memory_order_relaxed);
            freeLarge(block);
        }
    }
}

void CMemoryPool::releaseKeptLarge() {
    for (int k = 0; k < kKeptLargeListCount; ++k) {
#ifdef KEL_POOL_PLAIN_KEPT_LISTS
        while (auto* block = static_cast<uint8_t*>(popKept(k))) {
#else
        while (auto* block = static_cast<uint8_t*>(s_keptLarge[k].pop())) {
#endif
            KEL_POOL_UNPOISON(block, keptLargeCapacity(k));
            std::free(block - 10 - block[-10]);
            s_keptMade[k].fetch_sub(1, std::memory_order_relaxed);
        }
        s_keptReserve[k].store(0, std::memory_order_relaxed);
    }
}

void CMemoryPool::releaseAll() {
    for (int k = kClassCount - 1; k >= 0; --k) {
        freeChunks(s_classes[k]);
        s_headroomMarks[k] = nullptr;
    }
    releaseKeptLarge();
}

void* CKelMemAllocator::alloc(void*, unsigned items, unsigned size) {
    // The product of two 32-bit counts always fits in 64 bits; refuse what no block could hold.
    const uint64_t bytes = uint64_t(items) * uint64_t(size);
    if (bytes > uint64_t(PTRDIFF_MAX) - 64) return nullptr;
    return CMemoryPool::alloc(size_t(bytes));
}

void CKelMemAllocator::free(void*, void* block) {
    CMemoryPool::free(block);
}

} // namespace kel

#undef KEL_POOL_PLAIN_KEPT_LISTS
