// A small numbered set of palette colour names declared in the definitions ("ui:color-swatch"):
// controls that colour things by number look the number up here and ask the palette for the
// named colour. Its children with "is-color" true give the entries ("index" -> "color"); a later
// child of the same index replaces an earlier one. Filled once when its children are initialised.
// Main thread only.
#pragma once

#include "Core/Base/CMap.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CColorSwatch : public CObject {
public:
    CColorSwatch() = default;

    // CObject's initChilds, then the entries from the children. [main thread]
    CError* initChilds() override;

    // The colour name of a number, empty when the swatch has none. [main thread]
    CString colorName(int32_t index) const;
    const CMap<int32_t, CString>& colorsByIndex() const { return m_colorsByIndex; } // [main thread]

private:
    CMap<int32_t, CString> m_colorsByIndex;
};

} // namespace kel
