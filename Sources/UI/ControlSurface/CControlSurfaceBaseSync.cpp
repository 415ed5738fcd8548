// The way back from the layers' UI parameters to the point records: every change of a bound
// parameter (an edit, undo, a preset, automation, a channel-group switch) runs onLayerParamChange,
// which re-reads the changed elements, the point count, the band selection and the drawing order.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelMath.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

// Sorts a change by the parameter it came from. The flags, the count and the band selection are
// handled and return early; the coordinate, bandwidth, dyn and filter-mode parameters go on to an
// element range [a, b) that is re-read into the records. A count of 0 or less means that
// everything has to be read again. It calls itself through setPointCount and for kSel, so slot
// state must already be up to date before such a call.
CError* CControlSurfaceBase::onLayerParamChange(int32_t index, CUIParam* uiParam, int32_t first,
                                                int32_t count) {
    using S = CControlSurfaceLayerSlot;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || !uiParam) return nullptr;
    if (uiParam == slot->params[S::kHover]) return nullptr;
    if (uiParam == slot->params[S::kFreeformDrawing]) {
        // toggleFreeformDrawing sets this flag before it writes 1.0 or 0.0, so its own write
        // coming back here changes nothing, while an undo or a preset takes effect only through
        // this line.
        slot->freeformActive = uiParam->getValue(0).v[0] > 0.5;
        requestViewAreaUpdate();
        return nullptr;
    }
    if (uiParam == slot->params[S::kHidePoints]) {
        slot->pointsHidden = uiParam->getValue(0).v[0] > 0.5;
        // Hidden points must not stay selected, so the selection goes together with them.
        if (slot->pointsHidden && m_selection) m_selection->clear(true);
        requestViewAreaUpdate();
        return nullptr;
    }
    // The key joins the current group and the bridge name, for example "Group=1," followed by
    // "Bridge=" and the name, so it differs as soon as the group or the bound parameter does. Only
    // the editable current layer may set it.
    if (slot->editable && index == m_state.currentLayer) {
        CUIParam* keyParam = slot->params[m_isSimpleXYMode ? S::kXY : S::kX];
        if (keyParam && keyParam->bridge()) {
            CString key("Group=");
            key.append(CString::fromInt(keyParam->currentGroup()));
            key.append(",Bridge=");
            key.append(keyParam->bridge()->getFullName());
            m_selectionKey = key;
        }
    }
    if (uiParam == slot->params[S::kCount]) {
        KEL_TRY_IN(setPointCount(index, roundHalfAway(uiParam->getValue(0).v[0])), getFullName());
        // The selection is read again after the new count is in place, because the band it names
        // may exist only now.
        if (CUIParam* sel = slot->params[S::kSel])
            KEL_TRY_IN(onLayerParamChange(index, sel, 0, 0), getFullName());
        return nullptr;
    }
    // The count has to be settled before the range below is worked out from pointCount.
    // setPointCount may come back into this method, but by then pointCount equals n and the nested
    // call returns at once.
    if (m_isSimpleXYMode) {
        int32_t n = 0, maximum = 0;
        KEL_TRY_IN(getPointCount(index, n, maximum, -1), getFullName());
        KEL_TRY_IN(setPointCount(index, n), getFullName());
    }
    if (uiParam == slot->params[S::kSel]) {
        // The parameter holds the point index plus one, with 0 for no band: a value of 3 selects
        // point 2. A 0 clears the current band only if that band belongs to this layer, so that
        // one layer's reset leaves another layer's selection alone.
        const int32_t v = roundHalfAway(uiParam->getValue(0).v[0]);
        if (v != 0) {
            if (m_selection) m_selection->setPendingBand(CPointId{index, v - 1});
            return nullptr;
        }
        if (m_selection && m_selection->getCurrentBand().layer == index)
            KEL_TRY_IN(m_selection->setCurrentBand(CPointId(), true), getFullName());
        return nullptr;
    }
    // A range that doesn't fit falls back to all points. With pointCount 4, first 3 and count 2,
    // the end would be 5, so points 0 to 3 are read instead.
    int32_t a = 0, b = slot->pointCount;
    if (count <= 0) {
        b = std::max(slot->pointCount, uiParam->getElementCount(uiParam->currentGroup()));
    } else if (first >= 0 && first + count <= slot->pointCount) {
        a = first;
        b = first + count;
    }
    // refreshPointFromParam doesn't handle this role, so the type is copied here. snapBandwidth
    // relies on it, since it skips records whose type is 0.
    if (uiParam == slot->params[S::kFilterMode]) {
        KEL_TRY_IN(updateCurrentGraphPoint(false), getFullName());
        for (int32_t i = a; i < b; ++i)
            slot->pointAt(i)->filterType = roundHalfAway(uiParam->getValue(i).v[0]);
    }
    CUIParam* xy = slot->params[S::kXY];
    // With no element to read through the parameter, a simple curve takes its points straight from
    // the bridge's storage, from the first group that holds any. The directStorage flag makes
    // addPoint call commitPointMoves before it adds to such a curve.
    if (a == 0 && b == 0 && m_isSimpleXYMode && xy && xy->isActive() && xy->bridge()) {
        m_state.directStorage = true;
        CParamBridge* bridge = xy->bridge();
        const CAudioParamStorage& storage = bridge->storage();
        int32_t group = -1;
        for (int32_t g = 0; g < storage.groupCount() && group < 0; ++g)
            if (storage.elementCount(g) != 0) group = g;
        if (group < 0) return nullptr;
        // Stored data may come from a preset of any origin: never more points than the layer
        // may have.
        int32_t current = 0, maximum = 0;
        // An error here is released and not passed on, since the points can still be loaded: a
        // maximum that isn't positive becomes 999, so 1200 stored elements would give 999 points.
        if (CError* error = getPointCount(index, current, maximum, -1)) CError::destroy(error);
        if (maximum <= 0) maximum = 999;
        slot->pointCount = std::min(storage.elementCount(group), maximum);
        for (int32_t i = 0; i < slot->pointCount; ++i) {
            CControlSurfacePoint* p = slot->pointAt(i);
            p->x = p->paramX = bridge->valueToNorm(0, storage.value(group, i, 0));
            p->y = p->paramY = bridge->valueToNorm(1, storage.value(group, i, 1));
        }
        rebuildPointOrder(index);
        requestViewAreaUpdate();
        return nullptr;
    }
    // Set only by reads of kX or kXY, so a change of bandwidth alone doesn't run
    // updateGluedPoints.
    bool changed = false;
    for (int32_t i = a; i < b; ++i) {
        m_state.directStorage = false;
        refreshPointFromParam(CPointId{index, i}, uiParam, changed);
    }
    postUpdateExportedReadouts();
    updateSliderMarks();
    rebuildPointOrder(index);
    if (changed) KEL_TRY_IN(updateGluedPoints(), getFullName());
    KEL_TRY_IN(revealPoints(index, a, b), getFullName());
    requestViewAreaUpdate();
    refreshScrollOffsets();
    return nullptr;
}

