// The IIR band filter module against filters computed here from first principles: cookbook biquads
// and the one-pole recursion written out in long double, run on the same input. The module runs
// under a small owner of its own (slot storages, the definition object, a kernel context), the way
// a terminal drives it: registerParams, init, a first update with every flag raised, then blocks.
#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/DCDAW/DCDAWIirKernels.h"
#include "Audio/Env/CAudioLogQueue.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioDeferredChain.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Processes/CModFilterIIR.h"

#include "FilterResponseSupport.h"
#include "ModuleOwnerSupport.h"
#include "ProductTreeSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace filteriirmoduletest {

using namespace audiotest;

namespace {

constexpr double kRate = 48000.0;
constexpr long double kPiL = 3.14159265358979323846L;

// Product filter types (positions of "audio.halmfilters").
enum FilterType {
    kOff = 0,
    kPeaking = 1,
    kLoShelf = 5,
    kHiShelf = 6,
    kLoPass12 = 7,
    kHiPass12 = 8,
    kLoPass24 = 9,
    kNotch = 11,
    kNotch8 = 13,
    kPeaking8 = 15,
    kLoPass6 = 17,
};

// A generator that counts its calls and hands them on to the generator named by "inner".
class CCountingGen : public CAudioFilterGen {
public:
    CError* init() override {
        if (CError* error = CAudioFilterGen::init()) return error;
        return findObjectByAttr(m_inner, CString("inner"), true);
    }
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override {
        ++calls;
        m_inner->generate(list, params, context, rate);
    }
    mutable int calls = 0;

private:
    CAudioFilterGen* m_inner = nullptr;
};

void ensureTestTypes() {
    ensureAudioTypes();
    static const CObjectCreatorEntry table[] = {
        {"test:fltgen-counting", createObjectOf<CCountingGen>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:fltgen-counting")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

// The band filter's slots: 0 the selector, then the generator values in the product's order.
std::string bandDefinition(const char* name, const char* genArray) {
    std::string xml = std::string("<core:object name=\"") + name + "\"";
    if (genArray) xml += std::string(" gen-array=\"") + genArray + "\"";
    xml += R"(>
        <audio:param-alloc name="s0" index="0" param-name="index" is-smooth-update="true"/>
        <audio:param-alloc name="s1" index="1" param-name="freq"/>
        <audio:param-alloc name="s2" index="2" param-name="gain"/>
        <audio:param-alloc name="s3" index="3" param-name="bw"/>
    </core:object>)";
    return xml;
}

// The product's definitions, with test objects under "t": band definitions over the product's
// filter types, over a counting generator, over a FIR array, and over paths that lead nowhere.
std::string definitions() {
    ensureTestTypes();
    return std::string(R"(<definitions><core:object name="t">
        <test:fltgen-counting name="counting" inner="/audio.flt.peak_magnusB"/>
        <audio:fltgen-array name="counted">
            <audio:fltgen-array-item index="0" fltgen="/t.counting"/>
        </audio:fltgen-array>)") +
           bandDefinition("band", "/audio.halmfilters") + bandDefinition("countedBand", "/t.counted") +
           bandDefinition("lostBand", "/t.nothing") + bandDefinition("bareBand", nullptr) +
           R"(<core:object name="firBand" gen-array="/audio.fltarray.firlp">
            <audio:param-alloc name="s0" index="0" param-name="index"/>
            <audio:param-alloc name="s1" index="1" param-name="length"/>
            <audio:param-alloc name="s2" index="2" param-name="freq"/>
            <audio:param-alloc name="s3" index="3" param-name="beta"/>
            <audio:param-alloc name="s4" index="4" param-name="points"/>
        </core:object>
    </core:object>
</definitions>)";
}

// A module under a fake owner, driven as a terminal drives it. The context outlives the module,
// whose state blocks go back to the context's pool.
class Rig {
public:
    Rig(ProductTree& tree, const char* definitionPath = "t.band", double rate = kRate,
        bool withContext = true) {
        owner.setDefinition(tree.find<CObject>(definitionPath));
        module = std::make_unique<CModFilterIIRModule>();
        module->owner = &owner;
        module->kernelContext = withContext ? &context : nullptr;
        module->bufferPool = pool;
        module->inputSlots[0] = &inputPointer;
        module->inputCount = 1;
        module->outputCount = 1;
        module->sampleRate = rate;
        module->setChangedFlagSlots(int32_t(owner.slots.size()));
        module->registerParams();
    }
    ~Rig() { module.reset(); }

    // Writes the band's values; not yet seen by the module.
    void set(double index, double freq, double gainDb, double bw) {
        setSingleValue(slot(0), index);
        setSingleValue(slot(1), freq);
        setSingleValue(slot(2), std::pow(10.0, gainDb / 20.0));
        setSingleValue(slot(3), bw);
    }
    CAudioParamStorage& slot(int32_t index) { return *owner.storages.at(index); }

    // init, then the first update with every flag raised.
    void start() { startModule(*module); }
    void update() { updateModule(*module); }

    // Runs x through in blocks of block samples; the output buffers are copied and released.
    std::vector<double> run(const std::vector<double>& x, int32_t block = 256) {
        std::vector<double> y;
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), x.size() - at));
            double* in = pool->acquire(n * 8);
            std::copy(x.begin() + long(at), x.begin() + long(at) + n, in);
            input.buffer = in;
            module->blockLength = n;
            module->process();
            double* out = module->outputs[0].buffer;
            y.insert(y.end(), out, out + n);
            CBlockBufferPool::release(out);
            CBlockBufferPool::release(in);
        }
        return y;
    }

    CDCDAWContext context;
    CBlockBufferPool* pool = context.getRow(0);
    SlotOwner owner{"plugin.modMain.flt0"};
    CAudioChannelDesc input;
    CAudioChannelDesc* inputPointer = &input;
    std::unique_ptr<CModFilterIIRModule> module;
};

