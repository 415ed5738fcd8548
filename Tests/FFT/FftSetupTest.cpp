// Record set-up: the record is built inside exactly the block the query reports, its
// fields follow the flag and order, and every table holds what its formula says (values
// against long-double trigonometry, index tables against the bit reversal).
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace kel {
extern const double fftSineTable1024[257];
}

namespace kel::test {
namespace {

// A record built by one variant in guarded blocks of exactly the queried sizes.
struct Built {
    std::unique_ptr<GuardedBlock> specBlock, initBlock;
    FftSpecReal64* spec = nullptr;
    VecStatus status = vecOk;
    std::int32_t specBytes = 0, initBytes = 0, workBytes = 0;

    bool inside(const void* p, std::int64_t bytes) const {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return b >= specBlock->data() && b + bytes <= specBlock->data() + specBlock->size();
    }
};

Built build(const VecVariantTable& t, int order, std::int32_t flag = 8, std::size_t specOff = 8,
            std::size_t initOff = 40, bool fillBody = true) {
    Built r;
    EXPECT_EQ(t.getSizeReal64(order, flag, 1, &r.specBytes, &r.initBytes, &r.workBytes), vecOk);
    r.specBlock = std::make_unique<GuardedBlock>(static_cast<std::size_t>(r.specBytes), specOff, fillBody);
    r.initBlock = std::make_unique<GuardedBlock>(static_cast<std::size_t>(r.initBytes), initOff, fillBody);
    r.status = t.initReal64(&r.spec, order, flag, 7, r.specBlock->data(),
                            r.initBytes ? r.initBlock->data() : nullptr);
    return r;
}

// Distance of a double from a long-double value in units of the double's last place.
double ulps(double got, long double truth) {
    const double t = std::fabs(static_cast<double>(truth));
    const double ulp = t == 0 ? std::numeric_limits<double>::denorm_min() : std::nextafter(t, INFINITY) - t;
    return static_cast<double>(fabsl(static_cast<long double>(got) - truth) / ulp);
}

bool isNegativeZero(double v) {
    return v == 0.0 && std::signbit(v);
}

// ---- Placement and fields ------------------------------------------------------------

TEST(FftSetup, BuildsInsideExactlyTheReportedBlock) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        for (int order = 0; order <= 24; ++order) {
            for (std::int32_t flag : {8, 1}) {
                if (order > 20 && flag != 8) continue;
                const std::size_t off = (order * 24 + flag) % 64;
                const Built r = build(*t, order, flag, off, (order * 8) % 64);
                ASSERT_EQ(r.status, vecOk) << "order " << order;
                EXPECT_TRUE(r.specBlock->guardsIntact()) << "order " << order;
                EXPECT_TRUE(r.initBlock->guardsIntact()) << "order " << order;
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.spec) % 64, 0u);
                EXPECT_LT(reinterpret_cast<std::uint8_t*>(r.spec) - r.specBlock->data(), 64);
                EXPECT_EQ(r.spec->id, 9);
                EXPECT_EQ(r.spec->order, order);
                EXPECT_EQ(r.spec->hint, 7);
                EXPECT_EQ(r.spec->variant, static_cast<std::int32_t>(t->variant));
                // The work buffer the query reports covers the record's need plus the slack.
                EXPECT_EQ(r.workBytes, r.spec->workBytes ? r.spec->workBytes + 64 : 0) << "order " << order;
            }
        }
    }
}

TEST(FftSetup, LargestOrderFitsItsBlock) {
    // Order 28 needs a block of more than 1 GB: sizes and offsets must be 64-bit safe.
    // (One variant: writing that much memory is slow; the sizes of all variants are
    // checked by the size query tests.)
    const Built r = build(vecVariantBaseline, 28, 4, 56, 8, false);
    ASSERT_EQ(r.status, vecOk);
    EXPECT_GT(r.specBytes, 1 << 30);
    EXPECT_TRUE(r.specBlock->guardsIntact());
    EXPECT_TRUE(r.initBlock->guardsIntact());
    EXPECT_TRUE(r.inside(r.spec->splitInverse, 16 * (512 + (std::int64_t(1) << 28) / 2048)));
    EXPECT_EQ(r.spec->workBytes, 262144);
    EXPECT_EQ(r.spec->scaleFactor, 1.0 / 16384.0);
}

