/*
 * Collects references to parameter bridges from child objects and runs group-wide copies and
 * resets over them. The set is built in initChilds, in child order, and emptied by release, so a
 * command sent in between acts on whatever was collected. An event reaches its command through the
 * handlers set in registerTypeEvents. The command then obtains the client and the group selector,
 * opens undo data, passes the one undo id to each bridge that resolves, and submits that id last.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Audio/Channel/CAudioInterfaceClient.h"
#include "Core/Base/KelLog.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CParamGroupSelector.h"

#define KEL_SOURCE "UI/Controls/CParamGroupController"

namespace kel {

CParamGroupController::~CParamGroupController() {
    dropBridges();
}

// A vector does not promise the order in which it destroys its elements, so they are popped one by
// one. Running it again on an empty set does nothing, which lets the destructor follow release.
void CParamGroupController::dropBridges() {
    // Last first, as they were made.
    while (!m_bridges.empty()) m_bridges.pop_back();
}

CError* CParamGroupController::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    m_interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("interface-client"));
    m_groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr,
                         CString("group-selector"));
    // A child with a "bridge" text counts as a bridge even if it also has "object"; the second
    // attribute is read only when the first is empty.
    for (int32_t i = 0; i < children().count(); ++i) {
        CObject* child = children()[i];
        const CString bridgePath = child->getAttrString("bridge");
        if (!bridgePath.isEmpty()) {
            // The vector holds pointers, so growing it leaves each CTarget at its address. The
            // reference is initialised in place with the child, not this controller, as its owner.
            m_bridges.push_back(std::make_unique<CTarget<CParamBridge*>>());
            m_bridges.back()->init(child, bridgePath, CString::emptyString, nullptr, CString::emptyString);
            continue;
        }
        const CString objectPath = child->getAttrString("object");
        if (objectPath.isEmpty()) continue;
        // Only a controller that collected its own set already (an earlier sibling) contributes.
        if (auto* other = dynamic_cast<CParamGroupController*>(findObject(objectPath)))
            if (other != this && other->m_collected) appendBridgesFrom(*other);
    }
    // Set only after the loop, so a controller that looks here while the set is still being built,
    // or after the base initChilds failed, takes nothing instead of a partial set.
    m_collected = true;
    return nullptr;
}

// Clearing the flag along with the set keeps other controllers from taking over an empty set as a
// finished one. Copies they made earlier are their own objects and stay.
CError* CParamGroupController::release() {
    dropBridges();
    m_collected = false;
    KEL_TRY_IN(CObject::release(), getFullName());
    return nullptr;
}

// The argument must not be this controller: push_back may reallocate the vector that the loop is
// walking. initChilds excludes that case before calling.
void CParamGroupController::appendBridgesFrom(const CParamGroupController& other) {
    for (const auto& reference : other.m_bridges)
        m_bridges.push_back(std::make_unique<CTarget<CParamBridge*>>(*reference));
}

// Both references are resolved before either is tested, so if both are missing each gets its log
// line. The reported flags are not cleared by release, so the lines do not come again after a new
// initChilds. The output pointers are written even when the result is false.
bool CParamGroupController::collaborators(CAudioInterfaceClient*& client, CParamGroupSelector*& selector) {
    client = m_interfaceClient.resolve();
    selector = m_groupSelector.resolve();
    if (!client && !m_reportedNoClient) {
        m_reportedNoClient = true;
        logLine("%s: no interface client, group commands do nothing.", getFullName().narrowData());
    }
    if (!selector && !m_reportedNoSelector) {
        m_reportedNoSelector = true;
        logLine("%s: no group selector, group commands do nothing.", getFullName().narrowData());
    }
    return client && selector;
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& parameters) {
    CString text;
    if (CAttrMap::CNode* node = parameters.findCStr("text"))
        if (const CString* given = node->value.readText()) text = *given;
    // The last semicolon counts, so a title may contain some itself: "Lead;Dry;3" leaves "3",
    // which makes n 3 and the source group 2. Text without a semicolon is read whole.
    const int32_t separator = text.findLast(";");
    if (separator >= 0) text = CString::substring(text, separator + 1);
    const int32_t n = text.toInt();
    CAudioInterfaceClient* client = nullptr;
    CParamGroupSelector* selector = nullptr;
    // The number is tested first, so an unusable text neither resolves the collaborators nor logs
    // that one is missing.
    if (n <= 0 || !collaborators(client, selector)) return nullptr;
    const int32_t source = n - 1;
    const int32_t g = selector->getGroup();
    // A group the instance does not have would be sent to the audio side: such a copy does nothing,
    // as a copy onto itself.
    if (source >= client->groupCount() || g < 0 || source == g) return nullptr;
    // With groups named A and C and the own title "EQ" this gives "Group A to C copy (EQ)";
    // without an own title the bracket is left out.
    CString title("Group ");
    title.append(client->getGroupName(source));
    title.append(" to ");
    title.append(client->getGroupName(g));
    title.append(" copy");
    const CString& own = getAttrString("title");
    if (!own.isEmpty()) {
        title.append(" (");
        title.append(own);
        title.append(")");
    }
    // All bridges write under this one id, which is what makes the copy a single undo step. An id
    // of -1 does not stop the copy; there is just nothing to submit afterwards.
    const int32_t undoId = client->createUndoData(title, false, -1);
    for (const auto& reference : m_bridges)
        if (CParamBridge* bridge = reference->resolve()) bridge->copyGroupValues(source, g, undoId);
    if (undoId != -1) client->submitUndoData(undoId, CString::emptyString);
    return nullptr;
}

CError* CParamGroupController::onGroupChange() {
    return nullptr;
}

CError* CParamGroupController::onResetGroup() {
    CAudioInterfaceClient* client = nullptr;
    CParamGroupSelector* selector = nullptr;
    if (!collaborators(client, selector)) return nullptr;
    const int32_t g = selector->getGroup();
    const CString& own = getAttrString("title");
    CString title;
    // For a group named C the title is "Group C reset", or "EQ (C) reset" when the own title is
    // "EQ".
    if (own.isEmpty()) {
        title = CString("Group ");
        title.append(client->getGroupName(g));
        title.append(" reset");
    } else {
        title = own;
        title.append(" (");
        title.append(client->getGroupName(g));
        title.append(") reset");
    }
    const int32_t undoId = client->createUndoData(title, false, -1);
    for (const auto& reference : m_bridges)
        if (CParamBridge* bridge = reference->resolve()) bridge->resetParam(g, -1, undoId, false, false);
    if (undoId != -1) client->submitUndoData(undoId, CString::emptyString);
    return nullptr;
}

void CParamGroupController::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setEventParamHandler("copy-group-from", [](CObject* o, CAttrMap& p) {
        return handlerResult(static_cast<CParamGroupController*>(o)->onCopyGroupFrom(p),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("group-change", [](CObject* o, CAttrMap&) {
        return handlerResult(static_cast<CParamGroupController*>(o)->onGroupChange(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("reset-group", [](CObject* o) {
        return handlerResult(static_cast<CParamGroupController*>(o)->onResetGroup(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
