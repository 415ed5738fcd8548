// The level meter's picture arithmetic: lamp layouts (whole and partial last lamps, zero base,
// flat cells) with the scale ruler's ends, bar widths, the grey pixels of a lamp (a one-row lamp
// must not divide by zero), the zone weights against an independent Python reference
// (Tests/Data/LevelMeter/zone_weights.py), the density decay and gain, and cell runs.
#include "UI/Meters/CLevelMeterGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace levelmetergeometrytest {

namespace {

using kel::CLevelMeterGeometry;
using Geo = kel::CLevelMeterGeometry;

std::vector<int> lmgColumn(const kel::CArray<uint8_t>& greys, int32_t width, int32_t column, int32_t rows) {
    std::vector<int> out;
    for (int32_t r = 0; r < rows; ++r) out.push_back(greys[r * width + column]);
    return out;
}

} // namespace

TEST(LevelMeterGeometryTest, LampLayouts) {
    struct Case {
        double length;
        int32_t lamp;
        bool flat, zeroBase, growsPositive, vertical;
        int32_t cells, offset, remainder;
        double rulerStart, rulerEnd;
    };
    const Case cases[] = {
        // 200 pixels of lamps of 4, vertical, growing upwards: 50 whole lamps.
        {200, 4, false, false, false, true, 50, 0, 0, 0, 199},
        // 202 pixels: 51 lamps, 2 pixels of overshoot (> 4/3): a partial lamp of 2, the ruler
        // over the 50 whole lamps from pixel 2 to 201.
        {202, 4, false, false, false, true, 51, 0, 2, 2, 201},
        // 201 pixels: overshoot 3 > 1 gives a partial lamp of 1.
        {201, 4, false, false, false, true, 51, 0, 1, 1, 200},
        // An overshoot of 1 is not above 4/3: the last lamp counts as whole.
        {203, 4, false, false, false, true, 51, 0, 0, 0, 202},
        // Zero base on 101 pixels: middle lamp at 49, 12 lamps each side.
        {101, 4, false, true, false, true, 25, 0, 0, 0, 99},
        {101, 4, false, true, true, true, 25, 1, 0, 0, 99},
        // Flat: one cell per pixel; on an even length in zero base one fewer.
        {100, 1, true, false, false, true, 100, 0, 0, 0, 99},
        {100, 1, true, true, false, true, 99, 0, 0, 1, 99},
        {101, 1, true, true, false, true, 101, 0, 0, 0, 100},
        // Horizontal, level growing to the right: the lamps cover pixels 2 .. 201, and the
        // ruler's start (its maximum) lies at the far end.
        {202, 4, false, false, true, false, 51, 0, 2, 199, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " " << k.lamp << " flat " << k.flat << " zero "
                                        << k.zeroBase << " grows " << k.growsPositive);
        Geo::CLampOptions o;
        o.isFlat = k.flat;
        o.isZeroBase = k.zeroBase;
        o.growsPositive = k.growsPositive;
        o.isVertical = k.vertical;
        const kel::CLevelMeterLampLayout l = Geo::layoutLamps(k.length, k.lamp, o);
        EXPECT_EQ(l.cellCount, k.cells);
        EXPECT_EQ(l.lampOffset, k.offset);
        EXPECT_EQ(l.lastLampRemainder, k.remainder);
        EXPECT_EQ(l.rulerStart, k.rulerStart);
        EXPECT_EQ(l.rulerEnd, k.rulerEnd);
    }
}

TEST(LevelMeterGeometryTest, ZeroBaseMiddleLampStartsAtPixel49) {
    // f = nint(97 / 2) = 49, g = 48, h = 12: lamps 49 - 48 = 1 .. 49 + 52 - 1 = 100.
    Geo::CLampOptions o;
    o.isZeroBase = true;
    o.growsPositive = true;
    const kel::CLevelMeterLampLayout l = Geo::layoutLamps(101, 4, o);
    EXPECT_EQ(l.first, 1.0);
    EXPECT_EQ(l.last, 100.0);
    EXPECT_EQ(l.first + 4 * 12, 49.0); // the middle lamp: the 13th from the first
}

