/*
 * Turns "if" texts into lists of conditions, looks up live UI parameter values for them, and
 * applies the states that hold. Setup runs in a fixed order: target references, default bridge,
 * state registration (which parses the texts and creates the parameters to watch), then one forced
 * application. After that a parameter change enters through onUIParamChange and updateStates,
 * which applies attribute changes at once but posts a template swap to the main loop. The shared
 * state is m_uiParams, which joins conditions to parameters by key, and m_currentTag, which tells
 * whether a swap is needed.
 */
#include "UI/Views/CStateSwitch.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/KelLog.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/CStateSwitch"

namespace kel {

namespace {

// Stands in for a bridge name when a UI parameter has no bridge. The default bridge name and the
// key made in onUIParamRegister must both use this text, or the conditions would not find their
// parameter.
constexpr const char* kSimpleValue = "*simple-value*";

const char* const kNoStateAttrs =
    "@kelstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are empty in %1";
const char* const kReservedStateName = "@kelstr_CStateSwitch_registerState_ReservedStateName Reserved "
                                       "attribute name specified in state-attrs in %1";
const char* const kCondGroupsEmpty =
    "@kelstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be empty: '%1'";
const char* const kCondsEmpty =
    "@kelstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'";
const char* const kNoDefBridge =
    "@kelstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.";
const char* const kBadSyntax =
    "@kelstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.";
const char* const kValuesEmpty =
    "@kelstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'";
const char* const kNotNotAllowed = "@kelstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only "
                                   "allowed before the list of values: '%1'";
const char* const kInvalidValue =
    "@kelstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'";

// The line comes from the caller because __LINE__ written here would name this helper instead of
// the check that failed.
CError* fail(int line, const CString& context, const char* message,
             const CString& arg = CString::emptyString) {
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, line), context, CString(message), arg);
}

// Returns -1 when the character does not occur at or after from, also when from is already past
// the end.
int32_t findChar(const CString& text, char32_t c, int32_t from) {
    for (int32_t i = from; i < text.length(); ++i)
        if (text.charAt(i) == c) return i;
    return -1;
}

// Half away from zero, then limited to the int32 range so that a huge or infinite value matches
// nothing instead of converting with undefined behaviour; NaN reads as 0.
int32_t roundToInt32(double x) {
    if (std::isnan(x)) return 0;
    // The negative branch mirrors the positive one: 2.5 gives floor(3.0) = 3 and -2.5 gives
    // -floor(3.0) = -3. A plain floor(x + 0.5) would turn -2.5 into -2.
    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

} // namespace

// The table holds bare pointers, so clearing it destroys no UI parameter. The target references
// are released last to first.
CStateSwitch::~CStateSwitch() {
    m_uiParams.clear();
    while (!m_targets.empty()) m_targets.pop_back();
}

// The default bridge must be known before registerState, because a condition without a name takes
// it while it is parsed. The targets must exist before updateStates, because the first application
// may already replace them.
CError* CStateSwitch::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    CStringArray names;
    getAttrString("target").split(U' ', names, true, true);
    for (int32_t i = 0; i < names.count(); ++i) {
        auto target = std::make_unique<CTarget<CObject*>>();
        target->init(this, names[i], CString::emptyString, nullptr, CString::emptyString);
        target->reportMissing = true;
        m_targets.push_back(std::move(target));
    }
    m_defaultBridge = getAttrString("bridge");
    // An explicit "bridge" wins; "is-simple-value" counts only when that attribute is empty.
    if (m_defaultBridge.isEmpty() && getAttrBool("is-simple-value")) m_defaultBridge = CString(kSimpleValue);
    KEL_TRY_IN(registerState(this), getFullName());
    KEL_TRY_IN(updateStates(true), getFullName());
    return nullptr;
}

