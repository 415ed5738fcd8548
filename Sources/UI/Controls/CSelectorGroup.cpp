/*
 * Ties a row of buttons to the parameter-group selector through the number at the end of each
 * button's "real-title". A change of group arrives as "group-change", is turned into a button
 * index by selectGroup and activates that button; a click runs the other way, from setActiveButton
 * to the selector's setGroup. The user-action flag keeps the two directions apart, so a reported
 * change is not written back. The right-button handlers share m_rightPressedIndex from press to
 * release or cancel and act on the opposite row.
 */
#include "UI/Controls/CSelectorGroup.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Text/CTextView.h"

#define KEL_SOURCE "UI/Controls/CSelectorGroup"

namespace kel {

namespace {
constexpr const char* kSelectorGroupHeader = "UI/Controls/CSelectorGroup.h";

// N of a "title;N" text: the whole number after the last ';' (the whole text without one), 0
// when it is not a whole number.
int32_t groupNumberOf(const CString& text) {
    // "Drums;3" has its last ';' at 5, so the tail is "3"; earlier semicolons do no harm, and
    // "A;B;2" gives 2.
    const int32_t at = text.findLast(";");
    const CString tail = at < 0 ? text : CString::substring(text, at + 1);
    bool ok = false;
    const int32_t n = tail.toInt(0, &ok);
    // The 0 for an unreadable number becomes -1 in groupOfButton, which selectGroup cannot match
    // because it handles negative groups before its search.
    return ok ? n : 0;
}
} // namespace

CSelectorGroup::~CSelectorGroup() {
    m_groupLabel.reset();
    m_groupSelector.reset();
}

void CSelectorGroup::registerTypeEvents(CObjectTypeRecord& record) {
    CSelector::registerTypeEvents(record);
    record.setEventParamHandler("group-change", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CSelectorGroup*>(object)->onGroupChange(parameters),
                             KEL_LOC(kSelectorGroupHeader, __LINE__));
    });
}

int32_t CSelectorGroup::groupOfButton(int32_t index) const {
    CView* b = button(index);
    // Titles count from 1 and groups from 0: "Drums;3" is group 2.
    return b ? groupNumberOf(b->getAttrString("real-title")) - 1 : -1;
}

CError* CSelectorGroup::initChilds() {
    KEL_TRY_IN(CSelector::initChilds(), getFullName());
    m_groupLabel.init(this, CString(), CString(), nullptr, CString("group-label"));
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.addEvent(CString("group-change"), CString("group-change"));
    if (m_groupSelector.resolve()) KEL_TRY_IN(updateActiveButton(), getFullName());
    return nullptr;
}

CError* CSelectorGroup::updateActiveButton() {
    if (CParamGroupSelector* selector = m_groupSelector.resolve())
        KEL_TRY_IN(selectGroup(selector->getGroup(), false), getFullName());
    return nullptr;
}

CError* CSelectorGroup::selectGroup(int32_t group, bool userAction) {
    // No group at all (a selector of a group that may be none, as the underlay's): a button left
    // lit would show a group that is not in use.
    if (m_buttons.isEmpty() || group < 0) {
        KEL_TRY_IN(setActiveButton(-1, false), getFullName());
        return nullptr;
    }
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        if (groupOfButton(i) == group) {
            KEL_TRY_IN(setActiveButton(i, userAction), getFullName());
            return nullptr;
        }
    }
    return nullptr;
}

CError* CSelectorGroup::setActiveButton(int32_t index, bool userAction) {
    // The base does nothing for an index that is already active, and comparing before with after
    // detects that. If setGroup below causes a "group-change", the nested call comes in without
    // user action, so it cannot set the group again and the exchange ends there.
    const int32_t before = m_activeIndex;
    KEL_TRY_IN(CSelector::setActiveButton(index, userAction), getFullName());
    if (m_activeIndex == before) return nullptr;
    const int32_t group = m_activeIndex >= 0 ? groupOfButton(m_activeIndex) : -1;
    if (userAction && group >= 0) {
        if (CParamGroupSelector* selector = m_groupSelector.resolve())
            KEL_TRY_IN(selector->setGroup(group), getFullName());
    }
    if (CTextView* label = m_groupLabel.resolve())
        KEL_TRY_IN(label->setAttr(CString("title"), CString(m_activeIndex < 0 ? "No groups" : "Group"), true),
                   getFullName());
    return nullptr;
}

CError* CSelectorGroup::onGroupChange(CAttrMap& parameters) {
    // Here "index" holds a group counted from 0, not a button position as in the button events. A
    // missing one reads as -1 and deselects the row.
    KEL_TRY_IN(selectGroup(indexParameter(parameters), false), getFullName());
    return nullptr;
}

CError* CSelectorGroup::restoreActiveButton(const CString&) {
    return nullptr;
}

CSelectorGroup* CSelectorGroup::findOpposite() {
    // Kept by full name, not by pointer: the opposite row may be destroyed before this one (a
    // panel rebuilt, an editor closing), and a kept pointer would then point at nothing.
    if (!m_oppositeName.isEmpty()) {
        // The cast also fails when the name now belongs to an object of another type; the search
        // then starts again from the attribute.
        if (auto* known = dynamic_cast<CSelectorGroup*>(findObject(m_oppositeName))) return known;
        m_oppositeName = CString();
    }
    const CString& path = getAttrString("group-selector-opposite");
    if (path.isEmpty()) return nullptr;
    auto* found = dynamic_cast<CSelectorGroup*>(findObject(path));
    if (found) {
        m_oppositeName = found->getFullName();
        return found;
    }
    const CString narrowPath = CString::initNarrowCopy(path);
    const CString& full = getFullName();
    if (full.isEmpty()) {
        logLine("Opposite group selector not found: %s", narrowPath.narrowData());
    } else {
        const CString narrowFull = CString::initNarrowCopy(full);
        logLine("Opposite group selector not found: %s // %s", narrowPath.narrowData(),
                narrowFull.narrowData());
    }
    return nullptr;
}

CError* CSelectorGroup::setOppositePushed(int32_t index, bool pushed) {
    CSelectorGroup* opposite = findOpposite();
    if (!opposite) return nullptr;
    if (CView* b = opposite->button(index))
        KEL_TRY_IN(b->setAttrInt(CString("is-temp-pushed"), pushed ? 1 : 0, true), getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonPressedR(CAttrMap& parameters) {
    const int32_t index = indexParameter(parameters);
    m_rightPressedIndex = index;
    KEL_TRY_IN(setOppositePushed(index, true), getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonEnter(CAttrMap& parameters) {
    const int32_t index = indexParameter(parameters);
    // The test against 0 is needed because -1 is both the idle value and the result for an event
    // without an index, and the two would match.
    if (index == m_rightPressedIndex && index >= 0) KEL_TRY_IN(setOppositePushed(index, true), getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonExit(CAttrMap& parameters) {
    const int32_t index = indexParameter(parameters);
    // The pressed index is kept, so moving back onto the button pushes its counterpart again
    // through onButtonEnter.
    if (index == m_rightPressedIndex && index >= 0)
        KEL_TRY_IN(setOppositePushed(index, false), getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonCancelledR(CAttrMap& parameters) {
    const int32_t index = indexParameter(parameters);
    m_rightPressedIndex = -1;
    KEL_TRY_IN(setOppositePushed(index, false), getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonReleasedR(CAttrMap& parameters) {
    const int32_t index = indexParameter(parameters);
    m_rightPressedIndex = -1;
    // This takes the temporary push away before the selection below, and it also looks the
    // opposite row up. A name still empty afterwards means nothing was found, and a second lookup
    // would only repeat the log line.
    KEL_TRY_IN(setOppositePushed(index, false), getFullName());
    // An index the opposite row does not have would deselect everything there and leave its
    // label at "No groups": such a release is not a choice.
    CSelectorGroup* opposite = m_oppositeName.isEmpty() ? nullptr : findOpposite();
    // Passing true makes the opposite row treat this as a click, so it writes the group to its own
    // group selector.
    if (opposite && index >= 0 && index < opposite->buttonCount())
        KEL_TRY_IN(opposite->setActiveButton(index, true), getFullName());
    return nullptr;
}

} // namespace kel
