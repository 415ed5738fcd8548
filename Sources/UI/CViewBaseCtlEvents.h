// The third layer of every view: mouse, keyboard and focus events. So far it holds the layer's
// place in the chain: its initialisation, its registration and the one event the lower layers
// run on a view, "mouse-exit" (a view that becomes disabled leaves the hover), which does
// nothing here yet.
// Main thread only.
#pragma once

#include "UI/CViewBaseState.h"

namespace kel {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    CViewBaseCtlEvents() = default;
    ~CViewBaseCtlEvents() override = default;

    // The state layer's handlers, then "mouse-exit". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The state layer's init. [main thread]
    CError* init() override;

    // Event "mouse-exit": the pointer left the view, or the view was disabled. [main thread]
    virtual CError* onMouseExit();
};

} // namespace kel
