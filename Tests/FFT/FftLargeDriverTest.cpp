// The large-order driver on a small plan of its own, so that every path runs in
// milliseconds: tiles in place and copied, copy then tiles, blocks gathered, copy in
// chunks then blocks, leaves of two sizes, column passes 4+4, 4+4+4, 8+4+4 and 8+8+4,
// one level of recursion, and the scaling of every leaf row. Each result is compared with
// the long-double reference DFT; in place and out of place, aligned and 8-byte aligned
// arrays give the same bits.
#include "FFT/FftLargeDriver.h"
#include "FFT/FftTables.h"
#include "FftReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kel::test::fftlargedrivertest {
namespace {

namespace body = fftimpl::body128;

// The Ssse3 code with a plan shrunk by a factor of about 2^8: leaves of 64 and 128 points,
// column groups of 2^7 to 2^11 values, 16 x 16 blocks for the blocked bit reversal and a
// copy chunk of 64 KiB.
struct SmallPlan : body::TraitsSsse3 {
    static constexpr int leafLimit = 7;
    static constexpr int shortFormFrom = 12;
    static constexpr int blockExponent = 4;
    static constexpr std::int32_t workFloor = 2 * 16 * 256; // two blocks of 16 x 16 values
    //                                            m = 9   10  11  12  13  14  15  16
    static constexpr body::PlanRow planOuter = {0, 4, 4, 6, 7, 8, 4, 6};
    static constexpr body::PlanRow planBlock = {0, 7, 8, 9, 10, 11, 8, 10};
    // Tiles copied below 11, copy and tiles at 11, blocks gathered at 12 and 13, copy in
    // chunks and blocks in place from 14.
    static constexpr body::BitReversePlan bitReversePlan = {12, 11, 13, 65536};
};

// A record holding only what the driver reads, built by the set-up's large-plan builder
// in a block of the size the size query gives.
class SmallPlanRecord {
public:
    explicit SmallPlanRecord(int m, bool scaleForward = false, bool scaleInverse = false, double factor = 0) {
        std::int64_t P = 0, W = 0;
        body::fftLargePlanSize64<SmallPlan>(m, P, W);
        m_block.resize(static_cast<std::size_t>(sizeof(FftSpecReal64) + 64 + P + 64));
        m_spec = reinterpret_cast<FftSpecReal64*>(body::ru64(m_block.data()));
        std::memset(m_spec, 0, sizeof(FftSpecReal64));
        m_spec->scaleForward = scaleForward, m_spec->scaleInverse = scaleInverse,
        m_spec->scaleFactor = factor;
        body::SineTable st{fftSineTable1024, 10};
        if (m + 1 > 10) {
            m_sine.resize((std::size_t(1) << (m - 1)) + 16);
            body::fftBuildSineTable64(m + 1, m_sine.data());
            st = {m_sine.data(), m + 1};
        }
        std::uint8_t* p = reinterpret_cast<std::uint8_t*>(m_spec) + sizeof(FftSpecReal64);
        m_spec->indexTable = reinterpret_cast<std::int32_t*>(p);
        m_end = body::fftBuildLargePlan64<SmallPlan>(m_spec, m, st, p);
        m_work.resize(static_cast<std::size_t>(W + 64));
    }
    const FftSpecReal64* spec() const { return m_spec; }
    std::uint8_t* work() { return body::ru64(m_work.data()); }
    bool fitsItsBlock() const { return m_end <= m_block.data() + m_block.size(); }

private:
    std::vector<std::uint8_t> m_block, m_work;
    std::vector<double> m_sine;
    FftSpecReal64* m_spec = nullptr;
    std::uint8_t* m_end = nullptr;
};

std::vector<ComplexL> randomSequence(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<ComplexL> u(n);
    for (ComplexL& v : u) v = ComplexL(dist(rng), dist(rng));
    return u;
}

// Relative RMS error of interleaved values against the reference times factor, in units
// of 2^-52.
double rmsUnits(const double* got, const std::vector<ComplexL>& want, long double factor = 1) {
    long double num = 0, den = 0;
    for (std::size_t e = 0; e < want.size(); ++e) {
        const ComplexL w = want[e] * factor;
        num += std::norm(ComplexL(got[2 * e], got[2 * e + 1]) - w);
        den += std::norm(w);
    }
    return static_cast<double>(sqrtl(num / den) / 0x1p-52L);
}

void runDriver(bool inverse, const FftSpecReal64* spec, const double* src, double* dst, int m,
               std::uint8_t* work) {
    if (inverse)
        body::fftComplexLarge64<SmallPlan, true>(spec, src, dst, m, work);
    else
        body::fftComplexLarge64<SmallPlan, false>(spec, src, dst, m, work);
}

TEST(FftLargeDriver, EveryPathOfASmallPlanGivesTheDft) {
    for (int m = 10; m <= 16; ++m) {
        const std::size_t M = std::size_t(1) << m;
        SmallPlanRecord rec(m);
        ASSERT_TRUE(rec.fitsItsBlock()) << "the size query and the builder agree, m = " << m;
        const std::vector<ComplexL> u = randomSequence(M, 70 + m);
        std::vector<double> x(2 * M);
        for (std::size_t k = 0; k < M; ++k)
            x[2 * k] = static_cast<double>(u[k].real()), x[2 * k + 1] = static_cast<double>(u[k].imag());
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "m " << m << (inverse ? " inverse" : " forward"));
            std::vector<ComplexL> want(u);
            referenceFft(want, inverse ? 1 : -1);

            std::vector<double> out(2 * M);
            runDriver(inverse, rec.spec(), x.data(), out.data(), m, rec.work());
            EXPECT_LE(rmsUnits(out.data(), want), 2.0 * m) << "out of place";

            std::vector<double> inPlace(x);
            runDriver(inverse, rec.spec(), inPlace.data(), inPlace.data(), m, rec.work());
            EXPECT_EQ(inPlace, out) << "in place gives the same bits";

            // Both arrays 8 bytes off a 16-byte boundary: the leaves run in the work buffer.
            std::vector<double> srcStore(2 * M + 1), dstStore(2 * M + 1);
            std::memcpy(srcStore.data() + 1, x.data(), 16 * M);
            runDriver(inverse, rec.spec(), srcStore.data() + 1, dstStore.data() + 1, m, rec.work());
            EXPECT_EQ(std::memcmp(dstStore.data() + 1, out.data(), 16 * M), 0)
                << "8-byte aligned, out of place";
            EXPECT_EQ(std::memcmp(srcStore.data() + 1, x.data(), 16 * M), 0)
                << "the source is left unchanged";
            runDriver(inverse, rec.spec(), srcStore.data() + 1, srcStore.data() + 1, m, rec.work());
            EXPECT_EQ(std::memcmp(srcStore.data() + 1, out.data(), 16 * M), 0) << "8-byte aligned, in place";
        }
    }
}

