// The FIR filter as the graph runs it: a definition "audio:modFilterFIR" over the product's FIR
// low-pass makes a terminal whose module filters its channel and whose outputs carry the delay the
// filter adds; a change of that delay without a change of format reaches the destinations.
#include "ParamTestSupport.h"
#include "ProcessGraphTestSupport.h"
#include "ProductTreeSupport.h"
#include "TerminalRigSupport.h"

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModFilterFIR.h"

#include <gtest/gtest.h>

#include <cmath>

namespace audiotest::filterfirterminaltest {
namespace {

constexpr double kRate = 48000.0;

// Beside the product's definitions: a FIR low-pass "flt" at a quarter of the rate (half-length
// 48,000^2 x 0.004 / (8 x 12,000) = 96 taps), in latency mode with 2^6-sample convolver blocks.
std::string definitions() {
    std::string fir = R"(<definitions><core:object name="tcvt"><audio:cvt-real name="real"/></core:object>
        <audio:modFilterFIR name="flt" gen-array="/audio.fltarray.firlp">
            <audio:param-alloc name="s2" param-name="latency" index="2"/>
            <audio:param-alloc name="s4" param-name="length" index="4"/>
            <audio:param-alloc name="s5" param-name="freq" index="5"/>
            <audio:param-alloc name="s6" param-name="beta" index="6"/>)";
    fir += realParamDef("latency", "0", "14", "6") + realParamDef("length", "0", "1", "0.004") +
           realParamDef("freq", "1", "96000", "12000") + realParamDef("beta", "1", "50", "8");
    fir += "</audio:modFilterFIR></definitions>";
    return fir;
}

// The terminal made from "flt", fed one channel, with a sink behind it.
class FirRig : public TerminalRig<CModFilterFIRDef, CModFilterFIR, CModFilterFIRModule> {
public:
    FirRig() : TerminalRig(definitions(), kRate) {}
};

TEST(FilterFIRTerminal, OutputsCarryTheFilterDelayAndFollowItsChanges) {
    FirRig rig;
    ASSERT_NE(rig.term, nullptr);
    // Idle FFT objects: set-up on the render thread never builds one.
    for (int32_t order = 5; order <= 15; ++order) CFFTPool::reserve(order, 2);
    const std::vector<double> x = uniformNoise(4096, 5);

    std::vector<double> y;
    rig.runBlocks(x, 0, 2048, 64, y);
    ASSERT_EQ(rig.term->instanceCount(), 1);
    ASSERT_EQ(rig.module().designedTapCount(), 193);
    EXPECT_EQ(rig.term->outputPointers()[0]->latency, 96 + 64);
    EXPECT_EQ(rig.sink->inputLatency(), 96 + 64);
    // The channel is the filter's convolution delayed by its convolver block, the input before
    // the first sample standing for the first sample.
    const CArray<double>& h = rig.module().designedTaps();
    for (size_t n = 0; n < y.size(); ++n) {
        long double sum = 0;
        for (int32_t j = 0; j < h.count(); ++j) {
            const long k = long(n) - 64 - j;
            sum += (long double)h[j] * x[size_t(k < 0 ? 0 : k)];
        }
        ASSERT_NEAR(y[n], double(sum), 1e-12) << n;
    }

    // Longer convolver blocks: the module is updated in place and its outputs declared again.
    rig.write("latency", 8.0);
    rig.runBlock(x, 2048, 64);
    EXPECT_EQ(rig.term->outputPointers()[0]->latency, 96 + 256);
    rig.runBlock(x, 2112, 64);
    EXPECT_EQ(rig.sink->inputLatency(), 96 + 256);
    // The creator table makes the definition by its type name.
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modFilterFIR")), nullptr);
}

} // namespace
} // namespace audiotest::filterfirterminaltest
