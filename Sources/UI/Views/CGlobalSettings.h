// "ui.global-settings": the editor-wide user preferences that controls consult while they handle
// the mouse and the keyboard. Each attribute is linked to a shared attribute under
// "ui.global-data", so a change made in the settings window (or by another editor) reaches this
// object at once through its change handler. The three precision sliders (0 to 1) become the
// factors the controls multiply with; the other settings are kept as they come.
// Main thread only: the controls read the fields directly through a CTarget<CGlobalSettings*>.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CGlobalSettings : public CObject {
public:
    // Curve drag adds points, knob labels and the virtual keyboard on; everything else 0 or off.
    // The definitions set all twelve attributes when the object is made. [main thread]
    CGlobalSettings() = default;
    ~CGlobalSettings() override = default;

    // The mappings, exposed so that the slider's meaning is written once. A higher precision
    // gives a smaller factor; no clamp to [0, 1] is applied. [any thread]
    static double dragFactorOf(double precision);       // 0.05 * 50^-x
    static double mouseWheelFactorOf(double precision); // 0.2 * 40^-x
    static double shiftKeyFactorOf(double precision);   // 1 / (1.5 * (20/3)^x)

    // The attribute handlers: a value that does not convert counts as 0 or false; they never
    // fail. [main thread]
    virtual CError* attrDragPrecision(CAttrValue& value);
    virtual CError* attrFramesPerSecond(CAttrValue& value);
    virtual CError* attrIsCurveDragAddsPoints(CAttrValue& value);
    virtual CError* attrIsEqAutoClick(CAttrValue& value);
    virtual CError* attrIsMouseWheelOnLists(CAttrValue& value);
    virtual CError* attrMouseWheelPrecision(CAttrValue& value);
    virtual CError* attrRadialKnobMode(CAttrValue& value);
    virtual CError* attrShiftKeyPrecision(CAttrValue& value);
    virtual CError* attrShowKnobLabels(CAttrValue& value);
    virtual CError* attrShowPresetSelector(CAttrValue& value);
    virtual CError* attrShowVirtualKeyboard(CAttrValue& value);
    virtual CError* attrTabletMode(CAttrValue& value);

    // CObject's handlers and the twelve attributes. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Read directly by the controls. [main thread]
    double dragFactor = 0.0;
    int32_t framesPerSecond = 0;
    bool isCurveDragAddsPoints = true;
    bool isEqAutoClick = false;
    bool isMouseWheelOnLists = false;
    bool isRadialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool isTabletMode = false;
    double mouseWheelFactor = 0.0;
    double shiftKeyFactor = 0.0;
};

} // namespace kel
