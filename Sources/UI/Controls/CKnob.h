// The editor's rotary control ("ui:knob"): shows and edits one element of its child UI parameter
// "ui-param" through the editing controller ".ui-param-controller". Relative and radial drags,
// fine steps, every active channel group at once (Alt), linked knobs that follow an edit, a reset
// on a double click and wheel steps; every gesture is one undo entry of the controller. Main
// thread only, except draw (render workers).
//
// The radial drag maps the pointer's angle onto the usable arc "zone-start" .. "zone-end" (in
// turns, clockwise through the leftward direction); that arc is not the 270 degrees the artwork
// sweeps, so during a radial drag the drawn pointer does not stay exactly under the mouse.
#pragma once

#include "Core/Objects/CTarget.h"
#include "Other/CColor.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class CColorSwatch;
class CKnobLabels;
class CGlobalSettings;
class CMultiChangeDisplay;
class CParamGroupSelector;
class CUIParam;
class CUIParamController;
class CValueList;

// Per-group display values of a knob's element taken at the start of a gesture. The distinct
// group list is the undo entry's group list; it stays empty for a current-group snapshot.
struct CKnobGroupSnapshot {
    std::vector<int32_t> distinctGroups;
    std::vector<int32_t> groups;
    std::vector<double> values; // display units, as the converter shows them

    // [main thread]
    void clear() {
        distinctGroups.clear();
        groups.clear();
        values.clear();
    }
    // The value stored for group, or false when the snapshot lacks it. [main thread]
    bool find(int32_t group, double& out) const;
};

// One layer of the next draw: a prepared layer of an image-set frame and where it goes.
struct CKnobLayer {
    int32_t x = 0;
    int32_t y = 0;
    CViewImageFrame frame; // one prepared layer
};

