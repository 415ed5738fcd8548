#include "Audio/Env/CBlockBufferPool.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/StorageFailure.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kel {

namespace {
// The header rounded up to the 16-byte alignment of the data that follows it. Memory-pool blocks
// are 16-byte aligned themselves, so the data starts this far into the raw block.
constexpr size_t kHeaderRoom = (sizeof(CBlockBufferHeader) + 15) & ~size_t(15);
} // namespace

// Record of a reserve, rounded so that what is carved after it stays 16-byte aligned.

CBlockBufferPool::~CBlockBufferPool() {
    for (double*& head : m_heads) {
        while (head) {
            double* next = link(head);
            // Buffers carved from a reserve go with it.
            if (void* raw = header(head)->rawBlock) CMemoryPool::free(raw);
            head = next;
        }
    }
    if (CReserve* waiting = m_waiting.exchange(nullptr)) CMemoryPool::free(waiting);
    while (m_reserve) {
        CReserve* previous = m_reserve->previous;
        CMemoryPool::free(m_reserve);
        m_reserve = previous;
    }
}

void CBlockBufferPool::reserve(int32_t bytes) {
    if (bytes <= 0) return;
    if (CReserve* waiting = m_waiting.load(std::memory_order_acquire))
        if (waiting->size >= size_t(bytes)) return;
    void* raw = CMemoryPool::alloc(kReserveRoom + size_t(bytes));
    if (!raw) storageExhausted(kReserveRoom + size_t(bytes));
    CReserve* fresh = new (raw) CReserve{nullptr, size_t(bytes), 0};
    // A smaller reserve still waiting is replaced; the render side never held it.
    if (CReserve* old = m_waiting.exchange(fresh, std::memory_order_acq_rel)) CMemoryPool::free(old);
}

int64_t CBlockBufferPool::reservedBytes() const {
    int64_t n = m_reserve ? int64_t(m_reserve->size - m_reserve->used) : 0;
    if (const CReserve* waiting = m_waiting.load(std::memory_order_acquire)) n += int64_t(waiting->size);
    return n;
}

void* CBlockBufferPool::carve(size_t size) {
    if (!m_reserve || m_reserve->size - m_reserve->used < size) {
        CReserve* waiting = m_waiting.load(std::memory_order_acquire);
        if (!waiting || waiting->size < size) return nullptr;
        waiting = m_waiting.exchange(nullptr, std::memory_order_acq_rel);
        if (!waiting) return nullptr;
        // What is left of the old reserve stays unused: buffers are never freed one by one.
        waiting->previous = m_reserve;
        m_reserve = waiting;
    }
    void* room = reinterpret_cast<char*>(m_reserve) + kReserveRoom + m_reserve->used;
    m_reserve->used += size;
    return room;
}

double* CBlockBufferPool::allocateBuffer(int32_t sizeClass, int32_t capacity) {
    // A reserve hands out 16-byte aligned room of whole 16-byte steps: the data starts right
    // after the header.
    const size_t carved = (size_t(capacity) + kHeaderRoom + 15) & ~size_t(15);
    void* raw = nullptr;
    uintptr_t start = 0;
    if (void* room = carve(carved)) {
        start = reinterpret_cast<uintptr_t>(room) + kHeaderRoom;
    } else {
        const size_t total = size_t(capacity) + kHeaderRoom + 15;
        // The buffers are this pool's own record (setRecord), not the memory pool's.
        CMemoryPool::CDemandScope quiet(nullptr);
        raw = CMemoryPool::alloc(total);
        if (!raw) storageExhausted(total);
        // The data start is the first 16-byte boundary that leaves room for the header.
        start = (reinterpret_cast<uintptr_t>(raw) + kHeaderRoom + 15) & ~uintptr_t(15);
    }
    if (m_record) {
        if (sizeClass < kClassCount)
            m_record->counts[sizeClass]++;
        else
            m_record->largest = std::max(m_record->largest, capacity);
    }
    double* buffer = reinterpret_cast<double*>(start);
    CBlockBufferHeader* h = header(buffer);
    h->rawBlock = raw; // null for a buffer carved from a reserve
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
        // Its own class first, else the smallest larger buffer that is free: a buffer keeps its
        // class and goes back to it when released. So the buffers a graph made for its longest
        // blocks also serve its shorter ones, and blocks of changing lengths (a host that splits
        // its calls unevenly) need no new buffers beyond what the longest ones had alive.
        for (int32_t k = c; k < kClassCount; ++k) {
            if (double* buffer = m_heads[k]) {
                m_heads[k] = link(buffer);
                return buffer;
            }
        }
        return allocateBuffer(c, (c + 1) * kClassStep);
    }
    if (double* buffer = m_heads[kLargeClass]) {
        m_heads[kLargeClass] = link(buffer);
        if (header(buffer)->capacity >= bytes) return buffer;
        // Too small for this request: the slot keeps one large buffer at a time, so it goes
        // (one carved from a reserve stays in it, unused).
        if (void* raw = header(buffer)->rawBlock) CMemoryPool::free(raw);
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

void CBlockBufferPool::replay(const CMade& made) {
    CMade* record = m_record;
    m_record = nullptr;
    for (int32_t c = 0; c < kClassCount; ++c)
        for (int32_t i = 0; i < made.counts[c]; ++i) release(allocateBuffer(c, (c + 1) * kClassStep));
    if (made.largest > 0) {
        const double* held = m_heads[kLargeClass];
        if (!held || header(held)->capacity < made.largest) release(acquire(made.largest));
    }
    m_record = record;
}

int32_t CBlockBufferPool::freeCount(int32_t sizeClass) const {
    if (sizeClass < 0 || sizeClass > kLargeClass) return 0;
    int32_t n = 0;
    for (double* b = m_heads[sizeClass]; b; b = link(b)) ++n;
    return n;
}

} // namespace kel
