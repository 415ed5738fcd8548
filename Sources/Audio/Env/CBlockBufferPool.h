// The pool of reference-counted sample buffers in which every block of audio travels through an
// instance's graph. Buffers are plain arrays of doubles; requests up to 64 KiB are served from 128
// size classes of 512-byte steps, larger ones from one extra slot. Released buffers go back to the
// free list of their class and are reused last in, first out; a class with none free borrows from
// a larger one, so a graph allocates nothing after its first block of the longest length. Only the thread
// that runs the instance's graph uses the pool, one block at a time: it takes no lock. New buffers are carved
// from a reserve the main thread hands over in advance (reserve), so that a new block length, a graph rebuilt
// for another filter type or another oversampling factor finds its buffers without the general allocator;
// only when the reserve is used up do they come from the memory pool.
#pragma once

#include "Core/Base/KelAssert.h"

#include <atomic>
#include <cstdint>

namespace kel {

class CBlockBufferPool;

// The header in front of every buffer.
struct CBlockBufferHeader {
    void* rawBlock;         // the allocation the buffer lies in
    CBlockBufferPool* pool; // the pool the buffer returns to
    int32_t sizeClass;      // 0..127, or kLargeClass
    int32_t capacity;       // usable bytes
    int32_t refCount;       // holders; stays 1 while the buffer is free
    // Scratch for a queue of held-back work while it runs (CAudioDeferredChain): how many of the
    // holders are its own, and how many of its steps read the buffer. Meaningless otherwise.
    int16_t queueHolds;
    int16_t queueReads;
};

class CBlockBufferPool {
public:
    static constexpr int32_t kClassCount = 128;
    static constexpr int32_t kLargeClass = 128;
    static constexpr int32_t kClassStep = 512;
    static constexpr int32_t kMaxClassBytes = kClassCount * kClassStep; // 65,536

    // Empty free lists. [audio thread]
    CBlockBufferPool() = default;
    // Frees every buffer on the free lists. Buffers still held elsewhere must not be released
    // afterwards. [audio thread]
    ~CBlockBufferPool();
    CBlockBufferPool(const CBlockBufferPool&) = delete;
    CBlockBufferPool& operator=(const CBlockBufferPool&) = delete;

    // A buffer of at least bytes bytes (at least 1) with reference count 1, 16-byte aligned:
    // the most recently released buffer of the class, else the most recently released one of
    // the nearest larger class that has one (its capacity stays its own), else a new one from
    // the reserve or the memory pool. A large
    // request takes the buffer in the large slot when it is big enough and frees it otherwise.
    // Running out of memory is fatal, as for the framework's containers. [audio thread]
    double* acquire(int32_t bytes);

    // One more holder. [audio thread]
    static void addRef(double* buffer) { header(buffer)->refCount++; }
    // One holder less: the last holder puts the buffer on its pool's free list (its count stays
    // 1). [audio thread]
    static void release(double* buffer);

    // The header of a buffer of a pool. [audio thread]
    static CBlockBufferHeader* header(const double* buffer) {
        KEL_ASSERT(buffer != nullptr);
        return reinterpret_cast<CBlockBufferHeader*>(const_cast<double*>(buffer)) - 1;
    }
    static int32_t refCount(const double* buffer) { return header(buffer)->refCount; }     // [audio thread]
    static int32_t capacity(const double* buffer) { return header(buffer)->capacity; }     // [audio thread]
    static int32_t sizeClassOf(const double* buffer) { return header(buffer)->sizeClass; } // [audio thread]

    // The buffers on the free list of a class (0..128), for checks. [audio thread]
    int32_t freeCount(int32_t sizeClass) const;

    // Makes sure a reserve of at least bytes is waiting for the thread that runs the graph: when
    // the reserve handed over last has not been taken up yet and is that large, nothing happens;
    // otherwise a new one of that size is allocated and handed over (lock-free), to be taken up
    // when the reserve in use runs out. May run while the graph renders. [any thread, not audio]
    void reserve(int32_t bytes);
    // Bytes left in the reserve in use plus the one waiting, for checks. [audio thread]
    int64_t reservedBytes() const;

    // The buffers a pool made (rather than reused) while it kept a record: how many of each class,
    // and the largest one of the large slot.
    struct CMade {
        int32_t counts[kClassCount] = {};
        int32_t largest = 0;
    };
    // Counts the buffers made from now on into made (null stops). [audio thread]
    void setRecord(CMade* made) { m_record = made; }
    // Makes the buffers of a record and puts them on the free lists (the large one in the large
    // slot unless a buffer as large is there): the lists end as the recorded work would have left
    // them. [audio thread]
    void replay(const CMade& made);

private:
    // A new buffer of capacity bytes with its header filled.
    double* allocateBuffer(int32_t sizeClass, int32_t capacity);
    static double*& link(double* buffer) { return *reinterpret_cast<double**>(buffer); }

    // The room of size bytes at the start of a new buffer, from the reserve when it has that
    // much; null otherwise.
    void* carve(size_t size);

    // A reserve: one general-allocator block, carved from its start; reserves already used up
    // stay linked behind the one in use until the pool goes.
    struct CReserve {
        CReserve* previous;
        size_t size; // bytes after this record
        size_t used;
    };
    // The record rounded up so that what is carved after it stays 16-byte aligned, as memory-pool
    // blocks are.
    static constexpr size_t kReserveRoom = (sizeof(CReserve) + 15) & ~size_t(15);

    double* m_heads[kClassCount + 1] = {};
    CReserve* m_reserve = nullptr;             // the one in use (render side)
    std::atomic<CReserve*> m_waiting{nullptr}; // handed over, not taken up yet
    CMade* m_record = nullptr;
};

} // namespace kel
