// The size query: the check values, an independent derivation of the sizes for every
// variant, order and flag, and the order of its argument checks.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

namespace kel::test::fftsizetest {
namespace {

// The size rules written out independently of the library, in the "round down after
// adding" form: floor64(x) is x rounded down to a multiple of 64.
struct SizeRules {
    // Real orders up to this one take the fixed 200-byte spec with no init or work memory.
    int directRealMax;
    // Inclusive range compared with the real order, not with k = order - 1 as mediumLimit and
    // shortFrom are.
    int directComplexMin, directComplexMax;
    // First real order whose split tables are sized by the two-level formula.
    int twoLevelFrom;
    int mediumLimit;               // largest complex order k of the one-call medium FFT (and of a leaf)
    // rowBits is what one level takes off k, tileBits sizes that level's work buffer. Both must be
    // filled for every k above mediumLimit that can be reached.
    int rowBits[24], tileBits[24]; // by k - 9
    int shortFrom;
    std::int64_t shortBase; // bytes added besides 2^(k-2s)*4
    int shortShift;         // 2s
    // Lower bound on work in the short-table case, applied before the final 64 bytes are added.
    std::int64_t workFloor;
};

// The constant added beforehand decides the result: +63 rounds up, while +79 on a multiple of 64
// gives one extra 64. For example 1024 + 79 = 1103 becomes 1088.
std::int64_t floor64(std::int64_t x) {
    return x & ~std::int64_t(63);
}

// Sizes a complex order too large for one medium FFT by peeling off rowBits until the rest fits a
// leaf. Baseline k = 27 goes 27, 19, 13. A zero rowBits entry would leave j equal to k and the
// recursion would never end.
void largeInner(const SizeRules& r, int k, std::int64_t& rec, std::int64_t& work) {
    const int a = r.rowBits[k - 9];
    const int j = k - a;
    if (j <= r.mediumLimit) {
        rec = floor64((std::int64_t(1) << j) * 16 + 79);
        work = floor64((std::int64_t(1) << j) * 16 + 63);
    } else {
        largeInner(r, j, rec, work);
    }
    // Table bytes add up over the levels. The 64-bit arithmetic matters: at k = 28 this term alone
    // is 2^31.
    rec += (std::int64_t(1) << (k - 1)) * 16;
    // Work takes the larger of the leaf and tile needs, not their sum. Baseline k = 19 needs
    // 131072 for both.
    work = std::max(work, (std::int64_t(1) << r.tileBits[k - 9]) * 16);
}

// Baseline order 7, traced: c = 512, d = 1088 + 128 = 1216, so spec = 1216 + 1024 + 256 = 2496 and
// work = 1024 + 64 = 1088.
void derive(const SizeRules& r, int order, std::int64_t& spec, std::int64_t& init, std::int64_t& work) {
    const std::int64_t N = std::int64_t(1) << order;
    if (order <= r.directRealMax) {
        spec = 200, init = 0, work = 0;
        return;
    }
    const std::int64_t c = order < r.twoLevelFrom ? floor64(N / 4 * 16 + 63) : floor64(N / 2048 * 16 + 8255);
    const int k = order - 1;
    std::int64_t d = 0;
    work = 0;
    // Here the spec holds nothing beyond the two c tables and the fixed 256 bytes: order 6 gives 2
    // * 256 + 256 = 768.
    if (order >= r.directComplexMin && order <= r.directComplexMax) {
        d = 0;
    } else if (k <= r.mediumLimit) {
        d = floor64((std::int64_t(1) << k) * 16 + 79) + floor64((std::int64_t(1) << k) + 67);
        work = floor64((std::int64_t(1) << k) * 16 + 63);
    } else {
        largeInner(r, k, d, work);
        if (k >= r.shortFrom) {
            d += (std::int64_t(1) << (k - r.shortShift)) * 4 + r.shortBase;
            work = std::max(work, r.workFloor);
        } else {
            // Reached only where shortFrom lies above mediumLimit + 1, such as Baseline k = 15 to
            // 18.
            d += floor64((std::int64_t(1) << k) + 67);
        }
    }
    spec = d + 2 * c + 256;
    init = order <= 10 ? 0 : floor64(2 * N + 71) + 64;
    // A zero work size has to stay zero, so the 64 bytes go only on top of a real buffer.
    if (work) work += 64;
}

SizeRules rulesFor(VectorVariant v) {
    SizeRules r{};
    // Both ends are inclusive, and k is the complex order, shifted by 9 into the array.
    auto fill = [](int* row, int from, int to, int value) {
        for (int k = from; k <= to; ++k) row[k - 9] = value;
    };
    switch (v) {
    case VectorVariant::Baseline:
        // The initializer is positional, so it must follow the field order of SizeRules. It also
        // clears both arrays, so the fills have to come after it.
        r = {5, 6, 6, 18, 14, {}, {}, 19, 4160, 12, 131072};
        fill(r.rowBits, 15, 18, 4), fill(r.rowBits, 19, 20, 6), fill(r.rowBits, 21, 30, 8);
        fill(r.tileBits, 15, 15, 8), fill(r.tileBits, 16, 18, 10), fill(r.tileBits, 19, 20, 13);
        fill(r.tileBits, 21, 30, 14);
        break;
    case VectorVariant::Ssse3:
        r = {5, 6, 6, 17, 16, {}, {}, 18, 1088, 10, 32768};
        fill(r.rowBits, 17, 19, 6), fill(r.rowBits, 20, 20, 7), fill(r.rowBits, 21, 30, 8);
        fill(r.tileBits, 17, 19, 10), fill(r.tileBits, 20, 20, 11), fill(r.tileBits, 21, 30, 13);
        break;
    case VectorVariant::Sse41:
        r = {5, 6, 6, 19, 16, {}, {}, 18, 1088, 10, 32768};
        fill(r.rowBits, 17, 18, 6), fill(r.rowBits, 19, 30, 8);
        fill(r.tileBits, 17, 18, 10), fill(r.tileBits, 19, 30, 13);
        break;
    case VectorVariant::Avx:
        r = {4, 5, 7, 17, 17, {}, {}, 18, 1088, 10, 32768};
        fill(r.rowBits, 18, 21, 4), fill(r.rowBits, 22, 30, 8);
        fill(r.tileBits, 18, 21, 9), fill(r.tileBits, 22, 30, 13);
        break;
    }
    return r;
}

TEST(FftSize, EqualsAnIndependentDerivationForEveryVariantOrderAndFlag) {
    for (const VecVariantTable* t : kAllVariants) { // pure computation: safe on any processor
        SCOPED_TRACE(t->name);
        const SizeRules rules = rulesFor(t->variant);
        for (int order = 0; order <= 28; ++order) {
            std::int64_t spec, init, work;
            derive(rules, order, spec, init, work);
            // The expected sizes are computed once per order, outside this loop, because the flag
            // must not change them.
            for (std::int32_t flag : {1, 2, 4, 8}) {
                // No size is negative, so an output left unwritten cannot match by chance.
                std::int32_t s = -1, i = -1, w = -1;
                ASSERT_EQ(t->getSizeReal64(order, flag, 1, &s, &i, &w), vecOk);
                EXPECT_EQ(s, spec) << "order " << order << " flag " << flag;
                EXPECT_EQ(i, init) << "order " << order;
                EXPECT_EQ(w, work) << "order " << order;
            }
        }
    }
}

TEST(FftSize, CheckValues) {
    struct Row {
        int order;
        // The columns are indexed together with kAllVariants and must keep its order.
        std::int32_t v[4][3]; // Baseline, Ssse3, Sse41, Avx: spec, init, work
    };
    const Row rows[] = {
        {0, {{200, 0, 0}, {200, 0, 0}, {200, 0, 0}, {200, 0, 0}}},
        {4, {{200, 0, 0}, {200, 0, 0}, {200, 0, 0}, {200, 0, 0}}},
        {5, {{200, 0, 0}, {200, 0, 0}, {200, 0, 0}, {512, 0, 0}}},
        {6, {{768, 0, 0}, {768, 0, 0}, {768, 0, 0}, {768, 0, 0}}},
        {7, {{2496, 0, 1088}, {2496, 0, 1088}, {2496, 0, 1088}, {1280, 0, 0}}},
        {10, {{17280, 0, 8256}, {17280, 0, 8256}, {17280, 0, 8256}, {17280, 0, 8256}}},
        {11, {{34176, 4224, 16448}, {34176, 4224, 16448}, {34176, 4224, 16448}, {34176, 4224, 16448}}},
    };
    for (const Row& row : rows) {
        for (int v = 0; v < 4; ++v) {
            std::int32_t s, i, w;
            ASSERT_EQ(kAllVariants[v]->getSizeReal64(row.order, 8, 1, &s, &i, &w), vecOk);
            EXPECT_EQ(s, row.v[v][0]) << kAllVariants[v]->name << " order " << row.order;
            EXPECT_EQ(i, row.v[v][1]) << kAllVariants[v]->name << " order " << row.order;
            EXPECT_EQ(w, row.v[v][2]) << kAllVariants[v]->name << " order " << row.order;
        }
    }
    // Order 17: single-level split tables in Sse41 (4N each), two-level in Ssse3.
    std::int32_t ssse3 = 0, sse41 = 0, i, w;
    vecVariantSsse3.getSizeReal64(17, 8, 1, &ssse3, &i, &w);
    vecVariantSse41.getSizeReal64(17, 8, 1, &sse41, &i, &w);
    // k = 16 is within mediumLimit for both variants, so everything but the split tables cancels
    // out: 2 * (524288 - 9216) = 1030144.
    EXPECT_EQ(sse41 - ssse3, 2 * (4 * 131072 - (8192 + 131072 / 128)));
}

TEST(FftSize, ChecksArgumentsInTheirOrderAndWritesNothingOnFailure) {
    for (const VecVariantTable* t : kAllVariants) {
        SCOPED_TRACE(t->name);
        // 7 is a marker that every failing call below must leave in place.
        std::int32_t s = 7, i = 7, w = 7;
        // Each call breaks several rules at once to show which wins. Orders below 0 or above 30
        // are rejected first, then null pointers, then bad flags. Orders 29 and 30 pass that first
        // check, so a bad flag is reported ahead of them.
        EXPECT_EQ(t->getSizeReal64(29, 3, 1, &s, &i, &w), vecBadFlag);
        EXPECT_EQ(t->getSizeReal64(30, 3, 1, &s, &i, &w), vecBadFlag);
        EXPECT_EQ(t->getSizeReal64(31, 3, 1, &s, &i, &w), vecBadOrder);
        EXPECT_EQ(t->getSizeReal64(29, 8, 1, &s, &i, &w), vecBadOrder);
        EXPECT_EQ(t->getSizeReal64(-1, 3, 1, nullptr, nullptr, nullptr), vecBadOrder);
        EXPECT_EQ(t->getSizeReal64(40, 8, 1, nullptr, &i, &w), vecBadOrder);
        EXPECT_EQ(t->getSizeReal64(10, 8, 1, nullptr, &i, &w), vecNullPointer);
        EXPECT_EQ(t->getSizeReal64(10, 8, 1, &s, nullptr, &w), vecNullPointer);
        EXPECT_EQ(t->getSizeReal64(10, 3, 1, &s, &i, nullptr), vecNullPointer);
        EXPECT_EQ(t->getSizeReal64(10, 0, 1, &s, &i, &w), vecBadFlag);
        EXPECT_EQ(s, 7);
        EXPECT_EQ(i, 7);
        EXPECT_EQ(w, 7);
        // The hint has no effect.
        std::int32_t s2, i2, w2;
        ASSERT_EQ(t->getSizeReal64(12, 8, 1, &s, &i, &w), vecOk);
        ASSERT_EQ(t->getSizeReal64(12, 8, -123456, &s2, &i2, &w2), vecOk);
        EXPECT_EQ(s, s2);
        EXPECT_EQ(i, i2);
        EXPECT_EQ(w, w2);
    }
}

} // namespace
} // namespace kel::test::fftsizetest
