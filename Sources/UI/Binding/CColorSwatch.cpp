/*
 * Copies the flagged children into a number-to-name map once the base class has initialised them,
 * and answers later lookups from that map without going back to the children.
 */
#include "UI/Binding/CColorSwatch.h"

#include "Core/Base/CError.h"

#define KEL_SOURCE "UI/CColorSwatch"

namespace kel {

CError* CColorSwatch::initChilds() {
    if (CError* error = CObject::initChilds())
        return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    for (int32_t i = 0; i < children().count(); ++i) {
        CObject* child = children()[i];
        if (!child->getAttrBool("is-color")) continue;
        m_colorsByIndex.findOrInsert(child->getAttrInt("index"))->value = child->getAttrString("color");
    }
    return nullptr;
}

CString CColorSwatch::colorName(int32_t index) const {
    const auto* node = m_colorsByIndex.find(index);
    // A number without an entry gives an empty name, not an error.
    return node ? node->value : CString();
}

} // namespace kel
