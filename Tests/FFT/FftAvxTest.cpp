// The Avx variant's own engines: the real transforms of orders 0 to 18 against the
// long-double reference (every flag, both directions, in and out of place), the same bits
// at every alignment, the medium FFT reading its twiddle table exactly to its end, the
// direct complex kernels of 8 to 64 points, the split and merge against the 128-bit form,
// the agreement with the 128-bit variants, the multiply-accumulate on both sides of its
// prefetch edge, and the dispatch with and without AVX. Skipped on a processor without
// AVX (the Baseline variant is then the one that runs, which the last test shows with a
// programmed processor).
#include "CFakeCpuInfo.h"
#include "FFT/FftAvxKernels.h"
#include "FFT/FftRealSplit.h"
#include "FFT/FftTables.h"
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kel::test::fftavxtest {
namespace {

namespace body = fftimpl::body128;
namespace avx = fftimpl::bodyAvx;

constexpr double kEps = 0x1p-52;

bool avxRunnable() {
    const auto v = runnableVariants();
    return std::find(v.begin(), v.end(), &vecVariantAvx) != v.end();
}

#define SKIP_WITHOUT_AVX()                                                                                   \
    if (!avxRunnable()) GTEST_SKIP() << "the processor has no AVX"

const VecVariantTable& A = vecVariantAvx;

std::vector<double> uniform(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

bool sameBits(const double* a, const double* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && sameBits(a.data(), b.data(), a.size());
}

double maxAbs(const std::vector<double>& x) {
    double m = 0;
    for (double v : x) m = std::max(m, std::fabs(v));
    return m;
}

double* doubles(const GuardedBlock& b) {
    return reinterpret_cast<double*>(b.data());
}

// ||P - R|| / (eps ||R||) with R rounded once, and max |P - R|.
struct Errors {
    double rms, peak;
};
Errors errorsOf(const double* P, const std::vector<long double>& ref, long double factor) {
    long double num = 0, den = 0, peak = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const long double r = static_cast<double>(ref[i] * factor);
        const long double d = P[i] - r;
        num += d * d, den += r * r;
        peak = std::max(peak, fabsl(d));
    }
    return {den > 0 ? static_cast<double>(sqrtl(num) / (kEps * sqrtl(den))) : 0.0, static_cast<double>(peak)};
}

long double forwardFactor(std::int32_t flag, std::size_t n) {
    return flag == 1 ? 1.0L / n : flag == 4 ? 1.0L / sqrtl(static_cast<long double>(n)) : 1.0L;
}
long double inverseFactor(std::int32_t flag, std::size_t n) {
    return flag == 2 ? 1.0L / n : flag == 4 ? 1.0L / sqrtl(static_cast<long double>(n)) : 1.0L;
}

using Entry = VecStatus (*)(const double*, double*, const FftSpecReal64*, std::uint8_t*);

// Out of place, in place with the caller's work buffer and without one: the same bits,
// nothing written outside the arrays and buffers, a separate source left unchanged.
std::vector<double> runThreeWays(Entry entry, const TestRecord& rec, const std::vector<double>& in) {
    const std::size_t n = in.size(), bytes = 8 * n;
    GuardedBlock src(bytes, 8), dst(bytes, 32), inPlace(bytes, 16);
    std::memcpy(src.data(), in.data(), bytes);
    EXPECT_EQ(entry(doubles(src), doubles(dst), rec.get(), rec.work()), vecOk);
    std::vector<double> result(doubles(dst), doubles(dst) + n);
    EXPECT_TRUE(sameBits(doubles(src), in.data(), n)) << "the source is left unchanged";
    for (bool withWork : {true, false}) {
        std::memcpy(inPlace.data(), in.data(), bytes);
        EXPECT_EQ(entry(doubles(inPlace), doubles(inPlace), rec.get(), withWork ? rec.work() : nullptr),
                  vecOk);
        EXPECT_TRUE(sameBits(doubles(inPlace), result.data(), n)) << "in place, work " << withWork;
    }
    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && inPlace.guardsIntact() && rec.guardsIntact());
    return result;
}

// The accuracy measure of the 128-bit variants: relative RMS error within 2 log2 N units of
// 2^-52, largest error within N units times the largest input, round trip within 4 log2 N.
TEST(FftAvx, EveryOrderFlagAndPlacementMeetsTheErrorBounds) {
    SKIP_WITHOUT_AVX();
    for (int order = 0; order <= 18; ++order) {
        const std::size_t n = std::size_t(1) << order;
        const std::vector<double> x = uniform(n, 1000 + order), y = uniform(n, 2000 + order);
        const std::vector<long double> forwardRef = referenceRealForward({x.begin(), x.end()});
        const std::vector<long double> inverseRef = referenceRealInverse({y.begin(), y.end()});
        for (std::int32_t flag : {8, 1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            TestRecord rec(A, order, flag);
            ASSERT_EQ(rec.status(), vecOk);
            const long double ff = forwardFactor(flag, n), fi = inverseFactor(flag, n);

            const std::vector<double> P = runThreeWays(A.forwardRealToPerm64, rec, x);
            const Errors ef = errorsOf(P.data(), forwardRef, ff);
            if (order >= 1) {
                EXPECT_LE(ef.rms, 2.0 * order) << "forward RMS";
            }
            EXPECT_LE(ef.peak, static_cast<double>(ff) * n * kEps * maxAbs(x)) << "forward peak";

            const std::vector<double> Q = runThreeWays(A.inversePermToReal64, rec, y);
            const Errors ei = errorsOf(Q.data(), inverseRef, fi);
            if (order >= 1) {
                EXPECT_LE(ei.rms, 2.0 * order) << "inverse RMS";
            }
            EXPECT_LE(ei.peak, static_cast<double>(fi) * n * kEps * maxAbs(y)) << "inverse peak";

            std::vector<double> z(x);
            ASSERT_EQ(A.forwardRealToPerm64(z.data(), z.data(), rec.get(), rec.work()), vecOk);
            ASSERT_EQ(A.inversePermToReal64(z.data(), z.data(), rec.get(), rec.work()), vecOk);
            const double back = flag == 8 ? static_cast<double>(n) : 1.0;
            double worst = 0;
            for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(z[i] / back - x[i]));
            EXPECT_LE(worst, 4.0 * std::max(order, 1) * kEps * maxAbs(x)) << "round trip";
        }
    }
}

// Source and destination 32-byte aligned, 16 past a 32-byte boundary and 8 past a 16-byte
// one, and in place at each: the bits of the aligned call.
TEST(FftAvx, EveryAlignmentAndInPlaceGiveTheSameBits) {
    SKIP_WITHOUT_AVX();
    for (int order = 0; order <= 18; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const std::size_t n = std::size_t(1) << order, bytes = 8 * n;
        TestRecord rec(A, order);
        const std::vector<double> x = uniform(n, 77 + order);
        for (Entry entry : {A.forwardRealToPerm64, A.inversePermToReal64}) {
            GuardedBlock src0(bytes, 0), dst0(bytes, 0);
            std::memcpy(src0.data(), x.data(), bytes);
            ASSERT_EQ(entry(doubles(src0), doubles(dst0), rec.get(), rec.work()), vecOk);
            const std::vector<double> want(doubles(dst0), doubles(dst0) + n);
            for (std::size_t so : {0u, 16u, 8u, 40u}) {
                for (std::size_t dOff : {0u, 16u, 8u, 56u}) {
                    GuardedBlock src(bytes, so), dst(bytes, dOff);
                    std::memcpy(src.data(), x.data(), bytes);
                    ASSERT_EQ(entry(doubles(src), doubles(dst), rec.get(), rec.work()), vecOk);
                    EXPECT_TRUE(sameBits(doubles(dst), want.data(), n)) << "offsets " << so << ", " << dOff;
                    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
                }
                GuardedBlock in(bytes, so);
                std::memcpy(in.data(), x.data(), bytes);
                ASSERT_EQ(entry(doubles(in), doubles(in), rec.get(), rec.work()), vecOk);
                EXPECT_TRUE(sameBits(doubles(in), want.data(), n)) << "in place at " << so;
                EXPECT_TRUE(in.guardsIntact());
            }
        }
    }
}

// Order 5 is built on the 16-point complex kernel: a record of 512 bytes with its split
// tables and no work buffer, the kernel's output folded and split, and no allocation.
TEST(FftAvx, OrderFiveRunsTheSixteenPointComplexPath) {
    SKIP_WITHOUT_AVX();
    std::int32_t s = 0, i = 0, w = 0;
    ASSERT_EQ(A.getSizeReal64(5, fftNoScale, 1, &s, &i, &w), vecOk);
    EXPECT_EQ(s, 512);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(w, 0);
    ASSERT_EQ(A.getSizeReal64(4, fftNoScale, 1, &s, &i, &w), vecOk);
    EXPECT_EQ(s, 200) << "order 4 is still a direct real kernel";

    TestRecord rec(A, 5);
    ASSERT_EQ(rec.status(), vecOk);
    EXPECT_EQ(rec.get()->workBytes, 0);
    EXPECT_EQ(rec.get()->indexTable, nullptr);
    const auto base = reinterpret_cast<const std::uint8_t*>(rec.get());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(rec.get()->splitForward), base + 192);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(rec.get()->splitInverse), base + 320);

    const std::vector<double> x = uniform(32, 5);
    std::vector<double> viaKernel(32);
    A.forwardKernels->complex[4](x.data(), viaKernel.data());
    const double a = viaKernel[0], b = viaKernel[1];
    viaKernel[0] = a + b, viaKernel[1] = a - b;
    avx::fftRealSplitForwardAvx64(viaKernel.data(), 16, rec.get()->splitForward);
    std::vector<double> got(32);
    ASSERT_EQ(A.forwardRealToPerm64(x.data(), got.data(), rec.get(), nullptr), vecOk);
    EXPECT_TRUE(sameBits(got, viaKernel));

    // The 16-point kernel factorises differently from the direct real kernel of the other
    // variants: the same spectrum to rounding, not the same bits in general.
    TestRecord baseline(vecVariantBaseline, 5);
    std::vector<double> other(32);
    ASSERT_EQ(vecVariantBaseline.forwardRealToPerm64(x.data(), other.data(), baseline.get(), nullptr), vecOk);
    for (std::size_t k = 0; k < 32; ++k) EXPECT_NEAR(got[k], other[k], 1e-14);
}

