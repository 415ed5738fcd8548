/*
 * Moves a listener from one notifier to another: the old attachment is copied out under the spin
 * lock, left through a pin, and the new one joined through a second pin. The spin lock is released
 * before each notifier call, since those calls may block on a mutex.
 */
#include "Core/Threads/CUpdateListener.h"

namespace kel {

CUpdateListener::~CUpdateListener() {
    clearNotifier();
}

void CUpdateListener::setNotifier(CUpdateNotifier* notifier, const void* key) {
    CUpdateNotifier* old = nullptr;
    uint64_t oldSerial = 0;
    uint64_t oldId = 0;
    {
        CSpinLockGuard guard(m_lock);
        old = m_notifier;
        oldSerial = m_notifierSerial;
        oldId = m_subscriptionId;
    }
    // The serial tells the notifier found live at attachment from a later one at the same address.
    if (old && oldSerial != 0 && CUpdateNotifier::pinIfLive(old, oldSerial, nullptr)) {
        old->removeListener(this, oldId);
        old->unpin();
    }

    uint64_t serial = 0;
    if (notifier && CUpdateNotifier::pinIfLive(notifier, 0, &serial)) {
        const uint64_t id = notifier->getSubscriptionId(key);
        {
            // Stored before addListener, because another thread may publish as soon as the
            // listener is in the set, and an onUpdate that detaches needs this id.
            CSpinLockGuard guard(m_lock);
            m_notifier = notifier;
            m_notifierSerial = serial;
            m_subscriptionId = id;
        }
        notifier->addListener(this, id);
        notifier->unpin();
        return;
    }

    // Reached for a null or dead notifier; serial 0 makes getNotifier return null and the next
    // setNotifier skip removal.
    CSpinLockGuard guard(m_lock);
    m_notifier = notifier;
    m_notifierSerial = 0;
}

void CUpdateListener::clearNotifier() {
    setNotifier(nullptr);
}

CUpdateNotifier* CUpdateListener::getNotifier() const {
    CUpdateNotifier* notifier = nullptr;
    uint64_t serial = 0;
    {
        CSpinLockGuard guard(m_lock);
        notifier = m_notifier;
        serial = m_notifierSerial;
    }
    if (!notifier || serial == 0 || !CUpdateNotifier::pinIfLive(notifier, serial, nullptr)) return nullptr;
    notifier->unpin();
    return notifier;
}

uint64_t CUpdateListener::getSubscriptionId() const {
    CSpinLockGuard guard(m_lock);
    return m_subscriptionId;
}

} // namespace kel