// The scale flag of a direction scales every leaf row once, also below a recursion; the
// other direction is left alone.
TEST(FftLargeDriver, ScalingIsAppliedToEveryLeafRowOfItsDirectionOnly) {
    for (int m : {12, 15}) {
        const std::size_t M = std::size_t(1) << m;
        const std::vector<ComplexL> u = randomSequence(M, 3);
        std::vector<double> x(2 * M);
        for (std::size_t k = 0; k < M; ++k)
            x[2 * k] = static_cast<double>(u[k].real()), x[2 * k + 1] = static_cast<double>(u[k].imag());
        const double factor = 0.3;
        for (bool scaleInverse : {false, true}) {
            SmallPlanRecord rec(m, !scaleInverse, scaleInverse, factor);
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "m " << m << " scaleInverse " << scaleInverse << " inverse " << inverse);
                std::vector<ComplexL> want(u);
                referenceFft(want, inverse ? 1 : -1);
                std::vector<double> out(2 * M);
                runDriver(inverse, rec.spec(), x.data(), out.data(), m, rec.work());
                EXPECT_LE(rmsUnits(out.data(), want, inverse == scaleInverse ? factor : 1.0L), 2.0 * m + 2);
            }
        }
    }
}

// Forward then inverse gives M times the input.
TEST(FftLargeDriver, InverseOfTheForwardIsMTimesTheInput) {
    const int m = 16;
    const std::size_t M = std::size_t(1) << m;
    SmallPlanRecord rec(m);
    std::vector<double> x(2 * M);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (double& v : x) v = dist(rng);
    std::vector<double> y(x);
    runDriver(false, rec.spec(), y.data(), y.data(), m, rec.work());
    runDriver(true, rec.spec(), y.data(), y.data(), m, rec.work());
    double worst = 0;
    for (std::size_t i = 0; i < 2 * M; ++i)
        worst = std::max(worst, std::fabs(y[i] / static_cast<double>(M) - x[i]));
    EXPECT_LE(worst, 1e-15 * m);
}

// A level reads its twiddle table once, front to back: after the last column group the
// pointer has moved by (2^(a-1) - 1) * l complex values.
TEST(FftLargeDriver, ALevelConsumesExactlyItsTwiddleTable) {
    for (int m : {10, 12, 13, 14, 15}) {
        const std::size_t M = std::size_t(1) << m;
        SmallPlanRecord rec(m);
        std::vector<double> x(2 * M, 0.5);
        body::fftLargeBitReverse64<SmallPlan>(rec.spec()->indexTable, x.data(), x.data(), m, rec.work());
        const double* end =
            body::fftComplexLargeLevel64<SmallPlan, false>(rec.spec(), x.data(), m, rec.work());
        const int a = body::planOuterOf<SmallPlan>(m);
        const std::int64_t l = std::int64_t(1) << (m - a);
        EXPECT_EQ(end - rec.spec()->levelTwiddles[0], 2 * ((std::int64_t(1) << (a - 1)) - 1) * l)
            << "m " << m;
    }
}

} // namespace
} // namespace kel::test::fftlargedrivertest
