// The equaliser curve's model: the product's surface initialises from its definitions and shows
// the five default bands; surfaces from test templates show how the configuration is read (band
// auto types, simple-xy mode), how layers register and how point records grow.
#include "UI/Support/ControlSurfaceSupport.h"

#include <gtest/gtest.h>

namespace cstest::controlsurfacemodeltest {
namespace {

// A surface that counts its readout refreshes.
class CountingSurface : public CControlSurface {
public:
    int refreshes = 0;
    CError* onUpdateExportedReadouts() override {
        ++refreshes;
        return CControlSurface::onUpdateExportedReadouts();
    }
};

void registerCountingSurface() {
    static const CObjectCreatorEntry table[] = {
        {"test:counting-surface", createObjectOf<CountingSurface>, CControlSurfaceEvents::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:counting-surface")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

constexpr const char* kTwoLayerSurface = R"(
    <template name="test-surface">
        <test:counting-surface placement="overlay" width="400" height="200" interface-client="ui.interface-client"
                               add-band-auto-types="0,100,5, 100,7000,1, 7000" is-simple-xy-param-mode="true">
            <ui:control-surface-layer name="first" point-count="3" base-point-num="A"/>
            <ui:control-surface-layer name="second"/>
        </test:counting-surface>
    </template>)";

using ControlSurfaceModel = ControlSurfaceRig;

TEST_F(ControlSurfaceModel, TheProductSurfaceShowsTheFiveDefaultBands) {
    CControlSurface* s = product();
    ASSERT_EQ(s->layerCount(), 1);
    EXPECT_EQ(str(band()->name), "group-main");
    ASSERT_EQ(band()->pointCount, 5);
    for (int32_t i = 0; i < 5; ++i) {
        const CControlSurfacePoint* p = s->getPointState(CPointId{0, i});
        ASSERT_NE(p, nullptr);
        // Frequencies on 20 Hz .. 20 kHz (log), gains of 0 dB in the middle of -12 .. 12 dB.
        EXPECT_NEAR(p->x, freqFraction(kFrequencies[i]), 1e-9) << i;
        EXPECT_NEAR(p->y, 0.5, 1e-9) << i;
        EXPECT_EQ(p->labelBase, '1');
        EXPECT_EQ(p->filterType, 0) << "the product's bands start switched off";
    }
    EXPECT_EQ(s->getAttrInt("curpos-band-sel"), -1);
    EXPECT_EQ(str(s->getAttrString("curpos-alignment")), "bottom");
    EXPECT_FALSE(s->isFreehandModeAllowed());
    ASSERT_EQ(s->autoTypes().size(), 3u);
    const int32_t rules[3][3] = {{0, 100, 5}, {100, 7000, 1}, {7000, 96000, 6}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s->autoTypes()[i].lowFreq, rules[i][0]);
        EXPECT_EQ(s->autoTypes()[i].highFreq, rules[i][1]);
        EXPECT_EQ(s->autoTypes()[i].filterType, rules[i][2]);
    }
    EXPECT_TRUE(band()->editable);
    EXPECT_TRUE(band()->vertical);
    EXPECT_FALSE(band()->inactive);
}

TEST_F(ControlSurfaceModel, ANewSurfaceAnnouncesItselfAndReadsItsConfiguration) {
    registerCountingSurface();
    auto* recorder = dynamic_cast<kel::test::CEventRecorder*>(
        add(root, "test:event-recorder", "recorder",
            {{"targets", "^extra"}, {"events", "control-surface-ready|colorized-bands-enable-changed"}}));
    ASSERT_NE(recorder, nullptr);
    auto* s = dynamic_cast<CountingSurface*>(addSurface(kTwoLayerSurface, "extra"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"control-surface-ready", "colorized-bands-enable-changed"}));
    // Seven numbers make two full rules; the seventh is left over.
    ASSERT_EQ(s->autoTypes().size(), 2u);
    EXPECT_EQ(s->autoTypes()[1].lowFreq, 100);
    EXPECT_EQ(s->autoTypes()[1].filterType, 1);
    // A curve editor may always draw freehand.
    EXPECT_TRUE(s->isFreehandModeAllowed());
    // Layers take the indices of their init order.
    ASSERT_EQ(s->layerCount(), 2);
    EXPECT_EQ(str(s->layer(0)->name), "first");
    EXPECT_EQ(str(s->layer(1)->name), "second");
    EXPECT_EQ(dynamic_cast<CControlSurfaceLayer*>(s->findChild(CString("second")))->layerIndex(), 1);
}

TEST_F(ControlSurfaceModel, PointRecordsGrowAsCopiesOfTheTemplate) {
    registerCountingSurface();
    auto* s = addSurface(kTwoLayerSurface, "extra");
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayerSlot* first = s->layer(0);
    ASSERT_EQ(first->recordCount(), 3);
    EXPECT_EQ(first->pointTemplate.labelBase, 'A');
    CControlSurfacePoint* tenth = first->pointAt(10);
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(first->recordCount(), 11);
    for (int32_t i = 3; i <= 10; ++i) {
        const CControlSurfacePoint* p = first->pointAt(i);
        EXPECT_EQ(p->labelBase, 'A') << i;
        EXPECT_EQ(p->filterType, -1) << i;
        EXPECT_EQ(p->weight, 1.0) << i;
    }
    // Beyond the points in use an id is no point, and asking grows nothing.
    EXPECT_EQ(s->getPointState(CPointId{0, 3}), nullptr);
    EXPECT_EQ(s->getPointState(CPointId{2, 0}), nullptr);
    EXPECT_EQ(first->recordCount(), 11);
}

TEST_F(ControlSurfaceModel, ReadoutRefreshesAreCoalescedPerTurn) {
    registerCountingSurface();
    auto* s = dynamic_cast<CountingSurface*>(addSurface(kTwoLayerSurface, "extra"));
    ASSERT_NE(s, nullptr);
    run(0.01);
    s->refreshes = 0;
    s->postUpdateExportedReadouts();
    s->postUpdateExportedReadouts();
    run(0.01);
    EXPECT_EQ(s->refreshes, 1);
    s->postUpdateExportedReadouts();
    run(0.01);
    EXPECT_EQ(s->refreshes, 2);
}

} // namespace
} // namespace cstest::controlsurfacemodeltest
