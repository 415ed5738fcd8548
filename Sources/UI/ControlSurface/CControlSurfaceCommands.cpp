// The surface's named commands: the update timer, auto-scroll, the rubber band, group copy, reset,
// band stepping, range updates, the curve-table dialogs and the starts of value drags.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Dialogs/CFileDialog.h"
#include "UI/Views/CViewArea.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Audio/Channel/CParamInterfaceClient.h"
#include "Core/Base/KelMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#define KEL_SOURCE "UI/Controls/CControlSurfaceEvents"

namespace kel {

namespace {

// Pixels a scrolled point is kept away from the visible edges.
constexpr double kScrollMargin = 20.0;

// One scroll axis of a scroller base view: the content length in pixels, the visible ratio and
// the present offset (ratio 1 and offset 0 for a view that does not scroll).
struct CScrollAxis {
    // Stays 0 for a view that has no area, and scrollTargetFrom then leaves that axis alone.
    double length = 0.0;
    // Ratio and offset are fractions of the length, not pixels: with length 1000, ratio 0.5 and
    // offset 0.2 the view shows pixels 200 to 700.
    double ratio = 1.0;
    double offset = 0.0;
};

// Axis 0 reads the width and the "-x" attributes, any other value the height and the "-y" ones.
// The view is dereferenced at once, so callers check the resolved link for null first.
CScrollAxis readScrollAxis(CView* view, int32_t axis) {
    CScrollAxis out;
    if (CViewArea* area = view->area())
        out.length = axis == 0 ? area->totalRect().width : area->totalRect().height;
    if (view->isScrollable()) {
        out.ratio = view->getAttrDouble(axis == 0 ? "ratio-x" : "ratio-y");
        out.offset = view->getAttrDouble(axis == 0 ? "offset-x" : "offset-y");
    }
    return out;
}

// A whole number written with decimal digits only (an optional sign), within int32; false for
// anything else.
bool parseWholeNumber(const std::string& text, int32_t& out) {
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    const size_t b = text.find_last_not_of(" \t");
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here.
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, out);
    // The end check refuses trailing characters: " 12 " is trimmed and gives 12, while "12a" stops
    // at the letter and fails. A number beyond int32 fails through ec.
    return ec == std::errc() && end == last;
}

} // namespace

const int32_t CControlSurfaceEvents::kCopyRoles[8] = {
    CControlSurfaceLayerSlot::kCount,      CControlSurfaceLayerSlot::kXY,
    CControlSurfaceLayerSlot::kX,          CControlSurfaceLayerSlot::kY,
    CControlSurfaceLayerSlot::kBw,         CControlSurfaceLayerSlot::kDyn,
    CControlSurfaceLayerSlot::kFilterMode, CControlSurfaceLayerSlot::kPrevFilterMode};

// ----- Update timer ------------------------------------------------------------------------------

CError* CControlSurfaceEvents::attrUpdateFps() {
    // The attribute drives the timer's whole life: a rate of 0 or less removes it, a positive rate
    // retunes the present one or creates it. The ticks arrive in onUpdateTimer.
    const int32_t fps = getAttrInt("update-fps");
    CObject* timer = m_updateTimer.resolve();
    if (fps <= 0) {
        if (timer) {
            // The link is dropped before the object is destroyed, so m_updateTimer does not go on
            // naming a timer that is being torn down.
            m_updateTimer.reset();
            timer->destroy();
        }
        return nullptr;
    }
    if (timer) {
        KEL_TRY_IN(timer->setAttrInt(CString("fps"), fps, true), getFullName());
        return nullptr;
    }
    // A new timer gets its rate with its creation attributes, so no second call is needed to set
    // it.
    CAttrMap attributes;
    attributes.findOrInsertCStr("fps")->value.setInt(fps);
    CObject* made = nullptr;
    KEL_TRY_IN(createChild(made, getAttrString("timer-tag"), CString("update-timer"), true, &attributes),
               getFullName());
    // The link is bound by the child's full name, which is known only once createChild has
    // returned it. Later calls find the timer through it and take the retune path above.
    m_updateTimer.init(this, made->getFullName(), CString::emptyString, nullptr, CString::emptyString);
    m_updateTimer.reportMissing = true;
    return nullptr;
}