std::vector<double> noise(size_t n, uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

std::vector<double> sine(size_t n, double f, double rate = kRate) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::sin(2.0 * 3.141592653589793 * f * double(i) / rate);
    return v;
}

// --- Independent filters --------------------------------------------------------------------------

// A biquad H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) in long double.
struct Biquad {
    long double b0, b1, b2, a1, a2;
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        const long double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return double(y);
    }
};

// The cookbook designs with an octave bandwidth used as it stands (no bilinear correction):
// alpha = sin(w0) sinh(ln 2 / 2 * bw), A = sqrt(gain).
Biquad cookbook(int type, long double f, long double gain, long double bw, long double rate = kRate) {
    const long double w0 = 2 * kPiL * f / rate, s = std::sin(w0), c = std::cos(w0);
    const long double alpha = s * std::sinh(std::log(2.0L) / 2 * bw);
    const long double A = std::sqrt(gain), u = 2 * std::sqrt(A) * alpha;
    long double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case kLoPass12:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kHiPass12:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kNotch:
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kLoShelf:
        b0 = A * ((A + 1) - (A - 1) * c + u), b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - u), a0 = (A + 1) + (A - 1) * c + u;
        a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - u;
        break;
    default: // high shelf
        b0 = A * ((A + 1) + (A - 1) * c + u), b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - u), a0 = (A + 1) - (A - 1) * c + u;
        a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - u;
        break;
    }
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// A chain of biquads run from silence over x.
std::vector<double> runChain(std::vector<Biquad> chain, const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (Biquad& b : chain) v = b.step(v);
        y[i] = v;
    }
    return y;
}

// The one-pole low-pass y += e (x - y) whose response is 3 dB down at f:
// |H|^2 = e^2 / (1 + (1 - e)^2 - 2 (1 - e) cos w) = 1/2 gives e = c - 1 + sqrt((2 - c)^2 - 1).
std::vector<double> onePoleLowPass(long double f, const std::vector<double>& x, long double rate = kRate) {
    const long double c = std::cos(2 * kPiL * f / rate);
    const long double e = c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
    long double y = 0;
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = double(y += e * (x[i] - y));
    return out;
}

// Harmonic notches at 1..n times f that lie at or below half the rate.
std::vector<Biquad> harmonicNotches(double f, int n, double bw) {
    std::vector<Biquad> chain;
    for (int k = 1; k <= n; ++k)
        if (2.0 * f * k <= kRate) chain.push_back(cookbook(kNotch, f * k, 1.0, bw));
    return chain;
}

double maxDiff(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// The largest change between neighbouring samples in [from, to).
double maxStep(const std::vector<double>& y, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) m = std::max(m, std::fabs(y[i] - y[i - 1]));
    return m;
}

