// The left button on the control surface: press, click, double click, dragging points and groups
// of points, the bandwidth and dynamics of the selection, adding a band by pulling the response
// curve, and the rubber band. A gesture collects its parameters in the surface's undo group and
// commits it once at the release.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

namespace {

// A missing key, a value that cannot be read as a flag and a stored false all give false, so
// callers cannot tell an absent attribute from one that is off.
bool ptrFlag(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    bool out = false;
    return node && node->value.readBool(out) && out;
}

// Missing, unreadable, infinite and NaN values all become 0.0. The handlers use the result as a
// coordinate without checking again, so this filter keeps non-finite numbers out of the positions
// worked out below.
double ptrNumber(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    double out = 0.0;
    if (!node || !node->value.readDouble(out) || !std::isfinite(out)) return 0.0;
    return out;
}

// Falls back to 0 when the key is missing or unreadable. In the move handler 0 matches no button
// letter; for a popup result it is passed on as index 0.
int32_t ptrInteger(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    int32_t out = 0;
    if (!node || !node->value.readInt(out)) return 0;
    return out;
}

// The tolerance is absolute, which suits its callers: they pass distances from 0.5 on the 0 to 1
// scale. It guards a sign choice in grabPoints and a division in dragPoints.
bool ptrNearZero(double v) {
    return std::fabs(v) < 1e-9;
}

} // namespace

// ----- Small pieces ------------------------------------------------------------------------------

CPointId CControlSurfaceEvents::pointUnder(double x, double y) {
    // The search gives an index into the current hit records and a negative one for no hit.
    // Handing out the id instead lets callers keep it in the gesture without depending on the
    // order of those records.
    const int32_t hit = findNearestPoint(true, false, false, x, y, 1e10);
    return hit >= 0 ? hitMap().pointHits[size_t(hit)].id : CPointId();
}

// The pressed point is kept in the gesture for the whole drag, outside what the base class
// renumbers. Without the second call, adding or removing a point during a drag would leave the
// gesture holding another point's number.
void CControlSurfaceEvents::renumberPoints(int32_t index, const std::vector<int32_t>& newIndexOf) {
    CControlSurfaceVisual::renumberPoints(index, newIndexOf);
    renumberPoint(mutableGesture().pressedPoint, index, newIndexOf);
}

// Safe to repeat in either direction, since m_listeningTimer guards both branches. The timer's
// name is stored when listening starts, so stopping uses that same name even if updateTimer()
// would by then give another object or none. Without a timer the flag stays false and a later call
// can try again.
void CControlSurfaceEvents::listenUpdateTimer(bool on) {
    if (on) {
        CObject* timer = updateTimer();
        if (!timer || m_listeningTimer) return;
        m_listenedTimer = timer->getFullName();
        listenObject(m_listenedTimer, CString("tick"), CString("update-timer"));
        m_listeningTimer = true;
    } else if (m_listeningTimer) {
        unlistenObject(m_listenedTimer, CString("tick"));
        m_listeningTimer = false;
    }
}

// Bandwidth and dynamics share m_valueDrag, so both flags fall together. The early return lets the
// move handler call this twice in a row and the release call it unconditionally. The point drag is
// told last, as both drag records steer the same cursor.
void CControlSurfaceEvents::endValueDrags() {
    CControlSurfaceGesture& g = mutableGesture();
    if (!g.bandwidthDragActive && !g.dynamicsDragActive) return;
    g.bandwidthDragActive = g.dynamicsDragActive = false;
    m_valueDrag.endDrag();
    m_pointDrag.holdCursorAtAnchor();
}

// Puts the parameters a drag may change into the undo group without committing; the commit comes
// at the release. Roles without a parameter are skipped.
void CControlSurfaceEvents::collectDragParams(int32_t index) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return;
    for (int32_t role :
         {CControlSurfaceLayerSlot::kXY, CControlSurfaceLayerSlot::kX, CControlSurfaceLayerSlot::kY,
          CControlSurfaceLayerSlot::kBw, CControlSurfaceLayerSlot::kDyn}) {
        CUIParam* uiParam = slot->params[role];
        // m_dragParams remembers what this gesture has already added, so a parameter reached
        // again, for instance by a value drag after a point drag on the same layer, is not added
        // to the undo group twice.
        if (!uiParam || std::find(m_dragParams.begin(), m_dragParams.end(), uiParam) != m_dragParams.end())
            continue;
        m_dragParams.push_back(uiParam);
        m_undoGroup.addParam(uiParam);
    }
}

// ----- Entering and leaving ----------------------------------------------------------------------

CError* CControlSurfaceEvents::onMouseEnter() {
    KEL_TRY_IN(CControlSurfaceVisual::onMouseEnter(), getFullName());
    mutableGesture().mouseOutside = false;
    postUpdateExportedReadouts();
    return nullptr;
}

// Hover state goes before the readouts are posted, so that they no longer refer to a point,
// segment or marker the pointer has left.
CError* CControlSurfaceEvents::onMouseExit() {
    KEL_TRY_IN(CControlSurfaceVisual::onMouseExit(), getFullName());
    clearHoveredSegment();
    clearAddBandMarker();
    mutableGesture().mouseOutside = true;
    clearHoveredPoints();
    postUpdateExportedReadouts();
    return nullptr;
}

