// A host answers every value the plug-in reports with that value, rounded through its float host
// parameter. Those echoes must not be written back: a state restored into an instance of the
// product saves back as the same bytes and compares equal at once, for every factory program and
// with values typed in through the host; and a value typed in through the host keeps what its
// text gave, whether the host echoes or not.
#include "Audio/ProductTreeSupport.h"
#include "Support/HostedInstanceSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bindingstateechotest {

namespace {

using namespace kel;

class Instance {
public:
    explicit Instance(CFakeController::Answer answer = CFakeController::Answer::kImmediately) {
        host.inputFormat = host.outputFormat = 0x00010002;
        host.sampleRate = 48000.0f;
        host.setAnswer(answer);
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        ok = params && parts.attachResult == kAAX_Success;
    }
    ~Instance() {
        if (!params) return;
        params->detachController();
        params->Release();
    }
    // The state chunk record as the host fetches it.
    std::vector<uint8_t> chunk() { return test::hostStateChunk(params); }
    bool matches(const std::vector<uint8_t>& record) {
        bool equal = false;
        EXPECT_EQ(params->compareStateChunk(record.data(), &equal), kAAX_Success);
        return equal;
    }
    // A text through the host's text-to-value path, applied as the host applies it.
    void type(const char* id, const char* text) {
        double normalised = -1.0;
        ASSERT_EQ(params->hostParamValueFromText(id, &normalised, CFakeHostString(text)), kAAX_Success) << id;
        ASSERT_EQ(params->acceptHostParamValue(id, normalised, 0), kAAX_Success) << id;
        wrapper->runMainThreadTasks();
    }
    // A value the plug-in writes of its own (group's element 0), which it asks of the host.
    void write(const char* param, int32_t group, double value) {
        CAudioParam* p = wrapper->paramCollector()->getParam(CString(param));
        ASSERT_NE(p, nullptr) << param;
        p->setValue(group, nullptr, nullptr, value);
        wrapper->runMainThreadTasks();
    }
    // The stored value behind a host parameter; kNotStored for an element not stored (yet).
    static constexpr double kNotStored = -1e300;
    double stored(int32_t hostIndex) const {
        const CAudioExtParam* ext = wrapper->extParamList()->params()[hostIndex];
        const CAudioParamStorage& values = ext->param()->values();
        if (ext->group() >= values.groupCount() || ext->elementIndex() >= values.elementCount(ext->group()))
            return kNotStored;
        return values.value(ext->group(), ext->elementIndex());
    }

    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    bool ok = false;
};

// Values of the kinds that the float host parameter cannot carry exactly: typed through the host,
// and one the plug-in writes itself and asks the host for, whose answer an echoing host rounds.
void typeValues(Instance& instance) {
    instance.type("1Freq1", "125");
    instance.type("1BW1", "2.5");
    instance.type("1Gain1", "6");
    instance.type("2Freq3", "3333");
    instance.write("plugin.modMain.modOutGain.gain", 1, 1.2345);
}

TEST(BindingStateEcho, ARestoredStateSavesTheSameBytesForEveryProgram) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    int32_t programs = 0;
    {
        Instance probe;
        ASSERT_TRUE(probe.ok);
        programs = probe.wrapper->paramRegistry()->factoryBank()->presetCount();
    }
    ASSERT_GT(programs, 0);
    for (int32_t program = -1; program < programs; ++program) {
        SCOPED_TRACE(program < 0 ? std::string("typed values") : "program " + std::to_string(program));
        Instance source;
        ASSERT_TRUE(source.ok);
        if (program < 0)
            typeValues(source);
        else
            ASSERT_EQ(source.params->onHostNotification(kAAX_NotifySelectProgram, &program, sizeof program),
                      kAAX_Success);
        source.wrapper->runMainThreadTasks();
        const std::vector<uint8_t> saved = source.chunk();

        Instance restored;
        ASSERT_TRUE(restored.ok);
        const size_t requestsBefore = restored.host.requests.size();
        ASSERT_EQ(restored.params->applyStateChunk(1, saved.data()), kAAX_Success);
        restored.wrapper->runMainThreadTasks();
        // The restore asked the host for nothing (the host gave those values itself), yet its
        // parameters hold them as the source's do ...
        EXPECT_EQ(restored.host.requests.size(), requestsBefore);
        int32_t hostParams = 0;
        ASSERT_EQ(restored.params->countHostParams(&hostParams), kAAX_Success);
        for (int32_t i = 0; i < hostParams; ++i) {
            AAX_CString id;
            ASSERT_EQ(restored.params->hostParamIdAt(i, &id), kAAX_Success);
            double before = -1.0, after = -2.0;
            source.params->hostParamCurrentValue(id.Storage().c_str(), &before);
            restored.params->hostParamCurrentValue(id.Storage().c_str(), &after);
            EXPECT_EQ(after, before) << id.Storage();
        }
        // ... and the state is still the one restored.
        EXPECT_TRUE(restored.matches(saved));
        EXPECT_EQ(restored.chunk(), saved);
        const int32_t count = int32_t(source.wrapper->extParamList()->params().count());
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(restored.stored(i), source.stored(i)) << "host index " << i;
    }
}

