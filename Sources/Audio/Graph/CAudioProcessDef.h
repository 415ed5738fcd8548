// The definition of a container process: its child process definitions, its links grouped by
// state id, its link states and its bypass states, gathered once from the definition's children.
// Built with the definition tree on the main thread; containers read it from the thread that runs
// blocks whenever they resequence.
#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CStringArray.h"

#include <cstdint>

namespace kel {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    using CLinkMap = CMap<int32_t, CArray<CAudioProcessLinkDef*>>;

    // [main thread]
    CAudioProcessDef() = default;
    // Frees the lists; the objects they point to belong to the tree. [main thread]
    ~CAudioProcessDef() override = default;

    // The base's tables, then "is-auto-links" and the four lists, in child order. [main thread]
    CError* initChilds() override;
    // A new, empty CAudioProcess; null when the pool has no block. [audio thread]
    CAudioProcessBase* newProcess() const override;

    bool isAutoLinks() const { return m_isAutoLinks; } // [any thread]
    const CArray<CAudioProcessDefBase*>& childProcesses() const { return m_childProcesses; }
    // The short names of the child processes, read once here so that containers made on the
    // render thread never read the tree's attributes. [any thread]
    const CStringArray& childShortNames() const { return m_childShortNames; } // [any thread]
    // The links by state id (ascending), each group in child order. [any thread]
    const CLinkMap& links() const { return m_links; }
    const CArray<CAudioProcessLinkStateDef*>& linkStates() const { return m_linkStates; } // [any thread]
    const CArray<CAudioProcessBypassStateDef*>& bypassStates() const {
        return m_bypassStates;
    } // [any thread]

private:
    bool m_isAutoLinks = false;
    CArray<CAudioProcessDefBase*> m_childProcesses;
    CStringArray m_childShortNames;
    CLinkMap m_links;
    CArray<CAudioProcessLinkStateDef*> m_linkStates;
    CArray<CAudioProcessBypassStateDef*> m_bypassStates;
};

} // namespace kel
