// Processor detection and dispatch, driven by programmed CPUID answers.
#include "CFakeCpuInfo.h"
#include "FFT/VecLibrary.h"
#include "FFT/VecVariantTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kel::test::vecdispatchtest {
namespace {

// The detected features and the selected level are global to the library, while each test loads
// them from a fake of its own. Teardown runs even after a failed ASSERT, so no test leaves a
// made-up processor selected for the next.
class VecDispatch : public ::testing::Test {
protected:
    void TearDown() override { initVectorLibrary(); } // back to the real processor
};

// An Intel processor with the given leaf-1 ECX bits on top of the SSE2 set.
CFakeCpuInfo makeCpu(const char* vendor, std::uint32_t ecx, std::uint64_t xcr0 = 0x7) {
    // Highest leaf 0xD keeps leaves 4 and 7 in range; tests that need a lower limit call setVendor
    // again. The default xcr0 of 7 means the system saves x87, SSE and ymm state.
    CFakeCpuInfo cpu;
    cpu.setVendor(0xD, vendor);
    cpu.setFeatures(ecx, kEdxSse2Set);
    cpu.setXcr0(xcr0);
    return cpu;
}

// One processor and what init must make of it: the returned status, the dispatch index from 0 to
// 4, and the enabled feature mask.
struct LevelCase {
    const char* what;
    const char* vendor;
    std::uint32_t ecx;
    std::uint64_t xcr0;
    std::int32_t index;
    VecStatus status;
    std::uint64_t enabled;
};

TEST_F(VecDispatch, InitPicksTheVariantOfTheFeatures) {
    // The expected masks grow with the level: 0x7, 0xF with SSE3, 0x1F with SSSE3, 0xDF with this
    // set, and 0x3DF with usable AVX. When the system does not save ymm state, both upper bits go
    // and 0xDF remains.
    const std::uint32_t sse41Set = kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxSse42;
    const std::uint32_t avxSet = sse41Set | kEcxOsxsave | kEcxAvx;
    const LevelCase cases[] = {
        {"avx with OS support", "GenuineIntel", avxSet, 0x7, 4, vecOk, 0x3DF},
        {"avx, OS saves no ymm state", "GenuineIntel", avxSet, 0x3, 3, vecOk, 0xDF},
        {"avx without OSXSAVE", "GenuineIntel", sse41Set | kEcxAvx, 0x7, 3, vecOk, 0xDF},
        {"sse4.1", "GenuineIntel", sse41Set, 0x7, 3, vecOk, 0xDF},
        {"ssse3 with movbe", "GenuineIntel", kEcxSse3 | kEcxSsse3 | kEcxMovbe, 0x7, 2, vecOk, 0x1F},
        {"ssse3", "GenuineIntel", kEcxSse3 | kEcxSsse3, 0x7, 2, vecOk, 0x1F},
        {"sse3 only", "GenuineIntel", kEcxSse3, 0x7, 1, vecOk, 0xF},
        {"no sse3", "GenuineIntel", 0, 0x7, 0, vecWarnUnsupported, 0x7},
        {"other vendor with avx", "AuthenticAMD", avxSet, 0x7, 4, vecWarnNotIntel, 0x3DF},
        {"other vendor without sse3", "AuthenticAMD", 0, 0x7, 0, vecWarnNotIntel, 0x7},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CFakeCpuInfo cpu = makeCpu(c.vendor, c.ecx, c.xcr0);
        // A foreign vendor changes only the status: the index and mask are the same as for an
        // Intel processor with equal features.
        EXPECT_EQ(initVectorLibraryFrom(cpu), c.status);
        EXPECT_EQ(vecDispatchIndex(), c.index);
        // Indexes 0 and 1 both run Baseline; they differ in whether SSE3 was found. From 2 upwards
        // the index equals the enum value.
        EXPECT_EQ(vecCurrentVariant(),
                  c.index <= 1 ? VectorVariant::Baseline : static_cast<VectorVariant>(c.index));
        EXPECT_EQ(getEnabledFeatures(), c.enabled);
    }
}

TEST_F(VecDispatch, XgetbvIsOnlyAskedWithOsxsave) {
    // XGETBV faults on a processor whose system has not enabled OSXSAVE, so the AVX bit alone must
    // not lead to the query.
    const CFakeCpuInfo noOsxsave = makeCpu("GenuineIntel", kEcxSse3 | kEcxAvx);
    initVectorLibraryFrom(noOsxsave);
    EXPECT_EQ(noOsxsave.xgetbvQueries(), 0);
    const CFakeCpuInfo osxsave = makeCpu("GenuineIntel", kEcxSse3 | kEcxAvx | kEcxOsxsave);
    initVectorLibraryFrom(osxsave);
    // One init asks exactly once.
    EXPECT_EQ(osxsave.xgetbvQueries(), 1);
}

TEST_F(VecDispatch, FailedDetectionFallsBackToBaseline) {
    CFakeCpuInfo cpu;
    cpu.setAvailable(false);
    EXPECT_EQ(initVectorLibraryFrom(cpu), vecWarnUnsupported);
    EXPECT_EQ(vecDispatchIndex(), 0);
    // The lowest mask is enabled even though nothing could be detected, so the Baseline code still
    // has a level to run at.
    EXPECT_EQ(getEnabledFeatures(), 0x7u);
    std::uint64_t mask = 0;
    EXPECT_EQ(queryProcessorFeatures(&mask, nullptr), vecWarnUnsupported);
    // Starting from -1 shows that the failing call itself writes the zero.
    std::int32_t size = -1;
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnUnsupported);
    EXPECT_EQ(size, 0);
}

TEST_F(VecDispatch, Avx2GroupNeedsLeafSevenAndFma) {
    CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3 | kEcxFma);
    // The registers are in the order EAX, EBX, ECX, EDX. The EBX bits are AVX2 (5), BMI1 (3) and
    // BMI2 (8). The fake has neither AVX nor OSXSAVE in leaf 1, so the group is reported from
    // these bits and FMA without them.
    cpu.setLeaf(7, 0, CpuidRegs{0, (1u << 5) | (1u << 3) | (1u << 8), 0, 0});
    initVectorLibraryFrom(cpu);
    std::uint64_t mask = 0;
    ASSERT_EQ(queryProcessorFeatures(&mask, nullptr), vecOk);
    EXPECT_TRUE(mask & vecFeatureAvx2Group);

    // A processor whose highest leaf is below 7 answers leaf 7 with another leaf's data.
    cpu.setVendor(6, "GenuineIntel");
    // Leaf 7 is still programmed with the same bits, so only the lower leaf limit can clear the
    // group.
    initVectorLibraryFrom(cpu);
    ASSERT_EQ(queryProcessorFeatures(&mask, nullptr), vecOk);
    EXPECT_FALSE(mask & vecFeatureAvx2Group);
}

TEST_F(VecDispatch, ForcingALevelNeverGoesAboveTheProcessor) {
    const CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3 | kEcxSsse3);
    ASSERT_EQ(initVectorLibraryFrom(cpu), vecOk);
    ASSERT_EQ(vecDispatchIndex(), 2);
    // Kept to show below that forcing a level changes the enabled features but not the detected
    // ones.
    std::uint64_t detected = 0;
    ASSERT_EQ(queryProcessorFeatures(&detected, nullptr), vecOk);

    EXPECT_EQ(setProcessorLevelByCode(70), vecWarnUnsupported); // Avx: refused
    EXPECT_EQ(setProcessorLevelByCode(38), vecWarnUnsupported); // Sse41: refused
    EXPECT_EQ(vecDispatchIndex(), 2);

    EXPECT_EQ(setProcessorLevelByCode(0), vecOk); // down to Baseline
    EXPECT_EQ(vecDispatchIndex(), 1);
    EXPECT_EQ(getEnabledFeatures(), 0xFu);
    std::uint64_t after = 0;
    ASSERT_EQ(queryProcessorFeatures(&after, nullptr), vecOk);
    EXPECT_EQ(after, detected) << "a forced level must not replace the detected features";

    // An unknown code and a known but unsupported one give different warnings, and both leave the
    // forced level 1 in place.
    EXPECT_EQ(setProcessorLevelByCode(12), vecWarnUnknownCode);
    EXPECT_EQ(setProcessorLevelByCode(1), vecWarnUnsupported);
    EXPECT_EQ(vecDispatchIndex(), 1);

    // Going back up from Baseline works only because the detected features outlived the forced
    // level.
    EXPECT_EQ(setProcessorLevelByCode(-1), vecOk); // automatic again
    EXPECT_EQ(vecDispatchIndex(), 2);

    // Asking for every bit must enable just the detected ones; the AVX check that follows fails if
    // the mask is taken as given.
    setEnabledFeatures(~std::uint64_t(0));
    EXPECT_EQ(getEnabledFeatures(), detected) << "enabled features stay within the detected ones";
    EXPECT_FALSE(areFeaturesEnabled(vecFeatureAvx));
    EXPECT_TRUE(areFeaturesEnabled(vecFeatureSsse3 | vecFeatureSse2));
}

TEST_F(VecDispatch, ProcessorCodesSelectTheirLevels) {
    // This processor reaches level 4 with mask 0x3DF, so every code below is accepted, and any bit
    // a level lists beyond that mask is cut off.
    const CFakeCpuInfo cpu =
        makeCpu("GenuineIntel", kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxOsxsave | kEcxAvx);
    initVectorLibraryFrom(cpu);
    // Products with & show the level's own mask limited by the processor: 0xCDF & 0x3DF = 0xDF and
    // 0xFDF & 0x3DF = 0x3DF. Codes 35 and 68 share index 3 with 37 and 69 but lack one bit, 0x5F
    // against 0xDF, so the index alone does not tell them apart.
    const struct {
        std::int32_t code, index;
        std::uint64_t enabled;
    } rows[] = {{0, 1, 0xF},
                {32, 1, 0xF},
                {66, 1, 0xF},
                {33, 2, 0x1F},
                {34, 2, 0x1F},
                {36, 2, 0x1F},
                {67, 2, 0x1F},
                {35, 3, 0x5F},
                {68, 3, 0x5F},
                {37, 3, 0xDF},
                {69, 3, 0xDF},
                {38, 3, 0xCDF & 0x3DF},
                {71, 3, 0xCDF & 0x3DF},
                {70, 4, 0xFDF & 0x3DF},
                {73, 4, 0xFDF & 0x3DF},
                {74, 4, 0xFDF & 0x3DF}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // Each code is applied straight after the previous one without a reset, so a lower level
        // must not limit the next.
        EXPECT_EQ(setProcessorLevelByCode(r.code), vecOk);
        EXPECT_EQ(vecDispatchIndex(), r.index);
        EXPECT_EQ(getEnabledFeatures(), r.enabled);
    }
}

TEST_F(VecDispatch, EntryPointsRunTheSelectedVariant) {
    const CFakeCpuInfo cpu =
        makeCpu("GenuineIntel", kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxOsxsave | kEcxAvx);
    initVectorLibraryFrom(cpu);
    // Order 5 is a direct real kernel everywhere but in Avx, and order 17 has two-level split
    // tables in Ssse3 but not in Sse41, so the reported sizes tell the variants apart.
    std::int32_t s5 = 0, s17 = 0, i = 0, w = 0;
    // The fake lacks SSE4.2, yet codes 38 and 70 are accepted. The level comes from the fake, so
    // calling a transform here could reach instructions the host does not have; size queries are
    // enough to tell the variants apart.
    const struct {
        std::int32_t code;
        VectorVariant variant;
    } rows[] = {{0, VectorVariant::Baseline},
                {33, VectorVariant::Ssse3},
                {38, VectorVariant::Sse41},
                {70, VectorVariant::Avx}};
    for (const auto& r : rows) {
        ASSERT_EQ(setProcessorLevelByCode(r.code), vecOk);
        ASSERT_EQ(fftGetSizeReal64(5, 8, 1, &s5, &i, &w), vecOk);
        ASSERT_EQ(fftGetSizeReal64(17, 8, 1, &s17, &i, &w), vecOk);
        std::int32_t e5 = 0, e17 = 0;
        // The variant's own table gives the expected size, which the dispatched call must match.
        vecVariantTable(r.variant).getSizeReal64(5, 8, 1, &e5, &i, &w);
        vecVariantTable(r.variant).getSizeReal64(17, 8, 1, &e17, &i, &w);
        EXPECT_EQ(s5, e5);
        EXPECT_EQ(s17, e17);
        EXPECT_EQ(vecCurrentVariant(), r.variant);
    }
    EXPECT_EQ(&vecVariantTable(VectorVariant::Baseline), &vecVariantBaseline);
}

// ---- Cache size ----------------------------------------------------------------------

// Leaf-4 sub-leaf of a cache: type, level, ways, partitions, line size, sets.
CpuidRegs cacheLeaf(std::uint32_t type, std::uint32_t ways, std::uint32_t parts, std::uint32_t line,
                    std::uint32_t sets, std::uint32_t cores = 8) {
    // The leaf stores each count minus one. For 8 ways, 1 partition, 64-byte lines and 64 sets,
    // EBX holds 7 << 22 | 0 << 12 | 63 and ECX holds 63; the size is 8 * 1 * 64 * 64 = 32768
    // bytes.
    return CpuidRegs{type | ((cores - 1) << 26), ((ways - 1) << 22) | ((parts - 1) << 12) | (line - 1),
                     sets - 1, 0};
}

TEST_F(VecDispatch, CacheSizeFromTheDeterministicLeaf) {
    CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3);
    cpu.setLeaf(4, 0, cacheLeaf(1, 8, 1, 64, 64));      // 32 KB data
    // 64 * 4 * 64 * 4096 bytes is larger than any cache counted here, so it would win if
    // instruction caches were not skipped.
    cpu.setLeaf(4, 1, cacheLeaf(2, 64, 4, 64, 4096));   // 64 MB instruction: skipped
    cpu.setLeaf(4, 2, cacheLeaf(3, 16, 1, 64, 1024));   // 1 MB unified
    cpu.setLeaf(4, 3, cacheLeaf(3, 12, 2, 64, 8192));   // 12 MB unified
    // Sub-leaf 4 is left unset and ends the list. This entry would be 1 GB, so reading past the
    // end would show in the result.
    cpu.setLeaf(4, 5, cacheLeaf(3, 16, 16, 64, 65536)); // after the end marker: never read
    initVectorLibraryFrom(cpu);
    std::int32_t size = 0;
    EXPECT_EQ(vecGetCacheSize(&size), vecOk);
    // The largest data or unified cache wins: 12 * 2 * 64 * 8192 = 12582912 bytes.
    EXPECT_EQ(size, 12 * 2 * 64 * 8192);
    EXPECT_EQ(vecGetCacheSize(nullptr), vecNullPointer);
}

TEST_F(VecDispatch, OnlyInstructionCachesGiveNoSize) {
    CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3);
    cpu.setLeaf(4, 0, cacheLeaf(2, 8, 1, 64, 64));
    cpu.setLeaf(4, 1, cacheLeaf(2, 8, 1, 64, 512));
    initVectorLibraryFrom(cpu);
    std::int32_t size = -1;
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnNoCacheSize);
    EXPECT_EQ(size, 0);
    // Asked again, the call must repeat the warning and not report the zero as a valid size.
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnNoCacheSize);
}

// Leaf 2 packs one-byte descriptors into four registers. The low byte of EAX is a count, not a
// descriptor, and a register with bit 31 set is ignored.
struct DescriptorCase {
    const char* what;
    CpuidRegs leaf2;
    std::int32_t size;
    VecStatus status;
};

TEST_F(VecDispatch, CacheSizeFromDescriptorsWithoutTheDeterministicLeaf) {
    // In the first case EAX carries 0x44 (1 MB) above the count and EBX carries 0x49 (4 MB), so 4
    // MB is expected. In the third, EBX is ignored despite its 0xEC, and 0x22 in ECX gives 512 KB.
    const DescriptorCase cases[] = {
        // The largest listed cache wins, wherever its byte sits: 0x44 (1 MB) comes first.
        {"largest wins", {0x00004401, 0x00490000, 0, 0}, 4 * 1024 * 1024, vecOk},
        {"24 MB", {0x00000001, 0, 0, 0x00EC0000}, 24 * 1024 * 1024, vecOk},
        {"register with bit 31 carries nothing", {0x00000001, 0x800000EC, 0x00000022, 0}, 512 * 1024, vecOk},
        {"the iteration count is no descriptor", {0x000000EC, 0, 0, 0}, 0, vecWarnNoCacheSize},
        {"small caches are listed too", {0x00003D01, 0, 0, 0}, 384 * 1024, vecOk},
        {"128 KB", {0x00004101, 0, 0, 0}, 128 * 1024, vecOk},
        {"unknown descriptors", {0x00FF0101, 0, 0, 0}, 0, vecWarnNoCacheSize},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3);
        // Highest leaf 2 rules out leaf 4 and forces the descriptor path.
        cpu.setVendor(2, "GenuineIntel");
        cpu.setLeaf(2, 0, c.leaf2);
        initVectorLibraryFrom(cpu);
        std::int32_t size = -1;
        EXPECT_EQ(vecGetCacheSize(&size), c.status);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(VecDispatch, LeafTwoAskedMoreThanOnceGivesNoSize) {
    CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3);
    cpu.setVendor(3, "GenuineIntel");
    // The low byte 2 asks for leaf 2 to be run twice. The 24 MB descriptor is present, so a size
    // would come back if the count were not checked.
    cpu.setLeaf(2, 0, CpuidRegs{0x00EC0002, 0, 0, 0});
    initVectorLibraryFrom(cpu);
    std::int32_t size = -1;
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnNoCacheSize);
    EXPECT_EQ(size, 0);
}

TEST_F(VecDispatch, NoCacheQueryBelowLeafTwoOrOnOtherVendors) {
    CFakeCpuInfo low = makeCpu("GenuineIntel", kEcxSse3);
    // Leaf 2 is programmed but lies above the highest leaf, so the status is vecWarnUnsupported,
    // not the vecWarnNoCacheSize of a query that found nothing.
    low.setVendor(1, "GenuineIntel");
    low.setLeaf(2, 0, CpuidRegs{0x00EC0001, 0, 0, 0});
    initVectorLibraryFrom(low);
    std::int32_t size = -1;
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnUnsupported);
    EXPECT_EQ(size, 0);

    CFakeCpuInfo other = makeCpu("AuthenticAMD", kEcxSse3);
    // A valid 1 MB entry is present, so only the vendor can cause the refusal.
    other.setLeaf(4, 0, cacheLeaf(3, 16, 1, 64, 1024));
    initVectorLibraryFrom(other);
    EXPECT_EQ(vecGetCacheSize(&size), vecWarnUnsupported);
    EXPECT_EQ(size, 0);
}

TEST_F(VecDispatch, TheProcessorIsAskedOnceNotPerCall) {
    CFakeCpuInfo cpu = makeCpu("GenuineIntel", kEcxSse3 | kEcxSsse3);
    cpu.setVendor(2, "GenuineIntel");
    cpu.setLeaf(2, 0, CpuidRegs{0x00000001, 0, 0, 0x00000043}); // 512 KB: large copies stream
    initVectorLibraryFrom(cpu);
    // Taken after init, so any later CPUID query, from the cache size call or the byte routines,
    // raises the count and fails the last check.
    const int asked = cpu.queries();
    std::int32_t size = 0;
    for (int i = 0; i < 3; ++i) vecGetCacheSize(&size);
    // 4 MB is eight times the cache size reported above.
    std::vector<std::uint8_t> a(4 << 20, 1), b(4 << 20, 0);
    for (const VecVariantTable* t : {&vecVariantBaseline, &vecVariantSsse3}) {
        // Clearing b before each copy keeps the second variant from passing on the bytes the first
        // one left.
        t->zeroBytes(b.data(), static_cast<std::int64_t>(b.size()));
        t->copyBytes(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
    }
    EXPECT_EQ(b, a);
    EXPECT_EQ(cpu.queries(), asked);
}

TEST_F(VecDispatch, LevelChangesAreSafeWhileOtherThreadsTransform) {
    // Entry points on other threads read the dispatch index while it changes; each call
    // must see one whole variant (run under the thread sanitizer).
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                std::int32_t s = 0, i = 0, w = 0;
                const VecStatus st = fftGetSizeReal64(5, 8, 1, &s, &i, &w);
                EXPECT_EQ(st, vecOk);
                // Order 5 has just these two sizes across the variants, so any other value would
                // mean a call mixed two of them.
                EXPECT_TRUE(s == 200 || s == 512) << s;
                std::int32_t cache = 0;
                vecGetCacheSize(&cache);
            }
        });
    }
    for (int k = 0; k < 200; ++k) {
        // Odd steps force Baseline and even steps return to automatic, then a full detection runs,
        // so readers meet both kinds of change.
        setProcessorLevelByCode(k % 2 ? 0 : -1);
        initVectorLibrary();
    }
    // The threads loop until they see this, so it must come before the joins. An early return
    // above would destroy joinable threads and terminate the program, so nothing between start and
    // join may use ASSERT.
    stop = true;
    for (std::thread& t : threads) t.join();
}

} // namespace
} // namespace kel::test::vecdispatchtest
