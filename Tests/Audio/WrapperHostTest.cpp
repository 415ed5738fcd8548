// What the wrapper mirrors between the host and the instance: the automatic routing of the host's
// channel layout (and a routing the user edited left alone), channel-label imports, the
// host-side parameters (offline, oversampling, track name, sample rate), the state blocks, the
// host-parameter gestures and program changes, and the editor window size.
#include "WrapperTestSupport.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <functional>

namespace wrapperhosttest {

namespace {

using namespace wraptest;
using Notice = CAudioWrapper::CClientNotice;

class Host : public ::testing::Test {
public:
    void SetUp() override { make(defaultProject(), {}); }
    void make(const std::map<std::string, std::string>& project,
              const std::map<std::string, std::string>& local) {
        wrapper.reset();
        app.reset();
        app = std::make_unique<WrapperApp>(project, "audio:modOutput", local);
        wrapper = std::make_unique<TestWrapper>();
        ASSERT_EQ(takeMessage(wrapper->init()), "");
        wrapper->open();
    }
    void TearDown() override {
        wrapper.reset();
        app.reset();
    }
    CAudioParam* param(const std::string& name) {
        return wrapper->paramCollector()->getParam(CString(("plugin.modMain." + name).c_str()));
    }
    std::vector<std::string> texts(const std::string& name) {
        CAudioParam* p = param(name);
        CAudioParamLock lock(p, nullptr);
        std::vector<std::string> out;
        for (int32_t i = 0; i < p->values().elementCount(0); ++i) out.push_back(str(p->getText(0, i)));
        return out;
    }
    std::vector<double> reals(const std::string& name) {
        CAudioParam* p = param(name);
        CAudioParamLock lock(p, nullptr);
        std::vector<double> out;
        for (int32_t i = 0; i < p->values().elementCount(0); ++i) out.push_back(p->values().value(0, i));
        return out;
    }
    void setText(const std::string& name, int32_t element, const char* text) {
        param(name)->setText(0, element, CString(text), nullptr, nullptr, CAudioParamChangeContext());
    }
    // The routing parameters, for comparing before and after.
    std::vector<std::string> routing() {
        std::vector<std::string> all = texts("io-params.in-channel-names");
        for (const std::string& g : texts("io-params.group-names")) all.push_back(g);
        for (const char* name : {"io-params.in-routing", "io-params.out-routing", "io-params.grouping"})
            for (double v : reals(name)) all.push_back(std::to_string(v));
        return all;
    }

