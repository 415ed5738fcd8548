// The cursor readout: frequency with its note name and cents, gain, bandwidth, dynamics and the
// spectrum level under the pointer (or at the point being edited), published as "curpos-..."
// attributes that the definitions copy onto label views, and the two crosshair lines.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Other/CColor.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"

#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kel {

namespace {

constexpr const char* kSource = "UI/Controls/CControlSurfaceEvents";

constexpr double kSemitonesPerNepers = 17.312340490667562; // 12 / ln 2
constexpr double kEpsilon = 2.2204461e-16;
constexpr int32_t kNormal = CAudioParamConverter::kModeNormal;

double roundAwayD(double v) {
    return v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The value of a range at a display fraction: the range's power undone, then its law.
double rangeValueAt(const CMinMax& range, double fraction) {
    const double m = range.minValue, M = range.maxValue, p = range.scalePower;
    double v = fraction;
    if (std::fabs(p - 1.0) > kEpsilon * (std::fabs(p) + 1.0)) v = std::pow(fraction, 1.0 / p);
    if (!range.isLog) return m + (M - m) * v;
    if (m <= 0.0 || M <= 0.0) return m;
    return std::exp(std::log(m) + std::log(M / m) * v);
}

// A number with exactly one decimal, rounded half away from zero.
CString oneDecimal(double value) {
    const double tenths = roundAwayD(value * 10.0);
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
    return CString(text);
}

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

void freqToNoteName(std::string& text, int32_t& cents, double frequency) {
    text.clear();
    cents = 0;
    // No note below or at 0 Hz: the logarithm would be -infinity and no integer holds it.
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return;
    const double s = std::log(frequency / 440.0) * kSemitonesPerNepers;
    const int64_t a = int64_t(roundAwayD(s));
    const int64_t i = a >= 0 ? a % 12 : ((a + 1) % 12) + 11;
    static const char kLetters[] = "AABCCDDEFFGG";
    static const char kSharps[] = " #  # #  # #";
    text.push_back(kLetters[i]);
    if (kSharps[i] == '#') text.push_back('#');
    const int64_t octave = a < 0 ? (a - 2) / 12 + 4 : (a + 9) / 12 + 4;
    text += std::to_string(octave);
    cents = int32_t(roundAwayD((s - double(a)) * 100.0));
}

void colorToBytes(const double rgb[3], int32_t& r, int32_t& g, int32_t& b) {
    int32_t* out[3] = {&r, &g, &b};
    for (int32_t c = 0; c < 3; ++c) *out[c] = int32_t(roundAwayD(255.0 * clamp01(rgb[c])));
}

bool CControlSurfaceEvents::pressedPointPos(double out[2]) {
    const CControlSurfaceHitMap& hits = hitMap();
    const CControlSurfaceGesture& g = gesture();
    if (g.pressedSegment >= 0 && size_t(g.pressedSegment) < hits.segments.size()) {
        const int32_t end = hits.segments[size_t(g.pressedSegment)].second;
        if (end >= 0 && size_t(end) < hits.pointHits.size()) {
            const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect{};
            out[0] = hits.pointHits[size_t(end)].x - origin.x;
            out[1] = hits.pointHits[size_t(end)].y - origin.y;
            return true;
        }
    }
    const CControlSurfacePoint* p = isValid(g.pressedPoint) ? getPointState(g.pressedPoint) : nullptr;
    if (!p) return false;
    out[0] = (hits.plotSize[0] - 1.0) * p->x + hits.plotOrigin[0];
    out[1] = (1.0 - (modelState().gluedValid ? p->curveY : p->y)) * hits.plotSize[1] + hits.plotOrigin[1];
    return true;
}

CError* CControlSurfaceEvents::updateCursorReadout() {
    const CControlSurfaceHitMap& hits = hitMap();
    const CControlSurfaceGesture& g = gesture();
    const CControlSurfaceDrawState& draw = drawState();
    const int32_t vRect = m_drawRects[1], hRect = m_drawRects[2];
    const CLayoutRect own = area() ? area()->totalRect() : CLayoutRect{};
    // Each line is placed at the end, empty when this update did not compute it.
    bool hasV = false, hasH = false;
    double lineX = 0.0, lineY = 0.0;
    auto placeCrosshair = [&]() {
        if (vRect >= 0) setDrawRect(vRect, lineX, 0.0, hasV ? 1.0 : 0.0, own.height);
        if (hRect >= 0) setDrawRect(hRect, 0.0, lineY, own.width, hasH ? 1.0 : 0.0);
    };
    if (!(m_isExportX || m_isExportY || m_isExportBw || m_isExportDyn) || layerCount() == 0) {
        placeCrosshair();
        return nullptr;
    }
    const double left = hits.plotOrigin[0], top = hits.plotOrigin[1];
    const double Wp = std::max(1.1, hits.plotSize[0]);
    double Hp = std::max(1.1, hits.plotSize[1]) - 1.0;
    double pos[2] = {0.0, 0.0};
    getMousePos(pos[0], pos[1], false, true);
    const bool absent = g.mouseOutside || g.panActive;

    if (g.pressedSegment >= 0) {
        double pressed[2];
        if (pressedPointPos(pressed)) {
            pos[0] = pressed[0];
            pos[1] = pressed[1];
            Hp += 1.0;
        }
    } else if (hover().hoveredSegment >= 0 && size_t(hover().hoveredSegment) < hits.segments.size()) {
        const auto [ia, ib] = hits.segments[size_t(hover().hoveredSegment)];
        if (ia >= 0 && ib >= 0 && size_t(ia) < hits.pointHits.size() && size_t(ib) < hits.pointHits.size()) {
            // Hit records are window pixels; the position here is the surface's own.
            const double a[2] = {hits.pointHits[size_t(ia)].x - own.x, hits.pointHits[size_t(ia)].y - own.y};
            const double b[2] = {hits.pointHits[size_t(ib)].x - own.x, hits.pointHits[size_t(ib)].y - own.y};
            double foot[2];
            distanceToSegment(pos, a, b, foot, false);
            pos[0] = foot[0];
            pos[1] = foot[1];
        }
    }

    CPointId readout;
    if (m_sweep && m_sweep->isRunning()) {
        readout = m_sweep->currentSweepPoint();
    } else {
        if (!hover().hoveredPoint.isNone())
            readout = hover().hoveredPoint;
        else if (m_pointDrag.isActive && !draw.rubberBand && selection())
            readout = selection()->getCurrentBand();
    }
    CControlSurfacePoint* point = isValid(readout) ? getPointState(readout) : nullptr;
    if (!point) readout = CPointId{};
    const int32_t slotIndex = point ? readout.layer : modelState().currentLayer;
    CControlSurfaceLayerSlot* slot = layer(slotIndex);
    if (!slot) {
        placeCrosshair();
        return nullptr;
    }
    using S = CControlSurfaceLayerSlot;
    CUIParam* xy = slot->params[S::kXY];

    if (!absent) {
        bool suppress = false;
        if (m_isExportX)
            suppress = isBridgedAndInactive(xy) || isBridgedAndInactive(slot->params[S::kX]) ||
                       hasInactiveWatched(slot->minMaxX.resolve());
        if (m_isExportY && !suppress) {
            CUIParam* y = slot->params[S::kY];
            suppress = isBridgedAndInactive(xy) || hasInactiveWatched(slot->minMaxY.resolve()) ||
                       hasInactiveWatched(slot->minMaxYAlt.resolve()) ||
                       (y && !y->bridge() && !y->isActive());
        }
        if (m_isExportBw && point && !suppress)
            suppress = slot->params[S::kBw] && !slot->params[S::kBw]->isActive();
        if (suppress) {
            for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values",
                                     "curpos-hide-td-values"})
                KEL_TRY_IN(setAttrInt(CString(name), 1, true), getFullName());
            placeCrosshair();
            return nullptr;
        }
    }

