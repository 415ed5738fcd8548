// The IIR kernels against filters evaluated independently: the biquad difference equation
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 and the one-pole recursion in long double, the half-band
// as two chains of all-pass sections y = a x + x[-2] - a y[-2] in long double, and the glide
// law 0.5 +- 0.5 cos(pi k / N) from the cosine itself. The kernels step the cosine by a two-term
// recurrence whose rounding grows along a glide, to some 1e-11 after 1,200 samples: glide curves
// are checked to kGlideTolerance.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"

#include "DcdawTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace iirkerneltest {

using namespace kel;
using dcdawtest::KernelRig;

namespace {

std::vector<double> noise(int32_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(size_t(n), 0.0);
    for (double& x : v) x = dist(gen);
    return v;
}

// One stage in a rig: its descriptor, state and coefficient buffers.
struct Stage {
    Stage(KernelRig& r, int32_t key, const std::vector<double>& coefs, double rate)
        : rig(r), desc(dcdawIirKernels(&r.context, key)), count(int32_t(coefs.size())), rate(rate) {
        state = rig.state(desc->stateBytes);
        coefBuffer = rig.buffer(count);
        setCoefs(coefs);
        rig.context.runSetupKernel(desc->init, count, state, coefBuffer, rate);
    }
    void setCoefs(const std::vector<double>& coefs) {
        for (int32_t i = 0; i < count; ++i) coefBuffer[i] = coefs[size_t(i)];
    }
    void update(const std::vector<double>& coefs) {
        setCoefs(coefs);
        rig.context.runSetupKernel(desc->update, count, state, coefBuffer, rate);
    }
    // Runs the samples through in blocks of the given lengths (cycled), returns the output.
    std::vector<double> run(const std::vector<double>& x, const std::vector<int32_t>& blocks = {512}) {
        const int32_t n = int32_t(x.size());
        double* in = rig.buffer(x);
        double* out = rig.buffer(n);
        int32_t at = 0;
        for (size_t b = 0; at < n; ++b) {
            const int32_t len = std::min(blocks[b % blocks.size()], n - at);
            // The block's own buffers, as the graph hands them over.
            double* bin = rig.pool->acquire(len * 8);
            double* bout = rig.pool->acquire(len * 8);
            std::memcpy(bin, in + at, size_t(len) * 8);
            rig.context.runProcessKernel(desc->process, len, bout, state, bin);
            std::memcpy(out + at, bout, size_t(len) * 8);
            CBlockBufferPool::release(bin);
            CBlockBufferPool::release(bout);
            at += len;
        }
        return std::vector<double>(out, out + n);
    }

