// The real transforms of orders 24 to 28 in every variant this processor runs (the slow
// suite: minutes and several gigabytes): bins summed in long double, Parseval's identity,
// the round trip, agreement with the Baseline variant, and the scaling flags on the
// recursive plans.
#include "FFT/FftLargeCheck.h"
#include "FFT/FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kel::test::fftlargestorderstest {
namespace {

constexpr long double kEps = 0x1p-52L;

double relativeRms(const double* a, const double* b, std::size_t n, double factor = 1.0) {
    long double num = 0, den = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double w = static_cast<long double>(b[i]) * factor;
        const long double d = static_cast<long double>(a[i]) - w;
        num += d * d, den += w * w;
    }
    return static_cast<double>(sqrtl(num / den));
}

// Per order: one signal and its long-double bins; per variant: forward, the bins, Parseval,
// agreement with the Baseline result (on every 16th value, to keep the memory of order 28
// near 5 GB), then the inverse back to N x.
TEST(FftLargestOrders, BinsParsevalRoundTripAndAgreementUpToOrder28) {
    const auto variants = runnableVariants();
    constexpr std::size_t sampleStep = 16;
    for (int order = 24; order <= 28; ++order) {
        const std::int64_t N = std::int64_t(1) << order;
        const std::size_t n = static_cast<std::size_t>(N);
        RawArray<double> x(n);
        fillUniform(x.data(), n, 2400 + order);
        std::map<std::int64_t, std::complex<long double>> bins;
        const std::vector<std::int64_t> probes = probeBins(N, order);
        const auto values = dftBins(x.data(), N, probes);
        for (std::size_t b = 0; b < probes.size(); ++b) bins[probes[b]] = values[b];
        const long double e = energy(x.data(), N), norm = sqrtl(e);
        std::vector<double> baseline, sample(n / sampleStep);
        RawArray<double> X(n);
        for (const VecVariantTable* t : variants) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            LargeRecord rec(*t, order);
            ASSERT_EQ(rec.status(), vecOk);
            ASSERT_EQ(t->forwardRealToPerm64(x.data(), X.data(), rec.get(), rec.work()), vecOk);
            for (const auto& [k, want] : bins)
                EXPECT_LE(std::abs(permBin(X.data(), N, k) - want), 2 * order * kEps * norm) << "bin " << k;
            EXPECT_LE(fabsl(spectrumEnergy(X.data(), N) / e - 1), 4 * order * kEps) << "Parseval";
            for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = X[i * sampleStep];
            if (t == &vecVariantBaseline) {
                baseline = sample;
            } else if (!baseline.empty()) {
                EXPECT_LE(relativeRms(sample.data(), baseline.data(), sample.size()),
                          4 * (order + 1) * 0x1p-52)
                    << "agreement";
            }
            ASSERT_EQ(t->inversePermToReal64(X.data(), X.data(), rec.get(), rec.work()), vecOk);
            double worst = 0;
            for (std::size_t i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(X[i] / static_cast<double>(N) - x[i]));
            EXPECT_LE(worst, 1e-15 * order) << "round trip";
        }
    }
}

// Every leaf row is scaled once, also below a recursion (Baseline from order 24, Ssse3 and
// Sse41 from order 26).
TEST(FftLargestOrders, ScalingFlagsOnTheRecursivePlans) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {24, 26}) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::size_t n = std::size_t(1) << order;
            RawArray<double> x(n), plain(n), got(n);
            fillUniform(x.data(), n, 13);
            LargeRecord unscaled(*t, order);
            ASSERT_EQ(t->forwardRealToPerm64(x.data(), plain.data(), unscaled.get(), unscaled.work()), vecOk);
            for (std::int32_t flag : {fftScaleForwardByN, fftScaleBySqrtN}) {
                LargeRecord rec(*t, order, flag);
                ASSERT_EQ(t->forwardRealToPerm64(x.data(), got.data(), rec.get(), rec.work()), vecOk);
                const double f = flag == fftScaleForwardByN ? 1.0 / static_cast<double>(n)
                                                            : 1.0 / std::sqrt(static_cast<double>(n));
                EXPECT_LE(relativeRms(got.data(), plain.data(), n, f), 4 * 0x1p-52) << "flag " << flag;
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftlargestorderstest
