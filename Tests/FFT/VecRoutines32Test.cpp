// Bit reversal and fill of 32-bit values: the lists of the documented examples, every
// power-of-two size against a direct bit reversal, and the fill at every count class and
// alignment with its guard bytes.
#include "FFT/VecRoutines32.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kel::test::vecroutines32test {
namespace {

std::int64_t reverse(std::int64_t i, int bits) {
    std::int64_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

// The list from its definition: pairs (2i, 2 rev(i)) for even i < n/2 with rev(i) > i, then
// 0, then the single entries 2i for even 0 < i < n/2 with rev(i) = i, then 0.
std::vector<std::int32_t> bitReverseList(std::int64_t n) {
    int bits = 0;
    while ((std::int64_t(1) << bits) < n) ++bits;
    std::vector<std::int32_t> pairs, singles;
    for (std::int64_t i = 0; i < n / 2; i += 2) {
        const std::int64_t r = reverse(i, bits);
        if (r > i)
            pairs.push_back(static_cast<std::int32_t>(2 * i)),
                pairs.push_back(static_cast<std::int32_t>(2 * r));
        else if (r == i && i > 0)
            singles.push_back(static_cast<std::int32_t>(2 * i));
    }
    pairs.push_back(0);
    pairs.insert(pairs.end(), singles.begin(), singles.end());
    pairs.push_back(0);
    return pairs;
}

std::vector<std::uint32_t> permuted(std::vector<std::uint32_t> v, const std::vector<std::int32_t>& list,
                                    std::size_t offset) {
    GuardedBlock block(4 * v.size(), offset);
    std::memcpy(block.data(), v.data(), 4 * v.size());
    vecBitReverseInPlace32(block.data(), static_cast<std::int64_t>(v.size()), list.data());
    EXPECT_TRUE(block.guardsIntact());
    std::memcpy(v.data(), block.data(), 4 * v.size());
    return v;
}

std::vector<std::uint32_t> iota(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint32_t>(i);
    return v;
}

TEST(VecRoutines32, BitReverseListsOfTheSmallSizes) {
    EXPECT_EQ(bitReverseList(4), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(bitReverseList(8), (std::vector<std::int32_t>{0, 4, 0}));
    EXPECT_EQ(bitReverseList(16), (std::vector<std::int32_t>{4, 8, 0, 12, 0}));
    // n = 4 exchanges 1 and 2; n = 8 exchanges 1, 4 and 3, 6; n = 16 the six pairs.
    EXPECT_EQ(permuted(iota(4), {0, 0}, 0), (std::vector<std::uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(permuted(iota(8), {0, 4, 0}, 0), (std::vector<std::uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(permuted(iota(16), {4, 8, 0, 12, 0}, 0),
              (std::vector<std::uint32_t>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
    // Fewer than four values never move.
    const std::vector<std::int32_t> stop = {0, 0};
    EXPECT_EQ(permuted(iota(1), stop, 0), iota(1));
    EXPECT_EQ(permuted(iota(2), stop, 0), iota(2));
}

TEST(VecRoutines32, BitReverseOfEverySizeAtAnyFourByteAlignment) {
    for (int bits = 2; bits <= 16; ++bits) {
        const std::int64_t n = std::int64_t(1) << bits;
        const std::vector<std::int32_t> list = bitReverseList(n);
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < n; ++k)
            expected[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(reverse(k, bits));
        for (std::size_t offset : {0u, 4u, 12u}) {
            EXPECT_EQ(permuted(iota(static_cast<std::size_t>(n)), list, offset), expected)
                << "n " << n << " offset " << offset;
        }
    }
}

// The fill writes exactly count values and nothing around them, for the short chain, the
// block loop, the fill from the end, and destinations on any byte.
void expectFill(std::int32_t count, std::size_t offset) {
    const std::size_t bytes = 4 * static_cast<std::size_t>(std::max(count, 0));
    GuardedBlock block(bytes, offset);
    const std::uint32_t value = 0xC0FFEE17u;
    EXPECT_EQ(vecSet32(value, block.data(), count), block.data());
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        std::uint32_t v;
        std::memcpy(&v, block.data() + 4 * i, 4);
        if (v != value) {
            ADD_FAILURE() << "count " << count << " offset " << offset << ": value " << i << " not set";
            break;
        }
    }
    EXPECT_TRUE(block.guardsIntact()) << "count " << count << " offset " << offset;
}

TEST(VecRoutines32, FillSetsExactlyCountValues) {
    std::vector<std::int32_t> counts;
    for (std::int32_t c = 1; c <= 80; ++c) counts.push_back(c);
    for (std::int32_t c : {127, 128, 129, 1000, 8191, 8192, 8193, 8200, 20000}) counts.push_back(c);
    // The first pass runs on the processor's own level (the AVX fill where it has AVX), the
    // second on a forced level without AVX, which fills with plain stores.
    initVectorLibrary();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_EQ(setProcessorLevelByCode(0), vecOk);
        }
        for (std::int32_t count : counts)
            for (std::size_t offset : {0u, 4u, 12u, 20u, 1u, 3u}) expectFill(count, offset);
        // A count of zero or less stores nothing.
        for (std::int32_t count : {0, -1, -100000}) expectFill(count, 8);
    }
    initVectorLibrary();
}

} // namespace
} // namespace kel::test::vecroutines32test
