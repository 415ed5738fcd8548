// Name remappings of a process definition ("audio:param-remap"): a parameter name of the process
// ("orig") stands for another parameter ("new"). Read from the attributes "orig" and "new" and
// from "content" children whose "value" lists "orig = new" pairs separated by ';' (or by blanks
// when there is no ';'). Creating a process from the definition enters them in the collector's
// remap table. Configuration only: built on the main thread and read afterwards.
#pragma once

#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CAudioParamRemapDef : public CObject {
public:
    // One remapping, names as written (resolved against a process's name when it is created).
    struct CRemap {
        CString orig;
        CString newName;
    };

    // [main thread]
    CAudioParamRemapDef() = default;
    // [main thread]
    ~CAudioParamRemapDef() override = default;

    // Collects the remappings of the attributes and of the "content" children, in that order; at
    // least one is required. A "content" piece that is not exactly two names around '=' fails,
    // keeping the remappings collected before it. [main thread]
    CError* initChilds() override;

    const CPtrArray<CRemap>& remaps() const { return m_remaps; } // [any thread]

private:
    // Adds the pairs of one "content" value; an error quoting the whole value for a bad piece.
    CError* addContent(const CString& value);

    CPtrArray<CRemap> m_remaps;
};

} // namespace kel
