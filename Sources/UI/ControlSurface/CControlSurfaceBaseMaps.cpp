// The control surface's coordinate maps (display fractions <-> normalised parameter values) and
// its point queries: records, counts, picking in pixels, and the positions that follow the
// response curve.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelMath.h"
#include "Other/CColor.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

// Converts between parameter values and plot fractions, and answers which point, segment or curve
// position belongs to a mouse position. The two maps share one chain through the parameter's
// display value, so a change to one must be mirrored in the other. Picking works on the
// window-pixel records in m_hitMap, while point records in the layers hold fractions. Curve
// following writes curveY and weight into those records and sets m_state.gluedValid, after which
// the geometry is rebuilt and the add-band marker is placed. Hover state in m_hover is shared with
// the mouse-move update, which calls the search and the marker from here.
#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

namespace {

// The tolerance scales with v itself, so a tiny non-zero difference still counts as non-zero; this
// guards a division by exact zero and is no closeness test.
bool isZero(double v) {
    return std::fabs(v) <= std::fabs(v) * kDoubleEpsilon;
}
bool isUnitPower(double power) {
    return std::fabs(power - 1.0) <= (std::fabs(power) + 1.0) * kDoubleEpsilon;
}
bool nearlyEqual(double a, double b) {
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kDoubleEpsilon;
}
} // namespace

// The parameter of an axis: the xy parameter (component 0 or 1) when bound, else x or y.
static CUIParam* axisParam(CControlSurfaceLayerSlot* slot, bool isY, int32_t& component) {
    if (CUIParam* xy = slot->params[CControlSurfaceLayerSlot::kXY]) {
        component = isY ? 1 : 0;
        return xy;
    }
    component = 0;
    return slot->params[isY ? CControlSurfaceLayerSlot::kY : CControlSurfaceLayerSlot::kX];
}

// Goes from norm to a display value v within the parameter's own limits, then to v's place in the
// axis range. With a linear parameter of -30..30 on a range of -15..15, norm 0.75 gives v = 15 and
// fraction 1.0, while norm 1.0 gives 1.5: the result is not clamped. Without a layer, range or
// parameter, norm comes back unchanged.
double CControlSurfaceBase::normToDisplay(bool isY, int32_t index, double norm) {
    if (m_isSimpleXYMode && m_isSimpleXYIgnoreMinMax) return norm;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return norm;
    CMinMax* range = (isY ? slot->minMaxY : slot->minMaxX).resolve();
    int32_t component = 0;
    CUIParam* p = axisParam(slot, isY, component);
    if (!range || !p) return norm;
    const double lo = p->normToDisplay(component, 0.0);
    const double hi = p->normToDisplay(component, 1.0);
    double v;
    if (!range->isLog) {
        v = lo + (hi - lo) * norm;
    } else {
        // Interpolates in the logarithm, so equal steps of norm are equal ratios; that needs both
        // limits above zero, otherwise v stays at lo.
        v = lo > 0 && hi > 0 ? std::exp(std::log(hi / lo) * norm + std::log(lo)) : lo;
    }
    const double min = range->minValue, max = range->maxValue;
    double f;
    if (!range->isLog) {
        f = isZero(max - min) ? 0.0 : (v - min) / (max - min);
    } else {
        f = min > 0 && max > 0 ? std::log(v / min) / std::log(max / min) : 0.0;
    }
    const double power = range->scalePower;
    if (isUnitPower(power)) return f;
    // A negative base with a fractional exponent has no real power, so positions below the range
    // collapse to 0 here, though they pass through unchanged when the power is 1.
    return f < 0 ? 0.0 : std::pow(f, power);
}

// Undoes normToDisplay step by step in reverse: power, axis range, then parameter limits. With
// power 0.5, a linear range of 0..100 and a parameter of 0..200, fraction 0.25 becomes 0.0625, v =
// 6.25 and norm 0.03125.
double CControlSurfaceBase::displayToNorm(bool isY, int32_t index, double fraction) {
    if (m_isSimpleXYMode && m_isSimpleXYIgnoreMinMax) return fraction;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return fraction;
    CMinMax* range = (isY ? slot->minMaxY : slot->minMaxX).resolve();
    int32_t component = 0;
    CUIParam* p = axisParam(slot, isY, component);
    if (!range || !p) return fraction;
    const double lo = p->normToDisplay(component, 0.0);
    const double hi = p->normToDisplay(component, 1.0);
    const double min = range->minValue, max = range->maxValue;
    double v = min;
    if (!range->isLog || (min > 0 && max > 0)) {
        if (!isUnitPower(range->scalePower)) fraction = std::pow(fraction, 1.0 / range->scalePower);
        v = !range->isLog ? min + (max - min) * fraction
                          : std::exp(std::log(max / min) * fraction + std::log(min));
    }
    if (!range->isLog) return isZero(hi - lo) ? 0.0 : (v - lo) / (hi - lo);
    return lo > 0 && hi > 0 ? std::log(v / lo) / std::log(hi / lo) : 0.0;
}

