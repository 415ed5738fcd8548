// The product's level meters on the product's editor and instance: the output meter's template
// (lamps of 4 over -60 .. +6 dB, zones, colours from the palette, its rulers, the listener), the
// peak time from the instance's meter parameter in seconds, the flat style and the density
// setting it follows, and the output/input difference caption.
#include "UI/Support/ReadOutSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CRuler.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"

#include <cmath>
#include <string>

namespace levelmeterproducttest {

namespace {

using namespace readouttest;

// Builds the product's meter templates under the rig's root, lays them out and reads the finished
// objects back, so the checks cover what the templates produce. Each test starts from a fresh
// fixture and adds its own meter. Changes enter from outside the meter, as a parameter value, a
// style or local-data attribute, or a data block handed to a listener. The rig's run then gives
// them time to arrive before the test reads the result.
class LevelMeterProductTest : public ProductEditorRig {
protected:
    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. A failed add,
    // a missing path or an object of another type gives null, so callers must assert the result
    // before using it.
    kel::CLevelMeter* openMeter() {
        CObject* made = add(root, "ui:level-meter-out", "meter-out", {});
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        EXPECT_EQ(layout(), "");
        return dynamic_cast<kel::CLevelMeter*>(
            made->findObject(CString(".meter-body.meter-bars.main-container.level-meter")));
    }
    // The ASSERT on a missing parameter leaves only this helper; the calling test carries on to
    // its own checks. The value goes in as a plain number, such as 2.0 for two seconds.
    void setGlobal(const char* param, double value) {
        CAudioParam* p = wrapper->paramCollector()->getParam(CString(param));
        ASSERT_NE(p, nullptr) << param;
        p->setValue(0, nullptr, nullptr, value);
        poll();
        run(0.1);
    }
};

} // namespace

TEST_F(LevelMeterProductTest, TheOutputMeterHasTheProductsLampsZonesColoursAndRulers) {
    kel::CLevelMeter* meter = openMeter();
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(meter->prepareDraw());
    EXPECT_EQ(meter->lampImageHeight(), 4);
    EXPECT_TRUE(meter->isRangeValid());
    // The range spans 66 dB, so a level's fraction is its distance above -60 divided by 66. 0 dB
    // gives 60/66, about 0.909, and the yellow start at 48/66 is -12 dB. Red starts at 0 dB, hence
    // the same fraction as zero.
    EXPECT_DOUBLE_EQ(meter->zeroFraction(), 60.0 / 66.0);
    EXPECT_DOUBLE_EQ(meter->yellowFraction(), 48.0 / 66.0);
    EXPECT_DOUBLE_EQ(meter->redFraction(), 60.0 / 66.0);
    EXPECT_EQ(meter->area()->totalRect().width, 44.0);
    // Lamps of 4 along the whole height; the scale ruler ends on the lamps.
    const double length = meter->area()->totalRect().height;
    // Rounding up counts a cut-off lamp as a cell: a height of 201 gives 51 cells, a height of 200
    // gives 50.
    EXPECT_EQ(meter->cellCount(), int32_t(std::ceil(length / 4.0)));
    auto* ruler = dynamic_cast<kel::CRuler*>(meter->findObject(CString("^^ruler-scale")));
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->scale().startPosition + ruler->scale().endPosition >= 0.0, true);
    // With a partial last lamp the ruler spans the full lamps only, less one pixel. A height of
    // 201 gives (51 - 1) * 4 - 1 = 199; a height of 200 has no remainder and gives 200 - 1 = 199.
    EXPECT_DOUBLE_EQ(ruler->scale().endPosition - ruler->scale().startPosition,
                     meter->lastLampRemainder() > 0 ? (meter->cellCount() - 1) * 4.0 - 1.0 : length - 1.0);
    // The colour slots name the palette's level-meter colours.
    kel::CViewColorTable* table = meter->colorTable();
    ASSERT_NE(table, nullptr);
    const char* const expected[] = {"LevelMeterPeak",  "LevelMeterPeakRed", "LevelMeterThreshold",
                                    "LevelMeterZone1", "LevelMeterZone2",   "LevelMeterZone3"};
    // The order of the expected names is the slot order. The null check comes before the
    // comparison of colours, because two missing colours would otherwise compare equal.
    for (int32_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(expected[slot]);
        EXPECT_EQ(str(table->paletteName(table->slotNames()[slot], CString())), expected[slot]);
        EXPECT_NE(table->palette()->getColor(CString(expected[slot]), 0.0), nullptr);
        EXPECT_EQ(table->getSlotColor(slot), table->palette()->getColor(CString(expected[slot]), 0.0));
    }
    EXPECT_EQ(str(table->paletteName(table->colorNames()[0], CString())), "LevelMeter");
    // The listener of the instance's output meter.
    kel::CLevelMeterListener* listener = meter->firstListener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(str(listener->vizName()), "plugin.modMain.modMeterOut");
    EXPECT_EQ(listener->getAttrDouble("inactive-timeout"), 0.35);
    EXPECT_EQ(listener->bandCount(), 1);
}

