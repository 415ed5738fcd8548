// The control surface's edits that create or change points: adding a band (with the filter type
// and bandwidth that suit where it was added) or a curve point, switching a band off and back on,
// resetting points, the filter-type popup, and the freeform drawing mode of a curve. Every value
// goes through the layers' UI parameters, so that it reaches the audio side and the undo history
// like any other edit. Each multi-parameter edit checks everything it can first and writes last,
// so that a refusal or a failed check leaves the parameters and the undo history as they were.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Other/CColor.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/ControlSurface/CCurveResampler.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceBase"

namespace kel {

namespace {
using S = CControlSurfaceLayerSlot;

CUIValue plain(double v) {
    CUIValue value;
    value.v[0] = v;
    return value;
}
} // namespace

// ----- Automatic filter type and bandwidth -------------------------------------------------------

int32_t CControlSurfaceBase::getAutoFilterType(int32_t index, double value) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return 0;
    CUIParam* axis = slot->params[m_isSimpleXYMode ? S::kXY : S::kX];
    CParamBridge* bridge = axis ? axis->bridge() : nullptr;
    if (!bridge) return 0;
    const int32_t f = roundHalfAway(bridge->normToValue(0, value));
    for (const CBandAutoType& rule : m_autoTypes)
        if (rule.lowFreq <= f && f <= rule.highFreq) return rule.filterType;
    return 0;
}

double CControlSurfaceBase::snapBandwidth(int32_t index, double x, double fallback) {
    CControlSurfaceLayerSlot* slot = layer(index);
    CUIParam* xParam = slot ? slot->params[S::kX] : nullptr;
    CParamBridge* bridge = xParam ? xParam->bridge() : nullptr;
    if (!bridge) return fallback;
    const double f = bridge->normToValue(0, displayToNorm(false, index, x));
    if (!(f >= 1.0)) return fallback;
    const CControlSurfacePoint* nearest = nullptr;
    double best = 0.0;
    for (int32_t i = 0; i < slot->pointCount; ++i) {
        const CControlSurfacePoint* p = slot->pointAt(i);
        if (p->filterType == 0) continue;
        const double d = std::fabs(x - p->x);
        if (!nearest || d < best) {
            nearest = p;
            best = d;
        }
    }
    if (!nearest) return fallback;
    const double fn = bridge->normToValue(0, displayToNorm(false, index, nearest->x));
    if (!(fn >= 1.0)) return fallback;
    const double octaves = std::fabs(std::log(fn / f)) / std::log(2.0);
    return std::clamp(octaves, 0.25, 2.5);
}

// ----- Adding points -----------------------------------------------------------------------------

