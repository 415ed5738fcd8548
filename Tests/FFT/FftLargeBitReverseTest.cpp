// The bit-reversal permutation of the large-order driver: the tile routines (in place and
// copying, both copying forms), the in-block reversal by its list, and the driver's
// strategy at every threshold order of every 128-bit variant, in place and out of place,
// on 16-byte and on 8-byte aligned arrays. The expected result is the reference
// permutation: value k of the result is input value rev_K(k).
#include "FFT/FftBitReverse.h"
#include "FFT/FftTables.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kel::test::fftlargebitreversetest {
namespace {

namespace body = fftimpl::body128;

// rev_K(k) for K <= 32, by swapping ever smaller bit groups of a 32-bit word.
std::uint32_t reversed(std::uint32_t k, int K) {
    k = ((k >> 1) & 0x55555555u) | ((k & 0x55555555u) << 1);
    k = ((k >> 2) & 0x33333333u) | ((k & 0x33333333u) << 2);
    k = ((k >> 4) & 0x0F0F0F0Fu) | ((k & 0x0F0F0F0Fu) << 4);
    k = ((k >> 8) & 0x00FF00FFu) | ((k & 0x00FF00FFu) << 8);
    k = (k >> 16) | (k << 16);
    return K == 0 ? 0 : k >> (32 - K);
}

// A view of n complex values at 16-byte alignment (offset 0) or 8 bytes past it (offset
// 1, in doubles), in storage that the large cases share: fresh pages are slow to touch
// here, so a test allocates its largest arrays once. Value k is filled with (k, -k - 0.5),
// so every value is distinct.
class ComplexArray {
public:
    static double* storage(int slot, std::int64_t values) {
        static std::unique_ptr<double[]> blocks[2];
        static std::int64_t sizes[2] = {0, 0};
        if (sizes[slot] < values)
            blocks[slot].reset(new double[static_cast<std::size_t>(2 * values + 2)]), sizes[slot] = values;
        return blocks[slot].get();
    }
    ComplexArray(std::int64_t n, int offset, int slot) : m_data(storage(slot, n) + offset), m_n(n) {}
    double* data() const { return m_data; }
    void fillIndices() {
        for (std::int64_t k = 0; k < m_n; ++k)
            m_data[2 * k] = static_cast<double>(k), m_data[2 * k + 1] = -k - 0.5;
    }
    // True when value k holds input value rev(k) for every k.
    bool isBitReversedIndices(int K) const {
        for (std::int64_t k = 0; k < m_n; ++k) {
            const double r = static_cast<double>(reversed(static_cast<std::uint32_t>(k), K));
            if (m_data[2 * k] != r || m_data[2 * k + 1] != -r - 0.5) return false;
        }
        return true;
    }

private:
    double* m_data;
    std::int64_t m_n;
};

std::vector<std::int32_t> fullIndexTable(int K) {
    std::vector<std::int32_t> t((std::size_t(1) << (K > 2 ? K - 2 : 0)) + 16);
    body::fftBuildIndexTable64(K, t.data());
    return t;
}

std::vector<std::int32_t> shortIndexTable(int K, int s) {
    std::vector<std::int32_t> t((std::size_t(1) << (K - 2 * s)) + (std::size_t(1) << (2 * s - 2)) + 32);
    body::fftBuildBlockIndexTable64(K, s, t.data());
    return t;
}

TEST(FftLargeBitReverse, EightValuesArePermutedWithoutATable) {
    for (int offset : {0, 1}) {
        ComplexArray a(8, offset, 0), b(8, offset, 1);
        a.fillIndices();
        body::fftBitReverseTilesCopy64(a.data(), b.data(), 8, nullptr);
        EXPECT_TRUE(b.isBitReversedIndices(3));
        body::fftBitReverseTiles64(a.data(), 8, nullptr);
        EXPECT_TRUE(a.isBitReversedIndices(3));
    }
}

TEST(FftLargeBitReverse, TilesInPlaceAndCopyingGiveTheFullReversal) {
    // 16 values: one tile, its own partner. 65536 and 131072: the two copying forms.
    for (int K : {4, 5, 10, 16, 17}) {
        const std::int64_t n = std::int64_t(1) << K;
        const std::vector<std::int32_t> table = fullIndexTable(K);
        for (int offset : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "K " << K << " offset " << offset);
            ComplexArray src(n, offset, 0), dst(n, 1 - offset, 1);
            src.fillIndices();
            body::fftBitReverseTilesCopy64(src.data(), dst.data(), n, table.data());
            EXPECT_TRUE(dst.isBitReversedIndices(K));
            ComplexArray probe(n, offset, 1);
            probe.fillIndices();
            EXPECT_EQ(std::memcmp(src.data(), probe.data(), static_cast<std::size_t>(16 * n)), 0)
                << "the copying form leaves its source unchanged";
            body::fftBitReverseTiles64(src.data(), n, table.data());
            EXPECT_TRUE(src.isBitReversedIndices(K));
        }
    }
}