    const bool hasMarker = hover().addBandMarker[0] != 0.0 || hover().addBandMarker[1] != 0.0;
    if (m_isExportX && !absent) {
        double x;
        if (point)
            x = clamp01(point->x);
        else if (hasMarker)
            x = hover().addBandMarker[0];
        else
            x = clamp01((pos[0] - left) / (Wp - 1.0));
        hasV = true;
        lineX = (Wp - 1.0) * x + left;
        CString freqText;
        double frequency = 1.0;
        if (CMinMax* range = slot->minMaxX.resolve()) {
            frequency = rangeValueAt(*range, x);
            CUIParam* source = xy ? xy : slot->params[S::kX];
            if (source && source->bridge())
                source->bridge()->valueToText(freqText, 0, kNormal, frequency);
            else
                freqText = CAudioParamConverterFreq::formatFrequency(kNormal, frequency);
        }
        std::string note;
        int32_t cents = 0;
        freqToNoteName(note, cents, frequency);
        KEL_TRY_IN(setAttr(CString("curpos-x"), freqText, true), getFullName());
        KEL_TRY_IN(setAttr(CString("curpos-note"), CString(note.c_str()), true), getFullName());
        const std::string centsText = note.empty() ? std::string() : std::to_string(cents);
        KEL_TRY_IN(setAttr(CString("curpos-detune"), CString(centsText.c_str()), true), getFullName());
    }

