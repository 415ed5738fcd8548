// The input level of the control surface: mouse, wheel and keys, timers, CSV curves, reset and
// band stepping turn into calls of the model. Until those are built it answers the events the
// model subscribes to ("auto-scroll-timer" on every render tick, "perform-csv-load" and
// "perform-csv-save" from the file dialogs) without doing anything, and
// offers the gesture hold a press and a release will use. Main thread only.
#pragma once

#include "UI/ControlSurface/CControlSurfaceVisual.h"

namespace kel {

class CControlSurfaceEvents : public CControlSurfaceVisual {
public:
    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override = default;

    // The model's handlers, then "auto-scroll-timer". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // A render tick while nothing scrolls: nothing. [main thread]
    virtual CError* onAutoScrollTimer() { return nullptr; }
    // "perform-csv-load" / "perform-csv-save" with "path" and "filename": the curve's CSV files
    // are not read or written yet. [main thread]
    virtual CError* onPerformCsvLoad(CAttrMap&) { return nullptr; }
    virtual CError* onPerformCsvSave(CAttrMap&) { return nullptr; }
    // A button went down on the surface: the editable layers hold their notifications.
    // [main thread]
    void beginGestureHold() { deferLayerChanges(); }
    // The gesture ended: the hold is released after "unhold-time", or at once when a release is
    // already waiting. [main thread]
    CError* endGestureHold();
};

} // namespace kel
