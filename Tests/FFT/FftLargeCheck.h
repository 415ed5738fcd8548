// Checks of the real transforms at orders too large for the reference FFT: a record with
// its own storage, the round trip, Parseval's identity and single bins of the DFT summed
// in long double. Shared by the FFT tests and the slow suite of the largest orders.
#pragma once

#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kel::test {

// Storage that is not cleared on allocation: fresh pages are slow to touch, and the
// largest orders need gigabytes.
template <class E>
class RawArray {
public:
    explicit RawArray(std::size_t n) : m_data(new E[n]), m_n(n) {}
    E* data() const { return m_data.get(); }
    std::size_t size() const { return m_n; }
    E& operator[](std::size_t i) const { return m_data[i]; }

private:
    std::unique_ptr<E[]> m_data;
    std::size_t m_n;
};

// A record of one variant with its own storage and work buffer, built through the variant's
// size query and set-up.
class LargeRecord {
public:
    LargeRecord(const VecVariantTable& t, int order, std::int32_t flag = fftNoScale) {
        std::int32_t s = 0, i = 0, w = 0;
        m_status = t.getSizeReal64(order, flag, 1, &s, &i, &w);
        if (m_status != vecOk) return;
        m_spec = std::make_unique<RawArray<std::uint8_t>>(static_cast<std::size_t>(s));
        m_init = std::make_unique<RawArray<std::uint8_t>>(static_cast<std::size_t>(i ? i : 1));
        m_work = std::make_unique<RawArray<std::uint8_t>>(static_cast<std::size_t>(w ? w : 1));
        m_status = t.initReal64(&m_record, order, flag, 1, m_spec->data(), i ? m_init->data() : nullptr);
        m_init.reset(); // free as soon as the build returns
    }
    VecStatus status() const { return m_status; }
    const FftSpecReal64* get() const { return m_record; }
    std::uint8_t* work() const { return m_work->data(); }

private:
    std::unique_ptr<RawArray<std::uint8_t>> m_spec, m_init, m_work;
    FftSpecReal64* m_record = nullptr;
    VecStatus m_status = vecOk;
};

inline void fillUniform(double* x, std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) x[i] = dist(rng);
}

// Bins of the DFT of the real x (N points), summed in long double in one pass over x. Each
// root is advanced by multiplication (written out: the library's complex product checks
// for infinities on every call) and recomputed exactly every 1024 points, so its error
// stays near the long-double rounding.
inline std::vector<std::complex<long double>> dftBins(const double* x, std::int64_t N,
                                                      const std::vector<std::int64_t>& bins) {
    const long double twoPi = 6.283185307179586476925286766559005768L;
    const std::size_t count = bins.size();
    auto root = [&](std::int64_t k, std::int64_t n, long double& c, long double& s) {
        const std::int64_t m = (k * n) % N; // exact angle index
        const long double a = -twoPi * static_cast<long double>(m) / static_cast<long double>(N);
        c = cosl(a), s = sinl(a);
    };
    std::vector<long double> stepC(count), stepS(count), wc(count), ws(count), re(count, 0), im(count, 0);
    for (std::size_t b = 0; b < count; ++b) root(bins[b], 1, stepC[b], stepS[b]);
    for (std::int64_t n0 = 0; n0 < N; n0 += 1024) {
        for (std::size_t b = 0; b < count; ++b) {
            root(bins[b], n0, wc[b], ws[b]);
            long double c = wc[b], s = ws[b], sr = re[b], si = im[b];
            const long double dc = stepC[b], ds = stepS[b];
            const std::int64_t end = n0 + 1024 < N ? n0 + 1024 : N;
            for (std::int64_t n = n0; n < end; ++n) {
                const long double v = x[n];
                sr += v * c, si += v * s;
                const long double t = c * dc - s * ds;
                s = c * ds + s * dc, c = t;
            }
            re[b] = sr, im[b] = si;
        }
    }
    std::vector<std::complex<long double>> out(count);
    for (std::size_t b = 0; b < count; ++b) out[b] = {re[b], im[b]};
    return out;
}

// Bin k (0 <= k <= N/2) of a Perm spectrum.
inline std::complex<long double> permBin(const double* X, std::int64_t N, std::int64_t k) {
    if (k == 0) return X[0];
    if (k == N / 2) return X[1];
    return {X[2 * k], X[2 * k + 1]};
}

// Sum of squares of x, and the same from its Perm spectrum by Parseval (divided by N).
inline long double energy(const double* x, std::int64_t N) {
    long double e = 0;
    for (std::int64_t i = 0; i < N; ++i) e += static_cast<long double>(x[i]) * x[i];
    return e;
}
inline long double spectrumEnergy(const double* X, std::int64_t N) {
    long double e = static_cast<long double>(X[0]) * X[0] + static_cast<long double>(X[1]) * X[1];
    long double rest = 0;
    for (std::int64_t i = 2; i < N; ++i) rest += static_cast<long double>(X[i]) * X[i];
    return (e + 2 * rest) / static_cast<long double>(N);
}

// Bins that exercise the ends, the middle and the quarter points of a spectrum, plus one
// from the seed.
inline std::vector<std::int64_t> probeBins(std::int64_t N, unsigned seed) {
    std::mt19937_64 rng(seed);
    return {0, 1, 3, N / 4 - 1, N / 4, N / 2 - 1, N / 2, 1 + static_cast<std::int64_t>(rng() % (N / 2 - 1))};
}

} // namespace kel::test
