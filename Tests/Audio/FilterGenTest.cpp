// The filter generators against responses worked out independently here: cookbook and matched
// designs written out plainly in long double, evaluated as |H(e^jw)|.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/CDCDAWFilterWorkspace.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace kel;

namespace {

struct Values {
    CMap<CString, int32_t> names;
    double v[3] = {};
    Values(double f, double gainDb, double bw) {
        names.findOrInsert(CString("freq"))->value = 0;
        names.findOrInsert(CString("gain"))->value = 1;
        names.findOrInsert(CString("bw"))->value = 2;
        v[0] = f, v[1] = std::pow(10.0, gainDb / 20.0), v[2] = bw;
    }
    CAudioFilterGenParams params() const { return {&names, v, 3, nullptr}; }
};

template <class T>
T* makeGen(const char* attr, const char* value) {
    T* gen = new T();
    if (attr) {
        EXPECT_EQ(gen->setAttr(CString(attr), CString(value), true), nullptr);
    }
    if constexpr (std::is_same_v<T, CAudioFilterRBJGen>) {
        EXPECT_EQ(gen->setAttr(CString("is-type2"), CString("1"), true), nullptr);
    }
    EXPECT_EQ(gen->init(), nullptr);
    return gen;
}

long double magnitude(const CDCDAWStage& s, long double f, long double rate) {
    const long double w = 2 * 3.14159265358979323846L * f / rate;
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = z1 * z1;
    const auto num =
        (long double)s.coeffsA[0] + (long double)s.coeffsA[1] * z1 + (long double)s.coeffsA[2] * z2;
    const auto den = 1.0L + (long double)s.coeffsB[0] * z1 + (long double)s.coeffsB[1] * z2;
    return std::abs(num / den);
}

// Plain cookbook formulas (octave bandwidth, no bilinear correction).
void rbjReference(int type, long double f, long double G, long double B, long double rate,
                  long double out[5]) {
    const long double w0 = 2 * 3.14159265358979323846L * f / rate, s = std::sin(w0), c = std::cos(w0);
    const long double A = std::sqrt(G), alpha = s * std::sinh(std::log(2.0L) / 2 * B);
    const long double u = 2 * std::sqrt(A) * alpha;
    long double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case 0:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = b0, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 1:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = b0, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 4:
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case 7:
        b0 = A * ((A + 1) - (A - 1) * c + u), b1 = 2 * A * ((A - 1) - (A + 1) * c),
        b2 = A * ((A + 1) - (A - 1) * c - u);
        a0 = (A + 1) + (A - 1) * c + u, a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - u;
        break;
    default:
        b0 = A * ((A + 1) + (A - 1) * c + u), b1 = -2 * A * ((A - 1) + (A + 1) * c),
        b2 = A * ((A + 1) + (A - 1) * c - u);
        a0 = (A + 1) - (A - 1) * c + u, a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - u;
        break;
    }
    out[0] = b0 / a0, out[1] = b1 / a0, out[2] = b2 / a0, out[3] = a1 / a0, out[4] = a2 / a0;
}

} // namespace

TEST(FilterGen, RbjTypesMatchTheCookbookAtEveryRate) {
    const int types[] = {0, 1, 4, 7, 8};
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double freqs[] = {31.0, 1000.0, 8000.0, 20000.0};
    for (int type : types) {
        CAudioFilterRBJGen* gen = makeGen<CAudioFilterRBJGen>("type", std::to_string(type).c_str());
        for (double rate : rates)
            for (double f : freqs) {
                const Values values(f, 6.0, 1.5);
                CDCDAWKernelList list;
                gen->generate(list, values.params(), nullptr, rate);
                ASSERT_EQ(list.count(), 1);
                long double ref[5];
                rbjReference(type, f, values.v[1], 1.5, rate, ref);
                const CDCDAWStage& s = *list.stage(0);
                const double got[5] = {s.coeffsA[0], s.coeffsA[1], s.coeffsA[2], s.coeffsB[0], s.coeffsB[1]};
                for (int i = 0; i < 5; ++i)
                    EXPECT_NEAR(got[i], double(ref[i]), 1e-9) << type << " " << rate << " " << f;
                EXPECT_EQ(s.descriptor, nullptr);
            }
        gen->destroy();
    }
}

