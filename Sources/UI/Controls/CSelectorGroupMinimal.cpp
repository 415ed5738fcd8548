/*
 * Keeps a value selector in step with the parameter-group selector and lists the channel names in
 * its own hint. A change of the group or the group list runs onUpdate, and selectGroup then sends
 * the value selector a "popup-result" marked as internal. Results reach onPopupResult, where the
 * mark separates that echo from a user's pick, and only the pick goes on to setGroup. The hint has
 * a path of its own, driven by the channel list.
 */
#include "UI/Controls/CSelectorGroupMinimal.h"

#include "Core/Base/KelLog.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Views/CWindowSharedData.h"

#define KEL_SOURCE "UI/Controls/CSelectorGroupMinimal"

namespace kel {

namespace {
constexpr const char* kSelectorGroupMinimalHeader = "UI/Controls/CSelectorGroupMinimal.h";
} // namespace

CSelectorGroupMinimal::~CSelectorGroupMinimal() {
    m_channelList.reset();
    m_groupList.reset();
    m_groupSelector.reset();
}

void CSelectorGroupMinimal::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("update", [](CObject* object) {
        return handlerResult(static_cast<CSelectorGroupMinimal*>(object)->onUpdate(),
                             KEL_LOC(kSelectorGroupMinimalHeader, __LINE__));
    });
    record.setEventHandler("update-hint", [](CObject* object) {
        return handlerResult(static_cast<CSelectorGroupMinimal*>(object)->onUpdateHint(),
                             KEL_LOC(kSelectorGroupMinimalHeader, __LINE__));
    });
}

CError* CSelectorGroupMinimal::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    // The template must be saved before onUpdateHint runs, because that method writes its result
    // to the same "hint" attribute and the "%s" marks would be lost after the first update.
    m_hintTemplate = getAttrString("hint");
    m_channelList.init(this, CString(), CString(), nullptr, CString("audio-channel-list"));
    m_channelList.reportMissing = true;
    m_channelList.addEvent(CString("values-changed"), CString("update-hint"));
    m_groupList.init(this, CString(), CString(), nullptr, CString("audio-group-list"));
    m_groupList.addEvent(CString("values-changed"), CString("update"));
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.addEvent(CString("group-change"), CString("update"));
    KEL_TRY_IN(onUpdate(), getFullName());
    KEL_TRY_IN(onUpdateHint(), getFullName());
    return nullptr;
}

bool CSelectorGroupMinimal::resolveSources(CParamGroupSelector*& selector, CValueList*& groups) {
    selector = m_groupSelector.resolve();
    groups = m_groupList.resolve();
    if (selector && groups) return true;
    // Without both there is no group to show or set; one line says so, not one per change.
    if (!m_missingLogged) {
        m_missingLogged = true;
        const CString full = CString::initNarrowCopy(getFullName());
        logLine("Group selector or group list missing: the compact group selector does nothing // %s",
                full.narrowData());
    }
    return false;
}

CError* CSelectorGroupMinimal::onUpdate() {
    CParamGroupSelector* selector = nullptr;
    CValueList* groups = nullptr;
    if (!resolveSources(selector, groups)) return nullptr;
    KEL_TRY_IN(selectGroup(selector->getGroup(), false), getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::selectGroup(int32_t group, bool userAction) {
    CParamGroupSelector* selector = nullptr;
    CValueList* groups = nullptr;
    if (!resolveSources(selector, groups)) return nullptr;
    CControlArray* valueSelector = nullptr;
    KEL_TRY_IN(findObjectByAttr(valueSelector, CString("value-selector"), true), getFullName());

    // Position 0 also stands when no item matches. If the items parse to groups 0, 2 and 5, group
    // 2 gives position 1, while group 7 leaves 0 and is still sent as group 7.
    int32_t position = 0;
    const CStringArray& items = groups->items();
    for (int32_t i = 0; i < items.count(); ++i) {
        if (CParamGroupSelector::parseGroupIndex(items[i]) == group) {
            position = i;
            break;
        }
    }
    // The position is compared as well as the group because a changed list can move an item: group
    // 2 going from position 1 to 0 has to be sent again.
    if (!m_hasSent || position != m_lastIndex || group != m_lastGroup) {
        // The new state is stored before the event is run, since the result can come back through
        // onPopupResult into this method. The nested call then finds the same position and group
        // and sends nothing; stored afterwards, each echo would trigger another send.
        m_hasSent = true;
        m_lastIndex = position;
        m_lastGroup = group;
        CAttrMap result;
        result.findOrInsertCStr("index")->value.setInt(position);
        result.findOrInsertCStr("object-value-string")
            ->value.setText(CString::concatStr(CString(";"), CString::fromInt(group)));
        result.findOrInsertCStr("is-internal")->value.setInt(1);
        KEL_TRY_IN(valueSelector->runEvent(CString("popup-result"), result), getFullName());
    }
    if (userAction) KEL_TRY_IN(selector->setGroup(group), getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onPopupResult(CAttrMap& parameters) {
    KEL_TRY_IN(CView::onPopupResult(parameters), getFullName());
    CAttrMap::CNode* text = parameters.find("object-value-string");
    const CString* value = text ? text->value.readText() : nullptr;
    const int32_t group = CParamGroupSelector::parseGroupIndex(value ? *value : CString::emptyString);
    bool internal = false;
    CAttrMap::CNode* flag = parameters.find("is-internal");
    // A result with no flag, or one that does not read as a bool, counts as the user's pick and
    // sets the group.
    if (!flag || !flag->value.readBool(internal)) internal = false;
    KEL_TRY_IN(selectGroup(group, !internal), getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onUpdateHint() {
    CValueList* channels = m_channelList.resolve();
    if (!channels) return nullptr;
    CString names;
    const CStringArray& titles = channels->items();
    for (int32_t i = 0; i < titles.count(); ++i) {
        if (i > 0) names.append(", ");
        names.append(titles[i]);
    }
    if (names.isEmpty()) names = "N/A";
    CString hint(m_hintTemplate);
    // The search goes on behind the inserted names, so a channel whose own name contains "%s" is
    // not expanded again, which would never end. With "In: %s" and "L, R" the mark is at 4 and the
    // next search starts at 8.
    for (int32_t at = hint.find("%s"); at >= 0; at = hint.find("%s", at + names.length()))
        hint.replaceAt(at, 2, names);
    KEL_TRY_IN(setAttr(CString("hint"), hint, true), getFullName());
    if (CWindowSharedData* shared = windowSharedData()) KEL_TRY_IN(shared->setHintView(), getFullName());
    return nullptr;
}

} // namespace kel
