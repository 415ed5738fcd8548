// The four-wide kernels of the Avx large-order driver, on a processor with AVX: the column
// passes against their formula and with unit twiddles (blocks of four), the scatter's quad
// rewrite, and the Avx leaves of 2^11 to 2^17 points on bit-reversed input against the
// long-double reference, bit-identical at every alignment of the data.
#include "FFT/FftLargeAvx.h"
#include "FFT/FftTables.h"
#include "FftReference.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kel::test::fftlargeavxtest {
namespace {

namespace body = fftimpl::body128;
namespace avx = fftimpl::bodyAvx;
using CL = std::complex<long double>;
// One block is g values stored as g real parts followed by their g imaginary parts, so 2 * g = 8
// doubles. All index arithmetic below relies on this layout.
constexpr int g = 4;

// The tests call the AVX routines directly instead of through a variant's table, so each test must
// ask here first; on a processor without AVX the call would execute an illegal instruction.
bool haveAvx() {
    for (const VecVariantTable* t : runnableVariants())
        if (t->variant == VectorVariant::Avx) return true;
    return false;
}

// A vector of doubles at a 32-byte boundary plus `offset` doubles.
class AlignedDoubles {
public:
    // The vector guarantees only the alignment of a double, so rounding its start up to 32 bytes
    // can skip up to 24 bytes, or three doubles. The four spare doubles cover that, and the offset
    // is paid for separately. The vector also zeroes the storage.
    AlignedDoubles(std::size_t n, std::size_t offset = 0) : m_store(n + offset + 4) {
        const auto base = reinterpret_cast<std::uintptr_t>(m_store.data());
        m_data = reinterpret_cast<double*>((base + 31) & ~std::uintptr_t(31)) + offset;
    }
    double* data() const { return m_data; }

private:
    std::vector<double> m_store;
    // Points into the heap buffer of m_store, so m_store must keep its size for as long as the
    // pointer is in use.
    double* m_data;
};

// Reads logical position e from the block layout: e / g picks the block and e % g the lane. For e
// = 6 the real part is x[8 + 2] = x[10] and the imaginary part lies g doubles further on, at
// x[14].
CL valueAt(const double* x, std::int64_t e) {
    return {x[2 * g * (e / g) + e % g], x[2 * g * (e / g) + g + e % g]};
}

// Reverses the log2 R low bits of k, for R a power of two. With R = 8 and k = 3 (binary 011), r
// goes 1, 3, 6, so leg 3 carries residue 6. The mapping is its own inverse.
int residueOfLeg(int R, int k) {
    int r = 0;
    for (int b = 1, v = k; b < R; b <<= 1, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

void fillUniform(double* x, std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) x[i] = dist(rng);
}

const long double kPi = 3.141592653589793238462643383279502884L;

// The general passes (t > 1, and radix 8 at t = 1) and the last radix-4 form (t = 1)
// against the formulas, as for the 128-bit passes but with records of four positions.
TEST(FftLargeAvx, ColumnPassesEqualTheirFormula) {
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            for (std::int64_t u = 2 * g; u <= 32; u *= 2) {
                for (std::int64_t t : {1, 2, 4}) {
                    // Radix 4 with one group reads a different twiddle layout, so the expected
                    // values need their own branch. Radix 8 with one group stays with the general
                    // layout.
                    const bool last = R == 4 && t == 1;
                    SCOPED_TRACE(::testing::Message() << "radix " << R << " inverse " << inverse << " span "
                                                      << u << " groups " << t);
                    const std::size_t n = static_cast<std::size_t>(R * u * t);
                    AlignedDoubles x(2 * n), tw(static_cast<std::size_t>(2 * (R - 1) * u));
                    fillUniform(x.data(), 2 * n, 8);
                    // The twiddles are random numbers, not roots of unity. Both formulas only
                    // multiply by them, so they must hold for any values, and a twiddle read from
                    // the wrong place shows up as a large error.
                    fillUniform(tw.data(), static_cast<std::size_t>(2 * (R - 1) * u), 9);
                    std::vector<CL> want(n);
                    const CL turn = inverse ? CL(0, 1) : CL(0, -1);
                    for (std::int64_t grp = 0; grp < t; ++grp) {
                        for (std::int64_t p = 0; p < u; ++p) {
                            const std::int64_t base = grp * R * u + p;
                            if (last) {
                                // The last form reads only two records, A and B, for each position
                                // of the first half of the span. Position p in the second half
                                // reuses the records of q = p - u / 2: with u = 8 and p = 6, q is
                                // 2.
                                const std::int64_t q = p < u / 2 ? p : p - u / 2;
                                const double* rec = tw.data() + (q / g) * 4 * g + q % g;
                                CL A(rec[0], rec[g]), B(rec[2 * g], rec[3 * g]);
                                // The second half turns A by an eighth and B by a quarter of a
                                // circle, both clockwise. That is the forward direction, so the
                                // conjugation for the inverse has to come after these turns.
                                if (p >= u / 2)
                                    A *= CL(0.70710678118654757L, -0.70710678118654757L), B *= CL(0, -1);
                                if (inverse) A = std::conj(A), B = std::conj(B);
                                const CL x0 = valueAt(x.data(), base), x1 = valueAt(x.data(), base + u);
                                const CL x2 = valueAt(x.data(), base + 2 * u),
                                         x3 = valueAt(x.data(), base + 3 * u);
                                // The legs are in bit-reversed order: x1 is multiplied by B, x2 by
                                // A and x3 by both. The outputs are in natural order, which is why
                                // e0 and f0 fill offsets 0 and 2u while e1 and f1 fill u and 3u.
                                const CL e0 = x0 + B * x1, e1 = x0 - B * x1, f0 = x2 + B * x3,
                                         f1 = x2 - B * x3;
                                want[static_cast<std::size_t>(base)] = e0 + A * f0;
                                want[static_cast<std::size_t>(base + 2 * u)] = e0 - A * f0;
                                want[static_cast<std::size_t>(base + u)] = e1 + turn * A * f1;
                                want[static_cast<std::size_t>(base + 3 * u)] = e1 - turn * A * f1;
                                continue;
                            }
                            std::vector<CL> b(R);
                            for (int k = 0; k < R; ++k) {
                                const int rho = residueOfLeg(R, k);
                                CL leg = valueAt(x.data(), base + k * u);
                                // Residue 0 has no stored twiddle, hence R - 1 records per block
                                // and the rho - 1 in the index. For R = 4, p = 5 and rho = 2 the
                                // real part is at 24 + 8 + 1 = 33 and the imaginary part at 37.
                                if (rho > 0) {
                                    const double* rec =
                                        tw.data() + (p / g) * 2 * g * (R - 1) + 2 * g * (rho - 1) + p % g;
                                    const CL w(rec[0], rec[g]);
                                    leg *= inverse ? std::conj(w) : w;
                                }
                                b[rho] = leg;
                            }
                            for (int m = 0; m < R; ++m) {
                                CL sum = 0;
                                for (int rho = 0; rho < R; ++rho) {
                                    // Reducing rho * m modulo R keeps the angle within one turn,
                                    // so the long-double cosine and sine lose nothing to a large
                                    // argument.
                                    const long double a = (inverse ? 2 : -2) * kPi * ((rho * m) % R) / R;
                                    sum += b[rho] * CL(cosl(a), sinl(a));
                                }
                                want[static_cast<std::size_t>(base + m * u)] = sum;
                            }
                        }
                    }
                    // The pass overwrites x, so every expected value had to be computed from x
                    // before this call.
                    avx::fftLargeRadixPassAvx64(R, inverse, x.data(), u, t, tw.data());
                    double worst = 0;
                    for (std::size_t e = 0; e < n; ++e)
                        worst =
                            std::max(worst, static_cast<double>(std::abs(valueAt(x.data(), e) - want[e])));
                    EXPECT_LE(worst, 4e-15);
                }
            }
        }
    }
}

