/*
 * Keeps the selected points of a control surface, with the marked ones as a subset, and ties them
 * to the current band. User actions change the lists and write the layers' selection parameters
 * through setBandSelection. The current point itself changes in setCurrentBand, which
 * applyPendingBand calls for a band left earlier by setPendingBand. The surface owns the current
 * and pending band, the layers and the hit map; this class reads and updates them there.
 */
#include "UI/ControlSurface/CControlSurfaceSelection.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <map>

#define KEL_SOURCE "UI/Controls/CControlSurfaceSelection"

namespace kel {

namespace {

bool holds(const std::vector<CPointId>& list, const CPointId& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}
void eraseFirst(std::vector<CPointId>& list, const CPointId& id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
}
} // namespace

bool CControlSurfaceSelection::contains(const CPointId& id) const {
    return holds(m_selected, id);
}

bool CControlSurfaceSelection::isMarked(const CPointId& id) const {
    return holds(m_marked, id);
}

// Points that are invalid or whose layer is inactive, invisible, hiding its points or in freeform
// mode are silently refused. Adding a selected point again does not duplicate it, but mark still
// applies: false removes an existing mark.
void CControlSurfaceSelection::add(const CPointId& id, bool mark) {
    // Must come first, because the layer record is used below without a null test.
    if (!m_surface->isValid(id)) return;
    const CControlSurfaceLayerSlot* slot = m_surface->layer(id.layer);
    if (slot->inactive || !slot->visible || slot->pointsHidden || slot->freeformActive) return;
    if (!holds(m_selected, id)) m_selected.push_back(id);
    if (mark) {
        if (!holds(m_marked, id)) m_marked.push_back(id);
    } else {
        eraseFirst(m_marked, id);
    }
}

// Erasing from both lists keeps every marked point a selected one.
void CControlSurfaceSelection::remove(const CPointId& id) {
    eraseFirst(m_selected, id);
    eraseFirst(m_marked, id);
}

void CControlSurfaceSelection::clear(bool resetBandSelection) {
    m_selected.clear();
    m_marked.clear();
    if (resetBandSelection) {
        logAndDrop(setBandSelection(CPointId()));
    }
    m_surface->requestRebuild();
    m_surface->invalidate();
}

// add may refuse the point, which leaves the selection empty; the selection parameter is written
// all the same.
CError* CControlSurfaceSelection::selectOnly(const CPointId& id) {
    m_selected.clear();
    m_marked.clear();
    m_surface->requestRebuild();
    m_surface->invalidate();
    add(id, false);
    KEL_TRY(setBandSelection(id));
    return nullptr;
}

// Writes the choice to the parameters only; the surface's current point is not changed here. An id
// of none has no next parameter, so the previous layer's selection is just cleared.
CError* CControlSurfaceSelection::setBandSelection(const CPointId& id) {
    const CControlSurfaceLayerSlot* currentSlot =
        m_surface->layer(m_surface->modelState().currentPoint.layer);
    CUIParam* previous = currentSlot ? currentSlot->params[CControlSurfaceLayerSlot::kSel] : nullptr;
    const CControlSurfaceLayerSlot* slot = m_surface->layer(id.layer);
    CUIParam* next = slot && id.point >= 0 ? slot->params[CControlSurfaceLayerSlot::kSel] : nullptr;
    // Layers may share one bridge. Clearing is skipped then, since the write below replaces the
    // old number and a reset first would briefly report no band.
    if (previous && previous->bridge() && (!next || previous->bridge() != next->bridge())) {
        CUIValue none;
        previous->setValue(0, -1, none);
    }
    if (next) {
        CUIValue value;
        // The parameter counts from 1, so point 2 is written as 3 and 0 is left for none.
        value.v[0] = id.point + 1;
        next->setValue(0, -1, value);
    }
    return nullptr;
}

CPointId CControlSurfaceSelection::getCurrentBand() const {
    return m_surface->modelState().currentPoint;
}

// Makes the band current on the surface and adds it, unmarked, to the selection. In simple XY mode
// only the pending band can be cleared. An invalid id means no current band.
CError* CControlSurfaceSelection::setCurrentBand(const CPointId& id, bool clearPending) {
    if (clearPending) m_surface->m_state.pendingBand = CPointId();
    if (m_surface->isSimpleXYMode()) return nullptr;
    const CPointId before = m_surface->modelState().currentPoint;
    if (!m_surface->isValid(id)) {
        m_surface->m_state.currentPoint = CPointId();
        KEL_TRY(m_surface->setAttrInt(CString("curpos-band-sel"), -1, true));
    } else {
        m_surface->m_state.currentPoint = id;
        // This attribute holds the index from 0, with -1 for none, unlike the selection parameter,
        // which counts from 1.
        KEL_TRY(m_surface->setAttrInt(CString("curpos-band-sel"), id.point, true));
        add(id, false);
    }
    if (!(before == m_surface->modelState().currentPoint)) m_surface->requestViewAreaUpdate();
    return nullptr;
}

void CControlSurfaceSelection::setPendingBand(const CPointId& id) {
    m_surface->m_state.pendingBand = id;
    // The next paint applies it: ask for one, or a band chosen away from the curve (the band
    // strip, the host) waits for whatever repaints the curve next.
    m_surface->invalidate();
}

void CControlSurfaceSelection::applyPendingBand() {
    if (m_surface->modelState().pendingBand.isNone()) return;
    // A band chosen away from the curve (the band strip, the host, an undo) becomes the whole
    // selection: kept beside the bands selected before, a drag that follows would move them all
    // and their rings would stay drawn. A band the curve selected itself (a click, a rubber band,
    // a Ctrl-click adding to the selection) is held already and keeps its company.
    if (!contains(m_surface->modelState().pendingBand)) {
        m_selected.clear();
        m_marked.clear();
        m_surface->requestRebuild();
        m_surface->invalidate();
    }
    // Passing false leaves the pending band in place during the call; it is cleared last, once the
    // readout and graph point updates have been made.
    logAndDrop(setCurrentBand(m_surface->modelState().pendingBand, false));
    m_surface->postUpdateExportedReadouts();
    logAndDrop(m_surface->updateCurrentGraphPoint(false));
    m_surface->m_state.pendingBand = CPointId();
}

// An empty selection restricts nothing, so every parameter counts as selected. Otherwise one layer
// that uses the parameter and has that element selected is enough.
bool CControlSurfaceSelection::isParamSelected(CUIParam* uiParam, int32_t element) const {
    if (m_selected.empty()) return true;
    for (int32_t i = 0; i < m_surface->layerCount(); ++i) {
        const CControlSurfaceLayerSlot* slot = m_surface->layer(i);
        if (slot->params[CControlSurfaceLayerSlot::kXY] != uiParam &&
            slot->params[CControlSurfaceLayerSlot::kY] != uiParam)
            continue;
        if (holds(m_selected, CPointId{i, element})) return true;
    }
    return false;
}

CError* CControlSurfaceSelection::selectAt(bool toggle, bool onlyEditable, bool segments, double x,
                                           double y) {
    m_surface->requestRebuild();
    m_surface->invalidate();
    if (m_surface->hitMap().pointHits.empty()) return nullptr;
    const int32_t hit = m_surface->findNearestPoint(onlyEditable, false, false, x, y, 1e10);
    if (hit >= 0) {
        const CPointId id = m_surface->hitMap().pointHits[size_t(hit)].id;
        if (toggle && contains(id)) {
            // The parameter is reset only if the point taken out is the current one; removing
            // another leaves the current band alone.
            if (id == m_surface->modelState().currentPoint) KEL_TRY(setBandSelection(CPointId()));
            remove(id);
        } else {
            KEL_TRY(setBandSelection(id));
            add(id, true);
        }
        return nullptr;
    }
    if (!segments) return nullptr;
    const int32_t segment = m_surface->findSegmentAt(onlyEditable, x, y);
    if (segment < 0) return nullptr;
    const auto [from, to] = m_surface->hitMap().segments[size_t(segment)];
    const CPointId a = m_surface->hitMap().pointHits[size_t(from)].id;
    const CPointId b = m_surface->hitMap().pointHits[size_t(to)].id;
    // A segment adds both its ends unmarked, keeps what was selected before and writes no
    // selection parameter. The pair is remembered in m_segmentEnds.
    add(a, false);
    add(b, false);
    m_segmentEnds = {a, b};
    return nullptr;
}

// Moves to the neighbouring point on screen, across layers and with wrap-around. Without a current
// point either direction starts at point 0 of the current layer.
CError* CControlSurfaceSelection::step(int32_t direction) {
    if (m_surface->layerCount() == 0) return nullptr;
    const CPointId current = m_surface->modelState().currentPoint;
    CPointId target{m_surface->modelState().currentLayer, 0};
    if (!current.isNone()) {
        // Screen order: by whole-pixel x, points at the same x in the drawn order.
        std::map<int64_t, CPointId> ordered;
        for (const CPointHit& hit : m_surface->hitMap().pointHits) {
            // Scaling by 1000 leaves room for ties: two points at x = 120.4 and 119.8 both round
            // to 120 and get keys 120000 and 120001, so neither overwrites the other.
            int64_t key = int64_t(std::lround(hit.x)) * 1000;
            while (ordered.count(key)) ++key;
            ordered[key] = hit.id;
        }
        std::vector<CPointId> list;
        int32_t b = -1;
        for (const auto& [key, id] : ordered) {
            if (id == current) b = int32_t(list.size());
            list.push_back(id);
        }
        if (list.empty()) return nullptr;
        // If the current point has no hit record, b is still -1: a step of 1 gives index 0, and a
        // step of -1 gives -2, which wraps to the last point.
        int32_t i = b + direction;
        if (i < 0) i = int32_t(list.size()) - 1;
        if (i >= int32_t(list.size())) i = 0;
        target = list[size_t(i)];
    }
    if (!m_surface->isValid(target)) {
        const CControlSurfaceLayerSlot* slot = m_surface->layer(target.layer);
        target.point = direction > 0 || !slot ? 0 : slot->pointCount - 1;
    }
    // Cleared only now that the target is settled, so the early returns above leave the selection
    // as it was.
    m_selected.clear();
    m_marked.clear();
    m_surface->requestRebuild();
    m_surface->invalidate();
    add(target, false);
    KEL_TRY(setBandSelection(target));
    return nullptr;
}

// Both lists are filtered by the same test, which keeps their order and the marked points a
// subset. The current and pending band are not touched.
void CControlSurfaceSelection::purgeInvalid() {
    auto invalid = [this](const CPointId& id) { return !m_surface->isValid(id); };
    m_selected.erase(std::remove_if(m_selected.begin(), m_selected.end(), invalid), m_selected.end());
    m_marked.erase(std::remove_if(m_marked.begin(), m_marked.end(), invalid), m_marked.end());
}

} // namespace kel
