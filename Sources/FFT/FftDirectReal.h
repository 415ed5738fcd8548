// Direct real transforms of 1 to 32 points: straight-line kernels that compute the whole
// real FFT of N = 2^order points (order 0 to 5) in the Perm layout, and its inverse, in
// one call without tables, work buffer or loops that depend on data. Every variant runs
// the same scalar operations in the same order, so all give the same bits.
//
// Shapes (decimation in frequency for real data, applied recursively):
// - forward: first stage a(n) = x(n) + x(n + N/2), b(n) = x(n) - x(n + N/2); the even bins
//   are the next lower order's transform of a; the odd bins come from the N/4-point complex
//   DFT of z(n) = (b(n) - i b(n + N/4)) W^n;
// - inverse: first stage over the Perm entries of the bin pairs (k, N/2 - k), X(0) with
//   X(N/2), and the doubled middle bin; the even outputs are the next lower order's
//   computation on the even bins, the odd ones come from the odd bins, and the factor 2 of
//   the half spectrum is a doubling or folded into sqrt(2).
// A scaled kernel multiplies each of the N first-stage values by the scale once and then
// runs exactly as the unscaled one, so a scale of 1.0 gives the unscaled bits. Every kernel
// reads all of its input before its first store, so src may equal dst.
//
// [audio thread] no allocation, no checks, no state.
#pragma once

#include "FFT/FftVariantTraits.h"

#include <cstdint>
#include <cstring>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// The constants of the direct kernels, each the double the kernels have always used (the
// library's sin of pi/16 is one unit below the nearest double; the kernels keep it, so
// every variant and direction reads the same values).
struct DirectConstants {
    static constexpr double sqrtHalf = 0.70710678118654757;
    static constexpr double sqrtTwo = 1.4142135623730951; // exactly 2 * sqrtHalf
    static constexpr double cos8 = 0.92387953251128674;   // cos(pi/8)
    static constexpr double sin8 = 0.38268343236508978;
    static constexpr double cos16 = 0.98078528040323043; // cos(pi/16)
    static constexpr double sin16 = 0.19509032201612825;
    static constexpr double cos316 = 0.83146961230254524; // cos(3 pi/16)
    static constexpr double sin316 = 0.55557023301960218;
};
static_assert(DirectConstants::sqrtTwo == 2 * DirectConstants::sqrtHalf);

// ---- Forward -------------------------------------------------------------------------

template <int N>
inline void realForwardFromStage(const double* a, const double* b, double* X);

// Full forward transform of N points (N >= 8) from x into the Perm array X (a local
// array; the kernels copy it out), with the first stage scaled when scale is not null.
template <int N>
inline void realForwardFull(const double* x, double* X, const double* scale) {
    double a[N / 2], b[N / 2];
    for (int n = 0; n < N / 2; ++n) a[n] = x[n] + x[n + N / 2], b[n] = x[n] - x[n + N / 2];
    if (scale) {
        for (int n = 0; n < N / 2; ++n) a[n] = a[n] * *scale, b[n] = b[n] * *scale;
    }
    realForwardFromStage<N>(a, b, X);
}

template <>
inline void realForwardFromStage<8>(const double* a, const double* b, double* X) {
    constexpr double h = DirectConstants::sqrtHalf;
    const double s02 = a[0] + a[2], s13 = a[1] + a[3];
    X[0] = s02 + s13;
    X[1] = s02 - s13;
    X[4] = a[0] - a[2];
    X[5] = 0.0 - (a[1] - a[3]);
    const double u = b[1] - b[3], v = b[1] + b[3];
    const double hu = u * h, w = v * -h;
    X[2] = b[0] + hu;
    X[6] = b[0] - hu;
    X[3] = w - b[2];
    X[7] = b[2] + w;
}

struct Cplx {
    double re, im;
};

