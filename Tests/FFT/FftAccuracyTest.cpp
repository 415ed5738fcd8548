// Accuracy of the real transforms on their vector engines (direct kernels, medium FFT,
// split and merge) in the 128-bit variants, against the long-double reference mapped to
// the Perm layout and rounded once: relative RMS error within 2 log2 N units of 2^-52,
// largest error within N units times the largest input, round trip within 4 log2 N units;
// every flag, in place and out of place, with and without a caller's work buffer, every
// alignment, and the exact identities of impulses, constants and the alternating signal.
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace kel::test::fftaccuracytest {
namespace {

constexpr double kEps = 0x1p-52;

// The 128-bit variants this processor runs, with the largest order of their medium FFT
// (mediumMax of their traits). The orders above run the large driver, whose accuracy
// FftLargeTransformTest checks; the Avx variant's engines have FftAvxTest.
struct VectorVariant128 {
    const VecVariantTable* table;
    int maxOrder;
};
std::vector<VectorVariant128> vectorVariants() {
    std::vector<VectorVariant128> v;
    for (const VecVariantTable* t : runnableVariants()) {
        if (t->variant == VectorVariant::Avx) continue;
        v.push_back({t, t->variant == VectorVariant::Baseline ? 15 : 17});
    }
    return v;
}

std::vector<double> uniformSignal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

double maxAbs(const double* x, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

long double forwardFactor(std::int32_t flag, std::size_t n) {
    return flag == 1 ? 1.0L / n : flag == 4 ? 1.0L / sqrtl(static_cast<long double>(n)) : 1.0L;
}
long double inverseFactor(std::int32_t flag, std::size_t n) {
    return flag == 2 ? 1.0L / n : flag == 4 ? 1.0L / sqrtl(static_cast<long double>(n)) : 1.0L;
}

// The reference scaled by the exact factor and rounded once.
std::vector<double> roundedReference(const std::vector<long double>& ref, long double factor) {
    std::vector<double> r(ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) r[i] = static_cast<double>(ref[i] * factor);
    return r;
}

struct Errors {
    double rms;  // ||P - R|| / (eps ||R||)
    double peak; // max |P - R|
};
Errors errorsOf(const double* P, const std::vector<double>& R) {
    long double num = 0, den = 0, peak = 0;
    for (std::size_t i = 0; i < R.size(); ++i) {
        const long double d = static_cast<long double>(P[i]) - R[i];
        num += d * d, den += static_cast<long double>(R[i]) * R[i];
        peak = std::max(peak, fabsl(d));
    }
    return {static_cast<double>(sqrtl(num) / (kEps * sqrtl(den))), static_cast<double>(peak)};
}

bool sameBits(const double* a, const double* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}

double* doubles(const GuardedBlock& b) {
    return reinterpret_cast<double*>(b.data());
}

using Entry = VecStatus (*)(const double*, double*, const FftSpecReal64*, std::uint8_t*);

// Runs one direction four ways (out of place and in place, with the caller's work buffer
// and with none), checks that all give the same bits and that nothing outside the arrays
// and buffers was written, and returns the result.
std::vector<double> runFourWays(Entry entry, const TestRecord& rec, const std::vector<double>& in, int order,
                                std::int32_t flag) {
    const std::size_t n = in.size(), bytes = 8 * n;
    GuardedBlock src(bytes, 8), dst(bytes, 16), inPlace(bytes, 24);
    std::memcpy(src.data(), in.data(), bytes);
    EXPECT_EQ(entry(doubles(src), doubles(dst), rec.get(), rec.work()), vecOk);
    std::vector<double> result(doubles(dst), doubles(dst) + n);
    EXPECT_TRUE(sameBits(doubles(src), in.data(), n)) << "a separate source is left unchanged";
    for (bool withWork : {true, false}) {
        std::memcpy(inPlace.data(), in.data(), bytes);
        EXPECT_EQ(entry(doubles(inPlace), doubles(inPlace), rec.get(), withWork ? rec.work() : nullptr),
                  vecOk);
        EXPECT_TRUE(sameBits(doubles(inPlace), result.data(), n))
            << "in place, work " << withWork << ", order " << order << " flag " << flag;
    }
    std::memset(dst.data(), 0x5A, bytes);
    EXPECT_EQ(entry(doubles(src), doubles(dst), rec.get(), nullptr), vecOk);
    EXPECT_TRUE(sameBits(doubles(dst), result.data(), n)) << "out of place without work, order " << order;
    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && inPlace.guardsIntact() && rec.guardsIntact())
        << "order " << order << " flag " << flag;
    return result;
}

TEST(FftAccuracy, EveryOrderFlagAndPlacementMeetsTheErrorBounds) {
    const auto variants = vectorVariants();
    for (int order = 0; order <= 17; ++order) {
        const std::size_t n = std::size_t(1) << order;
        const double log2n = order;
        const std::vector<double> x = uniformSignal(n, 1000 + order);
        const std::vector<double> y = uniformSignal(n, 2000 + order); // a Perm spectrum
        const std::vector<long double> forwardRef = referenceRealForward({x.begin(), x.end()});
        const std::vector<long double> inverseRef = referenceRealInverse({y.begin(), y.end()});
        const double maxX = maxAbs(x.data(), n), maxY = maxAbs(y.data(), n);
        for (const auto& [t, maxOrder] : variants) {
            if (order > maxOrder) continue;
            for (std::int32_t flag : {8, 1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << t->name << " order " << order << " flag " << flag);
                TestRecord rec(*t, order, flag);
                ASSERT_EQ(rec.status(), vecOk);

                const long double ff = forwardFactor(flag, n), fi = inverseFactor(flag, n);
                const std::vector<double> P = runFourWays(t->forwardRealToPerm64, rec, x, order, flag);
                const Errors ef = errorsOf(P.data(), roundedReference(forwardRef, ff));
                if (order >= 1) {
                    EXPECT_LE(ef.rms, 2 * log2n) << "forward RMS";
                }
                EXPECT_LE(ef.peak, static_cast<double>(ff) * n * kEps * maxX) << "forward peak";

                const std::vector<double> Q = runFourWays(t->inversePermToReal64, rec, y, order, flag);
                const Errors ei = errorsOf(Q.data(), roundedReference(inverseRef, fi));
                if (order >= 1) {
                    EXPECT_LE(ei.rms, 2 * log2n) << "inverse RMS";
                }
                EXPECT_LE(ei.peak, static_cast<double>(fi) * n * kEps * maxY) << "inverse peak";

                // Round trip: the unscaled pair returns N x, the scaled pairs x.
                std::vector<double> z(x);
                ASSERT_EQ(t->forwardRealToPerm64(z.data(), z.data(), rec.get(), rec.work()), vecOk);
                ASSERT_EQ(t->inversePermToReal64(z.data(), z.data(), rec.get(), rec.work()), vecOk);
                const double back = flag == 8 ? static_cast<double>(n) : 1.0;
                double worst = 0;
                for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(z[i] / back - x[i]));
                EXPECT_LE(worst, 4 * log2n * kEps * maxX) << "round trip";
            }
        }
    }
}

// Exact results that need no reference: an impulse gives all ones, a constant c gives N c
// at DC and zeros, the alternating signal N at Nyquist; the inverse of the flat spectrum
// is an impulse of N. Power-of-two scaling (flags 1 and 2) keeps them exact.
TEST(FftAccuracy, ImpulseConstantAndAlternatingSignalsAreExact) {
    for (const auto& [t, maxOrder] : vectorVariants()) {
        for (int order = 0; order <= maxOrder; ++order) {
            const std::size_t n = std::size_t(1) << order;
            for (std::int32_t flag : {8, 1, 2}) {
                SCOPED_TRACE(::testing::Message() << t->name << " order " << order << " flag " << flag);
                TestRecord rec(*t, order, flag);
                const double ff = flag == 1 ? 1.0 / n : 1.0, fi = flag == 2 ? 1.0 / n : 1.0;
                std::vector<double> v(n, 0.0);
                v[0] = 1.0;
                ASSERT_EQ(t->forwardRealToPerm64(v.data(), v.data(), rec.get(), rec.work()), vecOk);
                std::vector<double> ones(n, ff);
                for (std::size_t k = 3; k < n; k += 2) ones[k] = 0.0; // the imaginary parts
                EXPECT_EQ(v, ones) << "impulse";
                ASSERT_EQ(t->inversePermToReal64(v.data(), v.data(), rec.get(), rec.work()), vecOk);
                std::vector<double> impulse(n, 0.0);
                impulse[0] = n * ff * fi;
                EXPECT_EQ(v, impulse) << "inverse of the flat spectrum";

                const double c = -0.375;
                std::vector<double> k(n, c);
                ASSERT_EQ(t->forwardRealToPerm64(k.data(), k.data(), rec.get(), rec.work()), vecOk);
                std::vector<double> dc(n, 0.0);
                dc[0] = n * c * ff;
                EXPECT_EQ(k, dc) << "constant";

                std::vector<double> alt(n);
                for (std::size_t i = 0; i < n; ++i) alt[i] = (i & 1) ? -1.0 : 1.0;
                ASSERT_EQ(t->forwardRealToPerm64(alt.data(), alt.data(), rec.get(), rec.work()), vecOk);
                std::vector<double> nyquist(n, 0.0);
                nyquist[n > 1 ? 1 : 0] = n * ff;
                EXPECT_EQ(alt, nyquist) << "alternating";
            }
        }
    }
}

// Source and destination at every 8-byte offset within a cache line give the same bits, in
// place and out of place.
TEST(FftAccuracy, EveryAlignmentGivesTheSameBits) {
    for (const auto& [t, maxOrder] : vectorVariants()) {
        for (int order = 0; order <= maxOrder; ++order) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::size_t n = std::size_t(1) << order, bytes = 8 * n;
            TestRecord rec(*t, order);
            const std::vector<double> x = uniformSignal(n, 77 + order);
            for (Entry entry : {t->forwardRealToPerm64, t->inversePermToReal64}) {
                std::vector<double> aligned(n);
                ASSERT_EQ(entry(x.data(), aligned.data(), rec.get(), rec.work()), vecOk);
                for (std::size_t off = 0; off < 64; off += 8) {
                    GuardedBlock src(bytes, off), dst(bytes, 56 - off);
                    std::memcpy(src.data(), x.data(), bytes);
                    ASSERT_EQ(entry(doubles(src), doubles(dst), rec.get(), rec.work()), vecOk);
                    EXPECT_TRUE(sameBits(doubles(dst), aligned.data(), n))
                        << "offsets " << off << ", " << 56 - off;
                    ASSERT_EQ(entry(doubles(src), doubles(src), rec.get(), rec.work()), vecOk);
                    EXPECT_TRUE(sameBits(doubles(src), aligned.data(), n)) << "in place at " << off;
                    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
                }
            }
        }
    }
}

