// A parameter of a container definition whose rounded value selects which group of links is
// active. No definition type creates one, so containers only ever see the always-active group;
// the class keeps the container's link-state machinery complete. Built on the main thread,
// read-only afterwards.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAudioProcessLinkStateDef : public CObject {
public:
    // [main thread]
    CAudioProcessLinkStateDef() = default;
    // [main thread]
    ~CAudioProcessLinkStateDef() override = default;

    // Reads "param" (required, a full parameter name); "state-ids" is read and dropped.
    // [main thread]
    CError* init() override;

    const CString& paramName() const { return m_paramName; } // [any thread]

private:
    CString m_paramName;
};

} // namespace kel
