// Direct complex transforms of 1 to 32 points, 128-bit form (one complex value per
// vector): straight-line kernels with every twiddle a constant of their own. The real
// transform of order 6 runs on the 32-point kernels; the smaller ones fill their slots of
// the kernel tables. Forward and inverse differ only in sigma (-1 forward, +1 inverse),
// that is in the quarter turn R(z) = sigma*i*z and the twiddle product T(z, theta) =
// z*e^(sigma*i*theta). The scaled kernels multiply every output by the scale just before
// it is stored. All inputs are read before the first store, so src may equal dst; any
// 8-byte alignment gives the same bits.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftRadixPass.h"

#include <cstring>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// cos and sin of k*pi/32, k = 0 .. 8, as the kernels hold them (sin(pi/16) and sin(3pi/32)
// are one unit below the nearest double, as the library's sine returns them).
struct Angle32 {
    static constexpr double cosTable[9] = {1.0,
                                           0.99518472667219693,
                                           0.98078528040323043,
                                           0.95694033573220882,
                                           0.92387953251128674,
                                           0.88192126434835505,
                                           0.83146961230254524,
                                           0.77301045336273699,
                                           0.70710678118654757};
    static constexpr double sinTable[9] = {0.0,
                                           0.098017140329560604,
                                           0.19509032201612825,
                                           0.29028467725446233,
                                           0.38268343236508978,
                                           0.47139673682599764,
                                           0.55557023301960218,
                                           0.63439328416364549,
                                           0.70710678118654757};

    // (cos, sin) of j*pi/32 for any j >= 0: j = 16q + r, the row r (or the swapped row
    // 16 - r), then q quarter turns (c, s) -> (-s, c).
    static constexpr void of(int j, double& c, double& s) {
        const int q = (j / 16) % 4, r = j % 16;
        if (r <= 8)
            c = cosTable[r], s = sinTable[r];
        else
            c = sinTable[16 - r], s = cosTable[16 - r];
        for (int i = 0; i < q; ++i) {
            const double t = c;
            c = -s, s = t;
        }
    }
};

template <bool Inverse>
struct DirectOps {
    using V = __m128d;

    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V swap(V a) { return _mm_shuffle_pd(a, a, 1); }

    // R(a, b) = (b, -a) forward, (-b, a) inverse: an exchange and an exclusive or.
    static V rot(V z) {
        const V mask = Inverse ? _mm_setr_pd(-0.0, 0.0) : _mm_setr_pd(0.0, -0.0);
        return _mm_xor_pd(swap(z), mask);
    }
    // T(z, theta): z*(c, c) plus (forward) or minus (inverse) swap(z)*(s, -s).
    static V twiddle(V z, double c, double s) {
        const V p = _mm_mul_pd(z, _mm_set1_pd(c));
        const V q = _mm_mul_pd(swap(z), _mm_setr_pd(s, -s));
        return Inverse ? sub(p, q) : add(p, q);
    }
    static V scale(V z, double f) { return _mm_mul_pd(z, _mm_set1_pd(f)); }

    // 4-point butterfly: U0 = t0 + t2, U1 = t1 + R(t3), U2 = t0 - t2, U3 = t1 - R(t3).
    static void butterfly4(V u0, V u1, V u2, V u3, V* out, int stride) {
        const V t0 = add(u0, u2), t1 = sub(u0, u2), t2 = add(u1, u3), t3 = rot(sub(u1, u3));
        out[0] = add(t0, t2);
        out[stride] = add(t1, t3);
        out[2 * stride] = sub(t0, t2);
        out[3 * stride] = sub(t1, t3);
    }

    // 8-point block (radix 2, decimation in frequency): outputs in natural order.
    static void block8(const V* y, V* X) {
        const V a0 = add(y[0], y[4]), a1 = add(y[1], y[5]), a2 = add(y[2], y[6]), a3 = add(y[3], y[7]);
        butterfly4(a0, a1, a2, a3, X, 2);
        const V h = _mm_set1_pd(0.70710678118654757);
        const V d0 = sub(y[0], y[4]), d1 = sub(y[1], y[5]), d2 = sub(y[2], y[6]);
        const V u1 = _mm_mul_pd(h, d1), u3 = _mm_mul_pd(h, sub(y[7], y[3]));
        const V P = add(u1, u3), Q = sub(u1, u3);
        const V ep = add(d0, P), em = sub(d0, P), fp = rot(add(d2, Q)), fm = rot(sub(d2, Q));
        X[1] = add(ep, fp), X[7] = sub(ep, fp);
        X[3] = sub(em, fm), X[5] = add(em, fm);
    }
};

inline __m128d loadPoint(const double* p) {
    return _mm_loadu_pd(p);
}
inline void storePoint(double* p, __m128d v) {
    _mm_storeu_pd(p, v);
}

