// The geometry and pictures of the level meter: lamp layout, bar widths, the grey lamp image, the
// fully lit bar image in the zone colours, the rulers' ends and the draw items of one paint.
// Main thread only: draw replays what is built here.
#include "Core/Base/CError.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CLevelMeter"

namespace kel {

namespace {

constexpr const char* kBadLampHeight = "@kelstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.";
constexpr const char* kNoBitmap = "@kelstr_CLevelMeter_buildBarImage_NoBitmap Bar bitmap of %1 x %2 pixels "
                                  "cannot be allocated.";

double nint(double v) {
    return CLevelMeterGeometry::nint(v);
}

// nint of a position snapped to 1/128 pixel first, as every layout edge is.
double snapped(double v) {
    // 2.499 becomes 320/128 = 2.5 before the last rounding, so tiny errors just below a half do
    // not move an edge by a pixel.
    return nint(nint(v * 128.0) / 128.0);
}

} // namespace

// Without an area the scale is 1, which keeps the divisions by it valid.
double CLevelMeter::windowScale() const {
    return area() ? area()->totalScale() : 1.0;
}

// The extent along the growth axis, where the cells are stacked; across() gives the other one,
// which the bars share. Both are 0 without an area.
double CLevelMeter::length() const {
    if (!area()) return 0.0;
    return m_isVertical ? area()->totalRect().height : area()->totalRect().width;
}

double CLevelMeter::across() const {
    if (!area()) return 0.0;
    return m_isVertical ? area()->totalRect().width : area()->totalRect().height;
}

// A minimal meter has one bar even without a listener, so a positive count does not by itself
// prove that a listener exists.
int32_t CLevelMeter::barCount() const {
    if (m_isMinimal) return 1;
    const CLevelMeterListener* listener = firstListener();
    if (!listener) return 0;
    return m_isMultibandDisplay ? listener->bandCount() : listener->channelCount();
}

// The flags are 0 or 1, and a wide bar takes one extra pixel. The sum is therefore how far bar k
// is pushed along: with flags 1, 0, 1 and width w, bar 2 starts at 2w + 1.
int32_t CLevelMeter::wideBarsBefore(int32_t k) const {
    int32_t n = 0;
    for (int32_t i = 0; i < k && i < m_barIsWide.count(); ++i) n += m_barIsWide[i];
    return n;
}

// ---- Geometry -------------------------------------------------------------------------------------

CError* CLevelMeter::updateLamps() {
    updateRange();
    // A flat meter has cells of one pixel. Otherwise the attribute is scaled to window pixels: a
    // lamp size of 3 at scale 2 gives 6.
    const int32_t a = m_isFlat ? 1 : int32_t(nint(getAttrDouble("lamp-size") * windowScale()));
    // Cell positions are later divided by this height, so a size that rounds to less than one
    // pixel ends here with an error.
    if (a < 1) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kBadLampHeight);
    // Returns the common bar width and fills m_barIsWide with the bars that take one more pixel.
    const int32_t w = CLevelMeterGeometry::computeBarWidths(across(), barCount(), m_isMinimal,
                                                            m_isHalfLampMargin, m_barIsWide);
    KEL_TRY_IN(buildLampImage(w, a, 0), getFullName());

    CLevelMeterGeometry::CLampOptions options;
    options.isFlat = m_isFlat;
    options.isZeroBase = m_isZeroBase;
    options.growsPositive = m_growsPositive;
    options.isVertical = m_isVertical;
    const CLevelMeterLampLayout layout = CLevelMeterGeometry::layoutLamps(length(), a, options);
    m_cellCount = layout.cellCount;
    m_lampOffset = layout.lampOffset;
    m_lastLampRemainder = layout.lastLampRemainder;

    if (!m_isUpdateRulerScale) return nullptr;
    // A missing scale ruler keeps its last ends; its reference reports it.
    if (CRuler* ruler = m_rulerScale.resolve()) {
        ruler->scale().startPosition = layout.rulerStart;
        ruler->scale().endPosition = layout.rulerEnd;
        ruler->setExternalPositions(true);
        ruler->requestAreaUpdate();
    }
    return nullptr;
}

