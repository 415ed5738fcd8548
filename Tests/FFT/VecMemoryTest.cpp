// Aligned allocation, scaling, clearing and copying in every variant this processor runs:
// exact results for every short length at every offset, with and without non-temporal
// stores, and nothing written outside the range.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kel::test::vecmemorytest {
namespace {

// Data for the scaling, clearing and copying tests runs through the function table of each
// runnable variant, mostly inside a GuardedBlock that puts it at a chosen offset and then reports
// whether the bytes around it survived. Short sizes are swept exhaustively, while large sizes use
// a few offsets to reach the loops that short ones cannot. The allocation tests call the library
// functions directly and swap its allocator hooks. Those hooks and the streaming mode are state
// outside the tests, so a test that changes one must not leave the change behind for the next.
constexpr VecStreaming kStreamingModes[] = {VecStreaming::Never, VecStreaming::Always, VecStreaming::Auto};

// Serves failure messages only; a value other than Never or Always prints as auto.
const char* modeName(VecStreaming m) {
    return m == VecStreaming::Never ? "never" : m == VecStreaming::Always ? "always" : "auto";
}

// ---- Allocation ----------------------------------------------------------------------

TEST(VecMemory, MallocAlignsTo64AndKeepsTheRawPointerBeforeTheBlock) {
    for (std::int64_t bytes : {1, 7, 8, 63, 64, 65, 1000, 1 << 20}) {
        // Both allocators go through the same checks and the same vecFree, so they have to share
        // one block layout. The braced list also needs the two functions to have one common type.
        for (auto alloc : {&vecMalloc, &vecAllocAligned}) {
            auto* p = static_cast<std::uint8_t*>(alloc(bytes));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
            std::uint8_t* raw = nullptr;
            // The eight bytes just below the block hold the address the allocator returned. It is
            // copied out because p - 8 is a byte pointer, not a pointer to a pointer.
            std::memcpy(&raw, p - 8, sizeof raw);
            // Room for the stored pointer comes first, then rounding up to 64. A raw address 56
            // past a boundary gives the smallest distance, 8; one 57 past it needs 57 + 8 = 65,
            // rounded up to 128, which gives the largest, 71.
            EXPECT_GE(p - raw, 8);
            EXPECT_LE(p - raw, 71);
            std::memset(p, 0x5A, static_cast<std::size_t>(bytes)); // all of it is ours (ASan checks)
            vecFree(p);
        }
    }
}

TEST(VecMemory, MallocRefusesSizesItCannotServe) {
    EXPECT_EQ(vecMalloc(0), nullptr);
    EXPECT_EQ(vecMalloc(-1), nullptr);
    EXPECT_EQ(vecAllocAligned(0), nullptr);
    EXPECT_EQ(vecAllocAligned(std::numeric_limits<std::int32_t>::min()), nullptr);
    EXPECT_EQ(vecMalloc(std::numeric_limits<std::int64_t>::max()), nullptr);
    // Only 60 more bytes fit below the 64-bit maximum, fewer than the 71 that alignment and the
    // stored pointer can take, so a plain sum would wrap to a negative size.
    EXPECT_EQ(vecMalloc(std::numeric_limits<std::int64_t>::max() - 60), nullptr);
    // Null has no stored pointer in front of it, so both release functions have to return before
    // reading one.
    vecFree(nullptr);
    vecFreeAligned(nullptr);
}

// A global because the hooks are plain function pointers and cannot carry a counter of their own.
int g_releases = 0;
void* failingAlloc(std::size_t) {
    return nullptr;
}
// Really frees the block, since the test pairs it with std::malloc. That works only if it is
// handed the raw address and not the aligned one.
void countingRelease(void* p) {
    ++g_releases;
    std::free(p);
}

TEST(VecMemory, MallocReportsAllocatorFailureAndUsesTheReleaseHook) {
    vecSetMemoryFunctions(&failingAlloc, &countingRelease);
    EXPECT_EQ(vecMalloc(100), nullptr);
    vecSetMemoryFunctions(&std::malloc, &countingRelease);
    g_releases = 0;
    vecFree(vecMalloc(100));
    EXPECT_EQ(g_releases, 1);
    // The hooks outlast this test, so they are reset here; otherwise later tests would go on
    // allocating and releasing through them.
    vecSetMemoryFunctions(nullptr, nullptr);
}

// ---- Scaling -------------------------------------------------------------------------

TEST(VecMemory, ScaleMultipliesEveryElementOnceAtEveryLengthAndOffset) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> dist(-1e3, 1e3);
    std::vector<double> values(300);
    for (double& v : values) v = dist(rng);
    // Products with this factor generally need rounding, so comparing bits checks the rounding as
    // well as the value.
    const double factor = 0.7071067811865476;
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        for (std::size_t n = 1; n <= 300; ++n) {
            // Offsets that are not multiples of 8 are included, so a variant may not assume that
            // its doubles are naturally aligned.
            for (std::size_t off = 0; off < 64; ++off) {
                GuardedBlock block(n * 8, off);
                std::memcpy(block.data(), values.data(), n * 8);
                ASSERT_EQ(
                    t->scale64(reinterpret_cast<double*>(block.data()), static_cast<std::int32_t>(n), factor),
                    vecOk);
                for (std::size_t i = 0; i < n; ++i) {
                    double got;
                    // At an offset such as 3 the element is misaligned for a double, so its bytes
                    // are copied out before the comparison.
                    std::memcpy(&got, block.data() + 8 * i, 8);
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got),
                              std::bit_cast<std::uint64_t>(values[i] * factor))
                        << "n " << n << " offset " << off << " element " << i;
                }
                ASSERT_TRUE(block.guardsIntact()) << "n " << n << " offset " << off;
            }
        }
    }
}