    KernelRig& rig;
    const CDCDAWKernelDesc* desc;
    int32_t count;
    double rate;
    double* state;
    double* coefBuffer;
};

// The biquad's difference equation in long double.
std::vector<double> biquadReference(const std::vector<double>& c, const std::vector<double>& x) {
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const long double v = c[0] * (long double)x[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = double(v);
    }
    return y;
}

double maxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// The glide's weight of the new filter at sample k of N: 0.5 - 0.5 cos(pi k / N).
long double newWeight(int32_t k, int32_t n) {
    return 0.5L - 0.5L * std::cos(3.14159265358979323846264338327950288L * k / n);
}

const int32_t kProcessKeys[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::vector<double> coefsFor(int32_t key) {
    if (key <= kDCDAWKeyHalfBandLast) {
        std::vector<double> c;
        for (int32_t i = 0; i < 2 * key; ++i) c.push_back(0.05 + 0.9 * ((i * 37) % 19) / 19.0);
        return c;
    }
    if (key == kDCDAWKeyLowPass1 || key == kDCDAWKeyHighPass1 || key == kDCDAWKeyHighPass1Gain)
        return {0.0, -1.8, -0.9};
    return {0.2, 0.4, 0.2, -0.6, 0.25};
}

constexpr double kGlideTolerance = 1e-10;

} // namespace

// Each biquad form with coefficients that satisfy its relation between b0, b1 and b2, against the
// full difference equation.
TEST(IirBiquad, EachFormMatchesTheDifferenceEquation) {
    struct Case {
        int32_t key;
        std::vector<double> coefs; // b0, b1, b2, a1, a2
    };
    const double b0 = 0.0200833656;
    const Case cases[] = {
        {kDCDAWKeyBiquad, {1.2, -1.7, 0.65, -1.75, 0.81}}, // a peak-like section
        {kDCDAWKeyBiquad, {0.3, 0.0, -0.3, 0.2, 0.4}},     // both kinds of feedback sign
        {kDCDAWKeyBiquadLowPass, {b0, 2 * b0, b0, -1.5610180758, 0.6413515381}},
        {kDCDAWKeyBiquadHighPass, {0.8, -1.6, 0.8, -1.5610180758, 0.6413515381}},
        {kDCDAWKeyBiquadBandPass, {0.17, 0.0, -0.17, -1.4, 0.66}},
        {kDCDAWKeyBiquadNotch, {0.9, -1.55, 0.9, -1.55, 0.8}},
    };
    const std::vector<double> x = noise(3000, 7);
    for (const Case& c : cases) {
        KernelRig rig;
        Stage s(rig, c.key, c.coefs, 48000.0);
        const std::vector<double> y = s.run(x, {512, 17, 1, 300});
        EXPECT_LT(maxAbsDiff(y, biquadReference(c.coefs, x)), 1e-12) << c.key;
    }
}

TEST(IirBiquad, GlideLengthIs25MillisecondsRoundedHalfUp) {
    EXPECT_EQ(dcdawBiquadGlideLength(44100.0), 1103);
    EXPECT_EQ(dcdawBiquadGlideLength(48000.0), 1200);
    EXPECT_EQ(dcdawFirstOrderGlideLength(44100.0), 662);
    EXPECT_EQ(dcdawFirstOrderGlideLength(48000.0), 720);
    // A rate that would give no glide at all still lands an update, after one sample.
    EXPECT_EQ(dcdawBiquadGlideLength(0.0), 1);
    EXPECT_EQ(dcdawBiquadGlideLength(std::nan("")), 1);
}

// Pure gains make the glide visible: from y = x to y = 2x, lane A runs A + 2B and lane B 1, so
// a constant input of 1 gives A + B (A + 2B) for N samples and then exactly 2.
TEST(IirBiquad, AGlideFollowsTheRaisedCosineForExactlyNSamples) {
    for (const auto& [rate, n] : {std::pair{44100.0, 1103}, std::pair{48000.0, 1200}}) {
        KernelRig rig;
        Stage s(rig, kDCDAWKeyBiquad, {1, 0, 0, 0, 0}, rate);
        s.update({2, 0, 0, 0, 0});
        const std::vector<double> y = s.run(std::vector<double>(size_t(n) + 300, 1.0), {256, 3});
        int32_t gliding = 0;
        double worst = 0;
        for (int32_t k = 0; k < int32_t(y.size()); ++k) {
            if (y[size_t(k)] != 2.0) ++gliding;
            if (k < n) {
                const long double b = newWeight(k, n);
                const long double a = 1 - b;
                worst = std::max(worst, double(std::fabs(y[size_t(k)] - (a + b * (a + 2 * b)))));
            }
        }
        EXPECT_EQ(gliding, n) << rate;
        EXPECT_LT(worst, kGlideTolerance) << rate;
        EXPECT_EQ(y[0], 1.0);
    }
}

// Updates during a glide neither restart it nor start more than one further glide, towards the
// latest coefficients.
TEST(IirBiquad, UpdatesDuringAGlideQueueExactlyOneFollowUpGlide) {
    const int32_t n = 1200;
    KernelRig rig;
    Stage s(rig, kDCDAWKeyBiquad, {1, 0, 0, 0, 0}, 48000.0);
    std::vector<double> y;
    s.update({2, 0, 0, 0, 0});
    auto more = [&](int32_t count) {
        const std::vector<double> part = s.run(std::vector<double>(size_t(count), 1.0), {64});
        y.insert(y.end(), part.begin(), part.end());
    };
    more(100);
    s.update({3, 0, 0, 0, 0});
    more(100);
    s.update({4, 0, 0, 0, 0}); // replaces 3
    more(3 * n + 500);
    double worst = 0;
    for (int32_t k = 0; k < 3 * n + 700; ++k) {
        long double expect;
        if (k < n) { // 1 -> 2, undisturbed by the updates at 100 and 200
            const long double b = newWeight(k, n), a = 1 - b;
            expect = a + b * (a + 2 * b);
        } else if (k < 2 * n) { // 2 -> 4: lane B runs 2, lane A 2A + 4B
            const long double b = newWeight(k - n, n), a = 1 - b;
            expect = a * 2 + b * (2 * a + 4 * b);
        } else {
            expect = 4;
        }
        worst = std::max(worst, double(std::fabs(y[size_t(k)] - expect)));
    }
    EXPECT_LT(worst, kGlideTolerance);
    for (int32_t k = 2 * n; k < 3 * n + 700; ++k) ASSERT_EQ(y[size_t(k)], 4.0) << k;
}

// With the old coefficients handed over again, the two lanes run the same filter and the output
// is the steady filter's, up to rounding.
TEST(IirBiquad, EqualCoefficientsLeaveTheOutputUnchanged) {
    for (int32_t key : {11, 12, 13, 14, 15}) {
        const std::vector<double> c =
            key == kDCDAWKeyBiquad        ? std::vector<double>{1.2, -1.7, 0.65, -1.75, 0.81}
            : key == kDCDAWKeyBiquadNotch ? std::vector<double>{0.9, -1.55, 0.9, -1.55, 0.8}
                                          : std::vector<double>{0.3, 0.6, 0.3, -1.2, 0.5};
        const std::vector<double> x = noise(6000, 3);
        KernelRig rig;
        Stage steady(rig, key, c, 44100.0);
        Stage retuned(rig, key, c, 44100.0);
        const std::vector<double> expect = steady.run(x);
        std::vector<double> y;
        for (int32_t at = 0; at < 6000; at += 500) {
            retuned.update(c);
            const std::vector<double> part =
                retuned.run(std::vector<double>(x.begin() + at, x.begin() + at + 500), {128});
            y.insert(y.end(), part.begin(), part.end());
        }
        EXPECT_LT(maxAbsDiff(y, expect), 1e-12) << key;
    }
}

// After a glide the filter is the new one: its response to a fresh impulse (long after the glide,
// when the old state has decayed) is the new difference equation's.
TEST(IirBiquad, AfterTheGlideTheNewCoefficientsRun) {
    const std::vector<double> oldC = {0.2, 0.4, 0.2, -0.6, 0.25};
    const std::vector<double> newC = {1.2, -1.7, 0.65, -1.75, 0.81};
    KernelRig rig;
    Stage s(rig, kDCDAWKeyBiquad, oldC, 48000.0);
    s.run(noise(700, 5));
    s.update(newC);
    s.run(std::vector<double>(1200 + 20000, 0.0)); // the glide, then silence to decay
    std::vector<double> impulse(400, 0.0);
    impulse[0] = 1.0;
    EXPECT_LT(maxAbsDiff(s.run(impulse), biquadReference(newC, impulse)), 1e-12);
}

TEST(IirKernels, AZeroFrameCallChangesNothing) {
    for (int32_t key : kProcessKeys) {
        KernelRig rig;
        Stage s(rig, key, coefsFor(key), 44100.0);
        s.run(noise(300, 11));
        std::vector<double> c = coefsFor(key);
        c[0] *= 0.5;
        s.update(c); // mid-glide for the gliding kinds
        s.run(noise(50, 12));
        const int32_t words = s.desc->stateBytes / 8;
        const std::vector<double> before(s.state, s.state + words);
        double* out = rig.buffer(4);
        out[0] = 123.0;
        double* in = rig.buffer({1.0, 1.0, 1.0, 1.0});
        rig.context.runProcessKernel(s.desc->process, 0, out, s.state, in);
        EXPECT_EQ(std::memcmp(before.data(), s.state, size_t(words) * 8), 0) << key;
        EXPECT_EQ(out[0], 123.0) << key;
    }
}

// Any split of a stream into blocks, glides across block ends included, gives the same samples.
TEST(IirKernels, BlockSplitsGiveTheSameSamples) {
    const std::vector<double> x = noise(3001, 21);
    for (int32_t key : kProcessKeys) {
        auto stream = [&](const std::vector<int32_t>& blocks) {
            KernelRig rig;
            Stage s(rig, key, coefsFor(key), 44100.0);
            std::vector<double> y = s.run(std::vector<double>(x.begin(), x.begin() + 1001), blocks);
            std::vector<double> c = coefsFor(key);
            c[0] *= 0.5;
            s.update(c);
            const std::vector<double> rest = s.run(std::vector<double>(x.begin() + 1001, x.end()), blocks);
            y.insert(y.end(), rest.begin(), rest.end());
            return y;
        };
        const std::vector<double> whole = stream({4096});
        EXPECT_EQ(stream({1, 2, 3, 5, 7, 11, 13}), whole) << key;
        EXPECT_EQ(stream({1}), whole) << key;
    }
}

TEST(IirKernels, OutputMayBeTheInputBuffer) {
    const std::vector<double> x = noise(700, 31);
    for (int32_t key : kProcessKeys) {
        KernelRig rigA;
        Stage a(rigA, key, coefsFor(key), 44100.0);
        const std::vector<double> expect = a.run(x, {700});
        KernelRig rigB;
        Stage b(rigB, key, coefsFor(key), 44100.0);
        double* buf = rigB.buffer(x);
        rigB.context.runProcessKernel(b.desc->process, 700, buf, b.state, buf);
        EXPECT_EQ(std::vector<double>(buf, buf + 700), expect) << key;
    }
}

// ---- One-pole filters ---------------------------------------------------------------------------

TEST(IirOnePole, TheThreeFormsMatchTheRecursion) {
    // c = (c0, c1, c2): k = 1 + c2, g = c1 / c2.
    const std::vector<double> c = {0.0, -0.45, -0.85};
    const long double k = 1 + (long double)c[2];
    const long double g = (long double)c[1] / c[2];
    const std::vector<double> x = noise(2000, 41);
    for (int32_t key : {kDCDAWKeyLowPass1, kDCDAWKeyHighPass1, kDCDAWKeyHighPass1Gain}) {
        KernelRig rig;
        Stage s(rig, key, c, 48000.0);
        const std::vector<double> y = s.run(x, {100, 3});
        long double state = 0;
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            state += k * (x[i] - state);
            const long double expect = key == kDCDAWKeyLowPass1    ? state
                                       : key == kDCDAWKeyHighPass1 ? x[i] - state
                                                                   : g * (x[i] - state);
            worst = std::max(worst, double(std::fabs(y[i] - expect)));
        }
        EXPECT_LT(worst, 1e-13) << key;
    }
}

