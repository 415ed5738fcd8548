// Log lines from the render thread. Writing the log waits for the log mutex and may touch a file,
// which the render thread never does; it formats its line into a fixed slot of this ring instead,
// and the main thread writes the slots out later. Any number of threads may push at once; one
// thread drains. When the ring is full a line is dropped and counted, never waited for.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

class CAudioLogQueue {
public:
    // Lines the ring holds, and bytes per line (a longer line is cut).
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kLineBytes = 240;

    // An empty ring. [main thread]
    CAudioLogQueue();
    CAudioLogQueue(const CAudioLogQueue&) = delete;
    CAudioLogQueue& operator=(const CAudioLogQueue&) = delete;

    // Formats one line printf-style into a free slot; false (and the line counted as dropped)
    // when every slot is taken. No allocation and no waiting lock. [any thread]
    bool push(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes every queued line to the log in push order, then, when lines were dropped since the
    // last drain, one line "Audio log lines dropped: <n>". Returns the lines written (the dropped
    // note included). [main thread]
    int32_t drain();

    // Lines dropped since the last drain. [any thread]
    uint32_t droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // The queue of the whole library: every render-thread log line goes here; the wrapper drains
    // it on the main thread. [any thread]
    static CAudioLogQueue& global();

private:
    // A slot is free for the push with ticket t when its sequence equals t, and holds the line of
    // ticket t when its sequence equals t + 1 (a bounded queue with per-slot sequence numbers).
    struct CSlot {
        std::atomic<uint64_t> sequence;
        char text[kLineBytes];
    };

    CSlot m_slots[kCapacity];
    std::atomic<uint64_t> m_pushTicket{0};
    uint64_t m_popTicket = 0; // the draining thread's only
    std::atomic<uint32_t> m_dropped{0};
};

} // namespace kel
