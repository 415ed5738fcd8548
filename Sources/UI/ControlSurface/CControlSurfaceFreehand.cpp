// Freehand strokes across the control points: every point the pen passes takes the pen's position
// on its value axis (the gain of a band of a vertical layer), so that one stroke shapes many
// bands. A point belongs to the pen while the pen is within half the distance to its neighbours,
// and a fast stroke that jumps over a point sets it to the pen's position interpolated where the
// stroke crossed it.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

CError* CControlSurfaceEvents::beginStroke(bool reset, double x, double y) {
    CControlSurfaceGesture& g = mutableGesture();
    g.strokeLength = 0.0;
    g.penPos[0] = x;
    g.penPos[1] = y;
    clearHoveredSliderMark();
    clearHoveredPoints();
    g.freeformStroke = true;
    m_dragParams.clear();
    KEL_TRY_IN(drawFreeform(reset, x, y), getFullName());
    listenUpdateTimer(true);
    return nullptr;
}

CError* CControlSurfaceEvents::drawFreeform(bool reset, double x, double y) {
    const CControlSurfaceHitMap& hits = hitMap();
    CControlSurfaceGesture& g = mutableGesture();
    const double px = g.penPos[0], py = g.penPos[1];
    g.penPos[0] = x;
    g.penPos[1] = y;
    g.strokeLength += std::hypot(x - px, y - py);
    // A short wobble of the button is no stroke.
    if (!isSliderMode() && g.strokeLength < m_freehandRightButtonDelta) return nullptr;
    std::vector<const CPointHit*> candidates;
    for (const CPointHit& hit : hits.pointHits) {
        const CControlSurfaceLayerSlot* slot = layer(hit.id.layer);
        if (slot && slot->editable && !slot->inactive && isValid(hit.id)) candidates.push_back(&hit);
    }
    if (candidates.empty()) return nullptr;
    const double dx = x - px, dy = y - py;
    // Hit records are kept in window pixels, the pen in the surface's own.
    const CLayoutRect origin = area() ? area()->totalRect() : CLayoutRect();
    for (const CPointHit* hit : candidates) {
        CControlSurfaceLayerSlot* slot = layer(hit->id.layer);
        CControlSurfacePoint* p = getPointState(hit->id);
        if (!p) continue;
        const bool vertical = slot->vertical;
        const double l = vertical ? hit->x - origin.x : hit->y - origin.y;
        const double u = vertical ? px : py, v = vertical ? x : y;
        double up = 1e10, down = 1e10;
        for (const CPointHit* other : candidates) {
            if (other == hit) continue;
            const double o = vertical ? other->x - origin.x : other->y - origin.y;
            if (o > l) up = std::min(up, o - l);
            if (o < l) down = std::min(down, l - o);
        }
        double w = -1.0;
        if (l - down / 2.0 < v && v < l + up / 2.0) {
            w = 1.0;
        } else if (l > std::min(u, v) && l < std::max(u, v)) {
            w = std::fabs(v - u) < 1e-12 ? 1.0 : std::fabs((l - u) / (v - u));
        }
        if (w <= 0.0) continue;
        CUIParam* written = slot->params[CControlSurfaceLayerSlot::kXY];
        if (!written)
            written = slot->params[vertical ? CControlSurfaceLayerSlot::kY : CControlSurfaceLayerSlot::kX];
        if (vertical) {
            const double value = 1.0 - (w * dy + py - hits.plotOrigin[1]) / hits.plotSize[1];
            p->paramY = value;
            p->y = std::clamp(value, 0.0, 1.0);
        } else {
            const double value = (w * dx + px - hits.plotOrigin[0]) / hits.plotSize[0];
            p->paramX = value;
            p->x = std::clamp(value, 0.0, 1.0);
        }
        bool glued = false;
        KEL_TRY_IN(changeFilterType(hit->id, true, true, glued), getFullName());
        if (reset) {
            if (CUIParam* gain = slot->params[CControlSurfaceLayerSlot::kY]) {
                const double value =
                    normToDisplay(true, hit->id.layer, gain->getDefaultNormValue(hit->id.point, 0));
                if (vertical) {
                    p->paramY = value;
                    p->y = std::clamp(value, 0.0, 1.0);
                } else {
                    p->paramX = value;
                    p->x = std::clamp(value, 0.0, 1.0);
                }
            }
        }
        markPointForRefresh(hit->id);
        if (m_dragParams.empty() && written) {
            m_dragParams.push_back(written);
            m_undoGroup.addParam(written);
        }
    }
    requestRebuild();
    invalidate();
    return nullptr;
}

} // namespace kel