void* failingAlloc(std::size_t) {
    return nullptr;
}

// Orders up to 7 never allocate; a medium order without a work buffer allocates one and
// reports -9, with the destination untouched, when that fails.
TEST(FftAvx, DirectOrdersNeverAllocateAndFailedAllocationWritesNothing) {
    SKIP_WITHOUT_AVX();
    for (int order = 0; order <= 10; ++order) {
        const std::size_t n = std::size_t(1) << order;
        TestRecord rec(A, order);
        const std::vector<double> x = uniform(n, 3);
        std::vector<double> dst(n, 42.0);
        vecSetMemoryFunctions(&failingAlloc, &std::free);
        const VecStatus fwd = A.forwardRealToPerm64(x.data(), dst.data(), rec.get(), nullptr);
        const VecStatus inv = A.inversePermToReal64(x.data(), dst.data(), rec.get(), nullptr);
        vecSetMemoryFunctions(nullptr, nullptr);
        if (order <= 7) {
            EXPECT_EQ(fwd, vecOk) << order;
            EXPECT_EQ(inv, vecOk) << order;
        } else {
            EXPECT_EQ(fwd, vecNoMemory) << order;
            EXPECT_EQ(inv, vecNoMemory) << order;
            EXPECT_EQ(dst, std::vector<double>(n, 42.0)) << order;
        }
    }
}

