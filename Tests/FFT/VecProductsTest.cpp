// The spectral products against scalar evaluations of their formulas, bit for bit: every
// length from 1 to 9 and the powers of two 2^6 .. 2^16, arrays at every 8-byte offset,
// the in-place forms, and the checks.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <random>

namespace kel::test::vecproductstest {
namespace {

std::vector<double> uniform(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-4.0, 4.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

// Each product rounded on its own, then one subtraction and one addition.
void complexProduct(double ar, double ai, double br, double bi, double& re, double& im) {
    const double p1 = ar * br, p2 = ai * bi, p3 = ai * br, p4 = ar * bi;
    re = p1 - p2, im = p3 + p4;
}

std::vector<double> permProductReference(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t len = a.size();
    std::vector<double> d(len);
    d[0] = a[0] * b[0];
    std::size_t first = 1;
    if (len % 2 == 0) d[1] = a[1] * b[1], first = 2;
    for (std::size_t i = first; i + 1 < len; i += 2)
        complexProduct(a[i], a[i + 1], b[i], b[i + 1], d[i], d[i + 1]);
    return d;
}

// The 128-bit variants add a.re b.re (a.im b.re) to the accumulator first; Avx adds the
// finished product.
std::vector<double> accumulateReference(const std::vector<double>& a, const std::vector<double>& b,
                                        std::vector<double> d, bool productFirst) {
    for (std::size_t i = 0; i < d.size(); i += 2) {
        if (productFirst) {
            double re, im;
            complexProduct(a[i], a[i + 1], b[i], b[i + 1], re, im);
            d[i] = re + d[i], d[i + 1] = im + d[i + 1];
        } else {
            const double t0 = d[i] + a[i] * b[i], t1 = d[i + 1] + a[i + 1] * b[i];
            d[i] = t0 - a[i + 1] * b[i + 1], d[i + 1] = t1 + a[i] * b[i + 1];
        }
    }
    return d;
}

bool sameBits(const double* a, const double* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}

// Three arrays of n doubles at the given byte offsets past a 64-byte boundary.
struct Arrays {
    GuardedBlock a, b, d;
    Arrays(std::size_t n, std::size_t oa, std::size_t ob, std::size_t od)
        : a(8 * n, oa), b(8 * n, ob), d(8 * n, od) {}
    double* pa() { return reinterpret_cast<double*>(a.data()); }
    double* pb() { return reinterpret_cast<double*>(b.data()); }
    double* pd() { return reinterpret_cast<double*>(d.data()); }
    bool intact() const { return a.guardsIntact() && b.guardsIntact() && d.guardsIntact(); }
};

std::vector<std::size_t> lengths() {
    std::vector<std::size_t> v = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int e = 6; e <= 16; ++e) v.push_back(std::size_t(1) << e);
    return v;
}

// Offsets of (a, b, dst): every combination of the 8-byte offsets for short arrays, the
// combinations of 16-byte alignment (the only ones a 128-bit loop can tell apart) plus two
// odd placements within a cache line for long ones.
std::vector<std::array<std::size_t, 3>> offsetsFor(std::size_t n) {
    std::vector<std::array<std::size_t, 3>> v;
    if (n <= 9) {
        for (std::size_t a = 0; a < 64; a += 8)
            for (std::size_t b = 0; b < 64; b += 8)
                for (std::size_t d = 0; d < 64; d += 8) v.push_back({a, b, d});
    } else {
        for (int m = 0; m < 8; ++m) v.push_back({(m & 1) * 8u, (m & 2) * 4u, (m & 4) * 2u});
        v.push_back({56, 24, 40});
        v.push_back({40, 56, 24});
    }
    return v;
}

TEST(VecProducts, MultiplyPermMatchesItsFormulaAtEveryLengthAndOffset) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (std::size_t len : lengths()) {
            const std::vector<double> a = uniform(len, 1 + static_cast<unsigned>(len));
            const std::vector<double> b = uniform(len, 2 + static_cast<unsigned>(len));
            const std::vector<double> want = permProductReference(a, b);
            for (const auto& [oa, ob, od] : offsetsFor(len)) {
                Arrays m(len, oa, ob, od);
                std::memcpy(m.pa(), a.data(), 8 * len);
                std::memcpy(m.pb(), b.data(), 8 * len);
                ASSERT_EQ(t->multiplyPerm64(m.pa(), m.pb(), m.pd(), static_cast<std::int32_t>(len)), vecOk);
                ASSERT_TRUE(sameBits(m.pd(), want.data(), len))
                    << t->name << " length " << len << " offsets " << oa << " " << ob << " " << od;
                ASSERT_TRUE(m.intact());
                EXPECT_TRUE(sameBits(m.pa(), a.data(), len) && sameBits(m.pb(), b.data(), len));
            }
        }
    }
}

