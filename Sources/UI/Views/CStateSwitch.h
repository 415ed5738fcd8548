// The conditional state switch ("ui:state-switch"): a non-visual object beside the views it
// controls. It watches UI parameters and, at every change, applies each "ui:state-data" state
// whose "if" holds (or the unconditional default state): attributes set on target objects, and
// target objects replaced by instances of a run-time template. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

#include <memory>
#include <vector>

namespace kel {

class CUIParam;

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    // One condition: a watched bridge (its full name, or "*simple-value*"), an element offset,
    // the values and whether a match means false.
    struct CCondition {
        CString name;
        int32_t elementIndex = 0;
        bool negate = false;
        std::vector<int32_t> values;
        bool reportedMissing = false; // "No UIParam" is written once per condition
    };
    // All conditions must hold.
    using CCondGroup = std::vector<std::unique_ptr<CCondition>>;
    // One state: its "if" (any group may hold), the attributes per "state-target" text and the
    // template that replaces the targets.
    struct CStateRecord {
        std::vector<std::unique_ptr<CCondGroup>> expression;
        CMap<CString, CAttrMap> targetAttrs;
        CString stateTag;
    };

    CStateSwitch() = default;
    ~CStateSwitch() override;

    // Reads "target", "bridge" and "is-simple-value", registers the states and applies them once
    // at once, so the first layout shows the right objects. [main thread]
    CError* initChilds() override;

    // Registers a "ui:state-data" object and, recursively, every descendant. [main thread]
    CError* registerState(CObject* object);
    // Parses an "if" text into an expression; every condition name is resolved to the full
    // name of its bridge, and a UI parameter is made for each new one. [main thread]
    CError* buildExpression(const CString& text, std::vector<std::unique_ptr<CCondGroup>>& expression);
    // Makes sure a UI parameter watches the bridge at the path name; fullName receives the key
    // under which it is found. [main thread]
    CError* ensureUIParam(const CString& name, CString& fullName);
    // Evaluates and applies. Without force nothing happens before the switch is built; a
    // later application that would replace a target runs on the next turn of the main loop, so
    // that no object inside a replaced subtree is destroyed under its own call. [main thread]
    CError* updateStates(bool force);
    // The value of one "if". [main thread]
    bool evaluateExpression(std::vector<std::unique_ptr<CCondGroup>>& expression);
    CError* applyState(CStateRecord& record);
    // Replaces every resolvable target by an instance of the template tag. [main thread]
    CError* applyStateTag(const CString& tag);

    void onUIParamRegister(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // For inspection. [main thread]
    const CString& currentTag() const { return m_currentTag; }
    const CString& defaultBridge() const { return m_defaultBridge; }
    size_t conditionalStateCount() const { return m_states.size(); }
    CStateRecord& conditionalState(size_t i) { return *m_states[i]; }
    bool isUpdatePending() const { return m_updatePending; }

private:
    bool evaluateCondition(CCondition& condition);
    CError* applyNow(bool force);
    bool needsSwap(const std::vector<CStateRecord*>& chosen) const;

    CString m_defaultBridge;
    CStateRecord m_defaultState;
    CString m_currentTag;
    std::vector<std::unique_ptr<CStateRecord>> m_states;
    std::vector<std::unique_ptr<CTarget<CObject*>>> m_targets;
    CMap<CString, CUIParam*> m_uiParams; // not owned: the UI parameters are children
    bool m_updatePending = false;
    // Lets a posted update notice that the switch went away before it ran.
    std::shared_ptr<CStateSwitch*> m_alive = std::make_shared<CStateSwitch*>(this);
};

} // namespace kel
