// "ui:param-group-controller": group-wide commands on a set of audio parameters. It copies every
// value of one channel group into the current group, or resets the current group to the
// defaults, each as one undo entry with a readable title. The set is given by children naming
// parameter bridges ("bridge"), or taken over whole from an earlier controller ("object").
// Popup lists send "copy-group-from" with the chosen item's text; reset buttons send
// "reset-group". Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

class CParamGroupController : public CObject {
public:
    CParamGroupController() = default;
    ~CParamGroupController() override;

    // CObject's initChilds; binds the client and the group selector; collects the set from the
    // children in order. [main thread]
    CError* initChilds() override;
    // Drops the set, then CObject's release. [main thread]
    CError* release() override;

    // "text" ("title;N", or "N"): copies group N - 1 into the current group as one undo entry.
    // Nothing happens for an N that is not a group of the instance, or the current group itself.
    // [main thread]
    virtual CError* onCopyGroupFrom(CAttrMap& parameters);
    // Accepted and ignored. [main thread]
    virtual CError* onGroupChange();
    // Every element of the current group back to its default, as one undo entry. [main thread]
    virtual CError* onResetGroup();

    // Appends copies of other's references, in their order (each keeps its owner and path).
    // [main thread]
    void appendBridgesFrom(const CParamGroupController& other);

    // The set as collected. [main thread]
    int32_t bridgeCount() const { return int32_t(m_bridges.size()); }
    bool hasCollected() const { return m_collected; }

    // CObject's handlers and the three events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    // Both collaborators, or false (each missing one said once in the log).
    bool collaborators(CAudioInterfaceClient*& client, CParamGroupSelector*& selector);

    void dropBridges();

    // Owned references, in definition order.
    std::vector<std::unique_ptr<CTarget<CParamBridge*>>> m_bridges;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_collected = false;
    bool m_reportedNoClient = false;
    bool m_reportedNoSelector = false;
};

} // namespace kel