// With c2 = -1 the smoothing factor is 0, the low-pass state stays 0, and the gain form outputs
// g x: a glide of g from 1 to 2 (c1 from -1 to -2) shows as 1 + B for N samples, then 2. A second
// and third update during the glide queue one follow-up glide to the latest gain.
TEST(IirOnePole, TheGainGlidesOver15MillisecondsAndQueuesOneFollowUp) {
    for (const auto& [rate, n] : {std::pair{44100.0, 662}, std::pair{48000.0, 720}}) {
        KernelRig rig;
        Stage s(rig, kDCDAWKeyHighPass1Gain, {0.0, -1.0, -1.0}, rate);
        s.update({0.0, -2.0, -1.0});
        std::vector<double> y = s.run(std::vector<double>(50, 1.0));
        s.update({0.0, -3.0, -1.0});
        s.update({0.0, -4.0, -1.0});
        const std::vector<double> rest = s.run(std::vector<double>(size_t(3 * n), 1.0), {100});
        y.insert(y.end(), rest.begin(), rest.end());
        double worst = 0;
        int32_t firstGlide = 0;
        for (int32_t k = 0; k < int32_t(y.size()); ++k) {
            long double expect;
            if (k < n) {
                expect = 1 + newWeight(k, n);
                if (y[size_t(k)] != 2.0) ++firstGlide;
            } else if (k < 2 * n) {
                expect = 2 + 2 * newWeight(k - n, n);
            } else {
                expect = 4;
                ASSERT_EQ(y[size_t(k)], 4.0) << k;
            }
            worst = std::max(worst, double(std::fabs(y[size_t(k)] - expect)));
        }
        EXPECT_EQ(firstGlide, n) << rate;
        EXPECT_LT(worst, kGlideTolerance) << rate;
    }
}

