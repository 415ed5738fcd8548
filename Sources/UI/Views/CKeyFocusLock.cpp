#include "UI/Views/CKeyFocusLock.h"

#include "UI/Views/CWindowRenderer.h"

#include <mutex>

namespace kel {

namespace {

struct CKeyFocusState {
    std::recursive_mutex mutex;
    CWindowRenderer* holder = nullptr; // not owned
};

CKeyFocusState& state() {
    static CKeyFocusState s;
    return s;
}

} // namespace

void CKeyFocusLock::acquire(CWindowRenderer* window) {
    CKeyFocusState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.holder == window) return;
    // The keyboard passes straight to the new holder: the platform's focus is not handed back to
    // the host on the way.
    s.holder = window;
    if (window) window->takeKeyboardFocus();
}

void CKeyFocusLock::release(CWindowRenderer* window) {
    CKeyFocusState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!window || s.holder != window) return;
    s.holder = nullptr;
    // Keys now belong to the host again: the platform's focus goes back where it came from.
    window->releaseKeyboardFocus();
}

CWindowRenderer* CKeyFocusLock::holder() {
    CKeyFocusState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.holder;
}

} // namespace kel