// What a knob draws for a value, before any image is prepared: frame, image layer, window
// position and opacity of each layer, in drawing order.
struct CKnobLayerPlan {
    int32_t frame = 0;
    int32_t imageLayer = 0;
    int32_t x = 0;
    int32_t y = 0;
    double opacity = 1.0;
    bool operator==(const CKnobLayerPlan&) const = default;
};

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    enum EDragMode : int32_t { kNoDrag = 0, kRelativeDrag = 1, kRadialDrag = 2 };
    // The named frame ranges of the three image-set styles; (first, last) with last < first
    // when the image set lacks the name.
    enum ERange : int32_t {
        kRangeCurrent = 0,
        kRangeBase,
        kRangeIndicator,
        kRangeLED,
        kRangeColor,
        kRangeColorHover,
        kRangeHairlines,
        kRangeHairlineZero,
        kRangeKnobPointer,
        kRangeKnobLight,
        kRangeKnobTeeth,
        kRangeKnobStatic,
        kRangeKnobStaticColor,
        kRangeCount
    };
    struct CFrameRange {
        int32_t first = 0;
        int32_t last = -1;
    };
    // Everything the layer choice depends on.
    struct CDrawInput {
        int32_t style = 1;
        double value = -1.0;
        int32_t frameCount = 0;
        int32_t currentStart = 0; // first frame of the current range (0 when unknown)
        CFrameRange ranges[kRangeCount];
        int32_t imageX = 0, imageY = 0;
        int32_t zeroX = 0, zeroY = 0; // (0, 0): no zero mark
        double glow = 0.0;
        double glowOpacity = 1.0; // opacity of the glow's colour slot
    };
    // The layers of a value for a style. The value is clamped to 0..1 wherever it picks a frame
    // and the teeth's step is taken as a non-negative remainder, so a knob that has not seen its
    // parameter yet (value -1) draws valid frames; frames outside the set add nothing. [any thread]
    static void planLayers(const CDrawInput& input, std::vector<CKnobLayerPlan>& out);
    // Offset of the zero hairline from the image position for display values d0 at 0 and d1 at 1
    // on a 270-degree sweep; false (no mark) near the ends, near the middle, and when d0 equals d1.
    // [any thread]
    static bool zeroMarkOffset(double d0, double d1, double outerRadius, int32_t& dx, int32_t& dy);

    CKnob() = default;
    // Ends a running gesture's references and drops the linked-knob references. [main thread]
    ~CKnob() override;

    // CView's registration, the attribute "element" and the events "adjust-value",
    // "knob-label-values-change", "readout-enter", "readout-exit", "window-render". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the references, the attributes, the end captions and the colour slots.
    // [main thread]
    CError* init() override;
    // CView's initChilds, the controller (must exist), the display reference, the enabled state.
    // [main thread]
    CError* initChilds() override;

    // --- Binding ------------------------------------------------------------------------------
    // A UI parameter named "ui-param" becomes the knob's. [main thread]
    void onUIParamRegister(CUIParam* param) override;
    // The knob's own parameter: the enabled state follows (errors logged). [main thread]
    void onUIParamActive(CUIParam* param) override;
    void onUIParamInactive(CUIParam* param) override;
    // The shown value follows the element in the current group; redrawn only when it moved by
    // more than the rounding of the two values. [main thread]
    CError* onUIParamChange(CUIParam* param, int32_t firstElement, int32_t count) override;

    // --- Pointer (a release or cancel ends a running gesture even on a disabled knob) ----------
    CError* onMouseEnter() override;                        // [main thread]
    CError* onMouseExit() override;                         // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;     // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePressR(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;  // [main thread]
    CError* onMouseReleaseR(CAttrMap& parameters) override; // [main thread]
    CError* onMouseCancel() override;                       // [main thread]
    CError* onMouseCancelR() override;                      // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;    // [main thread]

    // The glow's frames come with the view's own render listening (shared with its morphs).
    // [main thread]
    CError* onTimer() override;

    // The centre and radii in pixels, the image position, the zero mark, the style and the
    // frame ranges. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The pointer tint when asked for, then the layers of the shown value. Always true.
    // [main thread]
    bool prepareDraw() override;
    // Blits the prepared layers into the tile. [any thread]
    void draw(CSectorMap::CTile* tile) override;
    // (first, last) of a named range of the image set ("" the current range); (0, -1) when
    // missing. [main thread]
    CFrameRange findImageRange(const CString& name);

    // --- Own virtual operations, in slot order ----------------------------------------------
    virtual CError* attrElement(CAttrValue& value); // [main thread]
    // Lowers every snapshot value by the "delta" text (a number, '.' or ',' as decimal mark) in
    // one undo entry; "0" or a text that is no number does nothing. [main thread]
    virtual CError* onAdjustValue(CAttrMap& parameters);
    // With exactly two label values: the end captions take their texts. [main thread]
    virtual CError* onKnobLabelValuesChange();
    virtual CError* onReadoutEnter(); // [main thread]
    virtual CError* onReadoutExit();  // [main thread]
    virtual CError* onWindowRender(); // [main thread]

    // --- Operations ---------------------------------------------------------------------------
    // Disabled with an element below 0 or an inactive UI parameter. [main thread]
    CError* updateEnabledState();
    // Neither the knob nor a placement ancestor carries the disabled flag. [main thread]
    bool isEnabled() const;
    // The element's display values: every active group with the show-all-channels bridge at 0.5
    // or more (unless currentGroupOnly), else the current group. [main thread]
    void takeGroupSnapshot(CKnobGroupSnapshot& snapshot, bool currentGroupOnly);
    // Writes the snapshot's values; unless nested, as one undo entry over its groups.
    // [main thread]
    void applyGroupSnapshot(const CKnobGroupSnapshot& snapshot, bool nested);
    // Display units the current group moved since the drag snapshot; 0 when unknown. [main thread]
    double getOwnDelta();
    // The drag snapshot moved by delta, written inside the running gesture's edit. [main thread]
    void applyDelta(double delta);
    // Builds the linked-knob list from "linked-knob" once. [main thread]
    void resolveLinkedKnobs();
    // The pointer's angle as a value of the usable arc; not clamped. [main thread]
    double angleToValue(double x, double y) const;
    // [main thread]
    void startDrag(bool forceLinear, bool reset, bool allGroups, CKnob* masterKnob, bool fromLevelMeter,
                   double x, double y, bool meterVertical);
    // [main thread]
    void setLinkedEdit(bool link, bool reset, bool allGroups, double x, double y);
    // Ends the gesture: one undo entry over this knob and its linked knobs. [main thread]
    void endDrag();
    // The hover glow: a linear fade of 0.15 s towards 1 while hovered without an active readout,
    // else towards 0; a reversed fade continues from the present level. [main thread]
    void updateHoverGlow();
    // Hears the window's frames only while the glow fades. [main thread]
    void updateRenderListening();
    // The value labels: made from "knob-labels-tag" (with "is-knob-labels" and the global
    // setting "show-knob-labels") while hovered or while the readout is active, centred over
    // the knob and faded in; released when both end or the knob is disabled. [main thread]
    CError* updateKnobLabels();
    CError* showMultiChange(bool show); // [main thread]
    CError* updateMultiChange();        // [main thread]

    // State a caller or a test may read. [main thread]
    double shownValue() const { return m_shownValue; }
    int32_t dragMode() const { return m_dragMode; }
    int32_t element() const { return m_element; }
    bool isHovered() const { return m_isHovered; }
    bool isLinkedEditActive() const { return m_isLinkedEditActive; }
    double glowLevel() const { return m_glowLevel; }
    bool isGlowFading() const { return m_isGlowFading; }
    bool isListeningToRender() const { return m_isListeningToRender; }
    CUIParam* uiParam() const { return m_uiParam; }
    CUIParamController* controller() const { return m_controller; }
    double centerXPixels() const { return m_centerPixelsX; }
    double centerYPixels() const { return m_centerPixelsY; }
    double innerRadiusPixels() const { return m_innerRadiusPixels; }
    double outerRadiusPixels() const { return m_outerRadiusPixels; }
    size_t linkedKnobCount() const { return m_linkedKnobs.size(); }
    const CKnobGroupSnapshot& dragSnapshot() const { return m_dragSnapshot; }
    int32_t style() const { return m_style; }
    int32_t zeroMarkX() const { return m_zeroX; }
    int32_t zeroMarkY() const { return m_zeroY; }
    int32_t imageX() const { return m_imageX; }
    int32_t imageY() const { return m_imageY; }
    const std::vector<CKnobLayerPlan>& layerPlan() const { return m_plan; }
    const CColor& pointerTint() const { return m_tint; }
    CKnobLabels* knobLabels() const { return m_knobLabels; }

