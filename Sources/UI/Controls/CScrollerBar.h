// The scroll bar of a scrollable view ("ui:scroller-bar"): shows and edits the view's offset
// (where the visible window starts) and ratio (the visible fraction) along one axis, keeps them in
// step with the view in both directions and mirrors them into the UI parameters
// ".ui-param-offset" and ".ui-param-ratio", so that they are stored with the plug-in's state.
// A resizeable bar also zooms (the ratio); a bar can keep two views of the content and switch
// between them; a bar that is not resizeable hides its container when everything is visible.
// Dragging, paging, the wheel and the pan mode live in CScrollerBarInput.cpp.
//
// Every value that reaches the model (a setter's argument, a stored parameter, a view's value) is
// sanitised before anything is written: NaN and infinities are refused, the ratio is kept within
// [the view's minimum ratio, 1] and the offset within [0, 1 - ratio].
//
// Main thread only, except draw (render workers), which only reads what prepareDraw and
// updateParts left.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Views/CDragInfo.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CUpdateTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    enum EAnchor : int32_t { kAnchorStart = 0, kAnchorCenter = 1, kAnchorEnd = 2 };
    enum EPart : int32_t { kPartNone = -1, kPartBody = 0, kPartEndHandle = 1, kPartStartHandle = 2 };
    // A part's hit rectangle in the bar's pixels.
    struct CPartRect {
        double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
        bool contains(double px, double py) const {
            return px >= x && py >= y && px < x + width && py < y + height;
        }
    };

    CScrollerBar() = default;
    // Ends a running drag, releases the references. [main thread]
    ~CScrollerBar() override;

    // CView's registration, the attribute "scroll-step-size" and the events "change-ratio-by",
    // "scroll-start", "scroll-stop", "scroll-timer", "scrolled-view-changed", "switch-snapshot",
    // "update-scroller". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the two named UI parameters, the attributes, the drawing slots, the
    // container's "shown" state for resizeable bars and the scrolled view's binding. [main thread]
    CError* init() override;
    // CView's initChilds, then the paging timer ("scroll-timer", reported when missing).
    // [main thread]
    CError* initChilds() override;

    // --- Model ----------------------------------------------------------------------------------
    // The offset setter: a value that is not finite is refused; others are clamped to
    // [0, 1 - ratio]. With notify the view and ".ui-param-offset" follow; with moveThumb the thumb
    // moves too (a minimum-size thumb at half speed, pushed along when the window would leave
    // it). Nothing happens without a scrolled view or within the relative tolerance.
    // [main thread]
    CError* setOffset(double value, bool notify, bool moveThumb);
    // The ratio setter around an anchor (start: the offset stays; centre; end: the window's end
    // stays). A value that is not finite is refused; others are clamped to [minimum ratio, 1].
    // Nothing on a bar shorter than 0.1 pixel or without a scrolled view. [main thread]
    CError* setRatio(int32_t anchor, bool notify, double value);
    // Takes offset and ratio from the scrolled view (0 and 1 when it does not scroll).
    // [main thread]
    CError* syncFromView();
    // Recomputes the draw rectangles, image positions and hit rectangles. [main thread]
    void updateParts();
    // Stores the current view in the current snapshot and shows the other one (only with
    // "is-snapshots-enabled"). [main thread]
    CError* switchSnapshot();

    // --- Own virtual operations, in slot order --------------------------------------------------
    virtual CError* attrScrollStepSize(CAttrValue& value); // [main thread]
    virtual CError* onChangeRatioBy(CAttrMap& parameters); // [main thread]
    virtual CError* onScrollStart(CAttrMap& parameters);   // [main thread]
    virtual CError* onScrollStop();                        // [main thread]
    virtual CError* onScrollTimer();                       // [main thread]
    virtual CError* onScrolledViewChanged();               // [main thread]
    virtual CError* onSwitchSnapshot();                    // [main thread]
    virtual CError* onUpdateScroller();                    // [main thread]
    // A whole-parameter change (a preset, the host's state, undo) moves the view; the echo of
    // the bar's own single-element writes does not. [main thread]
    CError* onUIParamChangeIndexed(CUIParamChangeInfo& change) override;

    // --- Pointer (CScrollerBarInput.cpp) --------------------------------------------------------
    CError* onMouseExit() override;                         // [main thread]
    CError* onMouseMove(CAttrMap& parameters) override;     // [main thread]
    CError* onMousePress(CAttrMap& parameters) override;    // [main thread]
    CError* onMousePressR(CAttrMap& parameters) override;   // [main thread]
    CError* onMouseRelease(CAttrMap& parameters) override;  // [main thread]
    CError* onMouseReleaseR(CAttrMap& parameters) override; // [main thread]
    CError* onMouseWheel(CAttrMap& parameters) override;    // [main thread]
    // Presses the part under (x, y) (any point takes the body in pan mode) and begins its drag;
    // with mayPage a left press on the track starts paging towards the pointer. [main thread]
    CError* pressPart(bool isRight, bool isPan, bool mayPage, double x, double y);
    // Paging from a track press (isTrackPress) or a button; the first jump happens at once.
    // A step size of 0 or less (or not finite) means no paging. [main thread]
    CError* startPaging(bool isTrackPress, int32_t direction, double pointerFraction);

    // --- Drawing --------------------------------------------------------------------------------
    // CView's handling, then updateParts. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    bool prepareDraw() override;                 // [main thread]
    void draw(CSectorMap::CTile* tile) override; // [any thread]

    // --- State a caller or a test may read [main thread] ----------------------------------------
    double offset() const { return m_offset; }
    double ratio() const { return m_ratio; }
    double thumbPos() const { return m_thumbPos; }
    double thumbSize() const { return m_thumbSize; }
    int32_t hoverPart() const { return m_hoverPart; }
    int32_t pressedPart() const { return m_pressedPart; }
    const CPartRect& partRect(int32_t part) const { return m_partRects[part]; }
    int32_t snapshotIndex() const { return m_snapshotIndex; }
    bool isResizeable() const { return m_isResizeable; }
    bool isVertical() const { return m_isVertical; }
    bool isPaging() const { return m_isPaging; }
    double pagingStep() const { return m_pagingStep; }
    double scrollStepSize() const { return m_scrollStepSize; }
    CDragInfo& dragInfo() { return m_drag; }
    // The bar's length along its axis in pixels, and the minimum thumb fraction.
    double barLength() const;
    double minThumbFraction() const;
    // Draw rectangle of a frame (0..4) along the axis: start and length in pixels.
    double frameRectStart(int32_t frame) const { return m_frameStart[frame]; }
    double frameRectLength(int32_t frame) const { return m_frameLength[frame]; }
    CView* resolveScrolledView() { return m_scrolledView.resolve(); }

