// One link of a container definition: from an output port of a child (or an input port of the
// container, "*") to an input port of a child (or the container's output, "*"), in the link group
// of its state id, left out while one of its bypass states is active. Built with the definition
// tree on the main thread and read-only afterwards, from any thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioProcessLinkDef : public CObject {
public:
    // [main thread]
    CAudioProcessLinkDef() = default;
    // [main thread]
    ~CAudioProcessLinkDef() override = default;

    // Reads "src" and "dst" ("name" or "name/port"), "state-id" (-1 when absent or not a whole
    // number; below -1 refused) and "bypass-state-id" (blank-separated ids of at least 0; other
    // pieces dropped). [main thread]
    CError* init() override;

    int32_t stateId() const { return m_stateId; }                              // [any thread]
    const CArray<int32_t>& bypassStateIds() const { return m_bypassStateIds; } // [any thread]
    const CString& sourceProcess() const { return m_sourceProcess; }           // [any thread]
    int32_t sourcePort() const { return m_sourcePort; }                        // [any thread]
    const CString& destinationProcess() const { return m_destinationProcess; } // [any thread]
    int32_t destinationPort() const { return m_destinationPort; }              // [any thread]

private:
    int32_t m_stateId = -1;
    CArray<int32_t> m_bypassStateIds;
    CString m_sourceProcess;
    int32_t m_sourcePort = 0;
    CString m_destinationProcess;
    int32_t m_destinationPort = 0;
};

} // namespace kel
