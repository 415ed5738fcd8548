// The instance's binding to the host, driven through the stand-in host's objects with the wrapper's
// small test definition (three exposed parameters: "Bypass", "1Gain1", "2Gain1"): registration and
// description, host parameters, automation both ways, render calls, the state chunk, detaching and
// the editor object.
#include "AAX/AAXTestSupport.h"
#include "Audio/ProductTreeSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "Support/HostedInstanceSupport.h"

#include "Audio/AAX/CAudioWrapperAAX.h"
#include "Audio/AAX/CAudioWrapperAAXEditor.h"
#include "Audio/AAXLibrary/CACFUnknown.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"
#include "Other/PaletteData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

extern "C" int32_t AAXRegisterPlugin(kel::IACFUnknown* host, void** out);
extern "C" int32_t AAXCanUnloadNow();

namespace bindingtest {

namespace {

using namespace kel;
using namespace wraptest;

std::map<std::string, std::string> bindingProject(const std::map<std::string, std::string>& changes = {}) {
    auto project = defaultProject();
    project["bundle-id"] = "com.brennic.halmira";
    project["plugin-names-aax"] = "Halmira;Halm";
    project["plugin-category-aax"] = "EQ";
    project["is-symmetric-io"] = "true";
    project["use-sidechain"] = "false";
    for (const auto& [key, value] : changes) project[key] = value;
    return project;
}

// One instance as a host holds it: the parameters object with the host's reference, attached to
// a stand-in controller.
class HostedInstance {
public:
    explicit HostedInstance(uint32_t inputFormat = 0x00010002, float rate = 48000.0f) {
        host.inputFormat = inputFormat;
        host.outputFormat = inputFormat;
        host.sampleRate = rate;
        const test::CHostedInstanceParts parts = test::createHostedInstance(host);
        params = parts.params;
        wrapper = parts.wrapper;
        attachResult = parts.attachResult;
    }
    ~HostedInstance() {
        if (params) {
            params->detachController();
            params->Release();
        }
    }
    CAudioExtParam* ext(int32_t i) const { return wrapper->extParamList()->params()[i]; }
    std::vector<uint8_t> chunk() {
        uint32_t size = 0;
        EXPECT_EQ(params->stateChunkSize(1, &size), kAAX_Success);
        std::vector<uint8_t> record(CAudioWrapperAAX::kChunkHeadSize + size, 0xEE);
        const int32_t room = int32_t(size);
        std::memcpy(record.data(), &room, 4);
        const int32_t id = 1;
        std::memcpy(record.data() + 20, &id, 4);
        EXPECT_EQ(params->copyStateChunk(1, record.data()), kAAX_Success);
        return record;
    }
    bool matches(const std::vector<uint8_t>& record) {
        bool equal = false;
        EXPECT_EQ(params->compareStateChunk(record.data(), &equal), kAAX_Success);
        return equal;
    }