TEST(FftSetup, ScalingFieldsFollowTheFlag) {
    const VecVariantTable& t = vecVariantBaseline;
    struct {
        std::int32_t flag, forward, inverse;
        double factor;
    } rows[] = {{8, 0, 0, 0.0}, {4, 1, 1, 0.5}, {1, 1, 0, 0.0625}, {2, 0, 1, 0.0625}};
    for (const auto& row : rows) {
        const Built r2 = build(t, 2, row.flag);
        const Built r4 = build(t, 4, row.flag);
        EXPECT_EQ(r2.spec->scaleForward, row.forward);
        EXPECT_EQ(r2.spec->scaleInverse, row.inverse);
        if (row.flag == 4)
            EXPECT_EQ(r2.spec->scaleFactor, 0.5);
        else
            EXPECT_EQ(r4.spec->scaleFactor, row.factor) << row.flag;
    }
}

TEST(FftSetup, RecordStartsAtTheBlocksFirst64ByteBoundary) {
    for (std::size_t off : {0u, 8u, 63u}) {
        const Built r = build(vecVariantBaseline, 8, 8, off);
        const std::ptrdiff_t expected = off == 0 ? 0 : 64 - static_cast<std::ptrdiff_t>(off);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r.spec) - r.specBlock->data(), expected);
    }
}

TEST(FftSetup, TablePointersByOrderRange) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        const int directRealMax = t->variant == VectorVariant::Avx ? 4 : 5;
        for (int order = 0; order <= directRealMax; ++order) {
            const Built r = build(*t, order);
            EXPECT_EQ(r.spec->workBytes, 0);
            EXPECT_EQ(r.spec->indexTable, nullptr);
            EXPECT_EQ(r.spec->twiddleTable, nullptr);
            EXPECT_EQ(r.spec->splitForward, nullptr);
            EXPECT_EQ(r.spec->splitInverse, nullptr);
        }
        // Direct complex orders: no index or twiddle table, splits from the first boundary.
        const Built r6 = build(*t, 6);
        auto* base = reinterpret_cast<std::uint8_t*>(r6.spec);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r6.spec->splitForward) - base, 192);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r6.spec->splitInverse) - base, 192 + 4 * 64);
        EXPECT_EQ(r6.spec->indexTable, nullptr);
        EXPECT_EQ(r6.spec->workBytes, 0);
        // Medium orders: index table right after the fixed part, twiddles on a boundary.
        const Built r10 = build(*t, 10);
        base = reinterpret_cast<std::uint8_t*>(r10.spec);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r10.spec->indexTable) - base, 136);
        // 129 int32 entries from offset 136 end at 652: the twiddles start at 704.
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r10.spec->twiddleTable) - base, 704);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r10.spec->splitForward) - base, 704 + 16 * 512);
        EXPECT_EQ(r10.spec->workBytes, 16 * 512);
        for (double* level : r10.spec->levelTwiddles) EXPECT_EQ(level, nullptr);
    }
}

// ---- Failures ------------------------------------------------------------------------