// Puts the ruler ends on the centres of the first and last bar, so that the labels sit in the
// middle of their bars. Without either ruler there is nothing to do.
CError* CLevelMeter::updateRulers() {
    CRuler* channels = m_rulerChannels.resolve();
    CRuler* corrFreqs = m_rulerCorrFreqs.resolve();
    if (!channels && !corrFreqs) return nullptr;
    if (channels) {
        CAttrMap arguments;
        arguments.findOrInsertCStr("is-hidden")->value.setInt(m_isMinimal ? 1 : 0);
        postBridgedEvent(getFullName(), CString("show-ruler-channels"), arguments);
    }
    const double C = across();
    const int32_t n = m_isMinimal ? 1 : barCount();
    const double pitch = m_isMinimal ? C : (n > 0 ? C / n : 0.0);
    // For 120 pixels and 4 bars the pitch is 30, so the ends are 15 and 105.
    double start = pitch / 2.0, end = (n - 0.5) * pitch;
    if (m_isHalfLampMargin && corrFreqs) {
        start = 1.0;
        end = C;
    }
    // Without a fixed label size, a label gets one bar's pitch in unscaled units less one: a pitch
    // of 30 at scale 2 gives 14.
    const double labelSize = m_rulerLabelSize > 0.0 ? m_rulerLabelSize : pitch / windowScale() - 1.0;
    auto place = [&](CRuler* ruler) -> CError* {
        ruler->scale().startPosition = start;
        ruler->scale().endPosition = end;
        ruler->setExternalPositions(true);
        KEL_TRY_IN(ruler->setAttrDouble(CString("label-size"), labelSize, true), getFullName());
        return nullptr;
    };
    const CLevelMeterListener* listener = firstListener();
    if (channels && !m_isMinimal && listener) {
        // Input labels go before the channel list when the listener has both.
        const CLevelMeterValueSource* titles =
            listener->inputLabels() ? listener->inputLabels() : listener->channelList();
        // The ruler takes its titles by object name, so the source must also be a CObject. If it
        // is not, or is null, the cast gives null and the ruler is left as it is.
        if (const auto* list = dynamic_cast<const CObject*>(titles)) {
            KEL_TRY_IN(place(channels), getFullName());
            KEL_TRY_IN(channels->setAttr(CString("titles"), list->getFullName(), true), getFullName());
            channels->requestAreaUpdate();
        }
    }
    if (corrFreqs) {
        KEL_TRY_IN(place(corrFreqs), getFullName());
        corrFreqs->requestAreaUpdate();
    }
    return nullptr;
}

