// The equaliser's filter types as the product defines them: every selection of "audio.halmfilters"
// reaches its generator and makes the stages its type promises; serial generators and generator
// arrays on small trees of their own.
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include "ProductTreeSupport.h"

#include <cmath>
#include <complex>
#include <memory>

namespace filtertypetabletest {

using namespace audiotest;

namespace {

struct Band {
    CMap<CString, int32_t> names;
    double v[3] = {};
    Band(double f, double gainDb, double bw) {
        names.findOrInsert(CString("freq"))->value = 0;
        names.findOrInsert(CString("gain"))->value = 1;
        names.findOrInsert(CString("bw"))->value = 2;
        v[0] = f, v[1] = std::pow(10.0, gainDb / 20.0), v[2] = bw;
    }
    CAudioFilterGenParams params() const { return {&names, v, 3, nullptr}; }
};

// The frequency (Hz) whose zeros a notch stage places on the unit circle: b1/b0 = -2 cos w.
double notchFrequency(const CDCDAWStage& s, double rate) {
    return std::acos(-s.coeffsA[1] / s.coeffsA[0] / 2) * rate / (2 * 3.141592653589793);
}

} // namespace

TEST(FilterTypeTable, EverySelectionMapsToItsGenerator) {
    ProductTree tree;
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    struct Row {
        const char* shown;
        const char* generator;
        int stages; // at 1 kHz, 48 kHz
    };
    const Row rows[] = {
        {"Off", "audio.flt.bypass", 0},
        {"Peaking", "audio.flt.peak_magnusB", 1},
        {"Peaking Inv", "audio.flt.peak_magnusB", 1},
        {"Peaking Hrm", "audio.flt.peak_magnusB", 1},
        {"Peaking Plain", "audio.flt.peak_magnusB", 1},
        {"Lo-shelf", "audio.flt.ls_rbj2", 1},
        {"Hi-shelf", "audio.flt.hs_rbj2", 1},
        {"Lo-pass 12", "audio.flt.lp2_rbj2", 1},
        {"Hi-pass 12", "audio.flt.hp2_rbj2", 1},
        {"Lo-pass 24", "audio.flt.lp4_lr_bw2", 2},
        {"Hi-pass 24", "audio.flt.hp4_lr_bw2", 2},
        {"Notch", "audio.flt.notch_rbj2", 1},
        {"Notch 4", "audio.flt.notch_rbj2_4", 4},
        {"Notch 8", "audio.flt.notch_rbj2_8", 8},
        {"Peaking 4", "audio.flt.peak_magnusB_4", 4},
        {"Peaking 8", "audio.flt.peak_magnusB_8", 8},
        {"Bandpass", "audio.flt.bp2_magnusA", 1},
        {"Lo-pass 6", "audio.flt.lp1", 1},
        {"Hi-pass 6", "audio.flt.hp1g", 1},
    };
    ASSERT_EQ(array->count(), 19);
    for (int32_t i = 0; i < 19; ++i) {
        const Row& row = rows[i];
        auto* expected = tree.find<CAudioFilterGen>(row.generator);
        EXPECT_EQ(array->getGen(i), expected) << row.shown;
        if (!expected) continue;
        const Band band(1000.0, 6.0, 1.0);
        CDCDAWKernelList list;
        expected->generate(list, band.params(), nullptr, 48000.0);
        EXPECT_EQ(list.count(), row.stages) << row.shown;
        EXPECT_EQ(list.latency, 0) << row.shown;
    }
    // Inside the parameter's range but without an item: no generator, so the band passes through.
    EXPECT_EQ(array->getGen(19), nullptr);
    EXPECT_EQ(array->getGen(20), nullptr);
    EXPECT_EQ(array->getGen(-1), nullptr);
}

TEST(FilterTypeTable, SelectionsMakeTheStagesTheirTypesPromise) {
    ProductTree tree;
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    const Band band(1000.0, 6.0, 1.0);
    const auto make = [&](int32_t index, CDCDAWKernelList& list, double rate = 48000.0) {
        array->getGen(index)->generate(list, band.params(), nullptr, rate);
    };
    // The four peaking selections make one and the same stage.
    CDCDAWKernelList peak;
    make(1, peak);
    for (int32_t i : {2, 3, 4}) {
        CDCDAWKernelList other;
        make(i, other);
        ASSERT_EQ(other.count(), 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(other.stage(0)->coeffsA[k], peak.stage(0)->coeffsA[k]);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(other.stage(0)->coeffsB[k], peak.stage(0)->coeffsB[k]);
    }
    // Lo-pass 24 and Hi-pass 24 are exactly the 12 dB stage twice.
    for (auto [single, twice] : {std::pair{7, 9}, std::pair{8, 10}}) {
        CDCDAWKernelList one, two;
        make(single, one);
        make(twice, two);
        ASSERT_EQ(one.count(), 1);
        ASSERT_EQ(two.count(), 2);
        for (int32_t s = 0; s < 2; ++s)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(two.stage(s)->coeffsA[k], one.stage(0)->coeffsA[k]);
    }
    // Harmonic notches sit at 1..n times the band frequency.
    CDCDAWKernelList notches;
    make(13, notches);
    ASSERT_EQ(notches.count(), 8);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_NEAR(notchFrequency(*notches.stage(k), 48000.0), 1000.0 * (k + 1), 1e-6);
}

TEST(FilterTypeTable, SelectionsHaveTheResponsesTheirNamesPromise) {
    // Each filter type's response as the editor's graph evaluates it (stages made without a
    // context): the levels the type's name promises at 1 kHz / 48 kHz, +6 dB, 1 octave.
    ProductTree tree;
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    const double rate = 48000.0, f = 1000.0, nyquist = rate / 2;
    const Band band(f, 6.0, 1.0);
    const double G = band.v[1];
    // A 12 dB/octave pass at its corner: the prototype's Q, 1 / (2 sinh(ln 2 / 2 * bw)).
    const double cornerQ = 1 / (2 * std::sinh(std::log(2.0) / 2));
    struct Point {
        int32_t index;
        const char* shown;
        double at, level, tolerance;
    };
    const Point points[] = {
        {1, "Peaking", f, G, 1e-3},
        {1, "Peaking", 0.0, 1.0, 1e-9},
        {4, "Peaking Plain", f, G, 1e-3},
        {5, "Lo-shelf", 0.0, G, 1e-9},
        {5, "Lo-shelf", f, std::sqrt(G), 1e-9},
        {5, "Lo-shelf", nyquist, 1.0, 1e-9},
        {6, "Hi-shelf", 0.0, 1.0, 1e-9},
        {6, "Hi-shelf", f, std::sqrt(G), 1e-9},
        {6, "Hi-shelf", nyquist, G, 1e-9},
        {7, "Lo-pass 12", 0.0, 1.0, 1e-9},
        {7, "Lo-pass 12", f, cornerQ, 1e-9},
        {7, "Lo-pass 12", nyquist, 0.0, 1e-9},
        {8, "Hi-pass 12", 0.0, 0.0, 1e-9},
        {8, "Hi-pass 12", f, cornerQ, 1e-9},
        {8, "Hi-pass 12", nyquist, 1.0, 1e-9},
        {9, "Lo-pass 24", f, cornerQ * cornerQ, 1e-9},
        {10, "Hi-pass 24", f, cornerQ * cornerQ, 1e-9},
        {11, "Notch", f, 0.0, 1e-9},
        {11, "Notch", 0.0, 1.0, 1e-9},
        {13, "Notch 8", 3 * f, 0.0, 1e-9},
        {13, "Notch 8", 8 * f, 0.0, 1e-9},
        {16, "Bandpass", f, G, 1e-3},
        {16, "Bandpass", 0.0, 0.0, 1e-9},
        {17, "Lo-pass 6", f, 1 / std::sqrt(2.0), 1e-9},
        {17, "Lo-pass 6", 0.0, 1.0, 1e-9},
        {18, "Hi-pass 6", f, 0.7079457843841379, 1e-12},
        {18, "Hi-pass 6", 0.0, 0.0, 1e-9},
    };
    for (const Point& p : points) {
        CDCDAWKernelList list;
        array->getGen(p.index)->generate(list, band.params(), nullptr, rate);
        EXPECT_NEAR(list.response(p.at, rate).magnitude, p.level, p.tolerance * std::max(1.0, p.level))
            << p.shown << " at " << p.at << " Hz";
    }
    // Lo-pass 24 is Lo-pass 12 twice, in phase as well.
    CDCDAWKernelList twelve, twentyFour;
    array->getGen(7)->generate(twelve, band.params(), nullptr, rate);
    array->getGen(9)->generate(twentyFour, band.params(), nullptr, rate);
    for (double at : {100.0, 1000.0, 5000.0}) {
        const std::complex<double> h = twelve.transfer(at, rate);
        EXPECT_NEAR(std::abs(twentyFour.transfer(at, rate) - h * h), 0.0, 1e-12) << at;
    }
}

TEST(FilterTypeTable, HarmonicSeriesStopAboveHalfTheRate) {
    ProductTree tree;
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    struct Case {
        int32_t index;
        double f, rate;
        int stages;
    };
    const Case cases[] = {
        {13, 5000.0, 44100.0, 4}, // Notch 8: 5, 10, 15, 20 kHz; 25 kHz and up are not made
        {13, 7000.0, 48000.0, 3}, // 7, 14, 21 kHz
        {13, 3000.0, 48000.0, 8}, // 24 kHz is exactly half the rate: still made
        {12, 7000.0, 48000.0, 3}, // Notch 4
        {15, 7000.0, 48000.0, 3}, // Peaking 8
        {15, 5000.0, 44100.0, 4},  {14, 13000.0, 48000.0, 1}, // Peaking 4
        {15, 25000.0, 48000.0, 0},                            // the band itself above half the rate: nothing
    };
    for (const Case& c : cases) {
        const Band band(c.f, 6.0, 1.0);
        CDCDAWKernelList list;
        array->getGen(c.index)->generate(list, band.params(), nullptr, c.rate);
        ASSERT_EQ(list.count(), c.stages) << c.index << " " << c.f << " " << c.rate;
        if (c.index <= 13) {
            for (int32_t k = 0; k < list.count(); ++k)
                EXPECT_NEAR(notchFrequency(*list.stage(k), c.rate), c.f * (k + 1), 1e-6);
        }
    }
}

TEST(FilterTypeTable, SerialItemsScaleAndRaiseTheValuesPositionByPosition) {
    AudioTree tree(R"(<definitions><core:object name="t">
        <audio:fltgen-rbj name="notch" type="4" is-type2="true"/>
        <audio:fltgen-serial name="s">
            <audio:fltgen-serial-item fltgen="^^notch" adjust="4,1.0,1.0"/>
            <audio:fltgen-serial-item fltgen="^^notch"/>
            <audio:fltgen-serial-item fltgen="^^notch" adjust="0.5" adjust-pow="2"/>
            <audio:fltgen-serial-item fltgen="^^notch" adjust="x,1,2" adjust-pow="y"/>
        </audio:fltgen-serial>
    </core:object></definitions>)");
    ASSERT_TRUE(tree.error.empty());
    auto* serial = tree.find<CAudioFilterSerialGen>("t.s");
    ASSERT_NE(serial, nullptr);
    ASSERT_EQ(serial->items().count(), 4);
    // Non-numbers read as 1.0; empty attributes give empty lists.
    EXPECT_TRUE(serial->items()[1]->adjust.isEmpty());
    ASSERT_EQ(serial->items()[3]->adjust.count(), 3);
    EXPECT_EQ(serial->items()[3]->adjust[0], 1.0);
    EXPECT_EQ(serial->items()[3]->adjustPow[0], 1.0);

    // At 100 Hz: 400 Hz, 100 Hz (unchanged), 0.5 * 100^2 = 5,000 Hz, 100 Hz with the bandwidth doubled.
    const Band band(100.0, 0.0, 1.0);
    CDCDAWKernelList list;
    serial->generate(list, band.params(), nullptr, 48000.0);
    ASSERT_EQ(list.count(), 4);
    EXPECT_NEAR(notchFrequency(*list.stage(0), 48000.0), 400.0, 1e-6);
    EXPECT_NEAR(notchFrequency(*list.stage(1), 48000.0), 100.0, 1e-6);
    EXPECT_NEAR(notchFrequency(*list.stage(2), 48000.0), 5000.0, 1e-6);
    EXPECT_NEAR(notchFrequency(*list.stage(3), 48000.0), 100.0, 1e-6);
    // A wider notch has a smaller pole radius: a2 = (1 - alpha) / (1 + alpha) falls with alpha.
    EXPECT_LT(list.stage(3)->coeffsB[1], list.stage(1)->coeffsB[1]);

    // An item out of range adds nothing and the later items still run: at 7 kHz the first item
    // (28 kHz) and the third (24.5 MHz) are dropped, the second and fourth still made.
    const Band high(7000.0, 0.0, 1.0);
    CDCDAWKernelList few;
    serial->generate(few, high.params(), nullptr, 48000.0);
    ASSERT_EQ(few.count(), 2);
    EXPECT_NEAR(notchFrequency(*few.stage(0), 48000.0), 7000.0, 1e-6);
}

TEST(FilterTypeTable, ArrayPlacesItemsByIndex) {
    AudioTree tree(R"(<definitions><core:object name="t">
        <audio:fltgen-bypass name="a"/>
        <audio:fltgen-lphp1 name="b" type="0"/>
        <audio:fltgen-lphp1 name="c" type="1"/>
        <audio:fltgen-array name="arr">
            <audio:fltgen-array-item index="3" fltgen="/t.a"/>
            <audio:fltgen-array-item index="0" fltgen="/t.b"/>
            <audio:fltgen-array-item index="3" fltgen="/t.c"/>
            <audio:fltgen-array-item index="-2" fltgen="/t.a"/>
        </audio:fltgen-array>
    </core:object></definitions>)");
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("t.arr");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count(), 4);
    EXPECT_EQ(array->getGen(0), tree.find<CAudioFilterGen>("t.b"));
    EXPECT_EQ(array->getGen(3), tree.find<CAudioFilterGen>("t.c")); // the later item wins
    EXPECT_EQ(array->getGen(1), nullptr);                           // unfilled position
    EXPECT_EQ(array->getGen(-1), nullptr);
    EXPECT_EQ(array->getGen(4), nullptr);
}

TEST(FilterTypeTable, ArrayItemOutsideAnArrayIsRefused) {
    AudioTree tree(R"(<definitions><core:object name="t">
        <audio:fltgen-bypass name="a"/>
        <core:object name="notarray"><audio:fltgen-array-item index="0" fltgen="/t.a"/></core:object>
    </core:object></definitions>)");
    ASSERT_FALSE(tree.error.empty());
    bool found = false;
    for (const std::string& line : tree.error)
        found = found || line.find("CAudioFilterGenArray class parent expected.") != std::string::npos;
    EXPECT_TRUE(found);
}

} // namespace filtertypetabletest