CError* CControlSurfaceBase::addPoint(int32_t index, bool temporary, int32_t group, double x, double y) {
    m_state.lastAddedPoint = CPointId();
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return nullptr;
    CUIParam* countParam = slot->params[S::kCount];
    const bool bandForm = !m_isSimpleXYMode || temporary;
    if (bandForm && !countParam) return nullptr;
    // Checked before anything changes: a layer holding its maximum takes no further point (the
    // drag-to-add paths call this unchecked, and the values would land beyond the last element).
    int32_t count = 0, maximum = 0;
    KEL_TRY_IN(getPointCount(index, count, maximum, group), getFullName());
    if (count < 0 || count >= maximum) return nullptr;
    // A curve point goes between the ends of the curve; a curve without points has none.
    if (!bandForm && (count < 1 || slot->pointCount < 1)) return nullptr;

    clearHoveredPoints();
    if (m_selection) m_selection->clear(true);
    if (m_isSimpleXYMode && m_state.directStorage) {
        markLayerForRefresh(index);
        KEL_TRY_IN(commitPointMoves(), getFullName());
    }
    const double fx = (x - m_hitMap.plotOrigin[0]) / m_hitMap.plotSize[0];
    const double fy = (y - m_hitMap.plotOrigin[1]) / m_hitMap.plotSize[1];
    const double normX = displayToNorm(false, index, fx);
    const double normY = displayToNorm(true, index, 1.0 - fy);
    CPointId added;
    if (bandForm) {
        // All values are worked out before the first write; the count is written last, so a
        // reader never sees the raised count without the band's values.
        const int32_t n = count;
        CUIParam* xParam = slot->params[S::kX];
        CUIParam* bw = slot->params[S::kBw];
        CUIParam* dyn = slot->params[S::kDyn];
        CUIParam* mode = slot->params[S::kFilterMode];
        CUIParam* prevMode = slot->params[S::kPrevFilterMode];
        int32_t filterType = 0;
        const int32_t sweepMode = sweep().filterMode();
        if (xParam) filterType = temporary && sweepMode != -1 ? sweepMode : getAutoFilterType(index, normX);
        bool snapped = false;
        double bandwidth = 0.0;
        if (temporary) {
            bandwidth = sweep().bandwidth();
        } else if (m_isSnapAddBand) {
            bandwidth = snapBandwidth(index, fx, 2.5);
            snapped = true;
        }
        auto join = [this, temporary](CUIParam* p) {
            if (!temporary) m_undoGroup.addParam(p);
        };
        auto writeDefault = [&](CUIParam* p) {
            join(p);
            p->setNormValue(n, group, plain(p->getDefaultNormValue(n, 0)));
        };
        if (xParam) {
            join(xParam);
            xParam->setNormValue(n, group, plain(normX));
        }
        if (CUIParam* yParam = slot->params[S::kY]) {
            join(yParam);
            yParam->setNormValue(n, group, plain(normY));
        }
        if (bw) {
            if (temporary || snapped) {
                join(bw);
                bw->setValue(n, group, plain(bandwidth));
            } else {
                writeDefault(bw);
            }
        }
        if (dyn) writeDefault(dyn);
        if (mode) {
            if (xParam) {
                join(mode);
                mode->setValue(n, group, plain(filterType));
            } else {
                writeDefault(mode);
            }
        }
        if (prevMode) writeDefault(prevMode);
        join(countParam);
        countParam->setValue(0, group, plain(countParam->getValue(0, group).v[0] + 1.0));
        if (!temporary) m_undoGroup.commit(CString("Control point add"));
        if (bw && !snapped && !temporary) bw->resetValue(n, false, false, group);
        if (dyn) dyn->resetValue(n, false, false, group);
        added = CPointId{index, n};
    } else {
        // At least 0.001 inside the ends.
        const double firstX = slot->pointAt(0)->x;
        const double lastX = slot->pointAt(slot->pointCount - 1)->x;
        if (fx < firstX + 0.001 || fx > lastX - 0.001) return nullptr;
        if (CUIParam* xy = slot->params[S::kXY]) m_undoGroup.addParam(xy);
        // Joins the next commit of the group: the gesture that follows the press.
        const double position[2] = {normX, normY};
        KEL_TRY_IN(sortSimplePoints(index, true, group, position), getFullName());
        // The sort wrote the records of the old points and the new one in x order.
        const double px = std::clamp(normToDisplay(false, index, normX), 0.0, 1.0);
        const double py = std::clamp(normToDisplay(true, index, normY), 0.0, 1.0);
        double best = 0.0;
        for (int32_t i = 0; i <= count; ++i) {
            const CControlSurfacePoint* p = slot->pointAt(i);
            const double d = std::hypot(p->x - px, p->y - py);
            if (added.isNone() || d < best) {
                added = CPointId{index, i};
                best = d;
            }
        }
    }
    refreshLayer(index);
    if (!m_isSimpleXYMode && m_selection) KEL_TRY_IN(m_selection->setBandSelection(added), getFullName());
    KEL_TRY_IN(rebuildGeometry(), getFullName());
    m_state.lastAddedPoint = added;
    return nullptr;
}

// ----- Switching bands off and on ----------------------------------------------------------------

CError* CControlSurfaceBase::changeFilterType(const CPointId& id, bool onlyEnable, bool commit,
                                              bool& gluedReset) {
    gluedReset = false;
    if (!isValid(id)) return nullptr;
    CControlSurfaceLayerSlot* slot = m_layers[size_t(id.layer)].get();
    CUIParam* mode = slot->params[S::kFilterMode];
    CUIParam* prevMode = slot->params[S::kPrevFilterMode];
    if (!mode || !prevMode) return nullptr;
    const int32_t m = roundHalfAway(mode->getValue(id.point).v[0]);
    const int32_t p = roundHalfAway(prevMode->getValue(id.point).v[0]);
    if (m != 0 && onlyEnable) return nullptr;
    m_undoGroup.addParam(mode);
    if (m != 0) {
        // Off, remembering the type, so that switching on again restores it.
        m_undoGroup.addParam(prevMode);
        prevMode->setValue(id.point, -1, plain(m));
        mode->setValue(id.point, -1, plain(0));
    } else if (p != 0) {
        mode->setValue(id.point, -1, plain(p));
        KEL_TRY_IN(updateCurrentGraphPoint(true), getFullName());
        if (m_state.gluedValid) gluedReset = true;
    } else {
        // Never switched on: the type that suits where the band is.
        const double x = displayToNorm(false, id.layer, slot->pointAt(id.point)->x);
        mode->setValue(id.point, -1, plain(getAutoFilterType(id.layer, x)));
        KEL_TRY_IN(updateCurrentGraphPoint(true), getFullName());
    }
    if (commit) m_undoGroup.commit(CString("Filter type change"));
    CAttrMap args;
    args.findOrInsertCStr("index")->value.setInt(id.point);
    KEL_TRY_IN(sendEvent(CString("band-mode-changed"), args, false), getFullName());
    return nullptr;
}

