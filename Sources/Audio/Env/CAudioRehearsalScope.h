// Marks the current thread as rehearsing an instance's graph while it lives: the wrapper holds
// one while it runs the set-up's rehearsal on the main thread (no render call runs meanwhile).
// Inside it every bypass state of a container reads inactive, so that each child and link a state
// can take out is made, and producers of visual data build their records as though an editor
// listened: the memory of what an editor or a setting brings in later is then asked for once here,
// before the memory pool's headroom is measured, instead of on the render thread.
#pragma once

namespace kel {

class CAudioRehearsalScope {
public:
    // [main thread]
    CAudioRehearsalScope() : m_previous(t_active) { t_active = true; }
    ~CAudioRehearsalScope() { t_active = m_previous; }
    CAudioRehearsalScope(const CAudioRehearsalScope&) = delete;
    CAudioRehearsalScope& operator=(const CAudioRehearsalScope&) = delete;
    // Whether the current thread is inside a rehearsal. [any thread]
    static bool isActive() { return t_active; }

    // Inside a rehearsal, the graph at the largest extent a setting can give it while it plays:
    // the input router gives every host channel an internal channel and a channel group of its
    // own, and every stack runs as many stages as its parameter allows. What a later band count
    // or routing brings in is then built once here, and its memory is waiting on the pool's free
    // lists when the render thread builds it. [main thread]
    class CAtExtent {
    public:
        CAtExtent() : m_previous(t_extent) { t_extent = true; }
        ~CAtExtent() { t_extent = m_previous; }
        CAtExtent(const CAtExtent&) = delete;
        CAtExtent& operator=(const CAtExtent&) = delete;

    private:
        bool m_previous;
    };
    // Whether the current thread rehearses the graph at its extent. [any thread]
    static bool isAtExtent() { return t_extent; }

private:
    bool m_previous;
    static inline constinit thread_local bool t_active = false;
    static inline constinit thread_local bool t_extent = false;
};

} // namespace kel