// ----- Press -------------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMousePress(CAttrMap& parameters) {
    // The cases are tried in a fixed order: zoom reset, freeform stroke, handled double click,
    // then the ordinary press that selects and grabs. The first three return before
    // beginGestureHold and before any stash of the selection, so state they need must be set above
    // them. That is why the press position and m_pressDouble are stored first.
    CControlSurfaceGesture& g = mutableGesture();
    CControlSurfaceDrawState& draw = mutableDrawState();
    KEL_TRY_IN(runCommand(CString("mouse-press"), &parameters), getFullName());
    const bool alt = ptrFlag(parameters, "is-alt");
    const bool ctrl = ptrFlag(parameters, "is-ctrl");
    const bool shift = ptrFlag(parameters, "is-shift");
    const bool dbl = ptrFlag(parameters, "is-double-click");
    const double x = ptrNumber(parameters, "x"), y = ptrNumber(parameters, "y");
    g.pressPos[0] = x;
    g.pressPos[1] = y;
    m_pressDouble = dbl;
    if (alt && dbl && m_isZoomingEnabled) {
        KEL_TRY_IN(resetZoom(), getFullName());
        return nullptr;
    }
    CControlSurfaceLayerSlot* current = layer(modelState().currentLayer);
    // Ctrl or Shift skips the stroke even on a freeform layer, which leaves the ordinary selection
    // press reachable there.
    if (m_isSimpleXYMode && current && current->freeformActive && !ctrl && !shift) {
        KEL_TRY_IN(beginStroke(false, x, y), getFullName());
        listenUpdateTimer(true);
        return nullptr;
    }
    // A double click that comes back unhandled is not finished: it carries on as a normal press,
    // so the same button press can still select and drag.
    if (dbl) {
        bool handled = false;
        KEL_TRY_IN(handleDoubleClick(ctrl, x, y, handled), getFullName());
        if (handled) return nullptr;
    }
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    // Both values describe the selection before this press changes it. The copy is put back at the
    // release if a sweep ran; the flag keeps a click that merely deselects from also triggering
    // the layer's reset parameter.
    m_stashed = sel->selected();
    m_selectionAtPress = !sel->selected().empty();
    draw.rubberBand = false;
    m_sweepAtPress = false;
    const CPointId under = pointUnder(x, y);
    if (!under.isNone() && sel->contains(under)) {
        if (!shift && sel->selected().size() > 1) {
            // The group stays selected; the point under the pointer becomes the current band.
            KEL_TRY_IN(sel->setBandSelection(under), getFullName());
        } else if (!shift) {
            // Here the point under the pointer is the whole selection. It is cleared and picked
            // again, so it goes through the same selectAt path as a freshly pressed point.
            sel->clear(false);
            KEL_TRY_IN(sel->selectAt(false, true, true, x, y), getFullName());
        } else {
            KEL_TRY_IN(sel->selectAt(true, true, true, x, y), getFullName());
        }
    } else {
        KEL_TRY_IN(selectOnPress(shift, x, y), getFullName());
    }
    beginGestureHold();
    g.pressOnPoints = true;
    m_shiftAtPress = shift;
    if (sel->selected().empty()) {
        // A marker of exactly (0, 0) stands for no marker. With one showing, the band is not added
        // yet: pendingAdd waits until the move handler sees a pull of more than 1 from the press
        // position, so a plain click adds nothing here.
        if (!m_isSnapAddBand || (hover().addBandMarker[0] == 0.0 && hover().addBandMarker[1] == 0.0)) {
            draw.rubberBand = true;
            // Ctrl on empty ground starts a sweep in place of the rubber band. In simple XY mode
            // it also needs a filter mode other than -1. The sweep must begin before grabPoints,
            // which asks it for the point to hold.
            if (ctrl && m_isSweepingEnabled && !isSliderMode() &&
                (!m_isSimpleXYMode || sweep().filterMode() != -1)) {
                draw.rubberBand = false;
                m_sweepAtPress = true;
                KEL_TRY_IN(sweep().begin(x, y), getFullName());
            }
        } else {
            g.pendingAdd = true;
        }
    }
    draw.rubberStart[0] = draw.rubberEnd[0] = x;
    draw.rubberStart[1] = draw.rubberEnd[1] = y;
    std::fill(std::begin(draw.selectionArea), std::end(draw.selectionArea), 0.0);
    // Presses without a rubber band are always grabbed. A rubber band goes on only if selection
    // areas are enabled or Alt asks for a zoom rectangle; otherwise it is dropped below, with no
    // drag begun and no timer started.
    if (!draw.rubberBand || m_isSelectionAreaEnabled || (alt && m_isZoomingEnabled)) {
        // The empty id makes grabPoints look for the point or segment itself, and an anchor equal
        // to the pointer adds no offset to the drag.
        KEL_TRY_IN(grabPoints(CPointId(), x, y, x, y), getFullName());
        if (draw.rubberBand && alt && m_isZoomingEnabled) {
            draw.zoomRect = true;
            // Stored as a fraction of the plot, the form the release passes to zoomToRectangle: x
            // = 200 on a plot 800 wide gives 0.25.
            g.zoomStart[0] = x / hitMap().plotSize[0];
            g.zoomStart[1] = y / hitMap().plotSize[1];
        }
        listenUpdateTimer(true);
        postUpdateExportedReadouts();
    } else {
        draw.rubberBand = false;
    }
    // pressOnPoints was set above for every press that gets this far, whether or not a point was
    // hit, so the rubber band alone decides this flag.
    draw.pointDrag = g.pressOnPoints && !draw.rubberBand;
    return nullptr;
}