TEST(VecMemory, ScaleOfLargeArraysTakesThePrefetchingLoop) {
    const std::size_t n = 140000; // more than 131072 elements in whole groups
    std::vector<double> values(n);
    // Quarter steps of this size, and their products with -3, are exact in a double, so plain
    // equality is enough below.
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(i) * 0.25 - 1000.0;
    for (const VecVariantTable* t : runnableVariants()) {
        for (std::size_t off : {0u, 8u, 3u}) {
            GuardedBlock block(n * 8, off);
            std::memcpy(block.data(), values.data(), n * 8);
            ASSERT_EQ(t->scale64(reinterpret_cast<double*>(block.data()), static_cast<std::int32_t>(n), -3.0),
                      vecOk);
            bool exact = true;
            // Stops at the first mismatch and reports once per placement, instead of making 140000
            // assertions.
            for (std::size_t i = 0; i < n && exact; ++i) {
                double got;
                std::memcpy(&got, block.data() + 8 * i, 8);
                exact = got == values[i] * -3.0;
            }
            EXPECT_TRUE(exact) << t->name << " offset " << off;
            EXPECT_TRUE(block.guardsIntact());
        }
    }
}

TEST(VecMemory, ScaleShortcutsAndChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        double data[5] = {nan, -0.0, inf, 2.0, -3.0};
        ASSERT_EQ(t->scale64(data, 5, 1.0), vecOk); // untouched: NaN and -0.0 keep their bits
        EXPECT_TRUE(std::isnan(data[0]));
        EXPECT_TRUE(std::signbit(data[1]));
        // Multiplying would not pass here: NaN and infinity times zero give NaN, and -2.0 times
        // 0.0 gives -0.0. A factor of either zero therefore has to store +0.0 outright.
        for (double zero : {0.0, -0.0}) {
            double d[5] = {nan, -0.0, inf, -2.0, 3.0};
            ASSERT_EQ(t->scale64(d, 5, zero), vecOk);
            for (double v : d) EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0u) << "+0.0 everywhere";
        }
        double e[2] = {1.0, 2.0};
        ASSERT_EQ(t->scale64(e, 2, nan), vecOk); // a NaN factor is multiplied in
        EXPECT_TRUE(std::isnan(e[0]) && std::isnan(e[1]));
        // The factor 1.0 leaves data untouched, yet a length of 0 is still an error, so the length
        // check has to come before that shortcut.
        EXPECT_EQ(t->scale64(e, 0, 1.0), vecBadLength);
        EXPECT_EQ(t->scale64(e, -1, 2.0), vecBadLength);
        // With both arguments bad, the null pointer is the one reported.
        EXPECT_EQ(t->scale64(nullptr, 0, 2.0), vecNullPointer);
        EXPECT_EQ(t->zero64(nullptr, 4), vecNullPointer);
        EXPECT_EQ(t->zero64(e, 0), vecBadLength);
    }
}

// ---- Clearing ------------------------------------------------------------------------

