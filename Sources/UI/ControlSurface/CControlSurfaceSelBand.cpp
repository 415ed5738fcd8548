/*
 * Turns two button events into writes of a band selection parameter. The handlers call onSelNext
 * or onSelPrev, which pass 1 or -1 to stepSelection. That reads the count and the selection from
 * the parameters bound in init and writes back only the selection, so no band number is stored
 * here.
 */
#include "UI/ControlSurface/CControlSurfaceSelBand.h"

#include "Core/Base/CError.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CControlSurfaceSelBand"

namespace kel {

CError* CControlSurfaceSelBand::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    if (getAttrBool("is-use-params")) {
        m_bandCountReg = registerUIParam(CString(".ui-param-band-count"), true);
        m_bandSelReg = registerUIParam(CString(".ui-param-band-sel"), true);
    }
    return nullptr;
}

// With four bands, 4 + 1 = 5 wraps to 1 and 1 - 1 = 0 wraps to 4. From no selection (0), next
// gives 1 and previous gives 4.
int32_t CControlSurfaceSelBand::steppedBand(int32_t sel, int32_t delta, int32_t count) {
    const int32_t n = sel + delta;
    if (n <= 0) return count;
    return n <= count ? n : 1;
}

void CControlSurfaceSelBand::stepSelection(int32_t delta) {
    // Without "is-use-params" the registration stays -1 and the buttons do nothing.
    if (m_bandCountReg < 0 || !isUIParamActive()) return;
    CUIParam* countParam = boundUIParam(m_bandCountReg);
    CUIParam* selParam = boundUIParam(m_bandSelReg);
    if (!countParam || !selParam) return;
    // Parameter values are floating point; rounding keeps 2.9999 from being truncated to band 2.
    const int32_t count = int32_t(std::lround(countParam->getValue(0).v[0]));
    const int32_t sel = int32_t(std::lround(selParam->getValue(0).v[0]));
    CUIValue value;
    value.v[0] = steppedBand(sel, delta, count);
    selParam->setValue(0, -1, value);
}

CError* CControlSurfaceSelBand::onSelNext() {
    stepSelection(1);
    return nullptr;
}

CError* CControlSurfaceSelBand::onSelPrev() {
    stepSelection(-1);
    return nullptr;
}

void CControlSurfaceSelBand::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("sel-next", [](CObject* o) {
        return handlerResult(static_cast<CControlSurfaceSelBand*>(o)->onSelNext(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("sel-prev", [](CObject* o) {
        return handlerResult(static_cast<CControlSurfaceSelBand*>(o)->onSelPrev(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
