// The product's level meters as an editor sees them: the records the instance posts while an
// editor listens, fed a steady level that starts or stops. The output meter integrates and
// releases over the user's meter times (2 ms and 750 ms unless the user changed them), every
// dynamic band's gain meter follows the same times, and the output/input difference meter averages
// over 3 s of its own. The expected levels come from the meters' one-pole ballistics worked out
// here from the time constants, not from the meter's code.
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/Channel/CAudioVizCollector.h"
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace productmetertimestest {

namespace {

using namespace wraptest;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 480;

constexpr const char* kOut = "plugin.modMain.modMeterOut";
constexpr const char* kDiff = "plugin.modMain.modMeterIODiff";
constexpr const char* kBand = "plugin.modMain.modHalmira.modFilter.modMeterEnv";

// The per-sample coefficient of a meter time T (seconds): the one-pole whose cut-off lies at
// 1 / (1.362 T) Hz, k = (c - 1) + sqrt((2 - c)^2 - 1) with c = cos(2 pi / (fs 1.362 T)).
double coefficient(double seconds) {
    const double c = std::cos(2.0 * std::numbers::pi / (kRate * seconds * 1.362));
    return (c - 1.0) + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// One meter record as the editor reads it.
struct Record {
    int32_t channel = 0, band = 0;
    double time = 0.0, level1 = 0.0, level2 = 0.0;
};

class ProductMeterTimes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kRate);
        wrapper.startProcessing();
        viz = wrapper.vizCollector();
        ASSERT_NE(viz, nullptr);
    }
    void TearDown() override {
        for (CAudioVizCollector::CVizEntry* e : listened) viz->unlistenEntry(e);
        wrapper.stopProcessing();
    }

    // An editor starts showing the meter: the instance makes it at its next block.
    void listen(const char* name) {
        CAudioVizCollector::CVizEntry* e = viz->acquireVizEntry(CString(name));
        viz->listenEntry(e);
        listened.push_back(e);
        render(kBlock, [](size_t) { return 0.0; });
        viz->runPendingSwitches();
        wrapper.runMainThreadTasks();
    }
    void write(const char* name, int32_t element, double value) {
        writeMainValue(wrapper, name, element, value);
    }

    // frames of input, the same on both channels, given sample by sample from the start of the
    // run; the editor fetches the records after each block, as its timer does.
    void render(size_t frames, const std::function<double(size_t)>& input) {
        std::vector<float> in(kBlock), left(kBlock), right(kBlock);
        for (size_t at = 0; at < frames; at += kBlock) {
            for (size_t i = 0; i < size_t(kBlock); ++i) in[i] = float(input(m_frame++));
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, kBlock);
            fetch();
        }
    }
    // The records of the name fetched so far, of channel 0 and the given band.
    std::vector<Record> records(const char* name, int32_t band = 0) const {
        std::vector<Record> out;
        for (const auto& [n, r] : m_records)
            if (n == name && r.channel == 0 && r.band == band) out.push_back(r);
        return out;
    }
    double seconds() const { return double(m_frame) / kRate; }

    ProductTree tree;
    TestWrapper wrapper;
    CAudioVizCollector* viz = nullptr;
    std::vector<CAudioVizCollector::CVizEntry*> listened;

private:
    void fetch() {
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(viz->writeVizData(out, 30.0)), "");
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        if (!bytes.empty()) out.copyTo(bytes.data());
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        uint8_t head[8];
        ASSERT_EQ(takeMessage(reader.read(head, 8)), "");
        for (;;) {
            uint8_t c[4];
            ASSERT_EQ(takeMessage(reader.read(c, 4)), "");
            const int32_t count = int32_t(loadLE32(c));
            if (count <= 0) break;
            CString name;
            ASSERT_EQ(takeMessage(reader.readString(name)), "");
            for (int32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                ASSERT_EQ(takeMessage(CAudioVizData::readNew(reader, r)), "");
                if (auto* m = dynamic_cast<CAudioVizDataMeter*>(r))
                    m_records.emplace_back(str(name),
                                           Record{m->channel, m->band, m->displayTime, m->level1, m->level2});
                delete r;
            }
        }
    }

    size_t m_frame = 0;
    std::vector<std::pair<std::string, Record>> m_records;
};

} // namespace

