// The direct kernels through the variants' kernel tables: real kernels of 1 to 32 points
// and complex kernels of 1 to 32 points against the long-double reference; the same bits
// in place and at any 8-byte alignment; the scaled twins; the values that pin the stored
// constants; and the identities shared between directions and variants.
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kel::test::fftkerneltest {
namespace {

constexpr double kEps = 0x1p-52;

std::vector<double> uniform(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}

// Relative RMS error in units of 2^-52 against a long-double reference.
double rmsError(const std::vector<double>& got, const std::vector<long double>& want) {
    long double num = 0, den = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const long double r = static_cast<double>(want[i]); // rounded once
        num += (got[i] - r) * (got[i] - r), den += r * r;
    }
    return static_cast<double>(sqrtl(num) / (kEps * sqrtl(den)));
}

std::vector<double> run(FftKernel64 k, const std::vector<double>& in) {
    std::vector<double> out(in.size());
    k(in.data(), out.data());
    return out;
}
std::vector<double> runScaled(FftKernelScaled64 k, const std::vector<double>& in, double s) {
    std::vector<double> out(in.size());
    k(in.data(), out.data(), s);
    return out;
}

// In place, and source and destination 8 bytes past a 16- and a 32-byte boundary, give the
// bits of the aligned out-of-place call.
void expectPlacementIndependent(FftKernel64 k, const std::vector<double>& in, const char* what) {
    const std::vector<double> expected = run(k, in);
    std::vector<double> inPlace(in);
    k(inPlace.data(), inPlace.data());
    EXPECT_TRUE(sameBits(inPlace, expected)) << what << ": in place";
    const std::size_t bytes = 8 * in.size();
    for (std::size_t off : {8u, 24u, 40u}) {
        GuardedBlock src(bytes, off), dst(bytes, 64 - off);
        std::memcpy(src.data(), in.data(), bytes);
        k(reinterpret_cast<double*>(src.data()), reinterpret_cast<double*>(dst.data()));
        std::vector<double> got(in.size());
        std::memcpy(got.data(), dst.data(), bytes);
        EXPECT_TRUE(sameBits(got, expected)) << what << ": offset " << off;
        EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact()) << what;
    }
}

TEST(FftKernels, DirectRealKernelsMatchTheReferenceInEveryVariant) {
    const auto variants = runnableVariants();
    for (int order = 0; order <= 5; ++order) {
        const std::size_t n = std::size_t(1) << order;
        const std::vector<double> x = uniform(n, 10 + order), p = uniform(n, 20 + order);
        const std::vector<long double> fwd = referenceRealForward({x.begin(), x.end()});
        const std::vector<long double> inv = referenceRealInverse({p.begin(), p.end()});
        const std::vector<double> fwdFirst = run(variants[0]->forwardKernels->real[order], x);
        const std::vector<double> invFirst = run(variants[0]->inverseKernels->real[order], p);
        for (const VecVariantTable* t : variants) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::vector<double> f = run(t->forwardKernels->real[order], x);
            const std::vector<double> i = run(t->inverseKernels->real[order], p);
            if (order > 0) {
                EXPECT_LE(rmsError(f, fwd), 2.0 * order);
                EXPECT_LE(rmsError(i, inv), 2.0 * order);
            } else {
                EXPECT_EQ(f[0], x[0]);
                EXPECT_EQ(i[0], p[0]);
            }
            // Every variant runs the same operations.
            EXPECT_TRUE(sameBits(f, fwdFirst));
            EXPECT_TRUE(sameBits(i, invFirst));
            expectPlacementIndependent(t->forwardKernels->real[order], x, "forward");
            expectPlacementIndependent(t->inverseKernels->real[order], p, "inverse");
            // Scaling the first stage by 1.0 changes nothing; by 0.25 (exact) it scales the
            // result exactly.
            EXPECT_TRUE(sameBits(runScaled(t->forwardKernels->realScaled[order], x, 1.0), f));
            EXPECT_TRUE(sameBits(runScaled(t->inverseKernels->realScaled[order], p, 1.0), i));
            std::vector<double> quarter(f);
            for (double& v : quarter) v *= 0.25;
            EXPECT_EQ(runScaled(t->forwardKernels->realScaled[order], x, 0.25), quarter);
            std::vector<double> invQuarter(i);
            for (double& v : invQuarter) v *= 0.25;
            EXPECT_EQ(runScaled(t->inverseKernels->realScaled[order], p, 0.25), invQuarter);
        }
    }
}