std::vector<double> concat(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> v(a);
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

class FilterIIRModule : public ::testing::Test {
protected:
    ProductTree tree{definitions()};
};

// --- Selection ----------------------------------------------------------------------------------

TEST_F(FilterIIRModule, BypassAndMissingGeneratorsHandTheInputBufferOn) {
    ASSERT_TRUE(tree.error.empty());
    for (double index : {double(kOff), 19.0, 20.0, -1.0}) {
        Rig rig(tree);
        rig.set(index, 1000.0, 6.0, 1.0);
        rig.start();
        EXPECT_EQ(rig.module->recordCount(), 0) << index;
        double* in = rig.pool->acquire(64 * 8);
        for (int i = 0; i < 64; ++i) in[i] = i;
        rig.input.buffer = in;
        rig.module->blockLength = 64;
        rig.module->process();
        EXPECT_EQ(rig.module->outputs[0].buffer, in) << index;
        EXPECT_EQ(CBlockBufferPool::refCount(in), 2) << index;
        CBlockBufferPool::release(rig.module->outputs[0].buffer);
        CBlockBufferPool::release(in);
    }
}

TEST_F(FilterIIRModule, SelectorIsRoundedHalfAwayFromZero) {
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    struct Case {
        double value;
        int32_t index;
        int32_t records;
    };
    const Case cases[] = {
        {2.5, 3, 1},   {-0.5, -1, 0}, {0.49, 0, 0},  {8.5, 9, 2},   {12.5, 13, 8},
        {18.4, 18, 1}, {18.5, 19, 0}, {-3.0, -3, 0}, {1e12, -1, 0}, {std::nan(""), -1, 0},
    };
    for (const Case& c : cases) {
        Rig rig(tree);
        rig.set(c.value, 1000.0, 6.0, 1.0);
        rig.start();
        EXPECT_EQ(rig.module->currentIndex(), c.index) << c.value;
        EXPECT_EQ(rig.module->currentGenerator(), array->getGen(c.index)) << c.value;
        EXPECT_EQ(rig.module->recordCount(), c.records) << c.value;
    }
}

TEST_F(FilterIIRModule, GeneratorValuesAreTheSlotsAfterTheSelector) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree, "t.firBand");
    rig.start();
    // "index" and "points" never reach a generator; the others keep their slot order.
    const CMap<CString, int32_t>& names = rig.module->paramNames();
    EXPECT_EQ(names.count(), 3);
    for (auto [name, position] : {std::pair{"length", 0}, std::pair{"freq", 1}, std::pair{"beta", 2}}) {
        auto* node = names.find(CString(name));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->value, position) << name;
    }
    // The product's slots are raised by value changes, the selector by its own flag.
    EXPECT_EQ(rig.module->changedFlags.count(), 5);
    EXPECT_NE(rig.module->changedFlags[0], nullptr);
    EXPECT_NE(rig.module->changedFlags[1], rig.module->changedFlags[0]);
    EXPECT_EQ(rig.module->changedFlags[1], rig.module->changedFlags[3]);
    EXPECT_EQ(rig.module->changedFlags[4], nullptr);
}

TEST_F(FilterIIRModule, StagesThatNoKernelRunsPassTheInputThrough) {
    ASSERT_TRUE(tree.error.empty());
    // A FIR low-pass stage has no kernel of this module.
    Rig fir(tree, "t.firBand");
    setSingleValue(fir.slot(0), 0.0);
    setSingleValue(fir.slot(1), 0.005);
    setSingleValue(fir.slot(2), 10000.0);
    setSingleValue(fir.slot(3), 8.0);
    fir.start();
    EXPECT_EQ(fir.module->recordCount(), 0);
    EXPECT_EQ(fir.module->stages().count(), 0);
    // Without a context generators give coefficients only.
    Rig bare(tree, "t.band", kRate, false);
    bare.set(kLoPass12, 1000.0, 0.0, 1.0);
    bare.start();
    EXPECT_EQ(bare.module->recordCount(), 0);
    const std::vector<double> x = noise(300);
    EXPECT_EQ(bare.run(x), x);
}

TEST_F(FilterIIRModule, EveryFilterTypeSoundsAsItsResponseSays) {
    // What the editor's response graph shows (stages generated without a context) is what the band
    // does: an impulse through the module, its spectrum against the stage list's response.
    ASSERT_TRUE(tree.error.empty());
    auto* array = tree.find<CAudioFilterGenArray>("audio.halmfilters");
    ASSERT_NE(array, nullptr);
    const double f = 1700.0, gainDb = -7.5, bw = 1.3;
    const filtertest::BandValues values(f, gainDb, bw);
    std::vector<double> impulse(8192, 0.0);
    impulse[0] = 1.0;
    for (int32_t type = 0; type < array->count(); ++type) {
        Rig rig(tree);
        rig.set(type, f, gainDb, bw);
        rig.start();
        const std::vector<double> h = rig.run(impulse);
        CDCDAWKernelList list;
        array->getGen(type)->generate(list, values.params(), nullptr, kRate);
        EXPECT_EQ(rig.module->recordCount(), list.count()) << type;
        for (double at : {0.0, 250.0, f / 1.4, f, 2 * f, 3.5 * f, 9000.0, 17000.0, kRate / 2}) {
            const std::complex<double> measured(filtertest::dft(h, at, kRate));
            const std::complex<double> expected = list.transfer(at, kRate);
            EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-9 * std::max(1.0, std::abs(expected)))
                << "type " << type << " at " << at << " Hz: measured " << measured << ", response "
                << expected;
        }
    }
}

