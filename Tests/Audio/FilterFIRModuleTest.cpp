// The FIR filter module against the convolution written out here in long double: y[n] is the sum of
// h[j] x[n - D - j], where the input before the first sample counts as the first sample (the
// filter starts in its steady state) and D is the delay the module adds beyond the design's own.
// A test generator emits FIR stages of known taps; the module runs under a small owner of its own
// (slot storages, the definition object), driven as a terminal drives it.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CFFTPool.h"
#include "Audio/Processes/CModFilterFIR.h"
#include "FFT/VecLibrary.h"

#include "ModuleOwnerSupport.h"
#include "ParamTestSupport.h"
#include "ProductTreeSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace audiotest {
extern constinit thread_local uint64_t t_mallocCount; // AllocationProbe.cpp
}

namespace filterfirmoduletest {

using namespace audiotest;

namespace {

constexpr double kRate = 48000.0;

// The taps the test generator emits for (n, seed): uniform in -1 .. 1, scaled by 1 / sqrt(n).
std::vector<double> testTaps(int32_t n, int32_t seed) {
    std::mt19937 gen{uint32_t(seed)};
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> h(size_t(n > 0 ? n : 0));
    for (double& v : h) v = dist(gen) / std::sqrt(double(n));
    return h;
}

// A generator of FIR stages of testTaps("n", "seed"), adding "lat" to the list's latency; "iir"
// at 1 emits a biquad-shaped stage instead. It remembers the rate of its last call.
class CTestFIRGen : public CAudioFilterGen {
public:
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext*,
                  double rate) const override {
        lastRate = rate;
        double n = 0.0, seed = 1.0, lat = 0.0, iir = 0.0;
        if (!params.read("n", n)) return;
        params.read("seed", seed);
        params.read("lat", lat);
        params.read("iir", iir);
        if (iir >= 0.5) {
            const double a[3] = {0.5, 0.2, 0.1}, b[2] = {-0.3, 0.1};
            appendStage(list, a, 3, b, 2, nullptr);
            return;
        }
        const std::vector<double> h = testTaps(int32_t(n), int32_t(seed));
        appendStage(list, h.data(), int32_t(h.size()), nullptr, 0, nullptr);
        list.latency += int32_t(lat);
    }
    static inline double lastRate = 0.0;
};

void ensureTestTypes() {
    ensureAudioTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:fltgen-fir", createObjectOf<CTestFIRGen>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:fltgen-fir")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// Slots 0 .. 3 as the module fixes them (without "count" and "index" when not selecting), then
// the generator values.
std::string firDefinition(const char* name, const char* genArray, bool zeroLatency, const char* values,
                          bool selecting = true) {
    std::string xml = std::string("<core:object name=\"") + name + "\"";
    if (genArray) xml += std::string(" gen-array=\"") + genArray + "\"";
    if (zeroLatency) xml += " is-zero-latency=\"true\"";
    xml += ">";
    if (selecting)
        xml += R"(
        <audio:param-alloc name="s0" index="0" param-name="count"/>
        <audio:param-alloc name="s1" index="1" param-name="index"/>)";
    xml += R"(
        <audio:param-alloc name="s2" index="2" param-name="latency"/>
        <audio:param-alloc name="s3" index="3" param-name="fixsr"/>)";
    xml += values;
    xml += "</core:object>";
    return xml;
}

constexpr const char* kTestValues = R"(
        <audio:param-alloc name="s4" index="4" param-name="n"/>
        <audio:param-alloc name="s5" index="5" param-name="seed"/>
        <audio:param-alloc name="s6" index="6" param-name="lat"/>
        <audio:param-alloc name="s7" index="7" param-name="iir"/>)";

