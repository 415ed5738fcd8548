// The vector executors (two channels of a coefficient set in one register, two channels'
// half-band stages in eight lanes or, forced narrower, half-band stages that skip the silent phase
// of a zero-stuffed signal, the bank that runs the steady dynamic bands of a
// stereo group together) against the plain per-channel path: the product
// rendered twice from one script, once with them and once without, must give the same doubles bit
// for bit. Each case sets bands, layout, rate, oversampling and block size, then writes parameters
// at random moments (retunes that glide, type changes, band-count and oversampling changes).
#include "ProductTreeSupport.h"
#include "WrapperTestSupport.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Audio/Processes/HalmBandBank.h"
#include "Audio/Processes/HalmBandBankExecutor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vectorexecutorexactnesstest {

namespace {

using namespace wraptest;

// The switch of the band envelope meters (on while an editor shows them).
const char* const kMeterEnable = "modHalmira.modFilter.modMeterEnv-enable";

// The band types of the product's "mode" parameter that filter (1 "Peaking" .. 18 "Hi-pass 6").
constexpr int32_t kFirstType = 1;
constexpr int32_t kLastType = 18;

struct Case {
    std::string name;
    std::vector<std::string> inputs; // host input labels; outputs match
    double rate;
    int32_t oversampling; // 1 = 1X .. 4 = 8X
    int32_t bands;
    int32_t type;             // the band type of every band; 0 cycles through all types, -1 alternates
                              // "Peaking" and "Peaking Plain"
    double dyn;               // dynamics of the even bands (odd bands are static)
    int32_t block;            // frames per render call
    int32_t frames;           // frames rendered
    bool automate;            // random parameter writes between calls
    bool splitGroups = false; // every channel in a group of its own
    int32_t dynMode = 0;      // the group's dynamics mode (a stored preset of its times)
    bool meters = false;      // the band envelope meters switched on and off at random moments
    bool bank = false;        // the band bank must run bands in the fast render
    bool wide = false;        // the static chain's wide lanes must run in the fast render
    int32_t lanes = 8;        // the widest registers the bank may use in the fast render
    bool narrow = false;      // the fast render's half-band stages without eight-lane registers
    bool varyBlocks = false;  // each render call of a length drawn from 1 to block frames
};

// The processes whose name contains name in the tree below process (containers, stacks and
// switches).
int32_t countProcesses(const kel::CAudioProcessBase* process, const char* name) {
    if (!process) return 0;
    int32_t n = process->name().find(name) >= 0 ? 1 : 0;
    if (const auto* container = dynamic_cast<const kel::CAudioProcess*>(process))
        for (const kel::CAudioProcess::CChild* child : container->childEntries())
            n += countProcesses(child->process, name);
    if (const auto* stack = dynamic_cast<const kel::CAudioProcessStack*>(process))
        for (const kel::CAudioProcessBase* copy : stack->runList()) n += countProcesses(copy, name);
    if (const auto* sw = dynamic_cast<const kel::CModProcessSwitch*>(process))
        for (int32_t i = 0; i < sw->childCount(); ++i) n += countProcesses(sw->childAt(i), name);
    return n;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class Renderer {
public:
    explicit Renderer(const Case& c) : m_case(c) {}

    // The product's output, channel after channel, for the case's script.
    std::vector<double> run() {
        TestWrapper wrapper;
        EXPECT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        const int32_t channels = int32_t(m_case.inputs.size());
        wrapper.configure(m_case.inputs, channels, m_case.rate);
        wrapper.setSampleFormats(true, false, true, false, false, false);
        wrapper.startProcessing();
        setUp(wrapper);

        std::mt19937 rng(1234);
        std::normal_distribution<double> noise(0.0, 0.2);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<std::vector<double>> in(static_cast<size_t>(channels)),
            out(static_cast<size_t>(channels));
        std::vector<double> result;
        result.reserve(size_t(channels) * size_t(m_case.frames));
        std::vector<std::vector<double>> perChannel(static_cast<size_t>(channels));
        std::uniform_int_distribution<int32_t> length(1, m_case.block);
        for (int32_t at = 0; at < m_case.frames;) {
            // Mostly runs of one length, now and then another: bands settle, then meet a new one.
            if (m_case.varyBlocks && (at == 0 || unit(rng) < 0.1)) m_length = length(rng);
            const int32_t n = std::min(m_case.varyBlocks ? m_length : m_case.block, m_case.frames - at);
            at += n;
            std::vector<const void*> inputs;
            std::vector<void*> outputs;
            for (int32_t c = 0; c < channels; ++c) {
                in[size_t(c)].resize(size_t(n));
                out[size_t(c)].assign(size_t(n), 0.0);
                for (double& x : in[size_t(c)]) x = noise(rng);
                inputs.push_back(in[size_t(c)].data());
                outputs.push_back(out[size_t(c)].data());
            }
            wrapper.render(inputs.data(), outputs.data(), n);
            if (m_case.meters) m_sawMeters |= countProcesses(wrapper.mainProcess(), ".modMeterEnv") > 0;
            for (int32_t c = 0; c < channels; ++c)
                perChannel[size_t(c)].insert(perChannel[size_t(c)].end(), out[size_t(c)].begin(),
                                             out[size_t(c)].end());
            // About every 2,000 frames one parameter write, at a moment that falls anywhere in the
            // stream, so glides start inside blocks and queue behind running ones.
            if (m_case.automate && unit(rng) < double(n) / 2000.0) automate(wrapper, rng);
            // About every 1,500 frames the band meters go on or off, as an editor opens and
            // closes: a meter then reads the envelope between the band's modules.
            if (m_case.meters && unit(rng) < double(n) / 1500.0) {
                m_metersOn = !m_metersOn;
                write(wrapper, kMeterEnable, 0, m_metersOn ? 1.0 : 0.0);
            }
        }
        if (m_case.meters) {
            EXPECT_TRUE(m_sawMeters) << "the band meters never ran";
        }
        wrapper.stopProcessing();
        for (const auto& c : perChannel) result.insert(result.end(), c.begin(), c.end());
        return result;
    }

private:
    void write(TestWrapper& wrapper, const std::string& name, int32_t element, double value,
               int32_t group = 0) {
        const std::string full = "plugin.modMain." + name;
        CAudioParam* p = wrapper.paramCollector()->getParam(CString(full.c_str()));
        ASSERT_NE(p, nullptr) << name;
        // A meter's switch gets its info from the visual-data collector when an editor listens.
        if (!p->info() && full.ends_with("-enable"))
            if (auto* viz = dynamic_cast<CAudioParamDef*>(
                    kel::CObject::sharedRoot()->findObject(kel::CString("audio.param-enable-viz"))))
                p->setInfo(&viz->info(), nullptr, CAudioParamChangeContext());
        ASSERT_NE(p->info(), nullptr) << name;
        CAudioParamUpdate u = Write{group, element, {value}}.update();
        u.values = &value;
        u.isSingleGroup = p->info()->isSingleGroup;
        u.isSingleElement = p->info()->isSingleElement;
        p->applyUpdate(u, nullptr, CAudioParamChangeContext());
    }

    int32_t groups() const { return m_case.splitGroups ? int32_t(m_case.inputs.size()) : 1; }

    void setUp(TestWrapper& wrapper) {
        if (m_case.splitGroups)
            for (int32_t c = 0; c < int32_t(m_case.inputs.size()); ++c)
                write(wrapper, "io-params.grouping", c, c);
        write(wrapper, "oversampling", 0, m_case.oversampling);
        // The meters' switch exists before the bands do, as it does once an editor has listened.
        if (m_case.meters) write(wrapper, kMeterEnable, 0, 0.0);
        for (int32_t g = 0; g < groups(); ++g) {
            write(wrapper, "modHalmira.eq-params.band-count", 0, m_case.bands, g);
            write(wrapper, "modHalmira.dynmode", 0, m_case.dynMode, g);
            for (int32_t b = 0; b < m_case.bands; ++b) {
                const int32_t type = m_case.type > 0   ? m_case.type
                                     : m_case.type < 0 ? (b % 2 ? 4 : 1)
                                                       : kFirstType + (b + g) % (kLastType - kFirstType + 1);
                const double f =
                    m_case.bands > 1 ? 60.0 * std::pow(250.0, double(b) / (m_case.bands - 1)) : 1000.0;
                write(wrapper, "modHalmira.eq-params.mode", b, type, g);
                write(wrapper, "modHalmira.eq-params.freq", b, f, g);
                write(wrapper, "modHalmira.eq-params.gain", b, std::pow(10.0, (b % 2 ? -6.0 : 9.0) / 20), g);
                write(wrapper, "modHalmira.eq-params.bw", b, 0.7 + 0.1 * b, g);
                write(wrapper, "modHalmira.eq-params.dyn", b, b % 2 ? 0.0 : m_case.dyn, g);
            }
        }
    }

    void automate(TestWrapper& wrapper, std::mt19937& rng) {
        std::uniform_int_distribution<int32_t> what(0, 9);
        std::uniform_int_distribution<int32_t> band(0, std::max(0, m_case.bands - 1));
        std::uniform_int_distribution<int32_t> group(0, groups() - 1);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const int32_t b = band(rng);
        const int32_t g = group(rng);
        switch (what(rng)) {
        case 0:
        case 1:
        case 2:
            write(wrapper, "modHalmira.eq-params.freq", b, 40.0 * std::pow(400.0, unit(rng)), g);
            break;
        case 3:
        case 4:
            write(wrapper, "modHalmira.eq-params.gain", b, std::pow(10.0, (unit(rng) * 36 - 18) / 20), g);
            break;
        case 5:
            write(wrapper, "modHalmira.eq-params.bw", b, 0.2 + 3 * unit(rng), g);
            break;
        case 6:
            write(wrapper, "modHalmira.eq-params.dyn", b, unit(rng), g);
            break;
        case 7: // a type change cross-fades between filter instances
            write(wrapper, "modHalmira.eq-params.mode", b,
                  kFirstType +
                      int32_t(unit(rng) * (kLastType - kFirstType + 1)) % (kLastType - kFirstType + 1),
                  g);
            break;
        case 8:
            write(wrapper, "modHalmira.eq-params.band-count", 0,
                  std::max(1, m_case.bands - 1 + int32_t(unit(rng) * 2.99)), g);
            break;
        default:
            write(wrapper, "oversampling", 0, 1 + int32_t(unit(rng) * 3.99));
            break;
        }
    }

    const Case& m_case;
    int32_t m_length = 0;
    bool m_metersOn = false;
    bool m_sawMeters = false;
};

// Runs the half-band stages without their eight-lane form for its lifetime (when asked).
struct NarrowHalfBand {
    explicit NarrowHalfBand(bool on) : m_on(on) {
        if (m_on) kel::dcdawHalfBandUseWideLanes(false);
    }
    ~NarrowHalfBand() {
        if (m_on) kel::dcdawHalfBandUseWideLanes(true);
    }
    bool m_on;
};

// Turns the vector executors off for its lifetime.
struct PlainPathOnly {
    PlainPathOnly() { kel::dcdawSetVectorExecutors(false); }
    ~PlainPathOnly() { kel::dcdawSetVectorExecutors(true); }
};

// Turns the static chain's wide lanes off for its lifetime: the two-lane wavefront runs instead.
struct TwoLanesOnly {
    TwoLanesOnly() { kel::dcdawSetIirWideLanes(false); }
    ~TwoLanesOnly() { kel::dcdawSetIirWideLanes(true); }
};

bool processorHasWideLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}

// The first frame where two renders differ in their bits, or -1.
int64_t firstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
}

