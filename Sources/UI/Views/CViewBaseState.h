// The second layer of every view: named view states, their morphing, the view's clock and its
// event commands. Definitions declare states as "ui:view-state" children; code, events and
// commands switch them on and off; the active states merge, in name order, into attribute values
// and into the view's look (colour state and image-set range). Looks cross-fade and "opacity",
// "width" and "height" ease to their new values along a raised cosine, stepped by the window's
// "render" event, which the view hears only while something moves. The command lists of the view
// ("ui:view-command" children, by event name) live in the same per-view record.
//
// Actions of commands and attribute handlers may destroy commands, states or the view itself in
// the middle of a run: every walk here goes over a snapshot and stops touching the view once it is
// gone (see CViewStateGuard).
//
// Main thread only; no locks. The paint's workers read the looks and the cross-fade weight while
// the main thread waits for them.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "UI/Views/CViewBasePlacement.h"

namespace kel {

class CViewBaseState;
class CViewCommand;
class CViewState;

// A look of the view: the names of the active states joined by single blanks, the colour state
// and the image-set range.
struct CViewStateLook {
    CString stateName;
    CString colorState;
    CString imageSetRange;

    // Two looks are the same only when all three texts are. [any thread]
    bool sameAs(const CViewStateLook& other) const {
        return stateName.equals(other.stateName) && colorState.equals(other.colorState) &&
               imageSetRange.equals(other.imageSetRange);
    }
};

// The progress of one attribute morph.
struct CViewAttrMorph {
    CString name;           // "opacity", "width" or "height"
    double current = 0.0;   // value written at the last step
    bool finished = true;   // no step pending
    bool isPercent = false; // written as a percentage text
    bool toIsPercent = false;
    double from = 0.0;
    double to = 0.0;
    double start = 0.0; // getTime seconds
    double end = 0.0;
};

// Everything the state layer keeps for one view: made on first need, owned by the view.
struct CViewStateInfo {
    // Event name to the commands attached to it, in order of attachment; not owning. An entry
    // exists only while its list is non-empty.
    CMap<CString, CArray<CViewCommand*>> commandLists;
    // Active state names (the value is always true), in name order.
    CMap<CString, bool> activeStates;
    // Empty state name; colour state and image-set range as the view's own attributes at init.
    CViewStateLook baseLook;
    // For every attribute a registered state names: the view's own value, taken at registration.
    CAttrMap baseAttrs;
    bool isStateMorphRunning = false;
    bool isAttrMorphRunning = false;
    CViewStateLook fromLook; // the look on screen
    double morphProgress = 0.0;
    CViewStateLook toLook;   // the look being faded in
    CViewStateLook nextLook; // the latest look asked for
    double stateMorphDuration = 0.0;
    double stateMorphStart = 0.0;
    double stateMorphEnd = 0.0;
    CViewAttrMorph opacityMorph;
    CViewAttrMorph widthMorph;
    CViewAttrMorph heightMorph;
    // Registered states by name; not owning.
    CMap<CString, CViewState*> viewStates;
    // The full name of the window whose "render" the view hears while it morphs; empty when it
    // does not listen.
    CString listenedWindow;
};

// Tells a walk on the stack whether its view was destroyed under it. Guards of one view form a
// stack of their own; the view's destructor marks every one of them. A guard may carry the
// snapshot of a command list: a command that detaches meanwhile is struck out of it.
class CViewStateGuard {
public:
    // Links the guard to the view. [main thread]
    explicit CViewStateGuard(CViewBaseState* view);
    // Unlinks it, unless the view is gone. [main thread]
    ~CViewStateGuard();
    CViewStateGuard(const CViewStateGuard&) = delete;
    CViewStateGuard& operator=(const CViewStateGuard&) = delete;

    bool isViewGone() const { return m_viewGone; } // [main thread]

private:
    friend class CViewBaseState;

    CViewBaseState* m_view;
    CViewStateGuard* m_previous;
    CArray<CViewCommand*>* m_snapshot = nullptr; // the commands a run still has to reach
    bool m_viewGone = false;
};

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    // Marks the walks still under way, then destroys the record (states and commands are not
    // owned). [main thread]
    ~CViewBaseState() override;

    // The placement layer's handlers, then "set-state", "timer" and "unset-state". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The placement layer's init; then the record when "color-state" or "image-set-range" is
    // non-empty or "has-view-states" is true, with the base look. [main thread]
    CError* init() override;
    // CObject's initChilds (the states have registered by now), then the first applyStates.
    // [main thread]
    CError* initChilds() override;

    // --- Virtual operations, in declaration order --------------------------------------------

