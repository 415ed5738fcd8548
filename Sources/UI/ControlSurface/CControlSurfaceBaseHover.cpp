// What lies under the mouse on the control surface and where its readouts go: the hover update of
// every mouse move, the segment hit test and projection, the readout anchor, the rubber band, the
// point labels, the band whose response the graph highlights, and the level difference of two
// spectrum curves at the mouse column.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Spectrum/CSpectrum.h"
#include "UI/Spectrum/CSpectrumContainer.h"
#include "UI/Spectrum/CSpectrumCurve.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <string>

#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

namespace {
constexpr double kFar = 1e10;
// Level of a column that lies outside a curve.
constexpr double kOutsideLevel = -300.0;

bool containsPoint(const double rect[4], double x, double y) {
    return x >= rect[0] && y >= rect[1] && x < rect[0] + rect[2] && y < rect[1] + rect[3];
}

// The level a spectrum view's display curve shows at a column relative to the view's visible
// area; false when the column lies outside the curve.
bool levelAtColumn(const CSpectrumCurve& curve, int32_t column, double& level) {
    if (column < 0 || column >= curve.points.count()) return false;
    const double a = curve.topRow, b = curve.bottomRow;
    if (b == a) return false;
    const double v = curve.points[column].y;
    level = curve.rangeBottom + (curve.rangeTop - curve.rangeBottom) * (b - v) / (b - a);
    return true;
}
} // namespace

bool CControlSurfaceBase::isLayerPickable(int32_t index) const {
    const CControlSurfaceLayerSlot* slot = layer(index);
    return slot && slot->editable && !slot->inactive && !slot->pointsHidden;
}

CError* CControlSurfaceBase::updateHover(bool keepSelection, double x, double y) {
    m_hover.hoveredSegment = -1;
    const int32_t hit = findNearestPoint(true, false, false, x, y, kFar);
    if (hit < 0) {
        m_hover.hoveredPoints.clear();
        m_hover.hoveredPoint = CPointId();
    } else {
        const CPointId id = m_hitMap.pointHits[size_t(hit)].id;
        if (m_selection && !(id == m_selection->getCurrentBand()) && getAttrBool("is-auto-click")) {
            KEL_TRY_IN(togglePopupList(), getFullName());
            if (!keepSelection) {
                if (!m_selection->contains(id)) m_selection->clear(true);
                KEL_TRY_IN(m_selection->selectAt(false, true, false, x, y), getFullName());
            }
        }
        setHoveredPoint(id);
    }
    requestRebuild();
    invalidate();
    if (m_hover.hoveredPoints.empty()) m_hover.hoveredSegment = hitTestSegment(true, x, y);
    m_drawState.hoveredSegmentStale = false;
    m_hover.hoveredSliderMark = CPointId();
    for (const CSliderMark& mark : m_hover.sliderItems) {
        if (containsPoint(mark.rect, x, y)) {
            m_hover.hoveredSliderMark = mark.id;
            break;
        }
    }
    const CPointId& mark = m_hover.hoveredSliderMark;
    if (!m_hover.hoveredPoints.empty() || m_hover.hoveredSegment != -1 ||
        (mark.layer != -1 && mark.point != -1))
        clearAddBandMarker();
    else
        updateAddBandMarker();
    return nullptr;
}

// ----- The hover as the levels above change it -----------------------------------------------

bool CControlSurfaceBase::isHovered(const CPointId& id) const {
    return std::find(m_hover.hoveredPoints.begin(), m_hover.hoveredPoints.end(), id) !=
           m_hover.hoveredPoints.end();
}

void CControlSurfaceBase::clearHoveredPoints() {
    m_hover.hoveredPoints.clear();
    m_hover.hoveredPoint = CPointId();
    requestRebuild();
    invalidate();
}

void CControlSurfaceBase::setHoveredPoint(const CPointId& id) {
    m_hover.hoveredPoints.assign(1, id);
    m_hover.hoveredPoint = id;
}

void CControlSurfaceBase::setHoveredPoints(const std::vector<CPointId>& points) {
    m_hover.hoveredPoints = points;
}

void CControlSurfaceBase::clearHoveredSegment() {
    m_hover.hoveredSegment = -1;
    m_drawState.hoveredSegmentStale = false;
}

void CControlSurfaceBase::clearHoveredSliderMark() {
    m_hover.hoveredSliderMark = CPointId();
}

void CControlSurfaceBase::clearAddBandMarker() {
    m_hover.addBandMarker[0] = m_hover.addBandMarker[1] = 0.0;
}

void CControlSurfaceBase::setSliderMarkRect(size_t i, const double* rect) {
    if (i >= m_hover.sliderItems.size()) return;
    double* out = m_hover.sliderItems[i].rect;
    if (rect)
        std::copy(rect, rect + 4, out);
    else
        std::fill(out, out + 4, 0.0);
}