std::string definitions() {
    ensureTestTypes();
    return std::string(R"(<definitions><core:object name="t">
        <test:fltgen-fir name="gen"/>
        <audio:fltgen-array name="firs">
            <audio:fltgen-array-item index="0" fltgen="/t.gen"/>
        </audio:fltgen-array>)") +
           firDefinition("lat", "/t.firs", false, kTestValues) +
           firDefinition("zero", "/t.firs", true, kTestValues) +
           firDefinition("lost", "/t.nothing", false, kTestValues) +
           firDefinition("single", "/t.firs", false, kTestValues, false) +
           firDefinition("lp", "/audio.fltarray.firlp", false, R"(
        <audio:param-alloc name="s4" index="4" param-name="length"/>
        <audio:param-alloc name="s5" index="5" param-name="freq"/>
        <audio:param-alloc name="s6" index="6" param-name="beta"/>)") +
           firDefinition("pts", "/t.firs", false, R"(
        <audio:param-alloc name="s4" index="4" param-name="n"/>
        <audio:param-alloc name="s5" index="5" param-name="points"/>
        <audio:param-alloc name="s6" index="6" param-name="points3"/>)") +
           "</core:object></definitions>";
}

// The module's owner, counting the announcements of a changed output format.
class FakeOwner : public SlotOwner {
public:
    FakeOwner() : SlotOwner("plugin.modMain.fir") {}
    void moduleFormatChanged() override { ++latencyChanges; }
    int latencyChanges = 0;
};

// A module of `channels` channels under a fake owner, with input latency kInputLatency.
class Rig {
public:
    static constexpr int32_t kInputLatency = 5;

    // absentSlots: slots the owner lacks from the start, before the module registers its own.
    Rig(ProductTree& tree, const char* definitionPath, int32_t channels = 1, double rate = kRate,
        const std::vector<int32_t>& absentSlots = {}) {
        owner.setDefinition(tree.find<CObject>(definitionPath));
        for (int32_t slot : absentSlots) owner.storages.erase(slot);
        module = std::make_unique<CModFilterFIRModule>();
        module->owner = &owner;
        module->kernelContext = &context;
        module->bufferPool = pool;
        module->sampleRate = rate;
        module->inputLatency = kInputLatency;
        module->inputCount = channels;
        module->outputCount = channels;
        inputs.resize(size_t(channels));
        pointers.resize(size_t(channels));
        for (int32_t c = 0; c < channels; ++c) {
            pointers[size_t(c)] = &inputs[size_t(c)];
            module->inputSlots[c] = &pointers[size_t(c)];
            module->outputs[c].code = c;
            module->outputs[c].latency = kInputLatency;
        }
        module->setChangedFlagSlots(int32_t(owner.slots.size()));
        module->registerParams();
        // Every generator value must exist for a design; "n" is left to each test.
        const std::string path(definitionPath);
        if (path == "t.lat" || path == "t.zero" || path == "t.lost" || path == "t.single") {
            set(5, 1.0); // seed
            set(6, 0.0); // lat
            set(7, 0.0); // iir
        }
    }
    ~Rig() { module.reset(); }

    void set(int32_t slotIndex, double v) { setSingleValue(*owner.storages.at(slotIndex), v); }

    // init, then the first update with the format flag raised.
    void start() { startModule(*module); }
    void update() { updateModule(*module); }

    // Runs the channels' signals through in blocks following pattern (repeated); the outputs are
    // copied and released. passedThrough counts the channel blocks whose output was the input.
    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& x,
                                         const std::vector<int32_t>& pattern = {256}) {
        const size_t channels = x.size();
        std::vector<std::vector<double>> y(channels);
        size_t at = 0;
        for (size_t p = 0; at < x[0].size(); ++p) {
            const int32_t n =
                int32_t(std::min<size_t>(size_t(pattern[p % pattern.size()]), x[0].size() - at));
            std::vector<double*> in(channels);
            for (size_t c = 0; c < channels; ++c) {
                in[c] = pool->acquire(n * 8);
                std::copy(x[c].begin() + long(at), x[c].begin() + long(at) + n, in[c]);
                inputs[c].buffer = in[c];
            }
            module->blockLength = n;
            module->process();
            for (size_t c = 0; c < channels; ++c) {
                double* out = module->outputs[c].buffer;
                if (out == in[c]) ++passedThrough;
                y[c].insert(y[c].end(), out, out + n);
                CBlockBufferPool::release(out);
                CBlockBufferPool::release(in[c]);
            }
            at += size_t(n);
        }
        return y;
    }
    std::vector<double> run1(const std::vector<double>& x, const std::vector<int32_t>& pattern = {256}) {
        return run({x}, pattern)[0];
    }

    CDCDAWContext context;
    CBlockBufferPool* pool = context.getRow(0);
    FakeOwner owner;
    std::vector<CAudioChannelDesc> inputs;
    std::vector<CAudioChannelDesc*> pointers;
    std::unique_ptr<CModFilterFIRModule> module;
    int passedThrough = 0;
};