// Picks the selection for a press that is not on an already selected point. Segments are looked up
// only when no point is under the pointer, so a point wins over the line running through it.
CError* CControlSurfaceEvents::selectOnPress(bool extend, double x, double y) {
    CControlSurfaceDrawState& draw = mutableDrawState();
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    const CPointId under = pointUnder(x, y);
    const int32_t segment = under.isNone() ? findSegmentAt(true, x, y) : -1;
    const size_t before = sel->selected().size();
    if (!extend) {
        if (segment < 0) sel->clear(under.isNone());
    }
    // On a segment a group of two or more is kept, while a single selected point is dropped, with
    // or without Shift, before the segment is selected.
    if (segment >= 0 && sel->selected().size() == 1) sel->clear(true);
    KEL_TRY_IN(sel->selectAt(extend, true, true, x, y), getFullName());
    // A segment moves vertically only (Ctrl frees the frequency again, see the move).
    if (segment >= 0) m_pointDrag.isLockX = true;
    // An unchanged count means the extending press found nothing new, for example three points
    // before and three after. It then opens a rubber band, whose hits are added to the existing
    // selection at the release.
    if (extend && sel->selected().size() == before) draw.rubberBand = true;
    return nullptr;
}

CError* CControlSurfaceEvents::grabPoints(const CPointId& point, double x, double y, double anchorX,
                                          double anchorY) {
    // Starts the drag record and fixes everything dragPoints later measures from. The selection
    // must be final by now, because beginPointDrag stores the start positions in its order.
    CControlSurfaceGesture& g = mutableGesture();
    const CControlSurfaceDrawState& draw = drawState();
    CControlSurfaceLayerSlot* last = layer(layerCount() - 1);
    KEL_TRY_IN(m_pointDrag.beginDrag(this, nullptr, last && last->vertical, true, false), getFullName());
    // The drag counts from the anchor, which may lie away from the pointer (a band added where
    // the curve was pulled follows from the press position).
    const double scale = hitMap().pixelScale > 0.0 ? hitMap().pixelScale : 1.0;
    // The offset is converted from surface units to the cursor's pixels. With the anchor 10 left
    // of the pointer and a scale of 2, anchorX moves by -20, so the pull already made counts as
    // movement. For an ordinary press both positions agree and nothing shifts.
    m_pointDrag.anchorX += (anchorX - x) * scale;
    m_pointDrag.anchorY += (anchorY - y) * scale;
    m_pointDrag.lastX = m_pointDrag.anchorX;
    m_pointDrag.lastY = m_pointDrag.anchorY;
    m_lockX = m_lockY = false;
    g.dragStarted = false;
    g.dragMoved = false;
    // The held point is chosen by priority: the running sweep's point, then the point the caller
    // names, then whatever lies under the pointer.
    const bool sweeping = sweep().isRunning();
    if (sweeping)
        g.pressedPoint = sweep().currentSweepPoint();
    else if (!point.isNone())
        g.pressedPoint = point;
    else
        g.pressedPoint = pointUnder(x, y);
    g.pressedSegment = -1;
    g.pressedSegmentT = 0.0;
    // A segment is considered only when no point is held, so pressedPoint and pressedSegment never
    // both name a target after a grab.
    if (g.pressedPoint.isNone()) {
        g.pressedSegment = findSegmentAt(true, x, y);
        if (g.pressedSegment >= 0) {
            double foot[2] = {0.0, 0.0}, length = 0.0;
            const double t = projectOnSegment(g.pressedSegment, foot, x, y, length);
            // On a segment of almost no length the projected fraction means nothing, so the start
            // of the segment is used.
            g.pressedSegmentT = length < 0.001 ? 0.0 : t;
        }
    }
    // The distance between pointer and point is kept only for an ordinary press. A band just added
    // or a sweep point gets a zero offset.
    beginPointDrag(point.isNone() && !sweeping);
    g.groupSign = 1.0;
    g.farthestPoint = CPointId();
    CControlSurfaceSelection* sel = selection();
    // Group scaling stretches the points around 0.5, steered by the one farthest from it. Starts
    // of 0.6 and 0.2 lie 0.1 and 0.3 away, so the second leads with farSide -0.3. The initial -1
    // ensures that a point is found even if all sit at 0.5, and on a tie the first one wins.
    if (sel && m_isScaleMultiplePoints && !m_isSimpleXYMode && sel->selected().size() >= 2) {
        const std::vector<CPointId>& list = sel->selected();
        double farthest = -1.0;
        size_t at = 0;
        for (size_t i = 0; i < list.size() && i < m_startY.size(); ++i) {
            if (std::fabs(m_startY[i] - 0.5) > farthest) {
                farthest = std::fabs(m_startY[i] - 0.5);
                at = i;
            }
        }
        g.farthestPoint = list[at];
        const double farSide = m_startY[at] - 0.5;
        const CPointId currentId =
            modelState().pendingBand.isNone() ? modelState().currentPoint : modelState().pendingBand;
        double currentSide = 1.0; // a current point outside the selection counts as above 0.5
        for (size_t i = 0; i < list.size() && i < m_startY.size(); ++i)
            if (list[i] == currentId)
                currentSide = ptrNearZero(m_startY[i] - 0.5) ? farSide : m_startY[i] - 0.5;
        // The sign is -1 when the current point and the farthest one lie on opposite sides of 0.5,
        // so that the current point, not the farthest, follows the pointer's direction.
        g.groupSign = (currentSide >= 0.0) == (farSide >= 0.0) ? 1.0 : -1.0;
    }
    // The move handler starts bandwidth and dynamics drags only while there are hovered points, so
    // the selection is made the hovered set here.
    if (sel) setHoveredPoints(sel->selected());
    g.releaseRestore = !draw.rubberBand;
    return nullptr;
}