private:
    struct CSnapshot {
        double offset = 0.0;
        double ratio = 1.0;
    };
    // The scrolled view's area, scrollable or null.
    bool viewScrolls(CView* view) const;
    void viewState(CView* view, double& offset, double& ratio) const;
    double viewMinRatio(CView* view) const;
    CError* writeViewOffset(CView* view, double value);
    CError* writeViewRatio(CView* view, double value);
    void writeParam(int32_t index, double value);
    CError* applyStoredParams(CView* view);
    void invalidateBoth(CView* view);
    CError* updateShownState();
    void cancelPopupDrag(CView* view);
    bool isPartHit(int32_t part, bool isPan, double x, double y) const;

    double m_offset = 0.0;
    double m_ratio = 1.0;
    double m_thumbPos = 0.0;
    double m_thumbSize = 1.0;
    int32_t m_hoverPart = kPartNone;
    int32_t m_pressedPart = kPartNone;
    CPartRect m_partRects[3];
    CSnapshot m_snapshots[2];
    int32_t m_snapshotIndex = 0;
    bool m_isResizeable = false;
    bool m_isShowRealRange = false;
    bool m_isSnapshotsEnabled = false;
    bool m_isVertical = false;
    double m_scrollFastFps = 0.0;
    double m_scrollFrameSize = 0.0;
    double m_scrollHoldTime = 0.0;
    double m_scrollScreensPerSecond = 0.0;
    double m_scrollStepSize = 0.0;
    // Paging.
    bool m_isPaging = false;
    double m_pagingRate = 0.0;
    double m_pagingStep = 0.0;
    double m_nextStepTime = 0.0;
    double m_pointerFraction = 0.0;
    // Dragging.
    CDragInfo m_drag;
    bool m_isPressed = false;
    bool m_isPopupDrag = false;
    bool m_isHoldCursor = false;
    int32_t m_moveCount = 0;
    double m_initTime = 0.0;
    int32_t m_offsetIndex = -1;
    int32_t m_ratioIndex = -1;
    // Drawing: draw-rectangle indices of frames 0..4 and the real range, prepared frames and
    // their image positions.
    int32_t m_rectIndex[6] = {-1, -1, -1, -1, -1, -1};
    CViewImageFrame m_frames[5];
    int32_t m_imageX[5] = {0, 0, 0, 0, 0};
    int32_t m_imageY[5] = {0, 0, 0, 0, 0};
    double m_frameStart[5] = {0, 0, 0, 0, 0};
    double m_frameLength[5] = {0, 0, 0, 0, 0};
    CTarget<CView*> m_scrolledView;
    CTarget<CUpdateTimer*> m_scrollTimer;
};

} // namespace kel