    CFakeController host;
    AAX_IACFEffectParameters_V3* params = nullptr;
    CAudioWrapperAAX* wrapper = nullptr;
    AAX_Result attachResult = -1;
};

int32_t readInt(const std::vector<uint8_t>& record, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
}

// --- Description -------------------------------------------------------------------------

struct DescriptionCase {
    std::map<std::string, std::string> changes;
    std::vector<uint32_t> typeIdOffsets; // per component, from the base type identifier
    std::vector<std::string> effectNames;
    std::vector<std::string> packageNames;
    uint32_t category;
};

TEST(BindingDescription, ComponentsNamesAndCategoryFollowTheProject) {
    const DescriptionCase cases[] = {
        {{{"plugin-intchannel-count", "2"}}, {0x101, 0x202}, {"Halmira", "Halm"}, {"Halmira", "Halm"}, 1},
        {{{"plugin-intchannel-count", "2"}, {"is-symmetric-io", "false"}},
         {0x101, 0x202, 0x102},
         {"Halmira", "Halm"},
         {"Halmira", "Halm"},
         1},
        {{{"plugin-intchannel-count", "1"}, {"plugin-names-aax", ""}}, {0x101}, {}, {"Noname"}, 1},
        {{{"plugin-intchannel-count", "1"}, {"plugin-names-aax", ";;Halmira;;Halm;"}},
         {0x101},
         {"Halmira", "Halm"},
         {"Halmira", "Halm"},
         1},
        {{{"plugin-intchannel-count", "1"}, {"plugin-category-aax", "Dynamics"}},
         {0x101},
         {"Halmira", "Halm"},
         {"Halmira", "Halm"},
         2},
        {{{"plugin-intchannel-count", "1"}, {"plugin-category-aax", "eq"}},
         {0x101},
         {"Halmira", "Halm"},
         {"Halmira", "Halm"},
         0},
    };
    for (const DescriptionCase& c : cases) {
        WrapperApp app(bindingProject(c.changes));
        ASSERT_EQ(app.startError(), "");
        CFakeHost host;
        void* out = nullptr;
        ASSERT_EQ(AAXRegisterPlugin(&host, &out), kAAX_Success);
        EXPECT_NE(out, nullptr);
        if (out) static_cast<IACFUnknown*>(out)->Release();
        ASSERT_EQ(host.collections().size(), 1u);
        const CFakeCollection& collection = *host.collections()[0];
        EXPECT_EQ(collection.vendorName, "Brennic");
        EXPECT_EQ(collection.productNames, c.packageNames);
        EXPECT_EQ(collection.version, 1u);
        ASSERT_EQ(collection.effects.size(), 1u);
        EXPECT_EQ(collection.effects[0].first, "com.brennic.halmira");
        const CFakeEffectDescriptor& effect = *collection.effects[0].second;
        EXPECT_EQ(effect.names, c.effectNames);
        EXPECT_EQ(effect.categoryMask, c.category);
        ASSERT_EQ(effect.components.size(), c.typeIdOffsets.size());
        for (size_t i = 0; i < c.typeIdOffsets.size(); ++i) {
            const auto& props = effect.components[i].processProperties;
            EXPECT_EQ(uint32_t(props.at(13)), CAudioWrapperAAX::kBaseTypeId + c.typeIdOffsets[i]) << i;
            EXPECT_EQ(uint32_t(props.at(14)),
                      CAudioWrapperAAX::kBaseTypeId + c.typeIdOffsets[i] + 0x01000000u);
            EXPECT_EQ(uint32_t(props.at(11)), aaxFourCC("Brnc"));
            EXPECT_EQ(uint32_t(props.at(12)), aaxFourCC("Hlmr"));
            EXPECT_EQ(props.at(58), 0x7FFFFFFF);
            EXPECT_NE(effect.components[i].processProc, nullptr);
            EXPECT_EQ(effect.components[i].privateDataSize, 8);
        }
        EXPECT_EQ(effect.createProcs.size(), 2u);
        ASSERT_EQ(effect.attachedProperties.size(), 2u);
        EXPECT_EQ(effect.attachedProperties[0].at(302), 1);
        EXPECT_EQ(effect.attachedProperties[1].at(308), 1);
        EXPECT_TRUE(host.allReleased());
    }
}

TEST(BindingDescription, ThirteenComponentsForEightChannelsWithTheirFormats) {
    WrapperApp app(bindingProject());
    CFakeHost host;
    void* out = nullptr;
    ASSERT_EQ(AAXRegisterPlugin(&host, &out), kAAX_Success);
    static_cast<IACFUnknown*>(out)->Release();
    const CFakeEffectDescriptor& effect = *host.collections()[0]->effects[0].second;
    ASSERT_EQ(effect.components.size(), 13u);
    // The last row, 7.1 with the rear surrounds: position 12 on both sides.
    const auto& last = effect.components[12].processProperties;
    EXPECT_EQ(uint32_t(last.at(51)), 0x000C0008u);
    EXPECT_EQ(uint32_t(last.at(52)), 0x000C0008u);
    EXPECT_EQ(uint32_t(last.at(13)), CAudioWrapperAAX::kBaseTypeId + 13u + 256u * 13u);
    // No side-chain field without "use-sidechain".
    for (const auto& [operation, field] : effect.components[0].fields)
        EXPECT_NE(operation, "BindSideChainInput");
}

// A host whose factory makes no property maps: the components get their fields but no process
// procedure, and the description fails with "missing object" at the effect's own maps, so the
// host is never handed an effect it could not run. Done with the product's own definitions.
TEST(BindingDescription, AHostWithoutPropertyMapsIsRefused) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    CFakeHost::Options options;
    options.makePropertyMaps = false;
    CFakeHost host(options);
    void* out = reinterpret_cast<void*>(uintptr_t(1));
    EXPECT_EQ(AAXRegisterPlugin(&host, &out), kAAX_MissingObject);
    EXPECT_EQ(out, reinterpret_cast<void*>(uintptr_t(1))); // untouched: nothing handed back
    ASSERT_EQ(host.collections().size(), 1u);
    const CFakeCollection& collection = *host.collections()[0];
    EXPECT_TRUE(collection.effects.empty());
    // The package is still named, as after any failure inside the effect's description.
    EXPECT_EQ(collection.vendorName, "Brennic");
    EXPECT_FALSE(collection.productNames.empty());
    ASSERT_EQ(host.effects().size(), 1u);
    const CFakeEffectDescriptor& effect = *host.effects()[0];
    ASSERT_EQ(effect.components.size(), 13u);
    for (const auto& component : effect.components) {
        EXPECT_EQ(component.processProc, nullptr);
        EXPECT_TRUE(component.processProperties.empty());
        EXPECT_EQ(component.privateDataSize, 8);
    }
    EXPECT_TRUE(effect.attachedProperties.empty());
    EXPECT_TRUE(effect.createProcs.empty());
    EXPECT_GT(host.log().count("Factory.Create PropertyMap"), 0u);
    EXPECT_TRUE(host.propertyMaps().empty());
    EXPECT_TRUE(host.allReleased());
}

// --- Instance ----------------------------------------------------------------------------

class BindingTest : public ::testing::Test {
protected:
    WrapperApp app{bindingProject()};
};

TEST_F(BindingTest, HostParametersMirrorTheExposedParameters) {
    HostedInstance instance;
    ASSERT_EQ(instance.attachResult, kAAX_Success);
    int32_t count = 0;
    instance.params->countHostParams(&count);
    ASSERT_EQ(count, 3);
    const struct {
        const char* id;
        const char* name;
        int32_t steps;
        int32_t kind;
    } expected[] = {
        {"MasterBypassID", "Master Bypass", 2, 0}, {"1Gain1", "1Gain1", 55, 1}, {"2Gain1", "2Gain1", 55, 1}};
    for (int32_t i = 0; i < 3; ++i) {
        AAX_CString id, name;
        instance.params->hostParamIdAt(i, &id);
        EXPECT_EQ(id.Storage(), expected[i].id);
        instance.params->hostParamName(expected[i].id, &name);
        EXPECT_EQ(name.Storage(), expected[i].name);
        int32_t steps = 0, kind = -1;
        instance.params->hostParamStepCount(expected[i].id, &steps);
        instance.params->hostParamKind(expected[i].id, &kind);
        EXPECT_EQ(steps, expected[i].steps);
        EXPECT_EQ(kind, expected[i].kind);
        EXPECT_EQ(instance.host.attached.count(expected[i].id), 1u);
    }
    // gain 0 … 100, default 10.
    double def = 0.0;
    instance.params->hostParamDefault("1Gain1", &def);
    EXPECT_NEAR(def, 0.1, 1e-6);
    AAX_CString master;
    instance.params->findMasterBypassId(&master);
    EXPECT_EQ(master.Storage(), "MasterBypassID");
    // The host's stereo layout reached the wrapper, and its latency was reported.
    EXPECT_EQ(instance.wrapper->getInputChannelCount(), 2);
    EXPECT_EQ(instance.wrapper->getOutputChannelCount(), 2);
    EXPECT_EQ(instance.wrapper->getSideChainChannelCount(), 0);
    EXPECT_EQ(instance.host.latencies.size(), 1u);
}

TEST_F(BindingTest, InputLabelsFollowTheStemFormat) {
    EXPECT_EQ(CAudioWrapperAAX::inputLabelsOf(0x00010002), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(CAudioWrapperAAX::inputLabelsOf(0x000A0008),
              (std::vector<std::string>{"L", "Lc", "C", "Rc", "R", "Ls", "Rs", "LFE"}));
    // Not in the table: numbered by channel.
    EXPECT_EQ(CAudioWrapperAAX::inputLabelsOf(0x00770003), (std::vector<std::string>{"IN1", "IN2", "IN3"}));
    EXPECT_TRUE(CAudioWrapperAAX::inputLabelsOf(0x00770000).empty());
}

TEST_F(BindingTest, HostAutomationReachesTheExposedParameter) {
    HostedInstance instance;
    EXPECT_EQ(instance.params->acceptHostParamValue("1Gain1", 0.5, 0), kAAX_Success);
    EXPECT_DOUBLE_EQ(instance.ext(1)->normValue(), 0.5);
    double value = 0.0;
    instance.params->hostParamCurrentValue("1Gain1", &value);
    EXPECT_DOUBLE_EQ(value, 0.5);
    EXPECT_EQ(instance.params->acceptHostParamValue("MasterBypassID", 1.0, 0), kAAX_Success);
    EXPECT_DOUBLE_EQ(instance.ext(0)->normValue(), 1.0);
    EXPECT_EQ(instance.params->acceptHostParamValue("Nope", 0.5, 0), kAAX_NoSuchParameter);
    // Typed text goes through the exposed parameter's converter; text it cannot read fails.
    double parsed = -1.0;
    EXPECT_EQ(instance.params->hostParamValueFromText("1Gain1", &parsed, AAX_CString("25")), kAAX_Success);
    EXPECT_NEAR(parsed, 0.25, 1e-6);
    parsed = -1.0;
    EXPECT_EQ(instance.params->hostParamValueFromText("1Gain1", &parsed, AAX_CString("loud")),
              kAAX_ConversionFailed);
    EXPECT_EQ(parsed, -1.0);
}

TEST_F(BindingTest, PlugInSideEditsAreGesturesRequestsAndReports) {
    HostedInstance instance;
    instance.host.setAnswer(CFakeController::Answer::kImmediately);
    instance.host.log().clear();
    CAudioParam* gain = instance.ext(1)->param();
    instance.wrapper->beginParamEdit(*gain, 0, 0);
    gain->setValue(0, nullptr, nullptr, 75.0);
    instance.wrapper->endParamEdit(*gain, 0, 0);
    const std::vector<std::string> lines = instance.host.log().linesStartingWith("Automation.");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Automation.BeginGesture 1Gain1");
    EXPECT_EQ(lines.back(), "Automation.EndGesture 1Gain1");
    EXPECT_EQ(instance.host.requests.size(), 1u);
    EXPECT_EQ(instance.host.requests.at(0).first, "1Gain1");
    EXPECT_NEAR(instance.host.requests.at(0).second, 0.75, 1e-6);
    EXPECT_NEAR(instance.host.reported.at("1Gain1"), 0.75, 1e-6);
}

TEST_F(BindingTest, DetachEmptiesTheHostParameterListAndUnloadIsAllowed) {
    {
        HostedInstance instance;
        // A second set-up of the same object keeps its host parameters.
        EXPECT_EQ(instance.wrapper->setUpInstance(), kAAX_Success);
        EXPECT_EQ(instance.wrapper->hostParamListSize(), 3);
        EXPECT_EQ(instance.params->detachController(), kAAX_Success);
        EXPECT_EQ(instance.wrapper->hostParamListSize(), 0);
        EXPECT_TRUE(instance.host.attached.empty());
        instance.host.log().clear();
        // Requests of the wrapper after detaching, or with a bad index, reach nobody.
        instance.wrapper->hostTouch(1);
        instance.wrapper->hostRelease(-1);
        instance.wrapper->notifyHostParam(7, 0.5);
        EXPECT_TRUE(instance.host.log().lines().empty());
        EXPECT_GT(AAXCanUnloadNow(), 0);
    }
    EXPECT_EQ(AAXCanUnloadNow(), 0);
}

TEST_F(BindingTest, FieldFourReceivesTheObjectAndOthersAreZeroed) {
    HostedInstance instance;
    void* slot = nullptr;
    EXPECT_EQ(instance.params->fillInstanceData(kAAX_FieldPrivateData, &slot, 8), kAAX_Success);
    EXPECT_EQ(slot, static_cast<void*>(instance.wrapper));
    uint8_t field[16];
    std::memset(field, 0x5A, sizeof field);
    instance.params->fillInstanceData(0, field, sizeof field);
    for (uint8_t b : field) EXPECT_EQ(b, 0);
}

// --- State chunk ---------------------------------------------------------------------------

TEST_F(BindingTest, StateChunkRoundTrip) {
    HostedInstance a, b;
    int32_t count = 0;
    uint32_t id = 0;
    a.params->stateChunkCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(a.params->stateChunkId(0, &id), kAAX_Success);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(a.params->stateChunkId(1, &id), kAAX_BadChunkIndex);

    a.params->acceptHostParamValue("1Gain1", 0.3, 0);
    const std::vector<uint8_t> record = a.chunk();
    EXPECT_EQ(size_t(readInt(record, 0)), record.size() - CAudioWrapperAAX::kChunkHeadSize);
    EXPECT_EQ(readInt(record, 4), 1);
    for (size_t i = 24; i < 56; ++i) EXPECT_EQ(record[i], 0) << i;
    EXPECT_TRUE(a.matches(record));

    // Another instance takes the state over.
    EXPECT_FALSE(b.matches(record));
    EXPECT_EQ(b.params->applyStateChunk(1, record.data()), kAAX_Success);
    EXPECT_TRUE(b.matches(record));
    EXPECT_NEAR(b.ext(1)->normValue(), 0.3, 1e-6);

    // A change afterwards makes the record differ.
    a.params->acceptHostParamValue("1Gain1", 0.9, 0);
    EXPECT_FALSE(a.matches(record));
}

TEST_F(BindingTest, StateChunkErrorsChangeNothing) {
    HostedInstance a;
    a.params->acceptHostParamValue("1Gain1", 0.3, 0);
    std::vector<uint8_t> record = a.chunk();
    a.params->acceptHostParamValue("1Gain1", 0.6, 0);
    const std::vector<uint8_t> now = a.chunk();

    EXPECT_EQ(a.params->applyStateChunk(2, record.data()), kAAX_BadChunkId);
    EXPECT_EQ(a.params->copyStateChunk(2, record.data()), kAAX_BadChunkId);
    std::vector<uint8_t> foreign = record;
    foreign[20] = 2;
    bool equal = true;
    EXPECT_EQ(a.params->compareStateChunk(foreign.data(), &equal), kAAX_BadChunkId);
    EXPECT_TRUE(equal); // left as it was

    // A damaged block: the restore fails and says so; the state is the one before.
    std::vector<uint8_t> damaged = record;
    for (size_t i = CAudioWrapperAAX::kChunkHeadSize; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    EXPECT_NE(a.params->applyStateChunk(1, damaged.data()), kAAX_Success);
    EXPECT_TRUE(a.matches(now));
    // A data size beyond the data: refused as well.
    std::vector<uint8_t> cut = record;
    const int32_t half = readInt(record, 0) / 2;
    std::memcpy(cut.data(), &half, 4);
    EXPECT_NE(a.params->applyStateChunk(1, cut.data()), kAAX_Success);
    EXPECT_TRUE(a.matches(now));

    // A record with less room than the state is refused and left alone.
    uint32_t size = 0;
    a.params->stateChunkSize(1, &size);
    std::vector<uint8_t> small(CAudioWrapperAAX::kChunkHeadSize + size, 0xEE);
    const int32_t room = int32_t(size) - 1;
    std::memcpy(small.data(), &room, 4);
    EXPECT_EQ(a.params->copyStateChunk(1, small.data()), kAAX_Unavailable);
    EXPECT_EQ(readInt(small, 0), room);
    EXPECT_EQ(small[4], 0xEE);
}

TEST_F(BindingTest, CopyBeforeAnySizeQueryGivesAnEmptyChunk) {
    HostedInstance a;
    std::vector<uint8_t> record(CAudioWrapperAAX::kChunkHeadSize, 0xEE);
    std::memset(record.data(), 0, 4);
    EXPECT_EQ(a.params->copyStateChunk(1, record.data()), kAAX_Success);
    EXPECT_EQ(readInt(record, 0), 0);
    EXPECT_EQ(readInt(record, 4), 1);
}

// --- Render --------------------------------------------------------------------------------

struct Buffers {
    explicit Buffers(int32_t frames)
        : in(2, std::vector<float>(size_t(frames))), out(2, std::vector<float>(size_t(frames))) {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i) in[size_t(c)][size_t(i)] = float(std::sin(0.01 * i + c));
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[size_t(c)].data();
            outPtr[c] = out[size_t(c)].data();
        }
    }
    std::vector<std::vector<float>> in, out;
    float* inPtr[2];
    float* outPtr[2];
};

AAX_AlgorithmContext contextFor(HostedInstance& instance, Buffers& buffers, int32_t* length, void** slot) {
    instance.params->fillInstanceData(kAAX_FieldPrivateData, slot, 8);
    AAX_AlgorithmContext c{};
    c.inputs = buffers.inPtr;
    c.outputs = buffers.outPtr;
    c.bufferLength = length;
    c.privateData = slot;
    return c;
}

TEST_F(BindingTest, RenderCallbackRunsEveryInstanceOfTheBatch) {
    HostedInstance a, b;
    int32_t frames = 300;
    Buffers ba(frames), bb(frames);
    void* slotA = nullptr;
    void* slotB = nullptr;
    AAX_AlgorithmContext ca = contextFor(a, ba, &frames, &slotA);
    AAX_AlgorithmContext cb = contextFor(b, bb, &frames, &slotB);
    AAX_AlgorithmContext* batch[] = {&ca, &cb};
    g_probe.clear();
    CAudioWrapperAAX::renderCallback(batch, batch + 2);
    // The test graph passes audio through: both instances' outputs are their inputs.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(ba.out[size_t(c)], ba.in[size_t(c)]);
        EXPECT_EQ(bb.out[size_t(c)], bb.in[size_t(c)]);
    }
    EXPECT_GE(g_probe.count, 2);
}

TEST_F(BindingTest, LatencyChangeIsReportedOnceAfterTheBlock) {
    HostedInstance a;
    int32_t frames = 64;
    Buffers buffers(frames);
    void* slot = nullptr;
    AAX_AlgorithmContext c = contextFor(a, buffers, &frames, &slot);
    AAX_AlgorithmContext* batch[] = {&c};
    const size_t before = a.host.latencies.size();
    const int32_t latency = a.wrapper->audioEnv()->latency;
    g_probe.latencyBumps = 1;
    CAudioWrapperAAX::renderCallback(batch, batch + 1);
    ASSERT_EQ(a.host.latencies.size(), before + 1);
    EXPECT_EQ(a.host.latencies.back(), latency + 1);
    CAudioWrapperAAX::renderCallback(batch, batch + 1);
    EXPECT_EQ(a.host.latencies.size(), before + 1);
    g_probe.latencyBumps = 0;
}

TEST_F(BindingTest, TwoInstancesRenderWhileTheMainThreadAutomates) {
    HostedInstance a, b;
    std::atomic<bool> stop{false};
    std::thread render([&] {
        int32_t frames = 129; // odd host blocks
        Buffers ba(frames), bb(frames);
        void* slotA = nullptr;
        void* slotB = nullptr;
        // The slots are filled on this thread, as a host fills its contexts before rendering.
        AAX_AlgorithmContext ca{ba.inPtr, ba.outPtr, &frames, nullptr, &slotA, nullptr};
        AAX_AlgorithmContext cb{bb.inPtr, bb.outPtr, &frames, nullptr, &slotB, nullptr};
        slotA = a.wrapper;
        slotB = b.wrapper;
        AAX_AlgorithmContext* batch[] = {&ca, &cb};
        for (int i = 0; i < 200 && !stop.load(); ++i) CAudioWrapperAAX::renderCallback(batch, batch + 2);
    });
    for (int i = 0; i < 200; ++i) {
        a.params->acceptHostParamValue("1Gain1", (i % 10) / 10.0, 0);
        b.params->acceptHostParamValue("2Gain1", (i % 7) / 7.0, 0);
        a.wrapper->runMainThreadTasks();
        b.wrapper->runMainThreadTasks();
    }
    stop = true;
    render.join();
    EXPECT_NEAR(a.ext(1)->normValue(), 0.9, 1e-9);
}

TEST(BindingSideChain, ConnectingAndDisconnectingReconfiguresOnce) {
    WrapperApp app(bindingProject({{"use-sidechain", "true"}}));
    ASSERT_EQ(app.startError(), "");
    HostedInstance a;
    ASSERT_EQ(a.attachResult, kAAX_Success);
    int32_t frames = 64;
    std::vector<std::vector<float>> channels(3, std::vector<float>(size_t(frames), 0.25f));
    std::vector<std::vector<float>> outs(2, std::vector<float>(size_t(frames)));
    float* in[3] = {channels[0].data(), channels[1].data(), channels[2].data()};
    float* out[2] = {outs[0].data(), outs[1].data()};
    int32_t sideChain = 2;
    a.wrapper->render(in, out, frames, &sideChain);
    EXPECT_EQ(a.wrapper->getInputChannelCount(), 4);
    EXPECT_EQ(a.wrapper->getSideChainChannelCount(), 2);
    a.wrapper->render(in, out, frames, &sideChain);
    EXPECT_EQ(a.wrapper->getInputChannelCount(), 4);
    a.wrapper->render(in, out, frames, nullptr);
    EXPECT_EQ(a.wrapper->getInputChannelCount(), 2);
    EXPECT_EQ(a.wrapper->getSideChainChannelCount(), 0);
}

// --- Notifications and the editor object --------------------------------------------------

TEST_F(BindingTest, TrackNameAndOfflineNotifications) {
    HostedInstance a;
    CFakeHostString name("Drums");
    EXPECT_EQ(a.params->onHostNotification(kAAX_NotifyTrackName, &name, 0), kAAX_Success);
    EXPECT_EQ(a.params->onHostNotification(kAAX_NotifyTrackName, nullptr, 0), kAAX_Success);
    const int32_t realTime = a.wrapper->hostOversamplingMode();
    EXPECT_EQ(a.params->onHostNotification(kAAX_NotifyEnterOffline, nullptr, 0), kAAX_Success);
    const int32_t offline = a.wrapper->hostOversamplingMode();
    EXPECT_EQ(a.params->onHostNotification(kAAX_NotifyLeaveOffline, nullptr, 0), kAAX_Success);
    EXPECT_EQ(a.wrapper->hostOversamplingMode(), realTime);
    (void)offline;
}

class EditorTest : public BindingTest {
protected:
    void SetUp() override {
        IACFUnknown* unknown = CAudioWrapperAAXEditor::create();
        void* found = nullptr;
        ASSERT_EQ(unknown->QueryInterface(kIID_EffectGUI, &found), kACF_Success);
        gui = static_cast<AAX_IACFEffectGUI*>(found);
    }
    void TearDown() override {
        gui->detachController();
        gui->Release();
    }
    AAX_IACFEffectGUI* gui = nullptr;
    HostedInstance instance;
    CFakeViewContainer view;
};

TEST_F(EditorTest, WithoutAControllerTheObjectSaysSo) {
    EXPECT_EQ(gui->attachController(nullptr), kAAX_NoController);
}

TEST_F(EditorTest, ViewSizeAndResizeRequests) {
    ASSERT_EQ(gui->attachController(instance.host.unknown()), kAAX_Success);
    AAX_Point size{-1.0f, -1.0f};
    EXPECT_EQ(gui->viewSize(&size), kAAX_Success);
    EXPECT_EQ(size.vertical, 630.0f);
    EXPECT_EQ(size.horizontal, 790.0f);

    const int32_t extent[2] = {800, 450};
    // No view yet: nothing is asked of a view.
    EXPECT_EQ(gui->onHostNotification(kAAX_NotifyResizeView, extent, 8), kAAX_Success);
    EXPECT_EQ(gui->attachViewContainer(static_cast<IACFUnknown*>(&view)), kAAX_Success);
    EXPECT_EQ(gui->onHostNotification(kAAX_NotifyResizeView, extent, 8), kAAX_Success);
    EXPECT_EQ(gui->onHostNotification(kAAX_NotifyResizeView, extent, 7), kAAX_Success);
    EXPECT_EQ(gui->onHostNotification(aaxFourCC("KLwx"), extent, 8), kAAX_Success);
    ASSERT_EQ(view.sizeRequests.size(), 1u);
    EXPECT_EQ(view.sizeRequests[0].vertical, 450.0f);
    EXPECT_EQ(view.sizeRequests[0].horizontal, 800.0f);

    // The instance's own resize request travels to the host as 'KLws'.
    EXPECT_TRUE(instance.wrapper->resizeWindow(800, 450));
    ASSERT_FALSE(instance.host.notifications.empty());
    EXPECT_EQ(instance.host.notifications.back().type, kAAX_NotifyResizeView);
    EXPECT_EQ(instance.host.notifications.back().bytes.size(), 8u);

    // Close and reopen.
    EXPECT_EQ(gui->attachViewContainer(nullptr), kAAX_Success);
    EXPECT_EQ(gui->onHostNotification(kAAX_NotifyResizeView, extent, 8), kAAX_Success);
    EXPECT_EQ(view.sizeRequests.size(), 1u);
    EXPECT_EQ(gui->attachViewContainer(static_cast<IACFUnknown*>(&view)), kAAX_Success);
    EXPECT_EQ(gui->attachViewContainer(nullptr), kAAX_Success);
}

// A GUI object that records what the general part asks of it.
class CRecordingGUI final : public AAX_CEffectGUI {
public:
    void buildViewContents() override { ++contents; }
    void buildEditor() override { ++built; }
    void destroyEditor() override { ++destroyed; }
    AAX_Result onHostParamChanged(const char* identifier) override {
        changed.emplace_back(identifier);
        return kAAX_Success;
    }
    int contents = 0, built = 0, destroyed = 0;
    std::vector<std::string> changed;
};

TEST_F(BindingTest, OpeningAViewBuildsTheEditorAndRefreshesEveryHostParameter) {
    HostedInstance instance;
    CFakeViewContainer view;
    auto* gui = new CRecordingGUI();
    gui->AddRef();
    ASSERT_EQ(gui->attachController(instance.host.unknown()), kAAX_Success);
    EXPECT_EQ(gui->contents, 1);
    EXPECT_EQ(gui->attachViewContainer(&view), kAAX_Success);
    EXPECT_EQ(gui->built, 1);
    EXPECT_EQ(gui->changed, (std::vector<std::string>{"MasterBypassID", "1Gain1", "2Gain1"}));
    EXPECT_EQ(gui->attachViewContainer(nullptr), kAAX_Success);
    EXPECT_EQ(gui->destroyed, 1);
    EXPECT_EQ(gui->viewContainer(), nullptr);
    EXPECT_EQ(gui->detachController(), kAAX_Success);
    EXPECT_EQ(gui->effectParameters(), nullptr);
    // The view and the controller have all their references back.
    EXPECT_EQ(view.refs(), 0);
    gui->Release();
}

} // namespace

// --- The product's oversampling latency ------------------------------------------------------

// With the product's own definitions, switching the oversampling stages to their linear-phase
// filters makes the round trip delay the signal, and the host hears of it through ReportLatency
// after the block that built the new stages. The expected latencies, in host samples at 48 kHz,
// follow from the FIR designs, each made for 44,100 Hz (half-length N = 44,100^2 x 0.125 x length
// / freq, rounded down) and delaying by N plus its convolver block: steep up 330 + 64 = 394,
// steep down 531 + 128 = 659, soft 32 + 32 = 64, counted at the rate each runs at. Interpolators
// double the latency they receive, decimators halve it (an odd one first made even by a sample):
//   2X: 394 -> 1,053 -> 527
//   4X: 394 -> 788 -> 852 -> 916 -> 458 -> 1,117 -> 559
//   8X: 852 -> 1,704 -> 1,768 -> 1,832 -> 916 -> 980 -> 490 -> 1,149 -> 575
// The half-band IIR stages report none. The render's own impulse response confirms the figure.
TEST(BindingProductLatency, LinearPhaseOversamplingIsReportedToTheHost) {
    const struct {
        const char* factor;
        int32_t latency;
    } cases[] = {{"2X", 527}, {"4X", 559}, {"8X", 575}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        audiotest::ProductTree tree;
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        HostedInstance instance;
        ASSERT_EQ(instance.attachResult, kAAX_Success);
        ASSERT_EQ(instance.host.latencies, std::vector<int32_t>{0});

        constexpr int32_t kBlock = 480;
        int32_t frames = kBlock;
        Buffers buffers(frames);
        void* slot = nullptr;
        AAX_AlgorithmContext context = contextFor(instance, buffers, &frames, &slot);
        AAX_AlgorithmContext* batch[] = {&context};
        std::vector<float> left;
        // Renders n blocks of x (silence when empty), keeping the left output; between blocks the
        // host's idle time runs the instance's main-thread work (the FFT objects the linear-phase
        // stages ask for are built there).
        const auto render = [&](int32_t blocks, const std::vector<float>& x) {
            left.clear();
            for (int32_t b = 0; b < blocks; ++b) {
                for (int32_t ch = 0; ch < 2; ++ch)
                    for (int32_t i = 0; i < kBlock; ++i) {
                        const size_t at = size_t(b * kBlock + i);
                        buffers.in[size_t(ch)][size_t(i)] = at < x.size() ? x[at] : 0.0f;
                    }
                CAudioWrapperAAX::renderCallback(batch, batch + 1);
                left.insert(left.end(), buffers.out[0].begin(), buffers.out[0].end());
                instance.wrapper->runMainThreadTasks();
            }
        };

        // The host sets the factor through its text path; the IIR stages add no latency.
        double normalised = -1.0;
        ASSERT_EQ(instance.params->hostParamValueFromText("Oversmp", &normalised, CFakeHostString(c.factor)),
                  kAAX_Success);
        ASSERT_EQ(instance.params->acceptHostParamValue("Oversmp", normalised, 0), kAAX_Success);
        render(8, {});
        EXPECT_EQ(instance.host.latencies.back(), 0);
        const size_t before = instance.host.latencies.size();

        // Linear phase on, as the editor's global setting writes it.
        CAudioParam* lp =
            instance.wrapper->paramCollector()->getParam(CString("plugin.modMain.lp-oversampling-enable"));
        ASSERT_NE(lp, nullptr);
        ASSERT_NE(lp->info(), nullptr);
        const auto linearPhase = [lp](double value) {
            CAudioParamUpdate update;
            update.group = 0;
            update.firstElement = 0;
            update.elementCount = 1;
            update.values = &value;
            update.isSingleGroup = lp->info()->isSingleGroup;
            update.isSingleElement = lp->info()->isSingleElement;
            lp->applyUpdate(update, nullptr, CAudioParamChangeContext());
        };
        linearPhase(1.0);
        render(8, {});
        ASSERT_GT(instance.host.latencies.size(), before);
        EXPECT_EQ(instance.host.latencies.back(), c.latency);
        EXPECT_EQ(instance.wrapper->audioEnv()->latency, c.latency);
        // Reported once: later blocks with nothing changed report nothing more.
        const size_t reported = instance.host.latencies.size();
        render(4, {});
        EXPECT_EQ(instance.host.latencies.size(), reported);

        // An impulse, once the stage cross-fades are long over, comes out delayed by the latency.
        std::vector<float> impulse(size_t(8 * kBlock), 0.0f);
        constexpr size_t kAt = 100;
        impulse[kAt] = 1.0f;
        render(8, impulse);
        size_t peak = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) > std::fabs(left[peak])) peak = i;
        EXPECT_EQ(peak, kAt + size_t(c.latency));

        // Back to the IIR stages: the host hears that the delay is gone.
        linearPhase(0.0);
        render(8, {});
        EXPECT_EQ(instance.host.latencies.back(), 0);
    }
}

// --- Automatic routing of the product ---------------------------------------------------------

std::vector<std::string> paramTexts(CAudioWrapper* wrapper, const char* name) {
    CAudioParam* p = wrapper->paramCollector()->getParam(CString(name));
    EXPECT_NE(p, nullptr) << name;
    std::vector<std::string> out;
    if (!p) return out;
    CAudioParamLock lock(p, nullptr);
    for (int32_t i = 0; i < p->values().elementCount(0); ++i) out.push_back(str(p->getText(0, i)));
    return out;
}

std::vector<double> paramReals(CAudioWrapper* wrapper, const char* name) {
    CAudioParam* p = wrapper->paramCollector()->getParam(CString(name));
    EXPECT_NE(p, nullptr) << name;
    std::vector<double> out;
    if (!p) return out;
    CAudioParamLock lock(p, nullptr);
    for (int32_t i = 0; i < p->values().elementCount(0); ++i) out.push_back(p->values().value(0, i));
    return out;
}

// The product's own routing defaults are in the automatic form, so every host layout is taken
// over: the host's labels, the layout's group name with G-2 to G-8, every host channel routed in
// and out, and the host's channels in group 1 together.
TEST(BindingProductRouting, HostLayoutsGiveTheirNamesRoutingAndGrouping) {
    const std::vector<std::string> tail = {"G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};
    const struct {
        const char* layout;
        uint32_t format;
        std::vector<std::string> labels;
        const char* group1;
        std::vector<double> routing;
        std::vector<double> grouping;
    } cases[] = {
        {"mono", 0x00000001, {"M"}, "MONO", {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"stereo", 0x00010002, {"L", "R"}, "STEREO", {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"5.1",
         0x00060006,
         {"L", "C", "R", "Ls", "Rs", "LFE"},
         "MULTI",
         {1, 2, 3, 4, 5, 6, 0, 0},
         {0, 0, 0, 0, 0, 0, 3, 3}},
        {"7.1",
         0x000C0008,
         {"L", "C", "R", "Lss", "Rss", "Lsr", "Rsr", "LFE"},
         "MULTI",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        audiotest::ProductTree tree;
        ASSERT_EQ(tree.error, std::vector<std::string>{});
        HostedInstance instance(c.format);
        ASSERT_EQ(instance.attachResult, kAAX_Success);
        CAudioWrapper* w = instance.wrapper;
        EXPECT_EQ(paramTexts(w, "plugin.modMain.io-params.in-channel-names"), c.labels);
        std::vector<std::string> groups{c.group1};
        groups.insert(groups.end(), tail.begin(), tail.end());
        EXPECT_EQ(paramTexts(w, "plugin.modMain.io-params.group-names"), groups);
        EXPECT_EQ(paramReals(w, "plugin.modMain.io-params.in-routing"), c.routing);
        EXPECT_EQ(paramReals(w, "plugin.modMain.io-params.out-routing"), c.routing);
        EXPECT_EQ(paramReals(w, "plugin.modMain.io-params.grouping"), c.grouping);
    }
}

// A factory program keeps the host's layout: its routing items are the defaults, which are in
// the automatic form, so the layout is applied again after the program's values.
TEST(BindingProductRouting, AFactoryProgramKeepsTheHostLayout) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    HostedInstance instance(0x00060006);
    ASSERT_EQ(instance.attachResult, kAAX_Success);
    instance.host.setAnswer(CFakeController::Answer::kImmediately);
    const int32_t program = 1;
    ASSERT_EQ(instance.params->onHostNotification(kAAX_NotifySelectProgram, &program, sizeof program),
              kAAX_Success);
    instance.wrapper->runMainThreadTasks();
    EXPECT_EQ(paramReals(instance.wrapper, "plugin.modMain.io-params.in-routing"),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(paramReals(instance.wrapper, "plugin.modMain.io-params.grouping"),
              (std::vector<double>{0, 0, 0, 0, 0, 0, 3, 3}));
    EXPECT_EQ(paramTexts(instance.wrapper, "plugin.modMain.io-params.group-names")[0], "MULTI");
}

// --- Shared settings --------------------------------------------------------------------------

// Palette data as the editor writes it: version 1, records, the empty name.
std::vector<uint8_t> paletteData(const std::vector<std::pair<std::string, double>>& records) {
    std::vector<uint8_t> out;
    const auto put = [&out](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const int32_t version = 1;
    put(&version, 4);
    for (const auto& [name, brightness] : records) {
        const uint32_t length = uint32_t(name.size());
        put(&length, 4);
        put(name.data(), name.size());
        const double values[3] = {brightness, 0.5, 1.0};
        put(values, sizeof values);
        const int32_t tones[3] = {0x2c3139, -1, -1};
        put(tones, sizeof tones);
    }
    const uint32_t end = 0;
    put(&end, 4);
    return out;
}

// A state or preset carries the instance's palette, which the user's settings mirror for every
// editor. Damaged palette bytes stay with the instance: the stored palette is kept. Good bytes
// are stored as they come.
TEST(BindingProductSettings, DamagedPaletteDataNeverReplacesTheStoredPalette) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    HostedInstance instance;
    ASSERT_EQ(instance.attachResult, kAAX_Success);
    CAudioParam* palette =
        instance.wrapper->paramCollector()->getParam(CString("plugin.modMain.uicolor-params.palette"));
    ASSERT_NE(palette, nullptr);
    const auto stored = [] {
        CByteBuffer bytes;
        appDataLocal()->getData(CString("uicolor-palette"), bytes, CAppData::kTagData, true);
        return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    };
    const auto write = [palette](const std::vector<uint8_t>& bytes) {
        CByteBuffer block;
        ASSERT_TRUE(block.resize(int32_t(bytes.size())));
        if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
        palette->setRaw(0, 0, block, nullptr, nullptr, CAudioParamChangeContext());
    };
    const std::vector<uint8_t> original = stored();
    ASSERT_GT(original.size(), 100u); // the embedded default palette, which passes the check
    EXPECT_TRUE(isWellFormedPaletteData(original.data(), int64_t(original.size())));

    const std::vector<uint8_t> good = paletteData({{"Background", -12.0}, {"Panel", 6.0}});
    std::vector<uint8_t> truncated = good;
    truncated.resize(truncated.size() - 7);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> version2 = good;
    version2[0] = 2;
    std::vector<uint8_t> hugeName = good;
    hugeName[4] = 0xFF;
    hugeName[7] = 0x7F;
    std::vector<uint8_t> notFinite = paletteData({{"Background", std::nan("")}});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"cut inside a record", truncated},
        {"bytes after the end", trailing},
        {"another version", version2},
        {"a name past the end", hugeName},
        {"a value that is not a number", notFinite},
        {"too short for a version", {1, 0}},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        write(d.bytes);
        instance.wrapper->runMainThreadTasks();
        EXPECT_EQ(stored(), original);
    }
    write(good);
    instance.wrapper->runMainThreadTasks();
    EXPECT_EQ(stored(), good);
}

// --- Factory programs ------------------------------------------------------------------------

// The host's selection of a factory program ('KLpc'): a program of the bank is activated and
// reaches the host parameters; anything else is refused with a code that says why and leaves the
// instance as it was. "Mastering Air" (program 4) sets the oversampling to 2X, which the host
// parameter "Oversmp" (five steps, "Auto" to "8X") shows as 2 / 4.
TEST(BindingFactoryProgram, SelectionAnswersAndTheProgramsValues) {
    audiotest::ProductTree tree;
    ASSERT_EQ(tree.error, std::vector<std::string>{});
    HostedInstance instance;
    ASSERT_EQ(instance.attachResult, kAAX_Success);
    // The host applies the plug-in's value requests at once, as the harness does.
    instance.host.setAnswer(CFakeController::Answer::kImmediately);
    const auto oversampling = [&instance] {
        instance.wrapper->runMainThreadTasks();
        double value = -1.0;
        EXPECT_EQ(instance.params->hostParamCurrentValue("Oversmp", &value), kAAX_Success);
        return value;
    };
    ASSERT_DOUBLE_EQ(oversampling(), 0.25); // the default 1X
    const int32_t eleven = 11, minusOne = -1, four = 4, zero = 0;
    const struct {
        const void* data;
        uint32_t size;
        AAX_Result result;
        double oversampling;
    } cases[] = {
        {&eleven, 4, kAAX_NoSuchParameter, 0.25}, // the bank holds programs 0 to 10
        {&minusOne, 4, kAAX_NoSuchParameter, 0.25},
        {nullptr, 4, kAAX_ConversionFailed, 0.25},
        {&four, 2, kAAX_ConversionFailed, 0.25},
        {&four, 4, kAAX_Success, 0.5},
        {&zero, 4, kAAX_Success, 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instance.params->onHostNotification(kAAX_NotifySelectProgram, c.data, c.size), c.result);
        EXPECT_DOUBLE_EQ(oversampling(), c.oversampling);
    }
}

} // namespace bindingtest