    CControlSurfaceSelection* sel = selection();
    const CPointId current = sel ? sel->getCurrentBand() : CPointId{};
    if (const CControlSurfacePoint* p = isValid(current) ? getPointState(current) : nullptr)
        KEL_TRY_IN(setAttrDouble(CString("curpos-x-norm"), clamp01(p->x), true), getFullName());

    bool hasGainHeight = false;
    double gainY = 0.0;
    if (m_isExportY && !absent) {
        double y;
        if (!point)
            y = hasMarker ? hover().addBandMarker[1] : clamp01(1.0 - (pos[1] - top) / Hp);
        else
            y = modelState().gluedValid ? point->curveY : point->y;
        hasGainHeight = true;
        gainY = y;
        hasH = true;
        lineY = point && point->kind == 3 ? top + Hp - 15.0 * hits.pixelScale : (1.0 - y) * Hp + top;
        const double norm = displayToNorm(true, slotIndex, y);
        CString gainText;
        CUIParam* yParam = slot->params[S::kY];
        if (xy && xy->bridge())
            xy->bridge()->normToText(gainText, 1, kNormal, norm);
        else if (yParam && yParam->bridge())
            yParam->bridge()->normToText(gainText, 0, kNormal, norm);
        else if (CMinMax* range = slot->minMaxY.resolve())
            gainText = oneDecimal(rangeValueAt(*range, y));
        CString altText;
        CMinMax* alt = slot->minMaxYAlt.resolve();
        CView* altView = m_scrollerBaseYAlt.resolve();
        if (alt && altView && altView->area()) {
            double yAlt;
            if (!point) {
                double ax = 0.0;
                altView->getMousePos(ax, yAlt, false, true);
            } else {
                yAlt = (1.0 - point->y) * Hp + top + (own.y - altView->area()->totalRect().y);
            }
            const double h = altView->area()->totalRect().height;
            const double span = h - 1.0;
            double u = std::fabs(span) <= kEpsilon * (std::fabs(span) + 1.0) ? 0.0 : 1.0 - yAlt / span;
            altText = oneDecimal(rangeValueAt(*alt, clamp01(u)));
        }
        const bool showGain = m_isGainShown || (windowSharedData() && getInputState().isCtrl);
        const CString shown = showGain ? gainText : CString();
        KEL_TRY_IN(setAttr(CString("curpos-y"), shown, true), getFullName());
        KEL_TRY_IN(setAttrDouble(CString("curpos-y-opacity"), shown.isEmpty() ? 0.0 : 1.0, true),
                   getFullName());
        KEL_TRY_IN(setAttr(CString("curpos-y-alt"), altText, true), getFullName());
    }

