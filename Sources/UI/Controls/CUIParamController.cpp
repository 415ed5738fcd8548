/*
 * Turns pointer, wheel and event input into normalised values of one UI parameter. startDrag
 * freezes the run of elements, their start values and the axis; each scale or shift move computes
 * from those, so the snapping of one move does not carry into the next. With an update timer the
 * results wait in a sorted list for a tick or the end of the gesture, otherwise they are written
 * at once. The edit bracket opens at the first write, and finishEdit flushes held values before it
 * closes the bracket and commits the undo group. Wheel steps, resets and scaling bypass the timer.
 */
#include "UI/Controls/CUIParamController.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CUIParamController"

namespace kel {

namespace {

// The precisions the settings start with, for an editor without "ui.global-settings".
constexpr double kDefaultDragPrecision = 0.8;
constexpr double kDefaultWheelPrecision = 0.5;
constexpr double kDefaultShiftPrecision = 0.5;

// An absent key and an unreadable value both give the fallback; the second return does not rely on
// what a failed readInt leaves in out.
int32_t readIntParam(CAttrMap& parameters, const char* key, int32_t fallback) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    int32_t out = fallback;
    if (!node || !node->value.readInt(out)) return fallback;
    return out;
}

// An absent key, an unreadable value and a stored false all read as false.
bool readBoolParam(CAttrMap& parameters, const char* key) {
    CAttrMap::CNode* node = parameters.findCStr(key);
    bool out = false;
    return node && node->value.readBool(out) && out;
}

// Asks the first converter alone, whichever component is edited. Without a bridge, info or
// converter the parameter counts as continuous, so no snapping takes place.
bool isDiscrete(CParamBridge* bridge) {
    const CAudioParamInfo* info = bridge ? bridge->paramInfo() : nullptr;
    if (!info || info->converters.count() == 0 || !info->converters[0]) return false;
    return info->converters[0]->isDiscrete();
}

} // namespace

// ================================================================================================
// Lifecycle

CError* CUIParamController::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    m_isAxisZero = getAttrBool("is-axis-zero");
    m_isParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    m_useFirstElementReset = getAttrBool("use-first-element-reset");
    m_isVertical = getAttrBool("is-vertical");
    m_sensitivity = getAttrDouble("sensitivity");
    m_forcedMasterController.init(this, CString::emptyString, CString::emptyString, nullptr,
                                  CString("forced-master-controller"));
    m_globalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr,
                          CString::emptyString);
    m_globalSettings.reportMissing = true;
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    // The undo group is attached to the client found at this moment; there is no later attempt if
    // the reference does not resolve here.
    if (CParamInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    return nullptr;
}

CError* CUIParamController::release() {
    // A later sibling (the host control's UI parameter) may already be gone when the tree is
    // taken down: only a UI parameter that its path still finds is touched.
    if (m_uiParam && findObject(getAttrString("ui-param")) != m_uiParam) {
        // With the pointer cleared and the edit marked closed, finishEdit below skips endEdit on
        // the lost parameter. m_isDragging stays as it is, so the drag tracking is still ended.
        m_uiParam = nullptr;
        m_isEditOpen = false;
        m_deferredValues.clear();
    }
    // Must run while m_updateTimer is still set: finishEdit flushes the held values only when
    // there is a timer.
    if (m_isDragging || m_isEditOpen) finishEdit();
    if (m_updateTimer) {
        unlistenObject(m_updateTimer->getFullName(), CString("tick"));
        m_updateTimer = nullptr; // a child: the tree destroys it
    }
    return CView::release();
}

// ================================================================================================
// Collaborators

CGlobalSettings* CUIParamController::settings() {
    CGlobalSettings* found = m_globalSettings.resolve();
    if (!found && !m_reportedNoSettings) {
        // Said once; the factors of the settings' default precisions apply meanwhile.
        m_reportedNoSettings = true;
        // Stops the reference from reporting the miss again, as the drag, shift and wheel factors
        // all pass through here. It is still resolved on each call, so settings that turn up later
        // are used.
        m_globalSettings.reportMissing = false;
        logLine("%s: no global settings, default precisions used.", getFullName().narrowData());
    }
    return found;
}