// ----- Auto-scroll -------------------------------------------------------------------------------

void CControlSurfaceEvents::startAutoScroll() {
    // The request is dropped, not queued, while the surface is still at initialisation state 3 or
    // lower.
    if (initState() <= 3) return;
    CView* views[2] = {m_scrollerBaseX.resolve(), m_scrollerBaseY.resolve()};
    // The targets start at the present offsets, so an axis that no point pushes has nowhere to
    // move to. An axis without a scroller view gets 0, which is not used later.
    for (int32_t axis = 0; axis < 2; ++axis)
        m_autoScrollTarget[axis] = views[axis] ? readScrollAxis(views[axis], axis).offset : 0.0;
    m_autoScrollActive = true;
}

// Moves the target offsets just far enough to bring a point inside the margins; the views
// themselves are moved by applyScrollTarget. The position is given as fractions of the content,
// with v growing upwards.
void CControlSurfaceEvents::scrollTargetFrom(double u, double v, bool fromPresent) {
    CView* views[2] = {m_scrollerBaseX.resolve(), m_scrollerBaseY.resolve()};
    // Offsets count from the top while v counts from the bottom, so v is turned over: 0.9 becomes
    // 0.1 of the height.
    const double positions[2] = {u, 1.0 - v};
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (!views[axis]) continue;
        const CScrollAxis s = readScrollAxis(views[axis], axis);
        const double L = s.length;
        // The length is a divisor below, so an empty or unmeasured axis is skipped.
        if (L < 0.1) continue;
        // Starting from the target instead of the view lets several points be applied in turn,
        // each one correcting the result of the one before.
        const double o = fromPresent ? s.offset : m_autoScrollTarget[axis];
        const double p = positions[axis] * L;
        double offset;
        // With length 1000, ratio 0.5 and offset 0.2, pixels 200 to 700 are visible. A point at
        // 690 lies past 680 and gives (690 + 20 - 500) / 1000 = 0.21; a point at 210 lies before
        // 220 and gives 0.19. Anything between 220 and 680 keeps the target it already has.
        if (p > o * L + s.ratio * L - kScrollMargin)
            offset = (p + kScrollMargin - s.ratio * L) / L;
        else if (p < o * L + kScrollMargin)
            offset = (p - kScrollMargin) / L;
        else
            continue;
        // The lower limit comes first and the upper one second. At ratio 0.5 an offset of 0.6
        // becomes 0.5, and a view that shows everything (ratio 1) ends at 0.
        offset = std::max(offset, 0.0);
        if (s.ratio + offset > 1.0) offset = 1.0 - s.ratio;
        m_autoScrollTarget[axis] = offset;
    }
}

// Takes one easing step towards the targets and switches auto-scroll off once neither axis
// changes. It has to be called repeatedly, as onAutoScrollTimer does, for a scroll to finish.
CError* CControlSurfaceEvents::applyScrollTarget() {
    CView* views[2] = {m_scrollerBaseX.resolve(), m_scrollerBaseY.resolve()};
    bool moved = false;
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (!views[axis]) continue;
        const CScrollAxis s = readScrollAxis(views[axis], axis);
        const char* name = axis == 0 ? "offset-x" : "offset-y";
        // Read from the attribute itself because readScrollAxis reports 0 for a view that is not
        // scrollable, whatever the attribute holds.
        const double present = views[axis]->getAttrDouble(name);
        // Each step covers 15 percent of the remaining distance: from 0.2 towards 0.3 the next
        // offset is 0.17 + 0.045 = 0.215.
        double next = 0.85 * s.offset + 0.15 * m_autoScrollTarget[axis];
        if (s.ratio + next > 1.0) next = 1.0 - s.ratio;
        // The tolerance grows with the size of the offsets, which lets the easing come to an end
        // although it only nears its target. When both values are 0 the strict comparison counts
        // as no movement.
        if (std::fabs(next - present) > kDoubleEpsilon * (std::fabs(next) + std::fabs(present))) {
            KEL_TRY_IN(views[axis]->setAttrDouble(CString(name), next, true), getFullName());
            moved = true;
        }
    }
    if (!moved) m_autoScrollActive = false;
    return nullptr;
}

