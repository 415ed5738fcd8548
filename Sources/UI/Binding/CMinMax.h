// "ui:min-max": one displayed value range and the law that maps it to positions 0..1 and back,
// linear or logarithmic, optionally bent by a power. The range comes from "min" and "max", or
// follows UI parameter children: "ui-param-min" and "ui-param-max" (their display values), or
// "ui-param-param-min-max" (its whole parameter range). Rulers, graphs, spectrum displays and
// meters read it and redraw on "min-max-update". Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Binding/CUIParamUpdateHandler.h"

namespace kel {

class CUIParam;

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    CMinMax() = default;
    ~CMinMax() override = default;

    // CObject's init, then "is-log". [main thread]
    CError* init() override;
    // CObject's initChilds, then "min-max-ready". [main thread]
    CError* initChilds() override;

    // "min", "max", "scale-power": a value that does not convert counts as 0; an equal value
    // (within the relative tolerance) changes nothing, another is stored and announced.
    // [main thread]
    virtual CError* attrMin(CAttrValue& value);
    virtual CError* attrMax(CAttrValue& value);
    virtual CError* attrScalePower(CAttrValue& value);

    // Update handler: the children are told apart by their short names. [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // Recomputes the range from the UI parameters; "min-max-update" when it moved. [main thread]
    CError* updateRange();

    // The law. A logarithmic range with an end at or below 0 maps everything to 0 (and back to
    // the minimum); a value at or below 0 on a valid logarithmic range gives 0, so no infinity
    // or NaN reaches pixel conversion. With power 1 the result is not clamped. [main thread]
    double valueToNorm(double value) const;
    double normToValue(double position) const;

    // Read directly by the users of the range. [main thread]
    bool isLog = false;
    bool isMinActive = false;
    bool isMaxActive = false;
    bool isMinMaxActive = false;
    double minValue = 0.0;
    double maxValue = 0.0;
    double scalePower = 0.0;
    CUIParam* uiParamMin = nullptr;    // not owned
    CUIParam* uiParamMax = nullptr;    // not owned
    CUIParam* uiParamMinMax = nullptr; // not owned

    // CObject's handlers and the three attributes. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    CError* storeField(double& field, CAttrValue& value);
    CError* sendUpdate();
    void activityChanged(CUIParam* uiParam, bool active);
};

} // namespace kel