// The output meter at the default times. Integration over 2 ms: the first record whose whole
// interval lies after the level starts already reads it (an integration of 300 ms would still be
// below half of its power). Release over 750 ms: in the silence after it, each record reads the
// one before it lowered by the release's decay over the time between them.
TEST_F(ProductMeterTimes, TheOutputMeterIntegratesOver2MsAndReleasesOver750Ms) {
    listen(kOut);
    const double start = seconds() + 0.2, stop = start + 0.5;
    render(size_t(1.2 * kRate), [start, stop](size_t n) {
        const double t = double(n) / kRate;
        return t >= start && t < stop ? 0.5 : 0.0;
    });
    const std::vector<Record> rs = records(kOut);
    ASSERT_GT(rs.size(), 20u);
    // The records' times run on the meter's own clock: the step shows as the first record that
    // is not silent; the one after it measured the level alone.
    size_t first = 0;
    while (first < rs.size() && rs[first].level1 < 1e-6) ++first;
    ASSERT_LT(first + 2, rs.size());
    EXPECT_NEAR(db(rs[first + 1].level1 / 0.5), 0.0, 0.01) << "integration too slow";
    // The records that fall in the silence, from 50 ms after it began (the integration has let
    // go by then; the level then falls by the release alone).
    size_t checked = 0;
    const double k2 = coefficient(0.75);
    for (size_t i = first + 1; i + 1 < rs.size(); ++i) {
        if (rs[i].time < rs[first].time + (stop - start) + 0.08) continue;
        const double samples = (rs[i + 1].time - rs[i].time) * kRate;
        // The level is the square root of the released power.
        const double expected = db(std::pow(1.0 - k2, samples / 2.0));
        EXPECT_NEAR(db(rs[i + 1].level1 / rs[i].level1), expected, 0.02) << "record " << i;
        ++checked;
    }
    EXPECT_GE(checked, 5u);
}

// A dynamic band's gain meter takes the user's times as the output meter does. A loud tone at the
// band's frequency pulls the band's envelope down from 1 within milliseconds; its meter then
// releases towards the new level over the user's release time (2 s here): the differences between
// neighbouring records shrink by the release's decay over the time between them. Its peak reading
// holds the envelope's start for the user's peak time (300 ms here) after the level left it.
TEST_F(ProductMeterTimes, ABandsGainMeterFollowsTheUsersMeterTimes) {
    write("modHalmira.eq-params.mode", 0, 1.0); // Peaking
    write("modHalmira.eq-params.freq", 0, 1000.0);
    write("modHalmira.eq-params.gain", 0, 4.0); // +12 dB
    write("meter-releasetime", 0, 2.0);
    write("meter-peaktime", 0, 0.3);
    listen(kBand);
    const double start = seconds() + 0.2;
    render(size_t(1.5 * kRate), [start](size_t n) {
        const double t = double(n) / kRate;
        return t >= start ? 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * t) : 0.0;
    });
    const std::vector<Record> rs = records(kBand);
    size_t fall = 0, peakFall = 0;
    while (fall < rs.size() && rs[fall].level1 > 0.99) ++fall;
    while (peakFall < rs.size() && rs[peakFall].level2 > 0.99) ++peakFall;
    ASSERT_LT(peakFall, rs.size()) << "the peak reading never left the envelope's start";
    // The level leaves its hold within the peak time, a 25 ms step and a record's interval.
    EXPECT_NEAR(rs[peakFall].time - rs[fall].time, 0.3, 0.06);
    const double k2 = coefficient(2.0);
    size_t checked = 0;
    for (size_t i = fall + 3; i + 2 < rs.size() && rs[i].time < rs[fall].time + 1.0; ++i) {
        const double g0 = rs[i].level1 * rs[i].level1, g1 = rs[i + 1].level1 * rs[i + 1].level1,
                     g2 = rs[i + 2].level1 * rs[i + 2].level1;
        const double samples = (rs[i + 2].time - rs[i + 1].time) * kRate;
        EXPECT_NEAR((g1 - g2) / (g0 - g1), std::pow(1.0 - k2, samples), 0.02) << "record " << i;
        ++checked;
    }
    EXPECT_GE(checked, 10u);
}

// Output 6 dB above the input from a point on: the difference meter's two powers approach their
// new ratio over 3 s, so 4 - r^2 (r the level ratio it reads) shrinks between two records by the
// 3 s decay over the time between them. Its powers start at 1 and settle on the input's 0.25
// first, over 7 s; until the gain changes it reads 0 dB.
TEST_F(ProductMeterTimes, TheDifferenceMeterAveragesOver3s) {
    listen(kDiff);
    render(size_t(7.0 * kRate), [](size_t) { return 0.5; });
    const size_t settled = records(kDiff).size();
    ASSERT_GT(settled, 0u);
    EXPECT_NEAR(db(records(kDiff).back().level1), 0.0, 1e-6);
    write("modOutGain.gain", 0, 2.0);
    render(size_t(2.0 * kRate), [](size_t) { return 0.5; });
    const std::vector<Record> rs = records(kDiff);
    ASSERT_GT(rs.size(), settled + 8);
    const double k1 = coefficient(3.0);
    // Half a second after the change, past the gain's own glide, it reads well short of 6 dB,
    // which an average over 300 ms would have reached.
    EXPECT_LT(db(rs[settled + 3].level1), 5.0);
    size_t checked = 0;
    for (size_t i = settled + 2; i + 1 < rs.size(); ++i) {
        const double samples = (rs[i + 1].time - rs[i].time) * kRate;
        const double gap = 4.0 - rs[i].level1 * rs[i].level1;
        const double next = 4.0 - rs[i + 1].level1 * rs[i + 1].level1;
        EXPECT_NEAR(next / gap, std::pow(1.0 - k1, samples), 0.002) << "record " << i;
        ++checked;
    }
    EXPECT_GE(checked, 5u);
}

} // namespace productmetertimestest
