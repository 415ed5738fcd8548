// The Avx variant's 512-bit form: the same records and the same bits as the 256-bit form
// at every order, scaling, direction and placement, its split and merge kernels bit for bit,
// and the dispatch that selects it only where the processor and its operating system have
// AVX-512 F, DQ and VL. The transforms are skipped on a processor without them; the
// dispatch cases run everywhere on programmed processors.
#include "CFakeCpuInfo.h"
#include "FFT/FftAvxKernels.h"
#include "FFT/FftTables.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <type_traits>

// A namespace of its own: the suite's units are compiled in batches, and the helpers below
// share their names with other units'.
namespace kel::test::avx512form {
namespace {

namespace body = fftimpl::body128;
namespace avx = fftimpl::bodyAvx;
namespace wide = fftimpl::bodyAvx512;

// Asked of the compiler's own processor check, not of the dispatch under test.
bool avx512Runnable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

#define SKIP_WITHOUT_AVX512()                                                                                \
    if (!avx512Runnable()) GTEST_SKIP() << "the processor has no AVX-512 F, DQ and VL"

const VecVariantTable& A = vecVariantAvx;
const VecVariantTable& W = vecVariantAvx512;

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

double* doubles(const GuardedBlock& b) {
    return reinterpret_cast<double*>(b.data());
}

using Entry = VecStatus (*)(const double*, double*, const FftSpecReal64*, std::uint8_t*);

TEST(FftAvx512, IsTheAvxVariantWithItsRecordSizes) {
    EXPECT_EQ(W.variant, VectorVariant::Avx);
    for (int order = 0; order <= 24; ++order) {
        for (std::int32_t flag : {8, 1, 2, 4}) {
            std::int32_t s[2] = {}, i[2] = {}, w[2] = {};
            ASSERT_EQ(A.getSizeReal64(order, flag, 1, &s[0], &i[0], &w[0]), vecOk);
            ASSERT_EQ(W.getSizeReal64(order, flag, 1, &s[1], &i[1], &w[1]), vecOk);
            EXPECT_EQ(s[0], s[1]) << order;
            EXPECT_EQ(i[0], i[1]) << order;
            EXPECT_EQ(w[0], w[1]) << order;
        }
    }
}

// Every order from the direct kernels through the medium FFT (both first-pass radices, the
// in-block phase, single- and two-level split tables) to the first large order, each
// scaling, both directions: out of place with the destination 64-byte aligned, 32 past such
// a boundary (the working area of the medium FFT, no longer whole 64-byte lines), 16 and 8
// past one (the inverse merges into the destination), in place at the same offsets, and
// without a work buffer: the bits of the 256-bit form, nothing written outside the arrays,
// the source unchanged. A record built by either form serves the other.
TEST(FftAvx512, EveryOrderScalingDirectionAndPlacementGivesTheAvxBits) {
    SKIP_WITHOUT_AVX512();
    for (int order = 0; order <= 19; ++order) {
        const std::size_t n = std::size_t(1) << order, bytes = 8 * n;
        const std::vector<double> x = uniform(n, 300 + order);
        for (std::int32_t flag : {8, 1, 2, 4}) {
            TestRecord ra(A, order, flag), rw(W, order, flag);
            ASSERT_EQ(ra.status(), vecOk);
            ASSERT_EQ(rw.status(), vecOk);
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "order " << order << " flag " << flag << " inverse " << inverse);
                const Entry ea = inverse ? A.inversePermToReal64 : A.forwardRealToPerm64;
                const Entry ew = inverse ? W.inversePermToReal64 : W.forwardRealToPerm64;
                std::vector<double> want(n);
                ASSERT_EQ(ea(x.data(), want.data(), ra.get(), ra.work()), vecOk);
                for (std::size_t off : {0u, 32u, 16u, 8u}) {
                    GuardedBlock src(bytes, 8), dst(bytes, off), in(bytes, off);
                    std::memcpy(src.data(), x.data(), bytes);
                    ASSERT_EQ(ew(doubles(src), doubles(dst), rw.get(), rw.work()), vecOk);
                    EXPECT_TRUE(sameBits(doubles(dst), want.data(), n)) << "out of place at " << off;
                    EXPECT_TRUE(sameBits(doubles(src), x.data(), n)) << "the source is only read";
                    std::memcpy(in.data(), x.data(), bytes);
                    ASSERT_EQ(ew(doubles(in), doubles(in), rw.get(), rw.work()), vecOk);
                    EXPECT_TRUE(sameBits(doubles(in), want.data(), n)) << "in place at " << off;
                    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && in.guardsIntact());
                }
                std::vector<double> own(x);
                ASSERT_EQ(ew(own.data(), own.data(), rw.get(), nullptr), vecOk);
                EXPECT_TRUE(sameBits(own.data(), want.data(), n)) << "without a work buffer";
                std::vector<double> crossed(n);
                ASSERT_EQ(ew(x.data(), crossed.data(), ra.get(), ra.work()), vecOk);
                EXPECT_TRUE(sameBits(crossed.data(), want.data(), n)) << "the 256-bit form's record";
                EXPECT_TRUE(ra.guardsIntact() && rw.guardsIntact());
            }
        }
    }
}