bool CControlSurfaceBase::isValid(const CPointId& id) const {
    const CControlSurfaceLayerSlot* slot = layer(id.layer);
    return slot && id.point >= 0 && id.point < slot->pointCount;
}

// isValid has ruled out a missing layer and an index outside pointCount, so m_layers can be
// indexed directly. Callers must handle nullptr.
CControlSurfacePoint* CControlSurfaceBase::getPointState(const CPointId& id) {
    return isValid(id) ? m_layers[size_t(id.layer)]->pointAt(id.point) : nullptr;
}

// Bounds the index by recordCount, not by pointCount as getPointState does. A missing record
// yields 0.0, which a caller can't tell from a point at the left edge.
double CControlSurfaceBase::getPointX(int32_t point) {
    CControlSurfaceLayerSlot* slot = layer(m_state.currentLayer);
    if (!slot || point < 0 || point >= slot->recordCount()) return 0.0;
    return std::clamp(slot->pointAt(point)->x, 0.0, 1.0);
}

// Returns -1 when the layer has no filter mode parameter, which keeps that case apart from mode 0,
// the one updateSelectedBands leaves out.
int32_t CControlSurfaceBase::getPointFilterMode(const CPointId& id) {
    CControlSurfaceLayerSlot* slot = layer(id.layer);
    CUIParam* mode = slot ? slot->params[CControlSurfaceLayerSlot::kFilterMode] : nullptr;
    if (!mode) return -1;
    return roundHalfAway(mode->getValue(id.point).v[0]);
}

// A missing layer is not an error and reports zero for both numbers. A missing count parameter is
// an error outside simple XY mode; within it, the first bound position parameter supplies the
// count, and a negative group means that parameter's current group.
CError* CControlSurfaceBase::getPointCount(int32_t index, int32_t& count, int32_t& maximum, int32_t group) {
    count = maximum = 0;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return nullptr;
    if (CUIParam* p = slot->params[CControlSurfaceLayerSlot::kCount]) {
        count = roundHalfAway(p->getValue(0, group).v[0]);
        maximum = roundHalfAway(p->getMaxValue(0));
        return nullptr;
    }
    if (!m_isSimpleXYMode)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("UIParamCount not defined."));
    for (int32_t role :
         {CControlSurfaceLayerSlot::kXY, CControlSurfaceLayerSlot::kX, CControlSurfaceLayerSlot::kY}) {
        if (CUIParam* p = slot->params[role]) {
            count = p->getElementCount(group < 0 ? p->currentGroup() : group);
            maximum = 999;
            return nullptr;
        }
    }
    return nullptr;
}

int32_t CControlSurfaceBase::getLayerGroup(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return -1;
    for (int32_t role :
         {CControlSurfaceLayerSlot::kX, CControlSurfaceLayerSlot::kY, CControlSurfaceLayerSlot::kXY})
        if (CUIParam* p = slot->params[role]) return p->currentGroup();
    return -1;
}

// Returns true only when the list changed, and only then is previous overwritten with the old
// list. The comparison includes order, so {1, 2} becoming {2, 1} counts as a change.
bool CControlSurfaceBase::updateSelectedBands(int32_t extra, std::vector<int32_t>& list,
                                              std::vector<int32_t>& previous) {
    if (!m_selection) return false;
    std::vector<int32_t> fresh;
    CControlSurfaceLayerSlot* slot = layer(m_state.currentLayer);
    const bool hasMode = slot && slot->params[CControlSurfaceLayerSlot::kFilterMode];
    for (const CPointId& id : m_selection->selected()) {
        if (id.layer != m_state.currentLayer) continue;
        if (hasMode && getPointFilterMode(id) == 0) continue;
        fresh.push_back(id.point);
    }
    // The extra band is added without the layer and filter mode tests above, and only if it isn't
    // listed yet.
    if (extra >= 0 && std::find(fresh.begin(), fresh.end(), extra) == fresh.end()) fresh.push_back(extra);
    if (fresh == list) return false;
    previous = list;
    list = fresh;
    return true;
}

