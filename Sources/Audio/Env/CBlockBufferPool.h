// The pool of reference-counted sample buffers in which every block of audio travels through an
// instance's graph. Buffers are plain arrays of doubles; requests up to 64 KiB are served from 128
// size classes of 512-byte steps, larger ones from one extra slot. Released buffers go back to the
// free list of their class and are reused last in, first out, so a graph that runs blocks of the
// same length allocates nothing after its first block. Only the thread that runs the instance's
// graph uses the pool, one block at a time: it takes no lock.
#pragma once

#include "Core/Base/KelAssert.h"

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
    // the most recently released buffer of the class, or a new one from the memory pool. A large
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

private:
    // A new buffer of capacity bytes with its header filled.
    double* allocateBuffer(int32_t sizeClass, int32_t capacity);
    static double*& link(double* buffer) { return *reinterpret_cast<double**>(buffer); }

    double* m_heads[kClassCount + 1] = {};
};

} // namespace kel