    std::unique_ptr<WrapperApp> app;
    std::unique_ptr<TestWrapper> wrapper;
};

const std::vector<std::string> kGroupTail = {"G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};

std::vector<std::string> groups(const char* first) {
    std::vector<std::string> g{first};
    g.insert(g.end(), kGroupTail.begin(), kGroupTail.end());
    return g;
}

struct LayoutCase {
    std::vector<std::string> labels;
    const char* firstGroup;
    std::vector<double> inRouting;
    std::vector<double> grouping;
};

TEST_F(Host, AutomaticRoutingFollowsMonoStereoAndSixChannels) {
    const LayoutCase cases[] = {
        {{"L", "R"}, "STEREO", {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {{"M"}, "MONO", {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {{"L", "C", "R", "Ls", "Rs", "LFE"}, "MULTI", {1, 2, 3, 4, 5, 6, 0, 0}, {0, 0, 0, 0, 0, 0, 3, 3}},
        {{"L", "R"}, "STEREO", {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}},
    };
    for (const LayoutCase& c : cases) {
        wrapper->configure(c.labels, int32_t(c.labels.size()));
        EXPECT_EQ(texts("io-params.in-channel-names"), c.labels);
        EXPECT_EQ(texts("io-params.group-names"), groups(c.firstGroup));
        EXPECT_EQ(reals("io-params.in-routing"), c.inRouting);
        EXPECT_EQ(reals("io-params.out-routing"), c.inRouting);
        EXPECT_EQ(reals("io-params.grouping"), c.grouping);
    }
    // The same layout again rewrites the same values.
    const auto before = routing();
    wrapper->configure({"L", "R"}, 2);
    EXPECT_EQ(routing(), before);
}

TEST_F(Host, SideChainChannelsFollowTheMainOnes) {
    auto project = defaultProject();
    project["use-sidechain"] = "true";
    make(project, {});
    // A = 2 main and B = 2 side-chain channels of N = 8: T = M = 4, side-chain channels 2 and 3.
    for (int pass = 0; pass < 2; ++pass) { // the second call finds the form automatic again
        wrapper->configure({"L", "R"}, 2, 48000.0, {"SL", "SR"});
        EXPECT_EQ(texts("io-params.in-channel-names"), (std::vector<std::string>{"L", "R", "SL", "SR"}));
        EXPECT_EQ(texts("io-params.group-names"), groups("STEREO"));
        EXPECT_EQ(reals("io-params.in-routing"), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
        // i < A: A + i (i <= M-1-A); A <= i < M: i; beyond: 0.
        EXPECT_EQ(reals("io-params.sidechain"), (std::vector<double>{2, 3, 2, 3, 0, 0, 0, 0}));
        EXPECT_EQ(reals("io-params.sidechain-mute"), (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 0}));
        EXPECT_EQ(reals("io-params.out-routing"), (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(reals("io-params.grouping"), (std::vector<double>{0, 0, 0, 0, 2, 2, 3, 3}));
    }
    EXPECT_EQ(wrapper->getSideChainChannelCount(), 2);
    EXPECT_EQ(wrapper->getInputChannelCount(), 4);
    // Without a side chain the channels are straight again.
    wrapper->configure({"M"}, 1);
    EXPECT_EQ(reals("io-params.sidechain"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(reals("io-params.sidechain-mute"), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reals("io-params.in-routing"), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Host, EditedRoutingIsLeftAlone) {
    struct Edit {
        const char* name;
        std::function<void(Host&)> apply;
    };
    const Edit edits[] = {
        {"group name", [](Host& h) { h.setText("io-params.group-names", 0, "Drums"); }},
        {"later group name", [](Host& h) { h.setText("io-params.group-names", 3, "Bass"); }},
        {"mid/side pair", [](Host& h) { writeValue(h.param("io-params.ms-pairs"), 0, 2, 1.0); }},
        {"in routing",
         [](Host& h) {
             writeValue(h.param("io-params.in-routing"), 0, 0, 2.0);
             writeValue(h.param("io-params.in-routing"), 0, 1, 1.0);
         }},
        {"out routing", [](Host& h) { writeValue(h.param("io-params.out-routing"), 0, 1, 0.0); }},
        {"grouping", [](Host& h) { writeValue(h.param("io-params.grouping"), 0, 1, 1.0); }},
    };
    for (const Edit& e : edits) {
        SetUp();
        wrapper->configure({"L", "R"}, 2);
        e.apply(*this);
        const auto edited = routing();
        wrapper->configure({"L", "C", "R", "Ls", "Rs", "LFE"}, 6);
        EXPECT_EQ(routing(), edited) << e.name;
    }
}

TEST_F(Host, RoutingHookWaitsForTheHostsFirstLayout) {
    const auto before = routing();
    {
        CStringArray labels;
        labels.add(CString("X"));
        wrapper->setChannelLabels(labels, CStringArray(), false);
    }
    // The registry's hook before the host said anything: nothing.
    wrapper->updateRouting(nullptr, nullptr);
    EXPECT_EQ(routing(), before);
    wrapper->configure({"L", "R"}, 2);
    CStringArray mono;
    mono.add(CString("M"));
    wrapper->setChannelLabels(mono, CStringArray(), false);
    wrapper->updateRouting(nullptr, nullptr);
    EXPECT_EQ(texts("io-params.in-channel-names"), std::vector<std::string>{"M"});
}

TEST_F(Host, ChannelLabelImportIsOneUndoStepOnlyWhenLabelsDiffer) {
    wrapper->configure({"L", "R"}, 2);
    auto* undo =
        dynamic_cast<CAudioParamUndo*>(wrapper->pluginObject()->findChild(CString("interface-base")));
    ASSERT_NE(undo, nullptr);
    const int32_t steps = undo->stepCount();
    wrapper->importChannelLabels();
    EXPECT_EQ(undo->stepCount(), steps);
    setText("io-params.in-channel-names", 1, "Right");
    wrapper->importChannelLabels();
    ASSERT_EQ(undo->stepCount(), steps + 1);
    EXPECT_EQ(str(undo->step(steps)->title()), "Channel label import");
    EXPECT_EQ(texts("io-params.in-channel-names"), (std::vector<std::string>{"L", "R"}));
    // Undone with nothing pending for the render thread: the step's whole update list is handed
    // over (and freed by the collector).
    wrapper->startProcessing();
    wrapper->stopProcessing();
    ASSERT_EQ(wrapper->paramCollector()->pendingCount(), 0);
    undo->setHistoryPosition(steps, false);
    EXPECT_EQ(texts("io-params.in-channel-names"), (std::vector<std::string>{"L", "Right"}));
    EXPECT_GT(wrapper->paramCollector()->pendingCount(), 0);
    wrapper->startProcessing();
    wrapper->stopProcessing();
}

TEST_F(Host, OfflineRenderingSetsTheOversamplingMode) {
    struct Case {
        double rate;
        const char* force;
        double mode;
    };
    for (const Case& c : {Case{44100, "0", 2}, Case{96000, "0", 1}, Case{192000, "0", 0},
                          Case{44100, "1", -2}, Case{96000, "1", -1}, Case{192000, "1", 0}}) {
        make(defaultProject(), {{"force-auto-oversampling", c.force}});
        EXPECT_EQ(reals("host-oversampling-mode"), std::vector<double>{0});
        wrapper->setSampleRate(c.rate);
        wrapper->setOffline(true);
        EXPECT_EQ(reals("host-oversampling-mode"), std::vector<double>{c.mode}) << c.rate << " " << c.force;
        EXPECT_EQ(reals("host-offline"), std::vector<double>{1});
        wrapper->setOffline(false);
        EXPECT_EQ(reals("host-oversampling-mode"), std::vector<double>{0});
        EXPECT_EQ(reals("host-offline"), std::vector<double>{0});
    }
}

TEST_F(Host, SampleRateAndTrackName) {
    wrapper->notices.clear();
    wrapper->setSampleRate(44100.0); // the current rate
    EXPECT_TRUE(wrapper->notices.empty());
    wrapper->setSampleRate(96000.0);
    EXPECT_EQ(wrapper->notices, std::vector<Notice>{Notice::kUpdateSampleRate});
    EXPECT_EQ(wrapper->getSampleRate(), 96000.0);
    wrapper->setTrackName(CString("Drums"));
    EXPECT_EQ(texts("host-track-name"), std::vector<std::string>{"Drums"});
}

// --- State -----------------------------------------------------------------------------------

std::vector<uint8_t> saved(TestWrapper& w, bool preset, bool prefix) {
    CByteBuffer out;
    EXPECT_EQ(takeMessage(w.saveState(out, preset, prefix)), "");
    return bytesOf(out);
}

TEST_F(Host, StateRoundTripsAndSavingTwiceGivesTheSameBytes) {
    for (bool preset : {true, false}) {
        for (bool prefix : {false, true}) {
            writeValue(param("gain"), 0, 0, 42.0);
            writeValue(param("gain"), 1, 0, 43.0);
            const std::vector<uint8_t> block = saved(*wrapper, preset, prefix);
            EXPECT_EQ(saved(*wrapper, preset, prefix), block);
            const size_t at = prefix ? 16 : 0;
            ASSERT_GT(block.size(), at + 12);
            if (prefix) {
                EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 16),
                          std::vector<uint8_t>(16, 0));
            }
            // The block's tag, stored as a little-endian uint32 of the four characters.
            const std::string tag(block.begin() + long(at), block.begin() + long(at) + 4);
            EXPECT_EQ(tag, preset ? "aprs" : "abnk");
            writeValue(param("gain"), 0, 0, 7.0);
            writeValue(param("gain"), 1, 0, 8.0);
            ASSERT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), preset, prefix)),
                      "")
                << preset << prefix;
            EXPECT_EQ(storedValue(param("gain"), 0, 0), 42.0) << preset << prefix;
            EXPECT_EQ(storedValue(param("gain"), 1, 0), 43.0) << preset << prefix;
        }
    }
}

TEST_F(Host, StateLoadedRightAfterOpenReachesTheRenderThread) {
    // As a host restores a project: nothing is pending when the state arrives, so the collector
    // takes the registry's whole update list (and later frees it as its own).
    writeValue(param("gain"), 0, 0, 61.0);
    const std::vector<uint8_t> block = saved(*wrapper, true, false);
    writeValue(param("gain"), 0, 0, 10.0);
    wrapper->startProcessing(); // the silent frame takes what is pending
    wrapper->stopProcessing();
    ASSERT_EQ(wrapper->paramCollector()->pendingCount(), 0);
    ASSERT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), true, false)), "");
    EXPECT_GT(wrapper->paramCollector()->pendingCount(), 0);
    wrapper->startProcessing();
    EXPECT_EQ(param("gain")->audioValues().value(0, 0), 61.0);
    wrapper->stopProcessing();
    // And once more, left pending for the collector to free when the instance goes.
    writeValue(param("gain"), 0, 0, 10.0);
    wrapper->startProcessing();
    wrapper->stopProcessing();
    ASSERT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), true, false)), "");
}

TEST_F(Host, BadStateBlocksChangeNothing) {
    writeValue(param("gain"), 0, 0, 42.0);
    const std::vector<uint8_t> bank = saved(*wrapper, false, false);
    const std::vector<uint8_t> preset = saved(*wrapper, true, true);
    writeValue(param("gain"), 0, 0, 5.0);
    // A bank is not a preset: the tag differs.
    EXPECT_NE(takeMessage(wrapper->loadState(bank.data(), int32_t(bank.size()), true, false)), "");
    // With the prefix: exactly 16 bytes hold nothing and load nothing; fewer are cut off; 17
    // bytes are no block.
    EXPECT_EQ(takeMessage(wrapper->loadState(preset.data(), 16, true, true)), "");
    for (int32_t size : {1, 8, 15})
        EXPECT_EQ(takeMessage(wrapper->loadState(preset.data(), size, true, true)),
                  "State block of " + std::to_string(size) + " bytes is shorter than its 16-byte prefix.");
    EXPECT_NE(takeMessage(wrapper->loadState(preset.data(), 17, true, true)), "");
    // A damaged deflate stream.
    std::vector<uint8_t> broken = preset;
    for (size_t i = 16 + 12; i < broken.size(); ++i) broken[i] ^= 0x5A;
    EXPECT_NE(takeMessage(wrapper->loadState(broken.data(), int32_t(broken.size()), true, true)), "");
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 5.0);
}

TEST_F(Host, StateThroughAStream) {
    writeValue(param("gain"), 0, 0, 33.0);
    CWriteSeqBuffer stream;
    ASSERT_EQ(takeMessage(wrapper->saveStateToStream(stream)), "");
    EXPECT_EQ(contents(stream), saved(*wrapper, true, false));
    writeValue(param("gain"), 0, 0, 1.0);
    const std::vector<uint8_t> bytes = contents(stream);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeMessage(wrapper->loadStateFromStream(reader)), "");
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 33.0);
}

// A state the host restores is no edit of the user's: it leaves the undo history as it was, and
// the host parameters hear of its values as a restore's (the binding asks the host for none of
// them). The same preset activated by the user (as the editors' "activate-preset" does it) is one
// undo step, published as an edit.
TEST_F(Host, ARestoredStateIsNoUndoStepAndItsValuesArePublishedAsARestore) {
    auto* endpoint =
        dynamic_cast<CParamInterfaceBase*>(wrapper->pluginObject()->findChild(CString("interface-base")));
    ASSERT_NE(endpoint, nullptr);
    writeValue(param("gain"), 0, 0, 42.0);
    const std::vector<uint8_t> block = saved(*wrapper, true, false);
    const auto expectPublished = [&](bool inRestore) {
        ASSERT_FALSE(wrapper->published.empty());
        EXPECT_EQ(wrapper->publishedInRestore, std::vector<bool>(wrapper->published.size(), inRestore));
        wrapper->published.clear();
        wrapper->publishedInRestore.clear();
    };

    writeValue(param("gain"), 0, 0, 7.0);
    const int32_t before = endpoint->stepCount();
    wrapper->published.clear();
    wrapper->publishedInRestore.clear();
    CMemoryReader compressed(block.data(), int32_t(block.size()));
    CByteBuffer record;
    ASSERT_EQ(takeMessage(compressed.readCompressedData(record, CAudioPreset::kBlockTag)), "");
    CMemoryReader reader(record.data(), record.size());
    ASSERT_EQ(takeMessage(wrapper->paramRegistry()->activatePreset(reader, false, -1)), "");
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 42.0);
    EXPECT_EQ(endpoint->stepCount(), before + 1);
    expectPublished(false);

    writeValue(param("gain"), 0, 0, 7.0);
    const int32_t steps = endpoint->stepCount();
    wrapper->published.clear();
    wrapper->publishedInRestore.clear();
    ASSERT_EQ(takeMessage(wrapper->loadState(block.data(), int32_t(block.size()), true, false)), "");
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 42.0);
    EXPECT_EQ(endpoint->stepCount(), steps);
    expectPublished(true);
    EXPECT_FALSE(wrapper->isRestoringState());

    // The bank form is a restore as well.
    const std::vector<uint8_t> bank = saved(*wrapper, false, false);
    writeValue(param("gain"), 0, 0, 9.0);
    wrapper->published.clear();
    wrapper->publishedInRestore.clear();
    ASSERT_EQ(takeMessage(wrapper->loadState(bank.data(), int32_t(bank.size()), false, false)), "");
    EXPECT_EQ(storedValue(param("gain"), 0, 0), 42.0);
    expectPublished(true);
    EXPECT_FALSE(wrapper->isRestoringState());
}