// ---- The medium FFT on its own tables ------------------------------------------------

// The record's tables of complex order m, built as the set-up builds them, in a block that
// is NaN everywhere the builders do not write.
struct MediumTables {
    std::vector<double> block; // index table, then twiddles
    std::vector<double> sine;
    std::int32_t* index = nullptr;
    double* twiddles = nullptr;
    std::int64_t twiddleDoubles = 0; // reserved
    explicit MediumTables(int m) {
        const std::int64_t M = std::int64_t(1) << m;
        block.assign(static_cast<std::size_t>(M / 8 + 16 + 2 * M + 16),
                     std::numeric_limits<double>::quiet_NaN());
        auto* base = reinterpret_cast<std::uint8_t*>(block.data());
        index = reinterpret_cast<std::int32_t*>(body::ru64(base));
        twiddles = reinterpret_cast<double*>(body::fftBuildIndexTable64(m, index));
        twiddleDoubles = 2 * M;
        body::SineTable st{fftSineTable1024, 10};
        if (m + 1 > 10) {
            sine.assign(static_cast<std::size_t>(M / 2 + 16), 0.0);
            double* s = reinterpret_cast<double*>(body::ru64(sine.data()));
            body::fftBuildSineTable64(m + 1, s);
            st = body::SineTable{s, m + 1};
        }
        body::fftBuildMediumTwiddles64<body::TraitsAvx>(m, st, twiddles);
    }
    std::int64_t written() const {
        std::int64_t k = 0;
        while (k < twiddleDoubles && !std::isnan(twiddles[k])) ++k;
        return k;
    }
};

std::vector<double> complexReferenceRounded(const std::vector<double>& x, int sign) {
    std::vector<ComplexL> z(x.size() / 2);
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = ComplexL(x[2 * i], x[2 * i + 1]);
    referenceFft(z, sign);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < z.size(); ++i)
        out[2 * i] = static_cast<double>(z[i].real()), out[2 * i + 1] = static_cast<double>(z[i].imag());
    return out;
}

double relativeRms(const std::vector<double>& got, const std::vector<double>& want) {
    long double num = 0, den = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const long double d = static_cast<long double>(got[i]) - want[i];
        num += d * d, den += static_cast<long double>(want[i]) * want[i];
    }
    return static_cast<double>(sqrtl(num) / (kEps * sqrtl(den)));
}

// The twiddle table holds the M - R1 factors of the passes after the first; the transform
// reads every one of them (a NaN in the last one reaches the output) and nothing behind
// them (the rest of the reserved area is NaN), both directions, every M of the range,
// with the in-block phase from M = 2048 on.
TEST(FftAvx, MediumFftReadsItsTwiddleTableExactlyToItsEnd) {
    SKIP_WITHOUT_AVX();
    for (int m = 7; m <= 17; ++m) {
        const std::int64_t M = std::int64_t(1) << m;
        SCOPED_TRACE(::testing::Message() << "M " << M);
        MediumTables tables(m);
        const std::int64_t firstRadix = M <= 1024 ? 8 : 4;
        ASSERT_EQ(tables.written(), 2 * (M - firstRadix));
        const std::vector<double> x = uniform(static_cast<std::size_t>(2 * M), 900 + m);
        GuardedBlock work(static_cast<std::size_t>(16 * M), 0);
        for (bool inverse : {false, true}) {
            auto* run = inverse ? &avx::fftComplexMediumAvxInv64 : &avx::fftComplexMediumAvxFwd64;
            GuardedBlock dst(static_cast<std::size_t>(16 * M), 0);
            run(x.data(), doubles(dst), M, tables.twiddles, tables.index, work.data());
            const std::vector<double> got(doubles(dst), doubles(dst) + 2 * M);
            EXPECT_LE(relativeRms(got, complexReferenceRounded(x, inverse ? 1 : -1)), 2.0 * m) << inverse;
            EXPECT_TRUE(dst.guardsIntact() && work.guardsIntact());

            double* last = tables.twiddles + tables.written() - 1; // an imaginary part
            const double kept = *last;
            *last = std::numeric_limits<double>::quiet_NaN();
            run(x.data(), doubles(dst), M, tables.twiddles, tables.index, work.data());
            *last = kept;
            bool reached = false;
            for (std::int64_t k = 0; k < 2 * M; ++k) reached = reached || std::isnan(doubles(dst)[k]);
            EXPECT_TRUE(reached) << "the last twiddle factor is read, inverse " << inverse;
        }
    }
}

