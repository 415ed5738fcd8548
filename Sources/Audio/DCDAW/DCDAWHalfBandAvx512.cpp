// Built with AVX-512 F/DQ/VL and without fused multiply-add (see the library's CMake file).
#include "Audio/DCDAW/DCDAWHalfBandWide.h"

#include "Audio/DCDAW/DCDAWSimdAvx512.h"

#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "this unit is built for AVX-512 F, DQ and VL"
#endif

#include <immintrin.h>

namespace kel {

namespace {

using dcdaw::F64x8;

// The one-channel state block of n sections per chain: doubles [0, 2n) the coefficient pairs
// (a_i, b_i), double 2n chain B's output of the previous sample, then per signal j (0 = the input,
// j = the output of section j) four slots from 2n + 2 + 4j: slot 0 of chains A and B, slot 1 of
// chains A and B. The registers keep a channel's four values of one signal in that order, channel
// A in lanes 0-3 and channel B in lanes 4-7, so that they load and store as they lie.
template <int N>
struct Layout {
    static constexpr int32_t kPrevB = 2 * N;
    static constexpr int32_t kSlots = 2 * N + 2;
};

// The plain insert, extract and cast intrinsics pass an undefined source register that this
// compiler's uninitialised-use warning reports once inlined: the masked and zeroing forms below
// compile to the same instructions under full masks.
inline F64x8 joinChannels(const double* a, const double* b) {
    const __m512d low = _mm512_maskz_loadu_pd(0x0f, a);
    return {_mm512_mask_insertf64x4(low, dcdaw::kAll, low, _mm256_loadu_pd(b), 1)};
}

inline void splitChannels(F64x8 v, double* a, double* b) {
    _mm512_mask_storeu_pd(a, 0x0f, v.v);
    _mm256_storeu_pd(b, _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0x0f, v.v, 1));
}

// The signals of a chain pair, one register each. Named variables rather than an array: this
// compiler keeps an array of registers in memory too and stores it on every pass of a loop.
struct Signals {
    F64x8 z0, z1, z2, z3, z4, z5, z6, z7, z8;

    template <int J>
    F64x8& at() {
        static_assert(J >= 0 && J <= 8);
        if constexpr (J == 0)
            return z0;
        else if constexpr (J == 1)
            return z1;
        else if constexpr (J == 2)
            return z2;
        else if constexpr (J == 3)
            return z3;
        else if constexpr (J == 4)
            return z4;
        else if constexpr (J == 5)
            return z5;
        else if constexpr (J == 6)
            return z6;
        else if constexpr (J == 7)
            return z7;
        else
            return z8;
    }
};

// Sections I .. N of one sample pair: section I, the all-pass (a + z^-2) / (1 + a z^-2), on both
// slots of both chains, turns its input u (signal I - 1) into signal I.
template <int N, int I>
inline F64x8 sections(const F64x8* c, Signals& z, F64x8 u) {
    if constexpr (I > N) {
        z.at<N>() = u;
        return u;
    } else {
        const F64x8 next = c[I - 1] * (u - z.at<I>()) + z.at<I - 1>();
        z.at<I - 1>() = u;
        return sections<N, I + 1>(c, z, next);
    }
}

template <int N, int J = 0>
inline void loadSignals(Signals& z, const double* stateA, const double* stateB) {
    if constexpr (J <= N) {
        z.at<J>() = joinChannels(stateA + Layout<N>::kSlots + 4 * J, stateB + Layout<N>::kSlots + 4 * J);
        loadSignals<N, J + 1>(z, stateA, stateB);
    }
}

template <int N, int J = 0>
inline void storeSignals(Signals& z, double* stateA, double* stateB) {
    if constexpr (J <= N) {
        splitChannels(z.at<J>(), stateA + Layout<N>::kSlots + 4 * J, stateB + Layout<N>::kSlots + 4 * J);
        storeSignals<N, J + 1>(z, stateA, stateB);
    }
}

template <int N>
void halfBandPairs(double* outA, double* stateA, const double* inA, double* outB, double* stateB,
                   const double* inB, int32_t pairs) {
    using L = Layout<N>;
    if (pairs <= 0) return;
    // Section i's coefficient per lane: a_i for the lanes of chain A, b_i for those of chain B.
    F64x8 c[N];
    for (int32_t i = 0; i < N; ++i) {
        const double* ca = stateA + 2 * i;
        const double* cb = stateB + 2 * i;
        c[i] = F64x8::make(ca[0], ca[1], ca[0], ca[1], cb[0], cb[1], cb[0], cb[1]);
    }
    Signals z{};
    loadSignals<N>(z, stateA, stateB);
    // Lanes 3 and 7 of the previous chain outputs hold each channel's chain B output of the sample
    // before the pair.
    F64x8 previous = F64x8::make(0.0, 0.0, 0.0, stateA[L::kPrevB], 0.0, 0.0, 0.0, stateB[L::kPrevB]);

    // Each channel's even and odd sample, each twice (chains A and B of its slot); lanes 8-15 of a
    // two-register permutation name the second register.
    const __m512i spread = _mm512_set_epi64(9, 9, 8, 8, 1, 1, 0, 0);
    // Chain A of slots 0 and 1; chain B of the sample before each: the previous pair's slot 1 and
    // this pair's slot 0. Channel A in lanes 0 and 1, channel B in lanes 2 and 3 (lanes 4-7 repeat
    // them and are not stored).
    const __m512i pickA = _mm512_set_epi64(6, 4, 2, 0, 6, 4, 2, 0);
    const __m512i pickB = _mm512_set_epi64(13, 7, 9, 3, 13, 7, 9, 3);
    const F64x8 half = F64x8::splat(0.5);

    for (int32_t k = 0; k < pairs; ++k) {
        const __m512d xa = _mm512_maskz_loadu_pd(0x03, inA + 2 * k);
        const __m512d xb = _mm512_maskz_loadu_pd(0x03, inB + 2 * k);
        const F64x8 u = sections<N, 1>(c, z, F64x8{_mm512_permutex2var_pd(xa, spread, xb)});
        // y = 0.5 (A + B of the sample before), as the one-channel kernel forms it.
        const F64x8 a{_mm512_permutex2var_pd(u.v, pickA, u.v)};
        const F64x8 b{_mm512_permutex2var_pd(previous.v, pickB, u.v)};
        const F64x8 y = half * (a + b);
        _mm_storeu_pd(outA + 2 * k, _mm512_mask_extractf64x2_pd(_mm_setzero_pd(), 0x03, y.v, 0));
        _mm_storeu_pd(outB + 2 * k, _mm512_mask_extractf64x2_pd(_mm_setzero_pd(), 0x03, y.v, 1));
        previous = u;
    }

    storeSignals<N>(z, stateA, stateB);
    alignas(64) double last[8];
    previous.store(last);
    stateA[L::kPrevB] = last[3];
    stateB[L::kPrevB] = last[7];
}

} // namespace

const CDCDAWHalfBandPairs kDCDAWHalfBandPairsAvx512[8] = {
    halfBandPairs<1>, halfBandPairs<2>, halfBandPairs<3>, halfBandPairs<4>,
    halfBandPairs<5>, halfBandPairs<6>, halfBandPairs<7>, halfBandPairs<8>,
};

} // namespace kel