TEST(BindingStateEcho, TypedValuesKeepWhatTheTextGaveWhetherTheHostEchoesOrNot) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Instance echoing(CFakeController::Answer::kImmediately), silent(CFakeController::Answer::kNone);
    ASSERT_TRUE(echoing.ok && silent.ok);
    typeValues(echoing);
    typeValues(silent);
    // The plug-in's own write was asked of the host and its echo came back and was recognised;
    // the host that never answers shows the values the texts gave on their own.
    EXPECT_FALSE(echoing.host.requests.empty());
    const int32_t count = int32_t(echoing.wrapper->extParamList()->params().count());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(echoing.stored(i), silent.stored(i)) << "host index " << i;
    EXPECT_EQ(echoing.chunk(), silent.chunk());
}

// A host may send any position for an enumeration, between two of its values too: the value
// stored is the one the position rounds to, and the host parameter takes that value's position,
// so that a state saved, restored and saved again gives the same bytes and the same positions.
TEST(BindingStateEcho, AnEnumerationPositionBetweenValuesTakesItsValuesPosition) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    struct OffGrid {
        const char* id;
        double sent;
    };
    // Filter types 0..20: 0.645 rounds to 13 (position 0.65), 0.024 to 0 (position 0).
    const OffGrid cases[] = {{"1Mode4", 0.645}, {"1Mode3", 0.024}, {"Oversmp", 0.6}};
    Instance source;
    ASSERT_TRUE(source.ok);
    for (const OffGrid& c : cases) {
        ASSERT_EQ(source.params->acceptHostParamValue(c.id, c.sent, 0), kAAX_Success) << c.id;
        source.wrapper->runMainThreadTasks();
    }
    const std::vector<uint8_t> saved = source.chunk();
    Instance restored;
    ASSERT_TRUE(restored.ok);
    ASSERT_EQ(restored.params->applyStateChunk(1, saved.data()), kAAX_Success);
    restored.wrapper->runMainThreadTasks();
    EXPECT_EQ(restored.chunk(), saved);
    for (const OffGrid& c : cases) {
        double before = -1.0, after = -2.0;
        source.params->hostParamCurrentValue(c.id, &before);
        restored.params->hostParamCurrentValue(c.id, &after);
        EXPECT_EQ(after, before) << c.id;
    }
    double mode = -1.0;
    source.params->hostParamCurrentValue("1Mode4", &mode);
    EXPECT_FLOAT_EQ(float(mode), 13.0f / 20.0f);
}

// A value the host sends of its own (automation) is still taken, even when it equals a value the
// plug-in reported earlier and the host already answered.
TEST(BindingStateEcho, AnsweredRequestsDoNotSwallowLaterAutomation) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    Instance instance;
    ASSERT_TRUE(instance.ok);
    instance.type("1Gain1", "6");
    const double six = instance.stored(7);
    instance.type("1Gain1", "-3");
    ASSERT_NE(instance.stored(7), six);
    instance.type("1Gain1", "6");
    EXPECT_EQ(instance.stored(7), six);
}

} // namespace

} // namespace bindingstateechotest