private:
    // The zero mark's position from the image position, the outer radius and the UI parameter's
    // display range ((0, 0): none).
    void updateZeroMark();
    CParamGroupSelector* groupSelector();
    double displayValueOf(int32_t group);
    void writeColorSlots();
    CError* updateHover(bool hovered);
    CError* endGestureOnRelease();
    CError* pressed(CAttrMap& parameters, bool rightButton);
    template <class Fn>
    void forEachLinked(Fn&& fn);
    // Runs fn (returning an error or null) on every linked knob, all of them whatever fails; the
    // first error comes back, the others are dropped.
    template <class Fn>
    CError* tryEachLinked(Fn&& fn);

    double m_centerX = 0.0;
    double m_centerY = 0.0;
    int32_t m_dragMode = kNoDrag;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_colorIndex = 0;
    double m_shownValue = -1.0;
    double m_centerPixelsX = 0.0;
    double m_centerPixelsY = 0.0;
    double m_innerRadiusPixels = 0.0;
    double m_outerRadiusPixels = 0.0;
    CKnobGroupSnapshot m_dragSnapshot;
    double m_dragOriginX = 0.0;
    double m_dragOriginY = 0.0;
    int32_t m_element = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_glowLevel = 0.0;
    double m_fadeStart = -1.0;
    bool m_fadeTarget = false;
    double m_innerRadius = 0.0;
    bool m_isPressedWithCtrl = false;
    bool m_isHovered = false;
    bool m_isGlowFading = false;
    bool m_isKnobLabels = false;
    bool m_isLinkInversed = false;
    bool m_isReadoutActive = false;
    bool m_meterOrientation = false;
    bool m_usePointerColor = false;
    bool m_isLinkedEditActive = false;
    bool m_isListeningToRender = false;
    bool m_labelsShown = false;
    CKnobLabels* m_knobLabels = nullptr; // a child, owned by the tree
    CTarget<CView*> m_labelMin;
    CTarget<CView*> m_labelMax;
    CTarget<CValueList*> m_labelValues;
    std::vector<std::unique_ptr<CTarget<CKnob*>>> m_linkedKnobs;
    CTarget<CMultiChangeDisplay*> m_multiChange;
    double m_outerRadius = 0.0;
    CUIParam* m_uiParam = nullptr;              // not owned
    CUIParamController* m_controller = nullptr; // not owned
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;
    // Drawing.
    int32_t m_style = 1;
    CFrameRange m_ranges[kRangeCount];
    int32_t m_imageX = 0, m_imageY = 0;
    int32_t m_zeroX = 0, m_zeroY = 0;
    std::vector<CKnobLayerPlan> m_plan;
    std::vector<CKnobLayer> m_layers;
    CColor m_tint;
    int32_t m_tintSourceVersion = -1;
};

} // namespace kel