// With unit twiddles a general pass is the DFT of its legs in slot order.
TEST(FftLargeAvx, UnitTwiddlesGiveTheDftOfTheLegsInSlotOrder) {
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    for (int R : {4, 8}) {
        for (bool inverse : {false, true}) {
            const std::int64_t u = 2 * g, t = 2;
            AlignedDoubles tw(static_cast<std::size_t>(2 * (R - 1) * u));
            // In the block layout a twiddle of 1 is four ones followed by four zeros: i = 0 to 3
            // gives 1.0 and i = 4 to 7 gives 0.0.
            for (std::int64_t i = 0; i < 2 * (R - 1) * u; ++i) tw.data()[i] = (i / g) % 2 == 0 ? 1.0 : 0.0;
            for (int slot = 0; slot < R; ++slot) {
                const std::size_t n = static_cast<std::size_t>(R * u * t);
                AlignedDoubles x(2 * n);
                std::fill(x.data(), x.data() + 2 * n, 0.0);
                // The impulse sits in the second group, second block and second lane, so a mistake
                // in any of the three strides moves it. For R = 4 and slot 2, e = 32 + 5 + 16 =
                // 53, whose real part is at index 8 * 13 + 1 = 105.
                const std::int64_t p = g + 1, grp = 1;
                const std::int64_t e = grp * R * u + p + slot * u;
                x.data()[2 * g * (e / g) + e % g] = 1.0;
                avx::fftLargeRadixPassAvx64(R, inverse, x.data(), u, t, tw.data());
                const int rho = residueOfLeg(R, slot);
                for (int m = 0; m < R; ++m) {
                    const long double a = (inverse ? 2 : -2) * kPi * ((rho * m) % R) / R;
                    const CL got = valueAt(x.data(), grp * R * u + p + m * u);
                    // A tolerance is needed because kPi is rounded, so cosl of a quarter turn is
                    // tiny rather than zero.
                    EXPECT_NEAR(static_cast<double>(got.real()), static_cast<double>(cosl(a)), 1e-16);
                    EXPECT_NEAR(static_cast<double>(got.imag()), static_cast<double>(sinl(a)), 1e-16);
                }
            }
        }
    }
}