TEST(FftSetup, FailuresWriteNothingButAClearedId) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        std::int32_t s, i, w;
        t->getSizeReal64(11, 8, 1, &s, &i, &w);
        GuardedBlock block(static_cast<std::size_t>(s), 8), init(static_cast<std::size_t>(i), 0);
        FftSpecReal64* const sentinel = reinterpret_cast<FftSpecReal64*>(0x1234);
        FftSpecReal64* spec = sentinel;
        auto* rec = reinterpret_cast<FftSpecReal64*>(block.data() + 56);
        auto untouchedBeyondId = [&] {
            for (std::size_t k = 4; k < block.size() - 56; ++k)
                if (block.data()[56 + k] != GuardedBlock::pattern) return false;
            return block.guardsIntact();
        };

        // An order out of range or a missing block: nothing is written at all.
        EXPECT_EQ(t->initReal64(&spec, 29, 8, 1, block.data(), init.data()), vecBadOrder);
        EXPECT_EQ(t->initReal64(&spec, -1, 8, 1, block.data(), init.data()), vecBadOrder);
        EXPECT_EQ(t->initReal64(&spec, 11, 8, 1, nullptr, init.data()), vecNullPointer);
        EXPECT_EQ(rec->id, static_cast<std::int32_t>(0xA5A5A5A5)) << "nothing written so far";

        // Every other failure writes only a cleared id.
        EXPECT_EQ(t->initReal64(nullptr, 11, 8, 1, block.data(), init.data()), vecNullPointer);
        EXPECT_EQ(rec->id, 0);
        EXPECT_TRUE(untouchedBeyondId());
        std::memset(block.data() + 56, GuardedBlock::pattern, 4);

        EXPECT_EQ(t->initReal64(&spec, 11, 0, 1, block.data(), init.data()), vecBadFlag);
        EXPECT_EQ(rec->id, 0);
        EXPECT_TRUE(untouchedBeyondId());

        std::memset(block.data() + 56, GuardedBlock::pattern, 4);
        EXPECT_EQ(t->initReal64(&spec, 11, 8, 1, block.data(), nullptr), vecNullPointer);
        EXPECT_EQ(rec->id, 0);
        EXPECT_TRUE(untouchedBeyondId());
        EXPECT_TRUE(init.guardsIntact());
        EXPECT_EQ(spec, sentinel) << "the record pointer is published only on success";

        // Order 10 needs no init buffer.
        t->getSizeReal64(10, 8, 1, &s, &i, &w);
        EXPECT_EQ(i, 0);
        GuardedBlock small(static_cast<std::size_t>(s), 0);
        EXPECT_EQ(t->initReal64(&spec, 10, 8, 1, small.data(), nullptr), vecOk);
        EXPECT_EQ(spec, reinterpret_cast<FftSpecReal64*>(small.data()));
        EXPECT_TRUE(small.guardsIntact());
    }
}

TEST(FftSetup, ARejectedRebuildInvalidatesTheOldRecord) {
    for (const VecVariantTable* t : runnableVariants()) {
        const Built r = build(*t, 8);
        ASSERT_EQ(r.status, vecOk);
        std::vector<double> x(256, 1.0);
        EXPECT_EQ(t->forwardRealToPerm64(x.data(), x.data(), r.spec, nullptr), vecOk);
        FftSpecReal64* again = nullptr;
        EXPECT_EQ(t->initReal64(&again, 8, 3, 1, r.specBlock->data(), nullptr), vecBadFlag);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(t->forwardRealToPerm64(x.data(), x.data(), r.spec, nullptr), vecBadSpec);
        EXPECT_EQ(t->inversePermToReal64(x.data(), x.data(), r.spec, nullptr), vecBadSpec);
    }
}

// ---- Sine tables ---------------------------------------------------------------------

TEST(FftSetup, StaticSineTableIsCorrectlyRounded) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fftSineTable1024[0]), 0u);
    EXPECT_EQ(fftSineTable1024[256], 1.0);
    EXPECT_EQ(fftSineTable1024[128], 0x1.6a09e667f3bcdp-1); // sqrt(1/2), correctly rounded
    for (int k = 0; k <= 256; ++k)
        EXPECT_LE(ulps(fftSineTable1024[k], unitRoot(k, 1024, 1).imag()), 0.5 + 1e-3) << k;
}

TEST(FftSetup, BuiltSineTablesAreWithinTwoUlps) {
    for (int order = 11; order <= 20; ++order) {
        const Built r = build(vecVariantBaseline, order);
        const auto* S = reinterpret_cast<const double*>(
            (reinterpret_cast<std::uintptr_t>(r.initBlock->data()) + 63) & ~std::uintptr_t(63));
        const std::int64_t N = std::int64_t(1) << order;
        double worst = 0;
        for (std::int64_t k = 0; k <= N / 4; ++k)
            worst = std::max(worst, ulps(S[k], unitRoot(k, N, 1).imag()));
        EXPECT_LE(worst, 2.0) << "order " << order;
        EXPECT_EQ(S[N / 4], 1.0);
        EXPECT_EQ(S[0], 0.0);
        if (order == 11) {
            EXPECT_EQ(S[256], std::sin(256 * (6.283185307179586 / 2048))); // by the sine function
            EXPECT_EQ(S[257], std::cos(255 * (6.283185307179586 / 2048))); // complementary cosine
        }
    }
}

// ---- Index tables --------------------------------------------------------------------