// Returns an index into m_hitMap.pointHits, not a point number, or -1. maxDist is multiplied by
// the pixel scale: 12 at scale 2 reaches just under 24 window pixels. With xOnly the hit
// rectangles are ignored, as they are with anywhere.
int32_t CControlSurfaceBase::findNearestPoint(bool onlyEditable, bool xOnly, bool anywhere, double x,
                                              double y, double maxDist) {
    // Hit records are window pixels; the position is the surface's own.
    const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect();
    x += origin.x;
    y += origin.y;
    double best = maxDist * m_hitMap.pixelScale;
    int32_t result = -1;
    for (int32_t i = int32_t(m_hitMap.pointHits.size()) - 1; i >= 0; --i) {
        const CPointHit& hit = m_hitMap.pointHits[size_t(i)];
        if (onlyEditable) {
            const CControlSurfaceLayerSlot* slot = layer(hit.id.layer);
            if (!slot || !slot->editable || slot->inactive || slot->pointsHidden) continue;
        }
        double distance;
        if (xOnly) {
            distance = std::fabs(hit.x - x);
        } else {
            if (!anywhere &&
                (x < hit.left || y < hit.top || x >= hit.left + hit.width || y >= hit.top + hit.height))
                continue;
            distance = std::hypot(x - hit.x, y - hit.y);
        }
        // Strictly nearer only: walking from the end, the later record keeps a tie.
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}

// Projects p on the segment and measures to that foot: for a = (0,0), b = (10,0), p = (4,3), t is
// 40 of 100, the foot is (4,0) and the distance 3. With excludeEnds, a p too near either end
// returns 1e10 and leaves foot unwritten.
double CControlSurfaceBase::distanceToSegment(const double p[2], const double a[2], const double b[2],
                                              double* foot, bool excludeEnds) {
    const double r = m_minDistToSegmentVertex * m_hitMap.pixelScale;
    if (excludeEnds) {
        const double da = (p[0] - a[0]) * (p[0] - a[0]) + (p[1] - a[1]) * (p[1] - a[1]);
        const double db = (p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]);
        if (da < r * r || db < r * r) return 1e10;
    }
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double t = (p[0] - a[0]) * ex + (p[1] - a[1]) * ey;
    const double length2 = ex * ex + ey * ey;
    double nx, ny;
    // Taking this branch at t = 0 also catches a segment of no length, which would otherwise
    // divide by zero below; it is measured as the point a, whereas hitTestSegment rejects it.
    if (t <= 0 || isZero(t)) {
        nx = a[0];
        ny = a[1];
    } else if (t >= length2) {
        nx = b[0];
        ny = b[1];
    } else {
        nx = a[0] + t / length2 * ex;
        ny = a[1] + t / length2 * ey;
    }
    if (foot) {
        foot[0] = nx;
        foot[1] = ny;
    }
    return std::hypot(p[0] - nx, p[1] - ny);
}

int32_t CControlSurfaceBase::findSegmentAt(bool onlyEditable, double x, double y) {
    // One rule for every segment search: the same frames, ends and zero-length segments as the
    // hover's.
    return hitTestSegment(onlyEditable, x, y);
}

// The tolerance is relative, so a move between zero and any ordinary fraction counts as a change;
// the marker relies on this when it appears or vanishes.
bool CControlSurfaceBase::isPositionChanged(const double p[2], const double q[2]) {
    return !nearlyEqual(p[0], q[0]) || !nearlyEqual(p[1], q[1]);
}

double CControlSurfaceBase::clampX(double x) const {
    return m_state.gluedValid ? x : std::clamp(x, 0.0, 1.0);
}

// Falls from 1 on a flat curve to about 0.56 at a slope of 3, where the cap holds it; the sign of
// the slope doesn't matter.
double CControlSurfaceBase::slopeWeight(double s) {
    s = std::min(3.0, std::fabs(s));
    return std::sqrt(1.0 / std::sqrt(s * s + 1.0));
}

CResponseCurveSource* CControlSurfaceBase::curveSource() {
    return dynamic_cast<CResponseCurveSource*>(m_graph.resolve());
}

// The marker comes second because it is tested against m_hitMap, and the glued update ends by
// rebuilding the geometry. An error there leaves the marker as it was.
CError* CControlSurfaceBase::updateCurveFollowers() {
    KEL_TRY_IN(updateGluedPoints(), getFullName());
    updateAddBandMarker();
    return nullptr;
}