void CControlSurfaceEvents::beginPointDrag(bool pressOffset) {
    // m_startX and m_startY run parallel to the selection and are read by the same index in
    // dragPoints. A point without a state therefore still gets an entry of 0.0; leaving it out
    // would shift the start values of all points after it.
    const CControlSurfaceGesture& g = gesture();
    m_startX.clear();
    m_startY.clear();
    CControlSurfaceSelection* sel = selection();
    if (sel) {
        for (const CPointId& id : sel->selected()) {
            const CControlSurfacePoint* p = getPointState(id);
            m_startX.push_back(p ? p->x : 0.0);
            m_startY.push_back(p ? p->y : 0.0);
            // Tracked points are added until there is one for each selected point, as glued mode
            // moves each point by its own record.
            if (m_pointDrag.pointCount() < m_startX.size()) m_pointDrag.addPoint();
        }
    }
    m_grabOffset[0] = m_grabOffset[1] = 0.0;
    double at[2] = {0.0, 0.0};
    if (pressOffset && pressedPointPos(at)) {
        // Pressing at x = 103 on a point drawn at 100 gives an offset of 3. The release adds it to
        // the point's new position, so the cursor reappears where it held the point.
        m_grabOffset[0] = g.pressPos[0] - at[0];
        m_grabOffset[1] = g.pressPos[1] - at[1];
    }
}

// ----- Double click ------------------------------------------------------------------------------

CError* CControlSurfaceEvents::handleDoubleClick(bool ctrl, double x, double y, bool& handled) {
    // Tells the caller through handled whether the press is used up. The order matters: slider
    // mode comes first, Ctrl resets the selection wherever the pointer is, and only then does it
    // count whether a point is under the pointer.
    CControlSurfaceGesture& g = mutableGesture();
    handled = false;
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    if (isSliderMode()) {
        resetPointAt(ctrl, x, y);
        handled = true;
        return nullptr;
    }
    if (ctrl) {
        for (const CPointId& id : sel->selected()) {
            // The validity check also protects the unchecked use of layer(id.layer) below.
            if (!isValid(id)) continue;
            if (m_isSimpleXYMode) {
                KEL_TRY_IN(resetPointToDefault(id), getFullName());
                continue;
            }
            if (CUIParam* gain = layer(id.layer)->params[CControlSurfaceLayerSlot::kY]) {
                m_undoGroup.addParam(gain);
                gain->resetValue(id.point, true, false);
            }
        }
        // This reset is a complete undo step of its own, so it is committed at once.
        // swallowRelease then makes the coming release return early, before it can change the
        // selection or commit again.
        m_undoGroup.commit(CString());
        g.swallowRelease = true;
        handled = true;
        return nullptr;
    }
    const CPointId under = pointUnder(x, y);
    if (!under.isNone()) {
        if (m_isSimpleXYMode) {
            std::vector<CPointId> list = sel->selected();
            // Sorted from the highest layer and point down, because removing a point renumbers
            // those after it. Of points 2 and 5, 5 goes first and 2 is still valid. The key keeps
            // layers apart for point numbers below 10000.
            std::sort(list.begin(), list.end(), [](const CPointId& a, const CPointId& b) {
                return a.layer * 10000 + a.point > b.layer * 10000 + b.point;
            });
            for (size_t i = 0; i < list.size(); ++i)
                KEL_TRY_IN(removePoint(list[i], false, -1, i + 1 == list.size(), nullptr), getFullName());
        } else {
            // The mode is read before the loop, which may change it. Only bands that agree with
            // the pressed one on being zero or non-zero are switched: if it has mode 0, a selected
            // band with mode 3 is left alone.
            const int32_t mode = getPointFilterMode(under);
            const std::vector<CPointId> list = sel->selected();
            for (const CPointId& id : list) {
                if ((getPointFilterMode(id) == 0) != (mode == 0)) continue;
                if (CControlSurfaceLayerSlot* slot = layer(id.layer)) {
                    m_undoGroup.addParam(slot->params[CControlSurfaceLayerSlot::kFilterMode]);
                    m_undoGroup.addParam(slot->params[CControlSurfaceLayerSlot::kPrevFilterMode]);
                }
                bool glued = false;
                KEL_TRY_IN(changeFilterType(id, false, false, glued), getFullName());
            }
            // The switch stays in the gesture's undo group: the release that ends this press
            // records it as the gesture's one step.
            if (isGluedMode()) {
                if (CControlSurfacePoint* p = getPointState(under)) {
                    markPointForRefresh(under);
                    (void)p;
                }
            }
        }
        handled = true;
        return nullptr;
    }
    if (m_isDblclickAddPoint && layerCount() > 0) {
        CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer);
        // Set before the checks, so a double click on a layer with hidden points or with no room
        // for another point is still used up.
        handled = true;
        if (!slot || slot->pointsHidden) return nullptr;
        int32_t count = 0, maximum = 0;
        KEL_TRY_IN(getPointCount(modelState().currentLayer, count, maximum, -1), getFullName());
        if (count < maximum) {
            const double addY = isGluedMode() && area() ? area()->totalRect().height * 0.5 : y;
            KEL_TRY_IN(addPoint(modelState().currentLayer, false, -1, x, addY), getFullName());
            // When the added point is also the pending band, the press is reported as unhandled
            // and goes on in onMousePress.
            handled = !(modelState().lastAddedPoint == modelState().pendingBand);
        }
    }
    return nullptr;
}