// z(n) = (b(n) - i b(n + Q)) W_N^n for n < Q = N/4, with (cos, sin) of 2 pi n / N given;
// the eighth turn (n = N/8) as two differences scaled by sqrt(1/2).
inline Cplx rotateOdd(double bn, double bq, double c, double s) {
    return {bn * c - bq * s, bn * -s - bq * c};
}
inline Cplx rotateOddEighth(double bn, double bq) {
    constexpr double h = DirectConstants::sqrtHalf;
    return {(bn - bq) * h, (bn + bq) * -h};
}

// The even bins X(2k) from the lower order's Perm array E, and the odd bins from Z:
// X(4m + 1) = Z(m) below N/2, X(N - 1 - 4m) = conj Z(m) for the others.
template <int N>
inline void assembleForward(const double* E, const Cplx* Z, double* X) {
    X[0] = E[0], X[1] = E[1];
    for (int k = 1; k < N / 4; ++k) X[4 * k] = E[2 * k], X[4 * k + 1] = E[2 * k + 1];
    for (int m = 0; m < N / 4; ++m) {
        if (4 * m + 1 < N / 2) {
            X[2 * (4 * m + 1)] = Z[m].re, X[2 * (4 * m + 1) + 1] = Z[m].im;
        } else {
            const int k = N - 1 - 4 * m;
            X[2 * k] = Z[m].re, X[2 * k + 1] = 0.0 - Z[m].im;
        }
    }
}

template <>
inline void realForwardFromStage<16>(const double* a, const double* b, double* X) {
    using K = DirectConstants;
    double E[8];
    realForwardFull<8>(a, E, nullptr);
    const Cplx z0{b[0], -b[4]};
    const Cplx z1 = rotateOdd(b[1], b[5], K::cos8, K::sin8);
    const Cplx z2 = rotateOddEighth(b[2], b[6]);
    const Cplx z3 = rotateOdd(b[3], b[7], K::sin8, K::cos8);
    // 4-point DFT: Z1 = (z0 - z2) - i(z1 - z3), Z3 = (z0 - z2) + i(z1 - z3).
    const Cplx s02{z0.re + z2.re, z0.im + z2.im}, d02{z0.re - z2.re, z0.im - z2.im};
    const Cplx s13{z1.re + z3.re, z1.im + z3.im}, d13{z1.re - z3.re, z1.im - z3.im};
    const Cplx Z[4] = {{s02.re + s13.re, s02.im + s13.im},
                       {d02.re + d13.im, d02.im - d13.re},
                       {s02.re - s13.re, s02.im - s13.im},
                       {d02.re - d13.im, d02.im + d13.re}};
    assembleForward<16>(E, Z, X);
}