// ---- Direct complex kernels of 8 to 64 points ---------------------------------------

std::vector<double> runKernel(FftKernel64 k, const std::vector<double>& in) {
    std::vector<double> out(in.size());
    k(in.data(), out.data());
    return out;
}
std::vector<double> runScaledKernel(FftKernelScaled64 k, const std::vector<double>& in, double s) {
    std::vector<double> out(in.size());
    k(in.data(), out.data(), s);
    return out;
}

// Source and destination at 32-byte boundaries, 16 past one, 8 past a 16-byte boundary,
// and in place: the same bits, nothing written outside the destination.
void expectSameBitsAtEveryPlacement(FftKernel64 k, const std::vector<double>& in) {
    const std::size_t bytes = 8 * in.size();
    GuardedBlock src0(bytes, 0), dst0(bytes, 32);
    std::memcpy(src0.data(), in.data(), bytes);
    k(doubles(src0), doubles(dst0));
    const std::vector<double> want(doubles(dst0), doubles(dst0) + in.size());
    for (std::size_t so : {0u, 16u, 8u, 24u}) {
        for (std::size_t dOff : {0u, 16u, 8u, 40u}) {
            GuardedBlock src(bytes, so), dst(bytes, dOff);
            std::memcpy(src.data(), in.data(), bytes);
            k(doubles(src), doubles(dst));
            EXPECT_TRUE(sameBits(doubles(dst), want.data(), in.size())) << "offsets " << so << ", " << dOff;
            EXPECT_TRUE(sameBits(doubles(src), in.data(), in.size())) << "the source is only read";
            EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
        }
        GuardedBlock both(bytes, so);
        std::memcpy(both.data(), in.data(), bytes);
        k(doubles(both), doubles(both));
        EXPECT_TRUE(sameBits(doubles(both), want.data(), in.size())) << "in place at " << so;
    }
}

TEST(FftAvx, DirectComplexKernelsOfEightToSixtyFourPoints) {
    SKIP_WITHOUT_AVX();
    for (int j = 3; j <= 6; ++j) {
        const std::size_t points = std::size_t(1) << j;
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << points << " points, inverse " << inverse);
            const FftKernelTable& kt = inverse ? *A.inverseKernels : *A.forwardKernels;
            ASSERT_NE(kt.complex[j], nullptr);
            ASSERT_NE(kt.complexScaled[j], nullptr);
            const std::vector<double> x = uniform(2 * points, 60 + j);
            const std::vector<double> got = runKernel(kt.complex[j], x);
            std::vector<ComplexL> z(points);
            for (std::size_t i = 0; i < points; ++i) z[i] = ComplexL(x[2 * i], x[2 * i + 1]);
            const std::vector<ComplexL> Z = directDft(z, inverse ? 1 : -1);
            std::vector<double> want(2 * points);
            for (std::size_t i = 0; i < points; ++i)
                want[2 * i] = static_cast<double>(Z[i].real()),
                         want[2 * i + 1] = static_cast<double>(Z[i].imag());
            EXPECT_LE(relativeRms(got, want), 2.0 * j);
            expectSameBitsAtEveryPlacement(kt.complex[j], x);

            // The scale goes on the inputs: the unscaled kernel of the scaled input, bit for
            // bit, and the unscaled bits for a factor of 1.
            for (double s : {1.0, 0.3, 1.0 / 64}) {
                std::vector<double> xs(x);
                for (double& v : xs) v *= s;
                EXPECT_TRUE(
                    sameBits(runScaledKernel(kt.complexScaled[j], x, s), runKernel(kt.complex[j], xs)))
                    << "scale " << s;
            }

            // Impulse at 0: all (1, 0), or (s, 0); constant c: N c at bin 0, zeros elsewhere.
            std::vector<double> impulse(2 * points, 0.0), flat(2 * points, 0.0), flatScaled(2 * points, 0.0);
            impulse[0] = 1.0;
            for (std::size_t k = 0; k < points; ++k) flat[2 * k] = 1.0, flatScaled[2 * k] = 0.125;
            EXPECT_EQ(runKernel(kt.complex[j], impulse), flat);
            EXPECT_EQ(runScaledKernel(kt.complexScaled[j], impulse, 0.125), flatScaled);
            std::vector<double> constant(2 * points), dc(2 * points, 0.0);
            for (std::size_t k = 0; k < points; ++k) constant[2 * k] = 0.75, constant[2 * k + 1] = -1.5;
            dc[0] = 0.75 * points, dc[1] = -1.5 * points;
            EXPECT_EQ(runKernel(kt.complex[j], constant), dc);

            // Forward then inverse gives N x.
            const FftKernelTable& back = inverse ? *A.forwardKernels : *A.inverseKernels;
            const std::vector<double> rt = runKernel(back.complex[j], got);
            for (std::size_t k = 0; k < 2 * points; ++k) EXPECT_NEAR(rt[k] / points, x[k], 8 * j * kEps);
        }
    }
}

