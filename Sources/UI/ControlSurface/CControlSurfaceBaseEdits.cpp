// The control surface's writes: removing a point from one or several channel groups as one undo
// step, committing the moves a drag accumulates in runs of consecutive elements, keeping the
// points of a simple-xy curve sorted, and holding the layers' change notifications during a
// gesture.
#include "Core/Base/ErrorSink.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelAssert.h"
#include "Other/CColor.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"

#include <algorithm>
#include <cmath>

// Carries edits from the surface's point records to the layers' UI parameters. Moves and refresh
// marks gather in m_pendingMoves, m_refreshLayers, m_refreshPoints and m_refreshValues until
// commitPointMoves merges them into one change map, writes that through writeRun and, in simple-xy
// mode, has sortSimplePoints restore the x order. Removal skips the map: it edits the parameters
// group by group and then re-reads the layer. A gesture brackets its writes with deferLayerChanges
// at the start and startUnholdTimer at the end, and flushDeferredChanges sends out what was held.
// Writes add their parameters to m_undoGroup, but only removePoint closes an undo step here.
#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

// Works in two ways. A simple-xy curve is closed up, so later points move down one index; a band
// layer, the sweep layer included, moves its last band into the gap, so the other bands keep their
// indices. Hover and selection are cleared first because the ids they hold may name another point
// afterwards.
CError* CControlSurfaceBase::removePoint(const CPointId& id, bool silent, int32_t group, bool commit,
                                         const std::vector<int32_t>* groups) {
    CControlSurfaceLayerSlot* slot = layer(id.layer);
    if (!slot) return nullptr;
    // A given list replaces the group argument altogether; counts and affected below run parallel
    // to this vector.
    std::vector<int32_t> targets = groups ? *groups : std::vector<int32_t>{group};
    clearHoveredPoints();
    if (m_selection) m_selection->clear(false);
    // The removal reads the values it keeps from the parameters, so positions that exist only in
    // the point records are written out first; otherwise the refresh at the end would overwrite
    // them.
    if (m_isSimpleXYMode && m_state.directStorage) {
        markLayerForRefresh(id.layer);
        KEL_TRY_IN(commitPointMoves(), getFullName());
    }
    // Only a surface that sweeps has a sweep layer whose points are bands; on a plain curve
    // editor every layer is a curve.
    const bool sweepLayer = m_isSweepingEnabled && id.layer == sweep().sweepLayer();
    const bool simpleRemoval = m_isSimpleXYMode && !sweepLayer;
    // Each group has its own count, since the same point index can be in use in one channel group
    // and lie past the end in another.
    std::vector<int32_t> counts(targets.size(), 0);
    if (simpleRemoval) {
        // The ends of a simple-xy curve stay: removing one only resets it.
        if (id.point == 0 || id.point == slot->pointCount - 1) {
            KEL_TRY_IN(resetPointToDefault(id), getFullName());
            return nullptr;
        }
        for (size_t k = 0; k < targets.size(); ++k) {
            int32_t maximum = 0;
            KEL_TRY_IN(getPointCount(id.layer, counts[k], maximum, targets[k]), getFullName());
        }
    } else {
        CUIParam* countParam = slot->params[CControlSurfaceLayerSlot::kCount];
        if (!countParam) return nullptr;
        // getValue gives the plain value, not the normalised one, so rounding it yields the number
        // of bands directly.
        for (size_t k = 0; k < targets.size(); ++k)
            counts[k] = roundHalfAway(countParam->getValue(0, targets[k]).v[0]);
    }
    // Per group, only a point in use is removed: with no bands, or past the last one, there is
    // nothing to copy and no count to lower.
    std::vector<bool> affected(targets.size(), false);
    for (size_t k = 0; k < targets.size(); ++k) affected[k] = id.point >= 0 && id.point < counts[k];
    const int32_t sweepMode = sweep().filterMode();
    // A silent removal while the sweep has a filter mode touches only groups whose point carries
    // that mode, so a band of another type at the same index stays. Without a filter-mode
    // parameter the value is -1, which never matches here, and no group is changed.
    if (silent && sweepMode != -1) {
        CUIParam* mode = slot->params[CControlSurfaceLayerSlot::kFilterMode];
        for (size_t k = 0; k < targets.size(); ++k) {
            const int32_t value = mode ? roundHalfAway(mode->getValue(id.point, targets[k]).v[0]) : -1;
            if (value != sweepMode) affected[k] = false;
        }
    }
    static const int32_t kOrder[] = {CControlSurfaceLayerSlot::kXY,
                                     CControlSurfaceLayerSlot::kX,
                                     CControlSurfaceLayerSlot::kY,
                                     CControlSurfaceLayerSlot::kBw,
                                     CControlSurfaceLayerSlot::kDyn,
                                     CControlSurfaceLayerSlot::kFilterMode,
                                     CControlSurfaceLayerSlot::kPrevFilterMode,
                                     CControlSurfaceLayerSlot::kCount};
    for (int32_t role : kOrder) {
        CUIParam* p = slot->params[role];
        if (!p) continue;
        if (!silent) m_undoGroup.addParam(p);
        for (size_t k = 0; k < targets.size(); ++k) {
            if (!affected[k]) continue;
            const int32_t g = targets[k];
            const int32_t n = counts[k];
            // With n = 4 and point 1 removed, kept holds the old elements 0, 2 and 3, written back
            // as elements 0 to 2.
            if (simpleRemoval) {
                std::vector<CUIValue> kept;
                for (int32_t e = 0; e < n; ++e)
                    if (e != id.point) kept.push_back(p->getNormValue(e, g));
                p->setNormValues(0, int32_t(kept.size()), kept.data(), true, g);
            } else if (role == CControlSurfaceLayerSlot::kCount) {
                // With n = 5 and band 1 removed, the earlier roles have copied element 4 over
                // element 1, and the count now becomes 4. Removing the last band copies it onto
                // itself, so only the count changes.
                CUIValue value;
                value.v[0] = std::max(0, n - 1);
                p->setValue(0, g, value);
            } else {
                // The last band takes the removed band's place; the count goes last, so the last
                // band is read before it shrinks.
                p->setNormValue(id.point, g, p->getNormValue(n - 1, g));
            }
        }
    }
    // With commit off and silent off, the parameters stay registered in the undo group and the
    // caller has to close the step; a silent removal registers none.
    if (commit && !silent) m_undoGroup.commit(CString("Control point remove"));
    refreshLayer(id.layer);
    return nullptr;
}

