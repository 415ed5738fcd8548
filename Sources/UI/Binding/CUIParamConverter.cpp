/*
 * Mirrors a UI parameter into an attribute of another object. Each change looks up the target,
 * reads the changed element back through the UI parameter and writes it with the increment added.
 */
#include "UI/Binding/CUIParamConverter.h"

#include "Core/Base/CError.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CUIParamConverter"

namespace kel {

CError* CUIParamConverter::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_isIgnoreNegative = getAttrBool("is-ignore-negative");
    m_isInteger = getAttrBool("is-integer");
    return nullptr;
}

CError* CUIParamConverter::onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t) {
    CObject* target = nullptr;
    KEL_TRY_IN(findObjectByAttr(target, CString("target"), true), getFullName());
    if (!target) return nullptr; // not reached: a required attribute finds an object or fails
    // A full change (0, 0) reads the UI parameter's element 0.
    int32_t element = elementOffset - uiParam->elementOffset();
    if (element < 0) element = 0;
    const double value = uiParam->getValue(element).v[0];
    const CString attr = getAttrString("attr");
    CError* error = nullptr;
    if (m_isInteger) {
        const double rounded = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
        const int32_t v = int32_t(rounded) + getAttrInt("incr");
        // The sign is tested after the increment, so -1 with "incr" 1 is written as 0.
        if (m_isIgnoreNegative && v < 0) return nullptr;
        error = target->setAttrInt(attr, v, true);
    } else {
        error = target->setAttrDouble(attr, value + getAttrDouble("incr"), true);
    }
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
    return nullptr;
}

} // namespace kel