std::vector<double> noise(size_t n, uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

// The convolution of x with h delayed by delay samples, the input before x[0] taken as x[0].
std::vector<double> primedConvolution(const std::vector<double>& h, const std::vector<double>& x,
                                      int32_t delay) {
    std::vector<double> y(x.size());
    for (long n = 0; n < long(x.size()); ++n) {
        long double sum = 0;
        for (long j = 0; j < long(h.size()); ++j) {
            const long k = n - delay - j;
            sum += (long double)h[size_t(j)] * x[size_t(k < 0 ? 0 : k)];
        }
        y[size_t(n)] = double(sum);
    }
    return y;
}

double maxDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? m : 1e300;
}

class FilterFIRModule : public ::testing::Test {
protected:
    // Idle FFT objects for a few convolvers of every order a convolver uses: set-up on the render
    // thread only takes idle ones.
    void SetUp() override {
        for (int32_t order = 5; order <= 15; ++order) CFFTPool::reserve(order, 4);
    }
    void TearDown() override { CAudioLogQueue::global().drain(); }

    ProductTree tree{definitions()};
};

// Slot indexes of the test definitions.
enum { kCount, kIndex, kLatency, kFixSr, kN, kSeed, kLat, kIir };

TEST_F(FilterFIRModule, OutputIsThePrimedConvolutionDelayedByTheReportedLatency) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    struct Case {
        const char* definition;
        int32_t taps;
        double latencySlot; // NaN: the parameter does not exist
        int32_t designLatency;
        int32_t headTaps;    // expected head length, 0 for none
        int32_t blockLength; // expected convolver block, 0 for none
        int32_t added;       // expected delay beyond the design's own
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"t.lat", 661, 6, 330, 0, 64, 64},
        {"t.lat", 1063, 9, 531, 0, 512, 512},
        {"t.lat", 661, none, 330, 0, 128, 128}, // "latency" defaults to 2^7
        {"t.lat", 200, 3, 0, 0, 8, 16},         // the convolver's shortest partition is 16
        {"t.lat", 1, 4, 0, 0, 16, 16},
        {"t.zero", 40, 6, 20, 40, 0, 0},
        {"t.zero", 64, 6, 0, 64, 0, 0},
        {"t.zero", 65, 6, 0, 64, 64, 0},
        {"t.zero", 661, 6, 330, 64, 64, 0},
        {"t.zero", 1063, 12, 531, 64, 64, 0}, // "latency" is not used without latency
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + " " + std::to_string(c.taps) + " taps");
        Rig rig(tree, c.definition, 2);
        rig.set(kN, c.taps);
        rig.set(kSeed, c.taps + 1);
        rig.set(kLat, c.designLatency);
        if (!std::isnan(c.latencySlot)) rig.set(kLatency, c.latencySlot);
        rig.start();
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(rig.module->outputs[ch].latency, Rig::kInputLatency + c.designLatency + c.added);
            const CFIRDirect* head = rig.module->head(ch);
            EXPECT_EQ(head ? head->tapCount() : 0, c.headTaps);
            const CFFTConvolver* conv = rig.module->convolver(ch);
            ASSERT_EQ(conv != nullptr, c.blockLength > 0);
            if (conv) {
                EXPECT_EQ(conv->state(), CFFTConvolver::CState::Ready);
                EXPECT_EQ(conv->latency(), CFFTConvolver::firstPartitionLength(c.blockLength));
            }
        }
        EXPECT_EQ(rig.module->convolverBlockLength(), c.blockLength);
        const std::vector<double> h = testTaps(c.taps, c.taps + 1);
        const std::vector<std::vector<double>> x = {noise(3000, 11), noise(3000, 12)};
        // Blocks of every size, shorter and longer than the partitions.
        const std::vector<std::vector<double>> y = rig.run(x, {64, 100, 1, 37, 512, 250});
        for (int32_t ch = 0; ch < 2; ++ch) {
            const std::vector<double> ref = primedConvolution(h, x[size_t(ch)], c.added);
            EXPECT_LT(maxDiff(y[size_t(ch)], ref), 1e-12) << "channel " << ch;
        }
    }
}