TEST(LevelMeterGeometryTest, BarWidths) {
    struct Case {
        double across;
        int32_t bars;
        bool minimal, halfMargin;
        int32_t width;
        std::vector<int> wide;
    };
    const Case cases[] = {
        {20, 3, false, false, 6, {1, 0, 1}}, // q = 6.67: 7, 6, 7
        {44, 2, false, false, 22, {0, 0}},
        {44, 1, false, false, 44, {0}},
        {44, 3, true, false, 44, {0}},
        {10.5, 1, false, true, 22, {0}},                   // nint(21.5)
        {20, 3, false, true, 8, {1, 0, 1}},                // x = 26: width 8, q = 8.67: 9, 8, 9
        {7, 8, false, false, 0, {1, 1, 1, 1, 0, 1, 1, 1}}, // q = 0.875: 1 1 1 1 0 1 1 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.across << " / " << k.bars);
        kel::CArray<int> wide;
        EXPECT_EQ(Geo::computeBarWidths(k.across, k.bars, k.minimal, k.halfMargin, wide), k.width);
        EXPECT_EQ(std::vector<int>(wide.begin(), wide.end()), k.wide);
    }
}

TEST(LevelMeterGeometryTest, FourRowLampReadsDownItsColumn) {
    kel::CArray<uint8_t> g;
    Geo::lampGreys(5, 4, true, false, false, false, g);
    ASSERT_EQ(g.count(), 20);
    // Edge row 100, then 255 - floor(s / 2^25) with s stepping by floor((2^31 - 1) / 2).
    EXPECT_EQ(lmgColumn(g, 5, 2, 4), (std::vector<int>{100, 255, 224, 192}));
    EXPECT_EQ(lmgColumn(g, 5, 0, 4), (std::vector<int>{100, 160, 160, 160})); // the sides keep 160
    EXPECT_EQ(lmgColumn(g, 5, 4, 4), (std::vector<int>{100, 160, 160, 160}));
}

TEST(LevelMeterGeometryTest, LampGradientsRiseThenFall) {
    // Eight rows: m = ceil(6 * 0.99) = 6 rising steps of floor((2^31 - 1) / 6), then falling.
    kel::CArray<uint8_t> g;
    Geo::lampGreys(3, 8, true, false, false, false, g);
    const long long d = 2147483647LL / 6;
    std::vector<int> expect{100};
    long long s = 0;
    for (int r = 0; r < 7; ++r) {
        expect.push_back(int(255 - s / (1LL << 25)));
        s += r < 6 ? d : -d;
    }
    EXPECT_EQ(lmgColumn(g, 3, 1, 8), expect);
    // Inverted: the edge is the last row and the gradient starts at row 0.
    Geo::lampGreys(3, 4, true, false, true, false, g);
    EXPECT_EQ(lmgColumn(g, 3, 1, 4), (std::vector<int>{255, 224, 192, 100}));
}

TEST(LevelMeterGeometryTest, OneAndTwoRowLampsDoNotDivideByZero) {
    // A flat vertical meter at lamp size 1 has one-row lamps: no gradient, no division.
    kel::CArray<uint8_t> g;
    Geo::lampGreys(6, 1, true, true, false, false, g);
    ASSERT_EQ(g.count(), 6);
    // One row: 240 everywhere, the edge row 100 over it, the flat ends kept at 100 too.
    EXPECT_EQ(std::vector<int>(g.begin(), g.end()), (std::vector<int>{100, 100, 100, 100, 100, 100}));
    // Two rows: the gradient's single row starts at 255.
    Geo::lampGreys(4, 2, true, false, false, false, g);
    EXPECT_EQ(lmgColumn(g, 4, 1, 2), (std::vector<int>{160, 255}));
    Geo::lampGreys(4, 1, false, true, false, false, g);
    EXPECT_EQ(g.count(), 4);
}

TEST(LevelMeterGeometryTest, HorizontalLampIsTheVerticalTurned) {
    kel::CArray<uint8_t> v, h;
    Geo::lampGreys(5, 4, true, false, false, false, v);
    Geo::lampGreys(5, 4, false, false, false, false, h); // 4 wide, 5 high
    ASSERT_EQ(h.count(), 20);
    // Row 2 of the horizontal lamp is column 2 of the vertical one, the edge in the last column.
    EXPECT_EQ(std::vector<int>(h.begin() + 8, h.begin() + 12), (std::vector<int>{192, 224, 255, 100}));
    EXPECT_EQ(std::vector<int>(h.begin(), h.begin() + 4), (std::vector<int>{160, 160, 160, 100}));
}

TEST(LevelMeterGeometryTest, ZoneWeightsMatchTheReference) {
    struct Case {
        double p, red, yellow;
        bool zeroBase;
        double u;
    };
    // Printed by Tests/Data/LevelMeter/zone_weights.py.
    const Case cases[] = {
        {0, 0.90909090909090906, 0.72727272727272729, false, 0},
        {0.25, 0.90909090909090906, 0.72727272727272729, false, 0.05908203125},
        {0.5, 0.90909090909090906, 0.72727272727272729, false, 0.236328125},
        {0.75, 0.90909090909090906, 0.72727272727272729, false, 0.5078125},
        {0.72727272727272729, 0.90909090909090906, 0.72727272727272729, false, 0.5},
        {0.90909090909090906, 0.90909090909090906, 0.72727272727272729, false, 1},
        {1, 0.90909090909090906, 0.72727272727272729, false, 1},
        {0, 0.90909090909090906, 0.72727272727272729, true, 0},
        {0.25, 0.90909090909090906, 0.72727272727272729, true, 0.05908203125},
        {0.5, 0.90909090909090906, 0.72727272727272729, true, 0.236328125},
        {0.75, 0.90909090909090906, 0.72727272727272729, true, 0.5078125},
        {0.72727272727272729, 0.90909090909090906, 0.72727272727272729, true, 0.5},
        {0.90909090909090906, 0.90909090909090906, 0.72727272727272729, true, 1},
        {1, 0.90909090909090906, 0.72727272727272729, true, 1},
        {0, 0.5, 0.5, false, 1},
        {0.25, 0.5, 0.5, false, 1},
        {0.5, 0.5, 0.5, false, 1},
        {0.75, 0.5, 0.5, false, 1},
        {0.72727272727272729, 0.5, 0.5, false, 1},
        {0.90909090909090906, 0.5, 0.5, false, 1},
        {1, 0.5, 0.5, false, 1},
        {0, 0.5, 0.5, true, 1},
        {0.25, 0.5, 0.5, true, 0.625},
        {0.5, 0.5, 0.5, true, 0.5},
        {0.75, 0.5, 0.5, true, 0.625},
        {0.72727272727272729, 0.5, 0.5, true, 0.60330578512396693},
        {0.90909090909090906, 0.5, 0.5, true, 0.83471074380165278},
        {1, 0.5, 0.5, true, 1},
        {0, 0.29999999999999999, 0.59999999999999998, false, 1},
        {0.25, 0.29999999999999999, 0.59999999999999998, false, 1},
        {0.5, 0.29999999999999999, 0.59999999999999998, false, 0.55555555555555558},
        {0.75, 0.29999999999999999, 0.59999999999999998, false, 0.1953125},
        {0.72727272727272729, 0.29999999999999999, 0.59999999999999998, false, 0.23243801652892551},
        {0.90909090909090906, 0.29999999999999999, 0.59999999999999998, false, 0.02582644628099174},
        {1, 0.29999999999999999, 0.59999999999999998, false, 0},
        {0, 0.29999999999999999, 0.59999999999999998, true, 1},
        {0.25, 0.29999999999999999, 0.59999999999999998, true, 0.51388888888888884},
        {0.5, 0.29999999999999999, 0.59999999999999998, true, 0.22350828472807763},
        {0.75, 0.29999999999999999, 0.59999999999999998, true, 0},
        {0.72727272727272729, 0.29999999999999999, 0.59999999999999998, true, 0},
        {0.90909090909090906, 0.29999999999999999, 0.59999999999999998, true, 0},
        {1, 0.29999999999999999, 0.59999999999999998, true, 0},
        {0, 0, 0, false, 1},
        {0.25, 0, 0, false, 1},
        {0.5, 0, 0, false, 1},
        {0.75, 0, 0, false, 1},
        {0.72727272727272729, 0, 0, false, 1},
        {0.90909090909090906, 0, 0, false, 1},
        {1, 0, 0, false, 1},
        {0, 0, 0, true, 1},
        {0.25, 0, 0, true, 1},
        {0.5, 0, 0, true, 1},
        {0.75, 0, 0, true, 1},
        {0.72727272727272729, 0, 0, true, 1},
        {0.90909090909090906, 0, 0, true, 1},
        {1, 0, 0, true, 1},
        {0, 0.20000000000000001, 1, false, 1},
        {0.25, 0.20000000000000001, 1, false, 0.939453125},
        {0.5, 0.20000000000000001, 1, false, 0.6953125},
        {0.75, 0.20000000000000001, 1, false, 0.548828125},
        {0.72727272727272729, 0.20000000000000001, 1, false, 0.55810950413223137},
        {0.90909090909090906, 0.20000000000000001, 1, false, 0.50645661157024791},
        {1, 0.20000000000000001, 1, false, 0.5},
        {0, 0.20000000000000001, 1, true, 1},
        {0.25, 0.20000000000000001, 1, true, 0.4764054552664575},
        {0.5, 0.20000000000000001, 1, true, 0.35267784100224592},
        {0.75, 0.20000000000000001, 1, true, 0.21343029694943438},
        {0.72727272727272729, 0.20000000000000001, 1, true, 0.22713490890231047},
        {0.90909090909090906, 0.20000000000000001, 1, true, 0.10527235106096219},
        {1, 0.20000000000000001, 1, true, 0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(Geo::zoneWeight(k.p, k.red, k.yellow, k.zeroBase), k.u, 1e-15)
            << k.p << " " << k.red << " " << k.yellow << " " << k.zeroBase;
    // The weight picks the colour: 0 zone 1, 0.5 zone 2, 1 zone 3, linear between.
    EXPECT_EQ(Geo::zoneChannel(0.0, 0.1, 0.5, 0.9), 0.1);
    EXPECT_NEAR(Geo::zoneChannel(0.25, 0.1, 0.5, 0.9), 0.3, 1e-15);
    EXPECT_EQ(Geo::zoneChannel(0.5, 0.1, 0.5, 0.9), 0.5);
    EXPECT_NEAR(Geo::zoneChannel(0.75, 0.1, 0.5, 0.9), 0.7, 1e-15);
    EXPECT_NEAR(Geo::zoneChannel(1.0, 0.1, 0.5, 0.9), 0.9, 1e-15);
}

TEST(LevelMeterGeometryTest, DensityDecayAndGain) {
    // Peak time 1 s: a cell keeps 10 % after one second without samples.
    EXPECT_NEAR(Geo::densityDecay(1.0, 1.0), 0.1, 1e-15);
    EXPECT_NEAR(Geo::densityDecay(0.5, 1.0), std::pow(10.0, -0.5), 1e-15);
    EXPECT_NEAR(Geo::densityDecay(1.0, 2.0), std::pow(10.0, -0.5), 1e-15);
    EXPECT_EQ(Geo::densityDecay(0.0, 1.0), 1.0);
    // dt K w / sqrt(peak time), K 12 flat and 9 with lamps.
    EXPECT_NEAR(Geo::densityGain(0.025, 1.0, 1.0, false), 0.225, 1e-15);
    EXPECT_NEAR(Geo::densityGain(0.025, 4.0, 0.5, true), 0.025 * 12 * 0.5 / 2, 1e-15);
}

TEST(LevelMeterGeometryTest, CellRunsBetweenTwoPositions) {
    const kel::CLevelMeterCellRun r = Geo::cellsBetween(7.25, 2.5);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.firstWeight, 0.5);
    EXPECT_EQ(r.last, 8);
    EXPECT_EQ(r.lastWeight, 0.25);
    const kel::CLevelMeterCellRun same = Geo::cellsBetween(3.0, 3.0);
    EXPECT_EQ(same.first, 3);
    EXPECT_EQ(same.firstWeight, 1.0);
    EXPECT_EQ(same.last, 4);
    EXPECT_EQ(same.lastWeight, 0.0);
}

TEST(LevelMeterGeometryTest, NearestIntegerRoundsHalvesAwayFromZero) {
    const double in[] = {48.5, -48.5, 0.49, -0.5, 2.5, 0.0};
    const double out[] = {49, -49, 0, -1, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Geo::nint(in[i]), out[i]) << in[i];
}

TEST(LevelMeterGeometryTest, RangeFractionsAndTheZeroCell) {
    bool valid = false;
    // -60 .. +6: level 0 at 60/66, the range minimum at 0.
    EXPECT_EQ(Geo::zeroFraction(-60.0, 6.0, false, valid), 60.0 / 66.0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(Geo::zeroFraction(-60.0, 6.0, true, valid), 1.0 - 60.0 / 66.0);
    EXPECT_EQ(Geo::zeroFraction(-6.0, -6.0, false, valid), -0.0001);
    EXPECT_FALSE(valid);
    // 50 lamps: nint(nint(60/66 x 128 x 49) / 128) = nint(5702 / 128) = 45.
    EXPECT_EQ(Geo::zeroCell(60.0 / 66.0, 50), 45);
    EXPECT_EQ(Geo::zeroCell(0.5, 25), 12);
}

TEST(LevelMeterGeometryTest, MirroredZonesRepeatTheUpperCellsBelowZero) {
    // Zero cell 3 of 7 cells, 7 colours: above zero cell i takes i - 1; below, 2z - i - 1.
    const int plain[] = {0, 1, 2, 3, 4, 5, 6};
    const int mirrored[] = {5, 4, 3, 2, 3, 4, 5};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Geo::zoneColourIndex(i, 3, 7, false), plain[i]) << i;
        EXPECT_EQ(Geo::zoneColourIndex(i, 3, 7, true), mirrored[i]) << i;
    }
    EXPECT_EQ(Geo::zoneColourIndex(9, 3, 7, false), 6); // past the colours: the last
    EXPECT_EQ(Geo::zoneColourIndex(0, 0, 7, true), 0);  // j = 0 < 1
    EXPECT_EQ(Geo::zoneColourIndex(12, 3, 7, true), 6); // clamped
}

