// A parameter slot of a process definition ("audio:param-alloc"): slot "index" of the process
// reads the parameter "param-name", named relative to the process, for the process's own group and
// element or for all of them, and may ask its terminal for a smooth update when it changes.
// Configuration only: built with the definition tree on the main thread and read afterwards.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioParamAllocDef : public CObject {
public:
    // [main thread]
    CAudioParamAllocDef() = default;
    // [main thread]
    ~CAudioParamAllocDef() override = default;

    // Reads "param-name" (required), "index" (0 when absent; not below 0), "use-all-groups",
    // "use-all-elements" and "is-smooth-update" (false when absent). [main thread]
    CError* init() override;

    const CString& paramName() const { return m_paramName; } // [any thread]
    int32_t index() const { return m_index; }                // [any thread]
    bool useAllGroups() const { return m_useAllGroups; }     // [any thread]
    bool useAllElements() const { return m_useAllElements; } // [any thread]
    bool isSmoothUpdate() const { return m_isSmoothUpdate; } // [any thread]

private:
    CString m_paramName;
    int32_t m_index = 0;
    bool m_useAllGroups = false;
    bool m_useAllElements = false;
    bool m_isSmoothUpdate = false;
};

} // namespace kel