// Carries out pending reveal requests by moving the mouse cursor to the point and selecting it
// alone. The layer must exist, which onLayerParamChange has checked. Since b can come from the
// parameter's element count, the loop also stops at the last record.
CError* CControlSurfaceBase::revealPoints(int32_t index, int32_t a, int32_t b) {
    CControlSurfaceLayerSlot* slot = layer(index);
    for (int32_t i = a; i < b && i < slot->recordCount(); ++i) {
        CControlSurfacePoint* p = slot->pointAt(i);
        if (!p->reveal) continue;
        // Cleared first, so that a request is carried out once even if the selection fails.
        p->reveal = false;
        // Glued points are shown on the curve, so the cursor goes to curveY. Records count y
        // upwards and the view downwards: y 0.25 in a plot 100 high with origin 20 gives 0.75 *
        // 100 + 20 = 95.
        const double y = m_state.gluedValid ? p->curveY : p->y;
        const double* plotSize = m_hitMap.plotSize;
        const double* plotOrigin = m_hitMap.plotOrigin;
        moveMouseCursorInView((plotSize[0] - 1.0) * p->x + plotOrigin[0],
                              (1.0 - y) * plotSize[1] + plotOrigin[1]);
        if (m_selection) KEL_TRY_IN(m_selection->selectOnly(CPointId{index, i}), getFullName());
    }
    return nullptr;
}

