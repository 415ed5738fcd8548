// The level meter's density histories on hand-made samples: decay to 10 % after one peak time,
// the weight a sample adds (dt K w / sqrt(peak time)), blocks without a time stamp on the view's
// clock, a changed peak time acting only on later samples, a changed cell count clearing the
// history, and the flat style's first-cell skip.
#include "UI/Meters/CLevelMeterDensity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace levelmeterdensitytest {

namespace {

using kel::CLevelMeterCellRun;
using kel::CLevelMeterDensity;

// Levels in dB straight to cell positions: one cell per dB above -10.
CLevelMeterCellRun lmdCells(double a, double b) {
    return kel::CLevelMeterGeometry::cellsBetween(a + 10.0, b + 10.0);
}

struct LmdCellsFn {
    CLevelMeterCellRun operator()(double a, double b) const { return lmdCells(a, b); }
};

} // namespace

TEST(LevelMeterDensityTest, CellsDecayToATenthAfterOnePeakTime) {
    CLevelMeterDensity d;
    d.updateSampleTime(0, 10.0, 0.0);
    d.addSample(0, true, -5.5, 20, 1.0, false, LmdCellsFn());
    d.updateSampleTime(0, 10.5, 0.0);
    d.addSample(0, true, -5.5, 20, 1.0, false, LmdCellsFn());
    // The level stays at position 4.5: cell 4 gets weight 0.5, cell 5 weight 0.5 per sample.
    const double gain = 0.5 * 9.0 * 0.5; // dt 0.5 s, K 9, w 0.5
    ASSERT_NE(d.history(0), nullptr);
    EXPECT_NEAR((*d.history(0))[4], gain, 1e-15);
    EXPECT_NEAR((*d.history(0))[5], gain, 1e-15);
    EXPECT_EQ((*d.history(0))[3], 0.0);
    // One second without a valid level: 10 % left.
    d.updateSampleTime(0, 11.5, 0.0);
    d.addSample(0, false, -300.0, 20, 1.0, false, LmdCellsFn());
    EXPECT_NEAR((*d.history(0))[4], gain * 0.1, 1e-15);
}

TEST(LevelMeterDensityTest, SampleWeightsFollowTheRunBetweenLevels) {
    CLevelMeterDensity d;
    d.updateSampleTime(0, 1.0, 0.0);
    d.addSample(0, true, -8.0, 20, 4.0, false, LmdCellsFn()); // first sample: dt 0, nothing added
    d.updateSampleTime(0, 1.2, 0.0);
    // From position 2 to 5.25: cells 2 (w 1), 3, 4, 5 (1) and 6 (0.25).
    d.addSample(0, true, -4.75, 20, 4.0, false, LmdCellsFn());
    const double unit = 0.2 * 9.0 / 2.0;
    const double expect[] = {0, 0, unit, unit, unit, unit, 0.25 * unit, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR((*d.history(0))[i], expect[i], 1e-14) << i;
    // Flat (K 12) skips the first cell of a run of three or more.
    CLevelMeterDensity f;
    f.updateSampleTime(0, 1.0, 0.0);
    f.addSample(0, true, -8.0, 20, 4.0, true, LmdCellsFn());
    f.updateSampleTime(0, 1.2, 0.0);
    f.addSample(0, true, -4.75, 20, 4.0, true, LmdCellsFn());
    const double flatUnit = 0.2 * 12.0 / 2.0;
    EXPECT_EQ((*f.history(0))[2], 0.0);
    EXPECT_NEAR((*f.history(0))[3], flatUnit, 1e-14); // now the run's first cell: weight w first
    EXPECT_NEAR((*f.history(0))[4], flatUnit, 1e-14);
}

TEST(LevelMeterDensityTest, BlocksWithoutTimeStampUseTheClock) {
    CLevelMeterDensity d;
    d.updateSampleTime(1, -1.0, 50.0);
    EXPECT_EQ(d.sampledBarCount(), 2);
    EXPECT_EQ(d.sampleTime(1), 50.0);
    d.updateSampleTime(1, -1.0, 50.25);
    EXPECT_EQ(d.sampleDelta(1), 0.25);
    d.updateSampleTime(1, -1.0, 50.25); // the same time keeps the delta
    EXPECT_EQ(d.sampleDelta(1), 0.25);
}

TEST(LevelMeterDensityTest, PeakTimeChangeActsOnLaterSamplesOnly) {
    CLevelMeterDensity d;
    d.updateSampleTime(0, 0.0, 0.0);
    d.addSample(0, true, -5.0, 20, 1.0, false, LmdCellsFn());
    d.updateSampleTime(0, 1.0, 0.0);
    d.addSample(0, true, -5.0, 20, 1.0, false, LmdCellsFn());
    const double before = (*d.history(0))[5];
    EXPECT_NEAR(before, 9.0, 1e-14); // dt 1, w 1 at the whole cell 5
    // Peak time 4 s from now on: the next second decays by 10^(-1/4) and adds 9 / 2.
    d.updateSampleTime(0, 2.0, 0.0);
    d.addSample(0, true, -5.0, 20, 4.0, false, LmdCellsFn());
    EXPECT_NEAR((*d.history(0))[5], before * std::pow(10.0, -0.25) + 4.5, 1e-13);
}

TEST(LevelMeterDensityTest, NewCellCountClearsAndResetForgetsEverything) {
    CLevelMeterDensity d;
    d.updateSampleTime(0, 0.0, 0.0);
    d.addSample(0, true, -5.0, 20, 1.0, false, LmdCellsFn());
    d.updateSampleTime(0, 1.0, 0.0);
    d.addSample(0, true, -5.0, 20, 1.0, false, LmdCellsFn());
    d.addSample(0, false, -300.0, 30, 1.0, false, LmdCellsFn());
    ASSERT_EQ(d.history(0)->count(), 30);
    for (double c : *d.history(0)) EXPECT_EQ(c, 0.0);
    d.reset();
    EXPECT_EQ(d.historyCount(), 0);
    EXPECT_EQ(d.sampledBarCount(), 0);
    EXPECT_EQ(d.history(0), nullptr);
}

} // namespace levelmeterdensitytest
