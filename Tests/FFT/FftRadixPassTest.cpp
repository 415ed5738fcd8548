// The shared radix pass (medium transform now, the large plan's leaves and column passes
// later) against a direct long-double evaluation of its formula: random legs and random
// twiddle records, radix 4 and 8, both directions, several spans and group counts, and the
// interleaved output of the last pass.
#include "FFT/FftRadixPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace kel::test::fftradixpasstest {
namespace {

using fftimpl::body128::Simd128;
using CL = std::complex<long double>;
constexpr int g = Simd128::width;

// Value e of a SplitBlock vector.
CL valueAt(const std::vector<double>& x, std::int64_t e) {
    const std::int64_t block = e / g, lane = e % g;
    return {x[2 * g * block + lane], x[2 * g * block + g + lane]};
}

int slotOf(int R, int l) {
    int r = 0;
    for (int b = 1, v = l; b < R; b <<= 1, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

struct Case {
    int R;
    bool inverse;
    std::int64_t d, groups;
};

// Expected output value at position j + m*d of group grp.
std::vector<CL> expected(const Case& c, const std::vector<double>& x, const std::vector<double>& tw) {
    std::vector<CL> out(static_cast<std::size_t>(c.R * c.d * c.groups));
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::int64_t grp = 0; grp < c.groups; ++grp) {
        const std::int64_t base = grp * c.R * c.d;
        for (std::int64_t j = 0; j < c.d; ++j) {
            std::vector<CL> b(c.R);
            for (int l = 0; l < c.R; ++l) {
                CL leg = valueAt(x, base + j + slotOf(c.R, l) * c.d);
                if (l > 0) {
                    const std::int64_t rec = (j / g) * 2 * g * (c.R - 1) + 2 * g * (l - 1) + j % g;
                    CL w(tw[rec], tw[rec + g]);
                    leg *= c.inverse ? std::conj(w) : w;
                }
                b[l] = leg;
            }
            for (int m = 0; m < c.R; ++m) {
                CL sum = 0;
                for (int l = 0; l < c.R; ++l) {
                    const long double a = (c.inverse ? 2 : -2) * pi * ((l * m) % c.R) / c.R;
                    sum += b[l] * CL(cosl(a), sinl(a));
                }
                out[base + j + m * c.d] = sum;
            }
        }
    }
    return out;
}

std::vector<double> uniform(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

template <int R, bool Inverse>
const double* runPass(double* x, std::int64_t d, std::int64_t groups, const double* tw, double* out) {
    using fftimpl::body128::PassOutput;
    if (out)
        return fftimpl::body128::fftRadixPass64<Simd128, R, Inverse, PassOutput::Interleaved>(x, d, groups,
                                                                                              tw, out);
    return fftimpl::body128::fftRadixPass64<Simd128, R, Inverse>(x, d, groups, tw);
}

const double* dispatch(const Case& c, double* x, const double* tw, double* out) {
    if (c.R == 4)
        return c.inverse ? runPass<4, true>(x, c.d, c.groups, tw, out)
                         : runPass<4, false>(x, c.d, c.groups, tw, out);
    return c.inverse ? runPass<8, true>(x, c.d, c.groups, tw, out)
                     : runPass<8, false>(x, c.d, c.groups, tw, out);
}

TEST(FftRadixPass, EqualsTheDirectEvaluationOfItsFormula) {
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            for (std::int64_t d : {2, 4, 16, 32}) {
                for (std::int64_t groups : {1, 2, 4}) {
                    for (bool interleaved : {false, true}) {
                        const Case c{R, inverse, d, groups};
                        SCOPED_TRACE(::testing::Message()
                                     << "radix " << R << " inverse " << inverse << " span " << d << " groups "
                                     << groups << " interleaved " << interleaved);
                        const std::size_t n = static_cast<std::size_t>(R * d * groups);
                        std::vector<double> data = uniform(2 * n, 3); // heap blocks are 16-byte aligned
                        const std::vector<double> tw = uniform(static_cast<std::size_t>(2 * (R - 1) * d), 4);
                        const std::vector<CL> want = expected(c, data, tw);
                        std::vector<double> out(interleaved ? 2 * n : 0);
                        const double* end =
                            dispatch(c, data.data(), tw.data(), interleaved ? out.data() : nullptr);
                        EXPECT_EQ(end, tw.data() + tw.size()) << "the pass moves past its records";
                        double worst = 0;
                        for (std::size_t e = 0; e < n; ++e) {
                            const CL got = interleaved ? CL(out[2 * e], out[2 * e + 1]) : valueAt(data, e);
                            worst = std::max(worst, static_cast<double>(std::abs(got - want[e])));
                        }
                        EXPECT_LE(worst, 3e-15);
                    }
                }
            }
        }
    }
}

// With unit twiddles a pass is the plain DFT of its legs in slot order 0, 2, 1, 3 (radix 4)
// or 0, 4, 2, 6, 1, 5, 3, 7 (radix 8): an impulse in slot 1 gives the bin-1 root.
TEST(FftRadixPass, UnitTwiddlesGiveTheDftOfTheLegsInSlotOrder) {
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            const Case c{R, inverse, 2, 1};
            std::vector<double> tw(static_cast<std::size_t>(2 * (R - 1) * 2), 0.0);
            for (std::size_t i = 0; i < tw.size(); i += 2 * g)
                for (int k = 0; k < g; ++k) tw[i + k] = 1.0;
            // Leg of residue 1 (at slot R/2) is 1 at butterfly 0.
            std::vector<double> data(static_cast<std::size_t>(2 * R * 2), 0.0);
            data[static_cast<std::size_t>(2 * (R / 2) * 2)] = 1.0;
            dispatch(c, data.data(), tw.data(), nullptr);
            for (int m = 0; m < R; ++m) {
                const CL got = valueAt(data, m * 2);
                const long double a =
                    (inverse ? 2.0L : -2.0L) * 3.141592653589793238462643383279502884L * m / R;
                EXPECT_NEAR(static_cast<double>(got.real()), static_cast<double>(cosl(a)), 1e-16)
                    << R << " " << m;
                EXPECT_NEAR(static_cast<double>(got.imag()), static_cast<double>(sinl(a)), 1e-16)
                    << R << " " << m;
                EXPECT_EQ(valueAt(data, m * 2 + 1), CL(0)) << "butterfly 1 stays zero";
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftradixpasstest
