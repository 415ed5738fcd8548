// The two halves of an oversampling stage as the graph runs them: the interpolator (zero-stuffing
// with a gain of two, twice the rate and latency) and the decimator (every other sample, half the
// rate, the latency halved and rounded up by a one-sample delay when odd). Expected samples are
// worked out by hand from the inputs.
#include "ProcessGraphTestSupport.h"

#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "AudioTestSupport.h"

#include <gtest/gtest.h>

namespace audiotest::resamplestagetest {
namespace {

// A stage process fed one or two channels at 48 kHz with the given input latency, with a sink.
template <class TStage>
struct StageRig {
    explicit StageRig(int32_t latency, int32_t channels = 1) {
        stage = g.make<TStage>("stage");
        sink = g.make<CTestSink>("sink");
        stage->addInput(sink, 0, 0);
        input = stage->addOutput(0, 0);
        CAudioChannelDesc d[kAudioMaxDescriptors];
        for (int32_t c = 0; c < channels; ++c) d[c] = CAudioChannelDesc{c, 0, latency};
        input->setFormat(d, channels, 48000.0);
    }
    // One block: channel c gets x[c]; what the sink received.
    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& x) {
        const int32_t frames = int32_t(x[0].size());
        for (size_t c = 0; c < x.size(); ++c) {
            double* b = g.pool.acquire(frames > 0 ? frames * 8 : 8);
            std::copy(x[c].begin(), x[c].end(), b);
            input->descs[c].buffer = b;
        }
        input->blockLength = frames;
        stage->process();
        sink->process();
        return sink->samples;
    }

    GraphFixture g;
    TStage* stage = nullptr;
    CTestSink* sink = nullptr;
    CAudioProcessConnection* input = nullptr;
};

TEST(Interpolator, StuffsZerosAtTwiceTheGainRateAndLatency) {
    StageRig<CModInterpolator> rig(3, 2);
    const auto y = rig.run({{1.0, -1.0}, {0.25, 0.5}});
    EXPECT_EQ(y, (std::vector<std::vector<double>>{{2.0, 0.0, -2.0, 0.0}, {0.5, 0.0, 1.0, 0.0}}));
    EXPECT_EQ(rig.stage->outputRate(), 96000.0);
    ASSERT_EQ(rig.stage->outputCount(), 2);
    EXPECT_EQ(rig.stage->outputs()[0].latency, 6);
    EXPECT_EQ(rig.stage->outputs()[1].code, 1);
    EXPECT_EQ(rig.sink->inputRate(), 96000.0);
    EXPECT_EQ(rig.sink->inputLatency(), 6);
    // An empty block stays empty.
    EXPECT_EQ(rig.run({{}, {}}), (std::vector<std::vector<double>>{{}, {}}));
}

TEST(Decimator, KeepsEveryOtherSampleAndHalvesRateAndLatency) {
    struct Case {
        int32_t latency;
        int32_t outLatency;
        int32_t lines;
    };
    for (const Case& c : {Case{4, 2, 0}, Case{0, 0, 0}, Case{5, 3, 2}, Case{1, 1, 2}}) {
        SCOPED_TRACE(c.latency);
        StageRig<CModDecimator> rig(c.latency, 2);
        const auto first = rig.run({{1, 2, 3, 4}, {5, 6, 7, 8}});
        EXPECT_EQ(rig.stage->outputRate(), 24000.0);
        EXPECT_EQ(rig.stage->outputs()[0].latency, c.outLatency);
        EXPECT_EQ(rig.sink->inputLatency(), c.outLatency);
        EXPECT_EQ(rig.stage->lineCount(), c.lines);
        const auto second = rig.run({{9, 10, 11, 12}, {13, 14, 15, 16}});
        if (c.lines == 0) {
            EXPECT_EQ(first, (std::vector<std::vector<double>>{{1, 3}, {5, 7}}));
            EXPECT_EQ(second, (std::vector<std::vector<double>>{{9, 11}, {13, 15}}));
        } else {
            // The input one sample late, starting from silence: the odd samples, one block on.
            EXPECT_EQ(first, (std::vector<std::vector<double>>{{0, 2}, {0, 6}}));
            EXPECT_EQ(second, (std::vector<std::vector<double>>{{4, 10}, {8, 14}}));
            // A reset starts the lines from silence again.
            rig.stage->reset();
            EXPECT_EQ(rig.run({{1, 2}, {3, 4}}), (std::vector<std::vector<double>>{{0}, {0}}));
        }
    }
}

TEST(Decimator, OddAndShortBlocksGiveTheWholePairsOnly) {
    StageRig<CModDecimator> rig(0);
    EXPECT_EQ(rig.run({{1, 2, 3, 4, 5, 6, 7}}), (std::vector<std::vector<double>>{{1, 3, 5}}));
    EXPECT_EQ(rig.run({{1}}), (std::vector<std::vector<double>>{{}}));
    StageRig<CModDecimator> odd(3);
    EXPECT_EQ(odd.run({{1, 2, 3, 4, 5, 6, 7}}), (std::vector<std::vector<double>>{{0, 2, 4}}));
}

TEST(ResampleStage, DefinitionsAreInTheCreatorTable) {
    ensureAudioTypes();
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modInterpolator")), nullptr);
    EXPECT_NE(CObjectTypeRegistry::findCreator(CString("audio:modDecimator")), nullptr);
}

} // namespace
} // namespace audiotest::resamplestagetest
