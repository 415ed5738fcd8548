// Forward and inverse real transform entries with the real split and merge, one body for
// every variant. The entries check the record, take or allocate the work buffer and route
// the order to its engine; the DC/Nyquist step and the split (forward) or merge (inverse)
// turn the half-length complex spectrum into the Perm layout and back.
//
// The vector engines (direct real and complex kernels, medium FFT, large driver) slot in
// per order range. Until an order range has its engine, it runs on the portable engines
// below: a direct DFT for the direct-real orders and an in-place radix-2 complex FFT whose
// twiddles come from the record's own tables. They are exact to rounding, not fast.
#pragma once

#include "FFT/FftTables.h"

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// cos and sin of 2*pi*K/N for any 0 <= K < N, read from the static sine table (N <= 1024)
// or from the record's inverse merge table (single- or two-level), by reflection.
class SplitTwiddleSource {
public:
    SplitTwiddleSource(int n, const double* inverseTable, bool twoLevel)
        : m_n(n), m_quarter(std::int64_t(1) << (n - 2)), m_table(inverseTable), m_twoLevel(twoLevel) {}

    void at(std::int64_t K, double& c, double& s) const {
        const std::int64_t q = m_quarter;
        double fc, fs;
        if (K <= q) {
            firstQuadrant(K, fc, fs), c = fc, s = fs;
        } else if (K <= 2 * q) {
            firstQuadrant(K - q, fc, fs), c = -fs, s = fc;
        } else if (K <= 3 * q) {
            firstQuadrant(K - 2 * q, fc, fs), c = -fc, s = -fs;
        } else {
            firstQuadrant(K - 3 * q, fc, fs), c = fs, s = -fc;
        }
    }

private:
    void firstQuadrant(std::int64_t K, double& c, double& s) const {
        if (m_n <= 10) {
            const std::int64_t stride = std::int64_t(1) << (10 - m_n);
            c = fftSineTable1024[(m_quarter - K) * stride];
            s = fftSineTable1024[K * stride];
            return;
        }
        if (K == 0) {
            c = 1.0, s = 0.0;
            return;
        }
        if (!m_twoLevel) {
            const std::int64_t blk = (K - 1) >> 1, lane = (K - 1) & 1;
            c = m_table[4 * blk + lane];
            s = -m_table[4 * blk + 2 + lane];
            return;
        }
        const std::int64_t J = (K - 1) / 512, r = K - 512 * J;
        const std::int64_t blk = (r - 1) >> 1, lane = (r - 1) & 1;
        const double fr = m_table[4 * blk + lane], gr = m_table[4 * blk + 2 + lane];
        const double cJ = m_table[1024 + 2 * J], sJ = m_table[1024 + 2 * J + 1];
        c = cJ * fr - sJ * gr;
        s = -(cJ * gr + sJ * fr);
    }

    int m_n;
    std::int64_t m_quarter;
    const double* m_table;
    bool m_twoLevel;
};

// In-place radix-2 complex FFT of M interleaved points (portable engine). Forward uses
// e^(-2*pi*i*k*n/M), inverse e^(+...); no scaling.
inline void complexRadix2InPlace(double* z, std::int64_t M, bool inverse, const SplitTwiddleSource& tw) {
    int bits = 0;
    while ((std::int64_t(1) << bits) < M) ++bits;
    for (std::int64_t i = 1; i < M; ++i) {
        const std::int64_t r = reverseBits(i, bits);
        if (i < r) {
            const double re = z[2 * i], im = z[2 * i + 1];
            z[2 * i] = z[2 * r], z[2 * i + 1] = z[2 * r + 1];
            z[2 * r] = re, z[2 * r + 1] = im;
        }
    }
    const std::int64_t N = 2 * M; // the twiddle source counts angles in 1/N turns
    for (std::int64_t h = 1; h < M; h *= 2) {
        const std::int64_t step = N / (2 * h);
        for (std::int64_t j = 0; j < h; ++j) {
            double c, s;
            tw.at(j * step, c, s);
            const double wr = c, wi = inverse ? s : -s;
            for (std::int64_t g = j; g < M; g += 2 * h) {
                double* a = z + 2 * g;
                double* b = z + 2 * (g + h);
                const double tr = b[0] * wr - b[1] * wi;
                const double ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr, b[1] = a[1] - ti;
                a[0] = a[0] + tr, a[1] = a[1] + ti;
            }
        }
    }
}