// Every slot of both kernel tables, the slots the transforms skip included (the real kernel of
// 32 points: the Avx variant transforms order 5 as a complex one): the bits of the 256-bit
// form's kernel, unscaled and scaled, for several inputs. The wide form's kernels are scalar
// code compiled with AVX-512, where a compiler may fuse a product into the addition that
// follows it and round once where the code rounds twice.
TEST(FftAvx512, DirectKernelsOfBothTablesGiveTheAvxBits) {
    SKIP_WITHOUT_AVX512();
    const auto expectSame = [](auto ka, auto kw, std::size_t n, const char* what) {
        ASSERT_EQ(ka == nullptr, kw == nullptr) << what;
        if (!ka) return;
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            const std::vector<double> x = uniform(n, 700 + 10 * static_cast<unsigned>(n) + seed);
            std::vector<double> a(n), w(n);
            if constexpr (std::is_same_v<decltype(ka), FftKernel64>) {
                ka(x.data(), a.data());
                kw(x.data(), w.data());
            } else {
                ka(x.data(), a.data(), 0.3);
                kw(x.data(), w.data(), 0.3);
            }
            EXPECT_TRUE(sameBits(w.data(), a.data(), n)) << what << ", seed " << seed;
        }
    };
    for (bool inverse : {false, true}) {
        const FftKernelTable& ka = inverse ? *A.inverseKernels : *A.forwardKernels;
        const FftKernelTable& kw = inverse ? *W.inverseKernels : *W.forwardKernels;
        for (int order = 0; order <= 5; ++order) {
            SCOPED_TRACE(::testing::Message() << "real order " << order << " inverse " << inverse);
            const std::size_t n = std::size_t(1) << order;
            expectSame(ka.real[order], kw.real[order], n, "unscaled");
            expectSame(ka.realScaled[order], kw.realScaled[order], n, "scaled");
        }
        for (int j = 0; j <= 6; ++j) {
            SCOPED_TRACE(::testing::Message() << "complex of 2^" << j << " inverse " << inverse);
            const std::size_t n = std::size_t(2) << j;
            expectSame(ka.complex[j], kw.complex[j], n, "unscaled");
            expectSame(ka.complexScaled[j], kw.complexScaled[j], n, "scaled");
        }
    }
}

// The split, the split from the medium FFT's block layout and the merge (out of place and in
// place) on eight lanes: the bits of the 256-bit form's kernels for every M from 16 (a
// single step) to 2^18, single- and two-level tables, bins 0 untouched.
TEST(FftAvx512, SplitAndMergeKernelsGiveTheAvxBits) {
    SKIP_WITHOUT_AVX512();
    for (int order = 5; order <= 19; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const std::int64_t N = std::int64_t(1) << order, M = N / 2;
        const std::size_t n = static_cast<std::size_t>(N);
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
        const std::vector<double> z = uniform(n, 500 + order);

        std::vector<double> a(z), b(z);
        avx::fftRealSplitForwardAvx64(a.data(), M, fwd);
        wide::fftRealSplitForwardAvx64(b.data(), M, fwd);
        EXPECT_TRUE(sameBits(a.data(), b.data(), n)) << "split";

        // z read as the block layout: four real parts, four imaginary parts per block.
        std::vector<double> fromA(n, 7.0), fromW(n, 7.0);
        avx::fftRealSplitForwardBlocksAvx64(z.data(), fromA.data(), M, fwd);
        wide::fftRealSplitForwardBlocksAvx64(z.data(), fromW.data(), M, fwd);
        EXPECT_TRUE(sameBits(fromA.data(), fromW.data(), n)) << "split from blocks";
        EXPECT_EQ(fromW[0], 7.0);
        EXPECT_EQ(fromW[1], 7.0);

        std::vector<double> c(n, 7.0), d(n, 7.0), e(z);
        avx::fftRealMergeInverseAvx64(z.data(), c.data(), M, inv);
        wide::fftRealMergeInverseAvx64(z.data(), d.data(), M, inv);
        wide::fftRealMergeInverseAvx64(e.data(), e.data(), M, inv);
        EXPECT_TRUE(sameBits(c.data(), d.data(), n)) << "merge";
        EXPECT_TRUE(sameBits(c.data() + 2, e.data() + 2, n - 2)) << "merge in place";
    }
}

