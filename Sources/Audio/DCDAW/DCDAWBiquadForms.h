// The output forms of the biquad kernels and the one-sample step they share, written once for
// every lane width: the IIR kernels and the band bank run exactly these operations, so that their
// lanes give bit for bit what the one-channel kernels give. [any thread] for every function here.
#pragma once

#include <cstdint>

namespace kel::dcdaw {

// Coefficients as the kernels use them: b0, b1, b2, -a1, -a2.
constexpr int32_t kBiquadCoefficients = 5;

// The output stages of the five biquad kernels: which coefficients each reads and its output
// from w (the new state), s1 and s2 (the two before). Written once for every lane width.
struct BiquadCommon {
    static constexpr bool kUses[kBiquadCoefficients] = {true, true, true, true, true};
    template <class V>
    static V output(const V* c, V w, V s1, V s2) {
        return c[1] * s1 + (c[2] * s2 + c[0] * w);
    }
};
struct BiquadLowPass { // b1 = 2 b0, b2 = b0
    static constexpr bool kUses[kBiquadCoefficients] = {true, false, false, true, true};
    template <class V>
    static V output(const V* c, V w, V s1, V s2) {
        return c[0] * ((w + (s1 + s1)) + s2);
    }
};
struct BiquadHighPass { // b1 = -2 b0, b2 = b0
    static constexpr bool kUses[kBiquadCoefficients] = {true, false, false, true, true};
    template <class V>
    static V output(const V* c, V w, V s1, V s2) {
        return c[0] * ((w - (s1 + s1)) + s2);
    }
};
struct BiquadBandPass { // b1 = 0, b2 = -b0
    static constexpr bool kUses[kBiquadCoefficients] = {true, false, false, true, true};
    template <class V>
    static V output(const V* c, V w, V, V s2) {
        return c[0] * (w - s2);
    }
};
struct BiquadNotch { // b2 = b0
    static constexpr bool kUses[kBiquadCoefficients] = {true, true, false, true, true};
    template <class V>
    static V output(const V* c, V w, V s1, V s2) {
        return c[0] * (w + s2) + c[1] * s1;
    }
};

// One sample of the direct-form-II filter, at any lane width.
template <class Shape, class V>
inline V biquadTick(const V* c, V x, V& s1, V& s2) {
    const V w = (c[3] * s1 + c[4] * s2) + x;
    const V y = Shape::output(c, w, s1, s2);
    s2 = s1;
    s1 = w;
    return y;
}

} // namespace kel::dcdaw
