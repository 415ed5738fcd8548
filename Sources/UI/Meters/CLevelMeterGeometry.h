// The arithmetic of the level meter's pictures, kept apart from the view so that every number a
// meter draws can be checked on its own: how many lamps a bar has and where the level scale ends,
// how wide each bar is, the grey pixels of one lamp, the colour of every cell through the three
// zones, and how the density histories decay and grow. Pure functions; any thread, no allocation
// except the output arrays the callers hand in.
#pragma once

#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

struct CLevelMeterLampLayout {
    int32_t cellCount = 1;
    int32_t lampOffset = 0;        // first lamp's offset in zero-base layouts
    int32_t lastLampRemainder = 0; // pixel size of a partial last lamp
    double first = 0.0;            // c: first pixel along the axis the lamps cover
    double last = 0.0;             // b: last pixel
    double rulerStart = 0.0;       // the scale ruler's two end positions
    double rulerEnd = 0.0;
};

struct CLevelMeterCellRun {
    int32_t first = 0;
    double firstWeight = 0.0;
    int32_t last = 0;
    double lastWeight = 0.0;
};

class CLevelMeterGeometry {
public:
    struct CLampOptions {
        bool isFlat = false;
        bool isZeroBase = false;
        bool growsPositive = false;
        bool isVertical = true;
    };

    // Nearest integer, halves away from zero. [any thread]
    static double nint(double v);

    // The lamps of a bar length L with lamp size a (>= 1) pixels. [any thread]
    static CLevelMeterLampLayout layoutLamps(double length, int32_t lampSize, const CLampOptions& options);

    // Width of a bar across x pixels shared by barCount bars; wide[i] is 1 for the bars that are
    // one pixel wider. [any thread]
    static int32_t computeBarWidths(double across, int32_t barCount, bool isMinimal, bool isHalfLampMargin,
                                    CArray<int>& wide);

    // The grey level (0..255) of every pixel of a lamp t pixels across and a pixels along,
    // row-major in the image's own orientation (t x a when vertical, a x t when horizontal).
    // A one-pixel lamp gets no gradient: the gradient needs at least two rows. [any thread]
    static void lampGreys(int32_t across, int32_t along, bool isVertical, bool isFlat, bool isInverted,
                          bool isZeroBase, CArray<uint8_t>& out);

    // The zone colour weight u of a cell at fraction p (0 at the bottom cell) for the red and
    // yellow fractions: below 0.5 between zones 1 and 2, above between 2 and 3. [any thread]
    static double zoneWeight(double p, double red, double yellow, bool isZeroBase);
    // The colour channel of weight u between the three zone colours. [any thread]
    static double zoneChannel(double u, double z1, double z2, double z3);

    // The fraction of the range at which level 0 lies (1 minus it when inverted); -0.0001 for an
    // empty range. valid tells whether the range is usable. [any thread]
    static double zeroFraction(double minimum, double maximum, bool isInverted, bool& valid);
    // The cell of level 0 among cellCount cells. [any thread]
    static int32_t zeroCell(double zeroFraction, int32_t cellCount);
    // Which zone colour cell i of a bar takes (count colours); mirrored zones repeat the cells
    // above the zero cell z below it, one step lower. [any thread]
    static int32_t zoneColourIndex(int32_t i, int32_t z, int32_t count, bool isMirrored);
    // One colour (three channels 0..1) per cell from the zone colours z1..z3 (three channels
    // each); a single cell takes zone 1. [any thread]
    static void zoneColours(int32_t cellCount, double red, double yellow, bool isZeroBase, const double z1[3],
                            const double z2[3], const double z3[3], CArray<double>& out);
    // Turns a scratch bitmap's pixels (red, green, blue, x) into a raw image layer's (blue,
    // green, red, alpha): opaque where any colour byte is set, transparent elsewhere.
    // [any thread]
    static void toLayerPixels(uint8_t* pixels, int32_t count);
    // Opacity of a run lit at intensity x (unlit runs show at 10 %), a quarter under a disabled
    // view. [any thread]
    static double runOpacity(double viewOpacity, double x, bool isDisabled);
    // Thickness of a threshold marker in pixels at a window scale. [any thread]
    static int32_t thresholdThickness(double scale) { return int32_t(nint(scale)) + 1; }

    // Intensity factor of a density cell after dt seconds (10^(-dt / peakTime)). [any thread]
    static double densityDecay(double dt, double peakTime);
    // What a sample of weight w adds to a density cell after dt seconds. [any thread]
    static double densityGain(double dt, double peakTime, double weight, bool isFlat);

    // The cells between two positions (in cell units) and the partial weights of the end cells.
    // [any thread]
    static CLevelMeterCellRun cellsBetween(double a, double b);
};

} // namespace kel