TEST(VecMemory, ZeroBytesClearsExactlyTheRangeAtEveryLengthAndOffset) {
    for (VecStreaming mode : kStreamingModes) {
        // Has to be a named object: a temporary would be destroyed at the end of this statement,
        // before the calls it is meant to cover.
        const StreamingScope scope(mode);
        for (const VecVariantTable* t : runnableVariants()) {
            SCOPED_TRACE(std::string(t->name) + " streaming " + modeName(mode));
            for (std::size_t n = 1; n <= 300; ++n) {
                for (std::size_t off = 0; off < 64; ++off) {
                    GuardedBlock block(n, off);
                    // Like memset, the unchecked form returns its destination.
                    ASSERT_EQ(t->zeroBytes(block.data(), static_cast<std::int64_t>(n)), block.data());
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(block.data()[i], 0) << n << "/" << off << "/" << i;
                    ASSERT_TRUE(block.guardsIntact()) << "n " << n << " offset " << off;
                }
            }
        }
    }
}

TEST(VecMemory, LargeClearsGiveTheSameBytesWithAndWithoutStreaming) {
    // Past the 512 KB and 2 MB thresholds, with odd tails.
    for (std::size_t n : {std::size_t(524289), std::size_t(2097152 + 4096 + 77)}) {
        for (VecStreaming mode : kStreamingModes) {
            const StreamingScope scope(mode);
            for (const VecVariantTable* t : runnableVariants()) {
                // Offset 5 is odd, and 40 is a multiple of 8 but not of 16, leaving 24 bytes
                // before the next 64-byte boundary.
                for (std::size_t off : {0u, 5u, 40u}) {
                    GuardedBlock block(n, off);
                    t->zeroBytes(block.data(), static_cast<std::int64_t>(n));
                    bool clear = true;
                    for (std::size_t i = 0; i < n && clear; ++i) clear = block.data()[i] == 0;
                    EXPECT_TRUE(clear) << t->name << " " << modeName(mode) << " n " << n << " offset " << off;
                    EXPECT_TRUE(block.guardsIntact());
                }
            }
        }
    }
}

TEST(VecMemory, CheckedZeroAndCopyRefuseBadArguments) {
    std::uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
    for (const VecVariantTable* t : runnableVariants()) {
        SCOPED_TRACE(t->name);
        EXPECT_EQ(t->zeroBytesChecked(nullptr, 0), vecNullPointer);
        EXPECT_EQ(t->zeroBytesChecked(a, 0), vecBadLength);
        EXPECT_EQ(t->zeroBytesChecked(a, -5), vecBadLength);
        EXPECT_EQ(t->copyBytesChecked(nullptr, b, 8), vecNullPointer);
        EXPECT_EQ(t->copyBytesChecked(a, nullptr, 8), vecNullPointer);
        EXPECT_EQ(t->copyBytesChecked(a, b, 0), vecBadLength);
        // The refused calls above must have left both arrays as they were; the successful copy
        // comes only after this check.
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(t->copyBytesChecked(a, b, 8), vecOk);
        EXPECT_EQ(std::memcmp(a, b, 8), 0);
        EXPECT_EQ(t->zeroBytesChecked(b, 8), vecOk);
        // The copy left 8 in this byte, so a zero here proves that the clear reached the last
        // element.
        EXPECT_EQ(b[7], 0);
    }
    // The dispatched forms of the current variant.
    EXPECT_EQ(vecZeroBytesChecked(nullptr, 0), vecNullPointer);
    EXPECT_EQ(vecCopyBytes(a, b, -1), vecBadLength);
    EXPECT_EQ(vecCopyBytes(a, b, 8), vecOk);
    double d[3] = {1, 2, 3};
    EXPECT_EQ(vecScale64(d, 3, 2.0), vecOk);
    // Scaling gives 2, 4, 6, so the clear that follows has nonzero values to remove.
    EXPECT_EQ(d[2], 6.0);
    EXPECT_EQ(vecZero64(d, 3), vecOk);
    EXPECT_EQ(d[1], 0.0);
}

// ---- Copying -------------------------------------------------------------------------

