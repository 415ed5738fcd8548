/*
 * Sorts the children of a container definition into typed lists, so that later readers need not
 * walk the tree. The base's tables are filled first; then each child goes to the first list whose
 * type matches, and a child of another type is passed over.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"
#include "Core/Base/CError.h"

#include <new>

#define KEL_SOURCE "Audio/CAudioProcessDef"

namespace kel {

CError* CAudioProcessDef::initChilds() {
    KEL_TRY_IN(CAudioProcessDefBaseInit::initChilds(), getFullName());
    m_isAutoLinks = getAttrBool("is-auto-links");
    // Emptied first, so that a repeated call does not list a child twice.
    m_childProcesses.clear();
    m_childShortNames.clear();
    m_links.clear();
    m_linkStates.clear();
    m_bypassStates.clear();
    for (CObject* child : children()) {
        if (auto* process = dynamic_cast<CAudioProcessDefBase*>(child)) {
            m_childProcesses.add(process);
            // Added in step with m_childProcesses, so one index serves both lists.
            m_childShortNames.add(process->getShortName());
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
            // The first link of a state id makes the group that later links join.
            m_links.findOrInsert(link->stateId())->value.add(link);
        } else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
            m_linkStates.add(linkState);
        } else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
            m_bypassStates.add(bypassState);
        }
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::newProcess() const {
    return new (std::nothrow) CAudioProcess();
}

} // namespace kel