// ----- Resetting points --------------------------------------------------------------------------

void CControlSurfaceBase::resetLayerElement(int32_t index, int32_t element, int32_t undoId) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    // With undo id -1 the bridge records each reset as an undo entry of its own.
    const bool ownEntry = undoId == -1;
    auto reset = [&](CUIParam* p, int32_t e) {
        if (p) p->resetValue(e, ownEntry, false, -1, undoId);
    };
    if (element == -1) reset(slot->params[S::kFreeformDrawing], 0);
    for (int32_t role : {S::kXY, S::kX, S::kY, S::kBw, S::kDyn, S::kFilterMode, S::kPrevFilterMode})
        reset(slot->params[role], element);
    if (element == -1) reset(slot->params[S::kCount], -1);
}

void CControlSurfaceBase::resetPoint(const CPointId& id) {
    if (isValid(id)) resetLayerElement(id.layer, id.point, -1);
}

void CControlSurfaceBase::resetPointAt(bool alsoLinked, double x, double y) {
    if (!getAttrBool("is-slider-mode")) return;
    const int32_t hit = findNearestPoint(true, false, false, x, y, 1e10);
    if (hit >= 0) {
        const CPointId id = m_hitMap.pointHits[size_t(hit)].id;
        if (isValid(id)) {
            resetLayerElement(id.layer, id.point, -1);
            if (alsoLinked) {
                const int32_t linked = findLinkedLayer(m_layers[size_t(id.layer)]->linkedLayerName);
                if (isValid(CPointId{linked, id.point})) resetLayerElement(linked, id.point, -1);
            }
        }
    }
    clearHoveredPoints();
    for (CSliderMark& mark : m_hover.sliderItems) mark.hovered = false;
}

// ----- The filter-type popup ---------------------------------------------------------------------

