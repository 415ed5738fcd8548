// The long-double reference FFT that the transform tests trust, checked against a direct
// DFT and against closed forms.
#include "FftReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kel::test::fftreferencetest {
namespace {

long double maxAbs(const std::vector<ComplexL>& v) {
    long double m = 0;
    for (const ComplexL& c : v) m = std::max(m, std::abs(c));
    return m;
}

TEST(FftReference, AgreesWithDirectDftUpTo1024) {
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int order = 0; order <= 10; ++order) {
        const std::size_t n = std::size_t(1) << order;
        std::vector<ComplexL> x(n);
        for (ComplexL& c : x) c = ComplexL(dist(rng), dist(rng));
        for (int sign : {-1, +1}) {
            std::vector<ComplexL> fast = x;
            referenceFft(fast, sign);
            const std::vector<ComplexL> slow = directDft(x, sign);
            long double err = 0;
            for (std::size_t k = 0; k < n; ++k) err = std::max(err, std::abs(fast[k] - slow[k]));
            EXPECT_LE(err / maxAbs(slow), 1e-17L) << "N " << n << " sign " << sign;
        }
    }
}

TEST(FftReference, UnitRootsAreExactAtTheAxesAndAccurateElsewhere) {
    EXPECT_EQ(unitRoot(0, 8, -1), ComplexL(1, 0));
    EXPECT_EQ(unitRoot(2, 8, -1), ComplexL(0, -1));
    EXPECT_EQ(unitRoot(4, 8, +1), ComplexL(-1, 0));
    EXPECT_EQ(unitRoot(6, 8, +1), ComplexL(0, -1));
    for (std::int64_t k = 0; k < 1000; ++k) {
        const ComplexL w = unitRoot(k, 1000, +1);
        const long double a = 2.0L * 3.141592653589793238462643383279502884L * k / 1000;
        EXPECT_LE(std::abs(w - ComplexL(cosl(a), sinl(a))), 1.5e-18L) << k; // cosl(a) itself rounds a
    }
}

TEST(FftReference, RealTransformsMatchClosedForms) {
    // x(n) = cos(2*pi*3n/N): X(3) = N/2, everything else 0; the inverse gives N*x.
    const std::size_t n = 64;
    std::vector<long double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = unitRoot(3 * static_cast<std::int64_t>(i), n, 1).real();
    const std::vector<long double> perm = referenceRealForward(x);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(static_cast<double>(perm[i]), i == 6 ? 32.0 : 0.0, 1e-15) << i;
    const std::vector<long double> back = referenceRealInverse(perm);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(static_cast<double>(back[i] / n), static_cast<double>(x[i]), 1e-17);
}

} // namespace
} // namespace kel::test::fftreferencetest
