/*
 * Rounds the first value of both sources and writes one flag derived from the pair.
 */
#include "Audio/Params/CAudioParamFilterBypass.h"

#include "Audio/Params/CAudioParamStorage.h"

#include <cmath>

namespace kel {

void CAudioParamFilterBypassOS::filter(const CAudioParamFilterAccess* sources, int32_t,
                                       const CAudioParamFilterAccess* destinations, int32_t,
                                       const CAudioParamUpdate& update,
                                       const CAudioParamChangeContext& context) {
    // kFormatGroup is tested separately, so a format write gets through whatever number that
    // constant has.
    if (update.group > 0 && update.group != CAudioParamUpdate::kFormatGroup) return;
    const double e = std::round(firstValue(sources[0]));
    const double f = std::round(firstValue(sources[1]));
    // Setting 1 with mode 2 gives 1.0; setting 0 with mode 2 gives 0.0.
    const double value = (e == 1.0 && f >= 0.0) || (e == 0.0 && f == 0.0) ? 1.0 : 0.0;
    writeSingleValue(destinations[0], update.group, value, update, context);
}

} // namespace kel
