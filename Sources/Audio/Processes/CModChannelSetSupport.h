// What the processes that work on whole channel sets (the mid/side coder and the channel router)
// share: reading a slot's stored element without falling back to defaults, a rounded whole-number
// reading, and handing a block buffer to every destination of a leaf process.
// [audio thread] for every function of this header.
#pragma once

#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <cmath>
#include <cstdint>

namespace kel {

// The value the storage holds at (group, element), following the single-group and
// single-element rules; false when it holds none there (no storage, no values, or too few
// elements). Defaults are not consulted: a channel without its own entry is left alone.
inline bool modStoredValue(const CAudioParamStorage* storage, int32_t group, int32_t element, double* out) {
    if (!storage || !storage->isFormatDefined()) return false;
    const int32_t g = storage->isSingleGroup() ? 0 : group;
    const int32_t e = storage->isSingleElement() ? 0 : element;
    if (g < 0 || g >= storage->groupCount() || e < 0 || e >= storage->elementCount(g)) return false;
    *out = storage->value(g, e);
    return true;
}

// A whole number, halves away from zero; 0 for NaN and values beyond int32.
inline int32_t modRounded(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
    return int32_t(std::round(v));
}

// Delivers buffer under code to every destination of a leaf process. owned: the caller's
// reference goes with it (released when there is no destination); otherwise the buffer belongs
// to someone else (an input port) and each destination gets a reference of its own.
inline void modHandOut(const CAudioProcessBase& process, int32_t code, double* buffer, bool owned) {
    int32_t d = process.destinationCount();
    if (d > kAudioMaxDestinations) d = kAudioMaxDestinations;
    if (owned && d == 0) {
        CBlockBufferPool::release(buffer);
        return;
    }
    for (int32_t k = owned ? 1 : 0; k < d; ++k) CBlockBufferPool::addRef(buffer);
    for (int32_t k = 0; k < d; ++k) process.destinationConnection(k)->deliver(code, buffer);
}

// Tells every destination of a leaf process the current block's length.
inline void modSetDestinationLength(const CAudioProcessBase& process, int32_t frames) {
    int32_t d = process.destinationCount();
    if (d > kAudioMaxDestinations) d = kAudioMaxDestinations;
    for (int32_t k = 0; k < d; ++k) process.destinationConnection(k)->blockLength = frames;
}

} // namespace kel