template <>
inline void realForwardFromStage<32>(const double* a, const double* b, double* X) {
    using K = DirectConstants;
    constexpr double h = K::sqrtHalf;
    double E[16];
    realForwardFull<16>(a, E, nullptr);
    Cplx z[8];
    z[0] = {b[0], -b[8]};
    z[1] = rotateOdd(b[1], b[9], K::cos16, K::sin16);
    z[2] = rotateOdd(b[2], b[10], K::cos8, K::sin8);
    z[3] = rotateOdd(b[3], b[11], K::cos316, K::sin316);
    z[4] = rotateOddEighth(b[4], b[12]);
    z[5] = rotateOdd(b[5], b[13], K::sin316, K::cos316);
    z[6] = rotateOdd(b[6], b[14], K::sin8, K::cos8);
    z[7] = rotateOdd(b[7], b[15], K::sin16, K::cos16);
    // 8-point DFT by split radix.
    Cplx y[4], u[4];
    for (int n = 0; n < 4; ++n) {
        y[n] = {z[n].re + z[n + 4].re, z[n].im + z[n + 4].im};
        u[n] = {z[n].re - z[n + 4].re, z[n].im - z[n + 4].im};
    }
    const Cplx s02{y[0].re + y[2].re, y[0].im + y[2].im}, d02{y[0].re - y[2].re, y[0].im - y[2].im};
    const Cplx s13{y[1].re + y[3].re, y[1].im + y[3].im}, d13{y[1].re - y[3].re, y[1].im - y[3].im};
    Cplx Z[8];
    Z[0] = {s02.re + s13.re, s02.im + s13.im};
    Z[4] = {s02.re - s13.re, s02.im - s13.im};
    Z[2] = {d02.re + d13.im, d02.im - d13.re};
    Z[6] = {d02.re - d13.im, d02.im + d13.re};
    const Cplx p{u[0].re + u[2].im, u[0].im - u[2].re}, q{u[0].re - u[2].im, u[0].im + u[2].re};
    const Cplx r{u[1].re + u[3].im, u[1].im - u[3].re}, t{u[1].re - u[3].im, u[1].im + u[3].re};
    const Cplx wr{h * r.re + h * r.im, h * r.im - h * r.re};
    const Cplx wt{-h * t.re - -h * t.im, -h * t.re + -h * t.im};
    Z[1] = {p.re + wr.re, p.im + wr.im};
    Z[5] = {p.re - wr.re, p.im - wr.im};
    Z[3] = {q.re + wt.re, q.im + wt.im};
    Z[7] = {q.re - wt.re, q.im - wt.im};
    assembleForward<32>(E, Z, X);
}

// ---- Inverse -------------------------------------------------------------------------

// First-stage values of an inverse kernel of N points: a = X(0) + X(N/2), b = X(0) -
// X(N/2), the doubled middle bin R + iI, and per pair (k, N/2 - k), k < N/4, the sums and
// differences of the real parts (sr, dr) and of the imaginary parts (si, di).
struct InverseStage {
    double a, b, R, I;
    double sr[8], dr[8], si[8], di[8];
};

template <int N>
inline InverseStage inverseStage(const double* p, const double* scale) {
    InverseStage f{};
    f.a = p[0] + p[1], f.b = p[0] - p[1];
    f.R = p[N / 2] + p[N / 2], f.I = p[N / 2 + 1] + p[N / 2 + 1];
    for (int k = 1; k < N / 4; ++k) {
        const int kk = N / 2 - k;
        f.sr[k] = p[2 * k] + p[2 * kk], f.dr[k] = p[2 * k] - p[2 * kk];
        f.si[k] = p[2 * k + 1] + p[2 * kk + 1], f.di[k] = p[2 * k + 1] - p[2 * kk + 1];
    }
    if (scale) {
        const double s = *scale;
        f.a = f.a * s, f.b = f.b * s, f.R = f.R * s, f.I = f.I * s;
        for (int k = 1; k < N / 4; ++k)
            f.sr[k] = f.sr[k] * s, f.dr[k] = f.dr[k] * s, f.si[k] = f.si[k] * s, f.di[k] = f.di[k] * s;
    }
    return f;
}

// The outputs of the inverse of N points whose bin k is bin k*Step of the stage f (the
// even-bin computations of the larger kernels read the stage of their caller).
template <int N, int Step>
inline void inverseFromStage(const InverseStage& f, double* x);

template <>
inline void inverseFromStage<4, 1>(const InverseStage& f, double* x) {
    x[0] = f.a + f.R, x[1] = f.b - f.I, x[2] = f.a - f.R, x[3] = f.b + f.I;
}
template <>
inline void inverseFromStage<4, 2>(const InverseStage& f, double* x) {
    inverseFromStage<4, 1>(f, x);
}
template <>
inline void inverseFromStage<4, 4>(const InverseStage& f, double* x) {
    inverseFromStage<4, 1>(f, x);
}