// The slots of orders 0 and 1 hold one routine for both directions; order 0 copies the
// bits, order 1 is the sum and difference.
TEST(FftKernels, SmallestRealKernelsAreExactAndShared) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        for (int order : {0, 1}) {
            EXPECT_EQ(t->forwardKernels->real[order], t->inverseKernels->real[order]);
            EXPECT_EQ(t->forwardKernels->realScaled[order], t->inverseKernels->realScaled[order]);
        }
        const double nan = std::bit_cast<double>(0x7FF800000000ABCDull);
        for (double v : {-0.0, nan}) {
            double out = 1.0;
            t->forwardKernels->real[0](&v, &out);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out), std::bit_cast<std::uint64_t>(v));
        }
        const double three = 3.0;
        double half = 0;
        t->forwardKernels->realScaled[0](&three, &half, 0.5);
        EXPECT_EQ(half, 1.5);
        double b[2] = {3.0, 1.0};
        t->forwardKernels->real[1](b, b);
        EXPECT_EQ(b[0], 4.0);
        EXPECT_EQ(b[1], 2.0);
        t->forwardKernels->real[1](b, b);
        EXPECT_EQ(b[0], 6.0);
        EXPECT_EQ(b[1], 2.0);
    }
}

// Inverse values that follow from the definition exactly.
TEST(FftKernels, InverseRealKernelsGiveTheExactValuesOfSingleBins) {
    const double r2 = 1.4142135623730951;
    struct Case {
        int order;
        std::vector<double> perm, expected;
    };
    std::vector<Case> cases = {
        {2, {1, 0, 0, 0}, {1, 1, 1, 1}},
        {2, {0, 0, 1, 0}, {2, 0, -2, 0}},
        {2, {0, 0, 0, 1}, {0, -2, 0, 2}},
        {3, {0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, 1, -1, 1, -1, 1, -1}},
        {3, {0, 0, 1, 0, 0, 0, 0, 0}, {2, r2, 0, -r2, -2, -r2, 0, r2}},
        {4, std::vector<double>(16, 0.0), {}},
        {5, std::vector<double>(32, 0.0), std::vector<double>(32, 1.0)},
    };
    cases[5].perm[8] = 1.0; // Re X(4) of 16 points: 2 cos(pi n/2)
    for (int n = 0; n < 16; ++n) cases[5].expected.push_back(n % 4 == 0 ? 2 : n % 4 == 2 ? -2 : 0);
    cases[6].perm[0] = 1.0;
    for (const VecVariantTable* t : runnableVariants()) {
        for (const Case& c : cases) {
            std::vector<double> out(c.perm.size());
            t->inverseKernels->real[c.order](c.perm.data(), out.data());
            EXPECT_EQ(out, c.expected) << t->name << " order " << c.order;
        }
        std::vector<double> scaled(4);
        const double four[4] = {4, 0, 0, 0};
        t->inverseKernels->realScaled[2](four, scaled.data(), 0.25);
        EXPECT_EQ(scaled, std::vector<double>(4, 1.0)) << t->name;
    }
}

std::vector<double> complexReference(const std::vector<double>& x, int sign) {
    std::vector<ComplexL> z(x.size() / 2);
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = ComplexL(x[2 * i], x[2 * i + 1]);
    const std::vector<ComplexL> Z = directDft(z, sign);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < Z.size(); ++i)
        out[2 * i] = static_cast<double>(Z[i].real()), out[2 * i + 1] = static_cast<double>(Z[i].imag());
    return out;
}

