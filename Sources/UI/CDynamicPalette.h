// The editor's palette, the object "ui.palette" that root views find: it turns a colour name and
// a position in the colour's gradient into a colour ramp, and tells its listeners with
// "dynamic-palette-updated" when its colours change. So far it knows no colour of its own: every
// name gets the grey fallback colour and one log line, which is what a palette does for a name it
// does not have. Main thread; look-ups also from render workers while the main thread waits.
#pragma once

#include "Core/Objects/CObject.h"
#include "Other/CColor.h"

namespace kel {

class CDynamicPalette : public CObject {
public:
    CDynamicPalette() = default;
    ~CDynamicPalette() override = default;

    // CObject's init, then the fallback colour: grey (69, 69, 69) with gamma 0.5. [main thread]
    CError* init() override;

    // The ramp of a colour name at a position (0 to 1) of its gradient. A name the palette does
    // not have writes "Color not found: '<name>'" (with " // " and the palette's full name) and
    // gives the fallback colour. Never null; the ramp belongs to the palette and stays valid
    // while it exists. [main thread]
    CColor* getColor(const CString& name, double position);

    // The colour given for unknown names. [main thread]
    CColor* fallbackColor() { return &m_fallback; }

    // Tells the listeners that the colours changed. [main thread]
    CError* notifyUpdated() { return sendEventNoArgs("dynamic-palette-updated", false); }

private:
    CColor m_fallback;
};

} // namespace kel