// Splits the map into runs of consecutive elements and writes each with one call to the current
// group. Keys 2, 3 and 7 give a run of two from element 2 and a run of one from element 7. The
// expected key grows with the run, and the first element always matches, so each outer pass
// consumes at least one entry.
void CControlSurfaceBase::writeRun(CUIParam* uiParam, const std::map<int32_t, CUIValue>& elements) {
    auto it = elements.begin();
    std::vector<CUIValue> run;
    while (it != elements.end()) {
        const int32_t first = it->first;
        run.clear();
        for (; it != elements.end() && it->first == first + int32_t(run.size()); ++it)
            run.push_back(it->second);
        m_undoGroup.addParam(uiParam);
        uiParam->setNormValues(first, int32_t(run.size()), run.data(), false, -1);
    }
}

// Sources are merged in a fixed order: moves, whole layers, whole points, then single values. A
// later source replaces an earlier one for the same parameter and element, so a record marked for
// refresh wins over a pending move of that point. Ids that are no longer valid are dropped.
CError* CControlSurfaceBase::commitPointMoves() {
    CChangeMap changes;
    std::set<int32_t> sortLayers;
    for (const CPointMove& move : m_pendingMoves) {
        const CPointId id{move.layer, move.point};
        if (!isValid(id)) continue;
        CControlSurfaceLayerSlot* slot = m_layers[size_t(move.layer)].get();
        if (CUIParam* xy = slot->params[CControlSurfaceLayerSlot::kXY]; xy && (move.moveX || move.moveY)) {
            CUIValue v = xy->getNormValue(move.point);
            // The delta is in normalised units and is added to the parameter's present value, not
            // to the display position in the record; 0.95 moved by 0.1 stops at 1.0.
            v.v[0] = std::clamp(v.v[0] + move.dx, 0.0, 1.0);
            v.v[1] = std::clamp(v.v[1] + move.dy, 0.0, 1.0);
            changes[xy][move.point] = v;
        }
        if (CUIParam* x = slot->params[CControlSurfaceLayerSlot::kX]; x && move.moveX) {
            CUIValue v = x->getNormValue(move.point);
            v.v[0] = std::clamp(v.v[0] + move.dx, 0.0, 1.0);
            changes[x][move.point] = v;
        }
        if (CUIParam* y = slot->params[CControlSurfaceLayerSlot::kY]; y && move.moveY) {
            CUIValue v = y->getNormValue(move.point);
            v.v[0] = std::clamp(v.v[0] + move.dy, 0.0, 1.0);
            changes[y][move.point] = v;
        }
    }
    m_pendingMoves.clear();
    for (const auto& [index, on] : m_refreshLayers) {
        CControlSurfaceLayerSlot* slot = layer(index);
        if (!on || !slot) continue;
        for (int32_t i = 0; i < slot->pointCount; ++i) collectPointValues(index, i, changes, sortLayers);
    }
    for (const auto& [index, points] : m_refreshPoints)
        for (int32_t point : points)
            if (isValid(CPointId{index, point})) collectPointValues(index, point, changes, sortLayers);
    // A value already covered by a whole-layer or whole-point mark is skipped, since
    // collectPointValues has put that point's bandwidth and dynamics in the map.
    for (const auto& [key, roles] : m_refreshValues) {
        const auto [index, point] = key;
        if (!isValid(CPointId{index, point}) || m_refreshLayers.count(index)) continue;
        const auto whole = m_refreshPoints.find(index);
        if (whole != m_refreshPoints.end() && whole->second.count(point)) continue;
        CControlSurfaceLayerSlot* slot = m_layers[size_t(index)].get();
        const CControlSurfacePoint* p = slot->pointAt(point);
        for (int32_t role : roles) {
            if (CUIParam* uiParam = slot->params[role]) {
                CUIValue v;
                v.v[0] = role == CControlSurfaceLayerSlot::kDyn ? p->dyn : p->bw;
                changes[uiParam][point] = v;
            }
        }
    }
    // The marks are emptied before the first write, so a mark set while the writes run is kept for
    // the next commit instead of being wiped.
    m_refreshLayers.clear();
    m_refreshPoints.clear();
    m_refreshValues.clear();
    for (const auto& [uiParam, elements] : changes) writeRun(uiParam, elements);
    // Sorting comes after the writes because, outside a drag, sortSimplePoints reads the positions
    // back from the parameter.
    if (m_isSimpleXYMode)
        for (int32_t index : sortLayers)
            KEL_TRY_IN(sortSimplePoints(index, true, -1, nullptr), getFullName());
    return nullptr;
}

