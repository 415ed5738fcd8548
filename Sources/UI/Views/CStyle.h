// The editor's global look ("ui:style", the object "ui.style"): turns the three user settings
// (shadows, spotlight, textures, linked from "ui.global-data") and the three switch colours of the
// palette (flat panels, larger panel border, meter inner border) into the concrete values views
// link to: spreads, borders, opacities, hidden flags and colour names, written as attributes on
// itself. After each run it repaints every open window. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace kel {

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject {
public:
    CStyle() = default;
    ~CStyle() override = default;

    // CObject's init, then binds the palette (listening to "dynamic-palette-updated"), the three
    // switch colours and the window shared data. Does not apply: the inputs' values do. [main thread]
    CError* init() override;

    // Handlers: each runs apply. [main thread]
    virtual CError* attrUiFlatPanels();
    virtual CError* attrUiShadows();
    virtual CError* attrUiSpotlight();
    virtual CError* attrUiTextures();
    virtual CError* onPaletteUpdated();

    // Recomputes and writes every derived attribute in a fixed order (the first failing write
    // ends the run), then invalidates the root view of every open window. A switch colour the
    // palette lacks counts as off, except flat panels, which counts as on. [main thread]
    CError* apply();

    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    bool isSwitchOn(CTarget<CDynamicColor*>& color, bool whenMissing);

    CTarget<CDynamicColor*> m_flatPanelsColor;
    CTarget<CDynamicColor*> m_largerPanelBorderColor;
    CTarget<CDynamicColor*> m_meterInnerBorderColor;
    CTarget<CDynamicPalette*> m_palette;
    CTarget<CWindowSharedData*> m_windowSharedData;
};

} // namespace kel