TEST(FilterGen, RbjAcceptsHalfTheRateAndGuardsDegenerateInputs) {
    CAudioFilterRBJGen* gen = makeGen<CAudioFilterRBJGen>("type", "0");
    CDCDAWKernelList list;
    gen->generate(list, Values(24000.0, 0.0, 1.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1);
    gen->generate(list, Values(24001.0, 0.0, 1.0).params(), nullptr, 48000.0);
    gen->generate(list, Values(0.0, 0.0, 1.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1);
    gen->destroy();
    CAudioFilterRBJGen* q = makeGen<CAudioFilterRBJGen>("is-q", "1");
    q->generate(list, Values(1000.0, 0.0, 0.0).params(), nullptr, 48000.0);
    EXPECT_EQ(list.count(), 1); // B = 0 as a Q: no stage, no NaN
    q->destroy();
}

TEST(FilterGen, MagnusPeakEdgeValues) {
    CAudioFilterMagnusGen* gen = makeGen<CAudioFilterMagnusGen>("type", "1");
    Values values(1000.0, 0.0, 1.0);
    values.v[1] = 2.0;
    CDCDAWKernelList list;
    gen->generate(list, values.params(), nullptr, 48000.0);
    ASSERT_EQ(list.count(), 1);
    const auto db = [&](double f) { return double(20 * std::log10(magnitude(*list.stage(0), f, 48000.0L))); };
    EXPECT_NEAR(db(1000.0), 20 * std::log10(2.0), 0.01);
    EXPECT_NEAR(db(1000.0 / std::sqrt(2.0)), 3.29, 0.05);
    EXPECT_NEAR(db(1e-3), 0.0, 1e-3);
    EXPECT_NEAR(db(24000.0), 0.0057, 0.002);
    gen->destroy();
}

TEST(FilterGen, FirstOrderAndHalfBandAndFir) {
    CAudioFilterLPHP1Gen* hp = makeGen<CAudioFilterLPHP1Gen>("type", "2");
    CDCDAWContext context;
    CDCDAWKernelList list;
    hp->generate(list, Values(1000.0, 0.0, 1.0).params(), &context, 48000.0);
    ASSERT_EQ(list.count(), 1);
    const CDCDAWStage& s = *list.stage(0);
    const long double w = 2 * 3.14159265358979323846L * 1000 / 48000;
    const std::complex<long double> z1 = std::polar(1.0L, -w);
    const auto h = ((long double)s.coeffsA[0] + (long double)s.coeffsA[1] * z1) /
                   (1.0L + (long double)s.coeffsB[0] * z1);
    EXPECT_NEAR(double(std::abs(h)), 0.7079457843841379, 1e-12);
    ASSERT_NE(s.descriptor, nullptr);
    EXPECT_EQ(s.descriptor->stateBytes, kDCDAWFirstOrderStateBytes);
    hp->destroy();

    CAudioFilterHBFGen* hbf = new CAudioFilterHBFGen();
    hbf->setAttr(
        CString("a"),
        CString("0.019747343511862459,0.165764431496057320,0.410524501083486150,0.716052980533127600"), true);
    hbf->setAttr(
        CString("b"),
        CString("0.076874187035829891,0.279173852149949330,0.555973057893185520,0.897254635373222920"), true);
    ASSERT_EQ(hbf->init(), nullptr);
    CDCDAWKernelList hl;
    hbf->generate(hl, Values(0, 0, 0).params(), &context, 48000.0);
    ASSERT_EQ(hl.count(), 1);
    EXPECT_EQ(hl.stage(0)->descriptor, dcdawIirKernels(&context, 4));
    EXPECT_EQ(hl.stage(0)->descriptor->stateBytes, 400);
    hbf->destroy();

    CAudioFilterFIRLPGen fir;
    CMap<CString, int32_t> names;
    names.findOrInsert(CString("length"))->value = 0;
    names.findOrInsert(CString("freq"))->value = 1;
    names.findOrInsert(CString("beta"))->value = 2;
    double v[3] = {0.015, 11025.0, 18.0};
    CDCDAWKernelList fl;
    fir.generate(fl, {&names, v, 3, nullptr}, &context, 44100.0);
    ASSERT_EQ(fl.count(), 1);
    EXPECT_EQ(fl.stage(0)->coeffsA.count(), 661);
    EXPECT_EQ(fl.latency, 330);
    v[1] = 0.0;
    fir.generate(fl, {&names, v, 3, nullptr}, &context, 44100.0);
    EXPECT_EQ(fl.count(), 1); // a cut-off of 0 Hz designs nothing
}