// Mode 1 turns each block (re a..d, im a..d) into four interleaved values, at any 8-byte
// alignment of the destination; mode 0 copies bit for bit.
TEST(FftLargeAvx, ScatterRewritesQuadsIntoInterleavedValues) {
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    // The block packs its rows without gaps, 2 * cols doubles each, while array rows are 2 *
    // stride doubles apart. With stride different from cols, mixing up the two would misplace
    // every row after the first.
    const std::int64_t stride = 16, rows = 4, cols = 8;
    AlignedDoubles block(static_cast<std::size_t>(2 * rows * cols));
    for (std::int64_t i = 0; i < 2 * rows * cols; ++i) block.data()[i] = static_cast<double>(i) + 0.25;
    for (std::size_t offset : {0u, 1u, 2u}) {
        for (int mode : {0, 1}) {
            AlignedDoubles array(static_cast<std::size_t>(2 * stride * rows), offset);
            avx::fftScatterBlockAvx64(array.data(), block.data(), stride, rows, cols, mode);
            for (std::int64_t i = 0; i < rows; ++i) {
                for (std::int64_t e = 0; e < cols; ++e) {
                    const double* b = block.data() + 2 * i * cols;
                    const double* a = array.data() + 2 * (i * stride + e);
                    if (mode == 0) {
                        EXPECT_EQ(a[0], b[2 * e]);
                        EXPECT_EQ(a[1], b[2 * e + 1]);
                    } else {
                        // For i = 1 and e = 5, b starts at 16 and the real part is at 16 + 8 + 1,
                        // which holds 25.25. It must arrive at array index 2 * (16 + 5) = 42, with
                        // 29.25 from four places later beside it.
                        EXPECT_EQ(a[0], b[2 * g * (e / g) + e % g]);
                        EXPECT_EQ(a[1], b[2 * g * (e / g) + g + e % g]);
                    }
                }
            }
        }
    }
}