template <int N>
inline void loadPoints(const double* src, __m128d* x) {
    for (int n = 0; n < N; ++n) x[n] = loadPoint(src + 2 * n);
}
template <int N>
inline void storePoints(double* dst, const __m128d* X, const double* scale) {
    for (int n = 0; n < N; ++n) storePoint(dst + 2 * n, scale ? _mm_mul_pd(X[n], _mm_set1_pd(*scale)) : X[n]);
}

template <bool Inverse>
inline void complex4(const double* src, double* dst, const double* scale) {
    using O = DirectOps<Inverse>;
    __m128d x[4], X[4];
    loadPoints<4>(src, x);
    O::butterfly4(x[0], x[1], x[2], x[3], X, 1);
    storePoints<4>(dst, X, scale);
}

template <bool Inverse>
inline void complex8(const double* src, double* dst, const double* scale) {
    __m128d x[8], X[8];
    loadPoints<8>(src, x);
    DirectOps<Inverse>::block8(x, X);
    storePoints<8>(dst, X, scale);
}

// 16 points by split radix: the 8-point block of the sums for the even bins; the odd bins
// from the differences scaled by the constants of pi/8 and pi/4 (U_t + sigma*i*V_t is the
// twiddled difference of the bins 4m + 1), so no complex product is formed.
template <bool Inverse>
inline void complex16(const double* src, double* dst, const double* scale) {
    using O = DirectOps<Inverse>;
    using V = __m128d;
    V x[16], X[16];
    loadPoints<16>(src, x);
    V A[8], D[8], even[8];
    for (int t = 0; t < 8; ++t) A[t] = O::add(x[t], x[t + 8]), D[t] = O::sub(x[t], x[t + 8]);
    O::block8(A, even);
    for (int m = 0; m < 8; ++m) X[2 * m] = even[m];
    const V h = _mm_set1_pd(Angle32::cosTable[8]);
    const V C = _mm_set1_pd(Angle32::cosTable[4]), S = _mm_set1_pd(Angle32::sinTable[4]);
    const V U2 = O::sub(_mm_mul_pd(h, D[2]), _mm_mul_pd(h, D[6]));
    const V V2 = O::add(_mm_mul_pd(h, D[2]), _mm_mul_pd(h, D[6]));
    const V U1 = O::sub(_mm_mul_pd(C, D[1]), _mm_mul_pd(S, D[5]));
    const V V1 = O::add(_mm_mul_pd(S, D[1]), _mm_mul_pd(C, D[5]));
    const V U3 = O::sub(_mm_mul_pd(S, D[3]), _mm_mul_pd(C, D[7]));
    const V V3 = O::add(_mm_mul_pd(C, D[3]), _mm_mul_pd(S, D[7]));
    const V gp = O::add(D[0], U2), gm = O::sub(D[0], U2);
    const V kp = O::add(D[4], V2), km = O::sub(V2, D[4]);
    const V mp = O::add(U1, U3), mm = O::sub(U3, U1);
    const V np = O::add(V1, V3), nm = O::sub(V3, V1);
    const V a1 = O::add(gp, mp), r1 = O::rot(O::add(kp, np));
    X[1] = O::add(a1, r1), X[15] = O::sub(a1, r1);
    const V a9 = O::sub(gp, mp), r9 = O::rot(O::sub(kp, np));
    X[9] = O::add(a9, r9), X[7] = O::sub(a9, r9);
    const V a5 = O::add(gm, nm), r5 = O::rot(O::add(km, mm));
    X[5] = O::sub(a5, r5), X[11] = O::add(a5, r5);
    const V a3 = O::sub(gm, nm), r3 = O::rot(O::sub(mm, km));
    X[3] = O::sub(a3, r3), X[13] = O::add(a3, r3);
    storePoints<16>(dst, X, scale);
}

