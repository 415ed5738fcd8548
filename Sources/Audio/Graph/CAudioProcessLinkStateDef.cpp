#include "Audio/Graph/CAudioProcessLinkStateDef.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"

#define KEL_SOURCE "Audio/CAudioProcessLinkStateDef"

namespace kel {

CError* CAudioProcessLinkStateDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    // The listed states say nothing the link groups do not already say.
    CStringArray unused;
    getAttrString("state-ids").split(U',', unused, true, true);
    m_paramName = getAttrString("param");
    if (m_paramName.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
            CString("@kelstr_CAudioProcessLinkStateDef_init_InvalidParam Invalid parameter name "
                    "specified."));
    return nullptr;
}

} // namespace kel