// The Avx leaves on bit-reversed input: the DFT in natural order in blocks of four, within
// 2 log2 n units of 2^-52 (relative RMS), the same bits at 32-, 16- and 8-byte alignment,
// and the inverse of the forward gives n times the input.
TEST(FftLargeAvx, LeavesGiveTheDftAtEverySize) {
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    for (int m = 11; m <= 17; ++m) {
        const std::size_t n = std::size_t(1) << m;
        std::vector<double> sine((n / 2) + 16);
        // The sine table must be filled first, because the twiddle table is built from it. The
        // same twiddle table then serves both directions.
        body::fftBuildSineTable64(m + 1, sine.data());
        AlignedDoubles table(2 * n + 8);
        body::fftBuildMediumTwiddles64<body::TraitsAvx>(m, body::SineTable{sine.data(), m + 1}, table.data());
        std::vector<ComplexL> u(n);
        std::mt19937_64 rng(60 + m);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (ComplexL& v : u) v = ComplexL(dist(rng), dist(rng));
        AlignedDoubles input(2 * n), work(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            // With m = 11, slot k = 1 takes u[1024]. The values are written interleaved here,
            // whereas the leaf leaves its result in blocks of four, so the output is read through
            // valueAt.
            const std::size_t j =
                static_cast<std::size_t>(body::reverseBits(static_cast<std::int64_t>(k), m));
            // The random values were drawn as doubles, so this cast is exact and the leaf and the
            // reference start from identical input.
            input.data()[2 * k] = static_cast<double>(u[j].real());
            input.data()[2 * k + 1] = static_cast<double>(u[j].imag());
        }
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n = 2^" << m << (inverse ? " inverse" : " forward"));
            std::vector<ComplexL> want(u);
            referenceFft(want, inverse ? 1 : -1);
            auto leaf = inverse ? avx::fftComplexLeafAvxInv64 : avx::fftComplexLeafAvxFwd64;
            AlignedDoubles aligned(2 * n);
            // The leaf transforms its data in place, so each run gets a fresh copy of input: n
            // values of 16 bytes.
            std::memcpy(aligned.data(), input.data(), 16 * n);
            leaf(aligned.data(), static_cast<std::int64_t>(n), table.data(),
                 reinterpret_cast<std::uint8_t*>(work.data()));
            long double num = 0, den = 0;
            for (std::size_t e = 0; e < n; ++e)
                num += std::norm(valueAt(aligned.data(), static_cast<std::int64_t>(e)) - want[e]),
                    den += std::norm(want[e]);
            // For m = 11 the limit is 22 units, a relative error of about 4.9e-15.
            EXPECT_LE(static_cast<double>(sqrtl(num / den) / 0x1p-52L), 2.0 * m);
            for (std::size_t offset : {1u, 2u}) {
                AlignedDoubles shifted(2 * n, offset);
                std::memcpy(shifted.data(), input.data(), 16 * n);
                leaf(shifted.data(), static_cast<std::int64_t>(n), table.data(),
                     reinterpret_cast<std::uint8_t*>(work.data()));
                // Comparing bytes is stricter than comparing values, since it also tells -0.0 from
                // 0.0. The work buffer still holds what earlier runs left there, so the result
                // must not depend on its contents either.
                EXPECT_EQ(std::memcmp(shifted.data(), aligned.data(), 16 * n), 0) << "offset " << offset;
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftlargeavxtest
