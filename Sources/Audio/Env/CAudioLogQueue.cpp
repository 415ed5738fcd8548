#include "Audio/Env/CAudioLogQueue.h"

#include "Core/Base/KelLog.h"

#include <cstdarg>
#include <cstdio>

namespace kel {

CAudioLogQueue::CAudioLogQueue() {
    for (int32_t i = 0; i < kCapacity; ++i) {
        m_slots[i].sequence.store(uint64_t(i), std::memory_order_relaxed);
        m_slots[i].text[0] = 0;
    }
}

bool CAudioLogQueue::push(const char* format, ...) {
    uint64_t ticket = m_pushTicket.load(std::memory_order_relaxed);
    CSlot* slot = nullptr;
    for (;;) {
        slot = &m_slots[ticket % kCapacity];
        const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        if (sequence == ticket) {
            // The slot is free for this ticket: claim the ticket, or learn the newer one.
            if (m_pushTicket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) break;
        } else if (sequence < ticket) {
            // The slot still holds a line of the previous round: the ring is full.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            ticket = m_pushTicket.load(std::memory_order_relaxed);
        }
    }
    va_list args;
    va_start(args, format);
    vsnprintf(slot->text, sizeof slot->text, format, args);
    va_end(args);
    slot->sequence.store(ticket + 1, std::memory_order_release);
    return true;
}

int32_t CAudioLogQueue::drain() {
    int32_t written = 0;
    for (;;) {
        CSlot& slot = m_slots[m_popTicket % kCapacity];
        if (slot.sequence.load(std::memory_order_acquire) != m_popTicket + 1) break;
        logLine("%s", slot.text);
        ++written;
        // Free for the push one round later.
        slot.sequence.store(m_popTicket + kCapacity, std::memory_order_release);
        ++m_popTicket;
    }
    const uint32_t dropped = m_dropped.exchange(0, std::memory_order_relaxed);
    if (dropped > 0) {
        logLine("Audio log lines dropped: %u", unsigned(dropped));
        ++written;
    }
    return written;
}

namespace {
// Made when the library loads, so that no push ever runs a first-use guard.
CAudioLogQueue g_audioLogQueue;
} // namespace

CAudioLogQueue& CAudioLogQueue::global() {
    return g_audioLogQueue;
}

} // namespace kel