// An impulse at point 1 gives e^(-+2 pi i k/N), the first row exactly as stored: bin 1 of
// 16 points carries cos and sin of pi/8, bins 1 and 3 of 64 points those of pi/32 and
// 3 pi/32 (the latter one unit below the nearest double); the quarter turns are exact.
TEST(FftAvx, DirectComplexKernelsCarryTheirStoredConstants) {
    SKIP_WITHOUT_AVX();
    struct Case {
        int j, bin;
        double c, s;
    } cases[] = {{4, 1, 0.92387953251128674, 0.38268343236508978},
                 {5, 1, 0.98078528040323043, 0.19509032201612825},
                 {6, 1, 0.99518472667219693, 0.098017140329560604},
                 {6, 3, 0.95694033573220882, 0.29028467725446233},
                 {6, 16, 0.0, 1.0},
                 {3, 2, 0.0, 1.0}};
    for (const Case& c : cases) {
        for (bool inverse : {false, true}) {
            const FftKernelTable& kt = inverse ? *A.inverseKernels : *A.forwardKernels;
            const std::size_t points = std::size_t(1) << c.j;
            std::vector<double> x(2 * points, 0.0);
            x[2] = 1.0;
            const std::vector<double> X = runKernel(kt.complex[c.j], x);
            const double sigma = inverse ? 1.0 : -1.0;
            EXPECT_EQ(X[2 * c.bin], c.c) << points << " bin " << c.bin;
            EXPECT_EQ(X[2 * c.bin + 1], sigma * c.s) << points << " bin " << c.bin;
            for (std::size_t k = 0; k < points; ++k) {
                const ComplexL w = unitRoot(static_cast<std::int64_t>(k), static_cast<std::int64_t>(points),
                                            inverse ? 1 : -1);
                EXPECT_NEAR(X[2 * k], static_cast<double>(w.real()), 4e-16);
                EXPECT_NEAR(X[2 * k + 1], static_cast<double>(w.imag()), 4e-16);
            }
        }
    }
}

// ---- Agreement with the 128-bit variants ---------------------------------------------

std::vector<const VecVariantTable*> runnable128() {
    std::vector<const VecVariantTable*> v;
    for (const VecVariantTable* t : runnableVariants())
        if (t->variant != VectorVariant::Avx) v.push_back(t);
    return v;
}

// Where the factorisation and scale placement are the same the bits are too: the direct
// real kernels (orders 0-4, every flag), the unscaled transforms of order 6 (the 32-point
// complex kernel and the split), and the complex kernels of 1, 2 and 4 points (scaled too)
// and the unscaled ones of 32 points.
TEST(FftAvx, SharedFactorisationsGiveThe128BitBits) {
    SKIP_WITHOUT_AVX();
    for (const VecVariantTable* t : runnable128()) {
        SCOPED_TRACE(t->name);
        for (int order = 0; order <= 6; ++order) {
            if (order == 5) continue;
            const std::size_t n = std::size_t(1) << order;
            const std::vector<double> x = uniform(n, 500 + order);
            for (std::int32_t flag : {8, 1, 2, 4}) {
                if (order == 6 && flag != 8) continue;
                TestRecord ra(A, order, flag), rb(*t, order, flag);
                for (bool inverse : {false, true}) {
                    std::vector<double> pa(n), pb(n);
                    (inverse ? A.inversePermToReal64 : A.forwardRealToPerm64)(x.data(), pa.data(), ra.get(),
                                                                              ra.work());
                    (inverse ? t->inversePermToReal64 : t->forwardRealToPerm64)(x.data(), pb.data(), rb.get(),
                                                                                rb.work());
                    EXPECT_TRUE(sameBits(pa, pb))
                        << "order " << order << " flag " << flag << " inverse " << inverse;
                }
            }
        }
        for (bool inverse : {false, true}) {
            const FftKernelTable& ka = inverse ? *A.inverseKernels : *A.forwardKernels;
            const FftKernelTable& kb = inverse ? *t->inverseKernels : *t->forwardKernels;
            for (int j : {0, 1, 2, 5}) {
                const std::vector<double> x = uniform(std::size_t(2) << j, 70 + j);
                EXPECT_TRUE(sameBits(runKernel(ka.complex[j], x), runKernel(kb.complex[j], x))) << j;
                if (j <= 2) {
                    EXPECT_TRUE(sameBits(runScaledKernel(ka.complexScaled[j], x, 0.3),
                                         runScaledKernel(kb.complexScaled[j], x, 0.3)))
                        << j;
                }
            }
        }
    }
}

