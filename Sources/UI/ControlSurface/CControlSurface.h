// "ui:control-surface": the equaliser curve editor as the definitions create it. Everything lives
// in its levels (model, drawing, input); this class only closes the chain. Main thread only.
#pragma once

#include "UI/ControlSurface/CControlSurfaceEvents.h"

namespace kel {

class CControlSurface : public CControlSurfaceEvents {
public:
    CControlSurface() = default;           // [main thread]
    ~CControlSurface() override = default; // [main thread]
};

} // namespace kel