// The variants share their code where their tables agree: Ssse3 and Sse41 up to order 16
// (order 17 has two-level split tables in Ssse3 only); Baseline too at the direct orders
// and where its pass plan is the same (M = 512 and 4096).
TEST(FftAccuracy, VariantsWithTheSameTablesGiveTheSameBits) {
    const auto runnable = runnableVariants();
    auto has = [&](const VecVariantTable* t) {
        return std::find(runnable.begin(), runnable.end(), t) != runnable.end();
    };
    struct Pairing {
        const VecVariantTable *a, *b;
        std::vector<int> orders;
    };
    std::vector<Pairing> pairings = {{&vecVariantSsse3, &vecVariantSse41, {}},
                                     {&vecVariantBaseline, &vecVariantSsse3, {0, 1, 2, 3, 4, 5, 6, 10, 13}}};
    for (int order = 0; order <= 16; ++order) pairings[0].orders.push_back(order);
    for (const Pairing& p : pairings) {
        if (!has(p.a) || !has(p.b)) continue;
        for (int order : p.orders) {
            const std::size_t n = std::size_t(1) << order;
            const std::vector<double> x = uniformSignal(n, 300 + order);
            for (std::int32_t flag : {8, 1, 2, 4}) {
                SCOPED_TRACE(::testing::Message()
                             << p.a->name << "/" << p.b->name << " order " << order << " flag " << flag);
                TestRecord ra(*p.a, order, flag), rb(*p.b, order, flag);
                std::vector<double> fa(n), fb(n), ia(n), ib(n);
                p.a->forwardRealToPerm64(x.data(), fa.data(), ra.get(), ra.work());
                p.b->forwardRealToPerm64(x.data(), fb.data(), rb.get(), rb.work());
                p.a->inversePermToReal64(x.data(), ia.data(), ra.get(), ra.work());
                p.b->inversePermToReal64(x.data(), ib.data(), rb.get(), rb.work());
                EXPECT_TRUE(sameBits(fa.data(), fb.data(), n)) << "forward";
                EXPECT_TRUE(sameBits(ia.data(), ib.data(), n)) << "inverse";
            }
        }
    }
}

