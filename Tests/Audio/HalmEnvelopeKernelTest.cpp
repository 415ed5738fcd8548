// The envelope kernel, which batches its square roots and divisions, against the detector written
// out sample by sample in plain double arithmetic. Both do the same IEEE operations per sample, so
// they agree to a few ulps (relative) at most; any slip in how the batched stages line up (a
// sample read a step early or late, a short last step, a state not carried between calls) shows
// up as a difference of whole percent.
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Processes/CModHalmEnvEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace halmenvelopekerneltest {

using kel::CHalmEnvState;

namespace {

constexpr double kUlps = 4.0;

// One sample at a time: powers, their ratio, its smoothing, the target, the envelope.
void plainEnvelope(CHalmEnvState& s, bool inverted, const double* x0, const double* x1, double* out,
                   int32_t n) {
    constexpr double floor = 1e-10;
    for (int32_t i = 0; i < n; ++i) {
        const double s0 = x0[i] * x0[i], s1 = x1[i] * x1[i];
        s.b0 += s.kR * (s0 - s.b0);
        s.b1 += s.kR * (s1 - s.b1);
        s.a0 += (s0 > s.a0 ? s.kA : s.kR) * (s0 - s.a0);
        s.a1 += (s1 > s.a1 ? s.kA : s.kR) * (s1 - s.a1);
        const double r = s.b1 < s.b0 ? std::sqrt(s.a1 * s.b1 / ((s.a0 + floor) * (s.b0 + floor)))
                                     : std::sqrt(s.a0 * s.b0 / ((s.a1 + floor) * (s.b1 + floor)));
        s.ratio += (r > s.ratio ? s.kER : s.kEA) * (r - s.ratio);
        const double h = 2.0 * s.dyn * (1.0 - s.ratio);
        const double e = 24.0 / (h * h * h * h + 3.0 * h * h * h + 6.0 * h * h + 12.0 * h + 24.0);
        s.envelope += (e > s.envelope ? s.kER : s.kEA) * (e - s.envelope);
        out[i] = inverted ? 1.0 - s.envelope : s.envelope;
    }
}

bool closeInUlps(double a, double b) {
    return std::fabs(a - b) <=
           kUlps * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(a), std::fabs(b));
}

// Noise whose level jumps every few hundred samples, with stretches of silence, and a second port
// that is sometimes louder and sometimes quieter, so both ports take the lead and the floor is hit.
std::vector<double> noise(std::mt19937& rng, int32_t n, double levelBias) {
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<double> x(static_cast<size_t>(n));
    double level = 0.5;
    for (int32_t i = 0; i < n; ++i) {
        if (i % 300 == 0) {
            const int p = pick(rng);
            level = p == 0 ? 0.0 : std::pow(10.0, -double(p) + levelBias);
        }
        x[size_t(i)] = level * uni(rng);
    }
    return x;
}

CHalmEnvState startState(double dyn) {
    CHalmEnvState s;
    s.kA = 0.0131, s.kR = 0.000654, s.kEA = 0.0636,
    s.kER = 0.00652; // about 5 ms, 100 ms, 1 ms, 10 ms at 48 kHz
    s.dyn = dyn;
    return s;
}

void expectSameState(const CHalmEnvState& a, const CHalmEnvState& b) {
    EXPECT_TRUE(closeInUlps(a.b0, b.b0) && closeInUlps(a.b1, b.b1) && closeInUlps(a.a0, b.a0) &&
                closeInUlps(a.a1, b.a1));
    EXPECT_TRUE(closeInUlps(a.ratio, b.ratio)) << a.ratio << " vs " << b.ratio;
    EXPECT_TRUE(closeInUlps(a.envelope, b.envelope)) << a.envelope << " vs " << b.envelope;
}

} // namespace

TEST(HalmEnvelopeKernel, MatchesThePlainFormulaOverBlocksOfEveryShape) {
    // Block lengths around the kernel's step sizes, odd ones, one sample, and long blocks; several
    // calls in a row so the state carried between calls is checked too.
    const int32_t lengths[] = {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 48, 49, 64, 100, 511, 512, 1024, 4097};
    struct Case {
        bool inverted;
        bool samePort;
        double dyn;
    };
    const Case cases[] = {{false, false, 1.0},
                          {true, false, 1.0},
                          {false, true, 1.0},
                          {false, false, 0.35},
                          {true, false, 2.5}};
    std::mt19937 rng(20261212);
    for (const Case& c : cases) {
        for (int32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "n " << n << " inverted " << c.inverted << " same port "
                                            << c.samePort << " dyn " << c.dyn);
            const int32_t calls = 4;
            const std::vector<double> x0 = noise(rng, n * calls, 0.0);
            const std::vector<double> x1 = c.samePort ? x0 : noise(rng, n * calls, 0.3);
            CHalmEnvState fast = startState(c.dyn), plain = startState(c.dyn);
            std::vector<double> outFast(size_t(n * calls)), outPlain(size_t(n * calls));
            for (int32_t k = 0; k < calls; ++k) {
                const size_t at = size_t(k * n);
                kel::runHalmEnvelope(fast, c.inverted, x0.data() + at, x1.data() + at, outFast.data() + at,
                                     n);
                plainEnvelope(plain, c.inverted, x0.data() + at, x1.data() + at, outPlain.data() + at, n);
            }
            int32_t bad = 0;
            for (size_t i = 0; i < outFast.size(); ++i) {
                // Inverted output is 1 - E, whose rounding is in ulps of 1, not of the (possibly tiny)
                // result.
                const double fa = outFast[i], fb = outPlain[i];
                const bool ok = c.inverted
                                    ? std::fabs(fa - fb) <= kUlps * std::numeric_limits<double>::epsilon()
                                    : closeInUlps(fa, fb);
                if (!ok && bad++ < 3) ADD_FAILURE() << "sample " << i << ": " << fa << " vs " << fb;
            }
            EXPECT_EQ(bad, 0);
            expectSameState(fast, plain);
        }
    }
}

