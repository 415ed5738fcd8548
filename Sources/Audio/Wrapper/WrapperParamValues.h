// Reads and writes of the wrapper's own parameters (the routing set, the window size): an element
// of group 0 with its default beyond the stored ones, the rounding the routing is compared with,
// and the one update that replaces group 0. Shared by the wrapper's host-configuration and state
// code; the callers hold the parameter's lock where they read its values.
#pragma once

#include "Audio/Params/CAudioParamUpdate.h"

#include <cstdint>

namespace kel {

class CAudioParam;
class CAudioParamStorage;

namespace wrapper {

// Nearest integer, halves away from zero; 0 for a value that is not finite, the int32 limits
// beyond them. [any thread]
int32_t roundHalfAway(double v);
// Element e of group 0 of a real storage, its default beyond the stored elements (the first
// default when there are fewer defaults than e). [main thread]
double realAt(const CAudioParamStorage& storage, int32_t e);
// The parameter exists, has a format and holds stored or default values. [main thread]
bool holdsValues(const CAudioParam* param);
// One update of group 0 from element 0 that replaces the group's elements, in the storage's
// format; values must outlive the update. [main thread]
CAudioParamUpdate replacingUpdate(const CAudioParam& param, const double* values, int32_t count,
                                  const void* sender);

} // namespace wrapper
} // namespace kel