TEST(VecMemory, CopyBytesIsExactAtEveryLengthAndOffset) {
    std::vector<std::uint8_t> source(512);
    // Because 37 is odd, any 256 consecutive bytes are all different, and data copied from a
    // shifted position cannot match.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (VecStreaming mode : kStreamingModes) {
        const StreamingScope scope(mode);
        for (const VecVariantTable* t : runnableVariants()) {
            SCOPED_TRACE(std::string(t->name) + " streaming " + modeName(mode));
            for (std::size_t n = 1; n <= 300; ++n) {
                // Since 7 is odd, the source offset takes each of its 64 values once while dstOff
                // runs, and n shifts the pairing: for n = 1, destination 9 meets source (63 + 1) %
                // 64 = 0. This covers many pairs without a fourth loop.
                for (std::size_t dstOff = 0; dstOff < 64; ++dstOff) {
                    // Every source alignment class matters (aligned, 4/8/12 past, odd).
                    const std::size_t srcOff = (dstOff * 7 + n) % 64;
                    GuardedBlock src(n, srcOff), dst(n, dstOff);
                    // The start varies with the length, so neighbouring lengths copy different
                    // bytes. The furthest read ends at 44 + 300 = 344, inside the 512 available.
                    std::memcpy(src.data(), source.data() + (n % 64), n);
                    ASSERT_EQ(t->copyBytes(src.data(), dst.data(), static_cast<std::int64_t>(n)), dst.data());
                    ASSERT_EQ(std::memcmp(src.data(), dst.data(), n), 0)
                        << "n " << n << " dst offset " << dstOff << " src offset " << srcOff;
                    ASSERT_TRUE(dst.guardsIntact()) << "n " << n << " dst offset " << dstOff;
                    ASSERT_TRUE(src.guardsIntact());
                }
            }
        }
    }
}

TEST(VecMemory, CopyBytesCoversEverySourceAlignmentClass) {
    std::vector<std::uint8_t> source(400);
    // The subtraction wraps in unsigned arithmetic from i = 20 on, which is harmless because only
    // the low byte is kept: 255 - 260 becomes 251.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(255 - i * 13);
    for (const VecVariantTable* t : runnableVariants()) {
        // The lengths cluster around 64 and 80 = 64 + 16, where a block loop and its 16-byte
        // remainder would begin or end.
        for (std::size_t n : {63u, 64u, 79u, 80u, 81u, 144u, 255u, 300u}) {
            // All 256 offset pairs within 16 bytes are tried at each length, whereas the sweep
            // above gives each length and destination a single source offset.
            for (std::size_t srcOff = 0; srcOff < 16; ++srcOff) {
                for (std::size_t dstOff = 0; dstOff < 16; ++dstOff) {
                    GuardedBlock src(n, srcOff), dst(n, dstOff);
                    std::memcpy(src.data(), source.data(), n);
                    t->copyBytes(src.data(), dst.data(), static_cast<std::int64_t>(n));
                    ASSERT_EQ(std::memcmp(src.data(), dst.data(), n), 0)
                        << t->name << " n " << n << " src " << srcOff << " dst " << dstOff;
                    ASSERT_TRUE(dst.guardsIntact());
                }
            }
        }
    }
}

TEST(VecMemory, LargeCopiesGiveTheSameBytesWithAndWithoutStreaming) {
    // Two whole 256 KB chunks and a partial one with a tail below 16 bytes.
    const std::size_t n = 3 * 262144 + 4096 + 13;
    std::vector<std::uint8_t> source(n);
    std::mt19937 rng(3);
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(rng());
    for (VecStreaming mode : kStreamingModes) {
        const StreamingScope scope(mode);
        for (const VecVariantTable* t : runnableVariants()) {
            // The pairs mix aligned and odd placements. With {4, 9}, seven bytes bring the
            // destination to 16 but the source to 11, so both cannot be aligned together; {3, 16}
            // starts with an aligned destination and an odd source.
            for (auto [srcOff, dstOff] :
                 {std::pair<std::size_t, std::size_t>{0, 0}, {4, 9}, {8, 0}, {3, 16}}) {
                GuardedBlock src(n, srcOff), dst(n, dstOff);
                std::memcpy(src.data(), source.data(), n);
                // The source comes first and the destination second, the reverse of memcpy.
                t->copyBytes(src.data(), dst.data(), static_cast<std::int64_t>(n));
                EXPECT_EQ(std::memcmp(src.data(), dst.data(), n), 0)
                    << t->name << " " << modeName(mode) << " src " << srcOff << " dst " << dstOff;
                EXPECT_TRUE(dst.guardsIntact());
            }
        }
    }
}

} // namespace
} // namespace kel::test::vecmemorytest