bool CControlSurfaceBase::takeRebuildRequest() {
    const bool asked = m_state.needsRebuild;
    m_state.needsRebuild = false;
    return asked;
}

int32_t CControlSurfaceBase::hitTestSegment(bool onlyEditable, double x, double y) {
    const std::vector<CPointHit>& pointHits = m_hitMap.pointHits;
    const std::vector<std::pair<int32_t, int32_t>>& segments = m_hitMap.segments;
    if (segments.empty()) return -1;
    const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect();
    const double px = origin.x + x, py = origin.y + y;
    double best = m_maxDistToSegment * m_hitMap.pixelScale;
    const double r = m_minDistToSegmentVertex * m_hitMap.pixelScale;
    int32_t result = -1;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto [from, to] = segments[i];
        if (from < 0 || to < 0 || from >= int32_t(pointHits.size()) || to >= int32_t(pointHits.size()))
            continue;
        const CPointHit& a = pointHits[size_t(from)];
        const CPointHit& b = pointHits[size_t(to)];
        if (onlyEditable && !isLayerPickable(a.id.layer)) continue;
        double distance;
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length2 = ex * ex + ey * ey;
        if (std::hypot(px - a.x, py - a.y) < r || std::hypot(px - b.x, py - b.y) < r) {
            distance = kFar;
        } else if (length2 == 0.0) {
            // A segment of no length is no line to grab (checked before the foot, which would
            // otherwise make it a point).
            distance = kFar;
        } else {
            const double d = (px - a.x) * ex + (py - a.y) * ey;
            if (d <= 0) {
                distance = std::hypot(px - a.x, py - a.y);
            } else if (d >= length2) {
                distance = std::hypot(px - b.x, py - b.y);
            } else {
                const double t = d / length2;
                distance = std::hypot(px - (a.x + t * ex), py - (a.y + t * ey));
            }
        }
        if (best > distance) {
            result = int32_t(i);
            best = distance;
        }
    }
    return result;
}

double CControlSurfaceBase::projectOnSegment(int32_t segment, double foot[2], double x, double y,
                                             double& length) {
    foot[0] = foot[1] = 0.0;
    length = 0.0;
    const std::vector<CPointHit>& pointHits = m_hitMap.pointHits;
    const std::vector<std::pair<int32_t, int32_t>>& segments = m_hitMap.segments;
    if (segment < 0 || segment >= int32_t(segments.size())) return 0.0;
    const auto [from, to] = segments[size_t(segment)];
    if (from < 0 || to < 0 || from >= int32_t(pointHits.size()) || to >= int32_t(pointHits.size()))
        return 0.0;
    const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect();
    const double ax = pointHits[size_t(from)].x - origin.x, ay = pointHits[size_t(from)].y - origin.y;
    const double bx = pointHits[size_t(to)].x - origin.x, by = pointHits[size_t(to)].y - origin.y;
    const double ex = bx - ax, ey = by - ay;
    const double d = (x - ax) * ex + (y - ay) * ey;
    const double length2 = ex * ex + ey * ey;
    // A segment of no length has d = 0, so its foot is its end A.
    if (d <= 0) {
        foot[0] = ax;
        foot[1] = ay;
    } else if (d >= length2) {
        foot[0] = bx;
        foot[1] = by;
    } else {
        foot[0] = ax + d / length2 * ex;
        foot[1] = ay + d / length2 * ey;
    }
    length = std::sqrt(length2);
    if (length < 0.001) return 0.0;
    return std::hypot(foot[0] - ax, foot[1] - ay) / length;
}

bool CControlSurfaceBase::getReadoutAnchor(double position[2]) {
    double fx = 0.0, fy = 0.0;
    const std::vector<CPointId>* ends = m_selection ? &m_selection->segmentEnds() : nullptr;
    const std::vector<CPointHit>& pointHits = m_hitMap.pointHits;
    const std::vector<std::pair<int32_t, int32_t>>& segments = m_hitMap.segments;
    const int32_t pressedSegment = m_gesture.pressedSegment;
    if (pressedSegment == -1 || !ends || ends->size() != 2) {
        const CControlSurfacePoint* point = getPointState(m_gesture.pressedPoint);
        if (!point) return false;
        fx = std::clamp(point->x, 0.0, 1.0);
        fy = m_state.gluedValid ? point->curveY : point->y;
    } else {
        const CControlSurfacePoint* s0 = getPointState((*ends)[0]);
        const CControlSurfacePoint* s1 = getPointState((*ends)[1]);
        if (!s0 || !s1) return false;
        double t = m_gesture.pressedSegmentT;
        if (pressedSegment < int32_t(segments.size())) {
            const auto [from, to] = segments[size_t(pressedSegment)];
            const bool known =
                from >= 0 && to >= 0 && from < int32_t(pointHits.size()) && to < int32_t(pointHits.size());
            // The press was measured from the segment's end A: when the selection lists the ends
            // the other way round, count from the other end.
            if (known && !(pointHits[size_t(from)].id == (*ends)[0]) &&
                !(pointHits[size_t(to)].id == (*ends)[1]))
                t = 1.0 - t;
        }
        fx = std::clamp(s0->x + (s1->x - s0->x) * t, 0.0, 1.0);
        fy = s0->y + (s1->y - s0->y) * t;
    }
    const double* plotSize = m_hitMap.plotSize;
    const double* plotOrigin = m_hitMap.plotOrigin;
    position[0] = fx * plotSize[0] + plotOrigin[0];
    position[1] = (1.0 - std::clamp(fy, 0.0, 1.0)) * plotSize[1] + plotOrigin[1];
    return true;
}

