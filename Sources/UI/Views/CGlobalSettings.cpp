#include "UI/Views/CGlobalSettings.h"

#include "Core/Objects/CObjectTypeRecord.h"

#include <cmath>

namespace kel {

namespace {

constexpr const char* kHeader = "UI/CGlobalSettings";

double numberOf(CAttrValue& value) {
    double number = 0.0;
    if (!value.readDouble(number) || std::isnan(number)) return 0.0;
    return number;
}

int32_t integerOf(CAttrValue& value) {
    int32_t number = 0;
    return value.readInt(number) ? number : 0;
}

bool boolOf(CAttrValue& value) {
    bool flag = false;
    return value.readBool(flag) ? flag : false;
}

// One thunk per attribute; the handlers never fail, but a location line is added the same way as
// for every other type so that an error would name where it came from.
template <CError* (CGlobalSettings::*Handler)(CAttrValue&), int Line>
CError* thunk(CObject* object, CAttrValue& value) {
    return handlerResult((static_cast<CGlobalSettings*>(object)->*Handler)(value), KEL_LOC(kHeader, Line));
}

} // namespace

double CGlobalSettings::dragFactorOf(double x) {
    return std::exp(-3.912023005428146 * x - 2.995732273553991);
}

double CGlobalSettings::mouseWheelFactorOf(double x) {
    return std::exp(-3.6888794541139363 * x - 1.6094379124341003);
}

double CGlobalSettings::shiftKeyFactorOf(double x) {
    return 1.0 / std::exp(1.8971199848858813 * x + 0.4054651081081644);
}

void CGlobalSettings::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("drag-precision", thunk<&CGlobalSettings::attrDragPrecision, __LINE__>);
    record.setAttrHandler("frames-per-second", thunk<&CGlobalSettings::attrFramesPerSecond, __LINE__>);
    record.setAttrHandler("is-curve-drag-adds-points",
                          thunk<&CGlobalSettings::attrIsCurveDragAddsPoints, __LINE__>);
    record.setAttrHandler("is-eq-auto-click", thunk<&CGlobalSettings::attrIsEqAutoClick, __LINE__>);
    record.setAttrHandler("is-mouse-wheel-on-lists",
                          thunk<&CGlobalSettings::attrIsMouseWheelOnLists, __LINE__>);
    record.setAttrHandler("mouse-wheel-precision",
                          thunk<&CGlobalSettings::attrMouseWheelPrecision, __LINE__>);
    record.setAttrHandler("radial-knob-mode", thunk<&CGlobalSettings::attrRadialKnobMode, __LINE__>);
    record.setAttrHandler("shift-key-precision", thunk<&CGlobalSettings::attrShiftKeyPrecision, __LINE__>);
    record.setAttrHandler("show-knob-labels", thunk<&CGlobalSettings::attrShowKnobLabels, __LINE__>);
    record.setAttrHandler("show-preset-selector", thunk<&CGlobalSettings::attrShowPresetSelector, __LINE__>);
    record.setAttrHandler("show-virtual-keyboard",
                          thunk<&CGlobalSettings::attrShowVirtualKeyboard, __LINE__>);
    record.setAttrHandler("tablet-mode", thunk<&CGlobalSettings::attrTabletMode, __LINE__>);
}

CError* CGlobalSettings::attrDragPrecision(CAttrValue& value) {
    dragFactor = dragFactorOf(numberOf(value));
    return nullptr;
}

CError* CGlobalSettings::attrFramesPerSecond(CAttrValue& value) {
    framesPerSecond = integerOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue& value) {
    isCurveDragAddsPoints = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrIsEqAutoClick(CAttrValue& value) {
    isEqAutoClick = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue& value) {
    isMouseWheelOnLists = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value) {
    mouseWheelFactor = mouseWheelFactorOf(numberOf(value));
    return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(CAttrValue& value) {
    isRadialKnobMode = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value) {
    shiftKeyFactor = shiftKeyFactorOf(numberOf(value));
    return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(CAttrValue& value) {
    showKnobLabels = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(CAttrValue& value) {
    showPresetSelector = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value) {
    showVirtualKeyboard = boolOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrTabletMode(CAttrValue& value) {
    isTabletMode = boolOf(value);
    return nullptr;
}

} // namespace kel