// --- Host parameters and program changes -----------------------------------------------------

TEST_F(Host, GesturesOnlyForHostVisibleElementsOnceReady) {
    CAudioParam* gain = param("gain");
    wrapper->beginParamEdit(*gain, 1, 0); // "2Gain1": host index 2
    wrapper->endParamEdit(*gain, 1, 0);
    wrapper->beginParamEdit(*gain, 0, 0); // "1Gain1": host index 1
    wrapper->endParamEdit(*gain, 0, 0);
    wrapper->beginParamEdit(*gain, 0, 5); // no host parameter for element 5
    wrapper->beginParamEdit(*gain, 2, 0); // nor for group 3
    wrapper->beginParamEdit(*param("io-params.grouping"), 0, 0);
    EXPECT_EQ(wrapper->touches, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(wrapper->releases, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(wrapper->findHostParamIndex(param("bypass-enable"), 0, 0), 0);

    TestWrapper early;
    ASSERT_EQ(takeMessage(early.init()), "");
    CAudioParam* earlyGain = early.paramCollector()->getParam(CString("plugin.modMain.gain"));
    early.beginParamEdit(*earlyGain, 0, 0); // before open: dropped
    EXPECT_TRUE(early.touches.empty());
}

TEST_F(Host, EndpointEditsBecomeHostGestures) {
    auto* endpoint =
        dynamic_cast<CParamInterfaceBase*>(wrapper->pluginObject()->findChild(CString("interface-base")));
    ASSERT_NE(endpoint, nullptr);
    endpoint->onParamEditBegin(*param("gain"), 1, 0);
    endpoint->onParamEditEnd(*param("gain"), 1, 0);
    endpoint->onParamEditBegin(*param("gain"), 0, 3); // not host-visible
    EXPECT_EQ(wrapper->touches, std::vector<int32_t>{2});
    EXPECT_EQ(wrapper->releases, std::vector<int32_t>{2});
}

TEST_F(Host, ParameterWritesReachTheHostByIndex) {
    wrapper->published.clear();
    writeValue(param("gain"), 1, 0, 100.0);
    ASSERT_FALSE(wrapper->published.empty());
    EXPECT_EQ(wrapper->published.back(), std::make_pair(int32_t(2), 1.0));
}

TEST_F(Host, ProgramChangesOfOthersAreReported) {
    CUpdateRecord record;
    record.sender = wrapper.get();
    wrapper->paramRegistry()->notifyListeners(&record);
    EXPECT_EQ(wrapper->programChanges, 0);
    record.sender = nullptr;
    wrapper->paramRegistry()->notifyListeners(&record);
    EXPECT_EQ(wrapper->programChanges, 1);
}

// --- Window size -----------------------------------------------------------------------------

TEST_F(Host, WindowSizeIsTheScaledParameterAtLeastTheScaledMinimum) {
    struct Case {
        const char* scale;
        std::vector<double> size; // empty: the parameter's default 790, 630
        int32_t width, height;
    };
    const Case cases[] = {
        {"1.5", {}, 1185, 945},        // 790 x 1.5, 630 x 1.5
        {"0.5", {700, 400}, 395, 225}, // 350 x 200, below the scaled minimum 395 x 225
        {"wide", {}, 790, 630},        // no number: 1.0
        // A stored factor the editor would never store (0, negative, beyond 4, not finite) is
        // no scale at all: 1.0, not a clamped extreme.
        {"0", {}, 790, 630},
        {"-3", {}, 790, 630},
        {"0.49", {}, 790, 630},
        {"100", {}, 790, 630},
        {"4.01", {}, 790, 630},
        {"0.5", {}, 395, 315}, // the edges are scales
        {"4", {}, 3160, 2520},
    };
    for (const Case& c : cases) {
        make(defaultProject(), {{"ui-scale", c.scale}});
        if (!c.size.empty()) {
            Write w{0, 0, c.size, true};
            param("main-window-size")->applyUpdate(w.update(), nullptr, CAudioParamChangeContext());
            wrapper->computeWindowSize();
        }
        EXPECT_EQ(wrapper->windowWidth(), c.width) << c.scale;
        EXPECT_EQ(wrapper->windowHeight(), c.height) << c.scale;
        EXPECT_GT(wrapper->uiScale(), 0.0);
    }
    int32_t w = 0, h = 0;
    ASSERT_TRUE(wrapper->getMinWindowSize(w, h));
    EXPECT_EQ(w, 3160);
    EXPECT_EQ(h, 1800);
}

TEST_F(Host, WindowFollowsItsParameterAndAsksTheHostOnlyOnAChange) {
    Write size{0, 0, {800, 640}, true};
    param("main-window-size")->applyUpdate(size.update(), nullptr, CAudioParamChangeContext());
    EXPECT_EQ(wrapper->resizes, (std::vector<std::pair<int32_t, int32_t>>{{800, 640}}));
    EXPECT_EQ(wrapper->windowWidth(), 800);
    param("main-window-size")->applyUpdate(size.update(), nullptr, CAudioParamChangeContext());
    EXPECT_EQ(wrapper->resizes.size(), 1u);
    EXPECT_TRUE(wrapper->updateWindowSize()); // nothing to change
    // setWindowSize stores the unscaled size.
    wrapper->setWindowSize(900, 700);
    EXPECT_EQ(reals("main-window-size"), (std::vector<double>{900, 700}));
    EXPECT_EQ(wrapper->resizes.back(), std::make_pair(int32_t(900), int32_t(700)));
    // A host that refuses the new size: updateWindowSize says so. (A larger minimum makes the size
    // change without a parameter write.)
    CObject* project = CObject::sharedRoot()->findObject(CString("project"));
    ASSERT_EQ(takeMessage(project->setAttr(CString("min-window-width"), CString("1000"), true)), "");
    wrapper->resizeAnswer = false;
    EXPECT_FALSE(wrapper->updateWindowSize());
    EXPECT_EQ(wrapper->resizes.back(), std::make_pair(int32_t(1000), int32_t(700)));
    wrapper->resizeAnswer = true;
    ASSERT_EQ(takeMessage(project->setAttr(CString("min-window-width"), CString("1100"), true)), "");
    EXPECT_TRUE(wrapper->updateWindowSize());
}

// A new scale setting under an open editor: the size is computed at the scale read anew, and the
// host is asked for it every time, the same size again included; the parameter's own path keeps
// the scale it had. A wrapper not yet open asks nothing.
TEST_F(Host, AScaleSettingAppliedAsksTheHostForTheSizeAtThatScale) {
    struct Step {
        const char* stored;
        int32_t width, height;
    };
    const Step steps[] = {
        {"1.2500", 988, 788},   // 987.5 and 787.5, halves away from zero
        {"1.2500", 988, 788},   // the same again: asked again
        {"0.8000", 632, 504},   // above the scaled minimum 632 x 360
        {"1.7500", 1383, 1103}, // 1382.5 and 1102.5
        {"wide", 790, 630},     // no number: 1.0
        {"1.0000", 790, 630},   // back
    };
    CAppDataLocal* local = appDataLocal();
    ASSERT_NE(local, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stored);
        writeAppDataString(*local, CString("ui-scale"), CString(step.stored), nullptr);
        const size_t before = wrapper->resizes.size();
        EXPECT_TRUE(wrapper->applyWindowScale());
        ASSERT_EQ(wrapper->resizes.size(), before + 1);
        EXPECT_EQ(wrapper->resizes.back(), std::make_pair(step.width, step.height));
        EXPECT_EQ(wrapper->windowWidth(), step.width);
        EXPECT_EQ(wrapper->windowHeight(), step.height);
    }
    // The host's answer is passed on.
    wrapper->resizeAnswer = false;
    EXPECT_FALSE(wrapper->applyWindowScale());
    wrapper->resizeAnswer = true;

    // The parameter's path does not read the setting: a new one waits for the next applying.
    writeAppDataString(*local, CString("ui-scale"), CString("1.5000"), nullptr);
    Write size{0, 0, {800, 640}, true};
    param("main-window-size")->applyUpdate(size.update(), nullptr, CAudioParamChangeContext());
    EXPECT_EQ(wrapper->resizes.back(), std::make_pair(int32_t(800), int32_t(640)));
    EXPECT_TRUE(wrapper->applyWindowScale());
    EXPECT_EQ(wrapper->resizes.back(), std::make_pair(int32_t(1200), int32_t(960)));

    // Before the wrapper opens nothing is asked, and the answer says so.
    wrapper = std::make_unique<TestWrapper>();
    ASSERT_EQ(takeMessage(wrapper->init()), "");
    EXPECT_FALSE(wrapper->applyWindowScale());
    EXPECT_TRUE(wrapper->resizes.empty());
    EXPECT_EQ(wrapper->windowWidth(), 1185);
    writeAppDataString(*local, CString("ui-scale"), CString("1.0000"), nullptr);
}

} // namespace

} // namespace wrapperhosttest