template <int Step>
inline void inverseFromStage8(const InverseStage& f, double* x) {
    constexpr double r2 = DirectConstants::sqrtTwo;
    double e[4];
    inverseFromStage<4, 1>(f, e);
    const double p = f.sr[Step], q = f.dr[Step], u = f.si[Step], v = f.di[Step];
    const double p2 = p + p, v2 = v + v;
    x[0] = e[0] + p2, x[4] = e[0] - p2;
    x[2] = e[2] - v2, x[6] = e[2] + v2;
    const double qu = r2 * (q - u), qv = r2 * (q + u);
    x[1] = e[1] + qu, x[5] = e[1] - qu;
    x[3] = e[3] - qv, x[7] = e[3] + qv;
}
template <>
inline void inverseFromStage<8, 1>(const InverseStage& f, double* x) {
    inverseFromStage8<1>(f, x);
}
template <>
inline void inverseFromStage<8, 2>(const InverseStage& f, double* x) {
    inverseFromStage8<2>(f, x);
}
template <>
inline void inverseFromStage<8, 4>(const InverseStage& f, double* x) {
    inverseFromStage8<4>(f, x);
}

// (p, q) rotated by the angle whose cosine and sine are c and s.
inline Cplx rotate(Cplx v, double c, double s) {
    return {c * v.re - s * v.im, c * v.im + s * v.re};
}

template <int Step>
inline void inverseFromStage16(const InverseStage& f, double* x) {
    using K = DirectConstants;
    double e[8];
    inverseFromStage<8, 2 * Step>(f, e);
    const int k1 = Step, k3 = 3 * Step; // the pairs (1, 7) and (3, 5)
    const Cplx Y0{f.sr[k1] + f.sr[k3], f.di[k1] - f.di[k3]};
    const Cplx Y2{f.sr[k1] - f.sr[k3], f.di[k1] + f.di[k3]};
    const Cplx Y1{f.dr[k1] - f.si[k3], f.si[k1] - f.dr[k3]};
    const Cplx Y3{f.dr[k1] + f.si[k3], f.si[k1] + f.dr[k3]};
    const Cplx rs[4] = {Y0,
                        rotate(Y1, K::cos8, K::sin8),
                        {K::sqrtHalf * (Y2.re - Y2.im), K::sqrtHalf * (Y2.re + Y2.im)},
                        rotate(Y3, K::sin8, K::cos8)};
    for (int n = 0; n < 4; ++n) {
        const double P = rs[n].re + rs[n].re, Q = rs[n].im + rs[n].im;
        x[n] = e[n] + P, x[n + 8] = e[n] - P;
        x[n + 4] = e[n + 4] - Q, x[n + 12] = e[n + 4] + Q;
    }
}
template <>
inline void inverseFromStage<16, 1>(const InverseStage& f, double* x) {
    inverseFromStage16<1>(f, x);
}
template <>
inline void inverseFromStage<16, 2>(const InverseStage& f, double* x) {
    inverseFromStage16<2>(f, x);
}