std::int64_t reverse(std::int64_t i, int bits) {
    std::int64_t r = 0;
    for (int b = 0; b < bits; ++b) r = (r << 1) | ((i >> b) & 1);
    return r;
}

TEST(FftSetup, FullIndexTableIsTheBitReversal) {
    const Built r7 = build(vecVariantBaseline, 7); // m = 6
    const std::int32_t example[17] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(r7.spec->indexTable[i], example[i]) << i;
    for (const VecVariantTable* t : runnableVariants()) {
        for (int order : {8, 12, 16}) {
            const Built r = build(*t, order);
            const int m = order - 1;
            const std::int64_t count = std::int64_t(1) << (m - 2);
            for (std::int64_t i = 0; i < count; ++i)
                ASSERT_EQ(r.spec->indexTable[i], 2 * reverse(i, m - 2))
                    << t->name << " m " << m << " i " << i;
            EXPECT_EQ(r.spec->indexTable[count], 0);
        }
    }
}

// Checks the in-block list over b bits against its definition.
void checkInBlockList(const std::int32_t* list, int b) {
    const std::int64_t L = std::int64_t(1) << b;
    std::vector<std::int32_t> pairs, fixed;
    for (std::int64_t i = 1; i < L; ++i) {
        const std::int64_t r = reverse(i, b);
        if (i < r)
            pairs.push_back(static_cast<std::int32_t>(4 * i)),
                pairs.push_back(static_cast<std::int32_t>(4 * r));
        if (i == r) fixed.push_back(static_cast<std::int32_t>(4 * i));
    }
    std::size_t at = 0;
    for (std::int32_t v : pairs) ASSERT_EQ(list[at++], v);
    ASSERT_EQ(list[at++], 0);
    for (auto it = fixed.rbegin(); it != fixed.rend(); ++it) ASSERT_EQ(list[at++], *it);
    ASSERT_EQ(at, static_cast<std::size_t>(L));
    ASSERT_EQ(list[L], 0);
}

TEST(FftSetup, ShortIndexTableOfTheLargePlan) {
    // Baseline from m = 19 with s = 6; the other variants from m = 18 with s = 5.
    const Built b = build(vecVariantBaseline, 20);
    const std::int32_t* idx = b.spec->indexTable;
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(idx) - reinterpret_cast<const std::uint8_t*>(b.spec),
              136);
    const std::int32_t blockStart[5] = {0, 4096, 2048, 6144, 1024};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(idx[j], blockStart[j]);
    for (int j = 0; j < 128; ++j) ASSERT_EQ(idx[j], 64 * reverse(j, 7)) << j;
    const std::int32_t listStart[8] = {4, 2048, 8, 1024, 12, 3072, 16, 512};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(idx[128 + i], listStart[i]);
    checkInBlockList(idx + 128, 10);
    const Built below = build(vecVariantBaseline, 19); // m = 18: full form
    EXPECT_EQ(below.spec->indexTable[(1 << 16)], 0);
    EXPECT_EQ(below.spec->indexTable[1], 2 * (1 << 15));

    for (const VecVariantTable* t : runnableVariants()) {
        if (t->variant == VectorVariant::Baseline) continue;
        SCOPED_TRACE(t->name);
        const Built r = build(*t, 19); // m = 18
        const std::int32_t* x = r.spec->indexTable;
        for (int j = 0; j < 256; ++j) ASSERT_EQ(x[j], 32 * reverse(j, 8)) << j;
        const std::int32_t start[8] = {4, 512, 8, 256, 12, 768, 16, 128};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(x[256 + i], start[i]);
        EXPECT_EQ(x[256 + 240], 0);
        EXPECT_EQ(x[256 + 241], 1020);
        EXPECT_EQ(x[256 + 242], 924);
        EXPECT_EQ(x[256 + 243], 876);
        EXPECT_EQ(x[256 + 244], 780);
        EXPECT_EQ(x[256 + 254], 144);
        EXPECT_EQ(x[256 + 255], 96);
        checkInBlockList(x + 256, 8);
    }
}

// ---- Twiddle tables ------------------------------------------------------------------

