// A linear slider for one editor parameter ("ui:simple-slider"): a thumb travelling along a pit,
// showing the normalised value of its child UI parameter "ui-param" and editing it through the
// child controller ".ui-param-controller" (value arithmetic, undo, every channel group). The
// slider adds the hit test (the inner 80% of the thumb), the drag's start and end, the cursor put
// back on the thumb after a drag, the multi-change display and the drawing. A drag changes the
// value by 2 x the global drag factor per window pixel divided by the window's pixel scale, so the
// same physical movement changes it by the same amount on a short and a long slider and at every
// scale. Image-set frames: 0 thumb, 1 dragged thumb, 2 pit start, 3 pit middle, 4 pit end,
// 5 thumb shadow. Main thread only, except draw (render workers).
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CDragInfo.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParam;
class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    CSimpleSlider() = default;
    // Releases the references. [main thread]
    ~CSimpleSlider() override;

    // CView's registration, then the attribute "ui-style-shadow-hidden". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the settings reference, "is-vertical", three pit rectangles. [main thread]
    CError* init() override;
    // CView's initChilds, the controller (must exist), the display reference. [main thread]
    CError* initChilds() override;

    // --- Binding (unnamed: the child UI parameter announces itself) --------------------------
    void onUIParamRegister(CUIParam* param) override; // [main thread]
    void onUIParamActive(CUIParam* param) override;   // [main thread]
    void onUIParamInactive(CUIParam* param) override; // [main thread]
    // The shown value follows element 0 in the current group. [main thread]
    CError* onUIParamChange(CUIParam* param, int32_t firstElement, int32_t count) override;

    // --- Own virtual operations -----------------------------------------------------------------
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value); // [main thread]
    // "compact-width" and "compact-height": the thumb's size in layout units. [main thread]
    CError* updateCompactSize() override;

    // --- Pointer --------------------------------------------------------------------------------
    CError* onMouseExit() override;                        // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override; // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;   // [main thread]

    // --- Drawing --------------------------------------------------------------------------------
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override; // [main thread]
    bool prepareDraw() override;                                                              // [main thread]
    void draw(CSectorMap::CTile* tile) override;                                              // [any thread]

    // Whether a point (view pixels) is over the thumb: within 0.4 of its size from its centre.
    // [main thread]
    bool isOverThumb(double x, double y) const;

    // State a caller or a test may read. [main thread]
    double value() const { return m_value; }
    bool isHover() const { return m_isHover; }
    bool isVertical() const { return m_isVertical; }
    double thumbWidth() const { return m_thumbWidth; }
    double thumbHeight() const { return m_thumbHeight; }
    double travel() const { return m_travel; }
    int32_t thumbPointX() const { return m_thumbPoint[0]; }
    int32_t thumbPointY() const { return m_thumbPoint[1]; }
    double grabOffsetX() const { return m_grabOffset[0]; }
    double grabOffsetY() const { return m_grabOffset[1]; }
    CUIParamController* controller() const { return m_controller; }
    CUIParam* uiParam() const { return m_uiParam; }

private:
    // The thumb centre for the current value, in window pixels.
    void placeThumb();
    bool isGestureRunning() const;

    double m_value = 0.0;
    bool m_isVertical = false;
    bool m_isHover = false;
    bool m_isShadowHidden = false;
    double m_thumbWidth = 0.0;
    double m_thumbHeight = 0.0;
    double m_travel = 0.0;
    int32_t m_base[2] = {0, 0};
    int32_t m_thumbPoint[2] = {0, 0};
    double m_grabOffset[2] = {0.0, 0.0};
    int32_t m_pitRect[3] = {-1, -1, -1};
    int32_t m_pitPos[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    CViewImageFrame m_frames[6];
    CDragInfo m_cursorPlacer;                   // puts the pointer back on the thumb after a drag
    CUIParamController* m_controller = nullptr; // a child, owned by the tree
    CUIParam* m_uiParam = nullptr;              // not owned
    CTarget<CGlobalSettings*> m_settings;
    CTarget<CMultiChangeDisplay*> m_display;
};

} // namespace kel
