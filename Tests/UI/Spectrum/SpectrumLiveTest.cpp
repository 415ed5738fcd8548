// A live spectrum view fed the way the product feeds it: an instance of the product renders a sine
// on a render thread of its own while the main thread takes the visual-data batches through the
// editor's exchange and paints the view (prepareDraw, then draw on the tiles) — the two sides meet
// only in the instance's visual-data channel. Run under ThreadSanitizer this shows the hand-over
// is clean; in every build it shows the records arrive and the curve peaks at the sine.
#include "Audio/ProductTreeSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "UI/Support/PaintTestSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CEventRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CValueList.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Editor/UITypes.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace spectrumlivetest {

namespace {

using namespace wraptest;

constexpr double kLiveRate = 48000.0;
constexpr double kLiveSine = 1000.0;

// The editor's channel, its exchange (whose timer the test replaces by asking for batches
// itself), the two ranges and a window root with one live spectrum view of 800 x 300.
std::string liveDefinitions() {
    return R"(<definitions>
    <template name="live-timer">
        <core:object/>
    </template>
    <template name="live-interval-timer">
        <core:object/>
    </template>
    <template name="live-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:viz-exchange name="viz-exchange" timer-tag="live-timer" fps="40" inactive-timeout="1.0"
                             interface-client="^interface-client"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <ui:min-max name="levels" min="-90" max="0" scale-power="1"/>
            <ui:min-max name="freqs" min="20" max="20000" is-log="true" scale-power="1"/>
            <ui:color-fill name="root" is-root-view="true" width="800" height="300">
                <ui:spectrum name="spec" placement="overlay" width="800" height="300"
                             viz-name="plugin.modMain.modSpectrum" export-slot="-1" export-group="-1"
                             min-max="ui.levels" min-max-freq="ui.freqs" inactive-timeout="1.0"
                             interval-timer-tag="live-interval-timer">
                    <ui:value-list-manual name="audio-channel-list"/>
                    <ui:value-list-manual name="audio-channel-names"/>
                    <ui:value-list-manual name="audio-group-name"/>
                </ui:spectrum>
            </ui:color-fill>
        </ui:ui-event-bridge>
    </template>
</definitions>)";
}

class SpectrumLive : public ::testing::Test {
protected:
    void SetUp() override {
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        tree = std::make_unique<audiotest::ProductTree>(liveDefinitions());
        ASSERT_EQ(tree->error, std::vector<std::string>{});
        if (!CObjectTypeRegistry::findCreator(CString("ui:viz-exchange"))) CError::destroy(registerUITypes());
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kLiveRate);
        wrapper.startProcessing();
        instanceRoot = wrapper.rootObject();
        ASSERT_NE(instanceRoot, nullptr);
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(root->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
        ASSERT_EQ(takeMessage(root->createChild(ui, CString("live-editor"), CString("ui"), true, nullptr)),
                  "");
        connector = dynamic_cast<CParamInterfaceClientConnector*>(
            ui->findChild(CString("interface-client-connector")));
        exchange = dynamic_cast<CVizExchange*>(ui->findChild(CString("viz-exchange")));
        view = dynamic_cast<CColorFill*>(root->findObject(CString("ui.root")));
        spec = dynamic_cast<CSpectrum*>(root->findObject(CString("ui.root.spec")));
        ASSERT_TRUE(connector && exchange && view && spec);
        view->fillColor.buildLinearRamp(20, 30, 40);
        auto* list = dynamic_cast<CValueList*>(root->findObject(CString("ui.root.spec.audio-channel-list")));
        ASSERT_NE(list, nullptr);
        CStringArray channels;
        channels.add(CString("1"));
        channels.add(CString("2"));
        ASSERT_EQ(takeMessage(list->setValues(channels)), "");
        painter = std::make_unique<painttest::CPainter>(view);
        poll();
    }
    void TearDown() override {
        painter.reset();
        if (root) root->destroy();
        root = nullptr;
        wrapper.stopProcessing();
        tree.reset();
        loop.clear();
        loop.setClock(nullptr);
    }
    void poll() { CError::destroy(connector->pollBaseData()); }
    // A turn of the editor: a batch asked for and taken in, then a paint.
    void editorTurn() {
        clock.advance(0.025);
        CError::destroy(exchange->onTimer());
        poll();
        loop.runOnce();
        painter->paint(1, false);
    }

    kel::CVirtualClock clock{100.0};
    kel::CMainRunLoop loop;
    std::unique_ptr<audiotest::ProductTree> tree;
    TestWrapper wrapper;
    CObject* instanceRoot = nullptr;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CParamInterfaceClientConnector* connector = nullptr;
    CVizExchange* exchange = nullptr;
    CColorFill* view = nullptr;
    CSpectrum* spec = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

} // namespace

TEST_F(SpectrumLive, RenderThreadFeedsTheViewWhileTheMainThreadPaints) {
    // The listener's registration reaches the instance, which makes its analyser.
    for (int i = 0; i < 4; ++i) editorTurn();

    // The render thread renders what the main thread's turns grant it, as a host's audio keeps
    // pace with its clock: each turn grants the blocks of its 25 ms and the next turn starts once
    // they are rendered. The two threads still run at once (the blocks are rendered while the
    // main thread paints), but how much audio a turn sees no longer depends on the machine's load.
    constexpr int kFrames = 480;
    constexpr int kBlocksPerTurn = 3; // 1,440 frames: a little more than a turn's 1,200
    std::atomic<bool> stop{false};
    std::atomic<int64_t> granted{0}, rendered{0};
    std::thread render([&] {
        std::vector<float> in(kFrames), left(kFrames), right(kFrames);
        double phase = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            if (rendered.load(std::memory_order_relaxed) >= granted.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            for (float& x : in) {
                x = float(0.5 * std::sin(phase));
                phase += 2 * std::numbers::pi * kLiveSine / kLiveRate;
            }
            const void* inputs[2] = {in.data(), in.data()};
            void* outputs[2] = {left.data(), right.data()};
            wrapper.render(inputs, outputs, kFrames);
            rendered.fetch_add(1, std::memory_order_release);
        }
    });
    // The main thread's turns until the view has shown data a while (or a limit of turns that
    // renders far more audio than the analyser needs).
    int paintsWithData = 0;
    for (int turn = 0; turn < 400 && paintsWithData < 40; ++turn) {
        granted.fetch_add(kBlocksPerTurn, std::memory_order_release);
        editorTurn();
        if (spec->hasData() && spec->pathCount() > 0) ++paintsWithData;
        while (rendered.load(std::memory_order_acquire) < granted.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    render.join();

    EXPECT_GT(rendered.load(), 0);
    ASSERT_GE(paintsWithData, 40);
    // The shown curve peaks at the sine: the merged record's largest level is the bin of 1 kHz.
    const CAudioVizDataSpectrum* merged = spec->curve().merged;
    ASSERT_NE(merged, nullptr);
    ASSERT_GT(merged->values.count(), 2);
    int32_t peak = 0;
    for (int32_t k = 1; k < merged->values.count(); ++k)
        if (merged->values[k] > merged->values[peak]) peak = k;
    const double binHz = merged->sampleRate / (2.0 * (merged->values.count() - 1));
    EXPECT_NEAR(peak * binHz, kLiveSine, binHz);
}

} // namespace spectrumlivetest