// ----- Move --------------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMouseMove(CAttrMap& parameters) {
    // One branch wins per move: panning, then a value drag, then freeform stroke, pending add,
    // rubber band, point drag and, with nothing held, hover. The axis locks are updated before the
    // drags so that these already see the new key state.
    CControlSurfaceGesture& g = mutableGesture();
    const CControlSurfaceDrawState& draw = drawState();
    KEL_TRY_IN(runCommand(CString("mouse-move"), &parameters), getFullName());
    const int32_t button = ptrInteger(parameters, "button");
    const bool left = ptrFlag(parameters, "is-button-l");
    const bool right = ptrFlag(parameters, "is-button-r");
    const bool alt = ptrFlag(parameters, "is-alt");
    const bool ctrl = ptrFlag(parameters, "is-ctrl");
    const bool shift = ptrFlag(parameters, "is-shift");
    const double x = ptrNumber(parameters, "x"), y = ptrNumber(parameters, "y");
    // In slider mode the right button, pressed while the left one drags, works like Shift.
    const bool precise = shift || (isSliderMode() && button == 'L' && right);
    if (g.panActive) {
        m_pointDrag.updateDrag(precise, false);
        m_pointDrag.wrapCursor();
        const CDragInfo::CTrackedPoint& p = m_pointDrag.point(0);
        KEL_TRY_IN(panZoomedView(m_pointDrag.sensitivity * p.dx / hitMap().plotSize[0],
                                 m_pointDrag.sensitivity * p.dy / hitMap().plotSize[1]),
                   getFullName());
        return nullptr;
    }
    const bool sweeping = sweep().isRunning();
    if (!isSliderMode() && !sweeping) {
        // Ctrl freezes the frequency, Ctrl+Alt the gain; the frozen axis resumes from where it
        // stood when the key goes up.
        const bool lockX = ctrl && !alt, lockY = ctrl && alt;
        for (size_t i = 0; i < m_pointDrag.pointCount(); ++i) {
            CDragInfo::CTrackedPoint& p = m_pointDrag.point(i);
            // The lock position is captured only when the key state differs from the last move, on
            // going down as well as on coming up. Capturing on every move would let the frozen
            // axis creep along with the pointer.
            if (lockX != m_lockX) {
                p.lockPosX = p.posX;
                p.lockFreeX = p.freeX;
            }
            if (lockY != m_lockY) {
                p.lockPosY = p.posY;
                p.lockFreeY = p.freeY;
            }
        }
        m_lockX = lockX;
        m_lockY = lockY;
        m_pointDrag.isLockX = lockX;
        m_pointDrag.isLockY = lockY;
    }
    // For a held segment the meaning of Ctrl is reversed: x is locked without it and free with it.
    // The assignment above has just applied the ordinary rule, so this corrects it on each move
    // that needs it. A lock position of 0 means no offset, which puts x back on its start value.
    if (m_pointDrag.isActive && g.pressedSegment >= 0 && m_pointDrag.isLockX != !ctrl) {
        m_pointDrag.isLockX = !ctrl;
        for (size_t i = 0; i < m_pointDrag.pointCount(); ++i) {
            m_pointDrag.point(i).lockPosX = 0.0;
            m_pointDrag.point(i).lockFreeX = 0.0;
        }
    }
    if (!m_isSimpleXYMode || sweeping) {
        const bool both = left && right;
        // Both buttons with Ctrl satisfy the bandwidth test as well, which is why dynamics is
        // checked first below.
        const bool bandwidth = button == 'L' && (both || (left && alt && !ctrl && !right));
        const bool dynamics = both && ctrl;
        if (g.bandwidthDragActive && !bandwidth) endValueDrags();
        if (g.dynamicsDragActive && !dynamics) endValueDrags();
        if (!isSliderMode() && !hover().hoveredPoints.empty() && !draw.rubberBand) {
            if (dynamics)
                KEL_TRY_IN(dragDynamics(shift), getFullName());
            else if (bandwidth)
                KEL_TRY_IN(dragBandwidth(shift), getFullName());
        }
    }
    // While a value is being dragged, the same movement must not also move points or the rubber
    // band.
    if (g.bandwidthDragActive || g.dynamicsDragActive) {
        postUpdateExportedReadouts();
        return nullptr;
    }
    if (g.freeformStroke) {
        KEL_TRY_IN(drawFreeform(ctrl, x, y), getFullName());
    } else if (g.pendingAdd && std::hypot(x - g.pressPos[0], y - g.pressPos[1]) > 1.0) {
        // Cleared before anything can fail or return, so one pull adds at most one band.
        g.pendingAdd = false;
        CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer);
        if (slot && !slot->pointsHidden) {
            m_dragParams.clear();
            // The drag begun at the press held no band. It is closed here because grabPoints opens
            // a new one for the added point.
            m_pointDrag.endDrag();
            if (g.releaseRestore) {
                g.pressedPoint = CPointId();
                g.pressedSegment = -1;
            }
            const double width = area() ? area()->totalRect().width : 0.0;
            const double height = area() ? area()->totalRect().height : 0.0;
            // The marker's height is a fraction counted from the bottom, while y runs downwards:
            // 0.25 on a height of 400 gives 300. Outside simple XY mode the band starts at half
            // height.
            const double addY = m_isSimpleXYMode ? (1.0 - hover().addBandMarker[1]) * height : height * 0.5;
            KEL_TRY_IN(addPoint(modelState().currentLayer, false, -1, hover().addBandMarker[0] * width, addY),
                       getFullName());
            clearAddBandMarker();
            const CPointId added = modelState().lastAddedPoint;
            if (!added.isNone() && selection()) {
                selection()->clear(true);
                selection()->add(added, true);
                setHoveredPoint(added);
                // Anchoring at the press position lets the new band take up the distance already
                // pulled, which the dragPoints call right after applies.
                KEL_TRY_IN(grabPoints(added, x, y, g.pressPos[0], g.pressPos[1]), getFullName());
                KEL_TRY_IN(dragPoints(false, precise), getFullName());
            }
        }
    } else if (draw.rubberBand) {
        KEL_TRY_IN(updateRubberBand(x, y), getFullName());
    } else if (g.pressOnPoints) {
        KEL_TRY_IN(dragPoints(isSliderMode() && ctrl, precise), getFullName());
    } else {
        KEL_TRY_IN(updateHover(shift, x, y), getFullName());
    }
    postUpdateExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::dragPoints(bool linked, bool precise) {
    const CControlSurfaceHitMap& hits = hitMap();
    CControlSurfaceGesture& g = mutableGesture();
    (void)linked; // slider mode's linked layers move through their own parameters
    // The movement is divided by the plot size below, so a plot not yet laid out is skipped.
    if (hits.plotSize[0] < 1.0 || hits.plotSize[1] < 1.0) return nullptr;
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    m_pointDrag.updateDrag(precise, false);
    // Movement below one unit leaves the points alone, so a slightly shaky click neither shifts a
    // band nor switches it on.
    if (m_pointDrag.getCursorDistance() < 1.0) return nullptr;
    m_pointDrag.wrapCursor();
    const std::vector<CPointId> list = sel->selected();
    // Runs once per drag, on the first real movement, and only if a point or segment is held.
    // dragMoved stays set until the end of the release, where the sorting still depends on it.
    if (!g.dragStarted && (!g.pressedPoint.isNone() || g.pressedSegment >= 0)) {
        g.dragStarted = true;
        g.dragMoved = true;
        // An "Off" band that is dragged comes on; the switch stays in the undo group, so that
        // the release records it with the move as the drag's one step.
        for (size_t i = 0; i < list.size(); ++i) {
            if (!isValid(list[i])) continue;
            bool glued = false;
            KEL_TRY_IN(changeFilterType(list[i], true, false, glued), getFullName());
        }
        int32_t dragged = g.pressedPoint.layer;
        if (g.pressedSegment >= 0 && size_t(g.pressedSegment) < hits.segments.size()) {
            // A segment has no layer of its own here, so the layer of its first end point is
            // taken.
            const int32_t end = hits.segments[size_t(g.pressedSegment)].first;
            if (end >= 0 && size_t(end) < hits.pointHits.size())
                dragged = hits.pointHits[size_t(end)].id.layer;
        }
        if (!layer(dragged)) return nullptr;
        collectDragParams(dragged);
    }
    const double scale = m_pointDrag.sensitivity;
    const CDragInfo::CTrackedPoint& first = m_pointDrag.point(0);
    // Downward movement is positive, hence the subtraction below: 40 down on a plot 400 high, at
    // sensitivity 1, takes a start of 0.5 to 0.4.
    const double dy = scale * first.posY / hits.plotSize[1];
    double factor = 1.0;
    const bool scaleGroup = m_isScaleMultiplePoints && !m_isSimpleXYMode && list.size() > 1;
    if (scaleGroup) {
        auto it = std::find(list.begin(), list.end(), g.farthestPoint);
        const size_t at = it == list.end() ? 0 : size_t(it - list.begin());
        const double h = at < m_startY.size() ? m_startY[at] - 0.5 : 0.0;
        // Starts 0.6 (current) and 0.2 (farthest) give h = -0.3 and sign -1. Pulling up by a tenth
        // of the plot gives (-0.3 - 0.1) / -0.3, about 1.33, so the points go to about 0.63 and
        // 0.1. With h near zero the factor stays 1, which avoids the division.
        if (!ptrNearZero(h)) factor = (h - scale * first.freeY / hits.plotSize[1] * g.groupSign) / h;
    }
    std::set<int32_t> changedLayers;
    for (size_t i = 0; i < list.size(); ++i) {
        const CPointId& id = list[i];
        CControlSurfacePoint* p = isValid(id) ? getPointState(id) : nullptr;
        if (!p) continue;
        CControlSurfaceLayerSlot* slot = layer(id.layer);
        if (!p->fixedX && i < m_startX.size()) {
            const CDragInfo::CTrackedPoint& own =
                isGluedMode() && i < m_pointDrag.pointCount() ? m_pointDrag.point(i) : first;
            // Positions are computed from the stored start plus the total offset, not from the
            // last position, so rounding and clamping do not add up and a point leaves a limit in
            // step with the pointer.
            double nx = std::clamp(m_startX[i] + scale * own.posX / hits.plotSize[0], 0.0, 1.0);
            const double lo = normToDisplay(false, id.layer, 0.0), hi = normToDisplay(false, id.layer, 1.0);
            // Nested min and max are well defined even if lo exceeds hi, in which case lo wins;
            // std::clamp would require lo <= hi.
            nx = std::max(std::min(nx, hi), lo);
            p->x = p->paramX = nx;
        }
        if (!p->fixedY && i < m_startY.size()) {
            double ny = scaleGroup ? (m_startY[i] - 0.5) * factor + 0.5 : m_startY[i] - dy;
            if (!isGluedMode()) {
                ny = std::clamp(ny, 0.0, 1.0);
                const double lo = normToDisplay(true, id.layer, 0.0), hi = normToDisplay(true, id.layer, 1.0);
                ny = std::max(std::min(ny, hi), lo);
            }
            p->y = p->paramY = ny;
        }
        (void)slot;
        markPointForRefresh(id);
        // Layers are gathered in a set, so each is reordered once, after all of its selected
        // points have moved.
        changedLayers.insert(id.layer);
    }
    for (int32_t index : changedLayers) rebuildPointOrder(index);
    startAutoScroll();
    requestRebuild();
    invalidate();
    return nullptr;
}