bool CControlSurfaceBase::isInSelectionArea(double x, double y) const {
    const double* r = m_drawState.selectionArea;
    double rx = r[0], ry = r[1], w = r[2], h = r[3];
    if (w >= 1e-5 && h >= 1e-5) {
        rx -= 7.0;
        ry -= 7.0;
        w += 14.0;
        h += 14.0;
    }
    return rx <= x && x < rx + w && ry <= y && y < ry + h;
}

int32_t CControlSurfaceBase::findLayerByName(const CString& name) const {
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i]->name == name) return int32_t(i);
    return -1;
}

CString CControlSurfaceBase::getPointLabel(const CPointId& id) {
    if (m_sweep && m_sweep->isSweepPoint(id)) return CString();
    const CControlSurfacePoint* point = getPointState(id);
    if (!point) return CString();
    // A layer bound to no group (-1) counts as below the group limit.
    const int32_t group = getLayerGroup(id.layer);
    if (group >= m_maxPointNumberShownGroups || id.point >= m_maxPointNumberShown) return CString();
    CString label;
    // A digit base counts on in decimal, so that band 10 reads "10" and not the character after
    // '9'; any other base (a letter) is one character, as it always was.
    if (point->labelBase >= '0' && point->labelBase <= '9') {
        const std::string number = std::to_string(point->labelBase - '0' + id.point);
        for (char c : number) label.appendChar(c);
        return label;
    }
    label.appendChar(point->labelBase + id.point);
    return label;
}

CError* CControlSurfaceBase::updateCurrentGraphPoint(bool force) {
    const CPointId& hovered = m_hover.hoveredPoint;
    const CPointId id = hovered.layer != -1 && hovered.point != -1
                            ? hovered
                            : (m_selection ? m_selection->getCurrentBand() : m_state.currentPoint);
    int32_t value = -1;
    const CControlSurfaceLayerSlot* slot = layer(id.layer);
    if (isValid(id) && slot->params[CControlSurfaceLayerSlot::kFilterMode] &&
        (getPointFilterMode(id) > 0 || force))
        value = id.point;
    KEL_TRY_IN(setAttrInt(CString("current-graph-point"), value, true), getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::updateDbDeltaReadout() {
    auto* container = dynamic_cast<CSpectrumContainer*>(m_spectrumContainer.resolve());
    if (!container) return nullptr;
    double opacity = 0.0;
    if (!m_gesture.mouseOutside && !m_gesture.rightButtonHeld) {
        CSpectrum* first = container->mainPrimary();
        CSpectrum* second = container->underlayPrimary();
        if (!second || !second->hasData()) second = container->mainSecondary();
        if (first && first->hasData() && second && second->hasData()) {
            // Each curve holds one value per column of its own view's visible area, which need not
            // start where the surface does (a zoomed or scrolled display): the column is taken
            // from the mouse's window position against each curve's own first column.
            double mx = 0.0, my = 0.0;
            (void)getMousePos(mx, my, false, false);
            double levels[2] = {kOutsideLevel, kOutsideLevel};
            bool inside = true;
            CSpectrum* views[2] = {first, second};
            for (int32_t k = 0; k < 2; ++k) {
                const CSpectrumCurve& curve = views[k]->curve();
                const int32_t column = int32_t(std::lround(mx - curve.xOrigin));
                inside = levelAtColumn(curve, column, levels[k]) && inside;
            }
            // A column outside either curve has no level: showing a difference to the stand-in
            // level would be a number of no meaning, so the readout is hidden instead.
            if (inside) {
                const double delta = levels[1] - levels[0];
                KEL_TRY_IN(setAttr(CString("curpos-db-delta"),
                                   CString::fromFixedPoint(std::llround(delta * 10.0), 1), true),
                           getFullName());
                opacity = 1.0;
            }
        }
    }
    KEL_TRY_IN(setAttrDouble(CString("curpos-db-delta-opacity"), opacity, true), getFullName());
    return nullptr;
}

} // namespace kel
