/*
 * Paints a view's rectangle from entry 255 of its colour ramp, optionally at reduced opacity.
 */
#include "UI/Controls/CColorFill.h"

namespace kel {

void CColorFill::draw(CSectorMap::CTile* tile) {
    fillDrawRect(tile, 0, &fillColor, 255);
}

bool CColorFill::drawAtOpacity(CSectorMap::CTile* tile, double opacity) {
    return fillDrawRectAtOpacity(tile, 0, &fillColor, 255, opacity);
}

} // namespace kel
