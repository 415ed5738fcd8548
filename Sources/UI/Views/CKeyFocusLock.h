// The one process-wide record of which window object owns the keyboard: its content surface
// takes the platform's keyboard focus, and keys typed in any editor's surface go to it. Shared by
// every editor of the process, so focusing a view in one instance's editor takes the keyboard
// from another instance's window. Guarded by a recursive mutex because releasing the old holder
// inside acquire locks it again; only the main thread changes it.
#pragma once

namespace kel {

class CWindowRenderer;

class CKeyFocusLock {
public:
    // Makes window the holder and gives its content surface the focus; nothing when it already
    // holds the keyboard. [main thread]
    static void acquire(CWindowRenderer* window);
    // Clears the holder when it is window, and its content surface hands the platform's focus
    // back to where it came from. [main thread]
    static void release(CWindowRenderer* window);
    // The holder, or null. [any thread, not audio]
    static CWindowRenderer* holder();
};

} // namespace kel
