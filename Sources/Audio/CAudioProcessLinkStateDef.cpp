/*
 * Initialises a link state definition from its attributes, of which only the parameter name is
 * kept.
 */
#include "Audio/CAudioProcessLinkStateDef.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

namespace kel {

CError* CAudioProcessLinkStateDef::init() {
    if (CError* error = CObject::init())
        return chainError(error, KEL_LOC("Audio/CAudioProcessLinkStateDef", __LINE__), getFullName());
    // The listed states say nothing the link groups do not already say.
    CStringArray unused;
    getAttrString("state-ids").split(U',', unused, true, true);
    m_paramName = getAttrString("param");
    // The parameter name is required. There is no earlier error to wrap, so the chain starts from
    // null and init fails with this message.
    if (m_paramName.isEmpty())
        return chainError(
            nullptr, KEL_LOC("Audio/CAudioProcessLinkStateDef", __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessLinkStateDef_init_InvalidParam Invalid parameter name "
                    "specified."));
    return nullptr;
}

} // namespace kel