// --- Regeneration ---------------------------------------------------------------------------------

TEST_F(FilterIIRModule, RegeneratesOnlyWhenAValueReallyChanges) {
    ASSERT_TRUE(tree.error.empty());
    auto* counting = tree.find<CCountingGen>("t.counting");
    ASSERT_NE(counting, nullptr);
    Rig rig(tree, "t.countedBand");
    rig.set(0.0, 1000.0, 6.0, 1.0);
    rig.start();
    EXPECT_EQ(counting->calls, 1);
    const int32_t frames = rig.context.idleFrameCount();
    struct Step {
        const char* what;
        int32_t slot;
        double value;
        int calls;
    };
    const Step steps[] = {
        {"nothing written", -1, 0.0, 1},
        {"same frequency written again", 1, 1000.0, 1},
        {"frequency", 1, 1200.0, 2},
        {"same gain", 2, std::pow(10.0, 6.0 / 20.0), 2},
        {"gain", 2, 1.5, 3},
        {"bandwidth", 3, 2.0, 4},
        {"selector 0.4 is still index 0", 0, 0.4, 4},
        {"not a number", 1, std::nan(""), 5},
        {"not a number again", 1, std::nan(""), 5},
    };
    for (const Step& s : steps) {
        if (s.slot >= 0) setSingleValue(rig.slot(s.slot), s.value);
        rig.update();
        EXPECT_EQ(counting->calls, s.calls) << s.what;
    }
    EXPECT_EQ(rig.context.idleFrameCount(), frames); // kernels ran through the recycled frames
}

TEST_F(FilterIIRModule, AnIndexChangeInPlaceRebuildsTheChain) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree);
    rig.set(kNotch8, 1000.0, 0.0, 1.0);
    rig.start();
    EXPECT_EQ(rig.module->recordCount(), 8);
    setSingleValue(rig.slot(0), kLoPass24);
    rig.update();
    EXPECT_EQ(rig.module->recordCount(), 2);
    EXPECT_EQ(rig.module->fadingOutCount(), 0);
    // The new chain starts from silence with the new generator's stages.
    const std::vector<double> x = noise(2000);
    const std::vector<double> y = rig.run(x);
    const Biquad lp = cookbook(kLoPass12, 1000.0, 1.0, 1.0);
    EXPECT_LT(maxDiff(y, runChain({lp, lp}, x), 0, x.size()), 1e-12);
}

// --- Steady state against the cookbook --------------------------------------------------------------

TEST_F(FilterIIRModule, SteadyOutputEqualsTheCookbookFilterAfterTheGlide) {
    ASSERT_TRUE(tree.error.empty());
    struct Case {
        int type;
        double f, gainDb, bw;
        std::vector<Biquad> reference;
    };
    const Case cases[] = {
        {kLoShelf, 2000.0, 9.0, 1.5, {cookbook(kLoShelf, 2000.0, std::pow(10.0L, 0.45L), 1.5)}},
        {kHiShelf, 3000.0, -6.0, 1.0, {cookbook(kHiShelf, 3000.0, std::pow(10.0L, -0.3L), 1.0)}},
        {kLoPass12, 1500.0, 0.0, 1.0, {cookbook(kLoPass12, 1500.0, 1.0, 1.0)}},
        {kHiPass12, 700.0, 0.0, 2.0, {cookbook(kHiPass12, 700.0, 1.0, 2.0)}},
        {kNotch, 5000.0, 0.0, 0.5, {cookbook(kNotch, 5000.0, 1.0, 0.5)}},
        {kLoPass24,
         2500.0,
         0.0,
         1.0,
         {cookbook(kLoPass12, 2500.0, 1.0, 1.0), cookbook(kLoPass12, 2500.0, 1.0, 1.0)}},
    };
    const std::vector<double> x = noise(12000);
    for (const Case& c : cases) {
        // Started an octave below, retuned after 2,000 samples: once the 1,200-sample glide is over
        // and the old filter's memory has died away, the output is the new filter's.
        Rig rig(tree);
        rig.set(c.type, c.f / 2, c.gainDb, c.bw);
        rig.start();
        const std::vector<double> head = rig.run(std::vector<double>(x.begin(), x.begin() + 2000));
        setSingleValue(rig.slot(1), c.f);
        rig.update();
        const std::vector<double> y = concat(head, rig.run(std::vector<double>(x.begin() + 2000, x.end())));
        EXPECT_EQ(rig.module->fadeLength(), 1200);
        const std::vector<double> ref = runChain(c.reference, x);
        EXPECT_LT(maxDiff(y, ref, 2000 + 1200 + 3000, x.size()), 1e-9) << c.type;
        EXPECT_GT(maxDiff(y, ref, 0, 2000), 1e-3) << c.type; // the first tuning really was another
    }
}

