// The column passes and block copies of the large-order driver: each pass equals a direct
// long-double evaluation of its formula for random legs and random twiddle records (general
// radix-4 and radix-8 forms with several groups, the half-record last radix-4 form), in
// both directions; with unit twiddles a pass is the 4- or 8-point DFT of its legs in slot
// order; the gather and scatter copy exactly, mode 1 turning blocks into interleaved values.
#include "FFT/FftColumnPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace kel::test::fftlargecolumnpasstest {
namespace {

namespace body = fftimpl::body128;
using CL = std::complex<long double>;

const long double kPi = 3.141592653589793238462643383279502884L;
const long double kSqrtHalf = 0.70710678118654757L; // the double the passes use

// Value e of a SplitBlock vector of block width g.
CL valueAt(const std::vector<double>& x, int g, std::int64_t e) {
    const std::int64_t block = e / g, lane = e % g;
    return {x[static_cast<std::size_t>(2 * g * block + lane)],
            x[static_cast<std::size_t>(2 * g * block + g + lane)]};
}

int residueOfLeg(int R, int k) {
    int r = 0;
    for (int b = 1, v = k; b < R; b <<= 1, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

std::vector<double> uniform(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

// Twiddle rho (1-based) of position p from the records of a general pass.
CL generalTwiddle(const std::vector<double>& tw, int g, int R, std::int64_t p, int rho) {
    const std::size_t at = static_cast<std::size_t>((p / g) * 2 * g * (R - 1) + 2 * g * (rho - 1) + p % g);
    return {tw[at], tw[at + g]};
}

// The pass's formula: legs by residue times their twiddles, then the R-point DFT.
std::vector<CL> expectedGeneral(const std::vector<double>& x, const std::vector<double>& tw, int g, int R,
                                std::int64_t u, std::int64_t t, bool inverse) {
    std::vector<CL> out(static_cast<std::size_t>(R * u * t));
    for (std::int64_t grp = 0; grp < t; ++grp) {
        for (std::int64_t p = 0; p < u; ++p) {
            std::vector<CL> b(R);
            for (int k = 0; k < R; ++k) {
                const int rho = residueOfLeg(R, k);
                CL leg = valueAt(x, g, grp * R * u + p + k * u);
                if (rho > 0) {
                    const CL w = generalTwiddle(tw, g, R, p, rho);
                    leg *= inverse ? std::conj(w) : w;
                }
                b[rho] = leg;
            }
            for (int m = 0; m < R; ++m) {
                CL sum = 0;
                for (int rho = 0; rho < R; ++rho) {
                    const long double a = (inverse ? 2 : -2) * kPi * ((rho * m) % R) / R;
                    sum += b[rho] * CL(cosl(a), sinl(a));
                }
                out[static_cast<std::size_t>(grp * R * u + p + m * u)] = sum;
            }
        }
    }
    return out;
}

// The last radix-4 form: A, B of p < u/2 from the half records, A (1 - i) sqrt(1/2) and
// -i B of p - u/2 for the second half; outputs as the general butterfly with w3 = A B.
std::vector<CL> expectedLast(const std::vector<double>& x, const std::vector<double>& tw, int g,
                             std::int64_t u, bool inverse) {
    std::vector<CL> out(static_cast<std::size_t>(4 * u));
    for (std::int64_t p = 0; p < u; ++p) {
        const std::int64_t q = p < u / 2 ? p : p - u / 2;
        const std::size_t at = static_cast<std::size_t>((q / g) * 4 * g + q % g);
        CL A(tw[at], tw[at + g]), B(tw[at + 2 * g], tw[at + 3 * g]);
        if (p >= u / 2) A *= CL(kSqrtHalf, -kSqrtHalf), B *= CL(0, -1);
        if (inverse) A = std::conj(A), B = std::conj(B);
        const CL i = inverse ? CL(0, 1) : CL(0, -1);                           // the direction's quarter turn
        const CL x0 = valueAt(x, g, p), x1 = valueAt(x, g, p + u);             // residues 0, 2
        const CL x2 = valueAt(x, g, p + 2 * u), x3 = valueAt(x, g, p + 3 * u); // residues 1, 3
        const CL e0 = x0 + B * x1, e1 = x0 - B * x1, f0 = x2 + B * x3, f1 = x2 - B * x3;
        out[static_cast<std::size_t>(p)] = e0 + A * f0;
        out[static_cast<std::size_t>(p + 2 * u)] = e0 - A * f0;
        out[static_cast<std::size_t>(p + u)] = e1 + i * A * f1;
        out[static_cast<std::size_t>(p + 3 * u)] = e1 - i * A * f1;
    }
    return out;
}

// The passes of one vector type, dispatched by radix and direction.
template <class S>
void runPass(int R, bool inverse, double* x, std::int64_t u, std::int64_t t, const double* tw) {
    if (R == 4)
        inverse ? body::fftLargeRadix4PassInv64<S>(x, x, u, t, tw)
                : body::fftLargeRadix4Pass64<S>(x, x, u, t, tw);
    else
        inverse ? body::fftLargeRadix8PassInv64<S>(x, x, u, t, tw)
                : body::fftLargeRadix8Pass64<S>(x, x, u, t, tw);
}

template <class S>
void checkPassesAgainstTheirFormula() {
    constexpr int g = S::width;
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            for (std::int64_t u = 2 * g; u <= 32; u *= 2) {
                for (std::int64_t t : {1, 2, 4}) {
                    const bool last = R == 4 && t == 1;
                    SCOPED_TRACE(::testing::Message() << "g " << g << " radix " << R << " inverse " << inverse
                                                      << " span " << u << " groups " << t);
                    const std::size_t n = static_cast<std::size_t>(R * u * t);
                    std::vector<double> data = uniform(2 * n, 5); // heap blocks are 16-byte aligned
                    const std::size_t twDoubles = static_cast<std::size_t>(last ? 2 * u : 2 * (R - 1) * u);
                    const std::vector<double> tw = uniform(twDoubles, 6);
                    const std::vector<CL> want = last ? expectedLast(data, tw, g, u, inverse)
                                                      : expectedGeneral(data, tw, g, R, u, t, inverse);
                    runPass<S>(R, inverse, data.data(), u, t, tw.data());
                    double worst = 0;
                    for (std::size_t e = 0; e < n; ++e)
                        worst = std::max(worst, static_cast<double>(std::abs(valueAt(data, g, e) - want[e])));
                    EXPECT_LE(worst, 4e-15);
                }
            }
        }
    }
}

TEST(FftLargeColumnPass, EachPassEqualsItsFormula) {
    checkPassesAgainstTheirFormula<body::Simd128>();
}

// With every twiddle 1 the general passes are the plain DFT of their legs in slot order
// 0, 2, 1, 3 and 0, 4, 2, 6, 1, 5, 3, 7: an impulse in slot k (residue rev(k)) gives the
// root of that residue at every output.
template <class S>
void checkUnitTwiddles() {
    constexpr int g = S::width;
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            const std::int64_t u = 2 * g, t = 2;
            std::vector<double> tw(static_cast<std::size_t>(2 * (R - 1) * u), 0.0);
            for (std::size_t i = 0; i < tw.size(); i += 2 * g)
                for (int k = 0; k < g; ++k) tw[i + static_cast<std::size_t>(k)] = 1.0;
            for (int slot = 0; slot < R; ++slot) {
                std::vector<double> data(static_cast<std::size_t>(2 * R * u * t), 0.0);
                const std::int64_t p = g + 1, grp = 1; // a lane other than 0, a group other than 0
                data[static_cast<std::size_t>(2 * g * ((grp * R * u + p + slot * u) / g) + p % g)] = 1.0;
                runPass<S>(R, inverse, data.data(), u, t, tw.data());
                const int rho = residueOfLeg(R, slot);
                for (int m = 0; m < R; ++m) {
                    const long double a = (inverse ? 2 : -2) * kPi * ((rho * m) % R) / R;
                    const CL got = valueAt(data, g, grp * R * u + p + m * u);
                    EXPECT_NEAR(static_cast<double>(got.real()), static_cast<double>(cosl(a)), 1e-16)
                        << "radix " << R << " slot " << slot << " output " << m;
                    EXPECT_NEAR(static_cast<double>(got.imag()), static_cast<double>(sinl(a)), 1e-16)
                        << "radix " << R << " slot " << slot << " output " << m;
                }
            }
        }
    }
}