TEST(VecProducts, MultiplyPermInPlaceFormsGiveTheThreeOperandBits) {
    for (const VecVariantTable* t : runnableVariants()) {
        for (std::size_t len : lengths()) {
            SCOPED_TRACE(::testing::Message() << t->name << " length " << len);
            const std::vector<double> a = uniform(len, 11), b = uniform(len, 12);
            const std::vector<double> want = permProductReference(a, b);
            const std::int32_t n = static_cast<std::int32_t>(len);
            for (std::size_t off : {0u, 8u, 40u}) {
                GuardedBlock block(8 * len, off);
                double* d = reinterpret_cast<double*>(block.data());
                std::memcpy(d, b.data(), 8 * len);
                ASSERT_EQ(t->multiplyPerm64(a.data(), d, d, n), vecOk); // dst is b
                EXPECT_TRUE(sameBits(d, want.data(), len));
                std::memcpy(d, a.data(), 8 * len);
                ASSERT_EQ(t->multiplyPerm64(d, b.data(), d, n), vecOk); // dst is a
                EXPECT_TRUE(sameBits(d, want.data(), len));
                std::memcpy(d, a.data(), 8 * len);
                ASSERT_EQ(t->multiplyPerm64(d, d, d, n), vecOk); // the square
                EXPECT_TRUE(sameBits(d, permProductReference(a, a).data(), len));
                EXPECT_TRUE(block.guardsIntact());
            }
        }
    }
}

TEST(VecProducts, AddProductComplexMatchesItsFormulaIncludingInPlace) {
    std::vector<std::size_t> counts = lengths();
    counts.push_back(682); // either side of the Avx prefetching threshold
    counts.push_back(683);
    for (const VecVariantTable* t : runnableVariants()) {
        const bool productFirst = t->variant == VectorVariant::Avx;
        for (std::size_t n : counts) {
            const std::vector<double> a = uniform(2 * n, 21), b = uniform(2 * n, 22), d0 = uniform(2 * n, 23);
            const std::vector<double> want = accumulateReference(a, b, d0, productFirst);
            const std::int32_t count = static_cast<std::int32_t>(n);
            for (const auto& [oa, ob, od] : offsetsFor(n)) {
                Arrays m(2 * n, oa, ob, od);
                std::memcpy(m.pa(), a.data(), 16 * n);
                std::memcpy(m.pb(), b.data(), 16 * n);
                std::memcpy(m.pd(), d0.data(), 16 * n);
                ASSERT_EQ(t->addProductComplex64(m.pa(), m.pb(), m.pd(), count), vecOk);
                ASSERT_TRUE(sameBits(m.pd(), want.data(), 2 * n))
                    << t->name << " count " << n << " offsets " << oa << " " << ob << " " << od;
                ASSERT_TRUE(m.intact());
            }
            // dst may be a or b: dst + dst * b, dst + a * dst, dst + dst * dst.
            std::vector<double> d(d0);
            ASSERT_EQ(t->addProductComplex64(d.data(), b.data(), d.data(), count), vecOk);
            EXPECT_TRUE(sameBits(d.data(), accumulateReference(d0, b, d0, productFirst).data(), 2 * n))
                << t->name;
            d = d0;
            ASSERT_EQ(t->addProductComplex64(a.data(), d.data(), d.data(), count), vecOk);
            EXPECT_TRUE(sameBits(d.data(), accumulateReference(a, d0, d0, productFirst).data(), 2 * n))
                << t->name;
            d = d0;
            ASSERT_EQ(t->addProductComplex64(d.data(), d.data(), d.data(), count), vecOk);
            EXPECT_TRUE(sameBits(d.data(), accumulateReference(d0, d0, d0, productFirst).data(), 2 * n))
                << t->name;
        }
    }
}

