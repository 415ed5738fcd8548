// The definition of a parameter filter in the shared tree, a child of a process definition: the
// source and destination parameter names ("src" and "dst", separated by ',', relative to the
// process) and the kind of filter it makes. Built on the main thread with the shared tree and
// read-only afterwards; processes call newFilter when they are created.
#pragma once

#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    // No names. [main thread]
    CAudioParamFilterDef() = default;
    // [main thread]
    ~CAudioParamFilterDef() override = default;

    // Base init, then the names of "src" and "dst" split at ',' (empty pieces dropped, no
    // trimming); either list empty fails, naming the definition. [main thread]
    CError* init() override;

    // A new filter of the definition's kind, empty and inactive, or null when memory is
    // exhausted. The caller owns it. [any thread, not audio]
    virtual CAudioParamFilter* newFilter() const = 0;

    const CStringArray& sourceNames() const { return m_sourceNames; }           // [any thread]
    const CStringArray& destinationNames() const { return m_destinationNames; } // [any thread]

private:
    CStringArray m_sourceNames;
    CStringArray m_destinationNames;
};

} // namespace kel