// A whole-layer mark makes the layer's point marks redundant, so they are dropped; its
// single-value marks stay and are passed over at commit.
void CControlSurfaceBase::markLayerForRefresh(int32_t index) {
    m_refreshLayers[index] = true;
    m_refreshPoints.erase(index);
}

// With direct storage in simple-xy mode, one changed point marks the entire layer. A layer already
// marked needs no point entry.
void CControlSurfaceBase::markPointForRefresh(const CPointId& id) {
    if (m_isSimpleXYMode && m_state.directStorage) {
        markLayerForRefresh(id.layer);
        return;
    }
    if (m_refreshLayers.count(id.layer)) return;
    m_refreshPoints[id.layer].insert(id.point);
}

void CControlSurfaceBase::markPointValueForRefresh(const CPointId& id, int32_t role) {
    // commitPointMoves writes the bandwidth for any role other than kDyn, so another role here
    // would put a bandwidth into the wrong parameter.
    KEL_ASSERT(role == CControlSurfaceLayerSlot::kBw || role == CControlSurfaceLayerSlot::kDyn);
    if (m_isSimpleXYMode && m_state.directStorage) {
        markLayerForRefresh(id.layer);
        return;
    }
    if (m_refreshLayers.count(id.layer)) return;
    m_refreshValues[{id.layer, id.point}].insert(role);
}

// Turns a record's display position back into normalised values and enters them for each role the
// layer has bound; filter modes are not written. The layer is reported as changed only for xy and
// x, because a new y cannot alter the order of points along the curve.
void CControlSurfaceBase::collectPointValues(int32_t index, int32_t point, CChangeMap& values,
                                             std::set<int32_t>& changedLayers) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    CControlSurfacePoint* p = slot->pointAt(point);
    CUIValue vx, vy, vb, vd, vxy;
    vx.v[0] = displayToNorm(false, index, p->paramX);
    vy.v[0] = displayToNorm(true, index, p->paramY);
    vb.v[0] = p->bw;
    vd.v[0] = p->dyn;
    vxy.v[0] = vx.v[0];
    vxy.v[1] = vy.v[0];
    if (CUIParam* xy = slot->params[CControlSurfaceLayerSlot::kXY]) {
        values[xy][point] = vxy;
        changedLayers.insert(index);
    }
    if (CUIParam* x = slot->params[CControlSurfaceLayerSlot::kX]) {
        values[x][point] = vx;
        changedLayers.insert(index);
    }
    if (CUIParam* y = slot->params[CControlSurfaceLayerSlot::kY]) values[y][point] = vy;
    if (CUIParam* bw = slot->params[CControlSurfaceLayerSlot::kBw]) values[bw][point] = vb;
    if (CUIParam* dyn = slot->params[CControlSurfaceLayerSlot::kDyn]) values[dyn][point] = vd;
}

// Resets only the height: the record keeps its x, and its y takes the default of the parameter's
// second component, mapped to display and held to 0..1. The new height reaches the parameter
// through the usual mark and commit, so moves and marks already pending are written with it.
// Outside simple-xy mode, or without an xy parameter, nothing happens.
CError* CControlSurfaceBase::resetPointToDefault(const CPointId& id) {
    if (!m_isSimpleXYMode || !isValid(id)) return nullptr;
    CControlSurfaceLayerSlot* slot = m_layers[size_t(id.layer)].get();
    CUIParam* xy = slot->params[CControlSurfaceLayerSlot::kXY];
    if (!xy) return nullptr;
    const double y =
        std::clamp(normToDisplay(true, id.layer, xy->getDefaultNormValue(id.point, 1)), 0.0, 1.0);
    CControlSurfacePoint* point = slot->pointAt(id.point);
    point->y = point->paramY = y;
    markPointForRefresh(id);
    KEL_TRY_IN(commitPointMoves(), getFullName());
    if (m_selection) m_selection->clear(false);
    clearHoveredPoints();
    requestViewAreaUpdate();
    return nullptr;
}

// Collects the points in a map keyed by x, walks it to give them new indices, and writes the whole
// row only if an index changed. An extra point, given as normalised x and y, is merged in the same
// way. The records are rewritten from the sorted entries even when the parameter is not.
CError* CControlSurfaceBase::sortSimplePoints(int32_t index, bool write, int32_t group, const double* extra) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!m_isSimpleXYMode || !slot || !write) return nullptr;
    CUIParam* xy = slot->params[CControlSurfaceLayerSlot::kXY];
    if (!xy) return nullptr;
    int32_t n = 0, maximum = 0;
    KEL_TRY_IN(getPointCount(index, n, maximum, group), getFullName());
    struct Entry {
        double x, y;
        int32_t index;
    };
    std::map<int64_t, Entry> ordered;
    auto insert = [&ordered](const Entry& e) {
        // Positions are compared in steps of 1/10000, and a taken key moves up to the next free
        // one. Two points at x = 0.5 get keys 5000 and 5001, so neither is lost and they keep the
        // order in which they were inserted.
        int64_t key = std::llround(e.x * 10000.0);
        while (ordered.count(key)) ++key;
        ordered[key] = e;
    };
    for (int32_t i = 0; i < n; ++i) {
        Entry e{0.0, 0.0, i};
        // During a drag the positions come from the records being moved; otherwise they come from
        // the parameter in the requested group.
        if (m_gesture.dragMoved) {
            CControlSurfacePoint* p = slot->pointAt(i);
            e.x = displayToNorm(false, index, p->paramX);
            e.y = displayToNorm(true, index, p->paramY);
        } else {
            const CUIValue v = xy->getNormValue(i, group);
            e.x = v.v[0];
            e.y = v.v[1];
        }
        insert(e);
    }
    // The index -1 marks a point without an old index. It never equals a position in the row, so
    // an extra point always forces the write, and it gets no entry in newIndexOf.
    if (extra) insert(Entry{extra[0], extra[1], -1});
    bool changed = false;
    // Maps old index to new. With x values 0.2, 0.7 and 0.5 the order becomes 0, 2, 1, so
    // newIndexOf is {0, 2, 1}.
    std::vector<int32_t> newIndexOf(size_t(std::max(n, 0)), -1);
    std::vector<CUIValue> written;
    int32_t i = 0;
    for (const auto& [key, e] : ordered) {
        CControlSurfacePoint* p = slot->pointAt(i);
        p->x = p->paramX = normToDisplay(false, index, e.x);
        p->y = p->paramY = normToDisplay(true, index, e.y);
        if (e.index != i) changed = true;
        if (e.index >= 0) newIndexOf[size_t(e.index)] = i;
        CUIValue v;
        v.v[0] = e.x;
        v.v[1] = e.y;
        written.push_back(v);
        ++i;
    }
    if (!changed) return nullptr;
    // Held ids are moved before the parameter is written, so code that reacts to the write finds
    // them in step with the reordered records.
    renumberPoints(index, newIndexOf);
    // Segments join neighbouring points, so after a reorder the hovered segment's index may stand
    // for a different pair.
    if (m_hover.hoveredSegment >= 0) m_drawState.hoveredSegmentStale = true;
    xy->setNormValues(0, int32_t(written.size()), written.data(), true, group);
    return nullptr;
}

// Ids of other layers, and indices outside the old row, are left as they are.
void CControlSurfaceBase::renumberPoint(CPointId& id, int32_t index, const std::vector<int32_t>& newIndexOf) {
    if (id.layer == index && id.point >= 0 && id.point < int32_t(newIndexOf.size()))
        id.point = newIndexOf[size_t(id.point)];
}

void CControlSurfaceBase::renumberPoints(int32_t index, const std::vector<int32_t>& newIndexOf) {
    // The hovered point follows only while a press holds a point (the input level renumbers that).
    if (!m_gesture.pressedPoint.isNone()) renumberPoint(m_hover.hoveredPoint, index, newIndexOf);
    for (CPointId& id : m_hover.hoveredPoints) renumberPoint(id, index, newIndexOf);
    // The selection's ids are changed in place, so the same points stay selected under their new
    // numbers. Segment ends are followed only when both are set.
    if (m_selection) {
        for (CPointId& id : m_selection->selected()) renumberPoint(id, index, newIndexOf);
        if (m_selection->segmentEnds().size() == 2)
            for (CPointId& id : m_selection->segmentEnds()) renumberPoint(id, index, newIndexOf);
    }
}

// kCount leads the list so that the number of points is read before the values belonging to each
// point. An error from one parameter is logged and dropped, which lets the remaining ones still be
// read.
void CControlSurfaceBase::refreshLayer(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    rebuildPointOrder(index);
    for (int32_t role :
         {CControlSurfaceLayerSlot::kCount, CControlSurfaceLayerSlot::kXY, CControlSurfaceLayerSlot::kX,
          CControlSurfaceLayerSlot::kY, CControlSurfaceLayerSlot::kBw, CControlSurfaceLayerSlot::kDyn,
          CControlSurfaceLayerSlot::kFilterMode, CControlSurfaceLayerSlot::kPrevFilterMode}) {
        CUIParam* p = slot->params[role];
        if (!p) continue;
        logAndDrop(onLayerParamChange(index, p, 0, 0));
    }
    requestViewAreaUpdate();
}

// The count is not in this list, so the hold neither defers nor flushes its notifications.
static const int32_t kHeldRoles[] = {CControlSurfaceLayerSlot::kXY,
                                     CControlSurfaceLayerSlot::kX,
                                     CControlSurfaceLayerSlot::kY,
                                     CControlSurfaceLayerSlot::kBw,
                                     CControlSurfaceLayerSlot::kDyn,
                                     CControlSurfaceLayerSlot::kFilterMode,
                                     CControlSurfaceLayerSlot::kPrevFilterMode};

void CControlSurfaceBase::deferLayerChanges() {
    for (auto& slot : m_layers) {
        if (!slot->editable) continue;
        for (int32_t role : kHeldRoles) {
            CUIParam* p = slot->params[role];
            // A parameter that is already deferred is skipped, because clearing its changed
            // elements would lose changes gathered by a hold still waiting for release.
            if (!p || p->isDeferred()) continue;
            p->setDeferred(true);
            p->clearChangedElements();
        }
    }
}

// Any waiting timer is destroyed and its name cleared before the notifications go out, so
// isUnholdPending is already false while they run. With no timer waiting, the held changes are
// flushed all the same.
CError* CControlSurfaceBase::flushDeferredChanges() {
    if (!m_unholdTimerName.isEmpty()) {
        if (CObject* timer = findObject(m_unholdTimerName)) timer->destroy();
        m_unholdTimerName = CString();
    }
    // Looping by index re-reads the size on each pass, so a layer appended by a notification does
    // not invalidate the loop.
    for (size_t i = 0; i < m_layers.size(); ++i) {
        CControlSurfaceLayerSlot* slot = m_layers[i].get();
        if (!slot->editable) continue;
        for (int32_t role : kHeldRoles)
            if (CUIParam* p = slot->params[role]) KEL_TRY_IN(p->flushChangedElements(), getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceBase::startUnholdTimer() {
    // A release still waiting when the next gesture ends goes out at once; the changes held since
    // then wait for a timer of their own.
    if (!m_unholdTimerName.isEmpty()) KEL_TRY_IN(flushDeferredChanges(), getFullName());
    CAttrMap attrs;
    attrs.findOrInsertCStr("interval")->value.setDouble(getAttrDouble("unhold-time"));
    CObject* timer = nullptr;
    CString tag = getAttrString("interval-timer-tag");
    // An empty "interval-timer-tag" attribute falls back to the standard interval timer.
    if (tag.isEmpty()) tag = CString("ui:interval-timer");
    KEL_TRY_IN(createChild(timer, tag, CString("unhold-timer"), true, &attrs), getFullName());
    // The full name is kept rather than the pointer: flushDeferredChanges looks the timer up by it
    // and copes with one that is already gone, and a non-empty name is what marks a release as
    // pending.
    m_unholdTimerName = timer->getFullName();
    listenObject(m_unholdTimerName, CString("tick"), CString("unhold-timer"));
    return nullptr;
}

} // namespace kel