TEST_F(FilterIIRModule, FirstOrderLowPassMatchesTheOnePoleRecursion) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree);
    rig.set(kLoPass6, 1000.0, 0.0, 1.0);
    rig.start();
    const std::vector<double> x = noise(4000);
    EXPECT_LT(maxDiff(rig.run(x, 100), onePoleLowPass(1000.0, x), 0, x.size()), 1e-12);
}

TEST_F(FilterIIRModule, ResetRestartsTheStagesFromSilence) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree);
    rig.set(kHiPass12, 800.0, 0.0, 1.0);
    rig.start();
    rig.run(noise(1000, 3));
    rig.module->reset();
    const std::vector<double> x = noise(2000, 4);
    EXPECT_LT(maxDiff(rig.run(x), runChain({cookbook(kHiPass12, 800.0, 1.0, 1.0)}, x), 0, x.size()), 1e-12);
}

TEST_F(FilterIIRModule, FormatChangeRegeneratesAtTheNewRate) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree, "t.band", 44100.0);
    rig.set(kNotch8, 5000.0, 0.0, 1.0);
    rig.start();
    EXPECT_EQ(rig.module->recordCount(), 4); // 5, 10, 15, 20 kHz below 22,050 Hz
    EXPECT_EQ(rig.module->fadeLength(), 1103);
    rig.module->sampleRate = kRate;
    rig.module->formatChanged = true;
    rig.update();
    rig.module->formatChanged = false;
    EXPECT_EQ(rig.module->recordCount(), 4); // 25 kHz is still above 24 kHz
    EXPECT_EQ(rig.module->fadeLength(), 1200);
    const std::vector<double> x = noise(3000);
    EXPECT_LT(maxDiff(rig.run(x), runChain(harmonicNotches(5000.0, 8, 1.0), x), 0, x.size()), 1e-12);
}

// --- Retuning without steps -------------------------------------------------------------------------

TEST_F(FilterIIRModule, RetuneGlidesAndASecondRetuneFollowsTheFirstGlide) {
    ASSERT_TRUE(tree.error.empty());
    // A 300 Hz tone through a low shelf: a switch of coefficients from one sample to the next would
    // jump by the difference of the two filters' outputs (far above the tone's own slope).
    const std::vector<double> x = sine(20000, 300.0);
    Rig rig(tree);
    rig.set(kLoShelf, 1000.0, 12.0, 1.0);
    rig.start();
    std::vector<double> y = rig.run(std::vector<double>(x.begin(), x.begin() + 4000));
    setSingleValue(rig.slot(2), std::pow(10.0, -12.0 / 20.0));
    rig.update();
    y = concat(y, rig.run(std::vector<double>(x.begin() + 4000, x.begin() + 4400)));
    setSingleValue(rig.slot(1), 400.0); // while the first glide runs
    rig.update();
    setSingleValue(rig.slot(1), 600.0); // the latest value wins
    rig.update();
    y = concat(y, rig.run(std::vector<double>(x.begin() + 4400, x.end())));

    const std::vector<double> before = runChain({cookbook(kLoShelf, 1000.0, std::pow(10.0L, 0.6L), 1.0)}, x);
    const std::vector<double> after = runChain({cookbook(kLoShelf, 600.0, std::pow(10.0L, -0.6L), 1.0)}, x);
    const double toneSlope = std::max(maxStep(before, 1000, 4000), maxStep(after, 8000, 20000));
    EXPECT_GT(maxDiff(before, after, 3000, 4000), 20 * toneSlope); // a switch would show
    EXPECT_LT(maxStep(y, 1000, x.size()), 1.05 * toneSlope);
    // Right at the retune the old filter still speaks; the second glide starts when the first ends
    // (at 5,200) and runs 1,200 samples, after which the newest filter alone is heard.
    EXPECT_LT(maxDiff(y, before, 4000, 4002), 1e-5);
    EXPECT_GT(maxDiff(y, after, 6300, 6400), 1e-3);
    EXPECT_LT(maxDiff(y, after, 6400 + 2000, x.size()), 1e-9);
}