// Radix sequences of the medium transforms, first pass first.
std::vector<int> passesOf(VectorVariant v, std::int64_t M) {
    static const std::map<std::int64_t, std::vector<int>> baseline = {
        {64, {4, 4, 4}},      {128, {8, 4, 4}},        {256, {8, 8, 4}},
        {512, {8, 8, 8}},     {1024, {8, 8, 4, 4}},    {2048, {8, 8, 8, 4}},
        {4096, {8, 8, 8, 8}}, {8192, {8, 8, 8, 4, 4}}, {16384, {8, 8, 8, 8, 4}}};
    static const std::map<std::int64_t, std::vector<int>> ssse3 = {{64, {8, 8}},
                                                                   {128, {4, 4, 8}},
                                                                   {256, {4, 8, 8}},
                                                                   {512, {8, 8, 8}},
                                                                   {1024, {4, 8, 4, 8}},
                                                                   {2048, {8, 8, 4, 8}},
                                                                   {4096, {8, 8, 8, 8}},
                                                                   {8192, {8, 8, 4, 4, 8}},
                                                                   {16384, {8, 8, 8, 4, 8}},
                                                                   {32768, {8, 8, 8, 8, 8}},
                                                                   {65536, {8, 8, 8, 4, 4, 8}}};
    static const std::map<std::int64_t, std::vector<int>> avx = {{128, {8, 4, 4}},
                                                                 {256, {8, 8, 4}},
                                                                 {512, {8, 8, 8}},
                                                                 {1024, {8, 8, 4, 4}},
                                                                 {2048, {4, 8, 4, 4, 4}},
                                                                 {4096, {4, 4, 4, 4, 4, 4}},
                                                                 {8192, {4, 8, 8, 8, 4}},
                                                                 {16384, {4, 4, 4, 4, 4, 4, 4}},
                                                                 {32768, {4, 8, 8, 4, 8, 4}},
                                                                 {65536, {4, 4, 4, 4, 4, 4, 4, 4}},
                                                                 {131072, {4, 8, 8, 4, 8, 4, 4}}};
    const auto& table = v == VectorVariant::Baseline ? baseline : v == VectorVariant::Avx ? avx : ssse3;
    return table.at(M);
}

// Compares a pass twiddle table with e^(-2*pi*i*l*j/(R*d)) and returns the worst error in
// ulps; counts the factors it read.
double checkPassTwiddles(const double* table, std::int64_t M, const std::vector<int>& radices, int g,
                         std::int64_t& factors) {
    double worst = 0;
    factors = 0;
    std::int64_t d = radices[0];
    const double* p = table;
    for (std::size_t pass = 1; pass < radices.size(); ++pass) {
        const int R = radices[pass];
        for (std::int64_t j = 0; j < d; j += g) {
            for (int l = 1; l < R; ++l) {
                for (int i = 0; i < g; ++i) {
                    const ComplexL w = unitRoot(l * (j + i), R * d, -1);
                    worst = std::max(worst, ulps(p[i], w.real()));
                    worst = std::max(worst, ulps(p[g + i], w.imag()));
                    if (isNegativeZero(p[i]) || isNegativeZero(p[g + i])) worst = 1e9;
                }
                p += 2 * g;
                factors += g;
            }
        }
        d *= R;
    }
    EXPECT_EQ(d, M);
    return worst;
}

TEST(FftSetup, MediumTwiddleTablesFollowEachVariantsPassPlan) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        const int g = t->variant == VectorVariant::Avx ? 4 : 2;
        const int first = t->variant == VectorVariant::Avx ? 8 : 7;
        const int last = t->variant == VectorVariant::Baseline ? 15
                         : t->variant == VectorVariant::Avx    ? 18
                                                               : 17;
        for (int order = first; order <= last; ++order) {
            const Built r = build(*t, order);
            const std::int64_t M = std::int64_t(1) << (order - 1);
            const std::vector<int> radices = passesOf(t->variant, M);
            std::int64_t factors = 0;
            EXPECT_LE(checkPassTwiddles(r.spec->twiddleTable, M, radices, g, factors), 2.0)
                << "order " << order;
            EXPECT_EQ(factors, M - radices[0]) << "order " << order;
            EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r.spec->splitForward) -
                          reinterpret_cast<std::uint8_t*>(r.spec->twiddleTable),
                      16 * M);
        }
    }
}

// ---- Split tables --------------------------------------------------------------------