void* failingAlloc(std::size_t) {
    return nullptr;
}

// Without a caller's buffer a medium order allocates its work buffer; when that fails the
// call reports -9 and leaves the destination as it was.
TEST(FftAccuracy, FailedWorkAllocationLeavesTheDestinationUntouched) {
    for (const auto& [t, maxOrder] : vectorVariants()) {
        for (int order : {7, 12, maxOrder}) {
            SCOPED_TRACE(::testing::Message() << t->name << " order " << order);
            const std::size_t n = std::size_t(1) << order;
            TestRecord rec(*t, order);
            const std::vector<double> x = uniformSignal(n, 5);
            std::vector<double> dst(n, 42.0), inPlace(x);
            vecSetMemoryFunctions(&failingAlloc, &std::free);
            EXPECT_EQ(t->forwardRealToPerm64(x.data(), dst.data(), rec.get(), nullptr), vecNoMemory);
            EXPECT_EQ(t->inversePermToReal64(x.data(), dst.data(), rec.get(), nullptr), vecNoMemory);
            EXPECT_EQ(t->inversePermToReal64(inPlace.data(), inPlace.data(), rec.get(), nullptr),
                      vecNoMemory);
            // The direct orders never allocate.
            TestRecord small(*t, 6);
            std::vector<double> s64(64, 1.0);
            EXPECT_EQ(t->forwardRealToPerm64(s64.data(), s64.data(), small.get(), nullptr), vecOk);
            vecSetMemoryFunctions(nullptr, nullptr);
            EXPECT_EQ(dst, std::vector<double>(n, 42.0));
            EXPECT_EQ(inPlace, x);
        }
    }
}

} // namespace
} // namespace kel::test::fftaccuracytest
