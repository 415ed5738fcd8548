// The output level meter fed the way the product feeds it: an instance of the product renders a
// sine at -6 dBFS on a render thread of its own while the main thread takes the visual-data
// batches through the editor's exchange and paints the meter — the two sides meet only in the
// instance's visual-data channel (run under ThreadSanitizer this shows the hand-over is clean).
// The meter's peak text reads "-6.0"; once the audio stops, the listener's 0.35 s timeout on the
// virtual clock takes the bars down to the floor.
#include "Audio/ProductTreeSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "UI/Support/PaintTestSupport.h"

#include "Audio/Channel/CParamInterfaceClientConnector.h"
#include "Core/Objects/CEventRegistry.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Binding/CVizExchange.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Editor/UITypes.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace levelmeterlivetest {

namespace {

using namespace wraptest;

constexpr double kMeterLiveRate = 48000.0;

// The editor's channel and exchange (whose timer the test replaces by asking for batches
// itself), the meter's range and scale ruler, and the output meter as the product declares it.
std::string meterLiveDefinitions() {
    return R"(<definitions>
    <template name="meter-live-timer">
        <core:object/>
    </template>
    <template name="meter-live-interval-timer">
        <ui:interval-timer/>
    </template>
    <template name="meter-live-editor">
        <ui:ui-event-bridge>
            <other:param-interface-client-connector-uni name="interface-client-connector"
                base-connector="plugin.interface-base-connector"/>
            <audio:interface-client name="interface-client" client-connector="^interface-client-connector"/>
            <ui:viz-exchange name="viz-exchange" timer-tag="meter-live-timer" fps="40" inactive-timeout="1.0"
                             interface-client="^interface-client"/>
            <ui:window-shared-data name="window-shared-data"/>
            <ui:dynamic-palette name="palette"/>
            <ui:min-max name="meter-range" min="-60" max="6" scale-power="1"/>
            <ui:color-fill name="root" is-root-view="true" width="100" height="240">
                <ui:ruler name="ruler" placement="right" width="20" height="100%" ruled-view="^.meter"
                          min-max="ui.meter-range" ruler-size="20" ruler-stepping="3/6/12" hairline-lengths="4 5 6 8"/>
                <ui:level-meter name="meter" placement="overlay" alignment-h="left" alignment-v="top"
                                width="44" height="200" outer-border="L10 T10" lamp-size="4" zone-yellow="-12"
                                zone-red="0" is-vertical="true" is-peak-shown="true" is-update-ruler-scale="true"
                                color="LevelMeter" min-max="ui.meter-range" ruler-scale="^.ruler"
                                combo-mode="sum" combo-mode-peak="max" out-format="%0.1f"
                                sum-peak="-inf" sum-value="-inf">
                    <ui:level-meter-listener name="listener" viz-name="plugin.modMain.modMeterOut"
                                             inactive-timeout="0.35" init-band-count="1"
                                             interval-timer-tag="meter-live-interval-timer"/>
                </ui:level-meter>
            </ui:color-fill>
        </ui:ui-event-bridge>
    </template>
</definitions>)";
}