// Shared body of the bandwidth and dynamics drags. The drag begins on the first move that asks for
// it, and the flag test keeps later moves from starting it again.
CError* CControlSurfaceEvents::dragValue(bool dynamics, bool precise) {
    const CControlSurfaceGesture& g = gesture();
    if (dynamics ? !g.dynamicsDragActive : !g.bandwidthDragActive) {
        KEL_TRY_IN(dynamics ? beginDynamicsDrag() : beginBandwidthDrag(), getFullName());
        if (selection() && !selection()->selected().empty())
            collectDragParams(selection()->selected()[0].layer);
    }
    m_valueDrag.updateDrag(precise, true);
    m_valueDrag.wrapCursor();
    // Only horizontal movement counts, and the full plot width covers the whole range: 80 on a
    // width of 800 changes the value by 0.1.
    const double d = m_valueDrag.sensitivity * m_valueDrag.point(0).posX / hitMap().plotSize[0];
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    size_t i = 0;
    for (const CPointId& id : sel->selected()) {
        CControlSurfacePoint* p = isValid(id) ? getPointState(id) : nullptr;
        if (!p || i >= m_dragStartValues.size()) continue;
        // The index advances for valid points only, so m_dragStartValues must have been filled by
        // the same rule, without entries for invalid ones.
        double v = m_dragStartValues[i++] + d;
        // Past the ends the limit becomes soft: moving back changes the value at once.
        if (v < -0.0001 || v > 1.0001) m_valueDrag.setLimitAtCurrentPos();
        v = std::clamp(v, 0.0, 1.0);
        (dynamics ? p->dyn : p->bw) = v;
        // The value alone, as the wheel writes it: the band's position is not written back.
        markPointValueForRefresh(id,
                                 dynamics ? CControlSurfaceLayerSlot::kDyn : CControlSurfaceLayerSlot::kBw);
    }
    requestRebuild();
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::dragBandwidth(bool precise) {
    KEL_TRY_IN(dragValue(false, precise), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::dragDynamics(bool precise) {
    KEL_TRY_IN(dragValue(true, precise), getFullName());
    return nullptr;
}

// ----- Release -----------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMouseRelease(CAttrMap& parameters) {
    // The order of steps matters: the cursor target and the sweep state are read first, the
    // selection is settled, the drag is closed, and then the undo group is committed or discarded.
    // Clearing the held point earlier would lose the cursor target.
    const CControlSurfaceHitMap& hits = hitMap();
    CControlSurfaceGesture& g = mutableGesture();
    CControlSurfaceDrawState& draw = mutableDrawState();
    const double x = ptrNumber(parameters, "x"), y = ptrNumber(parameters, "y");
    const bool alt = ptrFlag(parameters, "is-alt");
    const bool shift = ptrFlag(parameters, "is-shift");
    g.freeformStroke = false;
    if (g.swallowRelease) {
        g.swallowRelease = false;
        return nullptr;
    }
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    // Where the cursor goes back to: the pressed point, where the hidden cursor was grabbed.
    bool returnCursor = false;
    double target[2] = {0.0, 0.0};
    CGlobalSettings* settings = m_globalSettings.resolve();
    // The target is worked out only if the cursor was hidden, tablet mode is off and something is
    // still held.
    if (!(settings && settings->isTabletMode) && m_pointDrag.isCursorHidden && pressedPointPos(target)) {
        target[0] += m_grabOffset[0];
        target[1] += m_grabOffset[1];
        returnCursor = true;
    }
    // Remembered because end() stops the sweep, while the undo group and the selection below still
    // depend on whether one ran.
    const bool sweepRan = sweep().isRunning();
    if (sweepRan) KEL_TRY_IN(sweep().end(), getFullName());
    const CDragInfo::CTrackedPoint& first = m_pointDrag.point(0);
    const double moved = std::hypot(first.posX, first.posY) * m_pointDrag.sensitivity;
    const CPointId under = pointUnder(x, y);
    // Under one unit of movement, without Shift at the press and without a value drag, the gesture
    // is a click: the selection is reduced to what lies under the pointer.
    if (!m_shiftAtPress && moved < 1.0 && !g.bandwidthDragActive && !g.dynamicsDragActive) {
        if (under.isNone() || !sel->contains(under)) sel->clear(true);
        if (!(m_isSimpleXYMode && !(modelState().lastAddedPoint == modelState().pendingBand)))
            KEL_TRY_IN(sel->selectAt(false, true, false, x, y), getFullName());
        // The reset parameter is set only by a plain click on empty ground that found nothing
        // selected before or after, drew no area to speak of and had no band waiting to be added.
        if (!alt && !m_pressDouble && !m_selectionAtPress &&
            (draw.selectionArea[2] < 0.00001 || draw.selectionArea[3] < 0.00001) && sel->selected().empty() &&
            layerCount() > 0 && !g.pendingAdd) {
            if (CControlSurfaceLayerSlot* slot = layer(modelState().currentLayer))
                if (CUIParam* reset = slot->params[CControlSurfaceLayerSlot::kReset]) {
                    CUIValue zero;
                    reset->setValue(0, -1, zero);
                }
        }
    }
    m_selectionAtPress = false;
    if (draw.rubberBand) {
        if (draw.zoomRect) {
            KEL_TRY_IN(zoomToRectangle(x / hits.plotSize[0], y / hits.plotSize[1]), getFullName());
        } else {
            // Hit records are window pixels, the rubber band the surface's own.
            const CLayoutRect& origin = appliedTotalRect();
            for (const CPointHit& hit : hits.pointHits) {
                const CControlSurfaceLayerSlot* slot = layer(hit.id.layer);
                // Points of layers that are not editable stay out of the selection even when the
                // band covers them.
                if (!slot || !slot->editable) continue;
                if (isInSelectionArea(hit.x - origin.x, hit.y - origin.y)) sel->add(hit.id, true);
            }
            // A single catch becomes the current band only if there is no valid one already, so
            // selecting an area does not take the current band away.
            if (sel->selected().size() == 1 &&
                (modelState().currentPoint.isNone() || !isValid(modelState().currentPoint)))
                KEL_TRY_IN(sel->setBandSelection(sel->selected()[0]), getFullName());
        }
    }
    // Shift with a click on empty ground adds a point too, as long as the pointer stayed within 1
    // of the press position and the layer has room.
    if (m_isDblclickAddPoint && !isSliderMode() && shift && under.isNone() &&
        std::hypot(x - g.pressPos[0], y - g.pressPos[1]) <= 1.0 && layerCount() > 0) {
        int32_t count = 0, maximum = 0;
        KEL_TRY_IN(getPointCount(modelState().currentLayer, count, maximum, -1), getFullName());
        if (count < maximum) KEL_TRY_IN(addPoint(modelState().currentLayer, false, -1, x, y), getFullName());
    }
    if (isSliderMode()) sel->clear(true);
    if (g.releaseRestore && returnCursor) {
        // Through the drag record, so that no running drag takes the jump for movement.
        const CLayoutRect o = area() ? area()->totalRect() : CLayoutRect();
        m_pointDrag.moveCursorTo(o.x + target[0] * hits.pixelScale, o.y + target[1] * hits.pixelScale);
    }
    m_dragParams.clear();
    m_pointDrag.endDrag();
    if (g.releaseRestore) {
        g.pressedPoint = CPointId();
        g.pressedSegment = -1;
    }
    endValueDrags();
    g.pressOnPoints = false;
    m_shiftAtPress = false;
    g.pendingAdd = false;
    clearAddBandMarker();
    if (draw.zoomRect) {
        if (CObject* label = m_zoomLabel.resolve())
            KEL_TRY_IN(label->setAttrInt(CString("is-hidden"), 1, true), getFullName());
    }
    draw.rubberBand = draw.zoomRect = draw.pointDrag = false;
    if (returnCursor) KEL_TRY_IN(updateHover(true, target[0], target[1]), getFullName());
    KEL_TRY_IN(dropKeyFocus(), getFullName());
    // Point moves are committed before the undo group closes, so that they belong to the gesture's
    // step.
    KEL_TRY_IN(commitPointMoves(), getFullName());
    // What a sweep changed is temporary, so its group is discarded and leaves no undo step.
    if (sweepRan)
        m_undoGroup.discard();
    else
        m_undoGroup.commit(CString(sel->selected().size() < 2 ? "Control point position change"
                                                              : "Control points group position change"));
    listenUpdateTimer(false);
    KEL_TRY_IN(endGestureHold(), getFullName());
    postUpdateExportedReadouts();
    requestRebuild();
    invalidate();
    if (m_isSimpleXYMode)
        for (int32_t i = 0; i < layerCount(); ++i)
            KEL_TRY_IN(sortSimplePoints(i, true, -1, nullptr), getFullName());
    // Sorts after this read the parameters again: the drag's point records are written back.
    mutableGesture().dragMoved = false;
    // Done after everything above that reads the selection, this replaces the sweep's selection
    // with the one from before the press.
    if (sweepRan) sel->selected() = m_stashed;
    // Runs last, so the command meets the finished state; releases that returned early do not
    // reach it.
    KEL_TRY_IN(runCommand(CString("mouse-release"), &parameters), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onPopupResult(CAttrMap& parameters) {
    KEL_TRY_IN(CControlSurfaceVisual::onPopupResult(parameters), getFullName());
    // A result without a readable index arrives here as 0.
    KEL_TRY_IN(applyFilterTypeChoice(ptrInteger(parameters, "index")), getFullName());
    return nullptr;
}

} // namespace kel
