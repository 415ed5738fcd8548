/*
 * Files item children into a table by number and hands out the generator stored at a given number.
 * Each item resolves its generator and reads its index in init; initChilds relies on those values
 * when it builds the table, and getGen only reads it.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterGenArray"

namespace kel {

CError* CAudioFilterGenArrayItem::init() {
    KEL_TRY(CObject::init());
    if (!dynamic_cast<CAudioFilterGenArray*>(parent()))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class "
                    "parent expected."));
    KEL_TRY(findObjectByAttr(generator, CString("fltgen"), true));
    index = getAttrInt("index");
    return nullptr;
}

CError* CAudioFilterGenArray::initChilds() {
    KEL_TRY(CObject::initChilds());
    m_items.clear();
    for (CObject* child : children()) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child);
        if (!item || item->index < 0) continue;
        while (m_items.count() <= item->index) m_items.add(nullptr);
        // An item with index 3 that comes first grows the table to four slots, with 0 to 2 left
        // null; getGen answers null for such gaps.
        m_items[item->index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(int32_t index) const {
    if (index < 0 || index >= m_items.count() || !m_items[index]) return nullptr;
    return m_items[index]->generator;
}

} // namespace kel
