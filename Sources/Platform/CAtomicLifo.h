// Lock-free last-in-first-out list of memory blocks, standing in for the platform's atomic queue.
// A block's first 8 bytes hold the link while it is on the list. Any thread, including the audio
// thread: push and pop are one compare-and-swap each and never wait.
//
// The head is a tagged pointer: blocks are 16-byte aligned and user-space addresses fit in 48 bits,
// so the 4 low bits and the 16 high bits carry a 20-bit generation counter that changes on every
// successful update. That defeats the reuse problem (a block popped and pushed back between
// another thread's read of the head and its compare-and-swap).
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

class CAtomicLifo {
public:
    static constexpr uint64_t kPointerMask = 0x0000FFFFFFFFFFF0ull;

    constexpr CAtomicLifo() = default; // [any thread]

    // [audio thread]
    void push(void* block) {
        uint64_t head = m_head.load(std::memory_order_relaxed);
        for (;;) {
            storeLink(block, head & kPointerMask);
            const uint64_t next = reinterpret_cast<uint64_t>(block) | nextTag(head);
            if (m_head.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }

    // Pushes a chain first..last already linked through their first 8 bytes.
    // [audio thread]
    void pushChain(void* first, void* last) {
        uint64_t head = m_head.load(std::memory_order_relaxed);
        for (;;) {
            storeLink(last, head & kPointerMask);
            const uint64_t next = reinterpret_cast<uint64_t>(first) | nextTag(head);
            if (m_head.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }

    // The most recently pushed block, or null when the list is empty.
    // [audio thread]
    void* pop() {
        uint64_t head = m_head.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t ptr = head & kPointerMask;
            if (ptr == 0) return nullptr;
            const uint64_t next = loadLink(reinterpret_cast<void*>(ptr)) | nextTag(head);
            if (m_head.compare_exchange_weak(head, next, std::memory_order_acquire, std::memory_order_acquire))
                return reinterpret_cast<void*>(ptr);
        }
    }

    // A snapshot: another thread may push or pop right after. [any thread]
    bool isEmpty() const { return (m_head.load(std::memory_order_relaxed) & kPointerMask) == 0; }

    // Not thread-safe: only when no other thread uses the list. [any thread]
    void reset() { m_head.store(0, std::memory_order_relaxed); }

    // Writes a block's link word, as when building a chain for pushChain. [any thread]
    static void storeLink(void* block, uint64_t link) { *static_cast<uint64_t*>(block) = link; }

private:
    // The generation counter: 16 high bits and 4 low bits of the head word, incremented as one number.
    static uint64_t nextTag(uint64_t head) {
        const uint64_t tag = ((head >> 48) << 4) | (head & 0xF);
        const uint64_t n = (tag + 1) & 0xFFFFF;
        return ((n >> 4) << 48) | (n & 0xF);
    }

    // A popping thread may read the link of a block that another thread has just popped and is
    // writing to; the value read is then stale and the compare-and-swap fails, because the
    // generation has moved. Blocks are never returned to the system while lists use them, so the
    // read is always of mapped memory. The read is kept out of the race detector on purpose.
#if defined(__clang__) || defined(__GNUC__)
    __attribute__((no_sanitize("thread"), no_sanitize("address")))
#endif
    static uint64_t
    loadLink(const void* block) {
        return __atomic_load_n(static_cast<const uint64_t*>(block), __ATOMIC_RELAXED);
    }

    std::atomic<uint64_t> m_head{0};
};

} // namespace kel