// Copies the values of one parameter into a record, or those of every bound role handled here when
// uiParam is null. An invalid id is ignored, and changed is only ever set, never cleared, so a
// caller can collect it over a loop.
void CControlSurfaceBase::refreshPointFromParam(const CPointId& id, CUIParam* uiParam, bool& changed) {
    using S = CControlSurfaceLayerSlot;
    if (!isValid(id)) return;
    CControlSurfaceLayerSlot* slot = m_layers[size_t(id.layer)].get();
    CControlSurfacePoint* p = slot->pointAt(id.point);
    auto wants = [&](int32_t role) {
        return slot->params[role] && (!uiParam || uiParam == slot->params[role]);
    };
    if (wants(S::kXY)) {
        const CUIValue v = slot->params[S::kXY]->getNormValue(id.point);
        // paramX and paramY keep the unclamped position, while x and y stay within 0 to 1: a
        // display value of 1.2 is stored as paramX 1.2 and x 1.0.
        p->paramX = normToDisplay(false, id.layer, v.v[0]);
        p->paramY = normToDisplay(true, id.layer, v.v[1]);
        p->x = std::clamp(p->paramX, 0.0, 1.0);
        p->y = std::clamp(p->paramY, 0.0, 1.0);
        changed = true;
    }
    if (wants(S::kX)) {
        p->paramX = normToDisplay(false, id.layer, slot->params[S::kX]->getNormValue(id.point).v[0]);
        p->x = std::clamp(p->paramX, 0.0, 1.0);
        changed = true;
    }
    if (wants(S::kY)) {
        p->paramY = normToDisplay(true, id.layer, slot->params[S::kY]->getNormValue(id.point).v[0]);
        p->y = std::clamp(p->paramY, 0.0, 1.0);
    }
    if (wants(S::kBw)) p->bw = slot->params[S::kBw]->getNormValue(id.point).v[0];
    if (wants(S::kDyn)) p->dyn = slot->params[S::kDyn]->getNormValue(id.point).v[0];
}

CError* CControlSurfaceBase::setPointCount(int32_t index, int32_t n) {
    using S = CControlSurfaceLayerSlot;
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || n == slot->pointCount) return nullptr;
    const int32_t old = slot->pointCount;
    // Must come before the reads below. Growing from 3 to 5 asks for first 3 and count 2, which
    // onLayerParamChange accepts only if pointCount is already 5; it also ends the recursion in
    // simple XY mode. Shrinking reads nothing.
    slot->pointCount = n;
    if (n > old) {
        for (int32_t role : {S::kXY, S::kX, S::kY, S::kBw, S::kDyn})
            if (CUIParam* p = slot->params[role])
                KEL_TRY_IN(onLayerParamChange(index, p, old, n - old), getFullName());
    }
    rebuildPointOrder(index);
    requestViewAreaUpdate();
    return nullptr;
}

