// Direct complex transforms of 8, 16, 32 and 64 points, Avx form: straight-line kernels
// with two neighbouring points per 256-bit vector (re, im, re, im) and every twiddle a
// constant of their own. The real transforms of orders 5, 6 and 7 run on the 16-, 32- and
// 64-point kernels; the 8-point ones fill their slots of the kernel tables.
//
// Forward and inverse differ only in sigma (-1 forward, +1 inverse): the quarter turn
// R(z) = sigma*i*z (an exchange of the parts and an exclusive or) and the twiddle product
// T(z, theta) = z*e^(sigma*i*theta), formed as z*(c, c) plus (forward) or minus (inverse)
// exchange(z)*(s, -s). Shapes:
// - 8 points: radix 2, decimation in time; the 4-point butterflies of the even and the odd
//   points run in the two halves of the same vectors, then all four odd outputs are
//   twiddled (the factors 1 and sigma*i included) and combined with the even ones;
// - 16 points: 4 x 4, the 4-point butterflies over n = t + 4*n2, the twiddles of angle
//   2*pi*t*k/16, the 4-point butterflies over t;
// - 32 points: 4 x 8 as in the 128-bit kernel, lane for lane, so its unscaled outputs have
//   the same bits in every variant;
// - 64 points: 8 x 8, the 8-point block over n2, the twiddles of angle 2*pi*n1*k2/64, the
//   8-point block over n1.
// The vectors pair neighbouring points of the first stage (n1, n1 + 1) through the first
// butterflies and the twiddles, so the lane of n1 = 0 is multiplied by its exact factor 1;
// one exchange of 128-bit halves then pairs (k2, k2 + 1) for the second stage, whose
// outputs are neighbours in memory. The scaled kernels multiply every input by the scale
// as it is loaded. Every kernel reads all of its input before its first store (src may
// equal dst); both addresses 32-byte aligned move whole vectors, any other 8-byte
// alignment moves 16-byte halves with the same arithmetic.
#define KEL_FFT_BODY bodyAvx // before any include of the shared bodies
#include "FFT/FftAvxKernels.h"
#include "FFT/FftDirectComplex.h"
#include "FFT/FftSimdAvx.h"

namespace kel::fftimpl::bodyAvx {

namespace {

using V = __m256d;

// A twiddle vector pair for the points of angles j1*pi/32 and j2*pi/32: (c1, c1, c2, c2)
// and (s1, -s1, s2, -s2), from the kernels' constant set.
struct alignas(32) TwiddleAvx {
    double c[4];
    double s[4];
};
constexpr TwiddleAvx twiddleOfAvx(int j1, int j2) {
    double c1 = 0, s1 = 0, c2 = 0, s2 = 0;
    Angle32::of(j1, c1, s1);
    Angle32::of(j2, c2, s2);
    return {{c1, c1, c2, c2}, {s1, -s1, s2, -s2}};
}

// The twiddles of a first stage of pairs p (points n1 = 2p, 2p + 1) and second-stage index
// k (1 .. K-1), angle (n1 * k * unit) * pi/32.
template <int Pairs, int K, int Unit>
struct TwiddleGridAvx {
    TwiddleAvx w[Pairs][K];
    constexpr TwiddleGridAvx() : w() {
        for (int p = 0; p < Pairs; ++p)
            for (int k = 0; k < K; ++k) w[p][k] = twiddleOfAvx(Unit * 2 * p * k, Unit * (2 * p + 1) * k);
    }
};
constexpr TwiddleGridAvx<2, 4, 4> grid16Avx{};
constexpr TwiddleGridAvx<4, 4, 2> grid32Avx{};
constexpr TwiddleGridAvx<4, 8, 1> grid64Avx{};
constexpr TwiddleAvx eighth01Avx = twiddleOfAvx(0, 8);   // 2 pi k/8 for k = 0, 1
constexpr TwiddleAvx eighth23Avx = twiddleOfAvx(16, 24); // k = 2, 3

alignas(32) constexpr double sqrtHalfAvx[4] = {fftSqrtHalf, fftSqrtHalf, fftSqrtHalf, fftSqrtHalf};

template <bool Inverse>
struct PairOpsAvx {
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V exchange(V z) { return _mm256_permute_pd(z, 0x5); }

    // R(a, b) = (b, -a) forward, (-b, a) inverse.
    static V rot(V z) {
        const V mask = Inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
        return _mm256_xor_pd(exchange(z), mask);
    }
    static V twiddle(V z, const TwiddleAvx& w) {
        const V p = _mm256_mul_pd(z, _mm256_load_pd(w.c));
        const V q = _mm256_mul_pd(exchange(z), _mm256_load_pd(w.s));
        return Inverse ? sub(p, q) : add(p, q);
    }

