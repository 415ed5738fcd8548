// The cursor readout: frequency with its note name and cents, gain, bandwidth, dynamics and the
// spectrum level under the pointer (or at the point being edited), published as "curpos-..."
// attributes that the definitions copy onto label views, and the two crosshair lines.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Other/CColor.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Core/Base/KelMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

namespace {

// Multiplies a natural log of a frequency ratio to give semitones. One octave is ln 2 = 0.693, and
// 0.693 * 17.312 = 12.
constexpr double kSemitonesPerNepers = 17.312340490667562; // 12 / ln 2
constexpr int32_t kNormal = CAudioParamConverter::kModeNormal;

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A plain floor(v + 0.5)
// would give -2 for the latter.
double roundAwayD(double v) {
    return v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// The value of a range at a display fraction: the range's power undone, then its law.
double rangeValueAt(const CMinMax& range, double fraction) {
    // With power 2, a fraction of 0.25 first becomes 0.25^(1/2) = 0.5. On a log range from 20 to
    // 20000 that 0.5 then gives 20 * sqrt(1000), about 632; on a linear range it gives the
    // midpoint.
    const double m = range.minValue, M = range.maxValue, p = range.scalePower;
    double v = fraction;
    if (std::fabs(p - 1.0) > kDoubleEpsilon * (std::fabs(p) + 1.0)) v = std::pow(fraction, 1.0 / p);
    if (!range.isLog) return m + (M - m) * v;
    // A log range needs both limits above 0. Otherwise the minimum is returned, so no NaN or
    // infinity reaches the text.
    if (m <= 0.0 || M <= 0.0) return m;
    return std::exp(std::log(m) + std::log(M / m) * v);
}

// A number with exactly one decimal, rounded half away from zero.
CString oneDecimal(double value) {
    // Rounding happens before printing because printf may settle an exact tie the other way: 0.25
    // becomes 2.5 tenths, then 3, and prints as 0.3.
    const double tenths = roundAwayD(value * 10.0);
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
    return CString(text);
}

// An inactive parameter counts here whether or not it has a bridge, unlike in
// isBridgedAndInactive. A missing range counts as active.
bool hasInactiveWatched(CMinMax* range) {
    if (!range) return false;
    for (CUIParam* p : {range->uiParamMin, range->uiParamMax, range->uiParamMinMax})
        if (p && !p->isActive()) return true;
    return false;
}

bool isBridgedAndInactive(CUIParam* p) {
    return p && p->bridge() && !p->isActive();
}

} // namespace

// Finds the nearest semitone from A4 = 440 Hz, then reports what is left over in cents, from -50
// to 50. For 450 Hz, s is about 0.389, so a is 0 and the result is A4 with 39 cents. For 0,
// negative or non-finite input the text stays empty and cents stay 0.
void freqToNoteName(CString& text, int32_t& cents, double frequency) {
    text = CString();
    cents = 0;
    // No note below or at 0 Hz: the logarithm would be -infinity and no integer holds it.
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return;
    const double s = std::log(frequency / 440.0) * kSemitonesPerNepers;
    const int64_t a = int64_t(roundAwayD(s));
    // The remainder of a negative number is zero or negative in C++, so below A4 the index is
    // shifted to stay within 0 to 11. For a = -1 it is 0 + 11 = 11, G#; for a = -12 it is -11 + 11
    // = 0, A.
    const int64_t i = a >= 0 ? a % 12 : ((a + 1) % 12) + 11;
    static const char kLetters[] = "AABCCDDEFFGG";
    static const char kSharps[] = " #  # #  # #";
    text.appendChar(char32_t(kLetters[i]));
    if (kSharps[i] == '#') text.appendChar(U'#');
    // Octave numbers change at C, three semitones above A, and integer division truncates toward
    // zero, hence the two formulas. a = 3 gives 12 / 12 + 4 = 5 (C5), a = -9 gives 0 + 4 (C4) and
    // a = -10 gives -1 + 4 = 3 (B3).
    const int64_t octave = a < 0 ? (a - 2) / 12 + 4 : (a + 9) / 12 + 4;
    text.append(CString::fromInt64(octave));
    cents = int32_t(roundAwayD((s - double(a)) * 100.0));
}

// Clamping comes first, so each result lies within 0 to 255, which the two-digit hex text in
// publishReadoutState relies on. A component of 0.5 gives 127.5, rounded to 128.
void colorToBytes(const double rgb[3], int32_t& r, int32_t& g, int32_t& b) {
    int32_t* out[3] = {&r, &g, &b};
    for (int32_t c = 0; c < 3; ++c) *out[c] = int32_t(roundAwayD(255.0 * clamp01(rgb[c])));
}

// A pressed segment wins and is represented by its second end; a segment or end index outside the
// hit map falls through to the pressed point. When neither yields a place, the result is false and
// out is left untouched.
bool CControlSurfaceEvents::pressedPointPos(double out[2]) {
    const CControlSurfaceHitMap& hits = hitMap();
    const CControlSurfaceGesture& g = gesture();
    if (g.pressedSegment >= 0 && size_t(g.pressedSegment) < hits.segments.size()) {
        const int32_t end = hits.segments[size_t(g.pressedSegment)].second;
        if (end >= 0 && size_t(end) < hits.pointHits.size()) {
            // Hit records are in window pixels, while the result is in the view's own, so the
            // area's corner is subtracted.
            const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect{};
            out[0] = hits.pointHits[size_t(end)].x - origin.x;
            out[1] = hits.pointHits[size_t(end)].y - origin.y;
            return true;
        }
    }
    const CControlSurfacePoint* p = isValid(g.pressedPoint) ? getPointState(g.pressedPoint) : nullptr;
    if (!p) return false;
    out[0] = (hits.plotSize[0] - 1.0) * p->x + hits.plotOrigin[0];
    // The height is used whole here, while x spans the width less one pixel. When the curve is
    // glued, the curve's height stands in for the point's own.
    out[1] = (1.0 - (modelState().gluedValid ? p->curveY : p->y)) * hits.plotSize[1] + hits.plotOrigin[1];
    return true;
}

// What every export of one cursor readout shares: where it reads (the pointer, or the point being
// edited) and which layer and point it describes; and what the exports leave for the crosshair
// and the box's placement.
struct CControlSurfaceEvents::CReadout {
    CLayoutRect own;                          // the surface's area, window pixels
    double left = 0.0, top = 0.0;             // the plot's corner, view pixels
    double width = 0.0;                       // the plot's width, at least 1.1
    double height = 0.0;                      // its height less one pixel (all of it at a segment)
    double pos[2] = {0.0, 0.0};               // where the readout reads, view pixels
    bool absent = false;                      // the pointer is away or pans: values stay hidden
    CPointId readout;                         // the point described; none: the pointer's place
    CControlSurfacePoint* point = nullptr;    // its record
    int32_t slotIndex = -1;                   // its layer, else the current layer
    CControlSurfaceLayerSlot* slot = nullptr; // that layer's record
    bool hasMarker = false;                   // an add-band marker is shown
    // What the exports leave: the crosshair lines (each empty unless computed) and the gain's
    // height, which places the box.
    bool hasV = false, hasH = false;
    double lineX = 0.0, lineY = 0.0;
    bool hasGainHeight = false;
    double gainY = 0.0;
};

// Locates the readout, lets each enabled export publish its text, then publishes the shared state
// and places the crosshair. The exports must run before the last two, which read the gain height
// and line positions they leave in r. The early exits also place the crosshair, and since no line
// has been computed by then, both lines collapse.
CError* CControlSurfaceEvents::updateCursorReadout() {
    CReadout r;
    r.own = area() ? area()->totalRect() : CLayoutRect{};
    // locateReadout is tried only if something is exported and a layer exists. Past this test
    // r.slot is non-null, and the exports use it without checking.
    if (!(m_isExportX || m_isExportY || m_isExportBw || m_isExportDyn) || layerCount() == 0 ||
        !locateReadout(r)) {
        placeCrosshair(r);
        return nullptr;
    }
    // An inactive parameter hides the whole readout, not just its own value. When the pointer is
    // absent this is skipped, because publishReadoutState then sets the hide flags itself.
    if (!r.absent && isReadoutSuppressed(r)) {
        for (const char* name :
             {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values", "curpos-hide-td-values"})
            KEL_TRY_IN(setAttrInt(CString(name), 1, true), getFullName());
        placeCrosshair(r);
        return nullptr;
    }
    if (m_isExportX && !r.absent) KEL_TRY_IN(exportFrequency(r), getFullName());
    CControlSurfaceSelection* sel = selection();
    const CPointId current = sel ? sel->getCurrentBand() : CPointId{};
    // This follows the current band rather than the point being described, and is published even
    // when the pointer is absent.
    if (const CControlSurfacePoint* p = isValid(current) ? getPointState(current) : nullptr)
        KEL_TRY_IN(setAttrDouble(CString("curpos-x-norm"), clamp01(p->x), true), getFullName());
    if (m_isExportY && !r.absent) KEL_TRY_IN(exportGain(r), getFullName());
    if (m_isExportBw && !r.absent)
        KEL_TRY_IN(exportBandValue(r, CControlSurfaceLayerSlot::kBw), getFullName());
    if (m_isExportDyn && !r.absent)
        KEL_TRY_IN(exportBandValue(r, CControlSurfaceLayerSlot::kDyn), getFullName());
    // Runs for an absent pointer too, since that is when the labels and the spectrum have to be
    // hidden.
    KEL_TRY_IN(publishReadoutState(r, current), getFullName());
    placeCrosshair(r);
    return nullptr;
}

// Settles the position first, then which point is described, then the layer. False means that
// layer has no record, and nothing may be exported.
bool CControlSurfaceEvents::locateReadout(CReadout& r) {
    const CControlSurfaceHitMap& hits = hitMap();
    const CControlSurfaceGesture& g = gesture();
    r.left = hits.plotOrigin[0];
    r.top = hits.plotOrigin[1];
    // The floor of 1.1 keeps width - 1 and the height at 0.1 or more, so the divisions in
    // exportFrequency and exportGain never meet zero, even for a collapsed plot.
    r.width = std::max(1.1, hits.plotSize[0]);
    r.height = std::max(1.1, hits.plotSize[1]) - 1.0;
    getMousePos(r.pos[0], r.pos[1], false, true);
    r.absent = g.mouseOutside || g.panActive;

    const int32_t hoveredSegment = hover().hoveredSegment;
    if (g.pressedSegment >= 0) {
        double pressed[2];
        if (pressedPointPos(pressed)) {
            r.pos[0] = pressed[0];
            r.pos[1] = pressed[1];
            // pressedPointPos may have scaled y by the full height, so the pixel taken off above
            // is given back. With height 201, top 10 and y = 0.75 it returns 60.25, and exportGain
            // recovers 1 - 50.25 / 201 = 0.75.
            r.height += 1.0;
        }
    } else if (hoveredSegment >= 0 && size_t(hoveredSegment) < hits.segments.size()) {
        const auto [ia, ib] = hits.segments[size_t(hoveredSegment)];
        if (ia >= 0 && ib >= 0 && size_t(ia) < hits.pointHits.size() && size_t(ib) < hits.pointHits.size()) {
            // Hit records are window pixels; the position here is the surface's own.
            const CPointHit& ha = hits.pointHits[size_t(ia)];
            const CPointHit& hb = hits.pointHits[size_t(ib)];
            const double a[2] = {ha.x - r.own.x, ha.y - r.own.y};
            const double b[2] = {hb.x - r.own.x, hb.y - r.own.y};
            double foot[2];
            // The position is replaced by the foot on the hovered segment, so frequency and gain
            // are read on the line instead of beside it.
            distanceToSegment(r.pos, a, b, foot, false);
            r.pos[0] = foot[0];
            r.pos[1] = foot[1];
        }
    }

    // The order sets priority: a running sweep beats a hovered point, which beats the band being
    // dragged. During a rubber band the current band is not taken, as no point is being edited.
    if (m_sweep && m_sweep->isRunning()) {
        r.readout = m_sweep->currentSweepPoint();
    } else if (!hover().hoveredPoint.isNone()) {
        r.readout = hover().hoveredPoint;
    } else if (m_pointDrag.isActive && !drawState().rubberBand && selection()) {
        r.readout = selection()->getCurrentBand();
    }
    r.point = isValid(r.readout) ? getPointState(r.readout) : nullptr;
    // Keeps the id and the record in step: an id without a record becomes none, so the exports
    // read the pointer's place and the hover parameter gets 0.
    if (!r.point) r.readout = CPointId{};
    r.slotIndex = r.point ? r.readout.layer : modelState().currentLayer;
    r.slot = layer(r.slotIndex);
    const double* marker = hover().addBandMarker;
    // A marker at exactly (0, 0) stands for no marker.
    r.hasMarker = marker[0] != 0.0 || marker[1] != 0.0;
    return r.slot != nullptr;
}

// Checks only the quantities that are exported and stops at the first reason found. Bandwidth
// counts only when a point is described, since without one its text is empty anyway.
bool CControlSurfaceEvents::isReadoutSuppressed(const CReadout& r) const {
    using S = CControlSurfaceLayerSlot;
    CControlSurfaceLayerSlot* slot = r.slot;
    CUIParam* xy = slot->params[S::kXY];
    bool suppress = false;
    if (m_isExportX)
        suppress = isBridgedAndInactive(xy) || isBridgedAndInactive(slot->params[S::kX]) ||
                   hasInactiveWatched(slot->minMaxX.resolve());
    if (m_isExportY && !suppress) {
        CUIParam* y = slot->params[S::kY];
        suppress = isBridgedAndInactive(xy) || hasInactiveWatched(slot->minMaxY.resolve()) ||
                   hasInactiveWatched(slot->minMaxYAlt.resolve()) || (y && !y->bridge() && !y->isActive());
    }
    if (m_isExportBw && r.point && !suppress)
        suppress = slot->params[S::kBw] && !slot->params[S::kBw]->isActive();
    return suppress;
}

// Reads x from the described point, else the add-band marker, else the pointer, and maps it
// through the layer's x range. With left 10 and width 201, a pointer at 110 gives (110 - 10) / 200
// = 0.5, and the line goes back to 200 * 0.5 + 10 = 110.
CError* CControlSurfaceEvents::exportFrequency(CReadout& r) {
    using S = CControlSurfaceLayerSlot;
    double x;
    if (r.point)
        x = clamp01(r.point->x);
    else if (r.hasMarker)
        x = hover().addBandMarker[0];
    else
        x = clamp01((r.pos[0] - r.left) / (r.width - 1.0));
    r.hasV = true;
    r.lineX = (r.width - 1.0) * x + r.left;
    CString freqText;
    double frequency = 1.0;
    if (CMinMax* range = r.slot->minMaxX.resolve()) {
        frequency = rangeValueAt(*range, x);
        // The combined parameter is preferred over the separate x one. The bridge gets the value
        // in the range's units here, whereas the gain and bandwidth exports pass a normalised one.
        CUIParam* source = r.slot->params[S::kXY] ? r.slot->params[S::kXY] : r.slot->params[S::kX];
        if (source && source->bridge())
            source->bridge()->valueToText(freqText, 0, kNormal, frequency);
        else
            freqText = CAudioParamConverterFreq::formatFrequency(kNormal, frequency);
    }
    CString note;
    int32_t cents = 0;
    freqToNoteName(note, cents, frequency);
    KEL_TRY_IN(setAttr(CString("curpos-x"), freqText, true), getFullName());
    KEL_TRY_IN(setAttr(CString("curpos-note"), note, true), getFullName());
    // Without a note the cents are blanked too, so that a 0 is not mistaken for perfect tuning.
    KEL_TRY_IN(setAttr(CString("curpos-detune"), note.isEmpty() ? CString() : CString::fromInt(cents), true),
               getFullName());
    return nullptr;
}

// Takes the height from the point, the marker or the pointer, and leaves it in r for the crosshair
// and the box placement, even when the gain text itself stays hidden.
CError* CControlSurfaceEvents::exportGain(CReadout& r) {
    using S = CControlSurfaceLayerSlot;
    const CControlSurfacePoint* point = r.point;
    double y;
    if (!point)
        y = r.hasMarker ? hover().addBandMarker[1] : clamp01(1.0 - (r.pos[1] - r.top) / r.height);
    else
        y = modelState().gluedValid ? point->curveY : point->y;
    r.hasGainHeight = true;
    r.gainY = y;
    r.hasH = true;
    // For a point of kind 3 the line sits 15 scaled pixels above the plot's bottom, whatever its
    // y.
    r.lineY = point && point->kind == 3 ? r.top + r.height - 15.0 * hitMap().pixelScale
                                        : (1.0 - y) * r.height + r.top;
    // The bridges expect the parameter's normalised value, not the display height. The range
    // fallback below takes y directly, because rangeValueAt undoes the display power itself.
    const double norm = displayToNorm(true, r.slotIndex, y);
    CString gainText;
    CUIParam* xy = r.slot->params[S::kXY];
    CUIParam* yParam = r.slot->params[S::kY];
    if (xy && xy->bridge())
        xy->bridge()->normToText(gainText, 1, kNormal, norm);
    else if (yParam && yParam->bridge())
        yParam->bridge()->normToText(gainText, 0, kNormal, norm);
    else if (CMinMax* range = r.slot->minMaxY.resolve())
        gainText = oneDecimal(rangeValueAt(*range, y));
    CString altText;
    CMinMax* alt = r.slot->minMaxYAlt.resolve();
    CView* altView = m_scrollerBaseYAlt.resolve();
    if (alt && altView && altView->area()) {
        double yAlt;
        if (!point) {
            double ax = 0.0;
            altView->getMousePos(ax, yAlt, false, true);
        } else {
            // The point's height in this surface is shifted by the difference of the two areas'
            // tops: if this area starts at 40 and the other at 30, 10 is added.
            yAlt = (1.0 - point->y) * r.height + r.top + (r.own.y - altView->area()->totalRect().y);
        }
        const double h = altView->area()->totalRect().height;
        const double span = h - 1.0;
        // A view one pixel high has a span of 0, so the range's minimum is taken instead of
        // dividing. With height 101 and yAlt 25 the fraction is 1 - 25 / 100 = 0.75.
        double u = std::fabs(span) <= kDoubleEpsilon * (std::fabs(span) + 1.0) ? 0.0 : 1.0 - yAlt / span;
        altText = oneDecimal(rangeValueAt(*alt, clamp01(u)));
    }
    // Gain text appears if switched on, or while Ctrl is held in a view that has window data. The
    // alternate text below does not depend on this.
    const bool showGain = m_isGainShown || (windowSharedData() && getInputState().isCtrl);
    const CString shown = showGain ? gainText : CString();
    KEL_TRY_IN(setAttr(CString("curpos-y"), shown, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("curpos-y-opacity"), shown.isEmpty() ? 0.0 : 1.0, true), getFullName());
    KEL_TRY_IN(setAttr(CString("curpos-y-alt"), altText, true), getFullName());
    return nullptr;
}

// Serves two roles: kBw selects the bandwidth, and any other role is treated as dynamics. Without
// a described point or a bridge the text is empty and its opacity 0, which clears what was shown
// before.
CError* CControlSurfaceEvents::exportBandValue(const CReadout& r, int32_t role) {
    const bool bw = role == CControlSurfaceLayerSlot::kBw;
    CString text;
    CUIParam* p = r.slot->params[role];
    if (r.point && p && p->bridge())
        p->bridge()->normToText(text, 0, kNormal, bw ? r.point->bw : r.point->dyn);
    KEL_TRY_IN(setAttr(CString(bw ? "curpos-bw" : "curpos-dyn"), text, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString(bw ? "curpos-bw-opacity" : "curpos-dyn-opacity"),
                             text.isEmpty() ? 0.0 : 1.0, true),
               getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::publishReadoutState(const CReadout& r, const CPointId& current) {
    // The box sits where it does not cover the pointer, unless the definitions fix it at the top.
    const CLayoutRect& own = r.own;
    const bool atBottom = getAttrString("curpos-alignment") == CString("bottom");
    const char* alignment = nullptr;
    if (m_isReadoutPositionFixed) {
        if (atBottom) alignment = "top";
    } else if (r.hasGainHeight) {
        // The box moves only when the gain line comes within 30 pixels of the edge it occupies.
        // With the area at 0 and 400 high, a gain height of 0.05 gives b = 380, past 370, so a
        // bottom box goes to the top. Elsewhere nothing is written and the box stays, so it does
        // not flicker between edges.
        const double b = own.y + (1.0 - r.gainY) * own.height;
        if (atBottom && b > own.y + own.height - 30.0)
            alignment = "top";
        else if (!atBottom && b < own.y + 30.0)
            alignment = "bottom";
    }
    if (alignment) KEL_TRY_IN(setAttr(CString("curpos-alignment"), CString(alignment), true), getFullName());

    KEL_TRY_IN(setAttrInt(CString("curpos-hide-labels"), r.absent ? 1 : 0, true), getFullName());
    KEL_TRY_IN(setAttrInt(CString("curpos-hide-spectrum"), r.absent ? 1 : 0, true), getFullName());
    bool present = false;
    if (isValid(current)) {
        int32_t count = 0, maximum = 0;
        KEL_TRY_IN(getPointCount(current.layer, count, maximum, -1), getFullName());
        present = current.point < count;
    }
    const int32_t currentLayer = modelState().currentLayer;
    // The two value groups exclude each other: a current band on the current layer shows the
    // first, one on another layer the second. With no band present both are hidden.
    KEL_TRY_IN(
        setAttrInt(CString("curpos-hide-values"), present && current.layer == currentLayer ? 0 : 1, true),
        getFullName());
    KEL_TRY_IN(
        setAttrInt(CString("curpos-hide-td-values"), present && current.layer != currentLayer ? 0 : 1, true),
        getFullName());
    if (present) {
        for (const CControlSurfaceDrawnPoint& drawn : drawnPoints()) {
            if (!(drawn.id == current)) continue;
            CString colour = drawn.colorName;
            // Colourised bands take their hue from the drawn x as a fraction of the area's width.
            // Points that are off, or an area without width, keep the named colour.
            if (isColorizedBands() && own.width > 0.0 && !drawn.off) {
                double rgb[3];
                hueToRGB((drawn.screen[0] - own.x) / own.width, rgb[0], rgb[1], rgb[2]);
                int32_t red = 0, green = 0, blue = 0;
                colorToBytes(rgb, red, green, blue);
                // Eight bytes hold the hash, six hex digits and the terminator exactly.
                char text[8];
                std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(red), unsigned(green),
                              unsigned(blue));
                colour = CString(text);
            }
            KEL_TRY_IN(setAttr(CString("curpos-active-color"), colour, true), getFullName());
            break;
        }
    }
    if (CUIParam* hoverParam = r.slot->params[CControlSurfaceLayerSlot::kHover]) {
        const double wanted = r.readout.isNone() ? 0.0 : double(r.readout.point + 1);
        // Writes only on a change, so repeated updates over one point do not set the parameter
        // again. Numbers start at 1: point 4 is written as 5, and 0 means none.
        if (hoverParam->getValue(0).v[0] != wanted) {
            CUIValue value;
            value.v[0] = wanted;
            hoverParam->setValue(0, -1, value);
        }
    }
    return nullptr;
}

// A negative index means there is no such rectangle. A line that was not computed gets thickness
// 0, which hides the one left from an earlier update.
void CControlSurfaceEvents::placeCrosshair(const CReadout& r) {
    const int32_t vRect = m_drawRects[1], hRect = m_drawRects[2];
    if (vRect >= 0) setDrawRect(vRect, r.lineX, 0.0, r.hasV ? 1.0 : 0.0, r.own.height);
    if (hRect >= 0) setDrawRect(hRect, 0.0, r.lineY, r.own.width, r.hasH ? 1.0 : 0.0);
}

} // namespace kel