TEST_F(FilterIIRModule, HarmonicsAboveHalfTheRateFadeOutAndAreDropped) {
    ASSERT_TRUE(tree.error.empty());
    // Notch 8 at 2 kHz notches 2 ... 16 kHz; retuned to 5 kHz only 5, 10, 15 and 20 kHz remain.
    const std::vector<double> x = noise(16000);
    Rig rig(tree);
    rig.set(kNotch8, 2000.0, 0.0, 1.0);
    rig.start();
    ASSERT_EQ(rig.module->recordCount(), 8);
    std::vector<double> y = rig.run(std::vector<double>(x.begin(), x.begin() + 4000));
    setSingleValue(rig.slot(1), 5000.0);
    rig.update();
    EXPECT_EQ(rig.module->stages().count(), 4);
    EXPECT_EQ(rig.module->recordCount(), 8);
    EXPECT_EQ(rig.module->fadingOutCount(), 4);
    y = concat(y, rig.run(std::vector<double>(x.begin() + 4000, x.end())));
    EXPECT_EQ(rig.module->recordCount(), 4);
    EXPECT_EQ(rig.module->fadingOutCount(), 0);

    // Converges to the four remaining notches alone; the stale ones at 12 ... 16 kHz are gone.
    const std::vector<double> remaining = runChain(harmonicNotches(5000.0, 8, 1.0), x);
    EXPECT_LT(maxDiff(y, remaining, 4000 + 1200 + 3000, x.size()), 1e-9);
    const std::vector<double> before = runChain(harmonicNotches(2000.0, 8, 1.0), x);
    EXPECT_LT(maxDiff(y, before, 0, 4000), 1e-12);
}

TEST_F(FilterIIRModule, LosingStagesMakesNoStep) {
    ASSERT_TRUE(tree.error.empty());
    // A 200 Hz tone barely touched by the notches: any stage leaving at once would jump by what
    // it did to the tone.
    const std::vector<double> x = sine(12000, 200.0);
    Rig rig(tree);
    rig.set(kNotch8, 2000.0, 0.0, 3.0);
    rig.start();
    std::vector<double> y = rig.run(std::vector<double>(x.begin(), x.begin() + 4000));
    setSingleValue(rig.slot(1), 5000.0);
    rig.update();
    y = concat(y, rig.run(std::vector<double>(x.begin() + 4000, x.end())));
    const std::vector<double> before = runChain(harmonicNotches(2000.0, 8, 3.0), x);
    const std::vector<double> after = runChain(harmonicNotches(5000.0, 8, 3.0), x);
    const double toneSlope = std::max(maxStep(before, 1000, 4000), maxStep(after, 8000, 12000));
    EXPECT_GT(maxDiff(before, after, 3000, 4000), 10 * toneSlope);
    EXPECT_LT(maxStep(y, 1000, x.size()), 1.05 * toneSlope);
    EXPECT_LT(maxDiff(y, after, 4000 + 1200 + 3000, x.size()), 1e-9);
}

TEST_F(FilterIIRModule, NoStageAtAllFadesToPassThrough) {
    ASSERT_TRUE(tree.error.empty());
    struct Case {
        int type;
        double from, to;
    };
    // A band moved above half the rate: its generator emits nothing.
    const Case cases[] = {
        {kPeaking8, 2000.0, 25000.0}, {kLoPass12, 300.0, 30000.0}, {kPeaking, 1000.0, 24500.0}};
    const std::vector<double> x = sine(8000, 250.0);
    for (const Case& c : cases) {
        Rig rig(tree);
        rig.set(c.type, c.from, 9.0, 1.0);
        rig.start();
        std::vector<double> y = rig.run(std::vector<double>(x.begin(), x.begin() + 3000));
        setSingleValue(rig.slot(1), c.to);
        rig.update();
        EXPECT_EQ(rig.module->stages().count(), 0) << c.type;
        y = concat(y, rig.run(std::vector<double>(x.begin() + 3000, x.end())));
        EXPECT_EQ(rig.module->recordCount(), 0) << c.type;
        // The tone's own slope through the band, and past it.
        const double toneSlope = std::max(maxStep(y, 1000, 3000), maxStep(x, 1000, x.size()));
        EXPECT_GT(maxDiff(y, x, 2000, 3000), 5 * maxStep(x, 1000, x.size()))
            << c.type; // the band did something
        EXPECT_LT(maxStep(y, 1000, x.size()), 1.05 * toneSlope) << c.type;
        for (size_t i = 3000 + 1200; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]) << c.type << " " << i;
    }
}