TEST(HalmEnvelopeKernel, NothingToDoLeavesTheStateAlone) {
    CHalmEnvState s = startState(1.0);
    s.b0 = 0.3, s.ratio = 0.7, s.envelope = 0.6;
    const double x = 0.5;
    double out = -1.0;
    kel::runHalmEnvelope(s, false, &x, &x, &out, 0);
    EXPECT_EQ(out, -1.0);
    EXPECT_EQ(s.b0, 0.3);
    EXPECT_EQ(s.ratio, 0.7);
    EXPECT_EQ(s.envelope, 0.6);
}

namespace {

// A signal that makes every comparison of the detector go both ways and hits its corners: equal
// samples that tie the followers, exact zeros, subnormals, and (when asked) an infinity and a NaN
// that make the state non-finite part-way through.
std::vector<double> hostile(std::mt19937& rng, int32_t n, bool nonFinite) {
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        switch ((i / 37) % 5) {
        case 0:
            x[size_t(i)] = uni(rng);
            break;
        case 1:
            x[size_t(i)] = 0.0;
            break;
        case 2:
            x[size_t(i)] = 4.9e-320 * uni(rng);
            break;
        case 3:
            x[size_t(i)] = 0.1;
            break; // a constant that the followers converge on
        default:
            x[size_t(i)] = 0.3 * uni(rng) + (i % 2 ? 1.0 : -1.0);
            break;
        }
    }
    if (nonFinite && n > 5) {
        x[size_t(n / 3)] = std::numeric_limits<double>::infinity();
        x[size_t(2 * n / 3)] = std::numeric_limits<double>::quiet_NaN();
    }
    return x;
}

// Equal bits, except that any two NaNs are the same: when both operands of an addition are NaN
// the processor returns one of them, and which one (its sign, its payload) depends on the
// operand order the compiler chose, which it may swap for a commutative operation.
bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Turns the vector executors off for its lifetime.
struct PlainPathOnly {
    PlainPathOnly() { kel::dcdawSetVectorExecutors(false); }
    ~PlainPathOnly() { kel::dcdawSetVectorExecutors(true); }
};

} // namespace

// The stepped kernel is what the product runs; the per-sample kernel behind the switch is the
// reference. They must agree bit for bit in every output and in the state they leave, whatever the
// block length and however the calls are cut.
TEST(HalmEnvelopeKernel, SteppedKernelGivesThePlainKernelsBits) {
    const int32_t lengths[] = {1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 49, 50, 511, 512, 4096};
    struct Case {
        const char* name;
        bool inverted;
        bool samePort;
        bool hostileSignal;
        bool nonFinite;
        double dyn;
    };
    const Case cases[] = {
        {"noise", false, false, false, false, 1.0},          {"inverted", true, false, false, false, 1.0},
        {"same port", false, true, false, false, 1.0},       {"dyn 0", false, false, false, false, 0.0},
        {"dyn 10", true, false, false, false, 10.0},         {"corners", false, false, true, false, 1.0},
        {"corners same port", true, true, true, false, 2.0}, {"non-finite", false, false, true, true, 1.0},
    };
    std::mt19937 rng(58);
    for (const Case& c : cases) {
        for (int32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << c.name << ", n " << n);
            const int32_t calls = 3;
            const int32_t total = n * calls;
            const std::vector<double> x0 =
                c.hostileSignal ? hostile(rng, total, c.nonFinite) : noise(rng, total, 0.0);
            const std::vector<double> x1 =
                c.samePort ? x0 : (c.hostileSignal ? hostile(rng, total, false) : noise(rng, total, 0.3));
            CHalmEnvState fast = startState(c.dyn), plain = startState(c.dyn);
            std::vector<double> outFast(size_t(total), -7.0), outPlain(size_t(total), -7.0);
            ASSERT_TRUE(kel::dcdawVectorExecutors());
            for (int32_t k = 0; k < calls; ++k) {
                const size_t at = size_t(k * n);
                kel::runHalmEnvelope(fast, c.inverted, x0.data() + at, x1.data() + at, outFast.data() + at,
                                     n);
                PlainPathOnly off;
                kel::runHalmEnvelope(plain, c.inverted, x0.data() + at, x1.data() + at, outPlain.data() + at,
                                     n);
            }
            int32_t bad = 0;
            for (size_t i = 0; i < outFast.size(); ++i) {
                if (!sameBits(outFast[i], outPlain[i]) && bad++ < 3)
                    ADD_FAILURE() << "sample " << i << ": " << outFast[i] << " vs " << outPlain[i];
            }
            EXPECT_EQ(bad, 0);
            EXPECT_TRUE(sameBits(fast.b0, plain.b0) && sameBits(fast.b1, plain.b1) &&
                        sameBits(fast.a0, plain.a0) && sameBits(fast.a1, plain.a1) &&
                        sameBits(fast.ratio, plain.ratio) && sameBits(fast.envelope, plain.envelope));
        }
    }
}

} // namespace halmenvelopekerneltest
