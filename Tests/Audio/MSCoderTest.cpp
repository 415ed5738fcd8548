// The mid/side coder: which channels pair up for a "pairs" setting, the encoder's and decoder's
// sums worked out sample by sample, a chain of encoder and decoder giving its input back, the
// channels that pass shared, and the outputs declared for the input format.
#include "ChannelSetRigSupport.h"

#include "Audio/Processes/CModMSCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace audiotest::mscodertest {

namespace {

// A coder "ms" with slots "pairs" (all elements), "mode" and "bypass", each a global parameter
// with the given defaults.
std::string coderXml(const char* mode = "0", const char* pairs = "0", const char* bypass = "0") {
    return testDocument(std::string(R"(<audio:modMSCoder name="ms">)") + testSlotXml(0, "pairs", true) +
                        testSlotXml(1, "mode", false) + testSlotXml(2, "bypass", false) +
                        testParamXml("pairs", pairs) + testParamXml("mode", mode) +
                        testParamXml("bypass", bypass) + "</audio:modMSCoder>");
}

CModMSCoder* coder(const ChannelSetRig& rig) {
    return dynamic_cast<CModMSCoder*>(rig.process);
}

// Distinct test signals: channel c, sample i.
std::vector<std::vector<double>> signals(int channels, int frames = 8) {
    std::vector<std::vector<double>> out(static_cast<size_t>(channels), std::vector<double>());
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) out[size_t(c)].push_back(0.25 * i - 1.5 * c + 0.75);
    return out;
}

} // namespace

TEST(MSCoder, PairsChannelsByTheirRoundedPairNumber) {
    const struct {
        std::vector<int32_t> codes; // input channels
        std::vector<double> pairs;  // "pairs", element = channel index
        double bypass;
        std::vector<std::pair<int32_t, int32_t>> formed; // channel indexes of each pair, in order
        std::vector<int32_t> passing;                    // channel indexes that pass
    } cases[] = {
        {{0, 1}, {1, 1}, 0, {{0, 1}}, {}},
        // The first two members form the pair, a third passes.
        {{0, 1, 2}, {1, 1, 1}, 0, {{0, 1}}, {2}},
        // One member alone forms nothing.
        {{0, 1}, {1, 0}, 0, {}, {0, 1}},
        {{0}, {1}, 0, {}, {0}},
        // Pairs keep the order in which their first member came.
        {{0, 1, 2, 3}, {2, 1, 1, 2}, 0, {{0, 3}, {1, 2}}, {}},
        // An open pair in between is dropped; its channel passes.
        {{0, 1, 2}, {1, 2, 1}, 0, {{0, 2}}, {1}},
        {{0, 1}, {1.5, 2.4}, 0, {{0, 1}}, {}},
        {{0, 1}, {0.4, -0.4}, 0, {}, {0, 1}},
        {{0, 1}, {-1, -1}, 0, {}, {0, 1}},
        // Channels without an element of their own stay unpaired (no default applies).
        {{0, 1, 2}, {1}, 0, {}, {0, 1, 2}},
        // The element is the channel index, not the position in the port.
        {{2, 5}, {0, 0, 3, 0, 0, 3}, 0, {{2, 5}}, {}},
        {{2, 5}, {3, 3}, 0, {}, {2, 5}},
        // Bypassed: every channel passes.
        {{0, 1}, {1, 1}, 1, {}, {0, 1}},
        {{0, 1}, {1, 1}, 0.5, {}, {0, 1}},
        {{0, 1}, {1, 1}, 0.49, {{0, 1}}, {}},
    };
    for (const auto& c : cases) {
        ChannelSetRig rig(coderXml(), "ms", channels(c.codes));
        ASSERT_NE(coder(rig), nullptr);
        rig.write("pairs", c.pairs);
        rig.write("bypass", {c.bypass});
        rig.run(signals(int(c.codes.size())));
        const CModMSCoder& ms = *coder(rig);
        std::vector<std::pair<int32_t, int32_t>> formed;
        for (int32_t i = 0; i < ms.pairCount(); ++i)
            formed.emplace_back(ms.pairAt(i).firstChannel, ms.pairAt(i).secondChannel);
        std::vector<int32_t> passing;
        for (int32_t i = 0; i < ms.passCount(); ++i)
            passing.push_back(rig.process->port0()->records[ms.passAt(i)].code);
        const std::string label = ::testing::PrintToString(c.pairs) + " bypass " + std::to_string(c.bypass);
        EXPECT_EQ(formed, c.formed) << label;
        EXPECT_EQ(passing, c.passing) << label;
    }
}

TEST(MSCoder, EncoderGivesHalfSumAndHalfDifference) {
    ChannelSetRig rig(coderXml("0", "1,1"), "ms", channels({0, 1, 2}));
    // Values whose halves are exact, so the results are exact too.
    const std::vector<std::vector<double>> in = {
        {1.0, -2.0, 0.5, 3.0, 0.0, 7.25}, {3.0, 2.0, 0.5, -1.0, -0.0, 1.75}, {9.0, 9.0, 9.0, 9.0, 9.0, 9.0}};
    auto out = rig.run(in);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < in[0].size(); ++i) {
        EXPECT_EQ(out[0][i], (in[0][i] + in[1][i]) / 2) << i;
        EXPECT_EQ(out[1][i], (in[0][i] - in[1][i]) / 2) << i;
    }
    EXPECT_EQ(out[2], in[2]);
    // The unpaired channel is the input buffer itself; the pair's are new.
    EXPECT_EQ(rig.receivedBuffer(2), rig.lastInput[2]);
    EXPECT_NE(rig.receivedBuffer(0), rig.lastInput[0]);
    EXPECT_NE(rig.receivedBuffer(1), rig.lastInput[1]);
}

TEST(MSCoder, DecoderGivesSumAndDifference) {
    ChannelSetRig rig(coderXml("1", "1,1"), "ms", channels({0, 1}));
    EXPECT_FALSE(coder(rig)->isDecoder()); // nothing read before the first block
    const std::vector<std::vector<double>> in = {{1.0, 0.25, -3.0, 0.0}, {0.5, -0.25, -1.0, 2.0}};
    auto out = rig.run(in);
    EXPECT_TRUE(coder(rig)->isDecoder());
    EXPECT_EQ(out[0], (std::vector<double>{1.5, 0.0, -4.0, 2.0}));
    EXPECT_EQ(out[1], (std::vector<double>{0.5, 0.5, -2.0, -2.0}));
}

TEST(MSCoder, ModeRoundsToEncoderOnlyAtZero) {
    const struct {
        double mode;
        bool decoder;
    } cases[] = {{0.0, false}, {0.49, false}, {-0.49, false}, {0.5, true},
                 {1.0, true},  {-1.0, true},  {7.0, true}};
    ChannelSetRig rig(coderXml("0", "1,1"), "ms", channels({0, 1}));
    for (const auto& c : cases) {
        rig.write("mode", {c.mode});
        auto out = rig.run({{2.0}, {1.0}});
        EXPECT_EQ(coder(rig)->isDecoder(), c.decoder) << c.mode;
        EXPECT_EQ(out[0][0], c.decoder ? 3.0 : 1.5) << c.mode;
        EXPECT_EQ(out[1][0], c.decoder ? 1.0 : 0.5) << c.mode;
    }
}

// Encoder and decoder linked, as the product runs them around the equaliser.
TEST(MSCoder, DecoderRestoresWhatTheEncoderCoded) {
    const std::string xml =
        testDocument(std::string(R"(<audio:modMSCoder name="enc">)") + testSlotXml(0, "pairs", true) +
                     testSlotXml(1, "mode", false) + testParamXml("pairs", "1,1") +
                     testParamXml("mode", "0") + R"(</audio:modMSCoder><audio:modMSCoder name="dec">)" +
                     testSlotXml(0, "pairs", true) + testSlotXml(1, "mode", false) +
                     testParamXml("pairs", "1,1") + testParamXml("mode", "1") + "</audio:modMSCoder>");
    ChannelSetRig rig(xml, "enc", channels({0, 1}));
    const CString decName("plugin.dec");
    CAudioProcessBase* dec = nullptr;
    EXPECT_EQ(takeLines(rig.tree.find<CAudioProcessDefBase>("dec")->createProcess(
                  dec, &decName, &rig.context, 0, 0, &rig.pool, false, false)),
              std::vector<std::string>{});
    ASSERT_NE(dec, nullptr);
    // enc -> dec -> sink, in place of enc -> sink.
    rig.process->removeInput(rig.sinks[0], 0, 0);
    rig.process->addInput(dec, 0, 0);
    dec->addInput(rig.sinks[0], 0, 0);
    rig.inst.collector->handOverPendingUpdates();

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (int block = 0; block < 3; ++block) {
        std::vector<std::vector<double>> in(2);
        for (auto& ch : in)
            for (int i = 0; i < 64; ++i) ch.push_back(sample(random) * std::ldexp(1.0, block * 20));
        for (int c = 0; c < 2; ++c) {
            double* b = rig.pool.acquire(64 * 8);
            std::copy(in[size_t(c)].begin(), in[size_t(c)].end(), b);
            rig.input->descs[c].buffer = b;
        }
        rig.input->blockLength = 64;
        rig.process->process();
        dec->process();
        rig.sinks[0]->process();
        const auto out = rig.received(0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i) {
                const double x = in[size_t(c)][size_t(i)];
                const double scale = std::fabs(in[0][size_t(i)]) + std::fabs(in[1][size_t(i)]);
                // Two roundings in the encoder and one in the decoder, each within half an ulp of
                // the larger input.
                EXPECT_NEAR(out.at(c)[size_t(i)], x, 2.0 * scale * 0x1p-52) << block << " " << c << " " << i;
            }
    }
    // The encoder lets go of its link into the decoder before the decoder goes.
    rig.process->disconnectAll();
    dec->disconnectAll();
    delete dec;
}

