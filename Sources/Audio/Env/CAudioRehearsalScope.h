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

private:
    bool m_previous;
    static inline constinit thread_local bool t_active = false;
};

} // namespace kel
