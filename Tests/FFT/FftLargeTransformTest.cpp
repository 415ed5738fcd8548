// The real transforms of the large orders end to end, through each variant's entries, up
// to order 23 (the larger ones are in the slow suite): bins summed in long double,
// Parseval's identity and the round trip; the scaling flags; in place, out of place and
// 8-byte aligned arrays; the engine and table boundaries between the variants; and every
// variant agreeing with the Baseline variant to rounding at every order and flag.
#include "FftLargeCheck.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace kel::test::fftlargetransformtest {
namespace {

constexpr long double kEps = 0x1p-52L;

// Forward transform of x into X, then the checks against the long-double bins (computed
// once per order and shared by the variants), Parseval, and the inverse back to N x.
class OrderCheck {
public:
    explicit OrderCheck(int order)
        : m_order(order), m_N(std::int64_t(1) << order), m_x(static_cast<std::size_t>(m_N)) {
        fillUniform(m_x.data(), m_x.size(), 500 + order);
        const std::vector<std::int64_t> bins = probeBins(m_N, order);
        const auto values = dftBins(m_x.data(), m_N, bins);
        for (std::size_t b = 0; b < bins.size(); ++b) m_bins[bins[b]] = values[b];
        m_energy = energy(m_x.data(), m_N);
    }

    void check(const VecVariantTable& t) const {
        SCOPED_TRACE(::testing::Message() << t.name << " order " << m_order);
        LargeRecord rec(t, m_order);
        ASSERT_EQ(rec.status(), vecOk);
        RawArray<double> X(static_cast<std::size_t>(m_N));
        ASSERT_EQ(t.forwardRealToPerm64(m_x.data(), X.data(), rec.get(), rec.work()), vecOk);
        const long double norm = sqrtl(m_energy);
        for (const auto& [k, want] : m_bins) {
            const long double err = std::abs(permBin(X.data(), m_N, k) - want);
            EXPECT_LE(err, 2 * m_order * kEps * norm) << "bin " << k;
        }
        EXPECT_LE(fabsl(spectrumEnergy(X.data(), m_N) / m_energy - 1), 4 * m_order * kEps) << "Parseval";
        ASSERT_EQ(t.inversePermToReal64(X.data(), X.data(), rec.get(), rec.work()), vecOk);
        double worst = 0;
        for (std::int64_t i = 0; i < m_N; ++i)
            worst = std::max(worst, std::fabs(X[static_cast<std::size_t>(i)] / static_cast<double>(m_N) -
                                              m_x[static_cast<std::size_t>(i)]));
        EXPECT_LE(worst, 1e-15 * m_order) << "round trip";
    }

private:
    int m_order;
    std::int64_t m_N;
    RawArray<double> m_x;
    std::map<std::int64_t, std::complex<long double>> m_bins;
    long double m_energy = 0;
};

// Orders 16 to 23 cover every plan shape of the 128-bit variants up to a recursion: one
// level of 4 / 8, 4 / 10, 6 / 10, 6 / 13, 7 / 11, 8 / 13 and 8 / 14 with leaves of 2^11 to
// 2^16 points, the tile and the blocked bit reversal, single- and two-level split tables.
TEST(FftLargeTransform, BinsParsevalAndRoundTripAtTheLargeOrders) {
    const auto variants = runnableVariants();
    for (int order = 16; order <= 23; ++order) {
        const OrderCheck check(order);
        for (const VecVariantTable* t : variants) check.check(*t);
    }
}

double relativeRms(const double* a, const double* b, std::size_t n) {
    long double num = 0, den = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double d = static_cast<long double>(a[i]) - b[i];
        num += d * d, den += static_cast<long double>(b[i]) * b[i];
    }
    return den > 0 ? static_cast<double>(sqrtl(num / den)) : static_cast<double>(sqrtl(num));
}