    // U0 = t0 + t2, U1 = t1 + R(t3), U2 = t0 - t2, U3 = t1 - R(t3).
    static void butterfly4(V& u0, V& u1, V& u2, V& u3) {
        const V t0 = add(u0, u2), t1 = sub(u0, u2), t2 = add(u1, u3), t3 = rot(sub(u1, u3));
        u0 = add(t0, t2);
        u1 = add(t1, t3);
        u2 = sub(t0, t2);
        u3 = sub(t1, t3);
    }

    // The 8-point block (radix 2, decimation in frequency) over y[0], y[s], .. y[7s],
    // outputs in natural order into X: the 4-point butterfly of the sums for the even
    // outputs; the odd ones from the differences, with sqrt(1/2) applied before any sum.
    static void block8(const V* y, int s, V* X) {
        V a0 = add(y[0], y[4 * s]), a1 = add(y[s], y[5 * s]), a2 = add(y[2 * s], y[6 * s]),
          a3 = add(y[3 * s], y[7 * s]);
        butterfly4(a0, a1, a2, a3);
        X[0] = a0, X[2] = a1, X[4] = a2, X[6] = a3;
        const V h = _mm256_load_pd(sqrtHalfAvx);
        const V d0 = sub(y[0], y[4 * s]), d1 = sub(y[s], y[5 * s]), d2 = sub(y[2 * s], y[6 * s]);
        const V u1 = _mm256_mul_pd(h, d1), u3 = _mm256_mul_pd(h, sub(y[7 * s], y[3 * s]));
        const V P = add(u1, u3), Q = sub(u1, u3);
        const V ep = add(d0, P), em = sub(d0, P), fp = rot(add(d2, Q)), fm = rot(sub(d2, Q));
        X[1] = add(ep, fp), X[7] = sub(ep, fp);
        X[3] = sub(em, fm), X[5] = add(em, fm);
    }
};

// Two neighbouring points per access: one 32-byte access, or two 16-byte halves.
template <bool Aligned>
inline V loadPairAvx(const double* p) {
    if constexpr (Aligned)
        return _mm256_load_pd(p);
    else
        return SimdAvx::loadHalves(p, p + 2);
}
template <bool Aligned>
inline void storePairAvx(double* p, V v) {
    if constexpr (Aligned)
        _mm256_store_pd(p, v);
    else
        SimdAvx::storeHalves(p, p + 2, v);
}

// The N/2 pairs of the input, scaled when asked.
template <int Pairs, bool Aligned>
inline void loadAllAvx(const double* src, const double* scale, V* x) {
    for (int i = 0; i < Pairs; ++i) x[i] = loadPairAvx<Aligned>(src + 4 * i);
    if (scale) {
        const V f = _mm256_set1_pd(*scale);
        for (int i = 0; i < Pairs; ++i) x[i] = _mm256_mul_pd(x[i], f);
    }
}

// (a0, b0) and (a1, b1) from a = (a0, a1) and b = (b0, b1).
inline void exchangeHalvesAvx(V a, V b, V& first, V& second) {
    first = _mm256_permute2f128_pd(a, b, 0x20);
    second = _mm256_permute2f128_pd(a, b, 0x31);
}

template <bool Inverse, bool Aligned>
inline void complex8Avx(const double* src, double* dst, const double* scale) {
    using O = PairOpsAvx<Inverse>;
    V x[4];
    loadAllAvx<4, Aligned>(src, scale, x);
    O::butterfly4(x[0], x[1], x[2], x[3]); // even points in the low halves, odd in the high
    V E01, O01, E23, O23;
    exchangeHalvesAvx(x[0], x[1], E01, O01);
    exchangeHalvesAvx(x[2], x[3], E23, O23);
    const V z01 = O::twiddle(O01, eighth01Avx), z23 = O::twiddle(O23, eighth23Avx);
    storePairAvx<Aligned>(dst, O::add(E01, z01));
    storePairAvx<Aligned>(dst + 4, O::add(E23, z23));
    storePairAvx<Aligned>(dst + 8, O::sub(E01, z01));
    storePairAvx<Aligned>(dst + 12, O::sub(E23, z23));
}

template <bool Inverse, bool Aligned>
inline void complex16Avx(const double* src, double* dst, const double* scale) {
    using O = PairOpsAvx<Inverse>;
    V x[8];
    loadAllAvx<8, Aligned>(src, scale, x);
    V Z[4][2]; // [t][q]: (Y[t][2q], Y[t][2q + 1])
    for (int p = 0; p < 2; ++p) {
        V y[4] = {x[p], x[p + 2], x[p + 4], x[p + 6]}; // pairs (t, t + 1), t = 2p
        O::butterfly4(y[0], y[1], y[2], y[3]);
        for (int k = 1; k < 4; ++k) y[k] = O::twiddle(y[k], grid16Avx.w[p][k]);
        for (int q = 0; q < 2; ++q) exchangeHalvesAvx(y[2 * q], y[2 * q + 1], Z[2 * p][q], Z[2 * p + 1][q]);
    }
    V X[2][4];
    for (int q = 0; q < 2; ++q) {
        X[q][0] = Z[0][q], X[q][1] = Z[1][q], X[q][2] = Z[2][q], X[q][3] = Z[3][q];
        O::butterfly4(X[q][0], X[q][1], X[q][2], X[q][3]);
    }
    for (int m = 0; m < 4; ++m)
        for (int q = 0; q < 2; ++q) storePairAvx<Aligned>(dst + 2 * (2 * q + 4 * m), X[q][m]);
}

template <bool Inverse, bool Aligned>
inline void complex32Avx(const double* src, double* dst, const double* scale) {
    using O = PairOpsAvx<Inverse>;
    V x[16];
    loadAllAvx<16, Aligned>(src, scale, x);
    V Z[8][2]; // [n1][q]: (Y[n1][2q], Y[n1][2q + 1])
    for (int p = 0; p < 4; ++p) {
        V y[4] = {x[p], x[p + 4], x[p + 8], x[p + 12]}; // pairs (n1, n1 + 1), n1 = 2p
        O::butterfly4(y[0], y[1], y[2], y[3]);
        for (int k = 1; k < 4; ++k) y[k] = O::twiddle(y[k], grid32Avx.w[p][k]);
        for (int q = 0; q < 2; ++q) exchangeHalvesAvx(y[2 * q], y[2 * q + 1], Z[2 * p][q], Z[2 * p + 1][q]);
    }
    V X[2][8];
    for (int q = 0; q < 2; ++q) O::block8(&Z[0][q], 2, X[q]);
    for (int k1 = 0; k1 < 8; ++k1)
        for (int q = 0; q < 2; ++q) storePairAvx<Aligned>(dst + 2 * (2 * q + 4 * k1), X[q][k1]);
}

template <bool Inverse, bool Aligned>
inline void complex64Avx(const double* src, double* dst, const double* scale) {
    using O = PairOpsAvx<Inverse>;
    V x[32];
    loadAllAvx<32, Aligned>(src, scale, x);
    V Z[8][4]; // [n1][q]: (Y[n1][2q], Y[n1][2q + 1])
    for (int p = 0; p < 4; ++p) {
        V y[8];
        O::block8(&x[p], 4, y); // pairs (n1, n1 + 1), n1 = 2p, over n2
        for (int k = 1; k < 8; ++k) y[k] = O::twiddle(y[k], grid64Avx.w[p][k]);
        for (int q = 0; q < 4; ++q) exchangeHalvesAvx(y[2 * q], y[2 * q + 1], Z[2 * p][q], Z[2 * p + 1][q]);
    }
    V X[4][8];
    for (int q = 0; q < 4; ++q) O::block8(&Z[0][q], 4, X[q]);
    for (int k1 = 0; k1 < 8; ++k1)
        for (int q = 0; q < 4; ++q) storePairAvx<Aligned>(dst + 2 * (2 * q + 8 * k1), X[q][k1]);
}

template <int N, bool Inverse, bool Aligned>
inline void directAvx(const double* src, double* dst, const double* scale) {
    if constexpr (N == 8)
        complex8Avx<Inverse, Aligned>(src, dst, scale);
    else if constexpr (N == 16)
        complex16Avx<Inverse, Aligned>(src, dst, scale);
    else if constexpr (N == 32)
        complex32Avx<Inverse, Aligned>(src, dst, scale);
    else
        complex64Avx<Inverse, Aligned>(src, dst, scale);
}

template <int N, bool Inverse>
inline void directPathAvx(const double* src, double* dst, const double* scale) {
    if (((reinterpret_cast<std::uintptr_t>(src) | reinterpret_cast<std::uintptr_t>(dst)) & 31) == 0)
        directAvx<N, Inverse, true>(src, dst, scale);
    else
        directAvx<N, Inverse, false>(src, dst, scale);
}

} // namespace

template <int N, bool Inverse>
void fftComplexDirectAvx64(const double* src, double* dst) {
    directPathAvx<N, Inverse>(src, dst, nullptr);
}

template <int N, bool Inverse>
void fftComplexDirectScaledAvx64(const double* src, double* dst, double scale) {
    directPathAvx<N, Inverse>(src, dst, &scale);
}

template void fftComplexDirectAvx64<8, false>(const double*, double*);
template void fftComplexDirectAvx64<8, true>(const double*, double*);
template void fftComplexDirectAvx64<16, false>(const double*, double*);
template void fftComplexDirectAvx64<16, true>(const double*, double*);
template void fftComplexDirectAvx64<32, false>(const double*, double*);
template void fftComplexDirectAvx64<32, true>(const double*, double*);
template void fftComplexDirectAvx64<64, false>(const double*, double*);
template void fftComplexDirectAvx64<64, true>(const double*, double*);
template void fftComplexDirectScaledAvx64<8, false>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<8, true>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<16, false>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<16, true>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<32, false>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<32, true>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<64, false>(const double*, double*, double);
template void fftComplexDirectScaledAvx64<64, true>(const double*, double*, double);

} // namespace kel::fftimpl::bodyAvx
