/*
 * Keeps a value range and converts between values in it and positions. Attribute writes and UI
 * parameter callbacks both end in the same fields, and a real change is stored first and then
 * announced through sendUpdate. The two conversions read those fields on each call, so they need
 * no refresh after a change.
 */
#include "UI/Binding/CMinMax.h"

#include "Core/Base/ErrorSink.h"
#include "UI/Binding/CParamBridge.h"
#include "UI/Binding/CUIParam.h"

#include <cmath>

#define KEL_SOURCE "UI/CMinMax"

namespace kel {

namespace {

// Equal within the relative tolerance the range is compared with; two zeros are equal.
bool sameValue(double a, double b) {
    // The tolerance grows with the operands: around 1000 it is about 4.4e-13, while 0 and 1e-20
    // still differ. A NaN equals nothing, so it counts as a change.
    return (std::fabs(a) + std::fabs(b)) * 2.2204461e-16 >= std::fabs(a - b);
}

} // namespace

CError* CMinMax::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    isLog = getAttrBool("is-log");
    return nullptr;
}

CError* CMinMax::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    KEL_TRY_IN(sendEventNoArgs(CString("min-max-ready"), false), getFullName());
    return nullptr;
}

CError* CMinMax::sendUpdate() {
    KEL_TRY_IN(sendEventNoArgs(CString("min-max-update"), false), getFullName());
    return nullptr;
}

CError* CMinMax::storeField(double& field, CAttrValue& value) {
    double v = 0.0;
    if (!value.readDouble(v)) v = 0.0;
    if (sameValue(v, field)) return nullptr;
    // Stored before the event goes out, so that listeners reading the field see the new value.
    field = v;
    KEL_TRY(sendUpdate());
    return nullptr;
}

CError* CMinMax::attrMin(CAttrValue& value) {
    KEL_TRY(storeField(minValue, value));
    return nullptr;
}
CError* CMinMax::attrMax(CAttrValue& value) {
    KEL_TRY(storeField(maxValue, value));
    return nullptr;
}
CError* CMinMax::attrScalePower(CAttrValue& value) {
    KEL_TRY(storeField(scalePower, value));
    return nullptr;
}

// Registering only remembers the pointer, and a later child of the same name replaces it. The
// range is recomputed on the next activity or value change.
void CMinMax::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    if (name == CString("ui-param-min"))
        uiParamMin = uiParam;
    else if (name == CString("ui-param-max"))
        uiParamMax = uiParam;
    else if (name == CString("ui-param-param-min-max"))
        uiParamMinMax = uiParam;
}

void CMinMax::activityChanged(CUIParam* uiParam, bool active) {
    if (uiParam == uiParamMin)
        isMinActive = active;
    else if (uiParam == uiParamMax)
        isMaxActive = active;
    else if (uiParam == uiParamMinMax)
        isMinMaxActive = active;
    else
        return;
    // The flag must be set by now, since updateRange reads it. The callback returns nothing, so an
    // error ends here in the log.
    logAndDrop(updateRange());
}

void CMinMax::onUIParamActive(CUIParam* uiParam) {
    activityChanged(uiParam, true);
}
void CMinMax::onUIParamInactive(CUIParam* uiParam) {
    activityChanged(uiParam, false);
}

CError* CMinMax::onUIParamChange(CUIParam*, int32_t, int32_t) {
    KEL_TRY_IN(updateRange(), getFullName());
    return nullptr;
}

// The whole-range parameter takes precedence over the pair. With only one of the pair registered
// the attribute range stays, but with both registered and either inactive the range becomes (0,
// 0).
CError* CMinMax::updateRange() {
    double lo = 0.0, hi = 0.0;
    if (uiParamMinMax) {
        CParamBridge* bridge = uiParamMinMax->bridge();
        // A bridgeless parameter has no converter to take the range from: (0, 0) as inactive.
        if (isMinMaxActive && bridge) {
            lo = bridge->normToDisplay(0, 0.0);
            hi = bridge->normToDisplay(0, 1.0);
        }
    } else if (!uiParamMin || !uiParamMax) {
        return nullptr;
    } else if (isMinActive && isMaxActive) {
        lo = uiParamMin->normToDisplay(0, uiParamMin->getNormValue(0).v[0]);
        hi = uiParamMax->normToDisplay(0, uiParamMax->getNormValue(0).v[0]);
    }
    // Both ends are stored before the single event, so no listener sees a new minimum beside an
    // old maximum.
    if (sameValue(lo, minValue) && sameValue(hi, maxValue)) return nullptr;
    minValue = lo;
    maxValue = hi;
    KEL_TRY_IN(sendUpdate(), getFullName());
    return nullptr;
}

double CMinMax::valueToNorm(double value) const {
    double x = 0.0;
    if (isLog) {
        // For 20 to 20000 the value 200 gives ln 10 / ln 1000, one third.
        if (minValue > 0.0 && maxValue > 0.0 && value > 0.0)
            x = std::log(value / minValue) / std::log(maxValue / minValue);
    } else if (maxValue - minValue != 0.0) {
        x = (value - minValue) / (maxValue - minValue);
    }
    if (!std::isfinite(x)) x = 0.0; // a logarithmic range with equal ends
    if (sameValue(scalePower, 1.0)) return x;
    // A negative base with a fractional power would give NaN, hence the 0. On 0 to 10 with power
    // 2, 5 gives 0.25 and 20 gives 4.
    return x < 0.0 ? 0.0 : std::pow(x, scalePower);
}

double CMinMax::normToValue(double position) const {
    if (isLog && (minValue <= 0.0 || maxValue <= 0.0)) return minValue;
    // Unlike valueToNorm, the input is clamped here, so the result stays within the range. On 0 to
    // 10 with power 2, 0.25 becomes 0.5 and returns 5.
    double x = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
    if (!sameValue(scalePower, 1.0)) x = std::pow(x, 1.0 / scalePower);
    if (isLog) return std::exp(std::log(minValue) + std::log(maxValue / minValue) * x);
    return minValue + x * (maxValue - minValue);
}

void CMinMax::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The handlers call the virtual setters, so an override in a derived class is reached without
    // registering again.
    record.setAttrHandler("min", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CMinMax*>(o)->attrMin(v), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("max", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CMinMax*>(o)->attrMax(v), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("scale-power", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CMinMax*>(o)->attrScalePower(v), KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