template <>
inline void inverseFromStage<32, 1>(const InverseStage& f, double* x) {
    using K = DirectConstants;
    constexpr double r2 = K::sqrtTwo;
    double e[16];
    inverseFromStage<16, 2>(f, e);
    // Odd bins U(j) = X(4j + 1): X1, X5, X9, X13, conj X15, conj X11, conj X7, conj X3;
    // S(j) = U(j) + U(j + 4) and D(j) = U(j) - U(j + 4) come from the pairs (1, 15),
    // (5, 11), (7, 9) and (3, 13) of the first stage; then two 4-point butterflies.
    const Cplx B0[4] = {{f.sr[1] + f.sr[7], f.di[1] - f.di[7]},
                        {f.dr[1] - f.si[7], f.si[1] - f.dr[7]},
                        {f.sr[1] - f.sr[7], f.di[1] + f.di[7]},
                        {f.dr[1] + f.si[7], f.si[1] + f.dr[7]}};
    const Cplx B1[4] = {{f.sr[5] + f.sr[3], f.di[5] - f.di[3]},
                        {f.dr[5] - f.si[3], f.si[5] - f.dr[3]},
                        {f.sr[5] - f.sr[3], f.di[5] + f.di[3]},
                        {f.dr[5] + f.si[3], f.si[5] + f.dr[3]}};
    // P(q) = B0(q) rotated by 2 pi q/32, Q(q) = B1(q) by 2 pi 5q/32.
    const Cplx P[4] = {B0[0], rotate(B0[1], K::cos16, K::sin16), rotate(B0[2], K::cos8, K::sin8),
                       rotate(B0[3], K::cos316, K::sin316)};
    const Cplx Q[4] = {B1[0], rotate(B1[1], K::sin316, K::cos316), rotate(B1[2], -K::sin8, K::cos8),
                       rotate(B1[3], -K::cos16, K::sin16)};
    double O[16];
    for (int q = 0; q < 4; ++q) {
        const double sr = P[q].re + Q[q].re, dr = P[q].re - Q[q].re;
        const double si = P[q].im + Q[q].im, di = P[q].im - Q[q].im;
        O[q] = sr + sr;
        O[q + 8] = si + si; // enters negated below
        O[q + 4] = r2 * (dr - di);
        O[q + 12] = -r2 * (dr + di);
    }
    for (int n = 0; n < 16; ++n) {
        if (n >= 8 && n < 12) {
            x[n] = e[n] - O[n], x[n + 16] = e[n] + O[n];
        } else {
            x[n] = e[n] + O[n], x[n + 16] = e[n] - O[n];
        }
    }
}

// ---- The kernels ---------------------------------------------------------------------

// Orders 0 and 1 serve both directions. The order-0 copy keeps the bits (a NaN payload or
// a negative zero survives); the butterfly stores the difference first.
inline void fftRealCopy64(const double* src, double* dst) {
    std::memcpy(dst, src, sizeof(double));
}
inline void fftRealCopyScaled64(const double* src, double* dst, double scale) {
    dst[0] = src[0] * scale;
}
inline void fftRealButterfly64(const double* src, double* dst) {
    const double x0 = src[0], x1 = src[1];
    dst[1] = x0 - x1;
    dst[0] = x0 + x1;
}
inline void fftRealButterflyScaled64(const double* src, double* dst, double scale) {
    const double x0 = src[0], x1 = src[1];
    dst[1] = (x0 - x1) * scale;
    dst[0] = (x0 + x1) * scale;
}

template <int N>
inline void realForwardKernel(const double* src, double* dst, const double* scale) {
    double X[N];
    if constexpr (N == 4) {
        double a0 = src[0] + src[2], b0 = src[0] - src[2], a1 = src[3] + src[1], d = src[3] - src[1];
        if (scale) a0 = a0 * *scale, b0 = b0 * *scale, a1 = a1 * *scale, d = d * *scale;
        X[0] = a0 + a1, X[1] = a0 - a1, X[2] = b0, X[3] = d;
    } else {
        realForwardFull<N>(src, X, scale);
    }
    std::memcpy(dst, X, sizeof X);
}

template <int N>
inline void realInverseKernel(const double* src, double* dst, const double* scale) {
    const InverseStage f = inverseStage<N>(src, scale);
    double x[N];
    inverseFromStage<N, 1>(f, x);
    std::memcpy(dst, x, sizeof x);
}

template <int N>
void fftRealDirectFwd64(const double* src, double* dst) {
    realForwardKernel<N>(src, dst, nullptr);
}
template <int N>
void fftRealDirectFwdScaled64(const double* src, double* dst, double scale) {
    realForwardKernel<N>(src, dst, &scale);
}
template <int N>
void fftRealDirectInv64(const double* src, double* dst) {
    realInverseKernel<N>(src, dst, nullptr);
}
template <int N>
void fftRealDirectInvScaled64(const double* src, double* dst, double scale) {
    realInverseKernel<N>(src, dst, &scale);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
