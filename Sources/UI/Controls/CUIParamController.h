// "ui:ui-param-controller": the engine behind knobs, sliders and readouts that turns pointer
// gestures into value changes of one UI parameter, in normalised units. Scale, shift and absolute
// gestures, fine drags, wheel steps, resets and scaling, edits mirrored into further channel
// groups, linked gestures that follow a master, and an optional rate limit through a child update
// timer. Every gesture becomes one undo entry (shared with UI parameters the host control adds)
// and one host edit gesture per touched element. Host controls call it from their mouse handlers;
// the equaliser's scale and invert buttons drive it through events. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/Views/CDragInfo.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

class CControlSurfaceExtern;
class CGlobalSettings;
class CParamInterfaceClient;
class CUIParam;

class CUIParamController : public CView {
public:
    enum EDragMode : int32_t { kModeScale = 0, kModeShift = 1, kModeAbsolute = 2 };

    CUIParamController() = default;
    ~CUIParamController() override = default;

    // CView's init; the flags and "sensitivity"; the references; the undo group on the client.
    // [main thread]
    CError* init() override;
    // Ends a running gesture first (held values applied, the edit bracket closed and committed,
    // the pointer given back), so closing the editor mid-drag leaves nothing open. [main thread]
    CError* release() override;

    // --- What host controls call (errors inside are logged and dropped) ----------------------

    // Starts a gesture on count elements from first (-1 for either: the whole parameter).
    // useGivenAxis: the drag follows vertical instead of "is-vertical". [main thread]
    void startDrag(int32_t mode, int32_t first, int32_t count, CUIParamController* givenMaster,
                   bool useGivenAxis, bool vertical);
    // One pointer move of a scale or shift gesture. [main thread]
    void drag(bool fine, bool invert, bool limitAtRange);
    // One step of an absolute gesture: every element of the run takes the normalised value.
    // [main thread]
    void setAbsoluteValue(double value);
    // Ends the gesture and records its undo entry. [main thread]
    void finishEdit();
    // One wheel step on count elements from first; a discrete parameter moves by one plain unit
    // in the direction of delta, and not at all for |delta| <= 0.01. [main thread]
    void wheel(int32_t first, int32_t count, bool fine, double delta);
    // Resets the run to its defaults in the current group, or in every listed group while
    // multi-group editing is on; one undo entry per group. [main thread]
    void resetElements(int32_t first, int32_t count);
    // Scales the run about the axis centre, as one undo entry. [main thread]
    void scaleElements(int32_t first, int32_t count, double factor);
    // While the gesture's edit is open, adds another UI parameter to its undo entry. [main thread]
    void addToUndoGroup(CUIParam* other);
    // Rate of the update timer; 0 or less applies every value at once. [main thread]
    CError* setUpdateFps(int32_t fps);

    // --- Handlers ----------------------------------------------------------------------------
    virtual CError* attrUpdateFps();                      // [main thread]
    virtual CError* onAdvanceScale(CAttrMap& parameters); // [main thread]
    virtual CError* onAdvanceShift(CAttrMap& parameters); // [main thread]
    virtual CError* onFinishScale();                      // [main thread]
    virtual CError* onFinishShift();                      // [main thread]
    virtual CError* onScale(CAttrMap& parameters);        // [main thread]
    virtual CError* onStartScale(CAttrMap& parameters);   // [main thread]
    virtual CError* onStartShift(CAttrMap& parameters);   // [main thread]
    virtual CError* onUpdateTimer();                      // [main thread]

    // CView's registration, then "update-fps" and the eight events. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Written by the multi-change display while it is shown. [main thread]
    bool isMultiGroupEdit = false;

    // State a caller or a test may read. [main thread]
    bool isDragging() const { return m_isDragging; }
    bool isEditOpen() const { return m_isEditOpen; }
    double axisCenter() const { return m_axisCenter; }
    CUIParam* uiParam() const { return m_uiParam; }
    CObject* updateTimer() const { return m_updateTimer; }
    const CUIParamUndoGroup& undoGroup() const { return m_undoGroup; }
    double dragScaleFactor() const { return m_dragInfo.sensitivity; }
    // The running gesture's normalised change per window pixel, replacing the one startDrag
    // chose (a slider's change does not depend on its length). [main thread]
    void setDragScaleFactor(double scale) { m_dragInfo.sensitivity = scale; }
    double sensitivity() const { return m_sensitivity; }

private:
    void resolveParams();
    int32_t component() const { return m_isSecondValue ? 1 : 0; }
    double elementValue(int32_t element, int32_t group = -1);
    // first and count as given, or the whole parameter when either is -1.
    void applyRangeRule(int32_t& first, int32_t& count);
    double getAxisCenter();
    void collectActiveGroups(std::vector<int32_t>& out);
    void openEdit();
    // The discrete snap and the range clamp of a value computed by a drag.
    double snapAndClamp(double v);
    void setElementValue(int32_t element, double v);
    void setDeferred(int32_t element, double v);
    CGlobalSettings* settings();
    double dragFactor();
    double shiftKeyFactor();
    double mouseWheelFactor();
    double inversePixelScale();

    double m_axisCenter = 0.0;
    int32_t m_dragMode = kModeScale;
    CControlSurfaceExtern* m_controlSurface = nullptr; // not owned
    // Element -> normalised value waiting for the timer, in ascending element order; the
    // storage is kept between gestures so a steady drag allocates nothing.
    std::vector<std::pair<int32_t, double>> m_deferredValues;
    CDragInfo m_dragInfo;
    std::vector<double> m_startValues;
    int32_t m_firstElement = 0;
    CTarget<CUIParamController*> m_forcedMasterController;
    CTarget<CGlobalSettings*> m_globalSettings;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    bool m_isAxisZero = false;
    bool m_isEditOpen = false;
    bool m_isDragging = false;
    bool m_isRelativeDrag = false;
    bool m_isParamMinMaxEnabled = false;
    bool m_isSecondValue = false;
    bool m_useFirstElementReset = false;
    bool m_isVertical = false;
    bool m_reportedNoSettings = false;
    CUIParamController* m_master = nullptr; // not owned
    std::vector<int32_t> m_activeGroups;
    CUIParamUndoGroup m_undoGroup;
    CObject* m_scaleReadout = nullptr; // not owned
    double m_sensitivity = 1.0;
    CUIParam* m_uiParam = nullptr;      // not owned
    CUIParam* m_uiParamCount = nullptr; // not owned
    CObject* m_updateTimer = nullptr;   // a child, owned by the tree
};

} // namespace kel
