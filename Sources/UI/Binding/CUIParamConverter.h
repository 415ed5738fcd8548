// Copies the value of its UI parameter child, plus a constant increment, into the attribute
// "attr" of the object named by "target" ("ui:ui-param-converter"), so that definitions make any
// attribute follow an audio parameter or a shared value. Unnamed owner of its UI parameter.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

namespace kel {

class CUIParamConverter : public CObject, public CUIParamUpdateHandler {
public:
    CUIParamConverter() = default;

    // CObject's init, then "is-ignore-negative" and "is-integer". [main thread]
    CError* init() override;
    // Writes value + "incr" of the changed element into the target's attribute; with is-integer
    // the value is rounded half away from zero and a negative result is skipped when
    // is-ignore-negative is set. The offset is the audio parameter's element index: the UI
    // parameter's own "element" is taken off before reading. [main thread]
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

private:
    bool m_isIgnoreNegative = false;
    bool m_isInteger = false;
};

} // namespace kel
