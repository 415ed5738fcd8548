/*
 * Gives a view named states that change its attributes, and commands that run on its events. A
 * change of the active states goes through applyStates, which merges the view's own values with
 * those of the active states and writes the result. Opacity, width and height move there step by
 * step, colour state and image range as a fade between two looks, and other attributes at once.
 * While a morph runs, the window's "render" event drives onTimer, which runs the "state-ready"
 * commands when all has settled. Attribute writes and commands can destroy the view, so the code
 * holds a CViewStateGuard and asks it before touching members again.
 */
#include "UI/Views/CViewBaseState.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"

#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/CViewBaseState"

namespace kel {

namespace {

const char* const kMsgNoStateAttrs =
    "@kelstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1.";
const char* const kMsgReservedStateName =
    "@kelstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified in state-attrs "
    "in %1.";
const char* const kMsgNoParamData =
    "@kelstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected <param>.";

// The two durations are barred because addViewState stores the timing under those keys in the same
// map as the listed attributes; a listed "duration" would be mixed up with it.
const char* const kReservedNames[] = {"full-name", "state-attrs", "state-name", "duration", "morph-duration"};

constexpr double kPi = 3.14159265358979323846;

// The raised cosine: 0 at t = 0, 1 at t = 1, flat at both ends.
double ease(double t) {
    // The argument runs from -pi/2 to pi/2, so the sine goes from -1 to 1 and the result from 0 to
    // 1: t = 0.25 gives about 0.146 and t = 0.5 gives 0.5. Outside 0..1 the curve would turn back,
    // so callers clamp t first.
    return (std::sin(t * kPi - kPi / 2.0) + 1.0) / 2.0;
}

CString viewBaseStateTextOf(CAttrValue& value) {
    const CString* text = value.readText();
    return text ? *text : CString();
}

// A value that is no number counts as 0, so a state without a usable duration changes without
// easing.
double doubleOf(CAttrValue& value) {
    double out = 0.0;
    return value.readDouble(out) ? out : 0.0;
}

// The number at the start of a text: an optional sign, digits, '.' or ',' as the decimal mark,
// an optional exponent; 0 when the text does not begin with one.
double leadingNumber(const CString& text) {
    const int32_t n = text.length();
    int32_t i = 0;
    if (i < n && (text.charAt(i) == U'+' || text.charAt(i) == U'-')) ++i;
    const int32_t digitsStart = i;
    while (i < n && text.charAt(i) >= U'0' && text.charAt(i) <= U'9') ++i;
    bool hasDigits = i > digitsStart;
    if (i < n && (text.charAt(i) == U'.' || text.charAt(i) == U',')) {
        const int32_t fraction = i + 1;
        int32_t j = fraction;
        while (j < n && text.charAt(j) >= U'0' && text.charAt(j) <= U'9') ++j;
        // The decimal mark belongs to the number only when a digit follows: "5.px" is cut to "5",
        // ".5" is accepted without a leading digit, and "." alone leaves hasDigits false and gives
        // 0.
        if (j > fraction) {
            hasDigits = true;
            i = j;
        }
    }
    if (!hasDigits) return 0.0;
    if (i < n && (text.charAt(i) == U'e' || text.charAt(i) == U'E')) {
        int32_t j = i + 1;
        if (j < n && (text.charAt(j) == U'+' || text.charAt(j) == U'-')) ++j;
        const int32_t exponent = j;
        while (j < n && text.charAt(j) >= U'0' && text.charAt(j) <= U'9') ++j;
        // An 'e' without digits after it is taken as the start of a unit, not as an exponent, so
        // "2em" is cut to "2" while "2e3" is kept whole.
        if (j > exponent) i = j;
    }
    bool ok = false;
    const double value = parseReal(CString::substring(text, 0, i), &ok);
    // Infinity and NaN are turned into 0 here, so they cannot get into a morph's ends and from
    // there into the attributes.
    return ok && std::isfinite(value) ? value : 0.0;
}

// Keeps the first error of a walk that goes on after failures; later ones are dropped.
void keepFirst(CError*& first, CError* error) {
    // Takes over the error passed in: it is either stored in first or destroyed, and the caller
    // must not use it afterwards.
    if (!error) return;
    if (first)
        CError::destroy(error);
    else
        first = error;
}

// A log line "text // full name", formatted into the fixed buffers of the log and cut there.
void viewBaseStateLogForView(const char* line, const CString& fullName) {
    if (fullName.isEmpty()) {
        writeLog(line, true);
        return;
    }
    // The %s below needs narrow text, so a wide name is converted first; the local copy keeps the
    // characters alive until snprintf has read them.
    const CString narrow = fullName.isWide() ? CString::initNarrowCopy(fullName) : fullName;
    char withContext[1280];
    std::snprintf(withContext, sizeof withContext, "%s // %s", line, narrow.narrowData());
    writeLog(withContext, true);
}

} // namespace

// ================================================================================================
// Lifecycle

CViewBaseState::~CViewBaseState() {
    // The guards belong to calls of this view that are still running further up the stack. Marking
    // them before the state info is freed tells those calls that their info pointer and the view
    // itself are no longer usable.
    for (CViewStateGuard* guard = m_guards; guard; guard = guard->m_previous) guard->m_viewGone = true;
    m_guards = nullptr;
    poolDelete(m_stateInfo);
    m_stateInfo = nullptr;
}

// The base class registers first, then the three events of this layer. "timer" is the handler that
// setRenderReason connects to the window's "render" event, so renaming it here alone would stop
// the morphs.
void CViewBaseState::registerTypeEvents(CObjectTypeRecord& record) {
    CViewBasePlacement::registerTypeEvents(record);
    record.setEventParamHandler("set-state", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CViewBaseState*>(object)->onSetState(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("timer", [](CObject* object) {
        return handlerResult(static_cast<CViewBaseState*>(object)->onTimer(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("unset-state", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CViewBaseState*>(object)->onUnsetState(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

// Creates the state info only for a view that declares a look or asks for states. Other views get
// it later from registerViewState or addCommand; until then setState, toggleState and runCommand
// do nothing.
CError* CViewBaseState::init() {
    KEL_TRY_IN(CViewBasePlacement::init(), getFullName());
    const CString colorState(getAttrString("color-state"));
    const CString range(getAttrString("image-set-range"));
    if (!colorState.isEmpty() || !range.isEmpty() || getAttrBool("has-view-states")) {
        ensureStateInfo();
        CViewStateLook& base = m_stateInfo->baseLook;
        base.stateName = CString();
        base.colorState = colorState;
        base.imageSetRange = range;
        // With all looks equal no fade is under way, since startStateMorph and stepStateMorph
        // recognise rest by fromLook being the same as toLook.
        m_stateInfo->fromLook = base;
        m_stateInfo->toLook = base;
        m_stateInfo->nextLook = base;
    }
    return nullptr;
}

// The states are applied after the children are initialised, so that states registered by then
// take part in the first merge.
CError* CViewBaseState::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    CViewStateGuard guard(this);
    // The error context asks the guard first: applying can destroy the view, and getFullName would
    // then read a deleted object.
    KEL_TRY_IN(applyStates(false), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

// The clock of both kinds of morph. Durations are added to it unscaled, so the duration attributes
// and this value must share one unit.
double CViewBaseState::getTime() {
    return 0.0;
}

// Can be called repeatedly; an existing info is kept. Callers use m_stateInfo straight afterwards
// without a check, so they rely on storageExhausted not returning.
void CViewBaseState::ensureStateInfo() {
    if (m_stateInfo) return;
    m_stateInfo = poolNew<CViewStateInfo>();
    if (!m_stateInfo) storageExhausted(sizeof(CViewStateInfo));
}

// ================================================================================================
// Events

CError* CViewBaseState::onSetState(CAttrMap& parameters) {
    // A missing "state" parameter becomes an empty name list, which changeStates ignores without
    // an error.
    CAttrMap::CNode* node = parameters.find("state");
    const CString names = node ? viewBaseStateTextOf(node->value) : CString();
    return setState(names, false);
}

CError* CViewBaseState::onUnsetState(CAttrMap& parameters) {
    CAttrMap::CNode* node = parameters.find("state");
    const CString names = node ? viewBaseStateTextOf(node->value) : CString();
    return unsetState(names, false);
}

// One frame of the morphs. Both kinds are stepped, and "state-ready" runs only when neither is
// left running, so a short fade does not report ready while the width is still moving.
CError* CViewBaseState::onTimer() {
    CViewStateInfo* info = m_stateInfo;
    if (!info) return nullptr;
    CViewStateGuard guard(this);
    if (info->isStateMorphRunning) stepStateMorph();
    if (info->isAttrMorphRunning) {
        // The listening stays on an error, so the next frame tries again.
        CError* error = stepAttrMorphs();
        // Once the view is gone the error is passed on as it is, because adding context would need
        // the view's name; info is dangling as well from here on.
        if (guard.isViewGone()) return error;
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    if (info->isStateMorphRunning || info->isAttrMorphRunning) return nullptr;
    CError* error = runCommand(CString("state-ready"), nullptr);
    if (guard.isViewGone()) return error;
    // A "state-ready" command may start the next change; that one keeps the frames coming.
    // A failing list does not: it would fail again at every frame of an idle view.
    if (!info->isStateMorphRunning && !info->isAttrMorphRunning) unlistenWindow();
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

// ================================================================================================
// States

CError* CViewBaseState::setState(const CString& names, bool immediate) {
    return changeStates(names, immediate, true);
}

CError* CViewBaseState::unsetState(const CString& names, bool immediate) {
    return changeStates(names, immediate, false);
}

// Common body of setState and unsetState. Names are recorded whether or not a state of that name
// is registered, and the states are applied even when the set did not change, so setting an active
// state again writes its attributes again.
CError* CViewBaseState::changeStates(const CString& names, bool immediate, bool set) {
    if (!m_stateInfo || names.isEmpty()) return nullptr;
    CStringArray pieces;
    names.split(U' ', pieces, true, true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        if (set)
            m_stateInfo->activeStates.findOrInsert(pieces[i])->value = true;
        else
            m_stateInfo->activeStates.remove(pieces[i]);
    }
    CViewStateGuard guard(this);
    KEL_TRY_IN(applyStates(immediate), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

CError* CViewBaseState::toggleState(const CString& names, bool immediate) {
    if (!m_stateInfo || names.isEmpty()) return nullptr;
    // Each name on its own, then one apply for all of them.
    CStringArray pieces;
    names.split(U' ', pieces, true, true);
    // Being in the map is what makes a state active; the stored bool is not looked at. Removing
    // the node therefore switches the state off.
    for (int32_t i = 0; i < pieces.count(); ++i) {
        CMap<CString, bool>::CNode* node = m_stateInfo->activeStates.find(pieces[i]);
        if (node)
            m_stateInfo->activeStates.removeNode(node);
        else
            m_stateInfo->activeStates.findOrInsert(pieces[i])->value = true;
    }
    CViewStateGuard guard(this);
    KEL_TRY_IN(applyStates(immediate), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

// Stores the state and remembers the view's present value of every attribute it lists, which
// applyStates returns to when the state goes. The values are read now, so the call belongs before
// a state has changed them; otherwise the changed value would become the base.
CError* CViewBaseState::registerViewState(const CString& name, CViewState* state) {
    ensureStateInfo();
    // The map refers to the state without owning it. A second state of the same name takes the
    // place of the first.
    m_stateInfo->viewStates.findOrInsert(name)->value = state;
    CAttrMap scratch;
    KEL_TRY_IN(addViewState(state, scratch), getFullName());
    for (CAttrMap::CNode* node = scratch.first(); node; node = node->next())
        m_stateInfo->baseAttrs.findOrInsert(node->key)->value.setText(CString(getAttrString(node->key)));
    return nullptr;
}

void CViewBaseState::unregisterViewState(const CString& name, CViewState* state) {
    if (!m_stateInfo) return;
    CMap<CString, CViewState*>::CNode* node = m_stateInfo->viewStates.find(name);
    // Comparing the pointer keeps a state that has already been replaced from removing its
    // successor under the same name. A null state removes whichever is registered.
    if (node && (!state || node->value == state)) m_stateInfo->viewStates.removeNode(node);
}

// Collects what one state contributes without touching the view. With "width opacity" in
// state-attrs, out receives four entries: width, opacity and the two durations. On an error out
// may be partly filled, and callers must not use it.
CError* CViewBaseState::addViewState(CViewState* state, CAttrMap& out) {
    out.clear();
    CStringArray pieces;
    state->getAttrString("state-attrs").split(U' ', pieces, false, true);
    if (pieces.count() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgNoStateAttrs),
                          state->getFullName());
    out.findOrInsertCStr("duration")->value.setDouble(state->getAttrDouble("duration"));
    out.findOrInsertCStr("morph-duration")->value.setDouble(state->getAttrDouble("morph-duration"));
    for (int32_t i = 0; i < pieces.count(); ++i) {
        for (const char* reserved : kReservedNames) {
            if (pieces[i].equals(reserved))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                  CString(kMsgReservedStateName), state->getFullName());
        }
        out.findOrInsert(pieces[i])->value.setText(CString(state->getAttrString(pieces[i])));
    }
    return nullptr;
}

// Rebuilds the complete result from the base values at every change instead of undoing the last
// one, so the outcome depends on which states are active and not on the order in which they were
// switched.
CError* CViewBaseState::applyStates(bool immediate) {
    CViewStateInfo* info = m_stateInfo;
    // Too early in the view's set-up nothing is written. The names are already in activeStates, so
    // the next apply after that point includes them.
    if (!info || initState() < 3) return nullptr;

    // Starting from the base values brings back every attribute that no active state sets any
    // more.
    CAttrMap work(info->baseAttrs);
    double duration = doubleOf(info->baseAttrs.findOrInsertCStr("duration")->value);
    double morphDuration = doubleOf(info->baseAttrs.findOrInsertCStr("morph-duration")->value);

    // Merge in name order: plain attributes of a later state win, colour states accumulate,
    // the timing is the last registered state's.
    CError* first = nullptr;
    CString combined;
    CAttrMap scratch;
    for (CMap<CString, bool>::CNode* active = info->activeStates.first(); active; active = active->next()) {
        if (!combined.isEmpty()) combined.appendChar(U' ');
        // The combined name holds all active names, including those without a registered state,
        // for example "hover pressed" when both are active.
        combined.append(active->key);
        CMap<CString, CViewState*>::CNode* registered = info->viewStates.find(active->key);
        if (!registered || !registered->value) continue;
        if (CError* error = addViewState(registered->value, scratch)) {
            // A state that cannot be read adds nothing; the others still apply.
            keepFirst(first, chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
            continue;
        }
        duration = doubleOf(scratch.findOrInsertCStr("duration")->value);
        morphDuration = doubleOf(scratch.findOrInsertCStr("morph-duration")->value);
        for (CAttrMap::CNode* entry = scratch.first(); entry; entry = entry->next()) {
            // The state's timing stays out of work; otherwise the loop below would write it onto
            // the view as the view's own durations.
            if (entry->key.equals("duration") || entry->key.equals("morph-duration")) continue;
            if (entry->key.equals("color-state")) {
                const CString part = viewBaseStateTextOf(entry->value);
                CAttrValue& merged = work.findOrInsertCStr("color-state")->value;
                // A leading '/' discards what was collected so far, other parts are appended
                // without a separator. Base "a" with parts "b", "/c" and "d" gives "ab", then "c",
                // then "cd".
                if (!part.isEmpty() && part.charAt(0) == U'/')
                    merged.setText(CString::substring(part, 1));
                else
                    merged.setText(CString::concatStr(viewBaseStateTextOf(merged), part));
            } else {
                work.findOrInsert(entry->key)->value = entry->value;
            }
        }
    }
    if (immediate) {
        duration = 0.0;
        morphDuration = 0.0;
    }

    // Write every entry even when one fails: a half-written merge would leave attributes that
    // belong to no set of states.
    CViewStateGuard guard(this);
    // Starts from the look being left, so a colour state or image range that is not among the
    // merged attributes keeps its value.
    CViewStateLook target = info->fromLook;
    target.stateName = combined;
    bool lookChanged = false;
    for (CAttrMap::CNode* entry = work.first(); entry; entry = entry->next()) {
        const CString text = viewBaseStateTextOf(entry->value);
        CError* error = nullptr;
        if (entry->key.equals("color-state")) {
            target.colorState = text;
            lookChanged = true;
        } else if (entry->key.equals("image-set-range")) {
            target.imageSetRange = text;
            lookChanged = true;
        } else if (entry->key.equals("opacity")) {
            error = startAttrMorph(info->opacityMorph, entry->key, text, duration);
        } else if (entry->key.equals("width")) {
            error = startAttrMorph(info->widthMorph, entry->key, text, duration);
        } else if (entry->key.equals("height")) {
            error = startAttrMorph(info->heightMorph, entry->key, text, duration);
        } else {
            error = setAttr(entry->key, text, true);
        }
        // Checked after each write, since a write can run code that deletes the view; info and its
        // morphs must not be touched after that.
        if (guard.isViewGone()) {
            keepFirst(first, error);
            return first;
        }
        if (error) keepFirst(first, chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    }
    // The look waits until the loop is done, so colour state and image range change together in a
    // single fade.
    if (lookChanged) {
        CError* error = startStateMorph(target, morphDuration);
        if (guard.isViewGone()) {
            keepFirst(first, error);
            return first;
        }
        if (error) keepFirst(first, chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName()));
    }
    return first;
}

// ================================================================================================
// Morphs

CError* CViewBaseState::startStateMorph(const CViewStateLook& target, double duration) {
    // At most one fade runs and one waits. While A fades to B, a request for C is kept in
    // nextLook; a later request for D replaces C, so the view goes from B straight to D.
    CViewStateInfo* info = m_stateInfo;
    if (!info) return nullptr;
    const double now = getTime();
    if (info->fromLook.sameAs(info->toLook)) {
        // No fade under way: this one starts now. Otherwise it waits for the running one.
        info->toLook = target;
        info->stateMorphStart = now;
        info->stateMorphEnd = now + duration;
    }
    // Set in both cases. Without a fade under way nextLook equals toLook, and that is how the
    // sequence ends: when the fade is over, from and to become the same.
    info->nextLook = target;
    // This duration is for a waiting fade; the one already running keeps the end time it was
    // given.
    info->stateMorphDuration = duration;
    info->isStateMorphRunning = true;
    stepStateMorph();
    // The flag is already clear only if nothing was fading and the target equals the present look;
    // then no frame is needed and "state-ready" runs here. Even a fade of zero duration stays
    // flagged until the next frame's step.
    if (info->isStateMorphRunning) {
        listenWindow();
        return nullptr;
    }
    CViewStateGuard guard(this);
    KEL_TRY_IN(runCommand(CString("state-ready"), nullptr), guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

void CViewBaseState::stepStateMorph() {
    CViewStateInfo* info = m_stateInfo;
    if (!info) return;
    if (info->fromLook.sameAs(info->toLook)) {
        info->isStateMorphRunning = false;
    } else {
        const double now = getTime();
        const double span = info->stateMorphEnd - info->stateMorphStart;
        // A span of zero would divide by zero, so it counts as complete at once.
        const double weight = span > 0.0 ? ease(clamp01((now - info->stateMorphStart) / span)) : 1.0;
        info->morphProgress = weight;
        // The fade ends a little early, because the curve is nearly flat there. The weight passes
        // 0.95 at about 86 percent of the time, so a fade of 200 units ends after roughly 172.
        if (weight > 0.95) {
            // The order matters: fromLook must take the finished target before toLook is
            // overwritten by the waiting one. If none was waiting, both are now equal and the next
            // step clears the running flag.
            info->fromLook = info->toLook;
            info->toLook = info->nextLook;
            info->stateMorphStart = now;
            info->stateMorphEnd = now + info->stateMorphDuration;
            info->morphProgress = 0.0;
        }
    }
    invalidate();
}

CError* CViewBaseState::startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& text,
                                       double duration) {
    CViewStateInfo* info = m_stateInfo;
    if (!info) return nullptr;
    const double now = getTime();
    morph.name = name;
    morph.finished = false;
    morph.start = now;
    morph.end = now + duration;

    // The morph starts from the attribute's present value, so a change in the middle of a morph
    // continues from where the view stands. Unlike looks, attribute morphs do not queue; the new
    // target replaces the old one.
    CString fromText(getAttrString(name));
    CString toText(text);
    // A view without an opacity of its own is fully opaque; reading the missing text as 0 would
    // make it blink out at the start of a morph, or vanish when its last state goes.
    if (name.equals("opacity")) {
        if (fromText.isEmpty()) fromText = "1";
        if (toText.isEmpty()) toText = "1";
    }
    // The percent sign is noted and cut off so that only numbers are interpolated; stepAttrMorph
    // puts it back when it writes.
    morph.isPercent = CString::matchesWildcard(fromText, "*%");
    morph.toIsPercent = CString::matchesWildcard(toText, "*%");
    if (morph.isPercent) fromText = CString::substring(fromText, 0, fromText.length() - 1);
    if (morph.toIsPercent) toText = CString::substring(toText, 0, toText.length() - 1);
    morph.from = leadingNumber(fromText);
    morph.to = leadingNumber(toText);

    CViewStateGuard guard(this);
    // For example from "100" to "50%": there is no common unit to ease in, so "50%" is written
    // directly and the morph is marked finished, which makes the step below skip it.
    if (morph.isPercent != morph.toIsPercent) {
        // Percentages and plain numbers do not mix: the target is written at once in its form.
        morph.isPercent = morph.toIsPercent;
        morph.current = morph.to;
        morph.finished = true;
        CError* error =
            morph.isPercent
                ? setAttr(
                      name,
                      CString::concat(CString::fromFixedPoint(roundHalfAway64(morph.to * 10000.0), 4), "%"),
                      true)
                : setAttrDouble(name, morph.to, true);
        if (guard.isViewGone()) return error;
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    info->isAttrMorphRunning = true;
    // Steps all three morphs and not just this one, because the running flag covers them together
    // and is worked out anew by the call.
    CError* error = stepAttrMorphs();
    if (guard.isViewGone()) return error;
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    if (info->isAttrMorphRunning) {
        listenWindow();
        return nullptr;
    }
    error = runCommand(CString("state-ready"), nullptr);
    if (error)
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__),
                          guard.isViewGone() ? CString() : getFullName());
    return nullptr;
}

CError* CViewBaseState::stepAttrMorphs() {
    CViewStateInfo* info = m_stateInfo;
    if (!info) return nullptr;
    // Cleared first and set again by a morph that still has time left, so after a full pass it
    // tells whether another frame is needed.
    info->isAttrMorphRunning = false;
    CViewStateGuard guard(this);
    CViewAttrMorph* morphs[] = {&info->opacityMorph, &info->widthMorph, &info->heightMorph};
    for (CViewAttrMorph* morph : morphs) {
        CError* error = stepAttrMorph(*morph);
        // The morphs are part of the state info, which dies with the view, so the next pointer may
        // only be followed after this check.
        if (error || guard.isViewGone()) return error;
    }
    return nullptr;
}

CError* CViewBaseState::stepAttrMorph(CViewAttrMorph& morph) {
    if (morph.finished) return nullptr;
    const double now = getTime();
    const double span = morph.end - morph.start;
    double value = span > 0.0
                       ? morph.from + (morph.to - morph.from) * ease(clamp01((now - morph.start) / span))
                       : morph.to;
    // Kept between the two ends whichever is larger, so that falling values ease as rising
    // ones do.
    const double low = morph.from < morph.to ? morph.from : morph.to;
    const double high = morph.from < morph.to ? morph.to : morph.from;
    if (value < low) value = low;
    if (value > high) value = high;
    morph.current = value;
    // The comparison is strict: a step exactly at the end writes the target but leaves the morph
    // running. A zero duration therefore shows its target in the first step and is marked finished
    // once the clock has moved on.
    if (now > morph.end) {
        morph.current = morph.to;
        morph.finished = true;
    } else {
        // Set before the attribute is written, because the write may destroy the view and the
        // state info with it.
        m_stateInfo->isAttrMorphRunning = true;
    }
    if (morph.isPercent) {
        // Four decimals are kept: 12.34567 becomes the whole number 123457, which is then written
        // with four decimal places.
        CString text = CString::fromFixedPoint(roundHalfAway64(morph.current * 10000.0), 4);
        text.appendChar(U'%');
        return setAttr(morph.name, text, true);
    }
    return setAttrDouble(morph.name, morph.current, true);
}

void CViewBaseState::listenWindow() {
    CViewStateInfo* info = m_stateInfo;
    if (!info || !info->listenedWindow.isEmpty()) return;
    // The name is stored only on success, so after a failure, such as a root without a window yet,
    // the next call tries again.
    if (setRenderReason(kRenderForMorph, true)) info->listenedWindow = m_renderWindow;
}

void CViewBaseState::unlistenWindow() {
    CViewStateInfo* info = m_stateInfo;
    if (!info || info->listenedWindow.isEmpty()) return;
    info->listenedWindow = CString();
    setRenderReason(kRenderForMorph, false);
}

// Several reasons share one subscription to the window, each as a bit of m_renderReasons. The
// first reason subscribes and the last one to go unsubscribes. Returns true only when a reason was
// switched on; switching off gives false.
bool CViewBaseState::setRenderReason(uint8_t reason, bool on) {
    if (on) {
        if (m_renderWindow.isEmpty()) {
            CViewBasePlacement* root = placementRoot();
            if (!root) return false;
            const CString& path = root->getAttrString("window");
            if (path.isEmpty()) return false;
            CObject* window = findObject(path);
            if (!window) return false;
            // The window is remembered by name and not by pointer, so nothing here dangles if the
            // window goes first.
            m_renderWindow = window->getFullName();
            listenObject(m_renderWindow, CString("render"), CString("timer"));
        }
        m_renderReasons |= reason;
        return true;
    }
    m_renderReasons &= uint8_t(~reason);
    // With two reasons set, dropping one leaves a bit standing and the frames go on for the other.
    if (m_renderReasons == 0 && !m_renderWindow.isEmpty()) {
        // The member is emptied first, so the name has to be copied for the call below.
        const CString window(m_renderWindow);
        m_renderWindow = CString();
        unlistenObject(window, CString("render"));
    }
    return false;
}

// ================================================================================================
// Commands

void CViewBaseState::addCommand(const CString& eventName, CViewCommand* command) {
    // Creates the state info if needed, so views without states can have commands too. Commands
    // run in the order they were added, adding one twice has no effect, and the list does not own
    // them.
    ensureStateInfo();
    CArray<CViewCommand*>& list = m_stateInfo->commandLists.findOrInsert(eventName)->value;
    if (list.indexOf(command) < 0) list.add(command);
}

void CViewBaseState::removeCommand(const CString& eventName, CViewCommand* command) {
    // A run under way must not reach it any more: it may be about to be freed.
    for (CViewStateGuard* guard = m_guards; guard; guard = guard->m_previous) {
        if (!guard->m_snapshot) continue;
        CArray<CViewCommand*>& snapshot = *guard->m_snapshot;
        for (int32_t i = 0; i < snapshot.count(); ++i)
            if (snapshot[i] == command) snapshot[i] = nullptr;
    }
    if (!m_stateInfo) return;
    CMap<CString, CArray<CViewCommand*>>::CNode* node = m_stateInfo->commandLists.find(eventName);
    if (!node) return;
    const int32_t at = node->value.indexOf(command);
    if (at >= 0) node->value.removeAt(at);
    // Empty lists are dropped from the map, so the list found by runCommand can disappear during
    // its own run.
    if (node->value.isEmpty()) m_stateInfo->commandLists.removeNode(node);
}

// Runs the commands of an event in order and stops at the first error. An event without commands
// is not an error.
CError* CViewBaseState::runCommand(const CString& eventName, CAttrMap* parameters) {
    if (!m_stateInfo) return nullptr;
    CMap<CString, CArray<CViewCommand*>>::CNode* list = m_stateInfo->commandLists.find(eventName);
    if (!list) return nullptr;
    // The run keeps its own name and list: its actions may destroy commands, this list and the
    // view itself.
    const CString name(eventName);
    // Commands added during the run are not in this copy and wait for the next event.
    CArray<CViewCommand*> snapshot(list->value);
    CViewStateGuard guard(this);
    // Makes the copy reachable for removeCommand, which blanks the entries of removed commands;
    // the loop skips those.
    guard.m_snapshot = &snapshot;
    for (int32_t i = 0; i < snapshot.count(); ++i) {
        CViewCommand* command = snapshot[i];
        if (!command) continue;
        CError* error = runOneCommand(command, name, parameters, guard, i);
        if (guard.isViewGone()) return error;
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    }
    return nullptr;
}

// Carries out one command's actions in a fixed order: run-event, the state actions, set-attr,
// toggle-attr, reset-shared-attr. An error ends it. If the view or the command disappears on the
// way, the rest is dropped without an error.
CError* CViewBaseState::runOneCommand(CViewCommand* command, const CString& eventName, CAttrMap* parameters,
                                      CViewStateGuard& guard, int32_t index) {
    // After every action: the view and the command may be gone.
    auto goneMidway = [&]() { return guard.isViewGone() || (*guard.m_snapshot)[index] != command; };
    CViewStateInfo* info = m_stateInfo;

    const CString& whenSet = command->getAttrString("condition-state-set");
    // Both conditions hold only at rest: during a morph a command with either condition is
    // skipped, not postponed.
    if (!whenSet.isEmpty() &&
        (!isStateActive(whenSet) || info->isStateMorphRunning || info->isAttrMorphRunning))
        return nullptr;
    const CString& whenUnset = command->getAttrString("condition-state-unset");
    if (!whenUnset.isEmpty() &&
        (isStateActive(whenUnset) || info->isStateMorphRunning || info->isAttrMorphRunning))
        return nullptr;

    // Copied, as are the other texts used across several targets, because the first target's
    // handler may change or destroy the command that holds them.
    const CString runEvent(command->getAttrString("run-event"));
    if (!runEvent.isEmpty()) {
        CStringArray targets;
        command->getAttrString("run-event-target").split(U' ', targets, true, true);
        const CString paramsPath(command->getAttrString("run-event-params"));
        CStringArray forward;
        command->getAttrString("run-event-forward-params").split(U' ', forward, true, true);
        const bool bridged = command->getAttrBool("is-run-event-bridged");
        for (int32_t t = 0; t < targets.count(); ++t) {
            CObject* target = findObject(targets[t]);
            // Built afresh for every target, so nothing one handler leaves in the map reaches the
            // next.
            CAttrMap eventParams;
            if (CObject* holder = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath)) {
                for (CObject* child : holder->children()) {
                    if (!child->tag().equals("ui:param-data"))
                        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                          CString(kMsgNoParamData), child->tag());
                    eventParams.findOrInsert(child->getAttrString("attr"))
                        ->value.setText(CString(child->getAttrString("value")));
                }
                const CString& popupTag = holder->getAttrString("popup-tag");
                if (!popupTag.isEmpty()) eventParams.findOrInsertCStr("popup-tag")->value.setText(popupTag);
            }
            if (parameters) {
                for (int32_t f = 0; f < forward.count(); ++f) {
                    CAttrMap::CNode* given = parameters->find(forward[f]);
                    // Forwarded values come last and so win over a param-data entry or popup tag
                    // of the same name. Names the caller did not pass are left out.
                    if (given) eventParams.findOrInsert(forward[f])->value = given->value;
                }
            }
            if (target && bridged) {
                // No error is taken back from a bridged event, so only a directly run one can end
                // the command here.
                target->postBridgedEvent(getFullName(), runEvent, eventParams);
            } else if (target) {
                CError* error = target->runEvent(runEvent, eventParams);
                if (error) return error;
                if (goneMidway()) return nullptr;
            } else {
                // A missing target is only logged; the remaining targets and actions still go
                // ahead.
                char line[1024];
                std::snprintf(line, sizeof line, "Target not found: '%s' (command %s)",
                              narrowForLog(targets[t]).narrowData(), narrowForLog(eventName).narrowData());
                viewBaseStateLogForView(line, getFullName());
            }
        }
    }

    static const char* const kStateActions[] = {"set-state", "unset-state", "toggle-state"};
    // One command may carry all three actions; each applies the target's states separately, in the
    // order set, unset, toggle.
    for (int32_t a = 0; a < 3; ++a) {
        const CString names(command->getAttrString(kStateActions[a]));
        if (names.isEmpty()) continue;
        const CString& targetPath = command->getAttrString("state-target");
        auto* target = targetPath.isEmpty() ? nullptr : dynamic_cast<CViewBaseState*>(findObject(targetPath));
        // An empty path, an unknown object or one that is no view with states skips the action.
        // There is no fallback to this view, as there is for set-attr.
        if (!target) continue;
        CError* error = a == 0
                            ? target->setState(names, false)
                            : (a == 1 ? target->unsetState(names, false) : target->toggleState(names, false));
        if (error) return error;
        if (goneMidway()) return nullptr;
    }

    const CString setName(command->getAttrString("set-attr"));
    if (!setName.isEmpty()) {
        // An unresolved target means the view itself: definitions rely on it; the lint reports
        // paths of ours that do not resolve.
        const CString& targetPath = command->getAttrString("set-attr-target");
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        if (!target) target = this;
        if (CError* error = target->setAttr(setName, CString(command->getAttrString("set-attr-value")), true))
            return error;
        if (goneMidway()) return nullptr;
    }

    const CString toggleName(command->getAttrString("toggle-attr"));
    if (!toggleName.isEmpty()) {
        const CString& targetPath = command->getAttrString("toggle-attr-target");
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        if (!target) target = this;
        bool current = false;
        CAttrMap::CNode* node = target->attributes().find(toggleName);
        // A missing attribute, or one that does not read as a bool, counts as off, so the first
        // toggle writes 1 and the next one 0.
        if (node && !node->value.readBool(current)) current = false;
        if (CError* error = target->setAttrInt(toggleName, current ? 0 : 1, true)) return error;
        if (goneMidway()) return nullptr;
    }

    const CString& resetPath = command->getAttrString("reset-shared-attr");
    if (!resetPath.isEmpty()) {
        // The last action, so no check for a vanished view has to follow. A path that leads to
        // something other than a shared attribute is ignored.
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetPath))) {
            if (CError* error = shared->storeValue(CString(shared->getAttrString("def-value")))) return error;
        }
    }
    return nullptr;
}

} // namespace kel