TEST(LevelMeterGeometryTest, ZoneColoursRunThroughTheThreeZones) {
    const double z1[3] = {0, 1, 0}, z2[3] = {1, 1, 0}, z3[3] = {1, 0, 0};
    kel::CArray<double> c;
    Geo::zoneColours(1, 0.9, 0.7, false, z1, z2, z3, c);
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{0, 1, 0}));
    // Three cells, red at 0.9, yellow at 0.5: u = 0, 0.5 (p = yellow), 1 (p >= red).
    Geo::zoneColours(3, 0.9, 0.5, false, z1, z2, z3, c);
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), (std::vector<double>{0, 1, 0, 1, 1, 0, 1, 0, 0}));
}

TEST(LevelMeterGeometryTest, RedBarPixelsBecomeBlueGreenRedAlpha) {
    // A red zone pixel of the scratch bitmap (red, green, blue, x) and a black one.
    uint8_t pixels[] = {255, 0, 0, 0, 0, 0, 0, 77, 10, 20, 30, 0};
    Geo::toLayerPixels(pixels, 3);
    const uint8_t expect[] = {0, 0, 255, 255, 0, 0, 0, 0, 30, 20, 10, 255};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 12), std::vector<uint8_t>(expect, expect + 12));
}

TEST(LevelMeterGeometryTest, RunOpacityAndThresholdThickness) {
    struct Case {
        double view, x;
        bool disabled;
        double opacity;
    };
    const Case cases[] = {{1, 0, false, 0.1}, {1, 1, false, 1.0},  {1, 0.5, false, 0.55},
                          {1, 2, false, 1.0}, {1, -1, false, 0.0}, {0.5, 1, false, 0.5},
                          {1, 1, true, 0.25}, {1, 0, true, 0.025}};
    for (const Case& k : cases)
        EXPECT_NEAR(Geo::runOpacity(k.view, k.x, k.disabled), k.opacity, 1e-15) << k.x << " " << k.disabled;
    EXPECT_EQ(Geo::thresholdThickness(1.0), 2);
    EXPECT_EQ(Geo::thresholdThickness(1.5), 3);
    EXPECT_EQ(Geo::thresholdThickness(2.0), 3);
}

} // namespace levelmetergeometrytest
