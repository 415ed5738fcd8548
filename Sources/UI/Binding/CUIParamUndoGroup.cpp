/*
 * Collects the edits of several UI parameters into one undo entry. An entry is opened ahead of
 * time and its id handed to the bridge of each added parameter; finish then submits it under a
 * title built from what really changed, or removes it when nothing did. Committing and discarding
 * detach the parameters and open the next entry, so they have to be added again.
 */
#include "UI/Binding/CUIParamUndoGroup.h"

#include "Audio/Channel/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"

#include <algorithm>

namespace kel {

CUIParamUndoGroup::~CUIParamUndoGroup() {
    if (m_pendingUndoId == -1 || !m_client) return;
    // The UI parameters may be gone by now, so finish uses the group noted in addParam. The
    // bridges are still dereferenced and must outlive this object.
    finish(CString::emptyString, false);
    detachAll();
}

void CUIParamUndoGroup::init(CParamInterfaceClient* client) {
    m_client = client;
    open(false);
}

void CUIParamUndoGroup::open(bool merge) {
    m_pendingUndoId = m_client ? m_client->createUndoData(CString::emptyString, merge, -1) : -1;
}

void CUIParamUndoGroup::addParam(CUIParam* uiParam) {
    if (!uiParam || !uiParam->bridge()) return;
    // A parameter added twice would be a second member for the same edit, so repeats are ignored.
    for (const CMember& m : m_params)
        if (m.uiParam == uiParam) return;
    CParamBridge* bridge = uiParam->bridge();
    m_params.push_back({uiParam, bridge, uiParam->currentGroup()});
    if (!bridge->isSingleGroup()) m_allSingleGroup = false;
    bridge->setUndoId(m_pendingUndoId);
}

void CUIParamUndoGroup::finish(const CString& title, bool uiParamsAlive, bool keepTitle) {
    m_changedNames.clear();
    m_lastTitle = CString();
    if (m_pendingUndoId == -1) return;
    auto addName = [this](const CString& group, const CString& name) {
        // Keeps the list sorted by group name with one entry per group, so the title names groups
        // in a stable order.
        auto it = std::lower_bound(
            m_changedNames.begin(), m_changedNames.end(), group,
            [](const auto& entry, const CString& key) { return CString::compare(entry.first, key) < 0; });
        if (it == m_changedNames.end() || !(it->first == group)) it = m_changedNames.insert(it, {group, {}});
        if (std::find(it->second.begin(), it->second.end(), name) == it->second.end())
            it->second.push_back(name);
    };
    for (const CMember& m : m_params) {
        if (!m.bridge->isChanged() || !m.bridge->paramInfo()) continue;
        const CString& name = m.bridge->paramInfo()->visualName;
        // Every group the bridge wrote is named, not only the UI parameter's own: an edit
        // mirrored into other groups changed those too. A single-group parameter, or a reset of
        // all groups, counts under the UI parameter's group.
        bool named = false;
        if (!m.bridge->isSingleGroup())
            for (int32_t g : m.bridge->changedGroups()) {
                if (g < 0) continue;
                addName(m.bridge->groupName(g), name);
                named = true;
            }
        if (!named) addName(m.bridge->groupName(uiParamsAlive ? m.uiParam->currentGroup() : m.group), name);
    }
    if (m_changedNames.empty()) {
        if (m_client) m_client->removeUndoData(m_pendingUndoId);
    } else {
        const std::vector<CString>& first = m_changedNames.front().second;
        CString built;
        // With an empty title, or one changed name in the first group, the name makes the title:
        // "Gain" gives "Gain change". With two names there the given title is used, and keepTitle
        // holds on to it even for one.
        if (title.isEmpty() || (first.size() == 1 && !keepTitle)) {
            built = first.front();
            built.append(" change");
        } else {
            built = title;
        }
        if (!m_allSingleGroup)
            for (const auto& entry : m_changedNames) {
                built.append(" (");
                built.append(entry.first);
                built.append(")");
            }
        m_lastTitle = built;
        if (m_client) m_client->submitUndoData(m_pendingUndoId, built);
    }
    // Marks the entry as dealt with, so a second finish returns early.
    m_pendingUndoId = -1;
}

void CUIParamUndoGroup::detachAll() {
    // Takes the id off the bridges, so later writes do not use an entry that was submitted or
    // removed.
    for (const CMember& m : m_params) m.bridge->setUndoId(-1);
    m_params.clear();
    m_allSingleGroup = true;
}

void CUIParamUndoGroup::commit(const CString& title) {
    finish(title, true);
    detachAll();
    open(false);
}

void CUIParamUndoGroup::commitAction(const CString& title) {
    finish(title, true, true);
    detachAll();
    open(false);
}

// Like commit, but the next entry is created with the merge flag set.
void CUIParamUndoGroup::commitAndContinue() {
    finish(CString::emptyString, true);
    detachAll();
    open(true);
}

// Drops the entry without submitting it; no parameter value is written back here.
void CUIParamUndoGroup::discard() {
    m_changedNames.clear();
    if (m_pendingUndoId != -1 && m_client) m_client->removeUndoData(m_pendingUndoId);
    m_pendingUndoId = -1;
    detachAll();
    open(false);
}

} // namespace kel