class VectorExecutorExactness : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_EQ(tree.error, std::vector<std::string>{}); }
    ProductTree tree;
};

TEST_P(VectorExecutorExactness, RendersTheSameDoublesAsThePlainPath) {
    const Case& c = GetParam();
    ASSERT_TRUE(kel::dcdawVectorExecutors());
    ASSERT_TRUE(kel::halmBandBankExecutor());
    const uint64_t bankBefore = kel::halmBandBankBlocks();
    const uint64_t wavesBefore = kel::dcdawIirWideWaves();
    kel::halmBandBankLimitLanes(c.lanes);
    std::vector<double> fast;
    {
        NarrowHalfBand narrow(c.narrow);
        fast = Renderer(c).run();
    }
    kel::halmBandBankLimitLanes(8);
    if (c.bank) {
        EXPECT_GT(kel::halmBandBankBlocks(), bankBefore) << "the band bank never ran";
    }
    if (c.wide && processorHasWideLanes()) {
        EXPECT_GT(kel::dcdawIirWideWaves(), wavesBefore) << "the wide lanes never ran";
    }
    std::vector<double> plain;
    {
        PlainPathOnly off;
        plain = Renderer(c).run();
    }
    ASSERT_EQ(fast.size(), plain.size());
    // The render did filter: a pass-through would make the comparison empty.
    bool filtered = false;
    for (size_t i = 0; i < fast.size() && !filtered; ++i) filtered = fast[i] != 0.0;
    EXPECT_TRUE(filtered);
    for (size_t i = 0; i < fast.size(); ++i) {
        if (std::memcmp(&fast[i], &plain[i], sizeof(double)) != 0) {
            FAIL() << "channel " << i / size_t(c.frames) << " frame " << i % size_t(c.frames) << ": "
                   << fast[i] << " vs " << plain[i];
        }
    }
}

// The static chains at the narrower width this processor also runs (the two-lane wavefront in
// place of the wide lanes) against the plain path: the same doubles.
class NarrowLaneExactness : public VectorExecutorExactness {};

TEST_P(NarrowLaneExactness, RendersTheSameDoublesAsThePlainPath) {
    const Case& c = GetParam();
    std::vector<double> narrow, plain;
    {
        TwoLanesOnly twoLanes;
        const uint64_t wavesBefore = kel::dcdawIirWideWaves();
        narrow = Renderer(c).run();
        EXPECT_EQ(kel::dcdawIirWideWaves(), wavesBefore);
    }
    {
        PlainPathOnly off;
        plain = Renderer(c).run();
    }
    ASSERT_EQ(narrow.size(), plain.size());
    const int64_t at = firstDifference(narrow, plain);
    EXPECT_EQ(at, -1) << "channel " << at / c.frames << " frame " << at % c.frames;
}

// Steady bands queued whole from the plan of an earlier block against the same bands queued item
// by item through their processes, both through the bank: the same doubles. The plans must have
// run where bands chain; they must leave and come back across every change of the scripts.
class BandPlanExactness : public VectorExecutorExactness {};

// Turns the whole-band plans off for its lifetime.
struct ItemQueuesOnly {
    ItemQueuesOnly() { kel::halmSetBandPlans(false); }
    ~ItemQueuesOnly() { kel::halmSetBandPlans(true); }
};

TEST_P(BandPlanExactness, QueuesTheSameDoublesAsItemByItem) {
    const Case& c = GetParam();
    ASSERT_TRUE(kel::halmBandPlans());
    const uint64_t plansBefore = kel::halmBandPlanBlocks();
    kel::halmBandBankLimitLanes(c.lanes);
    const std::vector<double> planned = Renderer(c).run();
    const uint64_t plans = kel::halmBandPlanBlocks() - plansBefore;
    std::vector<double> items;
    {
        ItemQueuesOnly off;
        items = Renderer(c).run();
        EXPECT_EQ(kel::halmBandPlanBlocks(), plansBefore + plans) << "a plan ran while they were off";
    }
    kel::halmBandBankLimitLanes(8);
    EXPECT_GT(plans, 0u) << "no band was queued whole";
    ASSERT_EQ(planned.size(), items.size());
    bool filtered = false;
    for (size_t i = 0; i < planned.size() && !filtered; ++i) filtered = planned[i] != 0.0;
    EXPECT_TRUE(filtered);
    const int64_t at = firstDifference(planned, items);
    EXPECT_EQ(at, -1) << "channel " << at / c.frames << " frame " << at % c.frames;
}

std::vector<Case> cases() {
    const std::vector<std::string> stereo{"L", "R"};
    std::vector<Case> list;
    // Every filtering type, dynamic and static bands side by side, with automation.
    for (int32_t t = kFirstType; t <= kLastType; ++t)
        list.push_back({"type" + std::to_string(t), stereo, 48000.0, 1, 2, t, 1.0, 480, 9600, true});
    // Band counts, dynamic and static.
    for (int32_t n : {1, 2, 5, 8, 16, 32}) {
        list.push_back({"dynamic" + std::to_string(n), stereo, 48000.0, 1, n, 1, 1.0, 512, 6144, false});
        list.push_back({"static" + std::to_string(n), stereo, 48000.0, 1, n, 5, 0.0, 512, 6144, false});
    }
    list.push_back({"mixedTypes16", stereo, 48000.0, 1, 16, 0, 1.0, 480, 9600, true});
    // Oversampling: the half-band stages of both resamplers.
    for (int32_t os : {2, 3, 4}) {
        list.push_back(
            {"os" + std::to_string(os) + "at44k", stereo, 44100.0, os, 5, 1, 1.0, 441, 8820, true});
        list.push_back(
            {"os" + std::to_string(os) + "at96k", stereo, 96000.0, os, 5, 5, 0.0, 960, 9600, false});
    }
    // Both resamplers' half-band stages at every factor and rate, at one frame per call and in
    // long blocks, with their stereo stages in eight-lane registers and on the narrower kernels.
    for (int32_t os : {2, 3, 4}) {
        const std::string f = std::to_string(1 << (os - 1)) + "X";
        list.push_back({"plain" + f + "at48k", stereo, 48000.0, os, 1, 4, 0.0, 512, 8192, false});
        list.push_back({"dynamic" + f + "at48k", stereo, 48000.0, os, 5, 1, 1.0, 480, 9600, true});
        list.push_back({"os" + f + "Block1", stereo, 44100.0, os, 2, 4, 0.0, 1, 1500, false});
        list.push_back({"os" + f + "Block4096", stereo, 96000.0, os, 2, 1, 1.0, 4096, 12288, false});
        Case narrow{"os" + f + "NarrowHalfBand", stereo, 48000.0, os, 5, 1, 1.0, 480, 9600, true};
        narrow.narrow = true;
        list.push_back(narrow);
    }
    // Three stereo pairs of half-band stages, and a mono one, at 8X.
    list.push_back(
        {"surround8X", {"L", "R", "C", "LFE", "Ls", "Rs"}, 44100.0, 4, 3, 4, 0.0, 441, 4410, true});
    list.push_back({"mono8X", {"M"}, 96000.0, 4, 2, 1, 1.0, 960, 4800, false});
    // Layouts: an odd channel out, six channels, and channels that do not share coefficients.
    list.push_back({"mono", {"M"}, 48000.0, 3, 5, 1, 1.0, 480, 9600, true});
    list.push_back({"surround", {"L", "R", "C", "LFE", "Ls", "Rs"}, 48000.0, 2, 5, 0, 1.0, 480, 4800, true});
    list.push_back({"splitGroups", stereo, 48000.0, 2, 5, 0, 1.0, 480, 9600, true, true});
    // Other dynamics modes.
    list.push_back({"dynMode3", stereo, 48000.0, 1, 5, 1, 1.0, 480, 9600, true, false, 3});
    list.push_back({"dynMode6", stereo, 48000.0, 2, 5, 2, 1.0, 480, 9600, true, false, 6});
    // Block sizes: one frame per call, and a long block.
    list.push_back({"block1", stereo, 48000.0, 2, 5, 0, 1.0, 1, 3000, true});
    list.push_back({"block4096", stereo, 48000.0, 4, 5, 1, 1.0, 4096, 16384, true});
    // Runs of static bands ("Peaking Plain"), whose filters run together as a chain: long runs,
    // runs broken by glides and type changes, one frame per call, six channels, oversampled.
    // Counts on either side of those from which a chain runs in one wide register, in two, and in
    // two waves.
    for (int32_t n : {2, 3, 9, 10, 17, 32})
        list.push_back({"plain" + std::to_string(n), stereo, 48000.0, 1, n, 4, 0.0, 480, 9600, true});
    list.push_back({"plainBlock1", stereo, 48000.0, 1, 9, 4, 0.0, 1, 3000, true});
    list.push_back(
        {"plainSurround", {"L", "R", "C", "LFE", "Ls", "Rs"}, 48000.0, 1, 8, 4, 0.0, 512, 6144, true});
    list.push_back({"plainOversampled", stereo, 96000.0, 4, 8, 4, 0.0, 960, 9600, true});
    // Long blocks of a long run, whose inner bands hand their samples on in registers.
    list.push_back({"plainBlock4096", stereo, 44100.0, 2, 16, 4, 0.0, 4096, 16384, true});
    // Band meters switched on and off while dynamic and static bands run together.
    list.push_back({"meters", stereo, 48000.0, 1, 8, 0, 1.0, 256, 19200, true, false, 0, true});
    list.push_back({"metersOversampled", stereo, 44100.0, 2, 5, 1, 1.0, 441, 17640, true, false, 0, true});
    list.push_back({"metersBlock1", stereo, 48000.0, 1, 5, 1, 1.0, 1, 4000, false, false, 0, true});
    // The band bank: chains of dynamic bands of every type it runs (peaking, inverted, shelves), at
    // every oversampling and rate, bands leaving it for glides, cross-fades after type changes and
    // band-count changes and joining it again, meters switched on and off.
    for (int32_t n : {2, 5, 8, 16, 32})
        list.push_back({"bank" + std::to_string(n), stereo, 48000.0, 1 + n % 4, n, 1, 1.0, 512, 8192, true});
    for (int32_t t : {2, 5, 6})
        list.push_back({"bankType" + std::to_string(t), stereo, 44100.0, 2, 8, t, 2.0, 441, 8820, true});
    list.push_back({"bank8X96k", stereo, 96000.0, 4, 16, 1, 1.0, 960, 9600, true});
    list.push_back({"bankBlock1", stereo, 48000.0, 1, 8, 1, 1.0, 1, 2000, true});
    list.push_back({"bankBlock4096", stereo, 44100.0, 1, 8, 2, 1.0, 4096, 20480, true});
    list.push_back({"bankDynMode5", stereo, 96000.0, 3, 5, 5, 1.0, 480, 9600, true, false, 5});
    list.push_back({"bankMeters", stereo, 48000.0, 2, 8, 1, 1.0, 256, 19200, true, false, 0, true});
    list.push_back(
        {"bankSurround", {"L", "R", "C", "LFE", "Ls", "Rs"}, 48000.0, 1, 8, 1, 1.0, 512, 6144, true});
    // The bank at each register width this processor has, forced narrower, with band counts on
    // either side of the counts from which the wider registers run.
    for (int32_t lanes : {2, 4})
        for (int32_t n : {2, 3, 8, 9}) {
            const std::string name = "bank" + std::to_string(n) + "lanes" + std::to_string(lanes);
            list.push_back({name, stereo, 48000.0, 1, n, 1, 1.0, 512, 6144, true});
            list.back().lanes = lanes;
        }
    // The same counts at 8X, where the bands run at eight times the rate.
    for (int32_t n : {3, 9})
        list.push_back({"bank" + std::to_string(n) + "at8X", stereo, 44100.0, 4, n, 2, 1.0, 441, 8820, true});
    // Where a stereo group of eight or more dynamic bands makes chains, the bank must have run
    // (shorter stacks run through their modules alone).
    for (Case& c : list)
        c.bank = c.inputs.size() == 2 && !c.splitGroups && c.bands >= 8 &&
                 (c.type == 1 || c.type == 2 || c.type == 5 || c.type == 6);
    // Where a group of two or more channels has a chain of two or more "Peaking Plain" bands, the
    // wide lanes must have run.
    for (Case& c : list) c.wide = c.bands >= 2 && c.type == 4 && c.inputs.size() >= 2;
    return list;
}