TEST_F(FilterIIRModule, StagesThatComeBackRiseWithoutAStep) {
    ASSERT_TRUE(tree.error.empty());
    const std::vector<double> x = sine(20000, 200.0);
    const std::vector<double> all = runChain(harmonicNotches(2000.0, 8, 3.0), x);
    const std::vector<double> four = runChain(harmonicNotches(5000.0, 8, 3.0), x);
    const double toneSlope = std::max(maxStep(all, 1000, 4000), maxStep(four, 1000, 4000));
    struct Case {
        const char* what;
        int32_t backAt; // samples after the retune up
    };
    // Back while the surplus stages still fade (they turn round), and after they were dropped
    // (new stages rise from their input).
    for (const Case& c : {Case{"while fading", 500}, Case{"after dropping", 3000}}) {
        Rig rig(tree);
        rig.set(kNotch8, 2000.0, 0.0, 3.0);
        rig.start();
        std::vector<double> y = rig.run(std::vector<double>(x.begin(), x.begin() + 4000));
        setSingleValue(rig.slot(1), 5000.0);
        rig.update();
        const size_t back = size_t(4000 + c.backAt);
        y = concat(y, rig.run(std::vector<double>(x.begin() + 4000, x.begin() + long(back)), 100));
        setSingleValue(rig.slot(1), 2000.0);
        rig.update();
        EXPECT_EQ(rig.module->recordCount(), 8) << c.what;
        EXPECT_EQ(rig.module->fadingOutCount(), 0) << c.what;
        y = concat(y, rig.run(std::vector<double>(x.begin() + long(back), x.end())));
        EXPECT_LT(maxStep(y, 1000, x.size()), 1.05 * toneSlope) << c.what;
        EXPECT_LT(maxDiff(y, all, back + 2 * 1200 + 4000, x.size()), 1e-9) << c.what;
    }
}

TEST_F(FilterIIRModule, SteadyBlocksAllocateNothing) {
    ASSERT_TRUE(tree.error.empty());
    Rig rig(tree);
    rig.set(kNotch8, 2000.0, 0.0, 1.0);
    rig.start();
    const std::vector<double> x = noise(512);
    // The first block fills the pool's size class and the context's frames from the memory pool.
    AllocCounter first;
    rig.run(x, 512);
    EXPECT_GT(first.count(), 0u);
    AllocCounter counter;
    for (int i = 0; i < 20; ++i) rig.run(x, 512);
    EXPECT_EQ(counter.count(), 0u);
}

// --- Set-up -----------------------------------------------------------------------------------------

TEST_F(FilterIIRModule, MissingGeneratorArrayIsLoggedOncePerInstance) {
    ASSERT_TRUE(tree.error.empty());
    struct Case {
        const char* definition;
        const char* ownerName;
        std::string line;
    };
    const Case cases[] = {
        {"t.lostBand", "plugin.modMain.flt0",
         "The 'gen-array' '/t.nothing' not found. // plugin.modMain.flt0"},
        {"t.bareBand", "plugin.modMain.flt0", "The 'gen-array' '' not found. // plugin.modMain.flt0"},
        {"t.lostBand", "", "The 'gen-array' '/t.nothing' not found."},
    };
    for (const Case& c : cases) {
        CAudioLogQueue::global().drain(); // lines other tests left
        kel::test::CLogCapture log;
        for (int instance = 0; instance < 2; ++instance) {
            Rig rig(tree, c.definition);
            rig.owner.name = c.ownerName;
            rig.set(kLoPass12, 1000.0, 0.0, 1.0);
            rig.start();
            rig.start(); // a second set-up of the same instance (as after a reuse) logs nothing
            EXPECT_EQ(rig.module->generatorArray(), nullptr);
            const std::vector<double> x = noise(200);
            EXPECT_EQ(rig.run(x), x); // the module never filters
        }
        // Set-up runs on the render thread: the lines wait in the audio log queue for the main
        // thread.
        EXPECT_EQ(log.lines(), std::vector<std::string>{}) << c.definition;
        CAudioLogQueue::global().drain();
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.line, c.line})) << c.definition;
    }
}

TEST_F(FilterIIRModule, AnUnboundGeneratorSlotLeavesTheModuleIdle) {
    ASSERT_TRUE(tree.error.empty());
    CAudioLogQueue::global().drain();
    kel::test::CLogCapture log;
    Rig rig(tree);
    rig.owner.storages.erase(2); // the owner has no "gain" slot after all
    setSingleValue(rig.slot(0), kLoPass12);
    setSingleValue(rig.slot(1), 1000.0);
    setSingleValue(rig.slot(3), 1.0);
    rig.start();
    CAudioLogQueue::global().drain();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"regModuleParam error 2 // plugin.modMain.flt0"}));
    EXPECT_EQ(rig.module->recordCount(), 0);
    EXPECT_EQ(rig.module->currentGenerator(), nullptr);
}

} // namespace