// The inverse medium FFT that merges the Perm spectrum in its first pass, with its later
// passes on eight lanes: the 256-bit form's bits for every order with a single-level merge
// table, whether or not the wide form's entries take this route for the order.
TEST(FftAvx512, InverseMergedInTheFirstPassGivesTheAvxBits) {
    SKIP_WITHOUT_AVX512();
    for (int order = 8; order <= 16; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const std::int64_t M = std::int64_t(1) << (order - 1);
        const std::size_t n = static_cast<std::size_t>(2 * M);
        TestRecord rec(A, order, 8);
        ASSERT_EQ(rec.status(), vecOk);
        const FftSpecReal64* r = rec.get();
        const std::vector<double> x = uniform(n, 700 + order);
        std::vector<double> a(n), w(n);
        avx::fftComplexMediumAvxInvFromPerm64(x.data(), a.data(), M, r->twiddleTable, r->indexTable,
                                              r->splitInverse, body::ru64(rec.work()));
        wide::fftComplexMediumAvxInvFromPerm64(x.data(), w.data(), M, r->twiddleTable, r->indexTable,
                                               r->splitInverse, body::ru64(rec.work()));
        EXPECT_TRUE(sameBits(a.data(), w.data(), n));
    }
}

// ---- Dispatch ------------------------------------------------------------------------

class FftAvx512Dispatch : public ::testing::Test {
protected:
    void TearDown() override {
        vecAllowWideForm(true);
        initVectorLibrary();
    }
};

constexpr std::uint32_t kEbxAvx2Group = (1u << 3) | (1u << 5) | (1u << 8);
constexpr std::uint32_t kEbxF = 1u << 16, kEbxDq = 1u << 17, kEbxVl = 1u << 31, kEbxBw = 1u << 30;

// An AVX processor with the given leaf-7 EBX and XCR0.
void program(CFakeCpuInfo& cpu, std::uint32_t leaf7Ebx, std::uint64_t xcr0) {
    cpu.setVendor(0xD, "AuthenticAMD");
    cpu.setFeatures(kEcxSse3 | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxFma | kEcxOsxsave | kEcxAvx,
                    kEdxSse2Set);
    cpu.setLeaf(7, 0, CpuidRegs{0, leaf7Ebx, 0, 0});
    cpu.setXcr0(xcr0);
}

// The wide form needs all three instruction groups and the operating system's saving of the
// opmask and both halves of the 512-bit register file; short of any, the 256-bit form runs.
// Level, variant and feature mask are the Avx level's either way.
TEST_F(FftAvx512Dispatch, TheAvxLevelRunsTheWideFormOnlyWithEverythingItNeeds) {
    const std::uint32_t all = kEbxAvx2Group | kEbxF | kEbxDq | kEbxVl | kEbxBw;
    const struct {
        const char* what;
        std::uint32_t ebx;
        std::uint64_t xcr0;
        bool wideForm;
    } cases[] = {
        {"everything", all, 0xE7, true},
        {"without BW (not used)", all & ~kEbxBw, 0xE7, true},
        {"without F", all & ~kEbxF, 0xE7, false},
        {"without DQ", all & ~kEbxDq, 0xE7, false},
        {"without VL", all & ~kEbxVl, 0xE7, false},
        {"opmask state not saved", all, 0xC7, false},
        {"upper halves of zmm0-15 not saved", all, 0xA7, false},
        {"zmm16-31 not saved", all, 0x67, false},
        {"no AVX-512 at all", kEbxAvx2Group, 0x7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeCpuInfo cpu;
        program(cpu, c.ebx, c.xcr0);
        EXPECT_EQ(initVectorLibraryFrom(cpu), vecWarnNotIntel);
        EXPECT_EQ(vecDispatchIndex(), 4);
        EXPECT_EQ(vecCurrentVariant(), VectorVariant::Avx);
        EXPECT_EQ(&vecCurrentTable(), c.wideForm ? &vecVariantAvx512 : &vecVariantAvx);
    }
}

// Forcing a level by code follows the same rule: the Avx codes run the wide form on such a
// processor, the Sse41 codes the Sse41 variant, and automatic selection returns to the wide form.
TEST_F(FftAvx512Dispatch, ForcedLevelsFollowTheSameRule) {
    CFakeCpuInfo cpu;
    program(cpu, kEbxAvx2Group | kEbxF | kEbxDq | kEbxVl, 0xE7);
    initVectorLibraryFrom(cpu);
    ASSERT_EQ(setProcessorLevelByCode(38), vecOk);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantSse41);
    ASSERT_EQ(setProcessorLevelByCode(70), vecOk);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx512);
    ASSERT_EQ(setProcessorLevelByCode(38), vecOk);
    ASSERT_EQ(setProcessorLevelByCode(-1), vecWarnNotIntel);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx512);
}