// Each variant against the Baseline variant, forward and inverse, every flag: the variants
// factor the transforms differently and scale in different places, so they agree to
// rounding, not to the bit.
TEST(FftLargeTransform, EveryVariantAgreesWithBaselineAtEveryOrderAndFlag) {
    const auto variants = runnableVariants();
    for (int order = 0; order <= 23; ++order) {
        const std::size_t n = std::size_t(1) << order;
        RawArray<double> x(n), spectrum(n);
        fillUniform(x.data(), n, 900 + order);
        fillUniform(spectrum.data(), n, 901 + order);
        for (std::int32_t flag : {fftNoScale, fftScaleForwardByN, fftScaleInverseByN, fftScaleBySqrtN}) {
            LargeRecord base(vecVariantBaseline, order, flag);
            RawArray<double> wantFwd(n), wantInv(n), got(n);
            ASSERT_EQ(
                vecVariantBaseline.forwardRealToPerm64(x.data(), wantFwd.data(), base.get(), base.work()),
                vecOk);
            ASSERT_EQ(vecVariantBaseline.inversePermToReal64(spectrum.data(), wantInv.data(), base.get(),
                                                             base.work()),
                      vecOk);
            for (const VecVariantTable* t : variants) {
                if (t == &vecVariantBaseline) continue;
                SCOPED_TRACE(::testing::Message() << t->name << " order " << order << " flag " << flag);
                LargeRecord rec(*t, order, flag);
                ASSERT_EQ(t->forwardRealToPerm64(x.data(), got.data(), rec.get(), rec.work()), vecOk);
                EXPECT_LE(relativeRms(got.data(), wantFwd.data(), n), 4 * (order + 1) * 0x1p-52);
                ASSERT_EQ(t->inversePermToReal64(spectrum.data(), got.data(), rec.get(), rec.work()), vecOk);
                EXPECT_LE(relativeRms(got.data(), wantInv.data(), n), 4 * (order + 1) * 0x1p-52);
            }
        }
    }
}

// The scale flags of the large orders (applied per leaf row) against the unscaled result
// times the factor; a flag scales its own direction only.
TEST(FftLargeTransform, ScalingFlagsScaleTheirDirectionOnly) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {16, 18, 21}) {
            const std::size_t n = std::size_t(1) << order;
            RawArray<double> x(n), plainFwd(n), plainInv(n), got(n), want(n);
            fillUniform(x.data(), n, 31);
            LargeRecord plain(*t, order);
            t->forwardRealToPerm64(x.data(), plainFwd.data(), plain.get(), plain.work());
            t->inversePermToReal64(x.data(), plainInv.data(), plain.get(), plain.work());
            const double byN = 1.0 / static_cast<double>(n),
                         bySqrtN = 1.0 / std::sqrt(static_cast<double>(n));
            struct Expect {
                std::int32_t flag;
                double forward, inverse;
            };
            for (const Expect e : {Expect{fftScaleForwardByN, byN, 1.0}, Expect{fftScaleInverseByN, 1.0, byN},
                                   Expect{fftScaleBySqrtN, bySqrtN, bySqrtN}}) {
                SCOPED_TRACE(::testing::Message() << t->name << " order " << order << " flag " << e.flag);
                LargeRecord rec(*t, order, e.flag);
                ASSERT_EQ(t->forwardRealToPerm64(x.data(), got.data(), rec.get(), rec.work()), vecOk);
                for (std::size_t i = 0; i < n; ++i) want[i] = plainFwd[i] * e.forward;
                EXPECT_LE(relativeRms(got.data(), want.data(), n), 4 * 0x1p-52) << "forward";
                ASSERT_EQ(t->inversePermToReal64(x.data(), got.data(), rec.get(), rec.work()), vecOk);
                for (std::size_t i = 0; i < n; ++i) want[i] = plainInv[i] * e.inverse;
                EXPECT_LE(relativeRms(got.data(), want.data(), n), 4 * 0x1p-52) << "inverse";
            }
        }
    }
}