TEST(FftLargeColumnPass, UnitTwiddlesGiveTheDftOfTheLegsInSlotOrder) {
    checkUnitTwiddles<body::Simd128>();
}

// Gather then scatter (mode 0) restores the strided array bit for bit, at 16-byte and at
// 8-byte alignment; the block is the rows laid end to end.
TEST(FftLargeColumnPass, GatherAndScatterCopyExactly) {
    const std::int64_t stride = 64, rows = 8, cols = 16, c0 = 8;
    for (std::size_t offset : {0u, 1u}) {
        std::vector<double> store(static_cast<std::size_t>(2 * stride * rows) + 1);
        double* array = store.data() + offset;
        for (std::int64_t i = 0; i < 2 * stride * rows; ++i) array[i] = static_cast<double>(i);
        std::vector<double> block(static_cast<std::size_t>(2 * rows * cols), -1.0);
        body::fftGatherBlock64(array + 2 * c0, block.data(), stride, rows, cols);
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t c = 0; c < 2 * cols; ++c)
                ASSERT_EQ(block[static_cast<std::size_t>(2 * i * cols + c)],
                          static_cast<double>(2 * (i * stride + c0) + c));
        for (double& v : block) v = -v;
        body::fftScatterBlock64<body::Simd128>(array + 2 * c0, block.data(), stride, rows, cols, 0);
        for (std::int64_t i = 0; i < rows; ++i) {
            for (std::int64_t c = 0; c < 2 * stride; ++c) {
                const bool inGroup = c >= 2 * c0 && c < 2 * (c0 + cols);
                const double v = static_cast<double>(2 * i * stride + c);
                ASSERT_EQ(array[2 * i * stride + c], inGroup ? -v : v) << "offset " << offset;
            }
        }
    }
}

// Mode 1 turns each SplitBlock block (re a, re b, im a, im b) into (re a, im a), (re b, im b),
// also at a destination that is only 8-byte aligned.
TEST(FftLargeColumnPass, ScatterModeOneWritesInterleavedValues) {
    constexpr int g = body::Simd128::width;
    const std::int64_t stride = 16, rows = 4, cols = 8;
    std::vector<double> block(static_cast<std::size_t>(2 * rows * cols));
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<double>(i) + 0.5;
    for (std::size_t offset : {0u, 1u}) {
        std::vector<double> store(static_cast<std::size_t>(2 * stride * rows) + 1, 0.0);
        double* array = store.data() + offset;
        body::fftScatterBlock64<body::Simd128>(array, block.data(), stride, rows, cols, 1);
        for (std::int64_t i = 0; i < rows; ++i) {
            for (std::int64_t e = 0; e < cols; ++e) {
                const std::size_t src = static_cast<std::size_t>(2 * i * cols + 2 * g * (e / g) + e % g);
                EXPECT_EQ(array[2 * (i * stride + e)], block[src]);
                EXPECT_EQ(array[2 * (i * stride + e) + 1], block[src + g]);
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftlargecolumnpasstest
