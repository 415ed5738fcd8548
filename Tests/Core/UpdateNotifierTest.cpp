#include "Core/Base/CString.h"
#include "Core/Threads/CUpdateListener.h"
#include "Core/Threads/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace updatenotifiertest {

using namespace kel;

namespace {

// A listener that records what it hears and may run an action from its onUpdate. Like every
// owner's listener it detaches itself before its own state goes.
class RecordingListener : public CUpdateListener {
public:
    ~RecordingListener() override { setNotifier(nullptr); }

    void onUpdate(const CUpdateRecord* record) override {
        ++calls;
        last = record;
        if (action) action(record);
    }

    int calls = 0;
    const CUpdateRecord* last = nullptr;
    std::function<void(const CUpdateRecord*)> action;
};

CUpdateRecord recordFor(uint64_t id) {
    CUpdateRecord record;
    record.subscriptionId = id;
    return record;
}

const void* keyOf(uint64_t id) {
    return reinterpret_cast<const void*>(uintptr_t(id));
}

} // namespace

TEST(UpdateNotifier, ListenersHearOnlyTheirId) {
    CUpdateNotifier notifier;
    RecordingListener a, b, zero;
    int object = 0; // a typical key: the address of the object of interest
    a.setNotifier(&notifier, &object);
    b.setNotifier(&notifier, &object);
    zero.setNotifier(&notifier, nullptr);
    EXPECT_EQ(a.getSubscriptionId(), uint64_t(reinterpret_cast<uintptr_t>(&object)));
    EXPECT_EQ(a.getNotifier(), &notifier);
    EXPECT_EQ(notifier.listenerCount(a.getSubscriptionId()), 2);

    const CUpdateRecord forObject = recordFor(a.getSubscriptionId());
    notifier.notifyListeners(&forObject);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(zero.calls, 0);
    EXPECT_EQ(a.last, &forObject);

    const CUpdateRecord forZero = recordFor(0);
    notifier.notifyListeners(&forZero);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(zero.calls, 1);

    // A null record counts as id 0 and is handed on as null.
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(zero.calls, 2);
    EXPECT_EQ(zero.last, nullptr);

    // An id nobody listens to reaches nobody.
    const CUpdateRecord forNobody = recordFor(12345);
    notifier.notifyListeners(&forNobody);
    EXPECT_EQ(a.calls + b.calls + zero.calls, 4);
}

TEST(UpdateNotifier, RecordsCarryNotifierFields) {
    struct CValueRecord : CUpdateRecord {
        double value = 0.0;
    };
    CUpdateNotifier notifier;
    RecordingListener listener;
    double heard = 0.0;
    listener.action = [&](const CUpdateRecord* r) { heard = static_cast<const CValueRecord*>(r)->value; };
    listener.setNotifier(&notifier, keyOf(3));
    CValueRecord record;
    record.sender = &notifier;
    record.subscriptionId = 3;
    record.value = 0.25;
    notifier.notifyListeners(&record);
    EXPECT_EQ(heard, 0.25);
    EXPECT_EQ(listener.last->sender, &notifier);
}

TEST(UpdateNotifier, ReattachingWithAnotherKeyMovesTheListener) {
    CUpdateNotifier notifier;
    RecordingListener listener;
    listener.setNotifier(&notifier, keyOf(1));
    listener.setNotifier(&notifier, keyOf(2));
    EXPECT_EQ(notifier.listenerCount(1), 0);
    EXPECT_EQ(notifier.listenerCount(2), 1);
    const CUpdateRecord one = recordFor(1), two = recordFor(2);
    notifier.notifyListeners(&one);
    EXPECT_EQ(listener.calls, 0);
    notifier.notifyListeners(&two);
    EXPECT_EQ(listener.calls, 1);
}

TEST(UpdateNotifier, MovingToAnotherNotifierLeavesTheFirst) {
    CUpdateNotifier first, second;
    RecordingListener listener;
    listener.setNotifier(&first, keyOf(4));
    listener.setNotifier(&second, keyOf(4));
    EXPECT_EQ(first.listenerCount(4), 0);
    EXPECT_EQ(second.listenerCount(4), 1);
    EXPECT_EQ(listener.getNotifier(), &second);
    listener.setNotifier(nullptr);
    EXPECT_EQ(second.listenerCount(4), 0);
    EXPECT_EQ(listener.getNotifier(), nullptr);
    // Detaching keeps the id the listener was attached under.
    EXPECT_EQ(listener.getSubscriptionId(), 4u);
}

TEST(UpdateNotifier, ClearNotifierAlsoLeavesALiveNotifier) {
    CUpdateNotifier notifier;
    RecordingListener listener;
    listener.setNotifier(&notifier, keyOf(0));
    listener.clearNotifier();
    EXPECT_EQ(listener.getNotifier(), nullptr);
    EXPECT_EQ(notifier.listenerCount(0), 0);
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(listener.calls, 0);
}

