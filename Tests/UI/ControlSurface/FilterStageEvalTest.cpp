// Stage evaluation of the response curves against a long-double reference of |B(e^jw)|^2 /
// |A(e^jw)|^2 written here from the transfer function, the FIR chunking over worker threads, and
// the trigonometric tables' reuse.
#include "Audio/Filters/CDCDAWKernelList.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "UI/ControlSurface/CFilterResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace filterstageevaltest {

namespace {

using namespace kel;
using cld = std::complex<long double>;

struct StageCoeffs {
    std::vector<double> b; // numerator b0..b(n-1)
    std::vector<double> a; // denominator a1..am (leading 1 implicit)
};

// The names cross over here: coeffsA takes the numerator, which StageCoeffs calls b, and coeffsB
// takes the denominator, which it calls a. Swapping them would test the inverse filter.
CDCDAWStage makeStage(const StageCoeffs& c) {
    CDCDAWStage s;
    for (double v : c.b) s.coeffsA.add(v);
    for (double v : c.a) s.coeffsB.add(v);
    return s;
}

// Sums both polynomials term by term in powers of e^-jw, so the expected value shares no code with
// CFilterResponse. For {0.3, 0.3} over {-0.4} at w = 0 the sums are 0.6 and 1 - 0.4 = 0.6, which
// gives 1.
long double referenceMagSq(const StageCoeffs& c, long double w) {
    const cld z1 = std::polar(1.0L, -w);
    cld num = 0.0L, zk = 1.0L;
    for (double v : c.b) {
        num += (long double)v * zk;
        zk *= z1;
    }
    cld den = 1.0L;
    // The denominator already holds its implicit leading 1, so its first listed coefficient
    // belongs to z^-1 and the power restarts there, not at 1.
    zk = z1;
    for (double v : c.a) {
        den += (long double)v * zk;
        zk *= z1;
    }
    return std::norm(num) / std::norm(den);
}

// A resonant peaking biquad, a one-pole low-pass, short FIR filters and a higher-order stage.
const std::vector<StageCoeffs>& stageTable() {
    static const std::vector<StageCoeffs> table = {
        {{1.0203, -1.8852, 0.8830}, {-1.8852, 0.9033}},
        {{0.2929, 0.5858, 0.2929}, {0.0, 0.1716}},
        {{0.3, 0.3}, {-0.4}},
        {{1.0, -0.9}, {0.95}},
        {{0.25, 0.5, 0.25}, {}},
        {{0.1, -0.2, 0.35, 0.5, 0.35, -0.2, 0.1}, {}},
        {{0.01, 0.02, 0.03, 0.05, 0.08, 0.11, 0.13, 0.14, 0.13, 0.11, 0.08, 0.05, 0.03, 0.02, 0.01, 0.005},
         {}},
        {{0.2, 0.1, -0.05, 0.3, 0.02}, {-0.5, 0.25, -0.1}},
    };
    return table;
}

TEST(FilterStageEvalTest, singlePointsMatchTheReference) {
    CFilterResponse fr;
    // Near 0 the terms of a low-frequency biquad almost cancel: the first stage's numerator sums
    // to 1.0203 - 1.8852 + 0.8830 = 0.0181. The smallest angles therefore show lost precision
    // first.
    const double omegas[] = {1e-4, 0.01, 0.3, 1.0, 1.7, 2.5, 3.1};
    for (size_t s = 0; s < stageTable().size(); ++s) {
        const CDCDAWStage stage = makeStage(stageTable()[s]);
        for (double w : omegas) {
            double magSq = 0.0, dB = 0.0;
            // The true flag makes the stage overwrite the outputs. Multiplied into the initial
            // 0.0, the result would stay 0.
            fr.addStageResponse(stage, &magSq, &dB, 1, true, w, 1.0);
            const long double ref = referenceMagSq(stageTable()[s], w);
            // Dividing by the reference makes the tolerance relative, so strongly attenuated
            // points are held as tightly as loud ones.
            EXPECT_NEAR(magSq / double(ref), 1.0, 1e-12) << "stage " << s << " w " << w;
            EXPECT_NEAR(dB, double(10.0L * std::log10(ref)), 1e-10) << "stage " << s << " w " << w;
        }
    }
}

TEST(FilterStageEvalTest, gridPointsMatchTheReferenceAndLaterStagesFold) {
    CFilterResponse fr;
    const int32_t t = 200;
    const double w0 = 2.0 * M_PI * 20.0 / 48000.0;
    // Point i lies at w0 * r^i. Here pi / w0 is 1200, so r is about 1.036 and the last point, i =
    // 199, stays one step below pi.
    const double r = std::pow(M_PI / w0, 1.0 / t);
    std::vector<double> magSq(t), dB(t);
    for (size_t s = 0; s < stageTable().size(); ++s) {
        const CDCDAWStage stage = makeStage(stageTable()[s]);
        // Only stage 0 overwrites the arrays. Each later stage multiplies into magSq and adds to
        // dB, so the order of this loop matters for the flag but not for the expected product.
        fr.addStageResponse(stage, magSq.data(), dB.data(), t, s == 0, w0, r);
    }
    for (int32_t i = 0; i < t; ++i) {
        const long double w = (long double)w0 * std::pow((long double)r, (long double)i);
        long double ref = 1.0L;
        for (const StageCoeffs& c : stageTable()) ref *= referenceMagSq(c, w);
        EXPECT_NEAR(magSq[i] / double(ref), 1.0, 1e-11) << i;
        EXPECT_NEAR(dB[i], double(10.0L * std::log10(ref)), 1e-9) << i;
    }
}

// Exact zeros and poles on the unit circle stay finite: each stage is held to [1e-200, 1e200].
TEST(FilterStageEvalTest, zerosAndPolesOnTheUnitCircleAreLimited) {
    CFilterResponse fr;
    const double w = 0.5;
    struct Case {
        const char* what;
        StageCoeffs c;
        double omega;
        // The limits of 1e-200 and 1e200 in squared magnitude are 10 * log10 of them in decibels:
        // -2000 and 2000. Zero over zero is expected at the lower limit.
        double dB;
    } cases[] = {
        {"notch", {{1.0, -2.0 * std::cos(w), 1.0}, {-1.8 * std::cos(w), 0.81}}, w, -2000.0},
        {"FIR taps 1, -1 at 0", {{1.0, -1.0}, {}}, 0.0, -2000.0},
        {"pole at z = 1", {{1.0, 0.0}, {-1.0}}, 0.0, 2000.0},
        {"biquad pole at z = 1", {{1.0, 0.0, 0.0}, {-2.0, 1.0}}, 0.0, 2000.0},
        {"zero over zero", {{1.0, -1.0}, {-1.0}}, 0.0, -2000.0},
    };
    for (const Case& c : cases) {
        const CDCDAWStage stage = makeStage(c.c);
        double magSq = 0.0, dB = 0.0;
        fr.addStageResponse(stage, &magSq, &dB, 1, true, c.omega, 1.0);
        EXPECT_DOUBLE_EQ(dB, c.dB) << c.what;
        // The same on a grid whose point 0 is the critical angle (the FIR one through chunks).
        std::vector<double> gm(40, 7.0), gd(40, 7.0);
        // With a ratio of 1.0 all 40 points share the critical angle, so each must reach the
        // limit. A point left unwritten would still show the 7.0 it was filled with.
        fr.addStageResponse(stage, gm.data(), gd.data(), 40, true, c.omega, 1.0);
        for (int32_t i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(gd[i], c.dB) << c.what << " " << i;
    }
}

// A stage without coefficients must fold as a factor of 1 and 0 dB. The outputs start at 5 and 3
// so that both a reset and a zero product would show.
TEST(FilterStageEvalTest, emptyNumeratorIsUnity) {
    CFilterResponse fr;
    CDCDAWStage stage;
    double magSq = 5.0, dB = 3.0;
    fr.addStageResponse(stage, &magSq, &dB, 1, false, 0.3, 1.0);
    EXPECT_DOUBLE_EQ(magSq, 5.0);
    EXPECT_DOUBLE_EQ(dB, 3.0);
}

TEST(FilterStageEvalTest, workerCountFollowsTheProcessorCount) {
    const struct {
        // The pairs pin the edges: no worker up to 2 processors, the first at 3, and the ceiling
        // of 8 reached at 22, with 21 still giving 7.
        int32_t processors, workers;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {6, 2}, {8, 2}, {11, 4}, {21, 7}, {22, 8}, {64, 8}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CFilterResponse::firWorkerCount(c.processors), c.workers) << c.processors;
}

class FirWorkersTest : public ::testing::Test {
protected:
    // The pool's settings are static and outlive the fixture, so a count set by run() would
    // otherwise carry over into later tests.
    void TearDown() override {
        CWorkerThreadPool::setWorkerCount(0);
        CWorkerThreadPool::releaseIdleThreads();
    }
    // Folds one stage into 1.0 and 0 dB, the neutral values, so the result is that stage's own
    // response. The pool is set before the response object exists. The grid runs from 0.002 to
    // just under 3.0 radians, below pi.
    std::vector<double> run(int32_t processors, const CDCDAWStage& stage, int32_t t,
                            std::vector<double>& dB) {
        CWorkerThreadPool::setWorkerCount(processors);
        CFilterResponse fr;
        std::vector<double> magSq(t, 1.0);
        dB.assign(t, 0.0);
        fr.addStageResponse(stage, magSq.data(), dB.data(), t, false, 0.002, std::pow(1500.0, 1.0 / t));
        return magSq;
    }
};

TEST_F(FirWorkersTest, shortGridsFillEveryPointOnce) {
    // A single tap of 2 has the squared magnitude 4 at every angle, so a skipped point would keep
    // its starting 1.
    StageCoeffs gain{{2.0}, {}};
    const CDCDAWStage stage = makeStage(gain);
    for (int32_t processors : {1, 22}) {
        for (int32_t t : {2, 5, 31, 33}) {
            std::vector<double> dB;
            const std::vector<double> magSq = run(processors, stage, t, dB);
            for (int32_t i = 0; i < t; ++i) {
                // Folding twice would give 16.
                EXPECT_DOUBLE_EQ(magSq[i], 4.0) << processors << " " << t << " " << i;
                EXPECT_NEAR(dB[i], 20.0 * std::log10(2.0), 1e-12);
            }
        }
    }
}

TEST_F(FirWorkersTest, resultsAreBitIdenticalWithZeroTwoAndEightWorkers) {
    StageCoeffs taps;
    for (int32_t k = 0; k < 1023; ++k) taps.b.push_back(std::sin(0.37 * k) / (1.0 + 0.01 * k));
    const CDCDAWStage stage = makeStage(taps);
    const int32_t t = 1500;
    std::vector<double> dB0, dB2, dB8;
    const std::vector<double> m0 = run(1, stage, t, dB0);
    // By the worker count table above, 6 processors give 2 workers and 22 give 8, while the first
    // run has none.
    const std::vector<double> m2 = run(6, stage, t, dB2);
    const std::vector<double> m8 = run(22, stage, t, dB8);
    // Comparing bytes allows no rounding difference at all, so the way points are split among
    // threads must not change the arithmetic of any point.
    EXPECT_EQ(std::memcmp(m0.data(), m2.data(), t * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(m0.data(), m8.data(), t * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(dB0.data(), dB8.data(), t * sizeof(double)), 0);
    // And the chunked evaluation is right, not only repeatable.
    const double r = std::pow(1500.0, 1.0 / t);
    // Every 97th point gives 16 samples, since each reference value walks through all 1023 taps.
    for (int32_t i = 0; i < t; i += 97) {
        const long double ref = referenceMagSq(taps, 0.002L * std::pow((long double)r, (long double)i));
        EXPECT_NEAR(m8[i] / double(ref), 1.0, 1e-8) << i;
    }
}

TEST(FilterStageEvalTest, trigTablesAreRebuiltOnlyForANewGrid) {
    CFilterResponse fr;
    const CDCDAWStage stage = makeStage(stageTable()[0]);
    std::vector<double> m(100), d(100);
    fr.addStageResponse(stage, m.data(), d.data(), 100, true, 0.01, 1.05);
    // Only the fold flag differs from the first call, so the tables are reused. The calls that
    // follow change the start angle, the ratio and the count one at a time, and each change must
    // cause one rebuild.
    fr.addStageResponse(stage, m.data(), d.data(), 100, false, 0.01, 1.05);
    EXPECT_EQ(fr.trigTableBuilds(), 1);
    fr.addStageResponse(stage, m.data(), d.data(), 100, false, 0.02, 1.05);
    EXPECT_EQ(fr.trigTableBuilds(), 2);
    fr.addStageResponse(stage, m.data(), d.data(), 100, false, 0.02, 1.04);
    EXPECT_EQ(fr.trigTableBuilds(), 3);
    fr.addStageResponse(stage, m.data(), d.data(), 50, false, 0.02, 1.04);
    EXPECT_EQ(fr.trigTableBuilds(), 4);
    EXPECT_EQ(fr.trigTables().count, 50);
    // The single exact point uses no table.
    fr.addStageResponse(stage, m.data(), d.data(), 1, false, 0.5, 1.0);
    EXPECT_EQ(fr.trigTableBuilds(), 4);
    // The tables must still describe the 50-point grid after the single-point call. Entry 49 is
    // its last angle, 0.02 * 1.04^49, about 0.137, and cos2 holds the cosine of twice that.
    EXPECT_NEAR(fr.trigTables().cos2[49], std::cos(2.0 * 0.02 * std::pow(1.04, 49)), 1e-12);
}

} // namespace

} // namespace filterstageevaltest