// 32 points = 4 x 8: 4-point butterflies over n = n1 + 8*n2, the twiddles e^(sigma i 2 pi
// n1 k2/32), then the 8-point block over n1 for each k2, giving X(k2 + 4*k1). Two points
// per vector: lanes (n1, n1 + 1) through the butterflies and twiddles, lanes (k2, k2 + 1)
// through the blocks, with one 2x2 exchange of lanes between. Each point sees the
// operations of the one-point form; the lanes of n1 = 0 and of the quarter turn (n1 k2 = 8)
// are multiplied by their exact factors 1 and sigma*i instead of skipping the product,
// which can only change the sign of a zero.
template <bool Inverse>
inline void complex32(const double* src, double* dst, const double* scale) {
    using S = Simd128;
    using B = Butterfly<S, Inverse>;
    using C = CVec<S>;
    using V = S::V;
    C Y[4][4]; // [n1 / 2][k2], lanes n1 and n1 + 1
    for (int p = 0; p < 4; ++p) {
        for (int n2 = 0; n2 < 4; ++n2)
            S::loadInterleaved(src + 2 * (2 * p + 8 * n2), Y[p][n2].re, Y[p][n2].im);
    }
    for (int p = 0; p < 4; ++p) {
        B::dft4(Y[p][0], Y[p][1], Y[p][2], Y[p][3]);
        for (int k2 = 1; k2 < 4; ++k2) {
            double c0, s0, c1, s1;
            Angle32::of(2 * (2 * p) * k2, c0, s0);
            Angle32::of(2 * (2 * p + 1) * k2, c1, s1);
            const V c = S::set(c0, c1), s = S::set(s0, s1);
            const C z = Y[p][k2];
            // T(z, theta) = (a c + b s, b c - a s) forward, (a c - b s, b c + a s) inverse.
            if constexpr (Inverse)
                Y[p][k2] = {S::sub(S::mul(z.re, c), S::mul(z.im, s)),
                            S::add(S::mul(z.im, c), S::mul(z.re, s))};
            else
                Y[p][k2] = {S::add(S::mul(z.re, c), S::mul(z.im, s)),
                            S::sub(S::mul(z.im, c), S::mul(z.re, s))};
        }
    }
    const V h = S::set1(Angle32::cosTable[8]);
    C X[8][2]; // [k1][k2 / 2], lanes k2 and k2 + 1
    for (int q = 0; q < 2; ++q) {
        C y[8];
        for (int p = 0; p < 4; ++p) {
            const C a = Y[p][2 * q], b = Y[p][2 * q + 1];
            y[2 * p] = {S::lo(a.re, b.re), S::lo(a.im, b.im)};
            y[2 * p + 1] = {S::hi(a.re, b.re), S::hi(a.im, b.im)};
        }
        // The 8-point block (radix 2, decimation in frequency).
        C a0 = B::add(y[0], y[4]), a1 = B::add(y[1], y[5]), a2 = B::add(y[2], y[6]), a3 = B::add(y[3], y[7]);
        B::dft4(a0, a1, a2, a3);
        X[0][q] = a0, X[2][q] = a1, X[4][q] = a2, X[6][q] = a3;
        const C d0 = B::sub(y[0], y[4]), d1 = B::sub(y[1], y[5]), d2 = B::sub(y[2], y[6]);
        const C e = B::sub(y[7], y[3]);
        const C u1{S::mul(h, d1.re), S::mul(h, d1.im)}, u3{S::mul(h, e.re), S::mul(h, e.im)};
        const C P = B::add(u1, u3), Q = B::sub(u1, u3);
        const C ep = B::add(d0, P), em = B::sub(d0, P), fp = B::add(d2, Q), fm = B::sub(d2, Q);
        X[1][q] = B::addRho(ep, fp), X[7][q] = B::subRho(ep, fp);
        X[3][q] = B::subRho(em, fm), X[5][q] = B::addRho(em, fm);
    }
    for (int k1 = 0; k1 < 8; ++k1) {
        for (int q = 0; q < 2; ++q) {
            C v = X[k1][q];
            if (scale) {
                const V f = S::set1(*scale);
                v = {S::mul(v.re, f), S::mul(v.im, f)};
            }
            S::storeInterleaved(dst + 2 * (2 * q + 4 * k1), v.re, v.im);
        }
    }
}

// The kernels. 1 and 2 points serve both directions: the unscaled 1-point kernel copies its
// 16 bytes unchanged, the 2-point kernel stores X1 = x0 - x1 before X0 = x0 + x1.
inline void fftComplexCopy64(const double* src, double* dst) {
    std::memmove(dst, src, 16);
}
inline void fftComplexCopyScaled64(const double* src, double* dst, double scale) {
    storePoint(dst, _mm_mul_pd(loadPoint(src), _mm_set1_pd(scale)));
}
inline void fftComplexButterfly64(const double* src, double* dst) {
    const __m128d x0 = loadPoint(src), x1 = loadPoint(src + 2);
    storePoint(dst + 2, _mm_sub_pd(x0, x1));
    storePoint(dst, _mm_add_pd(x0, x1));
}
inline void fftComplexButterflyScaled64(const double* src, double* dst, double scale) {
    const __m128d x0 = loadPoint(src), x1 = loadPoint(src + 2), f = _mm_set1_pd(scale);
    storePoint(dst + 2, _mm_mul_pd(_mm_sub_pd(x0, x1), f));
    storePoint(dst, _mm_mul_pd(_mm_add_pd(x0, x1), f));
}

template <int N, bool Inverse>
inline void complexDirect(const double* src, double* dst, const double* scale) {
    if constexpr (N == 4)
        complex4<Inverse>(src, dst, scale);
    else if constexpr (N == 8)
        complex8<Inverse>(src, dst, scale);
    else if constexpr (N == 16)
        complex16<Inverse>(src, dst, scale);
    else
        complex32<Inverse>(src, dst, scale);
}

template <int N, bool Inverse>
void fftComplexDirect64(const double* src, double* dst) {
    complexDirect<N, Inverse>(src, dst, nullptr);
}
template <int N, bool Inverse>
void fftComplexDirectScaled64(const double* src, double* dst, double scale) {
    complexDirect<N, Inverse>(src, dst, &scale);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