namespace {

// Maps text keys to small numbers, as a store maps item names to item identifiers.
class NamedNotifier : public CUpdateNotifier {
public:
    uint64_t getSubscriptionId(const void* key) override {
        const CString& name = *static_cast<const CString*>(key);
        return name == "alpha" ? 1 : name == "beta" ? 2 : 0;
    }
};

} // namespace

TEST(UpdateNotifier, SubscriptionIdComesFromTheNotifier) {
    NamedNotifier notifier;
    RecordingListener alpha, beta;
    const CString alphaKey("alpha"), betaKey("beta");
    alpha.setNotifier(&notifier, &alphaKey);
    beta.setNotifier(&notifier, &betaKey);
    EXPECT_EQ(alpha.getSubscriptionId(), 1u);
    EXPECT_EQ(beta.getSubscriptionId(), 2u);
    const CUpdateRecord two = recordFor(2);
    notifier.notifyListeners(&two);
    EXPECT_EQ(alpha.calls, 0);
    EXPECT_EQ(beta.calls, 1);
}

TEST(UpdateNotifier, NotifierDestroyedFirst) {
    auto listener = std::make_unique<RecordingListener>();
    {
        CUpdateNotifier notifier;
        listener->setNotifier(&notifier, keyOf(9));
        EXPECT_TRUE(CUpdateNotifier::isLive(&notifier));
    }
    // The listener is orphaned: it no longer has a notifier, and its destructor touches nothing
    // (the sanitizer builds check that).
    EXPECT_EQ(listener->getNotifier(), nullptr);
    EXPECT_EQ(listener->getSubscriptionId(), 9u);
    listener.reset();
}

TEST(UpdateNotifier, ListenerDestroyedFirst) {
    CUpdateNotifier notifier;
    RecordingListener kept;
    kept.setNotifier(&notifier, keyOf(5));
    {
        RecordingListener gone;
        gone.setNotifier(&notifier, keyOf(5));
        EXPECT_EQ(notifier.listenerCount(5), 2);
    }
    EXPECT_EQ(notifier.listenerCount(5), 1);
    const CUpdateRecord five = recordFor(5);
    notifier.notifyListeners(&five);
    EXPECT_EQ(kept.calls, 1);
}

TEST(UpdateNotifier, AttachingToADestroyedNotifierAttachesNowhere) {
    RecordingListener listener;
    listener.setNotifier(nullptr, keyOf(6));
    CUpdateNotifier* dead = new CUpdateNotifier();
    delete dead;
    EXPECT_FALSE(CUpdateNotifier::isLive(dead));
    listener.setNotifier(dead, keyOf(7));
    EXPECT_EQ(listener.getNotifier(), nullptr);
    // The id keeps its old value: the notifier was not there to give one.
    EXPECT_EQ(listener.getSubscriptionId(), 0u);

    // The pool hands the freed block to the next notifier of the same size, so this one usually
    // lives at the dead one's address. It is a different notifier: the listener is not in its set,
    // does not count as attached to it, and leaves it alone when it goes.
    CUpdateNotifier* reborn = new CUpdateNotifier();
    RecordingListener other;
    other.setNotifier(reborn, keyOf(0));
    EXPECT_EQ(listener.getNotifier(), nullptr);
    listener.setNotifier(nullptr);
    EXPECT_EQ(reborn->listenerCount(0), 1);
    reborn->notifyListeners(nullptr);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(listener.calls, 0);
    other.setNotifier(nullptr);
    delete reborn;
}

// --- Changes to the listener set during a notification --------------------------------------------

TEST(UpdateNotifier, ListenerDetachingOthersDuringTheWalk) {
    CUpdateNotifier notifier;
    RecordingListener a, b, c;
    RecordingListener* all[] = {&a, &b, &c};
    // Whichever listener is called first detaches the two others: they must not be called.
    for (RecordingListener* l : all) {
        l->setNotifier(&notifier, keyOf(0));
        l->action = [&, l](const CUpdateRecord*) {
            for (RecordingListener* other : all)
                if (other != l) other->setNotifier(nullptr);
        };
    }
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(a.calls + b.calls + c.calls, 1);
    EXPECT_EQ(notifier.listenerCount(0), 1);
}

TEST(UpdateNotifier, ListenerDestroyingOthersDuringTheWalk) {
    CUpdateNotifier notifier;
    std::vector<RecordingListener*> alive;
    int calls = 0;
    for (int i = 0; i < 12; ++i) {
        RecordingListener* l = new RecordingListener();
        l->setNotifier(&notifier, keyOf(0));
        l->action = [&, l](const CUpdateRecord*) {
            ++calls;
            // Destroys every other listener; a freed listener must never be called.
            std::vector<RecordingListener*> others;
            for (RecordingListener* other : alive)
                if (other != l) others.push_back(other);
            alive.assign(1, l);
            for (RecordingListener* other : others) delete other;
        };
        alive.push_back(l);
    }
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(notifier.listenerCount(0), 1);
    delete alive[0];
    EXPECT_EQ(notifier.listenerCount(0), 0);
}