// Dynamic bands that the plans take: long steady runs, every change the automation makes (glides,
// type changes into and out of the bank's types, band counts, oversampling), meters going on and
// off, render calls whose length changes, every register width, and dynamic bands between static
// ones (chains of one band, which run outside the bank from their plans).
std::vector<Case> planCases() {
    const std::vector<std::string> stereo{"L", "R"};
    std::vector<Case> list;
    for (int32_t n : {2, 3, 5, 8, 9, 16, 31, 32})
        list.push_back({"steady" + std::to_string(n), stereo, 48000.0, 1, n, 1, 1.0, 512, 10240, false});
    list.push_back({"steady32at8X", stereo, 48000.0, 4, 32, 1, 1.0, 512, 6144, false});
    list.push_back({"inverted5at2X", stereo, 44100.0, 2, 5, 2, 2.0, 441, 8820, false});
    for (int32_t n : {5, 16, 32})
        list.push_back({"automated" + std::to_string(n), stereo, 48000.0, 1, n, 1, 1.0, 256, 24576, true});
    list.push_back({"mixedTypes9", stereo, 48000.0, 1, 9, 0, 1.0, 480, 14400, false});
    list.push_back({"betweenStatic9", stereo, 48000.0, 1, 9, -1, 1.0, 512, 10240, false});
    list.push_back({"betweenStaticAutomated8", stereo, 48000.0, 1, 8, -1, 1.0, 480, 19200, true});
    list.push_back({"mixedTypesAutomated", stereo, 48000.0, 1, 12, 0, 1.0, 480, 19200, true});
    list.push_back({"meters8", stereo, 48000.0, 1, 8, 1, 1.0, 256, 24576, false, false, 0, true});
    list.push_back({"metersAutomated16", stereo, 44100.0, 2, 16, 5, 1.0, 441, 22050, true, false, 0, true});
    Case vary{"blockLengths8", stereo, 48000.0, 1, 8, 1, 1.0, 700, 28000, false};
    vary.varyBlocks = true;
    list.push_back(vary);
    Case varyAutomated{"blockLengthsAutomated5", stereo, 48000.0, 2, 5, 6, 1.0, 600, 24000, true};
    varyAutomated.varyBlocks = true;
    list.push_back(varyAutomated);
    list.push_back({"block1", stereo, 48000.0, 1, 5, 1, 1.0, 1, 3000, false});
    for (int32_t lanes : {2, 4})
        for (int32_t n : {2, 3, 8, 9, 32}) {
            list.push_back({"steady" + std::to_string(n) + "lanes" + std::to_string(lanes), stereo, 48000.0,
                            1, n, 1, 1.0, 512, 6144, false});
            list.back().lanes = lanes;
        }
    return list;
}

// The cases with chains of static bands.
std::vector<Case> staticCases() {
    std::vector<Case> list;
    for (const Case& c : cases())
        if (c.type == 4 || c.dyn == 0.0 || c.name == "mixedTypes16") list.push_back(c);
    return list;
}

INSTANTIATE_TEST_SUITE_P(Product, VectorExecutorExactness, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Product, NarrowLaneExactness, ::testing::ValuesIn(staticCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Product, BandPlanExactness, ::testing::ValuesIn(planCases()), caseName);

} // namespace

} // namespace vectorexecutorexactnesstest