class LevelMeterLive : public ::testing::Test {
protected:
    void SetUp() override {
        loop.bindToCurrentThread();
        loop.setClock(&clock);
        tree = std::make_unique<audiotest::ProductTree>(meterLiveDefinitions());
        ASSERT_EQ(tree->error, std::vector<std::string>{});
        if (!CObjectTypeRegistry::findCreator(CString("ui:viz-exchange"))) CError::destroy(registerUITypes());
        ASSERT_EQ(takeMessage(wrapper.init()), "");
        wrapper.open();
        wrapper.configure({"L", "R"}, 2, kMeterLiveRate);
        wrapper.startProcessing();
        instanceRoot = wrapper.rootObject();
        ASSERT_NE(instanceRoot, nullptr);
        root = new CObject();
        root->initAsRoot(poolNew<CEventRegistry>());
        CError::destroy(root->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, false));
        ASSERT_EQ(
            takeMessage(root->createChild(ui, CString("meter-live-editor"), CString("ui"), true, nullptr)),
            "");
        connector = dynamic_cast<CParamInterfaceClientConnector*>(
            ui->findChild(CString("interface-client-connector")));
        exchange = dynamic_cast<CVizExchange*>(ui->findChild(CString("viz-exchange")));
        view = dynamic_cast<CColorFill*>(root->findObject(CString("ui.root")));
        meter = dynamic_cast<CLevelMeter*>(root->findObject(CString("ui.root.meter")));
        ASSERT_TRUE(connector && exchange && view && meter);
        view->fillColor.buildLinearRamp(20, 30, 40);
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
    // A turn of the editor: a batch asked for and taken in, the due timers, the listener's expiry
    // check (the window's render would tick its interval timer; this editor has no window), then
    // a paint.
    void editorTurn() {
        clock.advance(0.025);
        CError::destroy(exchange->onTimer());
        poll();
        loop.runOnce();
        if (kel::CLevelMeterListener* listener = meter->firstListener(); listener && expiring)
            CError::destroy(listener->onUpdateTimer());
        painter->paint(1, false);
    }
    // One block of 480 frames of 1 kHz at -6 dBFS (48 kHz: a sample falls on every crest, so the
    // sample peak is the amplitude); n counts the frames.
    void renderSine(int64_t& n) {
        const double amplitude = std::pow(10.0, -6.0 / 20.0);
        std::vector<float> in(480), left(480), right(480);
        for (float& x : in) x = float(amplitude * std::sin(2 * std::numbers::pi * double(n++ % 48) / 48.0));
        const void* inputs[2] = {in.data(), in.data()};
        void* outputs[2] = {left.data(), right.data()};
        wrapper.render(inputs, outputs, 480);
    }
    // Bar runs lit above the unlit level (10 %), and peak markers, of the last paint.
    int litItems() const {
        int lit = 0;
        for (const CLevelMeter::CDrawItem& item : meter->drawItems())
            if (item.image && (!item.usesClipRect || item.opacity > 0.1 + 1e-9)) ++lit;
        return lit;
    }

    // While the sine plays, the render thread's pace and the virtual clock are not tied, so the
    // listener's expiry only runs once the audio has stopped.
    bool expiring = false;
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
    CLevelMeter* meter = nullptr;
    std::unique_ptr<painttest::CPainter> painter;
};

} // namespace

TEST_F(LevelMeterLive, ASineAtMinusSixReadsMinusSixAndTheBarsFallAfterTheTimeout) {
    for (int i = 0; i < 4; ++i) editorTurn();

    std::atomic<bool> stop{false};
    // The render thread renders what the main thread's turns grant it, as a host's audio keeps
    // pace with its clock: each turn grants the blocks of its 25 ms (3 x 480 frames, a little
    // more) and the next turn starts once they are rendered. Both threads still run at once, but
    // how much audio a turn sees no longer depends on the machine's load.
    constexpr int kBlocksPerTurn = 3;
    std::atomic<int64_t> granted{0}, rendered{0};
    std::thread render([&] {
        int64_t n = 0;
        while (!stop.load(std::memory_order_acquire)) {
            if (rendered.load(std::memory_order_relaxed) >= granted.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            renderSine(n);
            rendered.fetch_add(1, std::memory_order_release);
        }
    });
    int paintsWithPeak = 0;
    for (int turn = 0; turn < 400 && paintsWithPeak < 40; ++turn) {
        granted.fetch_add(kBlocksPerTurn, std::memory_order_release);
        editorTurn();
        if (meter->getAttrString("sum-peak") == CString("-6.0") && litItems() > 0) ++paintsWithPeak;
        while (rendered.load(std::memory_order_acquire) < granted.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_GT(rendered.load(), 0);
    ASSERT_GE(paintsWithPeak, 40) << kel::test::str(meter->getAttrString("sum-peak"));
    ASSERT_NE(meter->firstListener(), nullptr);
    EXPECT_EQ(meter->firstListener()->channelCount(), 2);

    // The timeout on the virtual clock, with the render on this thread so that the time of the
    // last block is known: 0.1 s of sine, the channel drained in five turns (the last block was
    // taken in at most 0.125 s before their end), then only silence — no block at all.
    expiring = true;
    int64_t n = 0;
    for (int i = 0; i < 10; ++i) renderSine(n);
    for (int i = 0; i < 5; ++i) editorTurn();
    EXPECT_EQ(kel::test::str(meter->getAttrString("sum-peak")), "-6.0");
    const double drained = clock.now();
    while (clock.now() - drained < 0.2 - 1e-9) editorTurn();
    EXPECT_GT(litItems(), 0);
    while (clock.now() - drained < 0.35 + 0.025 - 1e-9) editorTurn();
    EXPECT_EQ(litItems(), 0);
}

} // namespace levelmeterlivetest