TEST(UpdateNotifier, ListenerDetachingItselfAndAttachingAnother) {
    CUpdateNotifier notifier;
    RecordingListener once, steady, late;
    once.setNotifier(&notifier, keyOf(0));
    steady.setNotifier(&notifier, keyOf(0));
    once.action = [&](const CUpdateRecord*) {
        once.setNotifier(nullptr);
        late.setNotifier(&notifier, keyOf(0));
    };
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(steady.calls, 1);
    // Attached during the walk: it hears the next record, not this one.
    EXPECT_EQ(late.calls, 0);
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(steady.calls, 2);
    EXPECT_EQ(late.calls, 1);
}

TEST(UpdateNotifier, ManyListenersOnOneId) {
    // More listeners than a walk keeps without allocating.
    CUpdateNotifier notifier;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 40; ++i) {
        listeners.push_back(std::make_unique<RecordingListener>());
        listeners.back()->setNotifier(&notifier, keyOf(8));
    }
    const CUpdateRecord eight = recordFor(8);
    notifier.notifyListeners(&eight);
    for (const auto& l : listeners) EXPECT_EQ(l->calls, 1);
}

// --- Threads ------------------------------------------------------------------------------------

namespace {

// A listener owned by a test thread. Its owner detaches it before destroying it; a call that
// arrives after the detaching call returned would be a fault.
class StressListener : public CUpdateListener {
public:
    ~StressListener() override { setNotifier(nullptr); }
    void onUpdate(const CUpdateRecord* record) override {
        if (detached.load(std::memory_order_relaxed)) lateCalls.fetch_add(1);
        // Touch the owner's plain state: the sanitizer checks that calls are ordered with the
        // listener's construction and destruction.
        ++ownCalls;
        if (record) totalCalls.fetch_add(1, std::memory_order_relaxed);
    }
    void detach() {
        setNotifier(nullptr);
        detached.store(true, std::memory_order_relaxed);
    }

    int ownCalls = 0;
    std::atomic<bool> detached{false};
    static std::atomic<int> lateCalls;
    static std::atomic<int64_t> totalCalls;
};

std::atomic<int> StressListener::lateCalls{0};
std::atomic<int64_t> StressListener::totalCalls{0};

} // namespace

TEST(UpdateNotifier, NotifiersAndListenersDieInBothOrdersAcrossThreads) {
    constexpr int kRounds = 150;
    constexpr int kListenerThreads = 3;
    std::atomic<CUpdateNotifier*> current{nullptr};
    std::atomic<bool> done{false};

    // The publisher makes a notifier, notifies while the listener threads attach to it, and
    // destroys it while some listeners are still attached.
    std::thread publisher([&] {
        for (int round = 0; round < kRounds; ++round) {
            CUpdateNotifier* notifier = new CUpdateNotifier();
            current.store(notifier);
            // The last round goes on until some listener has been reached, so that a loaded
            // machine that starts the owner threads late still exercises delivery.
            const bool last = round == kRounds - 1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (int i = 0; i < 200 || (last && StressListener::totalCalls.load() == 0 &&
                                        std::chrono::steady_clock::now() < deadline);
                 ++i) {
                const CUpdateRecord record = recordFor(uint64_t(i % 3));
                notifier->notifyListeners(&record);
                if (i % 50 == 0) std::this_thread::yield();
            }
            current.store(nullptr);
            delete notifier;
        }
        done.store(true);
    });

    std::vector<std::thread> owners;
    for (int t = 0; t < kListenerThreads; ++t) {
        owners.emplace_back([&, t] {
            std::mt19937 random(uint32_t(t) * 7919u + 1u);
            std::vector<StressListener*> kept;
            while (!done.load()) {
                StressListener* listener = new StressListener();
                // The notifier may be destroyed between this read and the attachment.
                listener->setNotifier(current.load(), keyOf(random() % 3));
                if (random() % 4 == 0) listener->setNotifier(current.load(), keyOf(random() % 3));
                switch (random() % 3) {
                case 0: // listener first, detached explicitly
                    listener->detach();
                    delete listener;
                    break;
                case 1: // listener first, its destructor detaches it
                    delete listener;
                    break;
                default: // kept: its notifier will usually be gone when it dies
                    kept.push_back(listener);
                    break;
                }
                if (kept.size() > 64) {
                    for (StressListener* l : kept) delete l;
                    kept.clear();
                }
            }
            for (StressListener* l : kept) delete l;
        });
    }
    publisher.join();
    for (std::thread& owner : owners) owner.join();
    EXPECT_EQ(StressListener::lateCalls.load(), 0);
    EXPECT_GT(StressListener::totalCalls.load(), 0);
}

} // namespace updatenotifiertest
