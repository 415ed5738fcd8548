/*
 * Collects the written group's pair numbers, sorts them and looks for two equal neighbours.
 */
#include "Audio/Params/CAudioParamFilterBypass.h"

#include "Audio/Params/CAudioParamStorage.h"

#include <algorithm>
#include <cmath>

namespace kel {

void CAudioParamFilterBypassMS::filter(const CAudioParamFilterAccess* sources, int32_t,
                                       const CAudioParamFilterAccess* destinations, int32_t,
                                       const CAudioParamUpdate& update,
                                       const CAudioParamChangeContext& context) {
    const CAudioParamStorage& pairs = *sources[0].values;
    // A format write has no group of its own to read, so group 0 stands in for it.
    const int32_t g = update.group == CAudioParamUpdate::kFormatGroup ? 0 : update.group;
    // Pair numbers are compared as rounded doubles, so no value is too large to count.
    CArray<double> used;
    if (g >= 0 && g < pairs.groupCount()) {
        for (int32_t e = 0; e < pairs.elementCount(g); ++e) {
            const double k = std::round(pairs.value(g, e));
            if (k >= 1.0) used.add(k);
        }
    }
    // Sorting brings equal numbers together, so comparing neighbours is enough: 2, 0, 1, 2 drops
    // the 0, becomes 1, 2, 2 and gives 0.0.
    std::sort(used.begin(), used.end());
    double value = 1.0;
    for (int32_t i = 1; i < used.count(); ++i) {
        if (used[i] == used[i - 1]) {
            value = 0.0;
            break;
        }
    }
    // Passes update.group, not g, so a format write stays one.
    writeSingleValue(destinations[0], update.group, value, update, context);
}

} // namespace kel
