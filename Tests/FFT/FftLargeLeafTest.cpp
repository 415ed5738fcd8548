// The leaf transforms of the large-order driver, 128-bit form: on bit-reversed interleaved
// input they give the DFT in natural order in the SplitBlock layout, within the accuracy
// measure of the medium transforms (relative RMS error within 2 log2 n units of 2^-52
// against the long-double reference), bit-identical whatever the alignment of the data,
// and with exact impulse responses.
#include "FFT/FftLeaf.h"
#include "FFT/FftTables.h"
#include "FftReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kel::test::fftlargeleaftest {
namespace {

namespace body = fftimpl::body128;

// The innermost twiddle table of a leaf of 2^m points in variant T, built as the record's
// set-up builds it (sine table of order m + 1, or the static one).
template <class T>
struct LeafTable {
    std::vector<double> sine, table;
    explicit LeafTable(int m) {
        body::SineTable st{fftSineTable1024, 10};
        if (m + 1 > 10) {
            sine.resize((std::size_t(1) << (m - 1)) + 16);
            body::fftBuildSineTable64(m + 1, sine.data()); // heap blocks are 16-byte aligned
            st = {sine.data(), m + 1};
        }
        table.resize((std::size_t(2) << m) + 8);
        body::fftBuildMediumTwiddles64<T>(m, st, table.data());
    }
};

// Bit-reversed interleaved input of the sequence u.
std::vector<double> bitReversed(const std::vector<ComplexL>& u, int m) {
    std::vector<double> x(2 * u.size());
    for (std::size_t k = 0; k < u.size(); ++k) {
        const std::size_t j = static_cast<std::size_t>(body::reverseBits(static_cast<std::int64_t>(k), m));
        x[2 * k] = static_cast<double>(u[j].real());
        x[2 * k + 1] = static_cast<double>(u[j].imag());
    }
    return x;
}

ComplexL splitBlockValue(const double* x, std::size_t e) {
    const std::size_t block = e / 2, lane = e % 2;
    return {x[4 * block + lane], x[4 * block + 2 + lane]};
}

std::vector<ComplexL> randomSequence(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<ComplexL> u(n);
    for (ComplexL& v : u) v = ComplexL(dist(rng), dist(rng));
    return u;
}

template <class T>
void runLeaf(bool inverse, double* data, std::int64_t n, const double* tw, std::uint8_t* work) {
    if (inverse)
        body::fftComplexLeafInv64<T>(data, n, tw, work);
    else
        body::fftComplexLeafFwd64<T>(data, n, tw, work);
}

// Relative RMS error in units of 2^-52.
double rmsUnits(const double* got, const std::vector<ComplexL>& want) {
    long double num = 0, den = 0;
    for (std::size_t e = 0; e < want.size(); ++e) {
        num += std::norm(splitBlockValue(got, e) - want[e]);
        den += std::norm(want[e]);
    }
    return static_cast<double>(sqrtl(num / den) / 0x1p-52L);
}

template <class T>
void checkLeafSizes(int firstOrder, int lastOrder, const char* name) {
    for (int m = firstOrder; m <= lastOrder; ++m) {
        const std::size_t n = std::size_t(1) << m;
        const LeafTable<T> tables(m);
        const std::vector<ComplexL> u = randomSequence(n, 40 + m);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << name << " n = 2^" << m << (inverse ? " inverse" : " forward"));
            std::vector<ComplexL> want(u);
            referenceFft(want, inverse ? 1 : -1);
            const std::vector<double> input = bitReversed(u, m);

            // Aligned: in place, the work buffer untouched.
            std::vector<double> aligned(input);
            std::vector<double> work(2 * n, 7.0);
            runLeaf<T>(inverse, aligned.data(), static_cast<std::int64_t>(n), tables.table.data(),
                       reinterpret_cast<std::uint8_t*>(work.data()));
            EXPECT_LE(rmsUnits(aligned.data(), want), 2.0 * m);
            EXPECT_EQ(work, std::vector<double>(2 * n, 7.0)) << "aligned data never touch the work buffer";

            // 8 bytes off a 16-byte boundary: through the work buffer, the same bits.
            std::vector<double> store(2 * n + 1);
            double* odd = store.data() + 1;
            std::memcpy(odd, input.data(), 16 * n);
            runLeaf<T>(inverse, odd, static_cast<std::int64_t>(n), tables.table.data(),
                       reinterpret_cast<std::uint8_t*>(work.data()));
            EXPECT_EQ(std::memcmp(odd, aligned.data(), 16 * n), 0);
        }
    }
}

TEST(FftLargeLeaf, GivesTheDftInSplitBlockLayoutAtEveryDriverSize) {
    checkLeafSizes<body::TraitsBaseline>(11, 14, "baseline");
    checkLeafSizes<body::TraitsSsse3>(11, 16, "ssse3");
}

TEST(FftLargeLeaf, SmallerSizesOfTheSamePlanRulesWork) {
    checkLeafSizes<body::TraitsBaseline>(7, 10, "baseline");
    checkLeafSizes<body::TraitsSsse3>(6, 10, "ssse3");
}

// An impulse at input element 0 gives all ones exactly; one at element 1 (which holds
// u[n/2]) gives (-1)^k exactly, in both directions.
TEST(FftLargeLeaf, ImpulsesGiveExactResults) {
    const int m = 12;
    const std::int64_t n = std::int64_t(1) << m;
    const LeafTable<body::TraitsSsse3> tables(m);
    std::vector<double> work(static_cast<std::size_t>(2 * n));
    for (bool inverse : {false, true}) {
        for (int at : {0, 1}) {
            std::vector<double> x(static_cast<std::size_t>(2 * n), 0.0);
            x[static_cast<std::size_t>(2 * at)] = 1.0;
            runLeaf<body::TraitsSsse3>(inverse, x.data(), n, tables.table.data(),
                                       reinterpret_cast<std::uint8_t*>(work.data()));
            for (std::int64_t k = 0; k < n; ++k) {
                const ComplexL v = splitBlockValue(x.data(), static_cast<std::size_t>(k));
                ASSERT_EQ(v.real(), at == 0 || k % 2 == 0 ? 1.0 : -1.0) << k;
                ASSERT_EQ(v.imag(), 0.0) << k;
            }
        }
    }
}

// Where the Baseline and Ssse3 plans coincide (n = 4096 and 32768) the bits do too.
TEST(FftLargeLeaf, BaselineAndSsse3FormsAgreeBitForBitWhereThePlansCoincide) {
    for (int m : {12, 15}) {
        const std::int64_t n = std::int64_t(1) << m;
        const LeafTable<body::TraitsBaseline> baseline(m);
        const LeafTable<body::TraitsSsse3> ssse3(m);
        const std::vector<double> input = bitReversed(randomSequence(static_cast<std::size_t>(n), 9), m);
        std::vector<double> a(input), b(input);
        body::fftComplexLeafFwd64<body::TraitsBaseline>(a.data(), n, baseline.table.data(), nullptr);
        body::fftComplexLeafFwd64<body::TraitsSsse3>(b.data(), n, ssse3.table.data(), nullptr);
        EXPECT_EQ(a, b) << "n = 2^" << m;
    }
}

} // namespace
} // namespace kel::test::fftlargeleaftest
