// Builders of the tables a real FFT record holds: the quarter-wave sine table, the index
// tables of the bit reversal, the pass twiddles of the half-length complex FFT, the split
// twiddles and the tables of the large plan. Each builder writes at the address it is
// given and returns the first 64-byte boundary after what it wrote or reserved, so the
// set-up chains them into one block. None can fail; the caller sized the block with the
// size query, which walks the same rules.
//
// Every twiddle factor is read out of one quarter-wave sine table by reflection (no other
// trigonometry), so a factor that occurs in several tables has the same bits in all.
//
// [audio thread] no allocation, no checks, no state: each builder writes only the block it is
// given (the record set-up that calls them is a main-thread operation of VecLibrary.h).
#pragma once

#include "FFT/FftSpecReal64.h"
#include "FFT/FftVariantTraits.h"

#include <cmath>
#include <cstdint>

namespace kel {
// sin(2*pi*k/1024) for k = 0..256, correctly rounded; serves every order up to 10.
extern const double fftSineTable1024[257];
} // namespace kel

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

inline std::uint8_t* ru64(std::uint8_t* p) {
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 63) & ~std::uintptr_t(63));
}
template <class P>
inline std::uint8_t* ru64(P* p) {
    return ru64(reinterpret_cast<std::uint8_t*>(p));
}
inline constexpr std::int64_t ru64(std::int64_t x) {
    return (x + 63) & ~std::int64_t(63);
}

inline constexpr std::int64_t maxOf(std::int64_t a, std::int64_t b) {
    return a > b ? a : b;
}

// A quarter-wave sine table: S[k] ~ sin(2*pi*k / 2^t), k = 0 .. 2^t/4, S[2^t/4] = 1.
struct SineTable {
    const double* s;
    int t;
};

// e^(-2*pi*i*x / 2^c) for 0 <= x < 2^c, c <= t, by quadrant reflection. Every negation is
// 0.0 minus the entry, so a zero component is always +0.0.
inline void reflectedFactor(const SineTable& st, std::int64_t x, int c, double& re, double& im) {
    const std::int64_t T = std::int64_t(1) << (st.t - 2);
    const std::int64_t K = x << (st.t - c);
    const double* S = st.s;
    if (K <= T) {
        re = S[T - K], im = 0.0 - S[K];
    } else if (K <= 2 * T) {
        re = 0.0 - S[K - T], im = 0.0 - S[2 * T - K];
    } else if (K <= 3 * T) {
        re = 0.0 - S[3 * T - K], im = S[K - 2 * T];
    } else {
        re = S[K - 3 * T], im = S[4 * T - K];
    }
}

