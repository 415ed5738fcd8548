// What the small DSP modules share: reading a bound parameter for the module's group and element,
// the one-pole smoothing coefficient, the "differs from one" test of gains, and the buffer moves
// of a block (a new pool buffer of the block length, an input passed through by reference, the
// channel of a further input port). Everything here runs where the modules run.
// [audio thread] for every function of this header.
#pragma once

#include "Audio/Env/CAudioChannelDesc.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Base/KelAssert.h"

#include <cmath>
#include <cstdint>

namespace kel {

// The machine epsilon of doubles, with which gains are told apart from one.
constexpr double kModEpsilon = 2.2204461e-16;

// The value of a bound storage for a group and element: the stored value; else the storage's
// default row for that element (row 0 beyond the rows); else fallback, the module's own default
// (no storage bound, or one without values and defaults).
inline double modParamValue(const CAudioParamStorage* storage, int32_t group, int32_t element,
                            double fallback) {
    if (!storage) return fallback;
    const int32_t g = storage->isSingleGroup() ? 0 : group;
    const int32_t e = storage->isSingleElement() ? 0 : element;
    if (g >= 0 && g < storage->groupCount() && e >= 0 && e < storage->elementCount(g))
        return storage->value(g, e);
    const int32_t size = storage->elementSize() > 0 ? storage->elementSize() : 1;
    const int32_t rows = storage->defaultCount() / size;
    if (rows == 0) return fallback;
    const int32_t row = e >= 0 && e < rows ? e : 0;
    return storage->defaultValues()[size_t(row) * size_t(size)];
}

// The value of a module's bound storage for the module's own group and element.
inline double modParamValue(const CAudioModule& module, const CAudioParamStorage* storage, double fallback) {
    return modParamValue(storage, module.group, module.elementIndex, fallback);
}

// Whether a gain is really different from unity: |v - 1| > |v| * eps + eps. A gain that fails the
// test is applied as exactly one, so the signal is shared instead of scaled.
inline bool modDiffersFromOne(double v) {
    return std::fabs(v - 1.0) > std::fabs(v) * kModEpsilon + kModEpsilon;
}

// Whole number of a real-valued selection, halves away from zero.
inline int32_t modRoundedSelection(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
    return int32_t(std::round(v));
}

// The coefficient k of a one-pole follower y <- y + k * (x - y) whose response is 3 dB down at
// the angular frequency w (radians per sample): k = (c - 1) + sqrt((2 - c)^2 - 1), c = cos w.
// k is one minus the pole; at w = 0 it is 0 (the follower holds). Written with q = 1 - c =
// 2 sin^2(w / 2), since (2 - c)^2 - 1 = q (2 + q): the same value, but long time constants (c a
// hair below 1) no longer lose most of their digits to the cancellation in c - 1.
inline double modOnePoleCoefficient(double w) {
    const double half = std::sin(w / 2.0);
    const double q = 2.0 * half * half;
    return std::sqrt(q * (2.0 + q)) - q;
}

// The coefficient of a follower with time constant t seconds at rate fs: its 3 dB frequency is
// 1 / t Hz, so w = 2 pi / (t * fs).
inline double modSmoothingCoefficient(double seconds, double rate) {
    return modOnePoleCoefficient(2.0 * 3.141592653589793 / (seconds * rate));
}

// The buffer of input i this block. The module has that input.
inline double* modInputBuffer(const CAudioModule& module, int32_t i) {
    KEL_ASSERT(i >= 0 && i < module.inputCount && module.inputSlots[i] && *module.inputSlots[i]);
    return (*module.inputSlots[i])->buffer;
}

// The buffer behind a slot of a further port this block, or null when the slot is missing or its
// channel carries nothing this block.
inline double* modSlotBuffer(CAudioChannelDesc* const* slot) {
    return slot && *slot ? (*slot)->buffer : nullptr;
}

// A new pool buffer for one block of the module (reference count 1).
inline double* modNewBuffer(const CAudioModule& module) {
    KEL_ASSERT(module.bufferPool != nullptr);
    const int32_t frames = module.blockLength > 0 ? module.blockLength : 1;
    return module.bufferPool->acquire(frames * int32_t(sizeof(double)));
}

// Output j becomes buffer itself with one more holder: the signal passes without a copy.
inline void modPassThrough(CAudioModule& module, int32_t j, double* buffer) {
    CBlockBufferPool::addRef(buffer);
    module.outputs[j].buffer = buffer;
}

// The slot of port portKey's channel that goes with the module's input 0 (same channel, else the
// port's last channel of the same group), or null. The module has an owner.
inline CAudioChannelDesc* const* modFindSideChannel(const CAudioModule& module, int32_t portKey) {
    KEL_ASSERT(module.owner != nullptr);
    if (module.inputCount < 1) return nullptr;
    CAudioChannelDesc* const* result = nullptr;
    CAudioChannelDesc* const* reference = module.inputSlots[0];
    module.owner->getInputChannels(&result, &reference, 1, portKey);
    return result;
}

// Registers slot index with the module's changed byte and binds its value storage.
inline void modRegisterSlot(CAudioModule& module, int32_t index, uint8_t* changed,
                            const CAudioParamStorage*& value) {
    KEL_ASSERT(module.owner != nullptr);
    if (module.changedFlags.count() <= index) module.setChangedFlagSlots(index + 1);
    module.changedFlags[index] = changed;
    regModuleParam(*module.owner, index, value);
}

} // namespace kel
