/*
 * Pairs a pthread mutex with an atomic owner id, so that a thread can ask whether it already holds
 * the lock before it would block on itself. Lock and TryLock store the caller's id after taking
 * the mutex, and Unlock reads it to turn away non-owners.
 */
#include "Audio/AAXLibrary/AAX_COwnedMutex.h"

namespace kel {

AAX_COwnedMutex::AAX_COwnedMutex() : m_record(std::make_unique<Record>()) {
    // Default attributes: not recursive; the owner field does the nesting.
    if (pthread_mutex_init(&m_record->mutex, nullptr) != 0) m_record.reset();
}

AAX_COwnedMutex::~AAX_COwnedMutex() {
    if (m_record) pthread_mutex_destroy(&m_record->mutex);
}

bool AAX_COwnedMutex::Lock() {
    if (!m_record) return false;
    const std::thread::id self = std::this_thread::get_id();
    // Needs no lock: owner equals self only if this very thread stored it.
    if (m_record->owner.load(std::memory_order_acquire) == self) return false;
    pthread_mutex_lock(&m_record->mutex);
    m_record->owner.store(self, std::memory_order_release);
    return true;
}

void AAX_COwnedMutex::Unlock() {
    if (!m_record) return;
    if (m_record->owner.load(std::memory_order_acquire) != std::this_thread::get_id()) return;
    // Cleared before the unlock; afterwards it could wipe the id the next owner has just stored.
    m_record->owner.store(std::thread::id(), std::memory_order_release);
    pthread_mutex_unlock(&m_record->mutex);
}

bool AAX_COwnedMutex::TryLock() {
    if (!m_record) return false;
    const std::thread::id self = std::this_thread::get_id();
    if (m_record->owner.load(std::memory_order_acquire) == self) return true;
    if (pthread_mutex_trylock(&m_record->mutex) != 0) return false;
    m_record->owner.store(self, std::memory_order_release);
    return true;
}

} // namespace kel
