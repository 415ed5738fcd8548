// The Avx variant's medium orders (8 to 16) against a scalar model of its arithmetic: the same
// pass plan, the same operations on the same values in the same order, one point at a time,
// written out plainly from the formulas. The vector code may move its data however it likes,
// but every result must keep the model's bits, in both directions, with and without scaling,
// at every placement and in both of the variant's forms. The model reads only the record's
// tables (their values are the accuracy tests' concern) and works out the bit reversal itself.
#include "FFT/FftSpecReal64.h"
#include "FFT/FftVariantTraits.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

namespace kel::test::fftavxorder {
namespace {

using Traits = fftimpl::body128::TraitsAvx; // the pass plan only: constants, no vector code

struct Cx {
    double re, im;
};

// The butterflies of one direction; rho is the quarter turn (-i forward, +i inverse).
template <bool Inverse>
struct Model {
    static Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
    static Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
    static Cx addRho(Cx a, Cx d) {
        return Inverse ? Cx{a.re - d.im, a.im + d.re} : Cx{a.re + d.im, a.im - d.re};
    }
    static Cx subRho(Cx a, Cx d) {
        return Inverse ? Cx{a.re + d.im, a.im - d.re} : Cx{a.re - d.im, a.im + d.re};
    }

    // x times the table value (c, s) = (cos, -sin), or times its conjugate.
    static Cx twiddle(Cx x, double c, double s) {
        if (Inverse) return {x.re * c + x.im * s, x.im * c - x.re * s};
        return {x.re * c - x.im * s, x.im * c + x.re * s};
    }

    // Inputs by residue, outputs in natural order.
    static void dft4(Cx* z) {
        const Cx t0 = add(z[0], z[2]), t1 = sub(z[0], z[2]), t2 = add(z[1], z[3]), d = sub(z[1], z[3]);
        z[0] = add(t0, t2), z[1] = addRho(t1, d), z[2] = sub(t0, t2), z[3] = subRho(t1, d);
    }

    // Two 4-point DFTs of the even and odd inputs, the odd outputs turned by an eighth, a
    // quarter and three eighths.
    static void dft8(Cx* z) {
        Cx e[4] = {z[0], z[2], z[4], z[6]}, o[4] = {z[1], z[3], z[5], z[7]};
        dft4(e), dft4(o);
        const double h = 0.70710678118654757;
        const Cx r1 = addRho(o[1], o[1]), r3 = subRho(o[3], o[3]);
        o[1] = {r1.re * h, r1.im * h};
        o[3] = {r3.re * -h, r3.im * -h};
        z[0] = add(e[0], o[0]), z[4] = sub(e[0], o[0]);
        z[1] = add(e[1], o[1]), z[5] = sub(e[1], o[1]);
        z[2] = addRho(e[2], o[2]), z[6] = subRho(e[2], o[2]);
        z[3] = add(e[3], o[3]), z[7] = sub(e[3], o[3]);
    }

    static void dft(Cx* z, int R) { R == 4 ? dft4(z) : dft8(z); }

    // The position, in spans, of the leg of residue l.
    static int legSlot(int R, int l) {
        return R == 4 ? (l & 1) * 2 + (l >> 1) : (l & 1) * 4 + (l & 2) + (l >> 2);
    }