// With the wide form refused the Avx level runs the 256-bit form, through later selections too,
// and records built under either form serve the other.
TEST_F(FftAvx512Dispatch, TheWideFormCanBeRefused) {
    CFakeCpuInfo cpu;
    program(cpu, kEbxAvx2Group | kEbxF | kEbxDq | kEbxVl, 0xE7);
    initVectorLibraryFrom(cpu);
    ASSERT_EQ(&vecCurrentTable(), &vecVariantAvx512);
    vecAllowWideForm(false);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx);
    EXPECT_EQ(vecDispatchIndex(), 4);
    ASSERT_EQ(setProcessorLevelByCode(38), vecOk);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantSse41);
    ASSERT_EQ(setProcessorLevelByCode(70), vecOk);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx);
    initVectorLibraryFrom(cpu);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx);
    vecAllowWideForm(true);
    EXPECT_EQ(&vecCurrentTable(), &vecVariantAvx512);

    if (!avx512Runnable()) return;
    initVectorLibrary();
    const int order = 12;
    const std::size_t n = std::size_t(1) << order;
    std::int32_t s = 0, i = 0, w = 0;
    ASSERT_EQ(fftGetSizeReal64(order, fftNoScale, 1, &s, &i, &w), vecOk);
    std::vector<std::uint8_t> spec(static_cast<std::size_t>(s)), init(static_cast<std::size_t>(i) + 1),
        work(static_cast<std::size_t>(w) + 1);
    FftSpecReal64* rec = nullptr;
    ASSERT_EQ(fftInitReal64(&rec, order, fftNoScale, 1, spec.data(), init.data()), vecOk);
    const std::vector<double> x = uniform(n, 900);
    std::vector<double> wide(n), narrow(n);
    ASSERT_EQ(fftInversePermToReal64(x.data(), wide.data(), rec, work.data()), vecOk);
    vecAllowWideForm(false);
    ASSERT_EQ(fftInversePermToReal64(x.data(), narrow.data(), rec, work.data()), vecOk);
    vecAllowWideForm(true);
    EXPECT_TRUE(sameBits(wide.data(), narrow.data(), n));
}

// On this processor the public entries, with a record from the public set-up, give the bits
// of the Avx variant's table whichever form the dispatch chose.
TEST_F(FftAvx512Dispatch, PublicEntriesGiveTheAvxBits) {
    SKIP_WITHOUT_AVX512();
    initVectorLibrary();
    ASSERT_EQ(&vecCurrentTable(), &vecVariantAvx512);
    for (int order : {6, 9, 12, 16}) {
        const std::size_t n = std::size_t(1) << order;
        std::int32_t s = 0, i = 0, w = 0;
        ASSERT_EQ(fftGetSizeReal64(order, fftNoScale, 1, &s, &i, &w), vecOk);
        std::vector<std::uint8_t> spec(static_cast<std::size_t>(s)), init(static_cast<std::size_t>(i) + 1),
            work(static_cast<std::size_t>(w) + 1);
        FftSpecReal64* rec = nullptr;
        ASSERT_EQ(fftInitReal64(&rec, order, fftNoScale, 1, spec.data(), init.data()), vecOk);
        TestRecord ra(A, order);
        const std::vector<double> x = uniform(n, 800 + order);
        for (bool inverse : {false, true}) {
            std::vector<double> got(n), want(n);
            ASSERT_EQ((inverse ? fftInversePermToReal64 : fftForwardRealToPerm64)(x.data(), got.data(), rec,
                                                                                  work.data()),
                      vecOk);
            ASSERT_EQ((inverse ? A.inversePermToReal64 : A.forwardRealToPerm64)(x.data(), want.data(),
                                                                                ra.get(), ra.work()),
                      vecOk);
            EXPECT_TRUE(sameBits(got.data(), want.data(), n)) << order << " inverse " << inverse;
        }
    }
}

} // namespace
} // namespace kel::test::avx512form

#undef SKIP_WITHOUT_AVX512
