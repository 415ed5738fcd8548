// Short critical sections shared with the render thread. Stands in for the unfair lock of the
// original platform: a word on std::atomic, taken only by spinning on its non-blocking try.
// Never sleeps, so it is safe on the audio thread for sections of a few instructions.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kel {

// A hint to the processor inside a spin loop. [any thread]
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

class CSpinLock {
public:
    // [audio thread]
    bool tryLock() {
        // Test first so that spinning waiters only read the cache line.
        if (m_word.load(std::memory_order_relaxed) != 0) return false;
        return m_word.exchange(1, std::memory_order_acquire) == 0;
    }
    // [audio thread]
    void lock() {
        while (!tryLock()) cpuRelax();
    }
    // [audio thread]
    void unlock() { m_word.store(0, std::memory_order_release); }

    // A snapshot, for checks and tests. [any thread]
    bool isLocked() const { return m_word.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<uint32_t> m_word{0};
};

// Scoped holder, taken by spinning. [audio thread]
class CSpinLockGuard {
public:
    explicit CSpinLockGuard(CSpinLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~CSpinLockGuard() { m_lock.unlock(); }
    CSpinLockGuard(const CSpinLockGuard&) = delete;
    CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

private:
    CSpinLock& m_lock;
};

} // namespace kel
