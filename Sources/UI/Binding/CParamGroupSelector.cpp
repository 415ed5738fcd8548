/*
 * Works out which parameter group is current and announces it when it changes. Changes of the UI
 * parameter, of "group-index", of the group list and of the client's group count end in
 * updateGroup, which asks getGroup for the result and compares it with the group last announced.
 * The wish (the parameter's value or m_groupIndex) is kept apart from the restricted result, so a
 * group the list lacks for now comes back once the list names it.
 */
#include "UI/Binding/CParamGroupSelector.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CParamGroupSelector"

namespace kel {

CError* CParamGroupSelector::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_disableIfAbsent = false;
    m_groupParamIndex = registerUIParam(CString(".ui-param-group"), true);
    // Without an active UI parameter getGroup gives -1 until an index is set, so this start value
    // keeps updateGroup from announcing "no group".
    m_currentGroup = -1;
    m_groupIndex = -1;
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    m_interfaceClient.reportMissing = true;
    m_interfaceClient.addEvent(CString("update-group-count"), CString("update-group-count"));
    m_activeGroupsList.init(this, CString::emptyString, CString("update-group-count"), nullptr,
                            CString("active-groups-list"));
    m_activeGroupsList.addEvent(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CError* CParamGroupSelector::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    (void)m_activeGroupsList.resolve();
    KEL_TRY_IN(sendEventNoArgs(CString("group-selector-ready"), false), getFullName());
    return nullptr;
}

CUIParam* CParamGroupSelector::groupParam() const {
    return isNamedMode() && isUIParamActive() ? boundUIParam(m_groupParamIndex) : nullptr;
}

int32_t CParamGroupSelector::parseGroupIndex(const CString& text) {
    const int32_t at = text.findLast(";");
    if (at < 0) return -1;
    // "Lead;3" gives 2; "Lead;x" reads as 0 and gives -1, which callers skip like an item without
    // ';'.
    return CString::substring(text, at + 1).toInt(0) - 1;
}

int32_t CParamGroupSelector::getGroup() {
    int32_t g = m_groupIndex;
    if (CUIParam* p = groupParam()) {
        const double v = p->getValue(0).v[0];
        // Rounds half away from zero: 1.5 gives 2 and -0.5 gives -1, where a bare cast would cut
        // 1.99 down to 1.
        g = int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
    } else if (g < 0) {
        return g;
    }
    CValueList* list = m_activeGroupsList.resolve();
    if (list && list->titles().count() > 0) {
        int32_t first = -1;
        for (int32_t i = 0; i < list->titles().count(); ++i) {
            const int32_t named = parseGroupIndex(list->titles()[i]);
            if (named < 0) continue;
            if (named == g) return g;
            if (first < 0) first = named;
        }
        // With groups 2 and 4 listed, a wish for 3 gives whichever comes first in the list, not
        // the nearest. Items that name no group at all give 0.
        return first >= 0 ? first : 0;
    }
    return g;
}

CError* CParamGroupSelector::setGroup(int32_t group) {
    if (CUIParam* p = groupParam()) {
        CUIValue value;
        value.v[0] = group;
        p->setValue(0, -1, value);
        return nullptr;
    }
    m_groupIndex = group;
    KEL_TRY_IN(updateGroup(), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::updateGroup() {
    const int32_t g = getGroup();
    if (g == m_currentGroup) return nullptr;
    // Stored before the event is sent, so a handler that leads back here finds the group unchanged
    // and the event is not sent twice.
    m_currentGroup = g;
    CAttrMap args;
    args.findOrInsertCStr("index")->value.setInt(g);
    KEL_TRY_IN(sendEvent(CString("group-change"), args, false), getFullName());
    return nullptr;
}

void CParamGroupSelector::getActiveGroups(CArray<int>& out) {
    out.clear();
    CValueList* list = m_activeGroupsList.resolve();
    if (!list) return;
    for (int32_t i = 0; i < list->titles().count(); ++i) {
        const int32_t g = parseGroupIndex(list->titles()[i]);
        if (g < 0) continue;
        bool present = false;
        // Several items may name one group; the first keeps its place, so 2, 0, 2 becomes 2, 0.
        for (int32_t k = 0; k < out.count(); ++k) present = present || out[k] == g;
        if (!present) out.add(g);
    }
}

CError* CParamGroupSelector::attrGroupIndex() {
    KEL_TRY_IN(setGroup(getAttrInt("group-index")), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onUpdateGroupCount() {
    KEL_TRY_IN(updateGroup(), getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onUIParamChangeIndexed(CUIParamChangeInfo&) {
    KEL_TRY_IN(updateGroup(), getFullName());
    return nullptr;
}

void CParamGroupSelector::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("group-index", [](CObject* o, CAttrValue&) {
        return static_cast<CParamGroupSelector*>(o)->attrGroupIndex();
    });
    record.setEventHandler("update-group-count", [](CObject* o) {
        return static_cast<CParamGroupSelector*>(o)->onUpdateGroupCount();
    });
}

} // namespace kel
