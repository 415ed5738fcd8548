// The secondary gestures of the control surface: the right button (band popup, frequency copy,
// pan, freehand strokes), the wheel (fine edits of the band under the pointer), the extra buttons
// (filter type steps), and the zoom into a rectangle, its pan and its reset. The zoom is held by
// the scroller views around the surface; the surface only writes their ratios and offsets.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/App/CClipboard.h"
#include "Core/Base/CError.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

namespace {

// A flag that is missing, or that cannot be read as a boolean, counts as not set, so an event
// without modifier attributes acts like a plain one.
bool wheelFlag(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    bool out = false;
    return node && node->value.readBool(out) && out;
}

// A missing, unreadable, infinite or NaN number becomes 0. A bad wheel delta therefore gives a
// step of 0 rather than spoiling the point values it would be added to.
double wheelNumber(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    double out = 0.0;
    if (!node || !node->value.readDouble(out) || !std::isfinite(out)) return 0.0;
    return out;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The negative branch mirrors the value
// first, because floor(v + 0.5) alone would take -2.5 to -2.
int32_t wheelRound(double v) {
    return int32_t(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// The new offset of a zoomed axis: at least 0, and the visible part never past the end.
double wheelOffset(double offset, double ratio) {
    // With ratio 0.25 an offset of 0.9 comes back as 0.75, the last position that still fills the
    // view, and -0.1 comes back as 0. This needs a ratio of at most 1, as 1 - ratio would
    // otherwise be negative.
    offset = std::max(0.0, offset);
    if (ratio + offset > 1.0) offset = 1.0 - ratio;
    return offset;
}

} // namespace

// ----- Right button ------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMousePressR(CAttrMap& parameters) {
    // One press takes one of four routes: frequency copy, pan, freehand stroke or popup. The first
    // two return early, so they never set rightButtonHeld, open the gesture hold or start the
    // update timer.
    CControlSurfaceGesture& g = mutableGesture();
    const double x = wheelNumber(parameters, "x"), y = wheelNumber(parameters, "y");
    const bool alt = wheelFlag(parameters, "is-alt");
    const bool ctrl = wheelFlag(parameters, "is-ctrl");
    if (m_copyFreqToClipboard) {
        double mx = x, my = y;
        // getMousePos takes both coordinates by reference, so after a failure they are set back to
        // those of the event instead of relying on what the call left in them.
        if (!getMousePos(mx, my, false, true)) {
            mx = x;
            my = y;
        }
        // Position within the plot as a fraction, measured over the width less one pixel so that
        // the last pixel gives exactly 1. With origin 10, width 101 and mx 60 this is 50 / 100 =
        // 0.5. The lower bound of 1.1 keeps the divisor at 0.1 or more for a plot without width.
        const double t = (mx - hitMap().plotOrigin[0]) / (std::max(hitMap().plotSize[0], 1.1) - 1.0);
        // Stays 1 when there is no current layer or its x range does not resolve; the text is
        // copied all the same.
        double f = 1.0;
        if (CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer))
            if (CMinMax* range = slot->minMaxX.resolve()) f = range->normToValue(t);
        // The frequency is passed as a whole number of hundredths: 1234.567 becomes 123457 with
        // two decimals.
        setClipboardText(CString::fromFixedPoint(int64_t(std::llround(f * 100.0)), 2));
        CObject* parent = nullptr;
        KEL_TRY_IN(findObjectByAttr(parent, CString("freq-notify-parent"), true), getFullName());
        // At most one notice is kept. The old one is released and its pointer cleared before the
        // new one is made, so a failing createChild leaves no pointer to a released object.
        if (g.freqNotice) {
            g.freqNotice->releaseBridged();
            g.freqNotice = nullptr;
        }
        CObject* notice = nullptr;
        KEL_TRY_IN(parent->createChild(notice, getAttrString("freq-notify-tag"), CString("freq-notify"), true,
                                       nullptr),
                   getFullName());
        g.freqNotice = notice;
        // The timer is found by its full name, which is built from the notice, so this can only
        // follow the creation above.
        listenObject(CString::concat(notice->getFullName(), ".timer"), CString("tick"),
                     CString("freq-notify-timer"));
        return nullptr;
    }
    // The command runs before any gesture state is touched; if it fails, the press ends with
    // nothing to undo at the release.
    KEL_TRY_IN(runCommand(CString("mouse-press-r"), &parameters), getFullName());
    // The flag is set only once beginDrag has succeeded, as the release uses it to decide whether
    // there is a drag to end.
    if (alt && m_isZoomingEnabled) {
        CControlSurfaceLayerSlot* last = layer(layerCount() - 1);
        KEL_TRY_IN(m_pointDrag.beginDrag(this, nullptr, last && last->vertical, true, true), getFullName());
        g.panActive = true;
        return nullptr;
    }
    g.rightButtonHeld = true;
    // A freehand stroke keeps this hold open until the release ends it. The popup branch gives up
    // the mouse capture and ends the hold at once, before the popup is shown.
    beginGestureHold();
    if (isFreehandModeAllowed()) {
        KEL_TRY_IN(beginStroke(ctrl, x, y), getFullName());
    } else {
        if (CWindowSharedData* shared = windowSharedData()) shared->setCaptureView(nullptr);
        KEL_TRY_IN(endGestureHold(), getFullName());
        KEL_TRY_IN(showFilterTypePopup(x, y), getFullName());
    }
    listenUpdateTimer(true);
    requestViewAreaUpdate();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseReleaseR(CAttrMap& parameters) {
    CControlSurfaceGesture& g = mutableGesture();
    // The same test as in the press: a copying press began no hold, stroke or timer, so there is
    // nothing to close here.
    if (m_copyFreqToClipboard) return nullptr;
    const double x = wheelNumber(parameters, "x"), y = wheelNumber(parameters, "y");
    g.rightButtonHeld = false;
    // A pan ends here, without the undo commit, the selection change or the release command that
    // follow for the other gestures.
    if (g.panActive) {
        m_pointDrag.endDrag();
        g.panActive = false;
        return nullptr;
    }
    // Kept aside because the flag is cleared below, while the selection rule further down still
    // needs to know whether this gesture drew.
    const bool wasDrawing = g.freeformStroke;
    // Pending moves are written first so that they belong to the undo step committed on the next
    // line; the collected drag parameters are dropped only after that.
    KEL_TRY_IN(commitPointMoves(), getFullName());
    m_undoGroup.commit(CString("Control point position change"));
    m_dragParams.clear();
    g.freeformStroke = false;
    requestViewAreaUpdate();
    listenUpdateTimer(false);
    KEL_TRY_IN(endGestureHold(), getFullName());
    endValueDrags();
    CControlSurfaceSelection* sel = selection();
    const CPointId under = pointUnder(x, y);
    const bool onSelected = sel && !under.isNone() && sel->contains(under);
    // A press that drew nothing counts as short as well, so in freehand mode a plain right click
    // still reaches the selection rule below.
    const bool shortStroke = !wasDrawing || g.strokeLength < m_freehandRightButtonDelta;
    // A right click away from the selected points replaces the selection with the points of the
    // current layer, provided that layer is editable. The selection stays as it is on a selected
    // point, in slider mode, and after a freehand stroke that reached the length limit.
    if (sel && !onSelected && !isSliderMode() && (!isFreehandModeAllowed() || shortStroke)) {
        sel->clear(false);
        for (const CPointHit& hit : hitMap().pointHits) {
            if (hit.id.layer != modelState().currentLayer) continue;
            const CControlSurfaceLayerSlot* slot = layer(hit.id.layer);
            if (slot && slot->editable) sel->add(hit.id, true);
        }
    }
    KEL_TRY_IN(runCommand(CString("mouse-release-r"), &parameters), getFullName());
    return nullptr;
}

// ----- Wheel and extra buttons -------------------------------------------------------------------

CError* CControlSurfaceEvents::onMouseWheel(CAttrMap& parameters) {
    // The wheel has two routes. Slider mode and simple XY mode move the position of one point;
    // otherwise the bw or dyn value of the target bands changes. While points are pressed, the
    // undo group is left open for the gesture in progress instead of being committed for each
    // notch.
    const CControlSurfaceGesture& g = gesture();
    const bool shift = wheelFlag(parameters, "is-shift");
    const bool ctrl = wheelFlag(parameters, "is-ctrl");
    CGlobalSettings* settings = m_globalSettings.resolve();
    const double shiftFactor = shift && settings ? settings->shiftKeyFactor : 1.0;
    const double wheelFactor = settings ? settings->mouseWheelFactor : 1.0;
    // With delta 2, a shift factor of 0.1 and a wheel factor of 0.05 the step is 0.01. Without
    // settings both factors are 1 and the delta is used as it comes.
    const double step = wheelNumber(parameters, "delta") * shiftFactor * wheelFactor;
    const bool sweeping = sweep().isRunning();
    CControlSurfaceSelection* sel = selection();
    // A running sweep takes simple XY mode to the second branch, so the wheel then changes the
    // band value instead of moving the point.
    if (isSliderMode() || (m_isSimpleXYMode && !sweeping)) {
        if (m_isSimpleXYMode && g.pressOnPoints) return nullptr;
        CPointId target;
        if (m_isSimpleXYMode) {
            const double x = wheelNumber(parameters, "x"), y = wheelNumber(parameters, "y");
            // A negative index means that no point qualified; the target then stays none and the
            // checks below end the call.
            const int32_t hit = findNearestPoint(true, true, true, x, y, 1e10);
            if (hit >= 0) target = hitMap().pointHits[size_t(hit)].id;
        } else if (!g.pressOnPoints) {
            target = hover().hoveredSliderMark;
        }
        CControlSurfaceLayerSlot* slot = layer(target.layer);
        if (!slot || !slot->editable || slot->inactive || slot->pointsHidden || !isValid(target))
            return nullptr;
        // Closes whatever was still pending, so that this notch becomes an undo step of its own.
        if (!g.pressOnPoints) m_undoGroup.commitAndContinue();
        CControlSurfacePoint* p = getPointState(target);
        if (!p) return nullptr;
        collectDragParams(target.layer);
        // A point with a fixed x can only move vertically, and simple XY mode moves vertically for
        // every point. The param field keeps the unclamped sum and the point the clamped one: 0.98
        // with a step of 0.05 gives paramY 1.03 and y 1.
        if (p->fixedX || m_isSimpleXYMode) {
            p->paramY = p->y + step;
            p->y = std::clamp(p->paramY, 0.0, 1.0);
        } else {
            p->paramX = p->x + step;
            p->x = std::clamp(p->paramX, 0.0, 1.0);
        }
        markPointForRefresh(target);
        KEL_TRY_IN(commitPointMoves(), getFullName());
        requestRebuild();
        if (!g.pressOnPoints) {
            m_undoGroup.commit(CString());
            m_dragParams.clear();
        }
    } else {
        if (!g.pressOnPoints) m_undoGroup.commitAndContinue();
        // Pressed points mean the whole selection; without a press it is the hovered point alone.
        // With neither, the list is empty and no value changes.
        std::vector<CPointId> targets;
        if (g.pressOnPoints && sel)
            targets = sel->selected();
        else if (!hover().hoveredPoint.isNone())
            targets.push_back(hover().hoveredPoint);
        // Ctrl asks for dyn, but not during a sweep. The choice is made again for each band below,
        // where a layer without a dyn parameter falls back to bw.
        const bool dynamicsMode = ctrl && !sweeping;
        bool firstTarget = true;
        for (const CPointId& id : targets) {
            CControlSurfacePoint* p = isValid(id) ? getPointState(id) : nullptr;
            if (!p) continue;
            CControlSurfaceLayerSlot* slot = layer(id.layer);
            const bool dyn = dynamicsMode && slot->params[CControlSurfaceLayerSlot::kDyn];
            if (CUIParam* uiParam =
                    slot->params[dyn ? CControlSurfaceLayerSlot::kDyn : CControlSurfaceLayerSlot::kBw])
                m_undoGroup.addParam(uiParam);
            // A reference, so the clamped sum lands directly in the chosen field of the point:
            // 0.97 with a step of 0.05 stops at 1.
            double& value = dyn ? p->dyn : p->bw;
            value = std::clamp(value + step, 0.0, 1.0);
            // Only the value the notch changed reaches the parameters, so the host sees a gesture
            // on that parameter alone.
            markPointValueForRefresh(id,
                                     dyn ? CControlSurfaceLayerSlot::kDyn : CControlSurfaceLayerSlot::kBw);
            KEL_TRY_IN(commitPointMoves(), getFullName());
            // The band the wheel changed becomes the selected band, as a click on it would make
            // it: written to the band-selection parameter, which the Band panel follows and which
            // makes the band current at the next paint. Making it current here alone would ring it
            // on the curve while the panel went on showing the band selected before.
            if (firstTarget && !g.pressOnPoints && sel && !(modelState().currentPoint == id)) {
                sel->clear(false);
                KEL_TRY_IN(sel->setBandSelection(id), getFullName());
            }
            firstTarget = false;
        }
        requestRebuild();
        if (!g.pressOnPoints) m_undoGroup.commit(CString());
    }
    if (!hover().hoveredPoint.isNone()) postUpdateExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseXButtonRelease(CAttrMap& parameters) {
    if (hover().hoveredPoint.isNone()) return nullptr;
    CControlSurfaceLayerSlot* slot = layer(hover().hoveredPoint.layer);
    if (!slot) return nullptr;
    CUIParam* mode = slot->params[CControlSurfaceLayerSlot::kFilterMode];
    CValueList* list = slot->filterModeListName.isEmpty()
                           ? nullptr
                           : dynamic_cast<CValueList*>(findObject(slot->filterModeListName));
    if (!mode || !list) return nullptr;
    // The fixed items are left out of the cycle: a list of 10 items with 2 fixed ones gives n = 8
    // and steps through 0 to 7.
    const int32_t n = list->items().count() - list->fixedItemCount();
    int32_t v = wheelRound(mode->getValue(hover().hoveredPoint.point).v[0]);
    CAttrMap::CNode* node = parameters.findCStr("xbutton");
    int32_t button = 0;
    if (node) node->value.readInt(button);
    // Button 2 steps back and button 1 forward. A missing or unreadable button number stays 0 and
    // leaves the type where it is.
    if (button == 2) --v;
    if (button == 1) ++v;
    // Both ends wrap: with n = 8, stepping up from 7 gives 8 and so 0, and stepping down from 0
    // gives -1 and so 7.
    if (v < 0) v = n - 1;
    if (v > n - 1) v = 0;
    m_undoGroup.commitAndContinue();
    m_undoGroup.addParam(mode);
    CUIValue value;
    value.v[0] = v;
    mode->setValue(hover().hoveredPoint.point, -1, value);
    m_undoGroup.commit(CString());
    return nullptr;
}

// ----- Zoom and pan ------------------------------------------------------------------------------

CError* CControlSurfaceEvents::zoomToRectangle(double endX, double endY) {
    const CControlSurfaceGesture& g = gesture();
    // Both corners are limited to the plot, so a rectangle dragged past an edge ends at that edge.
    const double x0 = std::clamp(g.zoomStart[0], 0.0, 1.0), y0 = std::clamp(g.zoomStart[1], 0.0, 1.0);
    const double x1 = std::clamp(endX, 0.0, 1.0), y1 = std::clamp(endY, 0.0, 1.0);
    // A diagonal under 10 pixels is no zoom, which keeps a click or a slight slip from zooming in.
    // On a plot of 800 by 400 a rectangle of 0.01 by 0.01 measures 8 by 4 pixels, about 8.9, and
    // is ignored.
    if (std::hypot((x1 - x0) * hitMap().plotSize[0], (y1 - y0) * hitMap().plotSize[1]) < 10.0) return nullptr;
    struct CAxis {
        CView* view;
        double low, width;
        const char *minRatio, *ratio, *offset;
    };
    const CAxis axes[2] = {{m_scrollerBaseX.resolve(), std::min(x0, x1), std::fabs(x1 - x0), "min-ratio-x",
                            "ratio-x", "offset-x"},
                           {m_scrollerBaseYAlt.resolve(), std::min(y0, y1), std::fabs(y1 - y0), "min-ratio-y",
                            "ratio-y", "offset-y"}};
    // The axes are independent: one without a scroller view is skipped and the other still zooms.
    // The minimum and absolute difference taken above make the drag direction irrelevant.
    for (const CAxis& axis : axes) {
        if (!axis.view) continue;
        double low = axis.low, w = axis.width;
        const double minimum = axis.view->getAttrDouble(axis.minRatio);
        if (minimum > w) {
            // Narrower than the view allows: grown around its centre.
            low += (w - minimum) * 0.5;
            // For example low 0.5, width 0.1 and minimum 0.2 give low 0.45 and width 0.2. Near an
            // edge the growth can reach outside the axis; wheelOffset then moves it back in, so
            // low 0.875 with width 0.2 becomes 0.8.
            w = minimum;
        }
        KEL_TRY_IN(axis.view->setAttrDouble(CString(axis.ratio), w, true), getFullName());
        KEL_TRY_IN(axis.view->setAttrDouble(CString(axis.offset), wheelOffset(low, w), true), getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceEvents::resetZoom() {
    if (CView* view = m_scrollerBaseX.resolve()) {
        // The offset goes first. Writing a ratio of 1 while the offset is still 0.5 would for a
        // moment place the visible part beyond the end of the axis.
        KEL_TRY_IN(view->setAttrDouble(CString("offset-x"), 0.0, true), getFullName());
        KEL_TRY_IN(view->setAttrDouble(CString("ratio-x"), 1.0, true), getFullName());
    }
    if (CView* view = m_scrollerBaseYAlt.resolve()) {
        KEL_TRY_IN(view->setAttrDouble(CString("offset-y"), 0.0, true), getFullName());
        KEL_TRY_IN(view->setAttrDouble(CString("ratio-y"), 1.0, true), getFullName());
    }
    m_autoScrollActive = false;
    return nullptr;
}

CError* CControlSurfaceEvents::panZoomedView(double dx, double dy) {
    // The shifts are fractions of the whole axis, not of the visible part, because they are added
    // straight to the stored offsets.
    struct CAxis {
        CView* view;
        double d;
        const char *ratio, *offset;
    };
    const CAxis axes[2] = {{m_scrollerBaseX.resolve(), dx, "ratio-x", "offset-x"},
                           {m_scrollerBaseYAlt.resolve(), dy, "ratio-y", "offset-y"}};
    for (const CAxis& axis : axes) {
        if (!axis.view) continue;
        // A view without scroll values shows everything.
        const double ratio = axis.view->getAttrDouble(axis.ratio);
        const bool scrolls = ratio > 0.0;
        // With a ratio of 1 wheelOffset returns 0 for any shift, so a view that does not scroll
        // cannot be panned away.
        const double r = scrolls ? ratio : 1.0;
        const double o = scrolls ? axis.view->getAttrDouble(axis.offset) : 0.0;
        // The pan stops at the ends: ratio 0.25 and offset 0.7 moved by 0.1 give 0.75, not 0.8.
        KEL_TRY_IN(axis.view->setAttrDouble(CString(axis.offset), wheelOffset(o + axis.d, r), true),
                   getFullName());
    }
    return nullptr;
}

} // namespace kel