// Replaces the records, matching old and new by index. A new record keeps its own coordinate where
// that axis is fixed and otherwise takes over the old position, type and drag index; those past
// the old end stay as given. The old records are destroyed on return, so pointers to them must not
// be kept.
void CControlSurfaceBase::setLayerPoints(int32_t index, std::vector<CControlSurfacePoint>& fresh) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    std::vector<std::unique_ptr<CControlSurfacePoint>> old = std::move(slot->points);
    slot->points.clear();
    for (size_t i = 0; i < fresh.size(); ++i) {
        auto p = std::make_unique<CControlSurfacePoint>(fresh[i]);
        if (i < old.size()) {
            const CControlSurfacePoint& before = *old[i];
            if (!p->fixedX) {
                p->x = before.x;
                p->paramX = before.paramX;
            }
            if (!p->fixedY) {
                p->y = before.y;
                p->paramY = before.paramY;
            }
            p->filterType = before.filterType;
            p->dragIndex = before.dragIndex;
        }
        slot->points.push_back(std::move(p));
    }
    clearHoveredPoints();
    if (m_selection && isValid(m_selection->getCurrentBand()))
        m_selection->add(m_selection->getCurrentBand(), false);
    refreshLayer(index);
}

// Fills order with point indices, by index or, for a sorted layer, by rising x (y if vertical).
// The sort is stable, so points on one spot keep their index order: keys 0.7, 0.2, 0.2 give 1, 2,
// 0.
void CControlSurfaceBase::rebuildPointOrder(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    slot->order.clear();
    for (int32_t i = 0; i < slot->pointCount; ++i) slot->order.push_back(i);
    if (!slot->sorted) return;
    std::vector<double> keys;
    for (int32_t i = 0; i < slot->pointCount; ++i) {
        const CControlSurfacePoint* p = slot->pointAt(i);
        keys.push_back(slot->vertical ? p->y : p->x);
    }
    std::stable_sort(slot->order.begin(), slot->order.end(),
                     [&keys](int32_t l, int32_t r) { return keys[size_t(l)] < keys[size_t(r)]; });
}

// ----- Layer setters -----------------------------------------------------------------------------

void CControlSurfaceBase::setLayerColorSwatch(int32_t index, CColorSwatch* swatch) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || !swatch || slot->colorSwatch.resolve() == swatch) return;
    // The swatch is bound by its full name, and the resolve() test above keeps a repeated call
    // from binding and redrawing again.
    slot->colorSwatch.init(this, swatch->getFullName(), CString::emptyString, nullptr, CString::emptyString);
    slot->colorSwatchChanged = true;
    requestViewAreaUpdate();
}

// Used when freeform drawing is switched off, where a larger value makes thinCurve drop more
// points. Setting it leaves the present points alone.
void CControlSurfaceBase::setLayerFreeformThreshold(int32_t index, double value) {
    if (CControlSurfaceLayerSlot* slot = layer(index)) slot->freeformThreshold = value;
}

// Read at the next switch to freeform drawing, which is refused for values below 2.
void CControlSurfaceBase::setLayerFreeformPointCount(int32_t index, int32_t value) {
    if (CControlSurfaceLayerSlot* slot = layer(index)) slot->freeformPointCount = value;
}

void CControlSurfaceBase::setLayerDragSegments(int32_t index, bool value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->dragSegments == value) return;
    slot->dragSegments = value;
    requestViewAreaUpdate();
}

// Also decides whether parameter changes on this layer may update m_selectionKey.
void CControlSurfaceBase::setLayerEditable(int32_t index, bool value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->editable == value) return;
    slot->editable = value;
    requestViewAreaUpdate();
}

void CControlSurfaceBase::setLayerSorted(int32_t index, bool value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->sorted == value) return;
    slot->sorted = value;
    // Switching off keeps the order until the next change re-reads it.
    if (value) rebuildPointOrder(index);
}

void CControlSurfaceBase::setLayerVertical(int32_t index, bool value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->vertical == value) return;
    slot->vertical = value;
    // An unsorted order doesn't depend on the axis, so only a sorted layer needs rebuilding.
    if (slot->sorted) rebuildPointOrder(index);
}

void CControlSurfaceBase::setLayerVisible(int32_t index, bool value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->visible == value) return;
    slot->visible = value;
    requestViewAreaUpdate();
}

} // namespace kel
