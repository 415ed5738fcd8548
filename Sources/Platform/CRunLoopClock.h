// The time base of the main run loop. The process runs on the raw monotonic clock; tests replace
// it with a virtual clock that the loop moves forward itself, so timer behaviour can be checked
// without sleeping and without depending on how busy the machine is.
// now() may be read from any thread; a virtual clock is moved by the loop's thread or by a test.
#pragma once

#include <atomic>

namespace kel {

class CRunLoopClock {
public:
    virtual ~CRunLoopClock() = default; // [main thread]

    // Seconds since an arbitrary origin; never decreases. [any thread]
    virtual double now() const = 0;
    // A virtual clock jumps to deadline (when it lies ahead) and returns true; a real clock returns
    // false and the loop waits in real time instead. [main thread]
    virtual bool advanceTo(double deadline) = 0;
};

// The raw monotonic clock of the machine.
class CMonotonicClock : public CRunLoopClock {
public:
    double now() const override;                      // [any thread]
    bool advanceTo(double) override { return false; } // [main thread]
    static CMonotonicClock& instance();               // [any thread]
};

// A clock that only moves when told to, by a test or by the run loop that waits on it.
class CVirtualClock : public CRunLoopClock {
public:
    explicit CVirtualClock(double start = 0.0) : m_now(start) {} // [main thread]

    double now() const override { return m_now.load(std::memory_order_acquire); } // [any thread]
    // Moves to deadline when it lies ahead; never goes back. [any thread]
    bool advanceTo(double deadline) override;
    // Moves forward by seconds (negative values are ignored). [any thread]
    void advance(double seconds) {
        if (seconds > 0.0) advanceTo(now() + seconds);
    }

private:
    std::atomic<double> m_now;
};

} // namespace kel
