// Portable complex engine of the orders whose vector engine a variant does not have yet
// (the large orders, and every order above the direct real kernels in the Avx variant):
// an in-place radix-2 complex FFT whose twiddles come from the record's own merge table.
// Exact to rounding, not fast.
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

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