// The fallback runs the default precision through the settings' own conversion function, so a
// default precision gives the same factor with or without the settings object. The two functions
// below work alike.
double CUIParamController::dragFactor() {
    CGlobalSettings* s = settings();
    return s ? s->dragFactor : CGlobalSettings::dragFactorOf(kDefaultDragPrecision);
}

double CUIParamController::shiftKeyFactor() {
    CGlobalSettings* s = settings();
    return s ? s->shiftKeyFactor : CGlobalSettings::shiftKeyFactorOf(kDefaultShiftPrecision);
}

double CUIParamController::mouseWheelFactor() {
    CGlobalSettings* s = settings();
    return s ? s->mouseWheelFactor : CGlobalSettings::mouseWheelFactorOf(kDefaultWheelPrecision);
}

double CUIParamController::inversePixelScale() {
    // The drag tracking measures in window pixels (the pointer times the backing scale); the
    // inverse makes the same physical movement give the same change at every scale.
    CView* root = rootView() ? rootView() : this;
    // A missing area, a missing record or a scale of 0 or below counts as scale 1. At scale 2 a
    // movement of 20 units is tracked as 40 window pixels, and the returned 0.5 brings it back to
    // 20.
    const double* record = root->area() ? root->area()->scaleRecord() : nullptr;
    const double pixel = record && record[0] > 0.0 ? record[0] : 1.0;
    return 1.0 / pixel;
}

// Looks up what is still unknown and keeps what was found, so gestures call it each time and a
// target that was missing earlier can still be picked up. Finding the surface can create or
// destroy the update timer, which is why callers resolve before they test m_updateTimer.
void CUIParamController::resolveParams() {
    if (!m_controlSurface) {
        CControlSurfaceExtern* surface = nullptr;
        CError* error = findObjectByAttr(surface, CString("control-surface"), false);
        if (error) {
            logAndDrop(error);
        } else if (surface) {
            m_controlSurface = surface;
            // The surface's rate wins over the controller's own.
            if (auto* object = dynamic_cast<CObject*>(surface))
                logAndDrop(setUpdateFps(object->getAttrInt("update-fps")));
        }
    }
    if (!m_uiParam) {
        CUIParam* found = nullptr;
        logAndDrop(findObjectByAttr(found, CString("ui-param"), false));
        if (found) {
            m_uiParam = found;
            // Elements of exactly two values are edited in their second one; for other sizes
            // component() picks the first.
            m_isSecondValue = found->getElementSize() == 2;
        }
    }
    if (!m_uiParamCount) {
        CUIParam* found = nullptr;
        logAndDrop(findObjectByAttr(found, CString("ui-param-count"), false));
        m_uiParamCount = found;
    }
}

// Needs a resolved m_uiParam. The default group of -1 stands for the current group.
double CUIParamController::elementValue(int32_t element, int32_t group) {
    return m_uiParam->getNormValue(element, group).v[component()];
}

// A single -1 discards the other argument as well: first 3 with count -1 becomes the run from 0
// over the whole parameter. A count parameter, when there is one, overrides the element count of
// the edited parameter.
void CUIParamController::applyRangeRule(int32_t& first, int32_t& count) {
    if (first != -1 && count != -1) return;
    first = 0;
    if (m_uiParamCount)
        count = roundHalfAway(m_uiParamCount->getValue(0, -1).v[0]);
    else
        count = m_uiParam ? m_uiParam->getElementCount(-1) : 0;
}