TEST(MSCoder, OutputsFollowTheInputFormat) {
    ChannelSetRig rig(coderXml("0", "1,1"), "ms", {{0, 0, 0}, {1, 0, 0}, {4, 2, 0}});
    rig.run(signals(3));
    EXPECT_EQ(rig.outputs(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {4, 2}}));
    for (int32_t i = 0; i < rig.process->outputCount(); ++i) EXPECT_EQ(rig.process->outputs()[i].latency, 0);
    EXPECT_EQ(coder(rig)->pairCount(), 1);

    // A new format with latencies: outputs carry the aligned latency, and the pairing is made
    // anew for the new positions (channel 1 is now at position 0).
    rig.setInputFormat({{1, 0, 3}, {2, 0, 0}, {3, 1, 0}});
    rig.write("pairs", {0, 1, 0, 1});
    auto out = rig.run({{4.0}, {6.0}, {2.0}});
    EXPECT_EQ(rig.outputs(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}, {3, 1}}));
    for (int32_t i = 0; i < rig.process->outputCount(); ++i) EXPECT_EQ(rig.process->outputs()[i].latency, 3);
    ASSERT_EQ(coder(rig)->pairCount(), 1);
    EXPECT_EQ(coder(rig)->pairAt(0).firstChannel, 1);
    EXPECT_EQ(coder(rig)->pairAt(0).secondChannel, 3);
}

TEST(MSCoder, ChangingPairsOrBypassRepairsWithoutAFormatChange) {
    ChannelSetRig rig(coderXml(), "ms", channels({0, 1, 2, 3}));
    rig.run(signals(4));
    EXPECT_EQ(coder(rig)->pairCount(), 0);
    rig.write("pairs", {0, 1, 0, 1});
    auto out = rig.run({{1.0}, {2.0}, {3.0}, {6.0}});
    ASSERT_EQ(coder(rig)->pairCount(), 1);
    EXPECT_EQ(out[1][0], 4.0);
    EXPECT_EQ(out[3][0], -2.0);
    rig.write("bypass", {1.0});
    out = rig.run({{1.0}, {2.0}, {3.0}, {6.0}});
    EXPECT_EQ(coder(rig)->pairCount(), 0);
    EXPECT_EQ(out[1][0], 2.0);
    EXPECT_EQ(out[3][0], 6.0);
}

TEST(MSCoder, EveryConsumerGetsItsReferenceAndNothingLeaks) {
    ChannelSetRig rig(coderXml("0", "1,1"), "ms", channels({0, 1, 2}), 3);
    const auto in = signals(3);
    rig.run(in);
    const int32_t free = rig.freeBuffers();
    for (int block = 0; block < 5; ++block) {
        rig.run(in);
        for (int k = 0; k < 3; ++k) {
            auto got = rig.received(k);
            EXPECT_EQ(got[2], in[2]) << k;
            EXPECT_EQ(got[0][3], (in[0][3] + in[1][3]) / 2) << k;
            // One reference per sink: sink k runs after the k before it let go of theirs.
            EXPECT_EQ(rig.sinks[size_t(k)]->refCounts, (std::vector<int32_t>(3, 3 - k))) << k;
        }
    }
    // Every buffer of a block went back to the pool: none was made beyond the first block's.
    EXPECT_EQ(rig.freeBuffers(), free);
}

TEST(MSCoder, WithoutSlotsEveryChannelPasses) {
    ChannelSetRig rig(testDocument(R"(<audio:modMSCoder name="ms"/>)"), "ms", channels({0, 1}));
    const auto in = signals(2);
    auto out = rig.run(in);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(rig.receivedBuffer(0), rig.lastInput[0]);
    EXPECT_FALSE(coder(rig)->isDecoder());
}

} // namespace audiotest::mscodertest
