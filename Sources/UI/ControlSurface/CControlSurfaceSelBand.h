// "ui:control-surface-selband": a strip whose buttons step the band selection forwards or
// backwards with wrap-around, through two UI parameters ".ui-param-band-count" and
// ".ui-param-band-sel" (the band's number from 1, 0 = none). Draws nothing of its own and ignores
// value changes. Main thread only.
#pragma once

#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CControlSurfaceSelBand : public CView, public CUIParamUpdateHandler {
public:
    CControlSurfaceSelBand() = default;
    ~CControlSurfaceSelBand() override = default;

    // The view's init; with "is-use-params" registers both parameters (required). [main thread]
    CError* init() override;
    // "sel-next" / "sel-prev": the next or previous band, wrapping; never fail. [main thread]
    virtual CError* onSelNext();
    virtual CError* onSelPrev();
    // The band after stepping sel by delta among count bands: 0 or below gives count, above
    // count gives 1. [any thread]
    static int32_t steppedBand(int32_t sel, int32_t delta, int32_t count);

    // The view's rows, then "sel-next" and "sel-prev". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    void stepSelection(int32_t delta);

    int32_t m_bandCountReg = -1;
    int32_t m_bandSelReg = -1;
};

} // namespace kel
