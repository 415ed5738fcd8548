#include "Core/Threads/CUpdateNotifier.h"

#include "Core/Base/CArray.h"
#include "Core/Threads/CUpdateListener.h"

#include <new>
#include <sched.h>

namespace kel {

namespace {

// The live notifiers, spread over independently locked stripes so that liveness checks of
// unrelated notifiers do not contend. Each entry maps a live notifier's address to its serial.
// A stripe's mutex is only ever held for a lookup or an update of its map.
struct CLiveStripe {
    pthread_mutex_t mutex;
    CMap<const CUpdateNotifier*, uint64_t> live;
};

constexpr int kStripeCount = 64;

// Built on first use and never destroyed, so notifiers that are static objects of other files
// may be made and destroyed in any order; the map nodes live in the memory pool.
CLiveStripe* liveStripes() {
    alignas(CLiveStripe) static unsigned char storage[sizeof(CLiveStripe) * kStripeCount];
    static CLiveStripe* stripes = [] {
        CLiveStripe* s = reinterpret_cast<CLiveStripe*>(storage);
        for (int i = 0; i < kStripeCount; ++i) {
            new (&s[i]) CLiveStripe();
            pthread_mutex_init(&s[i].mutex, nullptr);
        }
        return s;
    }();
    return stripes;
}

// Mixes the address so that neighbouring notifiers fall into different stripes.
CLiveStripe& stripeOf(const CUpdateNotifier* notifier) {
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(notifier));
    const uint64_t x = address ^ 0x01d2ee0ae40a48dcull;
    const unsigned __int128 p1 = (unsigned __int128)x * 0x4ef2e8526fea8bc8ull;
    const uint64_t c = uint64_t(p1 >> 64) + 0x4ef2e8526fea8bc9ull;
    const uint64_t a = uint64_t(p1) ^ c;
    const unsigned __int128 p2 = (unsigned __int128)a * c;
    const uint64_t stripe = (uint64_t(p2) ^ (c + uint64_t(p2 >> 64))) % kStripeCount;
    return liveStripes()[stripe];
}

class CStripeLock {
public:
    explicit CStripeLock(CLiveStripe& stripe) : m_stripe(stripe) { pthread_mutex_lock(&m_stripe.mutex); }
    ~CStripeLock() { pthread_mutex_unlock(&m_stripe.mutex); }
    CStripeLock(const CStripeLock&) = delete;
    CStripeLock& operator=(const CStripeLock&) = delete;

private:
    CLiveStripe& m_stripe;
};

// Serials start at 1: a listener stores 0 for a notifier it never found live.
std::atomic<uint64_t> s_nextSerial{1};

} // namespace

CUpdateNotifier::CUpdateNotifier() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);

    m_serial = s_nextSerial.fetch_add(1, std::memory_order_relaxed);
    CLiveStripe& stripe = stripeOf(this);
    CStripeLock lock(stripe);
    stripe.live.findOrInsert(this)->value = m_serial;
}

CUpdateNotifier::~CUpdateNotifier() {
    {
        CLiveStripe& stripe = stripeOf(this);
        CStripeLock lock(stripe);
        stripe.live.remove(this);
    }
    // From here no listener finds the notifier live; the ones that did before finish their short
    // add or remove (at most waiting for a notification in progress) and unpin.
    while (m_pins.load(std::memory_order_acquire) != 0) sched_yield();

    pthread_mutex_lock(&m_mutex);
    m_listeners.clear();
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

uint64_t CUpdateNotifier::getSubscriptionId(const void* key) {
    return uint64_t(reinterpret_cast<uintptr_t>(key));
}

void CUpdateNotifier::addListener(CUpdateListener* listener, uint64_t id) {
    pthread_mutex_lock(&m_mutex);
    m_listeners.findOrInsert(id)->value.findOrInsert(listener)->value = 0;
    pthread_mutex_unlock(&m_mutex);
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, uint64_t id) {
    pthread_mutex_lock(&m_mutex);
    if (auto* set = m_listeners.find(id)) {
        set->value.remove(listener);
        if (set->value.isEmpty()) m_listeners.removeNode(set);
    }
    pthread_mutex_unlock(&m_mutex);
}

void CUpdateNotifier::notifyListeners(const CUpdateRecord* record) {
    const uint64_t id = record ? record->subscriptionId : 0;
    pthread_mutex_lock(&m_mutex);
    if (auto* set = m_listeners.find(id)) {
        // Walk a copy: a listener's onUpdate may change the set (on this thread, through the
        // recursive mutex). Before each call the listener is looked up again, so one that was
        // detached or destroyed meanwhile is never called.
        CArray<CUpdateListener*> walk;
        for (auto& entry : set->value) walk.add(entry.key);
        for (CUpdateListener* listener : walk) {
            auto* current = m_listeners.find(id);
            if (!current || !current->value.find(listener)) continue;
            listener->onUpdate(record);
        }
    }
    pthread_mutex_unlock(&m_mutex);
}

int32_t CUpdateNotifier::listenerCount(uint64_t id) {
    pthread_mutex_lock(&m_mutex);
    const auto* set = m_listeners.find(id);
    const int32_t n = set ? set->value.count() : 0;
    pthread_mutex_unlock(&m_mutex);
    return n;
}

bool CUpdateNotifier::isLive(const CUpdateNotifier* notifier) {
    if (!notifier) return false;
    CLiveStripe& stripe = stripeOf(notifier);
    CStripeLock lock(stripe);
    return stripe.live.find(notifier) != nullptr;
}

bool CUpdateNotifier::pinIfLive(const CUpdateNotifier* notifier, uint64_t expectedSerial, uint64_t* serial) {
    if (!notifier) return false;
    CLiveStripe& stripe = stripeOf(notifier);
    CStripeLock lock(stripe);
    const auto* node = stripe.live.find(notifier);
    if (!node || (expectedSerial != 0 && node->value != expectedSerial)) return false;
    // The notifier is live and its destructor has not passed its first step, which needs this
    // stripe's mutex: the count is raised before it can look at it.
    const_cast<CUpdateNotifier*>(notifier)->m_pins.fetch_add(1, std::memory_order_relaxed);
    if (serial) *serial = node->value;
    return true;
}

} // namespace kel