int twoLevelFrom(VectorVariant v) {
    switch (v) {
    case VectorVariant::Baseline:
        return 18;
    case VectorVariant::Sse41:
        return 19;
    default:
        return 17;
    }
}

TEST(FftSetup, SplitTablesAreSingleOrTwoLevelAtTheVariantsThreshold) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        const int from = twoLevelFrom(t->variant);
        for (int order : {from - 1, from}) {
            const Built r = build(*t, order);
            const std::int64_t N = std::int64_t(1) << order;
            const std::int64_t bytes = reinterpret_cast<std::uint8_t*>(r.spec->splitInverse) -
                                       reinterpret_cast<std::uint8_t*>(r.spec->splitForward);
            EXPECT_EQ(bytes, order < from ? 4 * N : 16 * (512 + N / 2048)) << "order " << order;
            EXPECT_TRUE(r.inside(r.spec->splitInverse, bytes));
        }
    }
}

TEST(FftSetup, SingleLevelSplitTablesMatchTheirFormulas) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        const int first = t->variant == VectorVariant::Avx ? 5 : 6;
        for (int order = first; order < twoLevelFrom(t->variant); ++order) {
            const Built r = build(*t, order);
            const std::int64_t N = std::int64_t(1) << order;
            double worstCos = 0, worstSin = 0, worstHalf = 0;
            for (std::int64_t k = 1; k <= N / 4; ++k) {
                const std::int64_t blk = (k - 1) / 2, lane = (k - 1) % 2;
                const ComplexL w = unitRoot(k, N, -1); // (cos, -sin)
                const double* f = r.spec->splitForward + 4 * blk;
                const double* v = r.spec->splitInverse + 4 * blk;
                worstCos = std::max({worstCos, ulps(v[lane], w.real()), ulps(f[lane], w.real() / 2)});
                worstSin = std::max(worstSin, ulps(v[2 + lane], w.imag()));
                // (1 - sin)/2 cancels near the middle bin: its error is bounded by that of
                // the sine, measured on the scale of 1/2.
                const long double half = (1.0L + w.imag()) / 2;
                worstHalf = std::max(worstHalf, static_cast<double>(fabsl(f[2 + lane] - half) / 0x1p-53L));
                ASSERT_FALSE(isNegativeZero(f[lane]) || isNegativeZero(f[2 + lane]) ||
                             isNegativeZero(v[lane]) || isNegativeZero(v[2 + lane]));
            }
            EXPECT_LE(worstCos, 2.0) << "order " << order;
            EXPECT_LE(worstSin, 2.0) << "order " << order;
            EXPECT_LE(worstHalf, 2.0) << "order " << order;
            // The middle bin's factors are exactly zero (forward) and (0, -1) (inverse).
            const double* f = r.spec->splitForward + 4 * (N / 8 - 1);
            const double* v = r.spec->splitInverse + 4 * (N / 8 - 1);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(f[1]), 0u);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(f[3]), 0u);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v[1]), 0u);
            EXPECT_EQ(v[3], -1.0);
        }
    }
}

TEST(FftSetup, TwoLevelSplitTablesMatchTheirFormulas) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        for (int order = twoLevelFrom(t->variant); order <= 21; ++order) {
            const Built r = build(*t, order);
            const std::int64_t N = std::int64_t(1) << order;
            for (const double* table : {r.spec->splitForward, r.spec->splitInverse}) {
                double worst = 0;
                for (std::int64_t k = 1; k <= 512; ++k) {
                    const std::int64_t blk = (k - 1) / 2, lane = (k - 1) % 2;
                    const ComplexL w = unitRoot(k, N, -1);
                    worst = std::max({worst, ulps(table[4 * blk + lane], w.real()),
                                      ulps(table[4 * blk + 2 + lane], w.imag())});
                }
                const double* coarse = table + 1024;
                EXPECT_EQ(coarse[0], 1.0);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(coarse[1]), 0u);
                for (std::int64_t J = 0; J < N / 2048; ++J) {
                    const ComplexL w = unitRoot(512 * J, N, -1);
                    worst =
                        std::max({worst, ulps(coarse[2 * J], w.real()), ulps(coarse[2 * J + 1], w.imag())});
                }
                EXPECT_LE(worst, 2.0) << "order " << order;
            }
        }
    }
}