// A NaN or infinity reaching the band (an overflow upstream) would stay in its recursion for ever.
// After the block that carried it the stages restart from silence: the blocks after it are those
// of the filter restarted there, finite again.
TEST_F(FilterIIRModule, ANonFiniteInputRestartsTheStagesAfterItsBlock) {
    ASSERT_TRUE(tree.error.empty());
    for (const double bad : {std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(bad);
        Rig rig(tree);
        rig.set(kHiPass12, 800.0, 0.0, 1.0);
        rig.start();
        std::vector<double> x = noise(1024, 5);
        x[300] = bad;
        const std::vector<double> y = rig.run(x);
        EXPECT_FALSE(std::isfinite(y[511])); // the block that carried it
        for (size_t i = 512; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
        const std::vector<double> rest(x.begin() + 512, x.end());
        EXPECT_LT(maxDiff(std::vector<double>(y.begin() + 512, y.end()),
                          runChain({cookbook(kHiPass12, 800.0, 1.0, 1.0)}, rest), 0, rest.size()),
                  1e-12);
    }
}

namespace {

// The band filter's terminal with its module runner open to the test.
class OpenFilterTerminal : public CModFilterIIR {
public:
    using CModFilterIIR::runModules;
};

std::vector<double> copyOut(const double* b, int32_t n) {
    return std::vector<double>(b, b + n);
}

} // namespace

// Two channels' chains queued together in a stack's deferred chain, where one channel's block ends
// in a NaN or infinity: when the queue runs, that channel's stages restart and the other channel's
// go on. Each channel ends bit for bit as the module run on its own would leave it.
TEST_F(FilterIIRModule, AQueuedPairRestartsOnlyTheChannelWhoseBlockEndedNonFinite) {
    ASSERT_TRUE(tree.error.empty());
    constexpr int32_t n = 512;
    for (const auto& [badChannel, bad] : {std::pair{0, std::nan("")}, std::pair{1, HUGE_VAL}}) {
        SCOPED_TRACE(testing::Message() << "channel " << badChannel << ": " << bad);
        // a and b run as a pair, aloneA and aloneB one channel each through process.
        Rig a(tree), b(tree), aloneA(tree), aloneB(tree);
        for (Rig* r : {&a, &b, &aloneA, &aloneB}) {
            r->set(kPeaking, 900.0, 6.0, 1.0);
            r->start();
        }
        OpenFilterTerminal terminal;
        CAudioDeferredChain chain;
        for (int32_t block = 0; block < 3; ++block) {
            std::vector<double> xA = noise(n, 11 + block), xB = noise(n, 21 + block);
            if (block == 0) (badChannel == 0 ? xA : xB)[300] = bad;
            double* inA = a.pool->acquire(n * 8);
            double* inB = b.pool->acquire(n * 8);
            std::copy(xA.begin(), xA.end(), inA);
            std::copy(xB.begin(), xB.end(), inB);
            a.input.buffer = inA;
            b.input.buffer = inB;
            CAudioModule* list[3] = {a.module.get(), b.module.get(), nullptr};
            {
                CAudioDeferredChain::CActivation on(chain);
                terminal.runModules(list, n);
                EXPECT_TRUE(chain.isPending()) << "the pair did not queue its stages";
            }
            double* outA = a.module->outputs[0].buffer;
            double* outB = b.module->outputs[0].buffer;
            const std::vector<double> yA = copyOut(outA, n), yB = copyOut(outB, n);
            for (double* buffer : {outA, outB, inA, inB}) CBlockBufferPool::release(buffer);
            const std::vector<double> wantA = aloneA.run(xA, n), wantB = aloneB.run(xB, n);
            const std::vector<double>& yBad = badChannel == 0 ? yA : yB;
            if (block == 0) {
                EXPECT_FALSE(std::isfinite(yBad[n - 1]));
            } else {
                for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(yBad[size_t(i)])) << i;
            }
            EXPECT_EQ(std::memcmp(yA.data(), wantA.data(), sizeof(double) * n), 0) << "block " << block;
            EXPECT_EQ(std::memcmp(yB.data(), wantB.data(), sizeof(double) * n), 0) << "block " << block;
        }
    }
}

} // namespace filteriirmoduletest
