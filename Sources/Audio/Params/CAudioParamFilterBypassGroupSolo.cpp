/*
 * Scans the first element of the source's groups and sends the resulting flag on through
 * writeSingleValue.
 */
#include "Audio/Params/CAudioParamFilterBypass.h"

#include "Audio/Params/CAudioParamStorage.h"

namespace kel {

void CAudioParamFilterBypassGroupSolo::filter(const CAudioParamFilterAccess* sources, int32_t,
                                              const CAudioParamFilterAccess* destinations, int32_t,
                                              const CAudioParamUpdate& update,
                                              const CAudioParamChangeContext& context) {
    const CAudioParamStorage& solo = *sources[0].values;
    double value = 1.0;
    // Other groups count as well as the written one: clearing one solo must not raise the switch
    // while another group is still soloed.
    for (int32_t g = 0; g < solo.groupCount(); ++g) {
        if (solo.elementCount(g) > 0 && solo.value(g, 0) >= 0.5) {
            value = 0.0;
            break;
        }
    }
    writeSingleValue(destinations[0], 0, value, update, context);
}

} // namespace kel
