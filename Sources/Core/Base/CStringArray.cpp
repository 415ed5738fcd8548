/*
 * Finds and removes texts by value: removal takes the index from the search, so duplicates go one
 * per call, lowest index first.
 */
#include "Core/Base/CStringArray.h"

namespace kel {

CString& CStringArray::addCStr(const char* text) {
    return addNew(text);
}

int32_t CStringArray::indexOf(const CString& text) const {
    const int32_t n = count();
    for (int32_t i = 0; i < n; ++i)
        if ((*this)[i].equals(text)) return i;
    return -1;
}

bool CStringArray::removeValue(const CString& text) {
    const int32_t i = indexOf(text);
    if (i < 0) return false;
    removeAt(i);
    return true;
}

} // namespace kel