// Here t is the size across the bar and a the size along it, while v picks the normal (0) or the
// one pixel wider (1) image. A call with v = 0 also builds the wide lamp and both bar images, so
// that all four fit together.
CError* CLevelMeter::buildLampImage(int32_t t, int32_t a, int32_t v) {
    const int32_t width = m_isVertical ? t : a;
    const int32_t height = m_isVertical ? a : t;
    if (width <= 0 || height <= 0) return nullptr;
    // The remembered size is that of image 0, so the test applies to v = 0 only; the wide image is
    // redrawn together with it.
    if (v == 0 && width == m_lampImageWidth && height == m_lampImageHeight) return nullptr;
    CLevelMeterGeometry::lampGreys(t, a, m_isVertical, m_isFlat, m_isInverted, m_isZeroBase, m_scratchGreys);
    CArray<uint32_t> pixels;
    pixels.setCount(width * height);
    for (int32_t i = 0; i < width * height; ++i) {
        const uint32_t g = m_scratchGreys[i];
        // The grey goes into all three colour bytes with full alpha: 0x80 gives 0xff808080.
        pixels[i] = g | (g << 8) | (g << 16) | 0xff000000u;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    CImageLayer* layer = m_lampImages[v];
    layer->setGeometry(0, windowScale(), width, height, 0, 0, 0, 0, 0, 0.0, 2, -1, bytes, 32);
    layer->encodePixels(bytes, 32);
    if (v != 0) return nullptr;
    // Stored before the calls below, because buildBarImage() takes its sizes from these two
    // fields.
    m_lampImageWidth = width;
    m_lampImageHeight = height;
    // The wide lamp comes first: buildBarImage(0) goes on to image 1, which is drawn with it.
    KEL_TRY_IN(buildLampImage(t + 1, a, 1), getFullName());
    KEL_TRY_IN(buildBarImage(0), getFullName());
    invalidate();
    return nullptr;
}

// Reads the three zone colours from consecutive slots, spreads them over the cells and redraws the
// lit bars. Without a colour table or a slot colour, the zone is white.
CError* CLevelMeter::updateZoneColors() {
    double z[3][3];
    CViewColorTable* table = colorTable();
    if (table) table->update();
    for (int32_t k = 0; k < 3; ++k) {
        const CColor* color = table ? table->getSlotColor(kSlotZone1 + k) : nullptr;
        const uint32_t entry = color ? color->entryOrWhite(255) : 0xffffffffu;
        // Takes the bytes from the lowest up and scales them to 0..1: 0xff0080ff gives 1.0, about
        // 0.502 and 0.0.
        for (int32_t c = 0; c < 3; ++c) z[k][c] = double((entry >> (8 * c)) & 0xff) / 255.0;
    }
    updateZoneFractions();
    CLevelMeterGeometry::zoneColours(m_cellCount, m_redFraction, m_yellowFraction, m_isZeroBase, z[0], z[1],
                                     z[2], m_zoneColours);
    KEL_TRY_IN(buildBarImage(0), getFullName());
    return nullptr;
}

// Draws a bar with every lamp lit in its zone colour. Painting then needs no lamp-by-lamp work:
// addBarRun() shows clipped pieces of this image at different opacities.
CError* CLevelMeter::buildBarImage(int32_t v) {
    const int32_t L = int32_t(nint(length()));
    const int32_t width = m_isVertical ? m_lampImageWidth + v : L;
    const int32_t height = m_isVertical ? L : m_lampImageHeight + v;
    const int32_t count = m_zoneColours.count() / 3;
    // Before the first colours or a usable size exist, the image is emptied and that is not an
    // error.
    if (count == 0 || width < 1 || height < 1) {
        m_barImages[v]->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    bitmap.resize(width, height, true);
    // A failed allocation shows in the bitmap's fields, so they are compared with what was asked
    // for.
    if (bitmap.width != width || bitmap.height != height || !bitmap.pixels)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoBitmap,
                          CString::fromInt(width), CString::fromInt(height));
    const int32_t s = m_isVertical ? m_lampImageHeight : m_lampImageWidth;
    const int32_t z = CLevelMeterGeometry::zeroCell(m_zeroFraction, m_cellCount);
    const CRasterRect whole{0, 0, width, height};
    for (int32_t i = 0; i < m_cellCount; ++i) {
        // A bar that grows the other way has cell 0 at the far end: with L = 100 and s = 4, cell 0
        // starts at 96 and cell 1 at 92.
        const int32_t along = m_growsPositive ? i * s : L - s * (i + 1);
        const int32_t ci = CLevelMeterGeometry::zoneColourIndex(i, z, count, m_isMirroredZones);
        // The colours are stored as three numbers per cell. The ramp made from them tints the grey
        // lamp image, so one lamp picture serves all zones.
        m_lampColour.buildLinearRamp(roundHalfAway(m_zoneColours[3 * ci] * 255.0),
                                     roundHalfAway(m_zoneColours[3 * ci + 1] * 255.0),
                                     roundHalfAway(m_zoneColours[3 * ci + 2] * 255.0));
        CPreparedImage lamp;
        lamp.setup(m_lampImages[v], &m_lampColour, false, 1.0);
        bitmap.drawPreparedImage(lamp, m_isVertical ? 0 : along, m_isVertical ? along : 0, whole);
    }
    uint8_t* pixels = bitmap.pixels;
    // Converts the pixels in place, so it has to come before the layer reads them.
    CLevelMeterGeometry::toLayerPixels(pixels, width * height);
    CImageLayer* layer = m_barImages[v];
    layer->setGeometry(0, windowScale(), width, height, 0, 0, 0, 0, 0, 0.0, 4, -1, pixels, 32);
    layer->encodePixels(pixels, 32);
    // The call with 0 builds the wide image too; the nested call has v = 1 and goes no deeper.
    if (v == 0) KEL_TRY_IN(buildBarImage(1), getFullName());
    invalidate();
    return nullptr;
}

// ---- Draw items -----------------------------------------------------------------------------------

void CLevelMeter::getBarOrigin(int32_t k, int32_t j, bool margins, int32_t& x, int32_t& y) {
    const int32_t w = m_isVertical ? m_lampImageWidth : m_lampImageHeight;
    const int32_t a = m_isVertical ? m_lampImageHeight : m_lampImageWidth;
    // With w = 10 and one wide bar before it, bar 2 starts at 2 * 10 + 1 = 21.
    int32_t acrossPos = k * w + wideBarsBefore(k);
    int32_t alongPos = m_growsPositive ? j * a : int32_t(nint(length())) - a * (j + 1);
    if (margins && area()) {
        const CLayoutRect& r = area()->totalRect();
        acrossPos += int32_t(nint(m_isVertical ? r.x : r.y));
        alongPos += int32_t(nint(m_isVertical ? r.y : r.x));
        if (m_isHalfLampMargin) acrossPos -= w / 2;
    }
    x = m_isVertical ? acrossPos : alongPos;
    y = m_isVertical ? alongPos : acrossPos;
}

// Turns two levels into ruler positions and those into fractional cell numbers, from which
// cellsBetween() makes the run with its edge weights. The lamp size is the divisor, so a missing
// lamp image or ruler gives the run for 0, 0 instead.
CLevelMeterCellRun CLevelMeter::levelToCells(double levelA, double levelB) {
    CRuler* ruler = m_rulerScale.resolve();
    const double a = m_isVertical ? m_lampImageHeight : m_lampImageWidth;
    if (!ruler || a <= 0.0) return CLevelMeterGeometry::cellsBetween(0.0, 0.0);
    // Cell numbers count from the end where the bar starts, so the ruler is read inverted for a
    // bar that grows backwards. A zero-based meter handles direction with the sign below.
    const bool inverted = !m_growsPositive && !m_isZeroBase;
    const CRulerScale& scale = ruler->scale();
    double pa = CRulerArea::valueToPos(scale, inverted, false, levelA);
    double pb = CRulerArea::valueToPos(scale, inverted, false, levelB);
    if (m_isZeroBase) {
        const double g0 = CRulerArea::valueToPos(scale, inverted, false, 0.0);
        const double zc = (m_cellCount - 1) * m_zeroFraction;
        const double sign = m_growsPositive ? 1.0 : -1.0;
        // Measures in cells from the zero line. With 21 cells and a zero fraction of 0.5, zero is
        // cell 10; a level 12 pixels before it with lamps of 4 pixels lands on 10 + 3 = 13 when
        // the bar grows positive.
        pa = zc + sign * (g0 - pa) / a;
        pb = zc + sign * (g0 - pb) / a;
    } else {
        // The half-cell shift makes whole numbers fall on lamp centres: cell 7 of 4-pixel lamps
        // covers 28 to 32, and position 30 gives 7.5 - 0.5 = 7. Flat cells are single pixels and
        // take no shift.
        const double shift = m_isFlat ? 0.0 : 0.5;
        pa = pa / a - shift;
        pb = pb / a - shift;
    }
    return CLevelMeterGeometry::cellsBetween(pa, pb);
}

// Rebuilds the whole list. Each bar adds its runs first, then its peak, then its threshold, and
// this order is kept in the list.
void CLevelMeter::buildDrawItems() {
    m_drawItems.setCount(0);
    const int32_t n = barCount();
    if (n <= 0) return;
    CLevelMeterListener* listener = firstListener();
    if (m_isMinimal) {
        // The single bar shows the combined figures from onLevelsUpdated() and counts as valid as
        // soon as one channel is.
        bool valid = false;
        if (listener)
            for (int32_t c = 0; c < listener->channelCount(); ++c)
                valid = valid || listener->isChannelValid(c);
        addBarItems(0, valid, -1, m_sumValue);
        if (valid && m_isPeakShown) addPeakItem(0, m_sumPeak);
        if (m_hasThresholdBridge) addThresholdItem(0);
        return;
    }
    // The listener is not null from here on: without one, barCount() is 0 unless the meter is
    // minimal, and that case has returned.
    const CArray<int32_t>& groups = listener->groupsPerChannel();
    auto groupOf = [&](int32_t c) { return c < groups.count() ? groups[c] : -1; };
    auto isValid = [&](int32_t i) {
        return m_isMultibandDisplay ? listener->isBandValid(i) : listener->isChannelValid(i);
    };
    for (int32_t k = 0; k < n; ++k) {
        int32_t source = -1;
        if (isValid(k)) {
            source = k;
        } else {
            // A bar without data borrows from the first valid bar before it, in the same group
            // unless the display is multiband. With groups 0, 0, 1 and only channel 0 valid, bar 1
            // shows channel 0 and bar 2 gets no level or peak.
            for (int32_t j = 0; j < k && source < 0; ++j)
                if (isValid(j) && (m_isMultibandDisplay || groupOf(j) == groupOf(k))) source = j;
        }
        if (source >= 0) {
            double level = kFloorDb, peak = kFloorDb;
            if (m_isMultibandDisplay) {
                if (source < listener->bandCount()) {
                    level = listener->bandLevel(source);
                    if (!isRawData()) level = CLevelMeterListener::toDb(level);
                    peak = CLevelMeterListener::toDb(listener->bandPeak(source));
                } else {
                    peak = CLevelMeterListener::toDb(1.0);
                }
            } else {
                listener->getChannelLevel(source, false, level);
                listener->getChannelLevel(source, true, peak);
            }
            addBarItems(k, true, source, level);
            if (m_isPeakShown) addPeakItem(k, peak);
        }
        // Outside the source test, so the threshold mark is there even for a bar without a level.
        if (m_hasThresholdBridge) addThresholdItem(k);
    }
}

void CLevelMeter::addBarItems(int32_t k, bool valid, int32_t source, double level) {
    if (!valid) {
        // One unlit run that reaches a cell beyond both ends, so the whole bar is covered.
        addBarRun(k, -1, m_cellCount, 0.0);
        return;
    }
    if (!m_isDensityMode) {
        addLevelBar(k, level);
        return;
    }
    // A borrowed bar shows the history of its source; the minimal bar passes -1 and uses its own
    // index.
    const CArray<double>* history = m_density.history(source >= 0 ? source : k);
    auto cellValue = [&](int32_t i) {
        const double v = history && i < history->count() ? (*history)[i] : 0.0;
        return std::clamp(v, 0.0, 1.0);
    };
    // Starts one cell before the bar with value 0, so dark cells at the start join this first run.
    int32_t runStart = -1;
    double runValue = 0.0;
    // Goes one step past the last cell, where the value is normally 0, which closes a lit run at
    // the end. Cells 0, 0, 0.5, 0.5 give the runs -1..1 at 0 and 2..3 at 0.5, and the call after
    // the loop adds 4..4 at 0.
    for (int32_t i = 0; i <= m_cellCount; ++i) {
        const double v = cellValue(i);
        // Values within 0.1% of each other share a run, which keeps the number of draw items low.
        // The comparison is with the run's first value, so a slow drift still starts a new run in
        // time.
        if (std::fabs(v - runValue) > (std::fabs(runValue) + std::fabs(v)) * 0.001) {
            addBarRun(k, runStart, i - 1, runValue);
            runStart = i;
            runValue = v;
        }
    }
    addBarRun(k, runStart, m_cellCount, runValue);
}

// Splits the bar into an unlit part, a partly lit first cell, a fully lit middle, a partly lit
// last cell and an unlit rest.
void CLevelMeter::addLevelBar(int32_t k, double x) {
    // The lit part runs from the base to x. At or below the start of the range, or without a valid
    // range, the base stays at x itself and the run shrinks to that one point.
    double base = x;
    if (m_isZeroBase) {
        base = 0.0;
    } else if (m_isRangeValid && levelFraction(x) > 0.0) {
        base = m_isInverted ? m_rangeMin + m_rangeSize : m_rangeMin;
    }
    const CLevelMeterCellRun run = levelToCells(x, base);
    // Parts can come out empty, such as 0..-1 for a bar that starts at cell 0; addBarRun() drops
    // those. A run from cell 0 to 5 in a bar of 10 lights 1..4 fully and leaves 6..9 dark.
    addBarRun(k, 0, run.first - 1, 0.0);
    addBarRun(k, run.first, run.first, run.firstWeight);
    addBarRun(k, run.first + 1, run.last - 1, 1.0);
    addBarRun(k, run.last, run.last, run.lastWeight);
    addBarRun(k, run.last + 1, m_cellCount - 1, 0.0);
}

// Adds cells i to j of bar k at brightness x. The item places the complete bar image and the clip
// rectangle cuts out the run, so the two are computed separately: the clip relative to the view,
// the image position with the view's origin added.
void CLevelMeter::addBarRun(int32_t k, int32_t i, int32_t j, double x) {
    if (j < i || !area()) return;
    const CLayoutRect& r = area()->totalRect();
    const double L = length(), C = across();
    const int32_t a = m_isVertical ? m_lampImageHeight : m_lampImageWidth;
    const int32_t w = m_isVertical ? m_lampImageWidth : m_lampImageHeight;
    int32_t ox = 0, oy = 0;
    // The clip starts at the cell with the lower coordinate, which is i for a bar that grows
    // positive and j otherwise.
    getBarOrigin(k, m_growsPositive ? i : j, true, ox, oy);
    // Along the axis: start and extent of the run; across: the whole view.
    double alongStart = (m_isVertical ? oy - r.y : ox - r.x);
    double alongSize = double(j - i + 1) * a;
    if (m_isDensityMode && m_lastLampRemainder > 0) {
        // Keeps density runs out of the strip left over beside the last whole lamp. For L = 103
        // and a remainder of 3, runs are limited to 0..100, or to 3..103 when the bar grows the
        // other way.
        const double m = m_growsPositive ? 0.0 : m_lastLampRemainder;
        const double lo = std::max(alongStart, m),
                     hi = std::min(alongStart + alongSize, L - m_lastLampRemainder + m);
        alongStart = lo;
        alongSize = hi > lo ? hi - lo : 0.0;
    }
    CDrawItem item;
    const double acrossStart = m_isVertical ? ox - r.x : oy - r.y;
    int32_t acrossPos = k * w + wideBarsBefore(k) + int32_t(nint(m_isVertical ? r.x : r.y));
    if (m_isHalfLampMargin) acrossPos -= w / 2;
    int32_t alongPos = int32_t(nint(m_isVertical ? r.y : r.x));
    // Image and clip move by the same offset; shifting just one would show the wrong lamps.
    if (m_isZeroBase) {
        alongPos += m_lampOffset;
        alongStart += m_lampOffset;
    }
    // A run that was trimmed away still adds an item, with an empty clip at 0.
    if (alongSize <= 0.0) alongStart = 0.0;
    item.clipX = m_isVertical ? acrossStart : alongStart;
    item.clipY = m_isVertical ? alongStart : acrossStart;
    item.clipWidth = alongSize <= 0.0 ? 0.0 : (m_isVertical ? C : alongSize);
    item.clipHeight = alongSize <= 0.0 ? 0.0 : (m_isVertical ? alongSize : C);
    item.x = m_isVertical ? acrossPos : alongPos;
    item.y = m_isVertical ? alongPos : acrossPos;
    item.image = m_barImages[k < m_barIsWide.count() ? m_barIsWide[k] : 0];
    item.color = colorTable() ? colorTable()->getColor(0) : nullptr;
    item.usesClipRect = true;
    item.opacity = CLevelMeterGeometry::runOpacity(1.0, x, isDrawnDisabled());
    m_drawItems.add(item);
}

// Draws one grey lamp image, tinted in the peak colour, at the peak's position on the ruler.
// Without a ruler there is no position, so nothing is added.
void CLevelMeter::addPeakItem(int32_t k, double p) {
    CRuler* ruler = m_rulerScale.resolve();
    if (!ruler || !area()) return;
    const CLayoutRect& r = area()->totalRect();
    const int32_t w = m_isVertical ? m_lampImageWidth : m_lampImageHeight;
    const int32_t s = m_isVertical ? m_lampImageHeight : m_lampImageWidth;
    const double areaAcross = m_isVertical ? r.x : r.y, areaAlong = m_isVertical ? r.y : r.x;
    int32_t acrossPos = k * w + wideBarsBefore(k) + int32_t(nint(areaAcross));
    if (m_isHalfLampMargin) acrossPos -= w / 2;
    const double pos = CRulerArea::valueToPos(ruler->scale(), false, true, p);
    // Subtracting half the lamp size centres the lamp on the position.
    int32_t alongPos = int32_t(nint(areaAlong) + nint(nint(pos * 128.0) / 128.0)) - s / 2;
    // Keeps the lamp inside the end that the bar grows towards: with a length of 100 and lamps of
    // 4, a position of 100 gives 98 and is held at 96. The other end is not limited.
    if (m_growsPositive)
        alongPos = std::min(alongPos, int32_t(snapped(areaAlong + length() - s)));
    else
        alongPos = std::max(alongPos, int32_t(snapped(areaAlong)));
    CDrawItem item;
    item.x = m_isVertical ? acrossPos : alongPos;
    item.y = m_isVertical ? alongPos : acrossPos;
    item.image = m_lampImages[k < m_barIsWide.count() ? m_barIsWide[k] : 0];
    // A peak exactly on the red limit counts as red.
    const double f = levelFraction(p);
    // The tolerance is the relative precision of a double, so a fraction that rounding left one
    // step below the limit is red as well.
    const bool red = f >= m_redFraction || std::fabs(f - m_redFraction) <=
                                               (std::fabs(f) + std::fabs(m_redFraction)) * 2.2204461e-16;
    item.color = colorTable() ? colorTable()->getSlotColor(red ? kSlotPeakRed : kSlotPeak) : nullptr;
    item.opacity = 1.0;
    item.usesClipRect = false;
    m_drawItems.add(item);
}

// Adds a plain coloured strip across bar k: no image is set here, and the clip rectangle gives the
// shape. A bar without an entry in the threshold map gets none, which is also how switched-off
// thresholds disappear.
void CLevelMeter::addThresholdItem(int32_t k) {
    const auto* node = m_thresholds.find(k);
    CRuler* ruler = m_rulerScale.resolve();
    if (!node || !ruler || !area()) return;
    const double pos = CRulerArea::valueToPos(ruler->scale(), false, true, node->value);
    const int32_t thickness = CLevelMeterGeometry::thresholdThickness(windowScale());
    int32_t ox = 0, oy = 0;
    // Only the position across the bars is used from this; the one along the bar comes from the
    // ruler.
    getBarOrigin(k, 0, true, ox, oy);
    const CLayoutRect& r = area()->totalRect();
    CDrawItem item;
    if (m_isVertical) {
        item.clipX = ox - r.x;
        // Centres the strip: a thickness of 3 at position 50 covers 49 to 52.
        item.clipY = pos - std::floor(thickness / 2.0);
        item.clipWidth = m_lampImageWidth;
        item.clipHeight = thickness;
    } else {
        item.clipX = pos - std::floor(thickness / 2.0);
        item.clipY = oy - r.y;
        item.clipWidth = thickness;
        item.clipHeight = m_lampImageHeight;
    }
    item.color = colorTable() ? colorTable()->getSlotColor(kSlotThreshold) : nullptr;
    item.opacity = 1.0;
    item.usesClipRect = true;
    m_drawItems.add(item);
}

} // namespace kel