// One tick of auto-scroll. A rubber band scrolls after the mouse on each tick; otherwise the
// selected points are followed, and only while startAutoScroll has left the scroll active.
CError* CControlSurfaceEvents::onAutoScrollTimer() {
    const CControlSurfaceGesture& g = gesture();
    const CControlSurfaceDrawState& draw = drawState();
    // Scrolling during these gestures would shift the content under the pointer that is driving
    // them.
    if (m_sliderMode || g.bandwidthDragActive || g.dynamicsDragActive || g.freeformStroke) return nullptr;
    const CViewArea* own = area();
    // The sizes divide the mouse position below.
    if (!own || own->totalRect().width < 0.1 || own->totalRect().height < 0.1) return nullptr;
    if (draw.rubberBand) {
        double x = 0.0, y = 0.0;
        getMousePos(x, y, false, true);
        // Starting anew on each tick resets both targets to the present offsets, so an older
        // target cannot pull the view while the mouse is inside the margins.
        startAutoScroll();
        // The y position is turned over here because scrollTargetFrom turns it back: y 30 of 300
        // is passed as 0.9 and becomes 0.1 from the top again.
        scrollTargetFrom(x / own->totalRect().width, 1.0 - y / own->totalRect().height, true);
        KEL_TRY_IN(applyScrollTarget(), getFullName());
        // The rectangle is updated on the tick as well, so it follows the scrolling without a
        // mouse move event.
        KEL_TRY_IN(updateRubberBand(x, y), getFullName());
        return nullptr;
    }
    if (!m_autoScrollActive) return nullptr;
    // The first point found measures from the view's present offset, the later ones from the
    // target built so far.
    bool first = true;
    auto follow = [&](const CPointId& id) {
        const CControlSurfacePoint* p = isValid(id) ? getPointState(id) : nullptr;
        if (!p) return;
        scrollTargetFrom(p->x, p->y, first);
        first = false;
    };
    if (CControlSurfaceSelection* s = selection()) {
        for (const CPointId& id : s->selected()) follow(id);
        // The current band goes last, so its correction wins when the selected points do not all
        // fit into the visible part.
        follow(s->getCurrentBand());
    }
    KEL_TRY_IN(applyScrollTarget(), getFullName());
    return nullptr;
}

// ----- Rubber band -------------------------------------------------------------------------------

CError* CControlSurfaceEvents::updateRubberBand(double x, double y) {
    CControlSurfaceDrawState& d = mutableDrawState();
    // Past the start point the end moves one pixel further, so the pixel under the pointer is
    // included: from 10 to 14 the end is 15 and the width 5, while from 10 back to 6 the width is
    // 4.
    d.rubberEnd[0] = x > d.rubberStart[0] ? x + 1.0 : x;
    d.rubberEnd[1] = y > d.rubberStart[1] ? y + 1.0 : y;
    // Stored as left, top, width and height, with sizes that are not negative whichever way the
    // band is pulled.
    double* rect = d.selectionArea;
    rect[0] = std::min(d.rubberStart[0], d.rubberEnd[0]);
    rect[1] = std::min(d.rubberStart[1], d.rubberEnd[1]);
    rect[2] = std::fabs(d.rubberEnd[0] - d.rubberStart[0]);
    rect[3] = std::fabs(d.rubberEnd[1] - d.rubberStart[1]);
    if (m_drawRects[0] >= 0) setDrawRect(m_drawRects[0], rect[0], rect[1], rect[2], rect[3]);
    if (!d.zoomRect) return nullptr;
    CObject* label = m_zoomLabel.resolve();
    if (!label) return nullptr;
    // Measured along the diagonal: 6 by 8 pixels gives exactly 10 and already shows the label.
    const bool small = std::hypot(rect[2], rect[3]) < 10.0;
    KEL_TRY_IN(label->setAttrInt(CString("is-hidden"), small ? 1 : 0, true), getFullName());
    if (!small) {
        if (CView* view = dynamic_cast<CView*>(label); view && view->area()) {
            view->area()->setOuterBorderLeft(rect[0] + 4.0 * hitMap().pixelScale);
            view->area()->setOuterBorderTop(rect[1] + hitMap().pixelScale);
        }
    }
    return nullptr;
}