TEST(FftLargeBitReverse, BlockReversalByItsListReversesTwoSBits) {
    for (int s : {5, 6}) { // the 257- and the 1025-entry list
        const std::int64_t n = std::int64_t(1) << (2 * s);
        std::vector<std::int32_t> list((std::size_t(1) << (2 * s - 2)) + 16);
        body::fftBuildInBlockList64(2 * s, list.data());
        ComplexArray block(n, 0, 0);
        block.fillIndices();
        body::fftBitReverseBlock64(block.data(), n, list.data());
        EXPECT_TRUE(block.isBitReversedIndices(2 * s)) << "s = " << s;
    }
    // Fewer than four values: untouched.
    ComplexArray tiny(2, 0, 0);
    tiny.fillIndices();
    const std::int32_t list[2] = {0, 0};
    body::fftBitReverseBlock64(tiny.data(), 2, list);
    EXPECT_EQ(tiny.data()[2], 1.0);
}

// The driver's strategy at the orders where it changes method: tiles, tiles copied, copy
// then tiles, blocks gathered from the source, copy then blocks in place.
template <class T>
void checkStrategyAt(std::initializer_list<int> orders, const char* name) {
    for (int K : orders) {
        const std::int64_t n = std::int64_t(1) << K;
        const std::vector<std::int32_t> table =
            K >= T::shortFormFrom ? shortIndexTable(K, T::blockExponent) : fullIndexTable(K);
        std::vector<double> work(2 * 2 * (std::size_t(1) << (2 * T::blockExponent)) + 8);
        auto* w = reinterpret_cast<std::uint8_t*>(work.data()); // heap blocks are 16-byte aligned
        for (int offset : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << name << " K " << K << " offset " << offset);
            ComplexArray src(n, offset, 0), dst(n, offset, 1);
            src.fillIndices();
            body::fftLargeBitReverse64<T>(table.data(), src.data(), dst.data(), K, w);
            EXPECT_TRUE(dst.isBitReversedIndices(K)) << "out of place";
            body::fftLargeBitReverse64<T>(table.data(), src.data(), src.data(), K, w);
            EXPECT_TRUE(src.isBitReversedIndices(K)) << "in place";
        }
    }
}

bool runnable(VectorVariant v) {
    for (const VecVariantTable* t : runnableVariants())
        if (t->variant == v) return true;
    return false;
}

// The strategies run here in their 128-bit compilation; the Avx driver runs the same code
// with its own copy (which needs AVX).
TEST(FftLargeBitReverse, StrategyGivesTheReferencePermutationAtEveryThreshold) {
    checkStrategyAt<body::TraitsBaseline>({15, 16, 17, 18, 19, 20}, "baseline");
    if (runnable(VectorVariant::Ssse3)) checkStrategyAt<body::TraitsSsse3>({17, 18, 21, 22}, "ssse3");
    if (runnable(VectorVariant::Sse41)) checkStrategyAt<body::TraitsSse41>({17, 18, 22, 23}, "sse41");
    if (runnable(VectorVariant::Avx)) checkStrategyAt<body::TraitsAvx>({18, 22, 23}, "avx");
}

} // namespace
} // namespace kel::test::fftlargebitreversetest
