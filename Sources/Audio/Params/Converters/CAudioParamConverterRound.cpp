/*
 * Rounds the base's linear mapping: in a range of 0 to 3, position 0.4 gives 1.2, hence 1.
 */
#include "Audio/Params/Converters/CAudioParamConverterRound.h"

namespace kel {

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, int32_t component,
                                                    double x) const {
    return roundHalfAway(CAudioParamConverter::normalizedToValue(info, component, x));
}

} // namespace kel