TEST_F(FilterFIRModule, ConstantInputGivesItsSteadyValueFromTheFirstSample) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const char* definition : {"t.zero", "t.lat"}) {
        Rig rig(tree, definition);
        rig.set(kN, 661);
        rig.set(kSeed, 3);
        rig.set(kLatency, 6);
        rig.start();
        const std::vector<double> h = testTaps(661, 3);
        long double sum = 0;
        for (double v : h) sum += v;
        const double c = 0.75;
        const std::vector<double> y = rig.run1(std::vector<double>(1000, c), {64, 33, 200});
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], double(c * sum), 1e-12) << definition << " " << i;
    }
}

TEST_F(FilterFIRModule, ResetPrimesHeadAndTailAgainFromTheNextBlock) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Rig rig(tree, "t.zero");
    rig.set(kN, 300);
    rig.set(kSeed, 4);
    rig.start();
    rig.run1(noise(500, 5), {64});
    rig.module->reset();
    const std::vector<double> x = noise(1000, 6);
    const std::vector<double> y = rig.run1(x, {64, 50});
    EXPECT_LT(maxDiff(y, primedConvolution(testTaps(300, 4), x, 0)), 1e-12);
}

TEST_F(FilterFIRModule, ChannelsPassThroughWithoutASingleFIRStage) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, double>> values;
        std::vector<int32_t> unbound; // slots the owner does not have
        const char* line;             // logged once over two rebuilds, or null
    };
    const Case cases[] = {
        {"IIR stages only", {{kN, 100}, {kIir, 1}}, {}, nullptr},
        {"index outside the array", {{kN, 100}, {kIndex, 3}}, {}, nullptr},
        {"no taps", {{kN, 0}}, {}, nullptr},
        {"a generator value that does not exist", {{kSeed, 2}}, {}, nullptr},
        {"a generator slot the owner lacks",
         {{kN, 100}},
         {kLat},
         "regModuleParam error 6 // plugin.modMain.fir"},
        {"two FIR stages",
         {{kN, 100}, {kCount, 2}},
         {},
         "FIR filter combining was not implemented yet! // plugin.modMain.fir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioLogQueue::global().drain();
        kel::test::CLogCapture log;
        Rig rig(tree, "t.lat", 2);
        for (int32_t slot : c.unbound) rig.owner.storages.erase(slot);
        for (auto [slot, v] : c.values) rig.set(slot, v);
        rig.start();
        rig.update();
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(rig.module->outputs[ch].latency, Rig::kInputLatency);
            EXPECT_EQ(rig.module->head(ch), nullptr);
            EXPECT_EQ(rig.module->convolver(ch), nullptr);
        }
        const std::vector<std::vector<double>> x = {noise(300, 1), noise(300, 2)};
        EXPECT_EQ(rig.run(x), x);
        EXPECT_EQ(rig.passedThrough, 4);
        CAudioLogQueue::global().drain();
        std::vector<std::string> expected;
        if (c.line) expected.push_back(c.line);
        EXPECT_EQ(log.lines(), expected);
    }
}