CError* CControlSurfaceBase::showFilterTypePopup(double x, double y) {
    if (getAttrBool("is-slider-mode") || m_isSimpleXYMode || !m_selection) return nullptr;
    const int32_t hit = findNearestPoint(true, false, false, x, y, 1e10);
    if (hit < 0) return nullptr;
    const CControlSurfaceLayerSlot* hitSlot = layer(m_hitMap.pointHits[size_t(hit)].id.layer);
    if (!hitSlot || hitSlot->filterModeListName.isEmpty()) return nullptr;
    m_selection->clear(false);
    KEL_TRY_IN(m_selection->selectAt(false, true, true, x, y), getFullName());
    m_state.popupOpen = true;
    CAttrMap args;
    args.findOrInsertCStr("popup-tag")->value.setText(getAttrString("popup-list-tag"));
    args.findOrInsertCStr("is-manual-coords")->value.setInt(1);
    args.findOrInsertCStr("is-popup-toggle-always-create")->value.setInt(1);
    const double originX = area() ? area()->totalRect().x : 0.0;
    const double originY = area() ? area()->totalRect().y : 0.0;
    const double scale = m_hitMap.pixelScale > 0.0 ? m_hitMap.pixelScale : 1.0;
    args.findOrInsertCStr("shift-x")->value.setDouble((originX + x) / scale);
    args.findOrInsertCStr("shift-y")->value.setDouble((originY + y) / scale);
    args.findOrInsertCStr("popup-inner-border")->value.setTextCStr("LR6");
    args.findOrInsertCStr("popup-text-source")->value.setText(hitSlot->filterModeListName);
    if (m_selection->selected().size() == 1) {
        const CPointId one = m_selection->selected().front();
        if (const CControlSurfaceLayerSlot* slot = layer(one.layer)) {
            auto* list = dynamic_cast<CValueList*>(findObject(slot->filterModeListName));
            CUIParam* mode = slot->params[S::kFilterMode];
            // The list's fixed rows ("Remove filter" and a separator) come before the types.
            if (list && mode)
                args.findOrInsertCStr("selected-item")
                    ->value.setInt(list->fixedItemCount() + roundHalfAway(mode->getValue(one.point).v[0]));
        }
    }
    KEL_TRY_IN(runEvent(CString("popup-toggle"), args), getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::applyFilterTypeChoice(int32_t index) {
    if (!m_selection) return nullptr;
    // The list's fixed rows come first: "Remove filter", then (for bands) a separator.
    const int32_t removeRow = m_isSimpleXYMode ? -1 : -2;
    const std::vector<CPointId> chosen = m_selection->selected();
    for (const CPointId& id : chosen) {
        if (!isValid(id)) continue;
        const CControlSurfaceLayerSlot* slot = m_layers[size_t(id.layer)].get();
        auto* list = slot->filterModeListName.isEmpty()
                         ? nullptr
                         : dynamic_cast<CValueList*>(findObject(slot->filterModeListName));
        if (!list) continue;
        const int32_t type = index - list->fixedItemCount();
        if (type == removeRow) {
            KEL_TRY_IN(removePoint(id, false, -1, true, nullptr), getFullName());
            return nullptr;
        }
        CUIParam* mode = slot->params[S::kFilterMode];
        if (type < 0 || !mode) continue;
        m_undoGroup.addParam(mode);
        mode->setValue(id.point, -1, plain(type));
        m_undoGroup.commit(CString());
    }
    return nullptr;
}

// ----- Freeform drawing --------------------------------------------------------------------------

void CControlSurfaceBase::thinCurve(std::vector<std::pair<double, double>>& xy, double threshold) {
    size_t i = 0;
    while (i + 2 < xy.size()) {
        const auto& [ax, ay] = xy[i];
        const auto& [bx, by] = xy[i + 1];
        const auto& [cx, cy] = xy[i + 2];
        const double span = std::hypot(cx - ax, cy - ay);
        // With A and C on one spot there is no line to measure against: B stays.
        if (span > 0.0) {
            const double d = std::fabs((ay - by) * (cx - ax) - (ax - bx) * (cy - ay)) / span;
            if (threshold > d) {
                xy.erase(xy.begin() + std::ptrdiff_t(i + 1));
                continue;
            }
        }
        ++i;
    }
}

CError* CControlSurfaceBase::toggleFreeformDrawing(int32_t index, bool on) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot || slot->freeformActive == on) return nullptr;
    // Everything that can refuse the toggle is asked before the flag, the parameters or the undo
    // group change: a failed count read or an unusable point count leaves all of them as they were.
    int32_t count = 0, maximum = 0;
    KEL_TRY_IN(getPointCount(index, count, maximum, -1), getFullName());
    const int32_t n = slot->freeformPointCount;
    if (on && n < 2) {
        logLine("Freeform drawing needs at least 2 points, the layer has %d", int(n));
        return nullptr;
    }
    CUIParam* xy = slot->params[S::kXY];
    CUIParam* flag = slot->params[S::kFreeformDrawing];

    slot->freeformActive = on;
    requestViewAreaUpdate();
    if (m_selection) m_selection->clear(true);
    if (xy) m_undoGroup.addParam(xy);
    if (flag) {
        m_undoGroup.addParam(flag);
        flag->setValue(0, -1, plain(on ? 1.0 : 0.0));
    }
    if (xy) {
        std::vector<double> xs(size_t(std::max(count, 0))), ys(xs.size());
        for (int32_t i = 0; i < count; ++i) {
            const CUIValue v = xy->getNormValue(i);
            xs[size_t(i)] = v.v[0];
            ys[size_t(i)] = v.v[1];
        }
        std::vector<CUIValue> written;
        if (on) {
            CCurveResampler resampler;
            resampler.init(n, false, 0.5);
            std::vector<double> values(static_cast<size_t>(n));
            resampler.resample(xs.data(), ys.data(), count, values.data(), n, 0.0, 1);
            written.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i) {
                written[size_t(i)].v[0] = double(i) / double(n - 1);
                written[size_t(i)].v[1] = values[size_t(i)];
            }
        } else {
            std::vector<std::pair<double, double>> points;
            for (size_t i = 0; i < xs.size(); ++i) points.emplace_back(xs[i], ys[i]);
            thinCurve(points, slot->freeformThreshold);
            for (const auto& [px, py] : points) {
                CUIValue v;
                v.v[0] = px;
                v.v[1] = py;
                written.push_back(v);
            }
        }
        xy->setNormValues(0, int32_t(written.size()), written.data(), true, -1);
    }
    m_undoGroup.commit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

} // namespace kel