// In place and out of place, at 16-byte and at 8-byte alignment, the same bits: off a
// 16-byte boundary the leaves run in the work buffer and the gathers read unaligned.
TEST(FftLargeTransform, InPlaceOutOfPlaceAndAlignmentGiveTheSameBits) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {16, 17, 19, 20, 22}) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::size_t n = std::size_t(1) << order;
            LargeRecord rec(*t, order);
            RawArray<double> x(n), ref(n), refInv(n), a(n + 1), b(n + 1);
            fillUniform(x.data(), n, 77);
            ASSERT_EQ(t->forwardRealToPerm64(x.data(), ref.data(), rec.get(), rec.work()), vecOk);
            ASSERT_EQ(t->inversePermToReal64(ref.data(), refInv.data(), rec.get(), rec.work()), vecOk);
            for (int offset : {0, 1}) {
                double* src = a.data() + offset;
                double* dst = b.data() + offset;
                std::memcpy(src, x.data(), 8 * n);
                ASSERT_EQ(t->forwardRealToPerm64(src, dst, rec.get(), rec.work()), vecOk);
                EXPECT_EQ(std::memcmp(dst, ref.data(), 8 * n), 0) << "out of place, offset " << offset;
                EXPECT_EQ(std::memcmp(src, x.data(), 8 * n), 0) << "source unchanged";
                ASSERT_EQ(t->forwardRealToPerm64(src, src, rec.get(), rec.work()), vecOk);
                EXPECT_EQ(std::memcmp(src, ref.data(), 8 * n), 0) << "in place, offset " << offset;
                ASSERT_EQ(t->inversePermToReal64(src, dst, rec.get(), rec.work()), vecOk);
                EXPECT_EQ(std::memcmp(dst, refInv.data(), 8 * n), 0)
                    << "inverse out of place, offset " << offset;
                ASSERT_EQ(t->inversePermToReal64(src, src, rec.get(), rec.work()), vecOk);
                EXPECT_EQ(std::memcmp(src, refInv.data(), 8 * n), 0) << "inverse in place, offset " << offset;
            }
        }
    }
}

// Order 5: the Avx variant runs the complex kernel of 16 points and a split of M = 16 (its
// record has split tables), the others the direct real kernel (no tables); both give the
// DFT.
TEST(FftLargeTransform, OrderFiveRunsTheSixteenPointPathInAvxOnly) {
    std::vector<double> x(32);
    fillUniform(x.data(), x.size(), 5);
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        LargeRecord rec(*t, 5);
        ASSERT_EQ(rec.status(), vecOk);
        EXPECT_EQ(rec.get()->splitForward != nullptr, t->variant == VectorVariant::Avx);
        std::vector<double> X(32);
        ASSERT_EQ(t->forwardRealToPerm64(x.data(), X.data(), rec.get(), rec.work()), vecOk);
        const auto bins = dftBins(x.data(), 32, {0, 1, 2, 7, 8, 9, 15, 16});
        std::size_t b = 0;
        for (std::int64_t k : {0, 1, 2, 7, 8, 9, 15, 16})
            EXPECT_LE(std::abs(permBin(X.data(), 32, k) - bins[b++]), 1e-14) << "bin " << k;
    }
}

// Order 16: the Baseline variant runs the large driver (a level twiddle table, leaves of
// 2^11 points), the others the medium FFT. Order 17: two-level split tables in Ssse3 and
// Avx, single-level in Baseline and Sse41; order 18 still single-level in Sse41.
TEST(FftLargeTransform, EngineAndSplitBoundariesFollowTheVariant) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        LargeRecord r16(*t, 16);
        ASSERT_EQ(r16.status(), vecOk);
        const bool baseline = t->variant == VectorVariant::Baseline;
        EXPECT_EQ(r16.get()->levelTwiddles[0] != nullptr, baseline);
        if (baseline) {
            EXPECT_EQ(r16.get()->workBytes, 16 * 2048); // the scratch of a leaf of 2^11 points
        }

        const bool twoLevel17 = t->variant == VectorVariant::Ssse3 || t->variant == VectorVariant::Avx;
        LargeRecord r17(*t, 17), r18(*t, 18);
        auto splitBytes = [](const FftSpecReal64* s) {
            return reinterpret_cast<const std::uint8_t*>(s->splitInverse) -
                   reinterpret_cast<const std::uint8_t*>(s->splitForward);
        };
        EXPECT_EQ(splitBytes(r17.get()), twoLevel17 ? 16 * (512 + 64) : 4 * (1 << 17));
        const bool twoLevel18 = t->variant != VectorVariant::Sse41;
        EXPECT_EQ(splitBytes(r18.get()), twoLevel18 ? 16 * (512 + 128) : 4 * (1 << 18));
    }
    // Both sides of each boundary give the DFT.
    for (int order : {15, 16, 17, 18, 19}) {
        const OrderCheck check(order);
        for (const VecVariantTable* t : runnableVariants()) check.check(*t);
    }
}

} // namespace
} // namespace kel::test::fftlargetransformtest