// A filter without "count" and "index" slots (the resamplers' linear-phase stages) makes one
// design from generator 0 and logs nothing; a missing "latency" or "fixsr" slot is still named.
TEST_F(FilterFIRModule, WithoutSelectionSlotsOneDesignFromTheFirstGeneratorIsMadeSilently) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const bool withFixedRate : {true, false}) {
        SCOPED_TRACE(withFixedRate ? "all four" : "without fixsr");
        CAudioLogQueue::global().drain();
        kel::test::CLogCapture log;
        const std::vector<int32_t> absent =
            withFixedRate ? std::vector<int32_t>{} : std::vector<int32_t>{kFixSr};
        Rig rig(tree, "t.single", 1, kRate, absent);
        rig.set(kN, 90);
        rig.set(kSeed, 4);
        rig.set(kLatency, 6);
        rig.start();
        EXPECT_EQ(rig.module->designedTapCount(), 90);
        const std::vector<double> x = noise(700, 9);
        EXPECT_LT(maxDiff(rig.run1(x, {64, 17}), primedConvolution(testTaps(90, 4), x, 64)), 1e-12);
        CAudioLogQueue::global().drain();
        std::vector<std::string> expected;
        if (!withFixedRate) expected.push_back("regModuleParam error 3 // plugin.modMain.fir");
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST_F(FilterFIRModule, AMissingGeneratorArrayIsLoggedOnceAndFiltersNothing) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CAudioLogQueue::global().drain();
    kel::test::CLogCapture log;
    Rig rig(tree, "t.lost");
    rig.set(kN, 100);
    rig.start();
    rig.module->init(); // a later init of the same instance builds nothing again
    rig.update();
    EXPECT_EQ(rig.module->generatorArray(), nullptr);
    const std::vector<double> x = noise(200);
    EXPECT_EQ(rig.run1(x), x);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    CAudioLogQueue::global().drain();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"The 'gen-array' '/t.nothing' not found. // plugin.modMain.fir"});
}

TEST_F(FilterFIRModule, ParameterTableSkipsTheModuleSlotsAndAppendsPointListEntries) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    {
        Rig rig(tree, "t.lat");
        rig.start();
        const std::map<std::string, int32_t> expected = {{"n", 0}, {"seed", 1}, {"lat", 2}, {"iir", 3}};
        std::map<std::string, int32_t> names;
        for (const auto& node : rig.module->paramNames()) names[node.key.narrowData()] = node.value;
        EXPECT_EQ(names, expected);
        EXPECT_EQ(rig.module->extraEntries(), 0);
        EXPECT_FALSE(rig.module->isZeroLatency());
    }
    {
        Rig rig(tree, "t.pts");
        rig.set(kN, 30);
        // Three points of one value in "points", none in "points3": the design is unchanged.
        CAudioParamStorage& points = *rig.owner.storages.at(5);
        points.setFormat(1, CAudioParamStorage::kDataReal, true, false);
        const double v[3] = {1.0, 2.0, 3.0};
        CAudioParamUpdate u;
        u.elementCount = 3;
        u.replace = true;
        u.isSingleGroup = true;
        u.values = v;
        points.applyUpdate(u);
        rig.set(6, 0.0);
        rig.start();
        const std::map<std::string, int32_t> expected = {{"n", 0},
                                                         {"points", 1},
                                                         {"points3", 2},
                                                         {"element-size", 3},
                                                         {"element-count", 4},
                                                         {"element-count3", 5}};
        std::map<std::string, int32_t> names;
        for (const auto& node : rig.module->paramNames()) names[node.key.narrowData()] = node.value;
        EXPECT_EQ(names, expected);
        EXPECT_EQ(rig.module->extraEntries(), 3);
        EXPECT_EQ(rig.module->designedTapCount(), 30);
    }
}

TEST_F(FilterFIRModule, FixedRateDesignsTheSameTapsAtEveryRate) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    std::vector<double> reference;
    for (double rate : {44100.0, 88200.0, 176400.0}) {
        for (double fixsr : {1.0, 0.0}) {
            Rig rig(tree, "t.lp", 1, rate);
            rig.set(kFixSr, fixsr);
            rig.set(4, 0.002);   // length
            rig.set(5, 20000.0); // freq
            rig.set(6, 8.0);     // beta
            rig.start();
            // The half-length is rate^2 length / (8 freq) taps, floored.
            const double designRate = fixsr >= 0.5 ? 44100.0 : rate;
            const int32_t half = int32_t(std::floor(designRate * designRate * 0.125 * 0.002 / 20000.0));
            EXPECT_EQ(rig.module->designedTapCount(), 2 * half + 1) << rate << " " << fixsr;
            EXPECT_EQ(rig.module->designLatency(), half);
            const CArray<double>& taps = rig.module->designedTaps();
            if (fixsr < 0.5) continue;
            const std::vector<double> h(taps.begin(), taps.end());
            if (reference.empty()) reference = h;
            EXPECT_EQ(h, reference) << rate;
        }
    }
    EXPECT_EQ(reference.size(), 49u);
}