// Walks depth first, so a state stands in m_states before the states nested in it, and that is
// also the order in which they are applied. Objects with another tag register nothing themselves,
// but their children are still visited.
CError* CStateSwitch::registerState(CObject* object) {
    if (object->tag().equals("ui:state-data")) {
        const CString ifText = object->getAttrString("if");
        const CString stateTag = object->getAttrString("state-tag");
        const CString stateTarget = object->getAttrString("state-target");
        CStringArray names;
        object->getAttrString("state-attrs").split(U' ', names, false, true);
        if (names.count() == 0 && stateTag.isEmpty())
            return fail(__LINE__, getFullName(), kNoStateAttrs, object->getFullName());
        // Collected apart from the record, so a reserved name is refused before any state has been
        // created or changed.
        CAttrMap local;
        for (int32_t i = 0; i < names.count(); ++i) {
            const CString& name = names[i];
            for (const char* reserved : {"full-name", "if", "state-attrs", "state-tag", "state-target"})
                if (name.equals(reserved))
                    return fail(__LINE__, getFullName(), kReservedStateName, object->getFullName());
            local.findOrInsert(name)->value.setText(object->getAttrString(name));
        }
        // All state data without an "if" share this one default record. Their attributes merge per
        // target text: when two of them set the same attribute for the same text, the later one
        // wins, as does the later non-empty "state-tag".
        CStateRecord* record = &m_defaultState;
        if (!ifText.isEmpty()) {
            m_states.push_back(std::make_unique<CStateRecord>());
            record = m_states.back().get();
            KEL_TRY_IN(buildExpression(ifText, record->expression), getFullName());
        }
        if (!stateTag.isEmpty()) record->stateTag = stateTag;
        // The key is the whole "state-target" text, which may name several paths; applyState
        // splits it. "a b" and "b a" are therefore separate entries.
        CAttrMap& merged = record->targetAttrs.findOrInsert(stateTarget)->value;
        for (auto* node = local.first(); node; node = node->next())
            merged.findOrInsert(node->key)->value = node->value;
    }
    // By index: conditions create UI-parameter children of the switch during the walk.
    for (int32_t i = 0; i < object->children().count(); ++i)
        KEL_TRY_IN(registerState(object->children()[i]), getFullName());
    return nullptr;
}

// '|' separates groups and '&' the conditions within one, so '&' binds tighter; there are no
// parentheses. "mode=1 2&!0|kind!=3" gives two groups: the first wants mode to be 1 or 2 and the
// default bridge not to be 0, the second wants kind not to be 3.
CError* CStateSwitch::buildExpression(const CString& text,
                                      std::vector<std::unique_ptr<CCondGroup>>& expression) {
    CStringArray groups;
    text.split(U'|', groups, true, true);
    if (groups.count() == 0) return fail(__LINE__, getFullName(), kCondGroupsEmpty, text);
    for (int32_t g = 0; g < groups.count(); ++g) {
        expression.push_back(std::make_unique<CCondGroup>());
        CCondGroup& group = *expression.back();
        CStringArray conditions;
        groups[g].split(U'&', conditions, true, true);
        if (conditions.count() == 0) return fail(__LINE__, getFullName(), kCondsEmpty, groups[g]);
        for (int32_t c = 0; c < conditions.count(); ++c) {
            CStringArray parts;
            conditions[c].split(U'=', parts, true, true);
            CString name;
            CString values;
            if (parts.count() == 2) {
                name = CString::initTrimmed(parts[0]);
                values = CString::initTrimmed(parts[1]);
            } else if (parts.count() == 1) {
                // Without '=' the whole text is the value list, and the name comes from the
                // default bridge.
                values = CString::initTrimmed(parts[0]);
                if (m_defaultBridge.isEmpty()) return fail(__LINE__, getFullName(), kNoDefBridge);
                name = m_defaultBridge;
            } else {
                // Reached with more than one '=', as in "a=1=2", which splits into three parts.
                return fail(__LINE__, getFullName(), kBadSyntax);
            }
            auto condition = std::make_unique<CCondition>();
            // Splitting "kind!=3" at '=' leaves the '!' at the end of the name. It is taken off
            // here so that it does not become part of the path looked up later.
            if (!name.isEmpty() && name.charAt(name.length() - 1) == U'!') {
                condition->negate = true;
                name = CString::initTrimmed(CString::substring(name, 0, name.length() - 1));
            }
            // For "kind[2]" open is 4 and close is 6, so the index text is the one character at 5
            // and the name becomes "kind". Without a closing ']' the name stays whole.
            const int32_t open = findChar(name, U'[', 0);
            const int32_t close = open >= 0 ? findChar(name, U']', open + 1) : -1;
            if (close >= 0) {
                // An offset from the UI parameter's element: negative indexes are allowed and
                // checked when the value is read.
                condition->elementIndex = CString::substring(name, open + 1, close - open - 1).toInt(0);
                name = CString::initTrimmed(CString::substring(name, 0, open));
            }
            // Sets the flag rather than toggling it, so "kind!=!3" means the same as "kind!=3".
            if (!values.isEmpty() && values.charAt(0) == U'!') {
                condition->negate = true;
                values = CString::initTrimmed(CString::substring(values, 1));
            }
            CStringArray pieces;
            values.split(U' ', pieces, true, true);
            if (pieces.count() == 0) return fail(__LINE__, getFullName(), kValuesEmpty, conditions[c]);
            for (int32_t v = 0; v < pieces.count(); ++v) {
                // Negation belongs to the whole condition, so a '!' on a single value, as in "1
                // !2", is refused.
                if (pieces[v].charAt(0) == U'!') return fail(__LINE__, getFullName(), kNotNotAllowed, values);
                bool ok = false;
                const int32_t value = pieces[v].toInt(0, &ok);
                if (!ok) return fail(__LINE__, getFullName(), kInvalidValue, pieces[v]);
                condition->values.push_back(value);
            }
            // Conditions are kept under the key of the UI-parameter table, so a relative path
            // finds the same UI parameter as the bridge's full name.
            CString key;
            KEL_TRY_IN(ensureUIParam(name, key), getFullName());
            condition->name = key;
            group.push_back(std::move(condition));
        }
    }
    return nullptr;
}

// Looks twice, first under the name as written and then under the bridge's full name, so two
// spellings of one path share a UI parameter. Nothing is added to the table here:
// onUIParamRegister is the one place that inserts.
CError* CStateSwitch::ensureUIParam(const CString& name, CString& fullName) {
    fullName = name;
    // This hit also serves the simple-value name: once a parameter without a bridge is registered,
    // the name is found here and is not looked up as an object path.
    if (m_uiParams.find(name)) return nullptr;
    CParamBridge* bridge = nullptr;
    KEL_TRY_IN(findObjectChecked(bridge, name), getFullName());
    fullName = bridge->getFullName();
    if (m_uiParams.find(fullName)) return nullptr;
    CAttrMap attributes;
    attributes.findOrInsertCStr("bridge")->value.setText(fullName);
    attributes.findOrInsertCStr("element")->value.setTextCStr("{*/^ element}");
    attributes.findOrInsertCStr("group-selector")->value.setText(getAttrString("group-selector"));
    CUIParam* created = nullptr;
    KEL_TRY_IN(createChild(created, CString("ui:ui-param"), CString("ui-param-dynamic"), false, &attributes),
               getFullName());
    return nullptr;
}

// A forced call applies at once, even when that replaces targets. Otherwise the conditions are
// evaluated here only to learn whether a swap is due; applyNow evaluates them again, so a posted
// run acts on the values of its own turn.
CError* CStateSwitch::updateStates(bool force) {
    if (initState() < 4 && !force) return nullptr;
    if (force) return applyNow(true);
    // This change is not lost: the run already posted reads the current values when it executes.
    if (m_updatePending) return nullptr;
    std::vector<CStateRecord*> chosen;
    for (auto& state : m_states)
        if (evaluateExpression(state->expression)) chosen.push_back(state.get());
    if (chosen.empty()) chosen.push_back(&m_defaultState);
    if (!needsSwap(chosen)) return applyNow(false);
    // The change may come from a control inside the subtree the swap destroys: the swap, then
    // the attributes, run on the next turn, once that control's call has returned.
    m_updatePending = true;
    // The lambda holds a weak pointer instead of this, since the switch may be destroyed before
    // the loop gets to it.
    std::weak_ptr<CStateSwitch*> alive = m_alive;
    CMainRunLoop::forCurrentThread().post([alive]() {
        std::shared_ptr<CStateSwitch*> self = alive.lock();
        if (!self) return;
        (*self)->m_updatePending = false;
        // The pending flag is already down at this point, so a change raised while the states are
        // applied can post a further run.
        CError* error = (*self)->applyNow(false);
        // The call that caused the change has long returned, so the error has no caller to go to
        // and is reported here.
        if (error) reportApplicationError(error);
    });
    return nullptr;
}

// A state with an empty tag never asks for a swap. Two chosen states with different tags always
// do, since at most one of them can equal m_currentTag.
bool CStateSwitch::needsSwap(const std::vector<CStateRecord*>& chosen) const {
    for (const CStateRecord* record : chosen)
        if (!record->stateTag.isEmpty() && !record->stateTag.equals(m_currentTag)) return true;
    return false;
}

// States that hold are applied in registration order, so a later one overrides an attribute an
// earlier one set on the same object. The default state counts only when none holds. The first
// error stops the rest.
CError* CStateSwitch::applyNow(bool /*force*/) {
    std::vector<CStateRecord*> chosen;
    for (auto& state : m_states)
        if (evaluateExpression(state->expression)) chosen.push_back(state.get());
    if (chosen.empty()) chosen.push_back(&m_defaultState);
    for (CStateRecord* record : chosen) KEL_TRY_IN(applyState(*record), getFullName());
    return nullptr;
}

// Stops at the first group that holds, and within a group at the first condition that fails. An
// expression without groups is false.
bool CStateSwitch::evaluateExpression(std::vector<std::unique_ptr<CCondGroup>>& expression) {
    for (auto& group : expression) {
        bool holds = true;
        for (auto& condition : *group)
            if (!evaluateCondition(*condition)) {
                holds = false;
                break;
            }
        if (holds) return true;
    }
    return false;
}

// A missing parameter or a negative element position gives false before negate is considered, so
// "kind!=3" does not hold either in those cases.
bool CStateSwitch::evaluateCondition(CCondition& condition) {
    auto* node = m_uiParams.find(condition.name);
    if (!node || !node->value) {
        // A condition nobody can answer must not switch its state on; said once, not per change.
        if (!condition.reportedMissing) {
            condition.reportedMissing = true;
            char line[1024];
            // The narrow copy is a temporary that lives until the end of this statement, so its
            // data must be used within the call. Names too long for the buffer are cut off.
            std::snprintf(line, sizeof line, "No UIParam for %s",
                          CString::initNarrowCopy(condition.name).narrowData());
            const CString& full = getFullName();
            if (full.isEmpty()) {
                logLine("%s", line);
            } else {
                char joined[1280];
                std::snprintf(joined, sizeof joined, "%s // %s", line,
                              CString::initNarrowCopy(full).narrowData());
                logLine("%s", joined);
            }
        }
        return false;
    }
    CUIParam* uiParam = node->value;
    // Added in 64 bits so that two large offsets cannot overflow. With an element offset of 2,
    // index -2 reads element 0, while -3 gives -1 and the condition is false.
    if (uiParam->isActive() && uiParam->bridge() &&
        int64_t(uiParam->elementOffset()) + int64_t(condition.elementIndex) < 0)
        return false;
    const int32_t value = roundToInt32(uiParam->getValue(condition.elementIndex, -1).v[0]);
    bool match = false;
    for (int32_t v : condition.values)
        if (v == value) {
            match = true;
            break;
        }
    // Acts as an exclusive or. With values 1 and 2, a reading of 2 gives true, or false when
    // negated; a reading of 5 gives the reverse.
    return match != condition.negate;
}

// The template swap comes first, so the paths below resolve to the new objects; set earlier, the
// attributes would go to objects about to be destroyed. A path that finds nothing is an error
// here, whereas applyStateTag skips a target it cannot resolve.
CError* CStateSwitch::applyState(CStateRecord& record) {
    if (!record.stateTag.isEmpty()) KEL_TRY_IN(applyStateTag(record.stateTag), getFullName());
    for (auto* entry = record.targetAttrs.first(); entry; entry = entry->next()) {
        CStringArray paths;
        entry->key.split(U' ', paths, true, true);
        for (int32_t i = 0; i < paths.count(); ++i) {
            CObject* target = nullptr;
            KEL_TRY_IN(findObjectChecked(target, paths[i]), getFullName());
            KEL_TRY_IN(target->setAttrs(entry->value, true), getFullName());
        }
    }
    return nullptr;
}

CError* CStateSwitch::applyStateTag(const CString& tag) {
    // Keeps the present objects, and whatever state they hold, when the same template is asked for
    // again.
    if (tag.equals(m_currentTag)) return nullptr;
    for (auto& target : m_targets) {
        CObject* old = target->resolve();
        if (!old) continue; // written to the log by the reference; nothing to replace
        CObject* parent = old->parent();
        if (!parent) continue;
        // Copied now, because old no longer exists when the name is needed for its replacement.
        const CString shortName = old->getShortName();
        // Destroyed first, so the new object takes the short name and the next z-index.
        old->destroy();
        CObject* created = nullptr;
        CError* error = parent->createChild(created, tag, shortName, true, nullptr);
        if (error) {
            // A half-built object is removed first, so that the previous template can take the
            // short name again.
            if (created) created->destroy();
            // Give the panel back: the previous template rebuilds it. Before the first swap the
            // old object came from the definitions and no template can rebuild it.
            if (!m_currentTag.isEmpty()) {
                CObject* previous = nullptr;
                CError* again = parent->createChild(previous, m_currentTag, shortName, true, nullptr);
                if (again) {
                    if (previous) previous->destroy();
                    CError::log(again);
                    // The caller gets the original error; this second one ends here, so it is
                    // logged and freed on the spot.
                    CError::destroy(again);
                } else {
                    // The restored panel is a new object, so the reference is pointed at it by its
                    // full name.
                    target->init(this, previous->getFullName(), CString::emptyString, nullptr,
                                 CString::emptyString);
                    target->reportMissing = true;
                }
            }
            // Returns before m_currentTag changes, so the next update that chooses this tag tries
            // the swap again.
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        }
        target->init(this, created->getFullName(), CString::emptyString, nullptr, CString::emptyString);
        target->reportMissing = true;
    }
    m_currentTag = tag;
    return nullptr;
}

// Parameters are filed under the key that conditions store. A second one for the same bridge
// replaces the first, and those without a bridge share a single entry.
void CStateSwitch::onUIParamRegister(CUIParam* uiParam) {
    const CString key = uiParam->bridge() ? uiParam->bridge()->getFullName() : CString(kSimpleValue);
    m_uiParams.findOrInsert(key)->value = uiParam;
}

// Which parameter or elements changed does not matter, because every state is evaluated afresh.
CError* CStateSwitch::onUIParamChange(CUIParam*, int32_t, int32_t) {
    KEL_TRY_IN(updateStates(false), getFullName());
    return nullptr;
}

} // namespace kel