// ----- Group copy and reset ----------------------------------------------------------------------

CError* CControlSurfaceEvents::onCopyGroup(CAttrMap& parameters) {
    CAttrMap::CNode* node = parameters.findCStr("text");
    const CString* text = node ? node->value.readText() : nullptr;
    int32_t number = 0;
    // A text that names no group would ask the parameters to copy into a group that does not
    // exist: only 1 .. the group count is taken.
    if (!text || !parseWholeNumber(textOf(*text), number) || number < 1) return nullptr;
    // The upper limit can be checked only when the client is an audio one; with another client
    // just the lower limit applies.
    if (auto* client = dynamic_cast<CAudioInterfaceClient*>(m_interfaceClient.resolve());
        client && number > client->groupCount())
        return nullptr;
    // Groups are numbered from 1 in the text and from 0 in copyToGroup, so "3" copies to group 2.
    const int32_t target = number - 1;
    for (int32_t i = 0; i < layerCount(); ++i) {
        CControlSurfaceLayerSlot* slot = layer(i);
        if (!slot->editable || slot->inactive) continue;
        for (int32_t role : kCopyRoles)
            if (CUIParam* p = slot->params[role]) p->copyToGroup(target);
    }
    return nullptr;
}

CError* CControlSurfaceEvents::onReset(CAttrMap& parameters) {
    // Without a client there is nowhere to record the undo step, so nothing is reset.
    CParamInterfaceClient* client = m_interfaceClient.resolve();
    if (!client) return nullptr;
    CAttrMap::CNode* node = parameters.findCStr("title");
    const CString* given = node ? node->value.readText() : nullptr;
    CString title("Control surface reset");
    if (given && !given->isEmpty()) {
        // The parameters are reset in the group they show, so that is the group the title names.
        int32_t group = getLayerGroup(modelState().currentLayer);
        // A negative layer group is named as the first group.
        if (group < 0) group = 0;
        // A given title "EQ" on group 0 becomes "EQ (1) reset", or carries the group's name in
        // place of the number when the client is an audio one.
        title = *given;
        title.append(CString(" ("));
        if (auto* audio = dynamic_cast<CAudioInterfaceClient*>(client))
            title.append(audio->getGroupName(group));
        else
            title.append(CString::fromInt(group + 1));
        title.append(CString(") reset"));
    }
    // One undo id spans the loop and is submitted after it, so all layers are recorded under the
    // same step.
    const int32_t undoId = client->createUndoData(title, false, -1);
    for (int32_t i = 0; i < layerCount(); ++i) {
        CControlSurfaceLayerSlot* slot = layer(i);
        if (slot->editable && !slot->inactive) resetLayerElement(i, -1, undoId);
    }
    client->submitUndoData(undoId, CString::emptyString);
    return nullptr;
}

// ----- Band stepping -----------------------------------------------------------------------------