// Direct real DFT of N <= 32 points into / out of the Perm layout (portable engine of the
// direct-real orders), optionally scaled. src may equal dst.
inline void realDirectForward(const double* src, double* dst, int order, bool scale, double factor) {
    const std::int64_t N = std::int64_t(1) << order;
    double out[32];
    if (order == 0) {
        out[0] = src[0];
    } else {
        const SineTable st{fftSineTable1024, 10};
        for (std::int64_t k = 0; k <= N / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (std::int64_t n = 0; n < N; ++n) {
                double c, s;
                reflectedFactor(st, (k * n) & (N - 1), order, c, s);
                re += src[n] * c, im += src[n] * s;
            }
            if (k == 0)
                out[0] = re;
            else if (k == N / 2)
                out[1] = re;
            else
                out[2 * k] = re, out[2 * k + 1] = im;
        }
    }
    for (std::int64_t i = 0; i < N; ++i) dst[i] = scale ? out[i] * factor : out[i];
}

inline void realDirectInverse(const double* src, double* dst, int order, bool scale, double factor) {
    const std::int64_t N = std::int64_t(1) << order;
    double out[32];
    if (order == 0) {
        out[0] = src[0];
    } else {
        const SineTable st{fftSineTable1024, 10};
        for (std::int64_t n = 0; n < N; ++n) {
            double v = src[0] + ((n & 1) ? -src[1] : src[1]);
            for (std::int64_t k = 1; k < N / 2; ++k) {
                double c, s; // c - i*s' = e^(-i*theta): Re(X e^(+i*theta)) = Xr*c + Xi*s'
                reflectedFactor(st, (k * n) & (N - 1), order, c, s);
                v += 2.0 * (src[2 * k] * c + src[2 * k + 1] * s);
            }
            out[n] = v;
        }
    }
    for (std::int64_t i = 0; i < N; ++i) dst[i] = scale ? out[i] * factor : out[i];
}

// Forward split of the half-length spectrum Z (data, M points) into X(k), k = 1 .. M-1,
// in place; data(0) and data(1) are not touched. Pairs (k, M - k) for k = 1 .. M/2, one
// twiddle per pair; each pair is read completely before it is written.
template <class T>
inline void fftRealSplitForward64(double* data, std::int64_t M, const double* table) {
    if (2 * M < (std::int64_t(1) << T::splitTwoLevelFrom)) {
        for (std::int64_t k = 1; k <= M / 2; ++k) {
            const std::int64_t blk = (k - 1) >> 1, lane = (k - 1) & 1, j = M - k;
            const double A = table[4 * blk + lane], B = table[4 * blk + 2 + lane];
            const double a = data[2 * k], b = data[2 * k + 1], c = data[2 * j], d = data[2 * j + 1];
            const double T1 = A * (b + d) + B * (a - c);
            const double T2 = B * (b + d) - A * (a - c);
            data[2 * k] = c + T1, data[2 * k + 1] = T2 - d;
            data[2 * j] = a - T1, data[2 * j + 1] = T2 - b;
        }
        return;
    }
    const double* coarse = table + 1024;
    for (std::int64_t J = 0; J < M / 1024; ++J) {
        const double cJ = coarse[2 * J], sJ = coarse[2 * J + 1];
        for (std::int64_t r = 1; r <= 512; ++r) {
            const std::int64_t blk = (r - 1) >> 1, lane = (r - 1) & 1, k = 512 * J + r, j = M - k;
            const double fr = table[4 * blk + lane], gr = table[4 * blk + 2 + lane];
            const double C = cJ * fr - sJ * gr, S = cJ * gr + sJ * fr;
            const double a = data[2 * k] * 0.5, b = data[2 * k + 1] * 0.5;
            const double c = data[2 * j] * 0.5, d = data[2 * j + 1] * 0.5;
            const double p = a + c, q = b - d, u = a - c, v = b + d;
            const double T1 = C * v + S * u;
            const double T2 = S * v - C * u;
            data[2 * k] = p + T1, data[2 * k + 1] = q + T2;
            data[2 * j] = p - T1, data[2 * j + 1] = T2 - q;
        }
    }
}