// Set-up on the render thread never builds an FFT object: while one is missing the channel
// passes its input, head included, delayed by the latency the module reports (the design's delay,
// plus the convolver's block in latency mode), its first sample standing for the history; the
// filter starts, primed, at the block after the main thread's refill.
TEST_F(FilterFIRModule, AMissingFFTObjectPassesTheInputDelayedUntilTheRefill) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    struct Case {
        const char* definition;
        int32_t delay; // the module's added latency with kLat 300 and "latency" 6
    };
    for (const Case c : {Case{"t.zero", 300}, Case{"t.lat", 300 + 64}}) {
        SCOPED_TRACE(c.definition);
        std::vector<CFFTObject*> held;
        for (int32_t order = 5; order <= 15; ++order)
            while (CFFTObject* o = CFFTPool::tryAcquire(order)) held.push_back(o);
        CFFTPool::refill(); // requests other tests left
        {
            Rig rig(tree, c.definition);
            rig.set(kN, 661);
            rig.set(kSeed, 9);
            rig.set(kLat, 300);
            rig.set(kLatency, 6);
            rig.start();
            ASSERT_NE(rig.module->convolver(0), nullptr);
            EXPECT_EQ(rig.module->convolver(0)->state(), CFFTConvolver::CState::Waiting);
            EXPECT_EQ(rig.module->outputs[0].latency, Rig::kInputLatency + c.delay);
            const std::vector<double> x = noise(1280, 10);
            const std::vector<double> first = rig.run1(std::vector<double>(x.begin(), x.begin() + 640), {64});
            std::vector<double> delayed(size_t(c.delay), x[0]);
            delayed.insert(delayed.end(), x.begin(), x.begin() + (640 - c.delay));
            EXPECT_EQ(first, delayed);
            ASSERT_TRUE(CFFTPool::refill());
            const std::vector<double> rest(x.begin() + 640, x.end());
            const std::vector<double> y = rig.run1(rest, {64, 30});
            EXPECT_EQ(rig.module->convolver(0)->state(), CFFTConvolver::CState::Ready);
            if (std::string(c.definition) == "t.zero") {
                EXPECT_LT(maxDiff(y, primedConvolution(testTaps(661, 9), rest, 0)), 1e-12);
            }
        }
        for (CFFTObject* o : held) CFFTPool::release(o);
    }
}

// An offline render's thread may build what the pool lacks: the filter convolves from its first
// block, and nothing is left for the main thread to build.
TEST_F(FilterFIRModule, InsideABuildScopeAMissingFFTObjectIsBuiltAtOnce) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    std::vector<CFFTObject*> held;
    for (int32_t order = 5; order <= 15; ++order)
        while (CFFTObject* o = CFFTPool::tryAcquire(order)) held.push_back(o);
    CFFTPool::refill();
    {
        CFFTPool::CBuildScope offline(true);
        Rig rig(tree, "t.zero");
        rig.set(kN, 661);
        rig.set(kSeed, 9);
        rig.start();
        ASSERT_NE(rig.module->convolver(0), nullptr);
        EXPECT_EQ(rig.module->convolver(0)->state(), CFFTConvolver::CState::Ready);
        const std::vector<double> x = noise(640, 11);
        EXPECT_LT(maxDiff(rig.run1(x, {64}), primedConvolution(testTaps(661, 9), x, 0)), 1e-12);
        for (int32_t order = 5; order <= 15; ++order) EXPECT_EQ(CFFTPool::pendingRequests(order), 0);
    }
    EXPECT_FALSE(CFFTPool::CBuildScope::isActive());
    for (CFFTObject* o : held) CFFTPool::release(o);
}