// The split and merge do the operations of the 128-bit form lane for lane: the same bits
// for every M of the Avx range, single- and two-level tables (two-level from M = 65536 in
// both Avx and Ssse3), the merge in place and out of place.
TEST(FftAvx, SplitAndMergeGiveThe128BitBits) {
    SKIP_WITHOUT_AVX();
    for (int order = 5; order <= 19; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const std::int64_t N = std::int64_t(1) << order, M = N / 2;
        std::vector<double> sine;
        body::SineTable st{fftSineTable1024, 10};
        if (order > 10) {
            sine.assign(static_cast<std::size_t>(N / 4 + 16), 0.0);
            double* s = reinterpret_cast<double*>(body::ru64(sine.data()));
            body::fftBuildSineTable64(order, s);
            st = body::SineTable{s, order};
        }
        std::vector<double> tables(
            static_cast<std::size_t>(2 * body::splitTableBytes<body::TraitsAvx>(order) / 8 + 16));
        double* fwd = reinterpret_cast<double*>(body::ru64(tables.data()));
        double* inv =
            reinterpret_cast<double*>(body::fftBuildSplitForward64<body::TraitsAvx>(order, st, fwd));
        body::fftBuildSplitInverse64<body::TraitsAvx>(order, st, inv);

        const std::vector<double> z = uniform(static_cast<std::size_t>(N), 40 + order);
        std::vector<double> a(z), b(z);
        avx::fftRealSplitForwardAvx64(a.data(), M, fwd);
        body::fftRealSplitForward64<body::TraitsSsse3>(b.data(), M, fwd);
        EXPECT_TRUE(sameBits(a, b)) << "split";
        EXPECT_EQ(a[0], z[0]);
        EXPECT_EQ(a[1], z[1]);

        // The split from the block layout of the medium FFT (four real parts, four imaginary
        // parts per block) to a separate destination: the same bits, bins 0 untouched.
        std::vector<double> blocks(static_cast<std::size_t>(N)), fromBlocks(static_cast<std::size_t>(N), 7.0);
        for (std::int64_t k = 0; k < M; ++k) {
            blocks[static_cast<std::size_t>(8 * (k / 4) + k % 4)] = z[static_cast<std::size_t>(2 * k)];
            blocks[static_cast<std::size_t>(8 * (k / 4) + k % 4 + 4)] =
                z[static_cast<std::size_t>(2 * k + 1)];
        }
        avx::fftRealSplitForwardBlocksAvx64(blocks.data(), fromBlocks.data(), M, fwd);
        EXPECT_TRUE(sameBits(fromBlocks.data() + 2, a.data() + 2, static_cast<std::size_t>(N - 2)))
            << "split from blocks";
        EXPECT_EQ(fromBlocks[0], 7.0);
        EXPECT_EQ(fromBlocks[1], 7.0);

        std::vector<double> c(static_cast<std::size_t>(N), 7.0), d(static_cast<std::size_t>(N), 7.0), e(z);
        avx::fftRealMergeInverseAvx64(z.data(), c.data(), M, inv);
        body::fftRealMergeInverse64<body::TraitsSsse3>(z.data(), d.data(), M, inv);
        avx::fftRealMergeInverseAvx64(e.data(), e.data(), M, inv);
        EXPECT_TRUE(sameBits(c, d)) << "merge";
        EXPECT_TRUE(sameBits(c.data() + 2, e.data() + 2, static_cast<std::size_t>(N - 2)))
            << "merge in place";
        EXPECT_EQ(c[0], 7.0);
        EXPECT_EQ(c[1], 7.0);
    }
}

// The medium orders' forward transform leaves the complex FFT in its block layout and
// splits from there: the bits of the interleaved complex FFT, folded and split in place,
// with each scaling, single- and two-level split tables.
TEST(FftAvx, ForwardSplitFromBlocksKeepsTheInterleavedPathsBits) {
    SKIP_WITHOUT_AVX();
    for (int order = 8; order <= 18; ++order) {
        for (std::int32_t flag : {fftNoScale, 1, 4}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << ", flag " << flag);
            const std::int64_t N = std::int64_t(1) << order, M = N / 2;
            TestRecord rec(A, order, flag);
            ASSERT_EQ(rec.status(), vecOk);
            const FftSpecReal64* r = rec.get();
            const std::vector<double> x = uniform(static_cast<std::size_t>(N), 70 + order);
            std::vector<double> want(static_cast<std::size_t>(N));
            avx::fftComplexMediumAvxFwd64(x.data(), want.data(), M, r->twiddleTable, r->indexTable,
                                          body::ru64(rec.work()));
            if (r->scaleForward)
                for (double& v : want) v *= r->scaleFactor;
            const double a = want[0], b = want[1];
            want[0] = a + b, want[1] = a - b;
            avx::fftRealSplitForwardAvx64(want.data(), M, r->splitForward);
            std::vector<double> got(static_cast<std::size_t>(N));
            ASSERT_EQ(A.forwardRealToPerm64(x.data(), got.data(), r, rec.work()), vecOk);
            EXPECT_TRUE(sameBits(got, want));
            EXPECT_TRUE(rec.guardsIntact());
        }
    }
}