// Reversal of the lowest `bits` bits of i.
inline std::int64_t reverseBits(std::int64_t i, int bits) {
    std::int64_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

// The successor of r in bit-reversed counting over count = 2^bits values.
inline std::int64_t nextReversed(std::int64_t r, std::int64_t count) {
    std::int64_t h = count / 2;
    while (h <= r) r -= h, h /= 2;
    return r + h;
}

// Quarter-wave sine table of order n (above 10): N/4 + 1 doubles. The upper eighth is the
// cosine of the complementary angle, so every argument is at most pi/4 and the last entry
// is exactly 1.
inline std::uint8_t* fftBuildSineTable64(int n, double* dst) {
    const std::int64_t N = std::int64_t(1) << n;
    const double x = 6.283185307179586 / static_cast<double>(N);
    for (std::int64_t k = 0; k <= N / 8; ++k) dst[k] = std::sin(static_cast<double>(k) * x);
    for (std::int64_t k = N / 8 + 1; k <= N / 4; ++k) dst[k] = std::cos(static_cast<double>(N / 4 - k) * x);
    return ru64(dst + N / 4 + 1);
}

// Full-form index table of complex order m: 2^(m-2) + 1 entries, entry i = 2*rev(i) over
// m - 2 bits (the offset in doubles of a point in an interleaved vector), ended by 0.
inline std::uint8_t* fftBuildIndexTable64(int m, std::int32_t* dst) {
    const int B = m - 2;
    const std::int64_t count = std::int64_t(1) << B;
    std::int64_t r = 0;
    for (std::int64_t i = 1; i < count; ++i) {
        r = nextReversed(r, count);
        dst[i] = static_cast<std::int32_t>(2 * r);
    }
    dst[0] = 0;
    dst[count] = 0;
    return ru64(dst + count + 1);
}

// In-block list over b = 2s - 2 bits (L = 2^b entries + 1): the swap pairs (4i, 4*rev(i))
// for i < rev(i) from the front, one 0, the fixed points 4i from the back (so they read in
// decreasing order), and a final 0.
inline std::uint8_t* fftBuildInBlockList64(int twoS, std::int32_t* dst) {
    if (twoS < 2) return reinterpret_cast<std::uint8_t*>(dst);
    const int b = twoS - 2;
    const std::int64_t L = std::int64_t(1) << b;
    std::int64_t front = 0, back = L - 1, r = 0;
    for (std::int64_t i = 1; i < L; ++i) {
        r = nextReversed(r, L);
        if (i < r) {
            dst[front] = static_cast<std::int32_t>(4 * i);
            dst[front + 1] = static_cast<std::int32_t>(4 * r);
            front += 2;
        } else if (i == r) {
            dst[back--] = static_cast<std::int32_t>(4 * i);
        }
    }
    dst[front] = 0;
    dst[L] = 0;
    return ru64(dst + L + 1);
}

// Short-form index table: 2^(m-2s) block entries 2^s * rev(j) over m - 2s bits, then the
// in-block list directly behind them.
inline std::uint8_t* fftBuildBlockIndexTable64(int m, int s, std::int32_t* dst) {
    const std::int64_t count = std::int64_t(1) << (m - 2 * s);
    std::int64_t r = 0;
    dst[0] = 0;
    for (std::int64_t j = 1; j < count; ++j) {
        r = nextReversed(r, count);
        dst[j] = static_cast<std::int32_t>(r << s);
    }
    return fftBuildInBlockList64(2 * s, dst + count);
}

// One twiddle record of g lanes: the g real parts, then the g imaginary parts, of
// e^(-2*pi*i*x(i) / 2^c), i = 0 .. g-1. Returns the end of the record.
template <int g, class Exponent>
inline double* writeTwiddleBlock(const SineTable& st, int c, double* out, Exponent x) {
    double re[g], im[g];
    for (int i = 0; i < g; ++i) reflectedFactor(st, x(i), c, re[i], im[i]);
    for (int i = 0; i < g; ++i) *out++ = re[i];
    for (int i = 0; i < g; ++i) *out++ = im[i];
    return out;
}

// Radix sequence of the medium FFT of M = 2^m points in variant T, first pass first.
template <class T>
inline int passPlan(int m, int* radices) {
    const std::int64_t M = std::int64_t(1) << m;
    int count = 0;
    std::int64_t d = T::firstRadix(M);
    radices[count++] = static_cast<int>(d);
    while (d < M) {
        const int R = T::laterRadix(M, d);
        radices[count++] = R;
        d *= R;
    }
    return count;
}

// Pass twiddles of the complex FFT of M = 2^m points: per pass after the first, per block
// of g butterfly indices j, for l = 1 .. R-1, the g real parts then the g imaginary parts
// of w(l*j, R*d). M complex doubles are reserved; M - R1 are written.
template <class T>
inline std::uint8_t* fftBuildMediumTwiddles64(int m, const SineTable& st, double* dst) {
    constexpr int g = T::blockWidth;
    int radices[24];
    const int passes = passPlan<T>(m, radices);
    double* out = dst;
    std::int64_t d = radices[0];
    int log2d = radices[0] == 4 ? 2 : 3;
    for (int p = 1; p < passes; ++p) {
        const int R = radices[p];
        const int log2R = R == 4 ? 2 : 3;
        for (std::int64_t j = 0; j < d; j += g) {
            for (int l = 1; l < R; ++l) {
                out = writeTwiddleBlock<g>(st, log2R + log2d, out, [&](int i) { return l * (j + i); });
            }
        }
        d *= R;
        log2d += log2R;
    }
    return ru64(dst + 2 * (std::int64_t(1) << m));
}

template <class T>
inline bool splitIsTwoLevel(int n) {
    return n >= T::splitTwoLevelFrom;
}

// Bytes of one split table of order n.
template <class T>
inline constexpr std::int64_t splitTableBytes(int n) {
    const std::int64_t N = std::int64_t(1) << n;
    return n >= T::splitTwoLevelFrom ? 16 * (512 + N / 2048) : ru64(16 * (N / 4));
}

// First-quadrant cosine and sine of bin k of an N = 2^n point real transform.
inline void firstQuadrant(const SineTable& st, int n, std::int64_t k, double& c, double& s) {
    const std::int64_t stride = std::int64_t(1) << (st.t - n);
    const std::int64_t quarter = std::int64_t(1) << (n - 2);
    c = st.s[(quarter - k) * stride];
    s = st.s[k * stride];
}

// Blocks of two bins (A_k, A_k+1, B_k, B_k+1) for k = 1, 3, .. end - 1, where entry(c, s, A,
// B) forms a bin's pair from its first-quadrant cosine and sine. Returns the end of the blocks.
template <class Entry>
inline double* writeSplitBlocks(int n, const SineTable& st, std::int64_t end, double* out, Entry entry) {
    for (std::int64_t k = 1; k < end; k += 2) {
        double c0, s0, c1, s1;
        firstQuadrant(st, n, k, c0, s0);
        firstQuadrant(st, n, k + 1, c1, s1);
        entry(c0, s0, out[0], out[2]);
        entry(c1, s1, out[1], out[3]);
        out += 4;
    }
    return out;
}

// The twiddle (cos, -sin) of a bin, as the merge and the two-level tables hold it.
inline void negatedSineEntry(double c, double s, double& C, double& S) {
    C = c, S = 0.0 - s;
}

// Fine part and coarse part of the two-level split table (identical in both directions):
// bins r = 1..512 in blocks of two (c_r, c_r+1, -s_r, -s_r+1), then (c, -s) of 512*J.
inline std::uint8_t* buildSplitTwoLevel(int n, const SineTable& st, double* dst) {
    const std::int64_t N = std::int64_t(1) << n;
    double* out = writeSplitBlocks(n, st, 512, dst, negatedSineEntry);
    for (std::int64_t J = 0; J < N / 2048; ++J) {
        double c, s;
        firstQuadrant(st, n, 512 * J, c, s);
        negatedSineEntry(c, s, out[0], out[1]);
        out += 2;
    }
    return ru64(out);
}

// Forward split table: single-level blocks (c_k/2, c_k+1/2, 1/2 - s_k/2, 1/2 - s_k+1/2)
// for k = 1, 3, .. N/4 - 1, or the two-level form.
template <class T>
inline std::uint8_t* fftBuildSplitForward64(int n, const SineTable& st, double* dst) {
    if (splitIsTwoLevel<T>(n)) return buildSplitTwoLevel(n, st, dst);
    return ru64(
        writeSplitBlocks(n, st, std::int64_t(1) << (n - 2), dst,
                         [](double c, double s, double& A, double& B) { A = 0.5 * c, B = 0.5 - 0.5 * s; }));
}

// Inverse merge table: single-level blocks (c_k, c_k+1, -s_k, -s_k+1), or the two-level form.
template <class T>
inline std::uint8_t* fftBuildSplitInverse64(int n, const SineTable& st, double* dst) {
    if (splitIsTwoLevel<T>(n)) return buildSplitTwoLevel(n, st, dst);
    return ru64(writeSplitBlocks(n, st, std::int64_t(1) << (n - 2), dst, negatedSineEntry));
}

// Passes of a level with outer factor order a: radix 4 while 2, 4 or 6 row bits remain,
// else radix 8; the last pass is always radix 4.
inline int levelPasses(int a, int* radices) {
    int count = 0;
    for (int q = 0; q < a;) {
        const int R = (a - q == 2 || a - q == 4 || a - q == 6) ? 4 : 8;
        radices[count++] = R;
        q += R == 4 ? 2 : 3;
    }
    return count;
}

// Twiddles of one level of order k of the large plan, in the order its column-group passes
// read them: per column group, per pass, per row part r', per block of g columns, for each
// rho, g real parts then g imaginary parts of w(rho*j, l*R*2^q), j = c0 + c' + i + l*r'.
// The last (radix-4) pass keeps only rho = 1, 2 of the first half of its row parts.
template <class T>
inline void writeLevelTwiddles(int k, const SineTable& st, double* out) {
    constexpr int g = T::blockWidth;
    const int a = planOuterOf<T>(k), b = planBlockOf<T>(k);
    const std::int64_t l = std::int64_t(1) << (k - a);
    const std::int64_t C = std::int64_t(1) << (b - a);
    int radices[8];
    const int passes = levelPasses(a, radices);
    for (std::int64_t c0 = 0; c0 < l; c0 += C) {
        int q = 0;
        for (int p = 0; p < passes; ++p) {
            const int R = radices[p];
            const int log2R = R == 4 ? 2 : 3;
            const bool last = p == passes - 1;
            const std::int64_t rows = last ? (std::int64_t(1) << (q - 1)) : (std::int64_t(1) << q);
            const int rhoEnd = last ? 3 : R;
            const int log2Span = (k - a) + log2R + q;
            for (std::int64_t rp = 0; rp < rows; ++rp) {
                for (std::int64_t cp = 0; cp < C; cp += g) {
                    for (int rho = 1; rho < rhoEnd; ++rho) {
                        out = writeTwiddleBlock<g>(st, log2Span, out,
                                                   [&](int i) { return rho * (c0 + cp + i + l * rp); });
                    }
                }
            }
            q += log2R;
        }
    }
}

// One level of order k at recursion depth `level`: the innermost tables first (the medium
// twiddles of the leaf, or the next level), then this level's twiddles. Sets the record's
// twiddleTable, levelTwiddles[level] and workBytes.
template <class T>
inline std::uint8_t* fftBuildLargePlanLevel64(FftSpecReal64* rec, int k, const SineTable& st, int level,
                                              std::uint8_t* p) {
    const int a = planOuterOf<T>(k), b = planBlockOf<T>(k);
    const std::int64_t l = std::int64_t(1) << (k - a);
    std::uint8_t* q;
    if (k - a <= T::leafLimit) {
        rec->twiddleTable = reinterpret_cast<double*>(p);
        q = fftBuildMediumTwiddles64<T>(k - a, st, reinterpret_cast<double*>(p));
        rec->workBytes = static_cast<std::int32_t>(16 * l); // the leaf's scratch
    } else {
        q = fftBuildLargePlanLevel64<T>(rec, k - a, st, level + 1, p);
    }
    rec->levelTwiddles[level] = reinterpret_cast<double*>(q);
    writeLevelTwiddles<T>(k, st, reinterpret_cast<double*>(q));
    rec->workBytes = static_cast<std::int32_t>(maxOf(rec->workBytes, 16 * (std::int64_t(1) << b)));
    return q + 16 * (std::int64_t(1) << (k - 1));
}

// The large plan of complex order m at p (the first byte after the fixed part): the index
// table (short form from the variant's start), then the levels.
template <class T>
inline std::uint8_t* fftBuildLargePlan64(FftSpecReal64* rec, int m, const SineTable& st, std::uint8_t* p) {
    const bool shortForm = m >= T::shortFormFrom;
    std::int32_t* index = reinterpret_cast<std::int32_t*>(p);
    p = shortForm ? fftBuildBlockIndexTable64(m, T::blockExponent, index) : fftBuildIndexTable64(m, index);
    p = fftBuildLargePlanLevel64<T>(rec, m, st, 0, p);
    if (shortForm) rec->workBytes = static_cast<std::int32_t>(maxOf(rec->workBytes, T::workFloor));
    return p;
}

// Plan bytes P and work block W of one level of order m (recursing like the builder).
template <class T>
inline void fftLargePlanSizeLevel64(int m, std::int64_t& P, std::int64_t& W) {
    const int a = planOuterOf<T>(m), b = planBlockOf<T>(m);
    const int k = m - a;
    if (k <= T::leafLimit) {
        P = ru64(16 * (std::int64_t(1) << k) + 16);
        W = 16 * (std::int64_t(1) << k);
    } else {
        fftLargePlanSizeLevel64<T>(k, P, W);
    }
    P += 16 * (std::int64_t(1) << (m - 1));
    W = maxOf(W, 16 * (std::int64_t(1) << b));
}

template <class T>
inline void fftLargePlanSize64(int m, std::int64_t& P, std::int64_t& W) {
    fftLargePlanSizeLevel64<T>(m, P, W);
    if (m >= T::shortFormFrom) {
        const int s = T::blockExponent;
        const std::int64_t listEntries = ru64(4 * ((std::int64_t(1) << (2 * s - 2)) + 1)) / 4;
        P += 4 * ((std::int64_t(1) << (m - 2 * s)) + listEntries);
        W = maxOf(W, T::workFloor);
    } else {
        P += ru64((std::int64_t(1) << m) + 4);
    }
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
