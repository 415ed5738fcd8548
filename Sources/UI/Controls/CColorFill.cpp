#include "UI/Controls/CColorFill.h"

namespace kel {

void CColorFill::draw(CSectorMap::CTile* tile) {
    fillDrawRect(tile, 0, &fillColor, 255);
}

} // namespace kel
