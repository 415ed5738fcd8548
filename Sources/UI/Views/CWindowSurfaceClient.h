// What a window object hears from its platform surface: each platform event's parameter set
// becomes an argument map (ints, doubles and texts set with their kind, so that flags read as
// booleans) and runs the named event on the window object. An error the event returns is logged
// line by line and goes no further: the platform has nobody to hand it to. Main thread only.
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Platform/PlatformInput.h"

namespace kel {

class CObject;

class CWindowSurfaceClient final : public platform::CSurfaceClient {
public:
    // The window object served, not owned; null drops every event. [main thread]
    explicit CWindowSurfaceClient(CObject* window) : m_window(window) {}

    // Runs the event on the window object: without arguments when the set is empty. [main thread]
    void surfaceEvent(const char* name, const platform::CEventParams& params) override;

    // Fills an argument map with the set's values (texts decoded from UTF-8). [main thread]
    static void toAttrMap(const platform::CEventParams& params, CAttrMap& map);

    CObject* window() const { return m_window; }           // [main thread]
    void setWindow(CObject* window) { m_window = window; } // [main thread]

private:
    CObject* m_window;
};

} // namespace kel