    // The clock of state morphs and animations, in seconds; 0 here. [main thread]
    virtual double getTime();
    // Event "set-state": setState with the parameter "state". [main thread]
    virtual CError* onSetState(CAttrMap& parameters);
    // Event "timer": one step of the running cross-fade and attribute morphs; once nothing runs,
    // the "state-ready" commands, then the end of the window listening unless those commands
    // started the next change. [main thread]
    virtual CError* onTimer();
    // Event "unset-state": unsetState with the parameter "state". [main thread]
    virtual CError* onUnsetState(CAttrMap& parameters);

    // --- States ---------------------------------------------------------------------------------

    // Creates an empty record when the view has none. [main thread]
    void ensureStateInfo();
    // Activates the names (split at blanks, empty pieces dropped) and applies the states; with
    // immediate the changes do not morph. Nothing without a record or with empty text.
    // [main thread]
    CError* setState(const CString& names, bool immediate);
    // Deactivates the names (absent ones ignored) and applies the states. [main thread]
    CError* unsetState(const CString& names, bool immediate);
    // Toggles each name on its own: active names are unset, the others set. [main thread]
    CError* toggleState(const CString& names, bool immediate);
    // Merges the active states into attributes and look and starts the morphs. Every entry is
    // applied even when one fails; the first error is returned. Nothing before initChilds.
    // [main thread]
    CError* applyStates(bool immediate);
    // Records a state under its name and takes the view's own values of the attributes it names.
    // [main thread]
    CError* registerViewState(const CString& name, CViewState* state);
    // Forgets the state of that name; with a state given, only when that state is the one
    // registered (a later registration under the same name stays). [main thread]
    void unregisterViewState(const CString& name, CViewState* state = nullptr);
    // A state's attribute set: "duration" and "morph-duration" as doubles, then each name of its
    // "state-attrs" with the state's text. [main thread]
    CError* addViewState(CViewState* state, CAttrMap& out);

    // --- Commands -----------------------------------------------------------------------------

    // Runs the command list of an event name with the triggering event's parameters (may be
    // null). Commands run in attach order over a snapshot: one destroyed meanwhile is skipped,
    // one added meanwhile waits for the next run; a view destroyed by an action ends the run at
    // once (with that action's error, if it had one). Actions run in the order run-event,
    // set-state, unset-state, toggle-state, set-attr, toggle-attr, reset-shared-attr; the first
    // error stops the run. [main thread]
    CError* runCommand(const CString& eventName, CAttrMap* parameters);
    // Appends the command to the list of the event name unless it is there. [main thread]
    void addCommand(const CString& eventName, CViewCommand* command);
    // Removes the command from that list (and from every run under way). [main thread]
    void removeCommand(const CString& eventName, CViewCommand* command);

    // --- Fields ---------------------------------------------------------------------------------

    // The record, or null while the view has none. [main thread]
    CViewStateInfo* stateInfo() const { return m_stateInfo; }
    // The colour state a view starts in: its "color-state" as the record keeps it, or the empty
    // text without a record. [main thread]
    const CString& initialColorState() const {
        return m_stateInfo ? m_stateInfo->baseLook.colorState : CString::emptyString;
    }
    // Whether a name is active. [main thread]
    bool isStateActive(const CString& name) const {
        return m_stateInfo && m_stateInfo->activeStates.find(name) != nullptr;
    }

protected:
    // The reasons a view hears its window's "render": the morphs of this layer and the gradient
    // animation of the view. One listening (handler "timer") serves every reason, since a
    // listening is kept once per window and event: it starts with the first reason and ends with
    // the last, so that neither animation ends the other's frames.
    enum ERenderReason : uint8_t { kRenderForMorph = 1u << 0, kRenderForGradient = 1u << 1 };
    // Adds or drops a reason. Adding fails (false) when the root view's "window" names no
    // object; the view then hears nothing. [main thread]
    bool setRenderReason(uint8_t reason, bool on);
    bool hasRenderReason(uint8_t reason) const { return (m_renderReasons & reason) != 0; } // [main thread]

private:
    friend class CViewStateGuard;

    CError* changeStates(const CString& names, bool immediate, bool set);
    CError* startStateMorph(const CViewStateLook& target, double duration);
    void stepStateMorph();
    CError* startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& text, double duration);
    CError* stepAttrMorphs();
    CError* stepAttrMorph(CViewAttrMorph& morph);
    void listenWindow();
    void unlistenWindow();
    CError* runOneCommand(CViewCommand* command, const CString& eventName, CAttrMap* parameters,
                          CViewStateGuard& guard, int32_t index);

    CViewStateInfo* m_stateInfo = nullptr;
    CViewStateGuard* m_guards = nullptr; // innermost walk first
    uint8_t m_renderReasons = 0;
    CString m_renderWindow; // full name of the window heard, empty while not listening
};

} // namespace kel
