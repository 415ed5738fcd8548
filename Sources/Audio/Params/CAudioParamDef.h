// "audio:param": the definition of one audio parameter in the shared tree. Its init reads the
// definition's attributes once and builds the info record that every instance and editor shares:
// format, flags, names, converters, ranges, state and switch names and default values. Main
// thread: built with the shared tree; read-only afterwards, its info valid as long as the tree.
//
// Attributes: "element-size" (components per element, at least 1), "data-type" ("string", "raw",
// anything else real), "is-single-group", "is-single-element", "is-persistent", "is-storable"
// (ignored for persistent parameters), "is-global" (forced for storable and persistent ones),
// "visual-name", "param-registry", "converter", "converter2" ... (one converter path per
// component), "min-values" and "max-values" (one number per component, separated by blanks),
// "state-names", "switch-values" and "switch-names" (separated by ','), "def-values" (';' between
// groups, ',' between elements, a blank between components).
#pragma once

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAudioParamDef : public CObject {
public:
    // An empty info. [main thread]
    CAudioParamDef() = default;
    // Destroys the info, then the object. [main thread]
    ~CAudioParamDef() override = default;

    // Builds the info from the attributes; stops at the first error, which names the definition.
    // A definition whose init failed is not used. [main thread]
    CError* init() override;

    // The parameter's description; its address stays valid while the shared tree lives.
    // [any thread]
    const CAudioParamInfo& info() const { return m_info; }

private:
    CAudioParamInfo m_info;
};

} // namespace kel
