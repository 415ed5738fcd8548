/*
 * Reads a filter definition's two name lists from its attributes; the names stay plain text here
 * and are resolved later, when CAudioParamFilter::init gets them.
 */
#include "Audio/Params/CAudioParamFilterDef.h"

#include "Core/Base/CError.h"

#define KEL_SOURCE "Audio/CAudioParamFilterDef.cpp"

namespace kel {

namespace {

constexpr const char* kNoSrcParams =
    "@kelstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.";
constexpr const char* kNoDstParams =
    "@kelstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.";

} // namespace

CError* CAudioParamFilterDef::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    getAttrString("src").split(U',', m_sourceNames, true, true);
    // Only an empty list is refused, such as one made of commas alone; whether the count suits the
    // filter kind is checked in CAudioParamFilter::init.
    if (m_sourceNames.count() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoSrcParams);
    getAttrString("dst").split(U',', m_destinationNames, true, true);
    if (m_destinationNames.count() == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), kNoDstParams);
    return nullptr;
}

} // namespace kel
