// A stage list's response against what the IIR kernels really do: the generators run with a kernel
// context, an impulse goes through each stage's own init and processing kernels (in blocks, as the
// module runs them), and the spectrum of what comes out (a plain DFT in long double) must be the
// response, in magnitude and phase. This also holds the special biquad kernels, which rebuild the
// numerator from b0 (and b1), to the stages the generators make for them.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "DcdawTestSupport.h"
#include "FilterResponseSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace filterresponsetest {

using namespace kel;
using namespace filtertest;
using dcdawtest::KernelRig;

namespace {

// The impulse response of the stages as their kernels compute it, n samples in blocks of 256.
std::vector<double> kernelImpulse(const CDCDAWKernelList& list, double rate, int32_t n) {
    KernelRig rig;
    std::vector<double> signal(size_t(n), 0.0);
    signal[0] = 1.0;
    for (int32_t i = 0; i < list.count(); ++i) {
        const CDCDAWStage& stage = *list.stage(i);
        const CDCDAWKernelDesc* desc = stage.descriptor;
        EXPECT_NE(desc, nullptr);
        if (!desc) return {};
        std::vector<double> coefficients;
        for (int32_t k = 0; k < stage.coeffsA.count(); ++k) coefficients.push_back(stage.coeffsA[k]);
        for (int32_t k = 0; k < stage.coeffsB.count(); ++k) coefficients.push_back(stage.coeffsB[k]);
        double* state = rig.state(desc->stateBytes);
        rig.context.runSetupKernel(desc->init, int32_t(coefficients.size()), state, rig.buffer(coefficients),
                                   rate);
        for (int32_t at = 0; at < n; at += 256) {
            const int32_t len = std::min(256, n - at);
            double* in = rig.pool->acquire(len * 8);
            double* out = rig.pool->acquire(len * 8);
            std::memcpy(in, signal.data() + at, size_t(len) * 8);
            rig.context.runProcessKernel(desc->process, len, out, state, in);
            std::memcpy(signal.data() + at, out, size_t(len) * 8);
            CBlockBufferPool::release(in);
            CBlockBufferPool::release(out);
        }
    }
    return signal;
}

// Compares the list's response with the kernels' measured spectrum at a spread of frequencies.
void expectResponseIsMeasured(const CDCDAWKernelList& list, double f, double rate, const std::string& where) {
    const std::vector<double> h = kernelImpulse(list, rate, 8192);
    ASSERT_FALSE(h.empty()) << where;
    // The impulse response has died away: the spectrum of the truncated response is the filter's.
    double tail = 0.0;
    for (size_t i = h.size() - 256; i < h.size(); ++i) tail = std::max(tail, std::fabs(h[i]));
    ASSERT_LT(tail, 1e-14) << where;
    for (double at :
         {0.0, f / 3, f / std::sqrt(2.0), f, f * 1.3, std::min(3 * f, 0.45 * rate), 0.37 * rate, rate / 2}) {
        const std::complex<double> measured(dft(h, at, rate));
        const std::complex<double> expected = list.transfer(at, rate);
        const CKernelResponse r = list.response(at, rate);
        EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-9 * std::max(1.0, std::abs(expected)))
            << where << " at " << at << " Hz: measured " << measured << ", response " << expected;
        EXPECT_DOUBLE_EQ(r.magnitude, std::abs(expected)) << where;
        EXPECT_DOUBLE_EQ(r.phase, std::arg(expected)) << where;
    }
}

} // namespace

TEST(FilterResponse, CookbookDesignsAreWhatTheKernelsDo) {
    struct Setting {
        double f, rate, gainDb, bw;
    };
    const Setting settings[] = {{1000.0, 48000.0, 9.0, 0.8}, {9000.0, 44100.0, -12.0, 0.6}};
    for (BwMode mode : {BwMode::kOctaves, BwMode::kOctavesCorrected, BwMode::kQ, BwMode::kGainQ})
        for (int type = 0; type <= 10; ++type)
            for (bool inverted : {false, true}) {
                if (inverted && type > 1) continue;
                auto* gen = makeRbj(type, mode, inverted);
                for (const Setting& s : settings) {
                    CDCDAWContext context;
                    CDCDAWKernelList list;
                    gen->generate(list, BandValues(s.f, s.gainDb, s.bw).params(), &context, s.rate);
                    const std::string where = std::string(modeName(mode)) + ", type " + std::to_string(type) +
                                              (inverted ? " inverted" : "") + ", " + std::to_string(s.f) +
                                              " Hz";
                    // The radius all-pass takes "gain" as its radius here, which +9 dB puts outside.
                    if (list.count() == 0 && type == int(CRBJDesign::kAllPassRadius) &&
                        mode == BwMode::kGainQ)
                        continue;
                    ASSERT_EQ(list.count(), 1) << where;
                    expectResponseIsMeasured(list, s.f, s.rate, where);
                }
                gen->destroy();
            }
}

TEST(FilterResponse, MatchedAndFirstOrderDesignsAreWhatTheKernelsDo) {
    const auto make = [](auto* gen, const char* type) {
        EXPECT_EQ(gen->setAttr(CString("type"), CString(type), true), nullptr);
        EXPECT_EQ(gen->init(), nullptr);
        return static_cast<CAudioFilterGen*>(gen);
    };
    for (int type = 0; type <= 5; ++type) {
        CAudioFilterGen* gen = make(new CAudioFilterMagnusGen(), std::to_string(type).c_str());
        for (double f : {1000.0, 15000.0}) {
            CDCDAWContext context;
            CDCDAWKernelList list;
            gen->generate(list, BandValues(f, 7.0, 1.2).params(), &context, 48000.0);
            ASSERT_EQ(list.count(), 1) << type;
            expectResponseIsMeasured(list, f, 48000.0, "matched type " + std::to_string(type));
        }
        gen->destroy();
    }
    for (const char* type : {"0", "1", "2"}) {
        CAudioFilterGen* gen = make(new CAudioFilterLPHP1Gen(), type);
        CDCDAWContext context;
        CDCDAWKernelList list;
        gen->generate(list, BandValues(2500.0, 0.0, 1.0).params(), &context, 44100.0);
        ASSERT_EQ(list.count(), 1) << type;
        expectResponseIsMeasured(list, 2500.0, 44100.0, std::string("one-pole type ") + type);
        gen->destroy();
    }
}

TEST(FilterResponse, HalfBandPairIsWhatItsKernelDoesAndPowerComplementary) {
    // The product's 8th-order pair. Its two all-pass chains make H(z) and H(-z) power complementary:
    // |H(f)|^2 + |H(rate/2 - f)|^2 = 1, so DC passes whole and Nyquist not at all.
    auto* gen = new CAudioFilterHBFGen();
    gen->setAttr(
        CString("a"),
        CString("0.019747343511862459,0.165764431496057320,0.410524501083486150,0.716052980533127600"), true);
    gen->setAttr(
        CString("b"),
        CString("0.076874187035829891,0.279173852149949330,0.555973057893185520,0.897254635373222920"), true);
    ASSERT_EQ(gen->init(), nullptr);
    CDCDAWContext context;
    CDCDAWKernelList list;
    gen->generate(list, BandValues(0.0, 0.0, 0.0).params(), &context, 96000.0);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.stage(0)->form, CDCDAWStageForm::kHalfBand);
    expectResponseIsMeasured(list, 24000.0, 96000.0, "half-band");
    EXPECT_NEAR(list.response(0.0, 96000.0).magnitude, 1.0, 1e-12);
    EXPECT_NEAR(list.response(48000.0, 96000.0).magnitude, 0.0, 1e-12);
    for (double f = 0.0; f <= 48000.0; f += 1500.0) {
        const double a = list.response(f, 96000.0).magnitude,
                     b = list.response(48000.0 - f, 96000.0).magnitude;
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-12) << f;
    }
    gen->destroy();
}

TEST(FilterResponse, EmptyListsAndStagesPassEverything) {
    CDCDAWKernelList list;
    const CKernelResponse r = list.response(1000.0, 48000.0);
    EXPECT_EQ(r.magnitude, 1.0);
    EXPECT_EQ(r.phase, 0.0);
    // A FIR stage is its taps over 1: a pure delay of two samples is e^(-2jw).
    CDCDAWStage* delay = list.addStage();
    delay->coeffsA.setCount(3);
    delay->coeffsA[0] = 0.0, delay->coeffsA[1] = 0.0, delay->coeffsA[2] = 1.0;
    const double w = 2 * 3.141592653589793 * 3000.0 / 48000.0;
    EXPECT_NEAR(std::abs(list.transfer(3000.0, 48000.0) - std::polar(1.0, -2 * w)), 0.0, 1e-15);
}

} // namespace filterresponsetest