// ---- Large plan ----------------------------------------------------------------------

struct Plan {
    int a, b;
};

// The plan table of the large orders, by variant and complex order.
Plan planOf(VectorVariant v, int m) {
    switch (v) {
    case VectorVariant::Baseline:
        if (m == 15) return {4, 8};
        if (m <= 18) return {4, 10};
        if (m <= 20) return {6, 13};
        return {8, 14};
    case VectorVariant::Ssse3:
        if (m <= 19) return {6, 10};
        if (m == 20) return {7, 11};
        return {8, 13};
    case VectorVariant::Sse41:
        if (m <= 18) return {6, 10};
        return {8, 13};
    default:
        if (m <= 21) return {4, 9};
        return {8, 13};
    }
}

// Twiddles of one level of order k, written out from the definition.
double checkLevelTwiddles(const double* table, VectorVariant v, int k, int g, std::int64_t& written) {
    const Plan p = planOf(v, k);
    const std::int64_t l = std::int64_t(1) << (k - p.a), C = std::int64_t(1) << (p.b - p.a);
    std::vector<int> radices;
    for (int q = 0; q < p.a;) {
        const int R = (p.a - q == 2 || p.a - q == 4 || p.a - q == 6) ? 4 : 8;
        radices.push_back(R);
        q += R == 4 ? 2 : 3;
    }
    double worst = 0;
    written = 0;
    const double* x = table;
    for (std::int64_t c0 = 0; c0 < l; c0 += C) {
        int q = 0;
        for (std::size_t pass = 0; pass < radices.size(); ++pass) {
            const int R = radices[pass];
            const bool lastPass = pass + 1 == radices.size();
            const std::int64_t rows = lastPass ? (std::int64_t(1) << (q - 1)) : (std::int64_t(1) << q);
            const std::int64_t span = l * R * (std::int64_t(1) << q);
            for (std::int64_t rp = 0; rp < rows; ++rp)
                for (std::int64_t cp = 0; cp < C; cp += g)
                    for (int rho = 1; rho < (lastPass ? 3 : R); ++rho) {
                        for (int i = 0; i < g; ++i) {
                            const ComplexL w = unitRoot(rho * (c0 + cp + i + l * rp), span, -1);
                            worst = std::max({worst, ulps(x[i], w.real()), ulps(x[g + i], w.imag())});
                            if (isNegativeZero(x[i]) || isNegativeZero(x[g + i])) worst = 1e9;
                        }
                        x += 2 * g;
                        written += g;
                    }
            q += R == 4 ? 2 : 3;
        }
    }
    return worst;
}