CError* CControlSurfaceEvents::onSelNext() {
    // Simple XY mode has no stepping between bands, and without a selection there is nothing to
    // step.
    if (m_isSimpleXYMode || !selection()) return nullptr;
    KEL_TRY_IN(selection()->step(1), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onSelPrev() {
    if (m_isSimpleXYMode || !selection()) return nullptr;
    KEL_TRY_IN(selection()->step(-1), getFullName());
    return nullptr;
}

// ----- Ranges ------------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& parameters) {
    CAttrMap::CNode* node = parameters.findCStr("sender");
    const CString* sender = node ? node->value.readText() : nullptr;
    const CString name = sender ? *sender : CString();
    CMinMax* range = name.isEmpty() ? nullptr : dynamic_cast<CMinMax*>(findObject(name));
    // An unknown sender is logged and then ignored; it does not become an error for the caller.
    if (!range) {
        std::string line = "Unable to find min/max object: " + textOf(name);
        if (!getFullName().isEmpty()) line += " // " + textOf(getFullName());
        logLine("%s", line.c_str());
        return nullptr;
    }
    using S = CControlSurfaceLayerSlot;
    for (int32_t i = 0; i < layerCount(); ++i) {
        CControlSurfaceLayerSlot* slot = layer(i);
        // One range may serve both axes and several layers, so the search does not stop at the
        // first match. The range is not null here, so an unresolved link cannot match it.
        const bool isX = slot->minMaxX.resolve() == range;
        const bool isY = slot->minMaxY.resolve() == range;
        // The combined parameter holds both axes and is refreshed once, even when the same range
        // serves x and y.
        if (slot->params[S::kXY] && (isX || isY))
            KEL_TRY_IN(onLayerParamChange(i, slot->params[S::kXY], 0, 0), getFullName());
        if (isX && slot->params[S::kX])
            KEL_TRY_IN(onLayerParamChange(i, slot->params[S::kX], 0, 0), getFullName());
        if (isY && slot->params[S::kY])
            KEL_TRY_IN(onLayerParamChange(i, slot->params[S::kY], 0, 0), getFullName());
    }
    return nullptr;
}

// ----- Curve-table dialogs -----------------------------------------------------------------------

CError* CControlSurfaceEvents::openCsvDialog(bool save) {
    // No table is read or written here. The request carries the name of an event, and the file
    // work is done by loadCSV and saveCSV, called from onPerformCsvLoad and onPerformCsvSave.
    CFileDialogRequest request;
    makeCsvDialogRequest(request, save);
    KEL_TRY_IN(CFileDialog::open(this, request), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onCsvLoad() {
    KEL_TRY_IN(openCsvDialog(false), getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onCsvSave() {
    KEL_TRY_IN(openCsvDialog(true), getFullName());
    return nullptr;
}

// ----- Value drags -------------------------------------------------------------------------------

CError* CControlSurfaceEvents::beginValueDrag(bool& flag, int32_t role) {
    // The flag belongs to the gesture state. A repeated call during the drag returns here, so the
    // start values are not overwritten with values already changed.
    if (flag) return nullptr;
    // While this flag is set, onAutoScrollTimer does nothing.
    flag = true;
    KEL_TRY_IN(m_valueDrag.beginDrag(this, nullptr, false, true, false), getFullName());
    // Cleared before the selection is checked, so a drag without a selection does not keep the
    // values of the previous one.
    m_dragStartValues.clear();
    if (!selection()) return nullptr;
    for (const CPointId& id : selection()->selected()) {
        const CControlSurfacePoint* p = isValid(id) ? getPointState(id) : nullptr;
        // Values are stored in selection order, and a point without a valid state adds no entry.
        // Any role other than kBw takes the dynamics value.
        if (p) m_dragStartValues.push_back(role == CControlSurfaceLayerSlot::kBw ? p->bw : p->dyn);
    }
    return nullptr;
}

CError* CControlSurfaceEvents::beginBandwidthDrag() {
    KEL_TRY_IN(beginValueDrag(mutableGesture().bandwidthDragActive, CControlSurfaceLayerSlot::kBw),
               getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::beginDynamicsDrag() {
    KEL_TRY_IN(beginValueDrag(mutableGesture().dynamicsDragActive, CControlSurfaceLayerSlot::kDyn),
               getFullName());
    return nullptr;
}

} // namespace kel
