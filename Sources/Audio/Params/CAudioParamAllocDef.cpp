/*
 * Loads a parameter slot's settings from its attributes into the fields, stopping at the first
 * invalid one with an error that carries the object's full name.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

#define KEL_SOURCE "Audio/CAudioParamAllocDef"

namespace kel {

namespace {
constexpr const char* kInvalidParamName =
    "@kelstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.";
constexpr const char* kInvalidIndex =
    "@kelstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' specified.";
} // namespace

CError* CAudioParamAllocDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_paramName = getAttrString("param-name");
    // Tested before the index, so the index error below always has a name to report.
    if (m_paramName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidParamName));
    m_index = getAttrInt("index");
    // Index 0 passes; -1 fails, with the parameter name and the text of -1 passed as the message's
    // two arguments.
    if (m_index < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidIndex),
                          m_paramName, CString::fromInt(m_index));
    // An error return above leaves these three flags as they were.
    m_useAllGroups = getAttrBool("use-all-groups");
    m_useAllElements = getAttrBool("use-all-elements");
    m_isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

} // namespace kel