// Inverse merge: 2*Z(k) for k = 1 .. M-1 from the Perm spectrum in src into dst (src may
// equal dst); src(0), src(1), dst(0), dst(1) are not touched.
template <class T>
inline void fftRealMergeInverse64(const double* src, double* dst, std::int64_t M, const double* table) {
    const bool twoLevel = 2 * M >= (std::int64_t(1) << T::splitTwoLevelFrom);
    for (std::int64_t k = 1; k <= M / 2; ++k) {
        double C, S;
        if (!twoLevel) {
            const std::int64_t blk = (k - 1) >> 1, lane = (k - 1) & 1;
            C = table[4 * blk + lane], S = table[4 * blk + 2 + lane];
        } else {
            const std::int64_t J = (k - 1) / 512, r = k - 512 * J;
            const std::int64_t blk = (r - 1) >> 1, lane = (r - 1) & 1;
            const double fr = table[4 * blk + lane], gr = table[4 * blk + 2 + lane];
            const double cJ = table[1024 + 2 * J], sJ = table[1024 + 2 * J + 1];
            C = cJ * fr - sJ * gr, S = cJ * gr + sJ * fr;
        }
        const std::int64_t j = M - k;
        const double a = src[2 * k], b = src[2 * k + 1], c = src[2 * j], d = src[2 * j + 1];
        const double U1 = S * (a - c) - C * (b + d);
        const double U2 = C * (a - c) + S * (b + d);
        dst[2 * k] = (a + c) + U1, dst[2 * k + 1] = U2 + (b - d);
        dst[2 * j] = (a + c) - U1, dst[2 * j + 1] = U2 - (b - d);
    }
}

// Work buffer of a transform: the caller's from its first 64-byte boundary, or one of
// our own, freed when the transform returns.
class WorkBuffer {
public:
    WorkBuffer(const FftSpecReal64* spec, std::uint8_t* callerWork) {
        if (spec->workBytes <= 0) return;
        if (callerWork) {
            m_aligned = ru64(callerWork);
        } else {
            m_owned = vecAllocAligned(spec->workBytes);
            m_aligned = static_cast<std::uint8_t*>(m_owned);
            m_failed = m_owned == nullptr;
        }
    }
    ~WorkBuffer() { vecFreeAligned(m_owned); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    bool failed() const { return m_failed; }
    std::uint8_t* get() const { return m_aligned; }

private:
    void* m_owned = nullptr;
    std::uint8_t* m_aligned = nullptr;
    bool m_failed = false;
};

template <class T>
inline VecStatus checkRecord(const FftSpecReal64* spec) {
    if (!spec) return vecNullPointer;
    if (spec->id != fftSpecIdReal64 || spec->variant != static_cast<std::int32_t>(T::variant))
        return vecBadSpec;
    return vecOk;
}

template <class T>
inline SplitTwiddleSource twiddlesOf(const FftSpecReal64* spec) {
    return SplitTwiddleSource(spec->order, spec->splitInverse, splitIsTwoLevel<T>(spec->order));
}

template <class T>
VecStatus fftForwardRealToPerm64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    if (const VecStatus st = checkRecord<T>(spec); st != vecOk) return st;
    if (!src || !dst) return vecNullPointer;
    const int order = spec->order;
    if (order <= T::directRealMax) {
        realDirectForward(src, dst, order, spec->scaleForward == 1, spec->scaleFactor);
        return vecOk;
    }
    const WorkBuffer wb(spec, work);
    if (wb.failed()) return vecNoMemory;
    const std::int64_t M = std::int64_t(1) << (order - 1);
    if (src != dst) T::copyBytes(src, dst, 16 * M);
    complexRadix2InPlace(dst, M, false, twiddlesOf<T>(spec));
    if (spec->scaleForward == 1) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
    const double a = dst[0], b = dst[1];
    dst[0] = a + b, dst[1] = a - b;
    fftRealSplitForward64<T>(dst, M, spec->splitForward);
    return vecOk;
}

template <class T>
VecStatus fftInversePermToReal64(const double* src, double* dst, const FftSpecReal64* spec,
                                 std::uint8_t* work) {
    if (const VecStatus st = checkRecord<T>(spec); st != vecOk) return st;
    if (!src || !dst) return vecNullPointer;
    const int order = spec->order;
    if (order <= T::directRealMax) {
        realDirectInverse(src, dst, order, spec->scaleInverse == 1, spec->scaleFactor);
        return vecOk;
    }
    const WorkBuffer wb(spec, work);
    if (wb.failed()) return vecNoMemory;
    const std::int64_t M = std::int64_t(1) << (order - 1);
    const double a = src[0], b = src[1];
    fftRealMergeInverse64<T>(src, dst, M, spec->splitInverse);
    dst[0] = a + b, dst[1] = a - b; // 2 Re Z(0), 2 Im Z(0)
    complexRadix2InPlace(dst, M, true, twiddlesOf<T>(spec));
    if (spec->scaleInverse == 1) T::scale64(dst, static_cast<std::int32_t>(2 * M), spec->scaleFactor);
    return vecOk;
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
