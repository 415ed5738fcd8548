/*
 * Turns the attribute values of the global settings object into plain fields that can be read
 * without any conversion. registerTypeEvents ties each attribute name to a thunk, which casts the
 * object and calls the matching handler. The handler passes its field to store, which reads the
 * value in the field's type, applies a mapping for the three precision settings and overwrites the
 * field. Nothing is announced after a write, so a reader sees the change when it next reads the
 * field.
 */
#include "UI/Views/CGlobalSettings.h"

#include "Core/Objects/CObjectTypeRecord.h"

#include <cmath>
#include <type_traits>

namespace kel {

namespace {

constexpr const char* kGlobalSettingsHeader = "UI/CGlobalSettings";

// The field's form of an attribute value: a value that does not convert, or a number that is no
// number, counts as 0 or false.
template <typename T>
T fieldValue(CAttrValue& value) {
    // The field's type picks the reader at compile time; a type other than bool and int32_t is
    // read as a double.
    T out{};
    if constexpr (std::is_same_v<T, bool>) {
        if (value.readBool(out)) return out;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        if (value.readInt(out)) return out;
    } else {
        if (value.readDouble(out) && !std::isnan(out)) return out;
    }
    // Not out: after a NaN it still holds the NaN, which would spread through every product made
    // with the field.
    return T{};
}

// What every handler does: its attribute, in the field's form, becomes the field, through the
// setting's mapping where it has one. It never fails.
template <typename T>
CError* store(T& field, CAttrValue& value, T (*map)(T) = nullptr) {
    // The fallback 0 goes through the mapping too, so an unreadable drag precision stores 0.05,
    // the factor of slider position 0, and not 0.
    const T converted = fieldValue<T>(value);
    field = map ? map(converted) : converted;
    return nullptr;
}

// One thunk per attribute; the handlers never fail, but a location line is added the same way as
// for every other type so that an error would name where it came from.
template <CError* (CGlobalSettings::*Handler)(CAttrValue&), int Line>
CError* thunk(CObject* object, CAttrValue& value) {
    // Handler is virtual, so the call through the member pointer reaches a subclass's override.
    // The cast is unchecked and relies on the record being used for CGlobalSettings objects only.
    return handlerResult((static_cast<CGlobalSettings*>(object)->*Handler)(value),
                         KEL_LOC(kGlobalSettingsHeader, Line));
}

} // namespace

// Exponential, so equal slider steps change the factor by equal ratios: 0 gives 0.05, 0.5 about
// 0.0071 and 1 gives 0.001.
double CGlobalSettings::dragFactorOf(double x) {
    return std::exp(-3.912023005428146 * x - 2.995732273553991);
}

// The same curve with other ends: 0 gives 0.2, 0.5 about 0.032 and 1 gives 0.005.
double CGlobalSettings::mouseWheelFactorOf(double x) {
    return std::exp(-3.6888794541139363 * x - 1.6094379124341003);
}

// The exponential is the divisor, growing from 1.5 at 0 to 10 at 1, so the factor falls from about
// 0.667 to 0.1.
double CGlobalSettings::shiftKeyFactorOf(double x) {
    return 1.0 / std::exp(1.8971199848858813 * x + 0.4054651081081644);
}

void CGlobalSettings::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // __LINE__ is a template argument here, so an error's location names the registration line of
    // the attribute.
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
    return store(dragFactor, value, dragFactorOf);
}

// Stored without a range check: 0 and negative rates reach the field, so code that divides by it
// has to test it first.
CError* CGlobalSettings::attrFramesPerSecond(CAttrValue& value) {
    return store(framesPerSecond, value);
}

// The field starts as true, but an unreadable value stores false rather than bringing that default
// back.
CError* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue& value) {
    return store(isCurveDragAddsPoints, value);
}

CError* CGlobalSettings::attrIsEqAutoClick(CAttrValue& value) {
    return store(isEqAutoClick, value);
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue& value) {
    return store(isMouseWheelOnLists, value);
}

CError* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value) {
    return store(mouseWheelFactor, value, mouseWheelFactorOf);
}

CError* CGlobalSettings::attrRadialKnobMode(CAttrValue& value) {
    return store(isRadialKnobMode, value);
}

CError* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value) {
    return store(shiftKeyFactor, value, shiftKeyFactorOf);
}

CError* CGlobalSettings::attrShowKnobLabels(CAttrValue& value) {
    return store(showKnobLabels, value);
}

CError* CGlobalSettings::attrShowPresetSelector(CAttrValue& value) {
    return store(showPresetSelector, value);
}

CError* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value) {
    return store(showVirtualKeyboard, value);
}

CError* CGlobalSettings::attrTabletMode(CAttrValue& value) {
    return store(isTabletMode, value);
}

} // namespace kel