TEST(VecProducts, ChecksComeFirstAndWriteNothing) {
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        std::vector<double> a(8, 1.5), b(8, 2.0), d(8, 7.0);
        // Null pointers give -8, also with a bad length and on the in-place shortcuts.
        EXPECT_EQ(t->multiplyPerm64(nullptr, b.data(), d.data(), 8), vecNullPointer);
        EXPECT_EQ(t->multiplyPerm64(a.data(), nullptr, d.data(), 0), vecNullPointer);
        EXPECT_EQ(t->multiplyPerm64(a.data(), b.data(), nullptr, -1), vecNullPointer);
        EXPECT_EQ(t->multiplyPerm64(nullptr, d.data(), d.data(), 8), vecNullPointer); // dst is b
        EXPECT_EQ(t->multiplyPerm64(d.data(), nullptr, d.data(), 8), vecNullPointer); // dst is a
        EXPECT_EQ(t->multiplyPerm64(a.data(), nullptr, nullptr, 8), vecNullPointer);
        EXPECT_EQ(t->addProductComplex64(nullptr, b.data(), d.data(), 0), vecNullPointer);
        EXPECT_EQ(t->addProductComplex64(a.data(), nullptr, d.data(), 4), vecNullPointer);
        EXPECT_EQ(t->addProductComplex64(a.data(), b.data(), nullptr, 4), vecNullPointer);
        // Valid pointers with a length of 0 or less give -6.
        for (std::int32_t len : {0, -1, -1000}) {
            EXPECT_EQ(t->multiplyPerm64(a.data(), b.data(), d.data(), len), vecBadLength);
            EXPECT_EQ(t->multiplyPerm64(a.data(), d.data(), d.data(), len), vecBadLength);
            EXPECT_EQ(t->multiplyPerm64(d.data(), b.data(), d.data(), len), vecBadLength);
            EXPECT_EQ(t->addProductComplex64(a.data(), b.data(), d.data(), len), vecBadLength);
        }
        EXPECT_EQ(d, std::vector<double>(8, 7.0));
        // Length 1 touches element 0 only; length 2 the two real bins only.
        EXPECT_EQ(t->multiplyPerm64(a.data(), b.data(), d.data(), 1), vecOk);
        EXPECT_EQ(d, (std::vector<double>{3.0, 7, 7, 7, 7, 7, 7, 7}));
        EXPECT_EQ(t->multiplyPerm64(a.data(), b.data(), d.data(), 2), vecOk);
        EXPECT_EQ(d, (std::vector<double>{3.0, 3.0, 7, 7, 7, 7, 7, 7}));
    }
}

TEST(VecProducts, DispatchedEntriesRunTheCurrentVariant) {
    initVectorLibrary();
    const std::vector<double> a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    std::vector<double> d(4);
    ASSERT_EQ(vecMultiplyPerm64(a.data(), b.data(), d.data(), 4), vecOk);
    // (3 + 4i)(7 + 8i) = 21 - 32 + (28 + 24)i
    EXPECT_EQ(d, (std::vector<double>{5, 12, -11, 52}));
    ASSERT_EQ(vecAddProductComplex64(a.data(), b.data(), d.data(), 2), vecOk);
    // (1 + 2i)(5 + 6i) = -7 + 16i added to (5, 12); (3 + 4i)(7 + 8i) added to (-11, 52).
    EXPECT_EQ(d, (std::vector<double>{-2, 28, -22, 104}));
    EXPECT_EQ(vecMultiplyPerm64(nullptr, b.data(), d.data(), 4), vecNullPointer);
    EXPECT_EQ(vecAddProductComplex64(a.data(), b.data(), d.data(), 0), vecBadLength);
}

} // namespace
} // namespace kel::test::vecproductstest
