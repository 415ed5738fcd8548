/*
 * Reads group 0 of a parameter's storage with a fallback to its defaults, rounds values to
 * integers, and fills the record for a whole-group write, leaving the storage itself unchanged.
 */
#include "Audio/Wrapper/WrapperParamValues.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <climits>
#include <cmath>

namespace kel::wrapper {

int32_t roundHalfAway(double v) {
    if (!std::isfinite(v)) return 0;
    const double r = std::round(v);
    // The limits are tested before the cast, because converting a double outside the int32 range
    // is undefined.
    if (r > 2147483647.0) return INT32_MAX;
    if (r < -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

double realAt(const CAudioParamStorage& s, int32_t e) {
    if (s.groupCount() > 0 && e < s.elementCount(0)) return s.value(0, e);
    const int32_t size = s.elementSize() > 0 ? s.elementSize() : 1;
    // Defaults lie in rows of size values and a row's first value is returned: 6 defaults of size
    // 2 make 3 rows, so e = 2 reads index 4 and e = 3 reads index 0.
    const int32_t rows = s.defaultCount() / size;
    if (rows <= 0) return 0.0;
    return s.defaultValues()[size_t(e < rows ? e : 0) * size_t(size)];
}

bool holdsValues(const CAudioParam* p) {
    return p && p->values().isFormatDefined() &&
           (p->values().groupCount() > 0 || p->values().defaultCount() > 0);
}

CAudioParamUpdate replacingUpdate(const CAudioParam& p, const double* values, int32_t count,
                                  const void* sender) {
    const CAudioParamStorage& s = p.values();
    CAudioParamUpdate u;
    u.group = 0;
    u.firstElement = 0;
    u.elementCount = count;
    u.replace = true;
    u.sender = sender;
    u.elementSize = s.elementSize();
    u.dataType = s.dataType();
    u.isSingleGroup = s.isSingleGroup();
    u.isSingleElement = s.isSingleElement();
    u.values = values;
    return u;
}

} // namespace kel::wrapper
