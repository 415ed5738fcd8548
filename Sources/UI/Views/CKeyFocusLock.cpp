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
    if (s.holder) release(s.holder);
    s.holder = window;
    if (window) window->takeKeyboardFocus();
}

void CKeyFocusLock::release(CWindowRenderer* window) {
    CKeyFocusState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.holder == window) s.holder = nullptr;
}

CWindowRenderer* CKeyFocusLock::holder() {
    CKeyFocusState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.holder;
}

} // namespace kel
