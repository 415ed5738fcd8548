/*
 * Looks the swatch up anew on each request and turns its map into chips, so no copy of the colours
 * is kept here.
 */
#include "UI/Binding/CDynListColorSwatch.h"

#include "Core/Base/CError.h"

#define KEL_SOURCE "UI/CDynListColorSwatch"

namespace kel {

CError* CDynListColorSwatch::init() {
    if (CError* error = CObject::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 24), getFullName());
    m_swatchRef.init(this, CString::emptyString, CString::emptyString, nullptr, CString("color-swatch"));
    m_swatchRef.reportMissing = true;
    return nullptr;
}

void CDynListColorSwatch::getItems(int32_t listId, CStringArray& out) {
    // A list asked for often (every popup, every refresh) logs its missing swatch only once.
    m_swatchRef.reportMissing = !m_reportedMissing;
    CColorSwatch* swatch = m_swatchRef.resolve();
    if (!swatch) {
        // Stays set from here on, so later requests resolve the swatch with reporting off.
        m_reportedMissing = true;
        return;
    }
    int32_t k = 0;
    for (const auto* node = swatch->colorsByIndex().first(); node; node = node->next(), ++k) {
        // Position and number differ when the numbers have gaps: entries 2 and 5 become items 0
        // and 1 with values 2 and 5.
        itemState(listId, k).value = node->key;
        CString text("[IMG=is.button#Color:");
        text.append(node->value);
        text.append("]");
        out.add(text);
    }
}

} // namespace kel