TEST(FftSetup, LargePlanLayoutAndLevelTwiddles) {
    // Baseline m = 15: full index table, leaf twiddles of 2^11 points, one level.
    const Built r = build(vecVariantBaseline, 16);
    auto* base = reinterpret_cast<std::uint8_t*>(r.spec);
    auto at = [&](const void* p) { return static_cast<const std::uint8_t*>(p) - base; };
    EXPECT_EQ(at(r.spec->indexTable), 136);
    EXPECT_EQ(r.spec->indexTable[8192], 0);
    EXPECT_EQ(at(r.spec->twiddleTable), 64 * ((136 + 4 * 8193 + 63) / 64));
    EXPECT_EQ(at(r.spec->levelTwiddles[0]), at(r.spec->twiddleTable) + 16 * 2048);
    EXPECT_EQ(r.spec->levelTwiddles[1], nullptr);
    EXPECT_EQ(r.spec->levelTwiddles[2], nullptr);
    EXPECT_EQ(at(r.spec->splitForward), at(r.spec->levelTwiddles[0]) + 16 * 16384);
    EXPECT_EQ(r.spec->workBytes, 32768);
    std::int64_t written = 0, factors = 0;
    EXPECT_LE(
        checkPassTwiddles(r.spec->twiddleTable, 2048, passesOf(VectorVariant::Baseline, 2048), 2, factors),
        2.0);
    EXPECT_LE(checkLevelTwiddles(r.spec->levelTwiddles[0], VectorVariant::Baseline, 15, 2, written), 2.0);
    EXPECT_EQ(written, 14336);
    // The first pass's factors at column 0 of the first column group are all 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.spec->levelTwiddles[0][4 * i], 1.0);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.spec->levelTwiddles[0][4 * i + 2]), 0u);
    }

    // Baseline m = 23: two levels, the deeper one (order 15) first in the block.
    const Built r2 = build(vecVariantBaseline, 24);
    EXPECT_NE(r2.spec->levelTwiddles[1], nullptr);
    EXPECT_LT(r2.spec->levelTwiddles[1], r2.spec->levelTwiddles[0]);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r2.spec->levelTwiddles[1]) -
                  reinterpret_cast<std::uint8_t*>(r2.spec->twiddleTable),
              16 * 2048);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(r2.spec->levelTwiddles[0]) -
                  reinterpret_cast<std::uint8_t*>(r2.spec->levelTwiddles[1]),
              16 * (1 << 14));
    EXPECT_LE(checkLevelTwiddles(r2.spec->levelTwiddles[1], VectorVariant::Baseline, 15, 2, written), 2.0);
    EXPECT_LE(checkLevelTwiddles(r2.spec->levelTwiddles[0], VectorVariant::Baseline, 23, 2, written), 2.0);
    EXPECT_EQ(written, 127 * (std::int64_t(1) << 15));

    // The other variants' plans, including the Avx block width of 4 and the 8, 4, 4 passes
    // of Ssse3 at m = 20.
    struct Case {
        const VecVariantTable* t;
        int m;
    } cases[] = {{&vecVariantSsse3, 20}, {&vecVariantSse41, 19}, {&vecVariantAvx, 18}, {&vecVariantAvx, 22}};
    const auto runnable = runnableVariants();
    for (const Case& c : cases) {
        if (std::find(runnable.begin(), runnable.end(), c.t) == runnable.end()) continue;
        SCOPED_TRACE(c.t->name);
        const int g = c.t->variant == VectorVariant::Avx ? 4 : 2;
        const Built rc = build(*c.t, c.m + 1);
        const Plan p = planOf(c.t->variant, c.m);
        EXPECT_LE(checkPassTwiddles(rc.spec->twiddleTable, std::int64_t(1) << (c.m - p.a),
                                    passesOf(c.t->variant, std::int64_t(1) << (c.m - p.a)), g, factors),
                  2.0);
        EXPECT_LE(checkLevelTwiddles(rc.spec->levelTwiddles[0], c.t->variant, c.m, g, written), 2.0);
        EXPECT_EQ(written, ((std::int64_t(1) << (p.a - 1)) - 1) * (std::int64_t(1) << (c.m - p.a)));
    }
}

TEST(FftSetup, LargePlanWorkBytes) {
    // Work block per variant and complex order (without the 64 bytes of slack).
    auto expected = [](VectorVariant v, int m) -> std::int64_t {
        const auto p2 = [](int e) { return std::int64_t(1) << e; };
        switch (v) {
        case VectorVariant::Baseline:
            if (m == 15) return 32768;
            if (m <= 18) return 16 * p2(m - 4);
            if (m == 19) return 131072;
            return 262144;
        case VectorVariant::Ssse3:
            if (m == 17) return 32768;
            if (m <= 19) return 16 * p2(m - 6);
            if (m == 20) return 131072;
            if (m <= 24) return std::max<std::int64_t>(131072, 16 * p2(m - 8));
            return 131072;
        case VectorVariant::Sse41:
            if (m == 17) return 32768;
            if (m == 18) return 65536;
            if (m <= 24) return std::max<std::int64_t>(131072, 16 * p2(m - 8));
            return 131072;
        default:
            if (m <= 21) return 16 * p2(m - 4);
            if (m <= 25) return 16 * p2(m - 8);
            return 16 * p2(m - 12);
        }
    };
    for (const VecVariantTable* t : runnableVariants()) {
        const int firstLarge = t->variant == VectorVariant::Baseline ? 16
                               : t->variant == VectorVariant::Avx    ? 19
                                                                     : 18;
        for (int order = firstLarge; order <= 24; ++order) {
            const Built r = build(*t, order);
            EXPECT_EQ(r.spec->workBytes, expected(t->variant, order - 1)) << t->name << " order " << order;
            EXPECT_TRUE(r.specBlock->guardsIntact());
        }
    }
}

} // namespace
} // namespace kel::test