TEST(FftKernels, DirectComplexKernelsMatchTheReference) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int j = 0; j <= 5; ++j) {
            const std::size_t points = std::size_t(1) << j;
            for (bool inverse : {false, true}) {
                const FftKernelTable& kt = inverse ? *t->inverseKernels : *t->forwardKernels;
                if (!kt.complex[j]) continue; // the Avx variant's own sizes come later
                SCOPED_TRACE(::testing::Message()
                             << t->name << " points " << points << " inverse " << inverse);
                const std::vector<double> x = uniform(2 * points, 40 + j);
                const std::vector<double> want = complexReference(x, inverse ? 1 : -1);
                const std::vector<double> got = run(kt.complex[j], x);
                if (j == 0) {
                    EXPECT_TRUE(sameBits(got, x));
                } else {
                    const std::vector<long double> wl(want.begin(), want.end());
                    EXPECT_LE(rmsError(got, wl), 2.0 * j + 1);
                }
                expectPlacementIndependent(kt.complex[j], x, "complex");
                // 128-bit kernels scale their outputs: exactly the unscaled result times the
                // factor, and the unscaled bits for a factor of 1. (The Avx kernels of 8
                // points and more scale their inputs instead; FftAvxTest checks them.)
                EXPECT_TRUE(sameBits(runScaled(kt.complexScaled[j], x, 1.0), got));
                if (t->variant != VectorVariant::Avx || j <= 2) {
                    std::vector<double> times(got);
                    for (double& v : times) v *= 0.3;
                    EXPECT_TRUE(sameBits(runScaled(kt.complexScaled[j], x, 0.3), times));
                }

                // Impulse at 0: all (1, 0); constant c: N c at bin 0 and exact zeros.
                std::vector<double> impulse(2 * points, 0.0);
                impulse[0] = 1.0;
                std::vector<double> flat(2 * points, 0.0);
                for (std::size_t k = 0; k < points; ++k) flat[2 * k] = 1.0;
                EXPECT_EQ(run(kt.complex[j], impulse), flat);
                std::vector<double> constant(2 * points);
                for (std::size_t k = 0; k < points; ++k) constant[2 * k] = 0.75, constant[2 * k + 1] = -1.5;
                std::vector<double> dc(2 * points, 0.0);
                dc[0] = 0.75 * points, dc[1] = -1.5 * points;
                EXPECT_EQ(run(kt.complex[j], constant), dc);
            }
        }
        // 1 and 2 points: one routine for both directions.
        for (int j : {0, 1}) {
            EXPECT_EQ(t->forwardKernels->complex[j], t->inverseKernels->complex[j]);
            EXPECT_EQ(t->forwardKernels->complexScaled[j], t->inverseKernels->complexScaled[j]);
        }
        // The 1-point copy keeps a NaN payload and a negative zero.
        const std::vector<double> odd = {std::bit_cast<double>(0x7FF8000000001234ull), -0.0};
        EXPECT_TRUE(sameBits(run(t->forwardKernels->complex[0], odd), odd));
    }
}

// A unit value at point 1 of the 32-point kernels gives e^(-+2 pi i k/32): bin 1 carries the
// stored cos(pi/16) and sin(pi/16) exactly, bin 8 the exact quarter turn.
TEST(FftKernels, ThirtyTwoPointKernelsCarryTheirStoredConstants) {
    for (const VecVariantTable* t : runnableVariants()) {
        if (!t->forwardKernels->complex[5]) continue;
        for (bool inverse : {false, true}) {
            const FftKernelTable& kt = inverse ? *t->inverseKernels : *t->forwardKernels;
            std::vector<double> x(64, 0.0);
            x[2] = 1.0;
            const std::vector<double> X = run(kt.complex[5], x);
            const double sigma = inverse ? 1.0 : -1.0;
            EXPECT_EQ(X[2], 0.98078528040323043) << t->name;
            EXPECT_EQ(X[3], sigma * 0.19509032201612825) << t->name;
            EXPECT_EQ(X[16], 0.0) << t->name;
            EXPECT_EQ(X[17], sigma) << t->name;
            for (int k = 0; k < 32; ++k) {
                const ComplexL w = unitRoot(k, 32, inverse ? 1 : -1);
                EXPECT_NEAR(X[2 * k], static_cast<double>(w.real()), 2e-16);
                EXPECT_NEAR(X[2 * k + 1], static_cast<double>(w.imag()), 2e-16);
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftkerneltest
