// A colour swatch shown as a dynamic list of colour chips ("ui:dynlist-color-swatch"): one item
// "[IMG=is.button#Color:<name>]" per swatch entry in ascending number order, the swatch number as
// the item's value; every list id shows the same items. A swatch that does not exist gives no
// items and is logged once. Main thread only.
#pragma once

#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CDynListObject.h"

namespace kel {

class CDynListColorSwatch : public CDynListObject {
public:
    CDynListColorSwatch() = default;

    // CObject's init, then the "color-swatch" reference. [main thread]
    CError* init() override;
    // One chip per swatch entry. [main thread]
    void getItems(int32_t listId, CStringArray& out) override;

private:
    CTarget<CColorSwatch*> m_swatchRef;
    bool m_reportedMissing = false;
};

} // namespace kel