CError* CControlSurfaceBase::updateGluedPoints() {
    CControlSurfaceLayerSlot* slot = layer(m_state.currentLayer);
    CResponseCurveSource* graph = curveSource();
    if (!getAttrBool("is-glued-mode") || m_isSimpleXYMode || !slot || !graph) return nullptr;
    const double dx = 1.0 / m_hitMap.plotSize[0];
    const double height = m_hitMap.plotSize[1];
    for (int32_t i = 0; i < slot->pointCount; ++i) {
        CControlSurfacePoint* point = slot->pointAt(i);
        double curveY = 0.0;
        // If the curve gives no value here, the point keeps its earlier curveY.
        if (graph->curveValueAt(point->paramX, -1, curveY)) point->curveY = curveY;
        double yl = 0.0, yr = 0.0;
        point->weight = 1.0;
        // Samples one pixel to either side, so the difference in pixels over 2 is the slope. On a
        // plot 200 high, 0.50 and 0.52 give 4 / 2 = 2 and a weight near 0.67. If either sample
        // fails, the weight stays 1.
        if (graph->curveValueAt(point->paramX - dx, i, yl) && graph->curveValueAt(point->paramX + dx, i, yr))
            point->weight = slopeWeight((yr * height - yl * height) / 2.0);
    }
    // From here on clampX stops limiting x, and getReadoutAnchor takes a pressed point's height
    // from curveY instead of y.
    m_state.gluedValid = true;
    KEL_TRY_IN(rebuildGeometry(), getFullName());
    KEL_TRY_IN(updateLayout(), getFullName());
    return nullptr;
}

void CControlSurfaceBase::updateAddBandMarker() {
    const double before[2] = {m_hover.addBandMarker[0], m_hover.addBandMarker[1]};
    clearAddBandMarker();
    CGlobalSettings* settings = m_globalSettings.resolve();
    CControlSurfaceLayerSlot* slot = layer(m_state.currentLayer);
    CResponseCurveSource* graph = curveSource();
    // The plot size tests also protect the divisions below, and the graph and slot tests the
    // pointer uses.
    const bool allowed = settings && settings->isCurveDragAddsPoints && m_isSnapAddBand &&
                         m_hitMap.plotSize[0] >= 1.0 && m_hitMap.plotSize[1] >= 1.0 &&
                         m_hover.hoveredPoints.empty() && m_gesture.pressedPoint.isNone() && graph &&
                         !m_gesture.mouseOutside && !m_gesture.rightButtonHeld && slot && !slot->pointsHidden;
    if (allowed) {
        double mx = 0.0, my = 0.0;
        (void)getMousePos(mx, my, false, true);
        double x = 0.0, y = 0.0;
        graph->nearestCurvePoint(mx, my, m_isSnapAddBandToCurrent, 12.0, x, y);
        // Both coordinates still at zero is read as no curve point found. The marker is also
        // withheld near an editable point, whatever its hit rectangle, so it doesn't compete with
        // a point that can be grabbed.
        if ((x != 0.0 || y != 0.0) && findNearestPoint(true, false, true, x, y, 12.0) < 0) {
            m_hover.addBandMarker[0] = x / m_hitMap.plotSize[0];
            // Pixels count downwards and fractions upwards: y = 50 on a plot 200 high gives 0.75.
            m_hover.addBandMarker[1] = 1.0 - y / m_hitMap.plotSize[1];
        }
    }
    if (isPositionChanged(before, m_hover.addBandMarker)) invalidate();
}

void CControlSurfaceBase::updateSliderMarks() {
    if (!getAttrBool("is-slider-mode")) return;
    auto flagsOf = [this](const CPointId& id, bool& hovered, bool& selected) {
        hovered = isHovered(id);
        selected = m_selection && m_selection->contains(id);
    };
    // With equal counts the marks are updated in place, which keeps the rectangles stored by
    // setSliderMarkRect; otherwise the list is built anew and those are dropped.
    if (m_hover.sliderItems.size() == m_hitMap.pointHits.size()) {
        for (CSliderMark& mark : m_hover.sliderItems) {
            CControlSurfacePoint* point = getPointState(mark.id);
            if (!point) continue;
            const bool moved = point->x != mark.x || point->y != mark.y;
            bool hovered = false, selected = false;
            flagsOf(mark.id, hovered, selected);
            if (hovered == mark.hovered && selected == mark.selected && !moved) continue;
            mark.hovered = hovered;
            mark.selected = selected;
            mark.x = point->x;
            mark.y = point->y;
            if (mark.id.point < int32_t(m_hitMap.sliderRects.size())) invalidate();
        }
    } else {
        m_hover.sliderItems.clear();
        for (const CPointHit& hit : m_hitMap.pointHits) {
            CSliderMark mark;
            mark.id = hit.id;
            flagsOf(hit.id, mark.hovered, mark.selected);
            if (CControlSurfacePoint* point = getPointState(hit.id)) {
                mark.x = point->x;
                mark.y = point->y;
            }
            m_hover.sliderItems.push_back(mark);
        }
    }
    requestViewAreaUpdate();
}

} // namespace kel