// The medium orders' inverse merges the Perm spectrum as its first pass reads it: the bits of
// the separate merge, the point 0 step and the interleaved complex FFT of the merged spectrum,
// with each scaling, single- and two-level merge tables. The merging kernel itself, unscaled,
// gives the same bits wherever its destination is.
TEST(FftAvx, InverseMergedInTheFirstPassKeepsTheSeparateMergesBits) {
    SKIP_WITHOUT_AVX();
    for (int order = 8; order <= 18; ++order) {
        for (std::int32_t flag : {fftNoScale, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << ", flag " << flag);
            const std::int64_t N = std::int64_t(1) << order, M = N / 2;
            const std::size_t n = static_cast<std::size_t>(N);
            TestRecord rec(A, order, flag);
            ASSERT_EQ(rec.status(), vecOk);
            const FftSpecReal64* r = rec.get();
            const std::vector<double> x = uniform(n, 90 + order);
            std::vector<double> merged(n), unscaled(n);
            avx::fftRealMergeInverseAvx64(x.data(), merged.data(), M, r->splitInverse);
            merged[0] = x[0] + x[1], merged[1] = x[0] - x[1];
            avx::fftComplexMediumAvxInv64(merged.data(), unscaled.data(), M, r->twiddleTable, r->indexTable,
                                          body::ru64(rec.work()));
            std::vector<double> want(unscaled);
            if (r->scaleInverse)
                for (double& v : want) v *= r->scaleFactor;
            std::vector<double> got(n);
            ASSERT_EQ(A.inversePermToReal64(x.data(), got.data(), r, rec.work()), vecOk);
            EXPECT_TRUE(sameBits(got, want));
            if (order >= 17) continue; // two-level merge tables: the separate merge only
            for (std::size_t off : {0u, 16u}) {
                GuardedBlock dst(8 * n, off);
                avx::fftComplexMediumAvxInvFromPerm64(x.data(), doubles(dst), M, r->twiddleTable,
                                                      r->indexTable, r->splitInverse, body::ru64(rec.work()));
                EXPECT_TRUE(sameBits(doubles(dst), unscaled.data(), n)) << "destination at " << off;
                EXPECT_TRUE(dst.guardsIntact());
            }
            EXPECT_TRUE(rec.guardsIntact());
        }
    }
}

// Elsewhere the Avx variant factorises or scales differently; its results agree with the
// 128-bit variants to rounding, within the sum of their error bounds.
TEST(FftAvx, AgreesWithThe128BitVariantsToRounding) {
    SKIP_WITHOUT_AVX();
    const auto others = runnable128();
    const VecVariantTable* t = others.back(); // the widest 128-bit variant, medium FFT up to 17
    for (int order = 0; order <= (t->variant == VectorVariant::Baseline ? 15 : 17); ++order) {
        const std::size_t n = std::size_t(1) << order;
        const std::vector<double> x = uniform(n, 600 + order);
        for (std::int32_t flag : {8, 1, 4}) {
            TestRecord ra(A, order, flag), rb(*t, order, flag);
            for (bool inverse : {false, true}) {
                std::vector<double> pa(n), pb(n);
                (inverse ? A.inversePermToReal64 : A.forwardRealToPerm64)(x.data(), pa.data(), ra.get(),
                                                                          ra.work());
                (inverse ? t->inversePermToReal64 : t->forwardRealToPerm64)(x.data(), pb.data(), rb.get(),
                                                                            rb.work());
                if (order >= 1) {
                    EXPECT_LE(relativeRms(pa, pb), 4.0 * order)
                        << t->name << " order " << order << " flag " << flag << " inverse " << inverse;
                }
            }
        }
    }
}

// ---- Multiply-accumulate -------------------------------------------------------------

// dst = a * b + dst with the product formed first, value by value.
std::vector<double> productFirst(const std::vector<double>& a, const std::vector<double>& b,
                                 std::vector<double> d) {
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        const double re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const double im = a[i + 1] * b[i] + a[i] * b[i + 1];
        d[i] = re + d[i], d[i + 1] = im + d[i + 1];
    }
    return d;
}

// 682 values stay below the prefetch edge (48 n <= 32768), 683 go above it: every value
// comes out the same either way, whatever the head before dst's 64-byte boundary, and a
// long run with prefetching matches the formula at every placement.
TEST(FftAvx, MultiplyAccumulateIsTheSameBelowAndAboveThePrefetchEdge) {
    SKIP_WITHOUT_AVX();
    for (std::size_t n : {682u, 683u, 684u, 4099u}) {
        const std::vector<double> a = uniform(2 * n, 1), b = uniform(2 * n, 2), d0 = uniform(2 * n, 3);
        const std::vector<double> want = productFirst(a, b, d0);
        for (std::size_t od = 0; od < 64; od += 8) {
            for (std::size_t oa : {0u, 8u, 48u}) {
                GuardedBlock ga(16 * n, oa), gb(16 * n, 24), gd(16 * n, od);
                std::memcpy(ga.data(), a.data(), 16 * n);
                std::memcpy(gb.data(), b.data(), 16 * n);
                std::memcpy(gd.data(), d0.data(), 16 * n);
                ASSERT_EQ(A.addProductComplex64(doubles(ga), doubles(gb), doubles(gd),
                                                static_cast<std::int32_t>(n)),
                          vecOk);
                EXPECT_TRUE(sameBits(doubles(gd), want.data(), 2 * n))
                    << n << " dst offset " << od << " a " << oa;
                EXPECT_TRUE(gd.guardsIntact());
            }
        }
    }
    // 683 values at once (prefetching) against 682 and then 1 (no prefetching).
    const std::vector<double> a = uniform(2 * 683, 4), b = uniform(2 * 683, 5), d0 = uniform(2 * 683, 6);
    std::vector<double> once(d0), split(d0);
    ASSERT_EQ(A.addProductComplex64(a.data(), b.data(), once.data(), 683), vecOk);
    ASSERT_EQ(A.addProductComplex64(a.data(), b.data(), split.data(), 682), vecOk);
    ASSERT_EQ(A.addProductComplex64(a.data() + 1364, b.data() + 1364, split.data() + 1364, 1), vecOk);
    EXPECT_TRUE(sameBits(once, split));
    // The loop itself gives the same bits with and without its prefetch distances.
    std::vector<double> plain(d0), fetched(d0);
    avx::vecAddProductComplexAvx64(a.data(), b.data(), plain.data(), 683, 0, 0, 0);
    avx::vecAddProductComplexAvx64(a.data(), b.data(), fetched.data(), 683, 256, 256, 256);
    EXPECT_TRUE(sameBits(plain, fetched));
    EXPECT_TRUE(sameBits(plain, once));
}