    const struct {
        bool exported;
        int32_t role;
        const char* text;
        const char* opacity;
    } kValues[2] = {{m_isExportBw, S::kBw, "curpos-bw", "curpos-bw-opacity"},
                    {m_isExportDyn, S::kDyn, "curpos-dyn", "curpos-dyn-opacity"}};
    for (const auto& v : kValues) {
        if (!v.exported || absent) continue;
        CString text;
        CUIParam* p = slot->params[v.role];
        if (point && p && p->bridge())
            p->bridge()->normToText(text, 0, kNormal, v.role == S::kBw ? point->bw : point->dyn);
        KEL_TRY_IN(setAttr(CString(v.text), text, true), getFullName());
        KEL_TRY_IN(setAttrDouble(CString(v.opacity), text.isEmpty() ? 0.0 : 1.0, true), getFullName());
    }

    // The box sits where it does not cover the pointer, unless the definitions fix it at the top.
    const bool atBottom = getAttrString("curpos-alignment") == CString("bottom");
    const char* alignment = nullptr;
    if (m_isReadoutPositionFixed) {
        if (atBottom) alignment = "top";
    } else if (hasGainHeight) {
        const double b = own.y + (1.0 - gainY) * own.height;
        if (atBottom && b > own.y + own.height - 30.0)
            alignment = "top";
        else if (!atBottom && b < own.y + 30.0)
            alignment = "bottom";
    }
    if (alignment) KEL_TRY_IN(setAttr(CString("curpos-alignment"), CString(alignment), true), getFullName());

    KEL_TRY_IN(setAttrInt(CString("curpos-hide-labels"), absent ? 1 : 0, true), getFullName());
    KEL_TRY_IN(setAttrInt(CString("curpos-hide-spectrum"), absent ? 1 : 0, true), getFullName());
    bool present = false;
    if (isValid(current)) {
        int32_t count = 0, maximum = 0;
        KEL_TRY_IN(getPointCount(current.layer, count, maximum, -1), getFullName());
        present = current.point < count;
    }
    KEL_TRY_IN(setAttrInt(CString("curpos-hide-values"),
                          present && current.layer == modelState().currentLayer ? 0 : 1, true),
               getFullName());
    KEL_TRY_IN(setAttrInt(CString("curpos-hide-td-values"),
                          present && current.layer != modelState().currentLayer ? 0 : 1, true),
               getFullName());
    if (present) {
        for (const CControlSurfaceDrawnPoint& drawn : drawnPoints()) {
            if (!(drawn.id == current)) continue;
            CString colour = drawn.colorName;
            if (isColorizedBands() && own.width > 0.0 && !drawn.off) {
                double rgb[3];
                hueToRGB((drawn.screen[0] - own.x) / own.width, rgb[0], rgb[1], rgb[2]);
                int32_t r = 0, g = 0, b = 0;
                colorToBytes(rgb, r, g, b);
                char text[8];
                std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(r), unsigned(g), unsigned(b));
                colour = CString(text);
            }
            KEL_TRY_IN(setAttr(CString("curpos-active-color"), colour, true), getFullName());
            break;
        }
    }
    if (CUIParam* hover = slot->params[S::kHover]) {
        const double wanted = readout.isNone() ? 0.0 : double(readout.point + 1);
        if (hover->getValue(0).v[0] != wanted) {
            CUIValue value;
            value.v[0] = wanted;
            hover->setValue(0, -1, value);
        }
    }
    placeCrosshair();
    return nullptr;
}

} // namespace kel
