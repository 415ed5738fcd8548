#include "Audio/Env/CBlockBufferPool.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"

#include <cstddef>
#include <cstdint>

namespace kel {

namespace {
// The header rounded up to the 16-byte alignment of the data that follows it. Memory-pool blocks
// are 16-byte aligned themselves, so the data starts this far into the raw block.
constexpr size_t kHeaderRoom = (sizeof(CBlockBufferHeader) + 15) & ~size_t(15);
} // namespace

CBlockBufferPool::~CBlockBufferPool() {
    for (double*& head : m_heads) {
        while (head) {
            double* next = link(head);
            CMemoryPool::free(header(head)->rawBlock);
            head = next;
        }
    }
}

double* CBlockBufferPool::allocateBuffer(int32_t sizeClass, int32_t capacity) {
    const size_t total = size_t(capacity) + kHeaderRoom + 15;
    void* raw = CMemoryPool::alloc(total);
    if (!raw) storageExhausted(total);
    // The data start is the first 16-byte boundary that leaves room for the header.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kHeaderRoom + 15) & ~uintptr_t(15);
    double* buffer = reinterpret_cast<double*>(start);
    CBlockBufferHeader* h = header(buffer);
    h->rawBlock = raw;
    h->pool = this;
    h->sizeClass = sizeClass;
    h->capacity = capacity;
    h->refCount = 1;
    return buffer;
}

double* CBlockBufferPool::acquire(int32_t bytes) {
    if (bytes < 1) bytes = 1;
    if (bytes <= kMaxClassBytes) {
        const int32_t c = (bytes - 1) / kClassStep;
        if (double* buffer = m_heads[c]) {
            m_heads[c] = link(buffer);
            return buffer;
        }
        return allocateBuffer(c, (c + 1) * kClassStep);
    }
    if (double* buffer = m_heads[kLargeClass]) {
        m_heads[kLargeClass] = link(buffer);
        if (header(buffer)->capacity >= bytes) return buffer;
        // Too small for this request: the slot keeps one large buffer at a time, so it goes.
        CMemoryPool::free(header(buffer)->rawBlock);
    }
    return allocateBuffer(kLargeClass, bytes);
}

void CBlockBufferPool::release(double* buffer) {
    CBlockBufferHeader* h = header(buffer);
    KEL_ASSERT(h->refCount >= 1);
    if (h->refCount > 1) {
        h->refCount--;
        return;
    }
    double*& head = h->pool->m_heads[h->sizeClass];
    link(buffer) = head;
    head = buffer;
}

int32_t CBlockBufferPool::freeCount(int32_t sizeClass) const {
    if (sizeClass < 0 || sizeClass > kLargeClass) return 0;
    int32_t n = 0;
    for (double* b = m_heads[sizeClass]; b; b = link(b)) ++n;
    return n;
}

} // namespace kel