// ---- Dispatch ------------------------------------------------------------------------

class FftAvxDispatch : public ::testing::Test {
protected:
    void TearDown() override { initVectorLibrary(); }
};

std::vector<double> dispatchedForward(int order, const std::vector<double>& x) {
    std::int32_t s = 0, i = 0, w = 0;
    EXPECT_EQ(fftGetSizeReal64(order, fftNoScale, 1, &s, &i, &w), vecOk);
    std::vector<std::uint8_t> spec(static_cast<std::size_t>(s)), init(static_cast<std::size_t>(i)),
        work(static_cast<std::size_t>(w));
    FftSpecReal64* rec = nullptr;
    EXPECT_EQ(fftInitReal64(&rec, order, fftNoScale, 1, spec.data(), i ? init.data() : nullptr), vecOk);
    std::vector<double> y(x.size());
    EXPECT_EQ(fftForwardRealToPerm64(x.data(), y.data(), rec, w ? work.data() : nullptr), vecOk);
    return y;
}

std::vector<double> tableForward(const VecVariantTable& t, int order, const std::vector<double>& x) {
    TestRecord rec(t, order);
    std::vector<double> y(x.size());
    EXPECT_EQ(t.forwardRealToPerm64(x.data(), y.data(), rec.get(), rec.work()), vecOk);
    return y;
}

// Forced to the Avx level, the public entries run the Avx engines.
TEST_F(FftAvxDispatch, ForcedAvxLevelRunsTheAvxEngines) {
    SKIP_WITHOUT_AVX();
    initVectorLibrary();
    ASSERT_EQ(setProcessorLevelByCode(70), vecOk);
    ASSERT_EQ(vecCurrentVariant(), VectorVariant::Avx);
    for (int order : {5, 7, 12, 18}) {
        const std::vector<double> x = uniform(std::size_t(1) << order, 11);
        EXPECT_TRUE(sameBits(dispatchedForward(order, x), tableForward(A, order, x))) << order;
    }
    std::vector<double> acc(8, 1.0);
    const std::vector<double> a = uniform(8, 12), b = uniform(8, 13);
    ASSERT_EQ(vecAddProductComplex64(a.data(), b.data(), acc.data(), 4), vecOk);
    EXPECT_TRUE(sameBits(acc, productFirst(a, b, std::vector<double>(8, 1.0))));
}

// A processor without AVX (or whose system does not save the 256-bit state) never reaches
// the Avx code: the Baseline (here Sse41) variant runs and refuses to be forced up.
TEST_F(FftAvxDispatch, WithoutAvxTheOtherVariantsRun) {
    const auto host = runnableVariants();
    if (std::find(host.begin(), host.end(), &vecVariantSse41) == host.end())
        GTEST_SKIP() << "the host cannot run the Sse41 variant that the programmed processor selects";
    for (std::uint64_t xcr0 : {std::uint64_t(0x7), std::uint64_t(0x3)}) {
        CFakeCpuInfo cpu;
        cpu.setVendor(0xD, "GenuineIntel");
        const std::uint32_t avxBits = xcr0 == 0x7 ? 0u : (kEcxOsxsave | kEcxAvx);
        cpu.setFeatures(kEcxSse3 | kEcxSsse3 | kEcxSse41 | avxBits, kEdxSse2Set);
        cpu.setXcr0(xcr0);
        ASSERT_EQ(initVectorLibraryFrom(cpu), vecOk);
        EXPECT_EQ(vecCurrentVariant(), VectorVariant::Sse41);
        EXPECT_EQ(setProcessorLevelByCode(70), vecWarnUnsupported);
        EXPECT_EQ(vecCurrentVariant(), VectorVariant::Sse41);
        for (int order : {5, 7, 12}) {
            const std::vector<double> x = uniform(std::size_t(1) << order, 14);
            EXPECT_TRUE(sameBits(dispatchedForward(order, x), tableForward(vecVariantSse41, order, x)))
                << order;
        }
        CFakeCpuInfo plain;
        plain.setVendor(0xD, "GenuineIntel");
        plain.setFeatures(0, kEdxSse2Set);
        initVectorLibraryFrom(plain);
        EXPECT_EQ(vecCurrentVariant(), VectorVariant::Baseline);
        const std::vector<double> x = uniform(4096, 15);
        EXPECT_TRUE(sameBits(dispatchedForward(12, x), tableForward(vecVariantBaseline, 12, x)));
    }
}

} // namespace
} // namespace kel::test::fftavxtest

#undef SKIP_WITHOUT_AVX
