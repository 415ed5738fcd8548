// The editor-wide window state, the object "ui.window-shared-data" that every view finds when it
// is initialised. This is the part the views use so far: the window clock that views read through
// getTime, the input state, the list of active drags and the popup counter. The windows keep the
// clock current (it is refreshed at each tick of a render timer and at each paint).
// Main thread only.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CDragInfo;

// Modifier keys, mouse buttons and the pointer position in screen points.
struct CInputState {
    bool isShift = false;
    bool isCtrl = false;
    bool isAlt = false;
    bool isCmd = false;
    uint32_t buttons = 0; // bit n: button n held
    double x = 0.0;
    double y = 0.0;
};

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    ~CWindowSharedData() override = default;

    // Seconds since the library was loaded, as last refreshed by a window. [main thread]
    double getTimeStamp() const { return m_timeStamp; }
    // Sets the clock: the windows with the raw monotonic clock, tests with any value.
    // [main thread]
    void setTimeStamp(double seconds) { m_timeStamp = seconds; }
    // Reads the raw monotonic clock into the time stamp. [main thread]
    void refreshTimeStamp();

    CInputState& inputState() { return m_input; }           // [main thread]
    CArray<CDragInfo*>& activeDrags() { return m_drags; }   // [main thread]
    int32_t popupCounter() const { return m_popupCounter; } // [main thread]
    // One more popup opened by a view; returns the new count. [main thread]
    int32_t nextPopup() { return ++m_popupCounter; }

private:
    CInputState m_input;
    CArray<CDragInfo*> m_drags; // not owned: each drag belongs to its control
    double m_timeStamp = 0.0;
    int32_t m_popupCounter = 0;
};

} // namespace kel