    // Decimation in time: a first pass without twiddles on bit-reversed starts, then the later
    // passes, each reading its records (per four butterflies: for each leg l >= 1, four cosines
    // and four negated sines) in sequence from the twiddle table.
    static std::vector<Cx> complexFft(const std::vector<Cx>& x, const double* tw) {
        const std::int64_t M = static_cast<std::int64_t>(x.size());
        const int R1 = Traits::firstRadix(M);
        const std::int64_t span = M / R1;
        const int bits = std::countr_zero(static_cast<std::uint64_t>(span));
        std::vector<Cx> a(x.size());
        for (std::int64_t s = 0; s < span; ++s) {
            std::int64_t j = 0;
            for (int b = 0; b < bits; ++b) j |= ((s >> b) & 1) << (bits - 1 - b);
            Cx z[8];
            for (int k = 0; k < R1; ++k) z[k] = x[j + k * span];
            dft(z, R1);
            for (int k = 0; k < R1; ++k) a[R1 * s + k] = z[k];
        }
        for (std::int64_t d = R1; d < M;) {
            const int R = Traits::laterRadix(M, d);
            const std::int64_t recordDoubles = 8 * (R - 1);
            for (std::int64_t base = 0; base < M; base += R * d) {
                for (std::int64_t j = 0; j < d; ++j) {
                    const double* rec = tw + (j / 4) * recordDoubles;
                    Cx z[8];
                    z[0] = a[base + j];
                    for (int l = 1; l < R; ++l) {
                        const double c = rec[8 * (l - 1) + j % 4], s = rec[8 * (l - 1) + 4 + j % 4];
                        z[l] = twiddle(a[base + j + legSlot(R, l) * d], c, s);
                    }
                    dft(z, R);
                    for (int k = 0; k < R; ++k) a[base + j + k * d] = z[k];
                }
            }
            tw += (d / 4) * recordDoubles;
            d *= R;
        }
        return a;
    }
};

// The split table's value pair of bin k (1 <= k <= M/2): blocks of two x then two y.
void tableOf(const double* t, std::int64_t k, double& x, double& y) {
    const std::int64_t b = (k - 1) / 2, lane = (k - 1) % 2;
    x = t[4 * b + lane], y = t[4 * b + 2 + lane];
}

std::vector<double> modelForward(const std::vector<double>& in, const FftSpecReal64& r) {
    const std::int64_t M = static_cast<std::int64_t>(in.size() / 2);
    std::vector<Cx> z(static_cast<std::size_t>(M));
    std::memcpy(z.data(), in.data(), 8 * in.size());
    std::vector<Cx> Z = Model<false>::complexFft(z, r.twiddleTable);
    if (r.scaleForward)
        for (Cx& v : Z) v = {v.re * r.scaleFactor, v.im * r.scaleFactor};
    // The split of each bin pair (k, M - k), with A = cos/2 and B = (1 - sin)/2 from the table:
    // T1 = A(b + d) + B(a - c), T2 = B(b + d) - A(a - c); X(k) = (c + T1, T2 - d),
    // X(M - k) = (a - T1, T2 - b). The middle bin is its own partner: the back value stays.
    std::vector<Cx> X(static_cast<std::size_t>(M));
    X[0] = {Z[0].re + Z[0].im, Z[0].re - Z[0].im};
    for (std::int64_t k = 1; k <= M / 2; ++k) {
        double A, B;
        tableOf(r.splitForward, k, A, B);
        const Cx f = Z[k], bk = Z[M - k];
        const double v = f.im + bk.im, u = f.re - bk.re;
        const double T1 = A * v + B * u, T2 = B * v - A * u;
        X[k] = {bk.re + T1, T2 - bk.im};
        X[M - k] = {f.re - T1, T2 - f.im};
    }
    std::vector<double> out(in.size());
    std::memcpy(out.data(), X.data(), 8 * out.size());
    return out;
}

std::vector<double> modelInverse(const std::vector<double>& in, const FftSpecReal64& r) {
    const std::int64_t M = static_cast<std::int64_t>(in.size() / 2);
    std::vector<Cx> X(static_cast<std::size_t>(M));
    std::memcpy(X.data(), in.data(), 8 * in.size());
    // The merge of each bin pair, with (C, S) = (cos, -sin): U1 = S(a - c) - C(b + d),
    // U2 = C(a - c) + S(b + d); 2Z(k) = ((a + c) + U1, U2 + (b - d)), 2Z(M - k) = ((a + c) - U1,
    // U2 - (b - d)).
    std::vector<Cx> Z(static_cast<std::size_t>(M));
    Z[0] = {X[0].re + X[0].im, X[0].re - X[0].im};
    for (std::int64_t k = 1; k <= M / 2; ++k) {
        double C, S;
        tableOf(r.splitInverse, k, C, S);
        const Cx f = X[k], bk = X[M - k];
        const double u = f.re - bk.re, v = f.im + bk.im, s = f.re + bk.re, w = f.im - bk.im;
        const double U1 = S * u - C * v, U2 = C * u + S * v;
        Z[k] = {s + U1, U2 + w};
        Z[M - k] = {s - U1, U2 - w};
    }
    std::vector<Cx> z = Model<true>::complexFft(Z, r.twiddleTable);
    if (r.scaleInverse)
        for (Cx& v : z) v = {v.re * r.scaleFactor, v.im * r.scaleFactor};
    std::vector<double> out(in.size());
    std::memcpy(out.data(), z.data(), 8 * out.size());
    return out;
}

bool sameBits(const double* a, const double* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    return true;
}

// Both forms of the Avx variant that this processor runs: the 256-bit one wherever there is
// AVX, the 512-bit one where there is AVX-512 F, DQ and VL too.
std::vector<const VecVariantTable*> avxForms() {
    std::vector<const VecVariantTable*> forms;
    const auto v = runnableVariants();
    if (std::find(v.begin(), v.end(), &vecVariantAvx) == v.end()) return forms;
    forms.push_back(&vecVariantAvx);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        forms.push_back(&vecVariantAvx512);
    return forms;
}

// Out of place at a 64-byte boundary, 16 bytes past one (the passes then run on the work
// buffer), 8 bytes past one; in place at a boundary and 16 bytes past one.
struct Placement {
    std::size_t offset;
    bool inPlace;
};
constexpr Placement kPlacements[] = {{0, false}, {16, false}, {8, false}, {0, true}, {16, true}};

TEST(FftAvxOperationOrder, MediumOrdersGiveTheScalarModelsBits) {
    const auto forms = avxForms();
    if (forms.empty()) GTEST_SKIP() << "the processor has no AVX";
    for (int order = 8; order <= 16; ++order) {
        for (std::int32_t flag : {fftNoScale, fftScaleInverseByN, fftScaleBySqrtN}) {
            for (const VecVariantTable* t : forms) {
                std::int32_t specBytes = 0, initBytes = 0, workBytes = 0;
                ASSERT_EQ(t->getSizeReal64(order, flag, 0, &specBytes, &initBytes, &workBytes), vecOk);
                std::vector<std::uint8_t> spec(static_cast<std::size_t>(specBytes)),
                    init(static_cast<std::size_t>(initBytes) + 1), work(static_cast<std::size_t>(workBytes));
                FftSpecReal64* r = nullptr;
                ASSERT_EQ(t->initReal64(&r, order, flag, 0, spec.data(), init.data()), vecOk);
                const std::size_t n = std::size_t(1) << order;
                std::mt19937_64 rng(static_cast<unsigned>(order * 16 + flag));
                std::uniform_real_distribution<double> dist(-1.0, 1.0);
                std::vector<double> x(n);
                for (double& v : x) v = dist(rng);
                for (bool inverse : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << t->name << ", order " << order << ", flag " << flag
                                                      << (inverse ? ", inverse" : ", forward"));
                    const std::vector<double> want = inverse ? modelInverse(x, *r) : modelForward(x, *r);
                    for (const Placement& p : kPlacements) {
                        GuardedBlock dst(8 * n, p.offset);
                        double* out = reinterpret_cast<double*>(dst.data());
                        if (p.inPlace) std::memcpy(out, x.data(), 8 * n);
                        const double* in = p.inPlace ? out : x.data();
                        const VecStatus st = inverse ? t->inversePermToReal64(in, out, r, work.data())
                                                     : t->forwardRealToPerm64(in, out, r, work.data());
                        ASSERT_EQ(st, vecOk);
                        EXPECT_TRUE(sameBits(out, want.data(), n))
                            << "offset " << p.offset << (p.inPlace ? ", in place" : "");
                        EXPECT_TRUE(dst.guardsIntact());
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace kel::test::fftavxorder