// The low-pass glides its smoothing factor without a second lane: k = A k_old + B k_new.
TEST(IirOnePole, TheLowPassGlidesItsSmoothingFactor) {
    const int32_t n = 720;
    KernelRig rig;
    Stage s(rig, kDCDAWKeyLowPass1, {0.0, 0.0, -0.9}, 48000.0); // k = 0.1
    s.update({0.0, 0.0, -0.5});                                 // k = 0.5
    const std::vector<double> x = noise(n + 200, 51);
    const std::vector<double> y = s.run(x, {333});
    long double state = 0;
    double worst = 0;
    for (int32_t i = 0; i < n + 200; ++i) {
        const long double b = i < n ? newWeight(i, n) : 1.0L;
        const long double k = (1 - b) * 0.1L + b * 0.5L;
        state += k * (x[size_t(i)] - state);
        worst = std::max(worst, double(std::fabs(y[size_t(i)] - state)));
    }
    EXPECT_LT(worst, kGlideTolerance);
}

// ---- Half-band filters --------------------------------------------------------------------------

TEST(IirHalfBand, OrderTwoImpulseResponse) {
    const double a1 = 0.3, b1 = 0.7;
    KernelRig rig;
    Stage s(rig, 1, {a1, b1}, 44100.0);
    std::vector<double> impulse(6, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = s.run(impulse, {1});
    EXPECT_DOUBLE_EQ(y[0], 0.5 * a1);
    EXPECT_DOUBLE_EQ(y[1], 0.5 * b1);
    EXPECT_DOUBLE_EQ(y[2], 0.5 * (1 - a1 * a1));
    EXPECT_DOUBLE_EQ(y[3], 0.5 * (1 - b1 * b1));
    EXPECT_DOUBLE_EQ(y[4], 0.5 * (-a1 * (1 - a1 * a1)));
}

// Every order against two chains of all-pass sections y = a x + x[-2] - a y[-2] in long double,
// combined as 0.5 (A(z^2) + z^-1 B(z^2)); the impulse response sums to the gain at 0 Hz (1) and,
// with alternating signs, to the gain at half the rate (0).
TEST(IirHalfBand, EveryOrderMatchesTheAllPassPair) {
    for (int32_t n = 1; n <= 8; ++n) {
        const std::vector<double> c = coefsFor(n);
        KernelRig rig;
        Stage s(rig, n, c, 44100.0);
        std::vector<double> x = noise(1500, 60 + uint32_t(n));
        x[0] = 1.0;
        const std::vector<double> y = s.run(x, {333, 1, 64});

        auto chain = [&](int32_t first, const std::vector<double>& in) {
            std::vector<long double> u(in.begin(), in.end());
            for (int32_t i = 0; i < n; ++i) {
                const long double a = c[size_t(first + i)];
                std::vector<long double> v(u.size());
                for (size_t t = 0; t < u.size(); ++t) {
                    const long double u2 = t >= 2 ? u[t - 2] : 0, v2 = t >= 2 ? v[t - 2] : 0;
                    v[t] = a * u[t] + u2 - a * v2;
                }
                u = v;
            }
            return u;
        };
        const std::vector<long double> ya = chain(0, x), yb = chain(n, x);
        double worst = 0;
        for (size_t t = 0; t < x.size(); ++t) {
            const long double expect = 0.5L * (ya[t] + (t >= 1 ? yb[t - 1] : 0));
            worst = std::max(worst, double(std::fabs(y[t] - expect)));
        }
        EXPECT_LT(worst, 1e-12) << n;

        std::vector<double> impulse(20000, 0.0);
        impulse[0] = 1.0;
        KernelRig rig2;
        Stage fresh(rig2, n, c, 44100.0);
        const std::vector<double> h = fresh.run(impulse);
        long double dc = 0, nyquist = 0;
        for (size_t t = 0; t < h.size(); ++t) {
            dc += h[t];
            nyquist += (t % 2 ? -1 : 1) * (long double)h[t];
        }
        EXPECT_NEAR(double(dc), 1.0, 1e-9) << n;
        EXPECT_NEAR(double(nyquist), 0.0, 1e-9) << n;
    }
}

// The half-band's update is its init: new coefficients restart the filter from silence.
TEST(IirHalfBand, AnUpdateRestartsFromSilence) {
    KernelRig rig;
    Stage s(rig, 3, coefsFor(3), 44100.0);
    s.run(noise(101, 71));
    std::vector<double> c = coefsFor(3);
    c[1] = 0.25;
    s.update(c);
    KernelRig rig2;
    Stage fresh(rig2, 3, c, 44100.0);
    const std::vector<double> x = noise(500, 72);
    EXPECT_EQ(s.run(x), fresh.run(x));
}

} // namespace iirkerneltest