TEST_F(LevelMeterProductTest, PeakTimeComesInSecondsFromTheInstancesMeterParameter) {
    kel::CLevelMeter* meter = openMeter();
    ASSERT_NE(meter, nullptr);
    // Two different values, the second lower, so a meter stuck on a default or on the first value
    // fails.
    for (double seconds : {2.0, 0.5}) {
        setGlobal("plugin.modMain.meter-peaktime", seconds);
        EXPECT_DOUBLE_EQ(meter->peakTime(), seconds);
    }
}

TEST_F(LevelMeterProductTest, FlatStyleAndDensitySettingReachTheMeter) {
    kel::CLevelMeter* meter = openMeter();
    ASSERT_NE(meter, nullptr);
    // Both modes must be off at the start, or the true results below would not show that the
    // settings caused them.
    EXPECT_FALSE(meter->isFlat());
    EXPECT_FALSE(meter->isDensityMode());
    CObject* style = editor->findObject(CString("ui.style"));
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(takeMessage(style->setAttr(CString("ui-flat-meters"), CString("true"), true)), "");
    run(0.1);
    EXPECT_TRUE(meter->isFlat());
    CObject* local = editor->findObject(CString("ui.local-data.is-meter-density-mode"));
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(takeMessage(local->setAttr(CString("is-meter-density-mode"), CString("true"), true)), "");
    run(0.1);
    EXPECT_TRUE(meter->isDensityMode());
    // The lamp height is read after another prepareDraw, now that density mode is on; it drops
    // from 4 to 1.
    ASSERT_TRUE(meter->prepareDraw());
    EXPECT_EQ(meter->lampImageHeight(), 1);
}

TEST_F(LevelMeterProductTest, TheDifferenceCaptionShowsTheCombinedLevelAndHandsItAsDelta) {
    CObject* made = add(root, "ui:level-meter-io-diff", "io-diff", {});
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(layout(), "");
    auto* base = dynamic_cast<kel::CLevelMeterBase*>(made->findObject(CString(".level-meter")));
    CObject* caption = made->findObject(CString(".caption"));
    CObject* delta = made->findObject(CString(".caption.adjust.delta"));
    ASSERT_TRUE(base && caption && delta);
    EXPECT_EQ(str(base->getAttrString("combo-mode")), "rms");
    EXPECT_EQ(str(base->firstListener()->vizName()), "plugin.modMain.modMeterIODiff");
    // The caption before the test hands over any data, so the later 2.0 must come from the block
    // below.
    EXPECT_EQ(str(caption->getAttrString("title")), "-inf");
    // One channel 2 dB louder at the output than at the input.
    kel::CAudioVizDataMeter m;
    m.channel = 0;
    m.band = 0;
    m.group = 0;
    // Levels are linear factors: 2 dB is 10^(2/20), about 1.259, and 20 * log10 of that gives 2.0
    // again.
    m.level1 = std::pow(10.0, 2.0 / 20.0);
    m.level2 = m.level1;
    m.displayTime = -1.0;
    // Calls the listener directly with the name it was checked to listen for, so no audio has to
    // be processed.
    base->firstListener()->onVizData(CString("plugin.modMain.modMeterIODiff"), &m);
    run(0.05);
    // The same text is checked at the meter, the caption and the delta object, so a failure shows
    // where the value stops.
    EXPECT_EQ(str(base->getAttrString("sum-value")), "2.0");
    EXPECT_EQ(str(caption->getAttrString("title")), "2.0");
    EXPECT_EQ(str(delta->getAttrString("value")), "2.0");
}

} // namespace levelmeterproducttest
