// The band filter as the graph runs it: a definition "audio:modFilterIIR" over the product's filter
// types makes a terminal whose modules filter each channel; a change of the filter type (a slot
// with "is-smooth-update") cross-fades from the old module to a fresh one along a raised cosine.
// Expected outputs are cookbook biquads computed here in long double.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"
#include "TerminalRigSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Processes/CModFilterIIR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace audiotest::filteriirterminaltest {
namespace {

constexpr double kRate = 48000.0;

// Beside the product's definitions: a band filter "flt" over its filter types, Lo-pass 12 at
// 1,000 Hz, 1 octave by default.
std::string definitions() {
    std::string band = R"(<definitions><core:object name="tcvt"><audio:cvt-real name="real"/></core:object>
        <audio:modFilterIIR name="flt" gen-array="/audio.halmfilters" xfade-length="0.015">
            <audio:param-alloc name="s0" param-name="index" index="0" is-smooth-update="true"/>
            <audio:param-alloc name="s1" param-name="freq" index="1"/>
            <audio:param-alloc name="s2" param-name="gain" index="2"/>
            <audio:param-alloc name="s3" param-name="bw" index="3"/>)";
    band += realParamDef("index", "0", "20", "7") + realParamDef("freq", "20", "96000", "1000") +
            realParamDef("gain", "0.001", "1000", "1") + realParamDef("bw", "0.01", "7", "1");
    band += "</audio:modFilterIIR></definitions>";
    return band;
}

// A cookbook low-pass (octave bandwidth used as it stands) in long double.
struct LowPass {
    long double b0, b1, b2, a1, a2;
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit LowPass(long double f) {
        const long double w0 = 2 * std::numbers::pi_v<long double> * f / kRate;
        const long double c = std::cos(w0), alpha = std::sin(w0) * std::sinh(std::log(2.0L) / 2);
        const long double a0 = 1 + alpha;
        b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    }
    double step(double x) {
        const long double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return double(y);
    }
};

// The terminal made from "flt", fed one channel, with a sink behind it.
class BandRig : public TerminalRig<CModFilterIIRDef, CModFilterIIR, CModFilterIIRModule> {
public:
    BandRig() : TerminalRig(definitions(), kRate) {}
};

TEST(FilterIIRTerminal, ATypeChangeCrossfadesFromTheOldModuleToAFreshOne) {
    BandRig rig;
    ASSERT_NE(rig.term, nullptr);
    const std::vector<double> x = uniformNoise(6400, 11);

    // Lo-pass 12 from the definitions' defaults.
    std::vector<double> y;
    rig.runBlocks(x, 0, 1600, 64, y);
    ASSERT_EQ(rig.term->instanceCount(), 1);
    EXPECT_EQ(rig.module().currentIndex(), 7);
    EXPECT_EQ(rig.module().recordCount(), 1);
    EXPECT_EQ(rig.term->crossfadeLength(), 720); // 48,000 x 0.015

    // Lo-pass 24: a fresh module, started from silence, takes over along a raised cosine.
    rig.write("index", 9.0);
    for (size_t at = 1600; at < x.size(); at += 64) {
        const std::vector<double> out = rig.runBlock(x, at, 64);
        y.insert(y.end(), out.begin(), out.end());
        if (at == 1600) {
            EXPECT_EQ(rig.term->crossfadeCount(), 1);
            EXPECT_EQ(rig.module().currentIndex(), 9);
            EXPECT_EQ(rig.module().recordCount(), 2);
            EXPECT_EQ(static_cast<CModFilterIIRModule*>(rig.term->instanceAt(0).oldModule)->currentIndex(),
                      7);
        }
    }
    LowPass old(1000.0), first(1000.0), second(1000.0);
    const int32_t h = 720;
    for (size_t i = 0; i < x.size(); ++i) {
        const double a = old.step(x[i]);
        if (i < 1600) {
            ASSERT_NEAR(y[i], a, 1e-12) << i;
            continue;
        }
        const double b = second.step(first.step(x[i]));
        const int64_t n = int64_t(i) - 1600;
        const double e = 0.5 * std::cos(double(n) * std::numbers::pi / double(h));
        const double expected = n < h ? (e + 0.5) * a + (0.5 - e) * b : b;
        ASSERT_NEAR(y[i], expected, 1e-12) << i;
    }
    // The old module was retired to the spares; only the new one runs.
    EXPECT_EQ(rig.term->crossfadeCount(), 0);
    EXPECT_EQ(rig.term->runCount(), 1);
    EXPECT_EQ(rig.term->spareCount(), 1);
}

TEST(FilterIIRTerminal, TheTerminalHandsItsDefinitionAndSlotsToTheModules) {
    BandRig rig;
    ASSERT_NE(rig.term, nullptr);
    EXPECT_EQ(rig.term->moduleDefinition(), rig.tree.find<CModFilterIIRDef>("flt"));
    ASSERT_EQ(rig.term->moduleParamSlotCount(), 4);
    const char* names[] = {"index", "freq", "gain", "bw"};
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_NE(rig.term->moduleParamSlot(i), nullptr);
        EXPECT_EQ(rig.term->moduleParamSlot(i)->index(), i);
        EXPECT_EQ(str(rig.term->moduleParamSlot(i)->paramName()), names[i]);
    }
    EXPECT_EQ(rig.term->moduleParamSlot(4), nullptr);
    EXPECT_EQ(rig.term->moduleParamSlot(-1), nullptr);
    // The creator table makes the definition by its type name.
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modFilterIIR")), nullptr);
}

} // namespace
} // namespace audiotest::filteriirterminaltest