TEST_F(FilterFIRModule, ALatencyChangeWithoutFormatChangeIsAnnounced) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Rig rig(tree, "t.lat");
    rig.set(kN, 100);
    rig.set(kLat, 50);
    rig.set(kLatency, 6);
    rig.start();
    EXPECT_EQ(rig.owner.latencyChanges, 0); // the first update came with the format
    EXPECT_EQ(rig.module->outputs[0].latency, Rig::kInputLatency + 50 + 64);
    rig.set(kSeed, 5); // other taps, same delay
    rig.update();
    EXPECT_EQ(rig.owner.latencyChanges, 0);
    rig.set(kLatency, 7);
    rig.update();
    EXPECT_EQ(rig.owner.latencyChanges, 1);
    EXPECT_EQ(rig.module->outputs[0].latency, Rig::kInputLatency + 50 + 128);
    rig.set(kIir, 1); // no FIR stage: back to the input's latency
    rig.update();
    EXPECT_EQ(rig.owner.latencyChanges, 2);
    EXPECT_EQ(rig.module->outputs[0].latency, Rig::kInputLatency);
}

// A convolver whose transforms fail (here: FFT objects of another code variant than the running
// one) never leaves stale or half-filtered output: from that block on the channel is its input,
// head included, and the module says so once, through the audio log queue.
TEST_F(FilterFIRModule, AFailingConvolverPassesTheInputThroughAndIsLoggedOnce) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    const std::int32_t index = vecDispatchIndex();
    const std::int32_t restore = index <= 1 ? 0 : (index == 2 ? 33 : (index == 3 ? 35 : 70));
    Rig rig(tree, "t.zero");
    rig.set(kN, 661);
    rig.start();
    ASSERT_EQ(rig.module->convolver(0)->state(), CFFTConvolver::CState::Ready);
    const std::int32_t other = index <= 1 ? 33 : 0;
    if (setProcessorLevelByCode(other) != vecOk || vecDispatchIndex() == index) {
        ASSERT_EQ(setProcessorLevelByCode(restore), vecOk);
        GTEST_SKIP() << "one variant only";
    }
    CAudioLogQueue::global().drain();
    kel::test::CLogCapture log;
    const std::vector<double> x = noise(640, 21);
    const std::vector<double> y = rig.run1(x, {64});
    ASSERT_EQ(setProcessorLevelByCode(restore), vecOk);
    EXPECT_EQ(rig.module->convolver(0)->state(), CFFTConvolver::CState::Failed);
    EXPECT_EQ(y, x);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    CAudioLogQueue::global().drain();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "FIR filter convolution failed: the channel passes through. // plugin.modMain.fir"});
    CFFTPool::refill(); // takes the failure the convolver noted
}

// Past the first blocks, a block takes its output buffers from the pool's free lists: no new
// memory and no waiting lock, head and convolver alike, across blocks of changing length.
TEST_F(FilterFIRModule, SteadyStateAllocatesNothing) {
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    for (const char* definition : {"t.zero", "t.lat"}) {
        Rig rig(tree, definition, 2);
        rig.set(kN, 1063);
        rig.set(kLatency, 6);
        rig.start();
        const std::vector<std::vector<double>> x = {noise(4096, 31), noise(4096, 32)};
        rig.run(x, {64, 512, 100});
        AllocCounter allocations;
        MutexCounter locks;
        const uint64_t mallocs = audiotest::t_mallocCount;
        for (int round = 0; round < 4; ++round) {
            rig.run(x, {64, 512, 100});
            if (round == 1) rig.module->reset();
        }
        EXPECT_EQ(allocations.count(), 0u) << definition;
        EXPECT_EQ(audiotest::t_mallocCount - mallocs, 0u) << definition;
        EXPECT_EQ(locks.count(), 0u) << definition;
    }
}

} // namespace

} // namespace filterfirmoduletest