// Gives the normalised point that scaling leaves in place. An "is-axis-zero" on the UI parameter
// overrides the controller's flag in both directions, so a false there also wins over a true here.
double CUIParamController::getAxisCenter() {
    bool axisZero = m_isAxisZero;
    if (m_uiParam && m_uiParam->attributes().find("is-axis-zero"))
        axisZero = m_uiParam->getAttrBool("is-axis-zero");
    if (axisZero) {
        CParamBridge* bridge = m_uiParam ? m_uiParam->bridge() : nullptr;
        if (!bridge) return 0.5;
        // The axis lies where the displayed value is 0: a linear display range of -12 to 12 would
        // put it at 0.5, and -10 to 30 at 0.25.
        return bridge->displayToNorm(bridge->elementSize() >= 2 ? 1 : 0, 0.0);
    }
    int32_t first = -1, n = -1;
    applyRangeRule(first, n);
    if (n <= 0 || !m_uiParam) return 0.5;
    // The seeds are the ends of the normalised range turned round, so the first value replaces
    // both. Values 0.2, 0.6 and 0.4 give lo 0.2, hi 0.6 and the axis 0.4; this is the middle of
    // the extremes, not the mean.
    double lo = 1.0, hi = 0.0;
    for (int32_t e = 0; e < n; ++e) {
        const double v = elementValue(e);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return (lo + hi) * 0.5;
}

// An empty result means that just the current group is edited; callers rely on this when
// multi-group editing is off or the list cannot be found.
void CUIParamController::collectActiveGroups(std::vector<int32_t>& out) {
    out.clear();
    if (!isMultiGroupEdit) return;
    auto* list = dynamic_cast<CValueList*>(findObject(getAttrString("active-audio-groups")));
    if (!list) return;
    CStringArray pieces;
    for (int32_t i = 0; i < list->items().count(); ++i) {
        pieces.clear();
        list->items()[i].split(U';', pieces, true, true);
        if (pieces.count() != 2) continue;
        // The second piece holds a number counted from 1, so "a;3" gives group 2. A "0" gives -1,
        // which setElementValue and resetElements skip.
        out.push_back(pieces[1].toInt(0) - 1);
    }
}

// ================================================================================================
// Gestures

void CUIParamController::startDrag(int32_t mode, int32_t first, int32_t count,
                                   CUIParamController* givenMaster, bool useGivenAxis, bool vertical) {
    resolveParams();
    if (!m_uiParam) return;
    m_dragMode = mode;
    applyRangeRule(first, count);
    m_firstElement = first;
    // A count of 0 or less leaves the list empty, and drag and setAbsoluteValue then write
    // nothing.
    m_startValues.resize(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < int32_t(m_startValues.size()); ++i)
        m_startValues[size_t(i)] = elementValue(first + i);
    // Held for the whole gesture: the middle of the run's parameter can shift while its elements
    // are being rewritten, and scaling needs a fixed point.
    m_axisCenter = getAxisCenter();
    m_isRelativeDrag = mode != kModeAbsolute;
    m_master = givenMaster;
    if (!m_master) m_master = m_forcedMasterController.resolve();
    logAndDrop(
        m_dragInfo.beginDrag(parentView() ? parentView() : this, m_master ? &m_master->m_dragInfo : nullptr,
                             useGivenAxis ? vertical : m_isVertical, m_isRelativeDrag, m_isRelativeDrag));
    // The bracket is opened by the first write, not here, so a press that is released without any
    // move leaves no edit and no undo entry.
    m_isEditOpen = false;
    m_isDragging = true;
    // A forced master's own sensitivity is not used: only the one a caller names.
    const double sensitivity = givenMaster ? givenMaster->m_sensitivity : m_sensitivity;
    // The result is the normalised change per window pixel. With a drag factor of 0.004, a backing
    // scale of 2 and a sensitivity of 1 it is 0.004 * 0.5 * 1 = 0.002, so 100 window pixels move a
    // value by 0.2.
    m_dragInfo.sensitivity = dragFactor() * inversePixelScale() * sensitivity;
}

void CUIParamController::drag(bool fine, bool invert, bool limitAtRange) {
    // Absolute gestures take their values through setAbsoluteValue, so a pointer move changes
    // nothing here.
    if (!m_isDragging || m_dragMode == kModeAbsolute) return;
    resolveParams();
    if (!m_uiParam) return;
    m_dragInfo.updateDrag(fine, true);
    // A gesture that follows a master leaves the cursor alone, since its tracking was started on
    // the master's drag info.
    if (m_isRelativeDrag && !m_master) m_dragInfo.wrapCursor();
    const CDragInfo::CTrackedPoint& point = m_dragInfo.point(0);
    double delta = m_dragInfo.sensitivity * (m_dragInfo.isVertical ? point.posY : point.posX);
    // The sign follows the controller's own orientation: up or right raises values.
    if (!m_isVertical) delta = -delta;
    if (invert) delta = -delta;
    if (m_startValues.empty()) return;
    // A negative delta enlarges: -0.2 gives the factor 1.2 and the readout "120%". With the axis
    // at 0.5 a start value of 0.7 becomes 0.2 * 1.2 + 0.5 = 0.74.
    const double factor = 1.0 - delta;
    const int32_t percent = roundHalfAway(100.0 * factor);
    bool titled = false;
    for (int32_t i = 0; i < int32_t(m_startValues.size()); ++i) {
        const int32_t e = m_firstElement + i;
        double v = 0.0;
        if (m_dragMode == kModeScale) {
            // The selection narrows scale gestures alone; a shift moves the whole run.
            if (m_controlSurface && !m_controlSurface->isElementSelected(m_uiParam, e)) continue;
            v = (m_startValues[size_t(i)] - m_axisCenter) * factor + m_axisCenter;
            // The title is set once per move, at the first element that is really scaled, so a
            // move that finds none selected leaves the text as it was.
            if (m_scaleReadout && !titled) {
                titled = true;
                CString title = CString::fromInt(percent);
                title.append("%");
                logAndDrop(m_scaleReadout->setAttr(CString("title"), title, true));
            }
        } else {
            v = m_startValues[size_t(i)] - delta;
        }
        // Tests the raw value, since the snap and clamp further down would hide that the drag has
        // gone past the range. The margin keeps rounding noise at 0 or 1 from counting as an
        // overrun.
        if (limitAtRange && (v < -0.0001 || v > 1.0001)) m_dragInfo.setLimitAtCurrentPos();
        if (m_updateTimer) {
            setDeferred(e, v);
            continue;
        }
        openEdit();
        setElementValue(e, snapAndClamp(v));
    }
}

void CUIParamController::setDeferred(int32_t element, double v) {
    // Keeps one entry per element in ascending order, which the binary search depends on. If
    // element 3 gets 0.4 and then 0.5 between two ticks, just the 0.5 is written.
    auto it = std::lower_bound(
        m_deferredValues.begin(), m_deferredValues.end(), element,
        [](const std::pair<int32_t, double>& entry, int32_t key) { return entry.first < key; });
    if (it != m_deferredValues.end() && it->first == element)
        it->second = v;
    else
        m_deferredValues.insert(it, {element, v});
}

double CUIParamController::snapAndClamp(double v) {
    CParamBridge* bridge = m_uiParam->bridge();
    if (m_uiParam->isActive() && bridge && isDiscrete(bridge)) {
        const int32_t c = component();
        v = bridge->valueToNorm(c, double(roundHalfAway(bridge->normToValue(c, v))));
    }
    if (m_isParamMinMaxEnabled) {
        const int32_t c = m_uiParam->getElementSize() >= 2 ? (m_isVertical ? 1 : 0) : 0;
        // The limits are in plain units when there is a bridge, so they are converted before the
        // comparison; without one they are compared as they stand. If they cross, the upper limit
        // wins.
        double lower = m_uiParam->getMinValue(c);
        double upper = m_uiParam->getMaxValue(c);
        if (bridge) {
            lower = bridge->valueToNorm(c, lower);
            upper = bridge->valueToNorm(c, upper);
        }
        v = std::min(upper, std::max(lower, v));
    }
    return v;
}

void CUIParamController::openEdit() {
    // Makes the call cheap enough to repeat before each write. Once an edit is open, the group
    // list stays as it was collected at the opening, even if the active groups change during the
    // gesture.
    if (m_isEditOpen) return;
    collectActiveGroups(m_activeGroups);
    // The master's edit already covers a follower on the same bridge.
    if (m_activeGroups.empty() && m_master && m_master->m_uiParam &&
        m_master->m_uiParam->bridge() == m_uiParam->bridge())
        return;
    m_undoGroup.addParam(m_uiParam);
    m_uiParam->beginEdit(false, -1, &m_activeGroups, true);
    m_isEditOpen = true;
}

void CUIParamController::setElementValue(int32_t element, double v) {
    CUIValue record = m_uiParam->getNormValue(element, -1);
    const int32_t c = component();
    // Read before the write below, because the mirrored groups receive the difference and not the
    // value itself.
    const double old = record.v[c];
    record.v[c] = v;
    m_uiParam->setNormValue(element, -1, record);
    if (m_activeGroups.empty()) return;
    // The same difference in every other listed group; the bridge clamps each to 0..1.
    const double d = v - old;
    const int32_t current = m_uiParam->currentGroup();
    for (int32_t g : m_activeGroups) {
        // The current group already has its new value and would otherwise move twice. Going from
        // 0.5 to 0.6 here takes a listed group at 0.2 to 0.3, so offsets between groups are kept.
        if (g == current || g < 0) continue;
        CUIValue other = m_uiParam->getNormValue(element, g);
        other.v[c] += d;
        m_uiParam->setNormValue(element, g, other);
    }
}

// The value is written as given, without the snap or the range clamp of a drag. Calls outside a
// running absolute gesture have no effect.
void CUIParamController::setAbsoluteValue(double value) {
    resolveParams();
    if (!m_uiParam || !m_isDragging || m_dragMode != kModeAbsolute || m_startValues.empty()) return;
    for (int32_t i = 0; i < int32_t(m_startValues.size()); ++i) {
        const int32_t e = m_firstElement + i;
        if (m_updateTimer) {
            setDeferred(e, value);
        } else {
            openEdit();
            setElementValue(e, value);
        }
    }
}

// Runs on each tick and also from finishEdit, so values held since the last tick are not lost when
// the gesture ends.
CError* CUIParamController::onUpdateTimer() {
    if (!m_uiParam || m_deferredValues.empty()) {
        m_deferredValues.clear();
        return nullptr;
    }
    // Held values take the snap and the clamp a value written at once would take (absolute
    // gestures write their value as given either way).
    const bool snap = m_dragMode != kModeAbsolute;
    for (const auto& [element, value] : m_deferredValues) {
        openEdit();
        setElementValue(element, snap ? snapAndClamp(value) : value);
    }
    m_deferredValues.clear();
    return nullptr;
}

void CUIParamController::finishEdit() {
    // The flush comes first because it may itself open the edit, and it still needs m_master and
    // m_dragMode to do so correctly. Once the bracket is closed, these values would miss the undo
    // entry.
    if (m_updateTimer) logAndDrop(onUpdateTimer());
    if (m_isEditOpen) {
        m_uiParam->endEdit(true);
        m_undoGroup.commit(CString::emptyString);
        m_isEditOpen = false;
    }
    // Tracking is ended just for a running drag, since release also comes here with nothing but an
    // edit open.
    if (m_isDragging) m_dragInfo.endDrag();
    m_startValues.clear();
    m_isDragging = false;
    m_master = nullptr;
}

void CUIParamController::addToUndoGroup(CUIParam* other) {
    if (m_isEditOpen) m_undoGroup.addParam(other);
}

// ================================================================================================
// Steps outside a gesture

void CUIParamController::wheel(int32_t first, int32_t count, bool fine, double delta) {
    // An open gesture owns the bracket, so the wheel is ignored until it ends. A drag that has not
    // opened an edit yet does not block it.
    if (m_isEditOpen) return;
    resolveParams();
    if (!m_uiParam) return;
    CParamBridge* bridge = m_uiParam->bridge();
    double step = 0.0;
    if (m_uiParam->isActive() && bridge && isDiscrete(bridge)) {
        // One plain unit in the direction of the wheel; a tiny or zero delta is no step.
        if (std::fabs(delta) <= 0.01) return;
        const int32_t c = component();
        // The step is the normalised width of one plain unit, measured from 0: on a linear range
        // of 0 to 10 it is 0.1, or -0.1 for a negative delta, however large delta is.
        step = bridge->valueToNorm(c, delta > 0.0 ? 1.0 : -1.0) - bridge->valueToNorm(c, 0.0);
    } else {
        step = delta * mouseWheelFactor() * (fine ? shiftKeyFactor() : 1.0);
    }
    std::vector<int32_t> groups;
    collectActiveGroups(groups);
    // setElementValue mirrors into m_activeGroups, so the list has to be replaced before the loop;
    // one left by an earlier gesture would send the step to the wrong groups.
    m_activeGroups = groups;
    m_uiParam->beginEdit(true, count == 1 ? first : -1, &m_activeGroups, false);
    for (int32_t e = first; e < first + count; ++e)
        setElementValue(e, std::clamp(elementValue(e) + step, 0.0, 1.0));
    m_uiParam->endEdit(false);
    // Start values remain only while a gesture runs. Moving them along makes its next move build
    // on the stepped values instead of undoing the wheel.
    for (int32_t i = 0; i < int32_t(m_startValues.size()); ++i) {
        const int32_t e = m_firstElement + i;
        if (e >= first && e < first + count) m_startValues[size_t(i)] += step;
    }
}

void CUIParamController::resetElements(int32_t first, int32_t count) {
    resolveParams();
    if (!m_uiParam) return;
    applyRangeRule(first, count);
    if (count <= 0) return;
    // The groups as they are now: the current one, or every listed one while multi-group
    // editing is on; never the list an earlier gesture left behind.
    std::vector<int32_t> groups;
    collectActiveGroups(groups);
    for (int32_t e = first; e < first + count; ++e) {
        // No listed group means the current one, passed as -1. With a list, the groups named in it
        // are reset and the current one is not added to them.
        if (groups.empty()) {
            m_uiParam->resetValue(e, true, m_useFirstElementReset, -1, -1);
            continue;
        }
        for (int32_t g : groups)
            if (g >= 0) m_uiParam->resetValue(e, true, m_useFirstElementReset, g, -1);
    }
}

void CUIParamController::scaleElements(int32_t first, int32_t count, double factor) {
    resolveParams();
    if (!m_uiParam) return;
    // Taken once before any write, as the extremes change while the loop runs. Values 0.2 and 0.6
    // have the axis 0.4: a factor of 0.5 gives 0.3 and 0.5, and -1 swaps them.
    const double axis = getAxisCenter();
    applyRangeRule(first, count);
    collectActiveGroups(m_activeGroups);
    m_uiParam->beginEdit(false, -1, &m_activeGroups, false);
    for (int32_t e = first; e < first + count; ++e)
        setElementValue(e, (elementValue(e) - axis) * factor + axis);
    m_uiParam->endEdit(false);
}

// ================================================================================================
// Update timer

CError* CUIParamController::setUpdateFps(int32_t fps) {
    // Listening stops while the timer's name can still be asked for, and the member is cleared
    // before the destruction so that it does not point to a dying object.
    if (fps <= 0) {
        if (m_updateTimer) {
            unlistenObject(m_updateTimer->getFullName(), CString("tick"));
            CObject* timer = m_updateTimer;
            m_updateTimer = nullptr;
            timer->destroy();
        }
        return nullptr;
    }
    // An existing timer just changes its rate, which keeps a single child and a single "tick"
    // subscription.
    if (m_updateTimer) {
        KEL_TRY_IN(m_updateTimer->setAttrInt(CString("fps"), fps, true), getFullName());
        return nullptr;
    }
    CAttrMap attributes;
    attributes.findOrInsertCStr("fps")->value.setInt(fps);
    CObject* timer = nullptr;
    KEL_TRY_IN(createChild(timer, getAttrString("timer-tag"), CString("update-timer"), true, &attributes),
               getFullName());
    m_updateTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CUIParamController::attrUpdateFps() {
    // Once a control surface is found its rate has been applied, and a later change of the
    // controller's own attribute must not replace it.
    if (m_controlSurface) return nullptr;
    KEL_TRY_IN(setUpdateFps(getAttrInt("update-fps")), getFullName());
    return nullptr;
}

// ================================================================================================
// Events

CError* CUIParamController::onStartScale(CAttrMap& parameters) {
    const int32_t element = readIntParam(parameters, "element", -1);
    const int32_t count = readIntParam(parameters, "element-count", -1);
    // Looked up until found and then kept; without a readout the gesture works the same.
    if (!m_scaleReadout) logAndDrop(findObjectByAttr(m_scaleReadout, CString("scale-readout"), false));
    if (m_scaleReadout) {
        // No movement means the factor 1, so the title starts at "100%" before its holder is shown
        // and does not flash the result of the previous gesture.
        KEL_TRY_IN(m_scaleReadout->setAttr(CString("title"), CString("100%"), true), getFullName());
        if (CObject* holder = m_scaleReadout->parent())
            KEL_TRY_IN(holder->setAttrInt(CString("is-hidden"), 0, true), getFullName());
    }
    startDrag(kModeScale, element, count, nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& parameters) {
    startDrag(kModeShift, readIntParam(parameters, "element", -1),
              readIntParam(parameters, "element-count", -1), nullptr, false, false);
    return nullptr;
}

// Makes the same call as onAdvanceShift: the mode stored by startDrag decides whether the run is
// scaled or shifted, not the event that arrives.
CError* CUIParamController::onAdvanceScale(CAttrMap& parameters) {
    drag(readBoolParam(parameters, "is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& parameters) {
    drag(readBoolParam(parameters, "is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onFinishScale() {
    // The gesture is closed before the readout is hidden, so trouble with the holder cannot leave
    // the edit open.
    finishEdit();
    if (m_scaleReadout)
        if (CObject* holder = m_scaleReadout->parent())
            KEL_TRY_IN(holder->setAttrInt(CString("is-hidden"), 1, true), getFullName());
    return nullptr;
}

CError* CUIParamController::onFinishShift() {
    finishEdit();
    return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& parameters) {
    // Without a usable factor nothing happens: scaling by 0 would flatten the whole run onto
    // the axis because of a definition slip.
    CAttrMap::CNode* node = parameters.findCStr("scale");
    double factor = 0.0;
    if (!node || !node->value.readDouble(factor) || !std::isfinite(factor)) return nullptr;
    // An absent "element" or "element-count" reads as -1 and so selects the whole parameter.
    scaleElements(readIntParam(parameters, "element", -1), readIntParam(parameters, "element-count", -1),
                  factor);
    return nullptr;
}

// The lambdas capture nothing and cast the object they are handed, so this record must belong to
// this type or one derived from it. The handlers are virtual, so an override in a derived class is
// reached without registering again.
void CUIParamController::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setAttrHandler("update-fps", [](CObject* o, CAttrValue&) {
        return handlerResult(static_cast<CUIParamController*>(o)->attrUpdateFps(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("advance-scale", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CUIParamController*>(o)->onAdvanceScale(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("advance-shift", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CUIParamController*>(o)->onAdvanceShift(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("finish-scale", [](CObject* o) {
        return handlerResult(static_cast<CUIParamController*>(o)->onFinishScale(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("finish-shift", [](CObject* o) {
        return handlerResult(static_cast<CUIParamController*>(o)->onFinishShift(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("scale", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CUIParamController*>(o)->onScale(p), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("start-scale", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CUIParamController*>(o)->onStartScale(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("start-shift", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CUIParamController*>(o)->onStartShift(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    // The name must match the event given to listenObject in setUpdateFps; the timer's "tick"
    // arrives under it, and held values would otherwise wait until the gesture ends.
    record.setEventHandler("update-timer", [](CObject* o) {
        return handlerResult(static_cast<CUIParamController*>(o)->onUpdateTimer(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
