// The input level of the control surface: the attributes and events the definitions, timers and
// other views send to it (update timer, auto-scroll on the render tick, group copy, reset, band
// stepping, CSV dialogs), the operations pointer editing starts a drag with, and the cursor
// readout the surface publishes as "curpos-..." attributes for the label views. Main thread only.
#pragma once

#include "UI/ControlSurface/CControlSurfaceVisual.h"
#include "UI/Views/CDragInfo.h"

#include <vector>

namespace kel {

struct CFileDialogRequest;

// The note name ("A4", "C#5", "C-4") and the deviation from it in cents (-50 .. 50) of a
// frequency against A4 = 440 Hz. A frequency at or below 0, or one that is no number, has no
// note: the text is empty and cents 0. [any thread, not audio]
void freqToNoteName(CString& text, int32_t& cents, double frequency);
// A 0..1 colour as bytes: each component clamped to 0..1, times 255, rounded half away from zero.
// [any thread]
void colorToBytes(const double rgb[3], int32_t& r, int32_t& g, int32_t& b);

class CControlSurfaceEvents : public CControlSurfaceVisual {
public:
    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override;

    // CView's table, then the seven attributes and seventeen events of the surface. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // --- Attribute handlers ----------------------------------------------------------------------
    // Colourised bands; always off in simple-xy mode. A change asks for new readouts and, once the
    // children are initialised, sends "colorized-bands-enable-changed". [main thread]
    virtual CError* attrColorizedBandsEnable();
    virtual CError* attrIsBandHidingEnabled(); // stores, redraws on a change [main thread]
    virtual CError* attrIsCrosshairShown();    // stores, redraws on a change [main thread]
    // Stores; off also forgets the glued positions; asks for a new layout. [main thread]
    virtual CError* attrIsGluedMode();
    virtual CError* attrIsSliderMode();        // stores, asks for a new layout [main thread]
    virtual CError* attrUiStyleShadowHidden(); // stores, redraws [main thread]
    // The "update-timer" child: destroyed at 0 or below, retuned, or created from "timer-tag".
    // [main thread]
    virtual CError* attrUpdateFps();

    // --- Event handlers --------------------------------------------------------------------------
    // One render tick of auto-scroll: follows the rubber band's corner, or the selected points.
    // [main thread]
    virtual CError* onAutoScrollTimer();
    // "text": the 1-based group to copy the editable, active layers' parameters into; any text
    // that is not a whole number from 1 to the group count is ignored. [main thread]
    virtual CError* onCopyGroup(CAttrMap& parameters);
    // The file dialogs of an EQ curve table; their answers come back as "on-csv-load" and
    // "on-csv-save". [main thread]
    virtual CError* onCsvLoad();
    virtual CError* onCsvSave();
    // Freeform drawing of the current layer off. [main thread]
    virtual CError* onDisableFreeformDrawing();
    // The frequency notice shown after a click is handed to its parent to destroy. [main thread]
    virtual CError* onFreqNotifyTimer();
    // "sender": re-reads the points of every layer that shows that range. [main thread]
    virtual CError* onMinMaxUpdate(CAttrMap& parameters);
    // --- EQ curve CSV tables (CControlSurfaceCsv.cpp) ------------------------------------------
    // "perform-csv-load" / "perform-csv-save" with "path" and "filename": loadCSV / saveCSV of
    // "path" followed by "filename". [main thread]
    virtual CError* onPerformCsvLoad(CAttrMap& parameters);
    virtual CError* onPerformCsvSave(CAttrMap& parameters);
    // Loads the table into the current layer in the layout of "csv-table-format" (1 or 2, else
    // nothing) as one undo step "CSV file load". A file that does not read runs "error-csv-load"
    // and changes nothing, and so does one that is no regular file of at most
    // CCSVTable::kMaxFileBytes, with the reason as the message's text; rows beyond the layer's
    // maximum are left out and a message says so.
    // Returns only the error of switching off freeform drawing or of the command. [main thread]
    CError* loadCSV(const CString& file);
    // Writes the current layer's points as a table sorted by frequency. The file is replaced only
    // by a complete write: a failure keeps the old file and runs "error-csv-save". Nothing is
    // written for a layer without both ranges. [main thread]
    CError* saveCSV(const CString& file);
    // The request of the "csv-load" (open) or "csv-save" (save) file dialog: CSV files, the
    // answer raised as "on-csv-load" / "on-csv-save" on the surface. [main thread]
    static void makeCsvDialogRequest(CFileDialogRequest& request, bool save);
    // "title" and "group": the editable, active layers back to their defaults as one undo step.
    // [main thread]
    virtual CError* onReset(CAttrMap& parameters);
    // The current band steps to the next / previous point in screen order (not in simple-xy
    // mode). [main thread]
    virtual CError* onSelNext();
    virtual CError* onSelPrev();
    // Freeform drawing of the current layer switched to the other state. [main thread]
    virtual CError* onToggleFreeformDrawing(CAttrMap& parameters);
    // The hold of a gesture ends: the deferred notifications are delivered. [main thread]
    virtual CError* onUnholdTimer();
    // Clears the pending flag and refreshes the cursor readout. [main thread]
    CError* onUpdateExportedReadouts() override;
    // A tick of the update timer: the moves of the running drag reach the parameters.
    // [main thread]
    virtual CError* onUpdateTimer();
    // The palette changed: the readout's colour is published again. [main thread]
    CError* onDynamicPaletteUpdated() override;

    // --- Operations of pointer editing -----------------------------------------------------------
    // Auto-scroll starts from the scrollers' present offsets (after initialisation only).
    // [main thread]
    void startAutoScroll();
    // Moves the auto-scroll target so that the normalised position (u, v) sits at least 20 pixels
    // inside the visible part of the scroller base views; fromPresent starts from their offsets,
    // otherwise from the target so far. [main thread]
    void scrollTargetFrom(double u, double v, bool fromPresent);
    // One step of 15 % towards the target; auto-scroll stops when no offset changed. [main thread]
    CError* applyScrollTarget();
    // Points moved: keep the selection in view. [main thread]
    void refreshScrollOffsets() override { startAutoScroll(); }
    // The rubber band's far corner at (x, y) (surface pixels); places its draw rectangle and, for
    // a zoom rectangle, the zoom label. [main thread]
    CError* updateRubberBand(double x, double y);
    // Bandwidth / dynamics drags: started once, recording each selected point's start value.
    // [main thread]
    CError* beginBandwidthDrag();
    CError* beginDynamicsDrag();
    // The pressed point's (or pressed segment's end's) position in surface pixels; false when
    // nothing is pressed. [main thread]
    bool pressedPointPos(double out[2]);
    // A button went down on the surface: the editable layers hold their notifications.
    // [main thread]
    void beginGestureHold() { deferLayerChanges(); }
    // The gesture ended: the hold is released after "unhold-time", or at once when a release is
    // already waiting. [main thread]
    CError* endGestureHold();

    // --- Cursor readout --------------------------------------------------------------------------
    // Computes and publishes the "curpos-..." attributes and places the crosshair; the first
    // failing attribute write ends it. [main thread]
    CError* updateCursorReadout();

    // --- Operations other levels complete (the defaults do nothing) ------------------------------
    // Freeform drawing of a layer on or off. [main thread]
    virtual CError* onToggleLayerFreeformDrawing(int32_t layer, bool on) {
        return toggleFreeformDrawing(layer, on);
    }

    // --- Pointer editing -------------------------------------------------------------------------
    // The left button (CControlSurfacePointer.cpp): select, drag points, their bandwidth or
    // dynamics, add a band by pulling the response curve, rubber band; each gesture ends in one
    // undo step at the release. [main thread]
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& parameters) override;
    CError* onMousePress(CAttrMap& parameters) override;
    CError* onMouseRelease(CAttrMap& parameters) override;
    // The right button, wheel, extra buttons, zoom and pan (CControlSurfaceWheel.cpp). [main thread]
    CError* onMousePressR(CAttrMap& parameters) override;
    CError* onMouseReleaseR(CAttrMap& parameters) override;
    CError* onMouseWheel(CAttrMap& parameters) override;
    CError* onMouseXButtonRelease(CAttrMap& parameters) override;
    // The filter-type list answered: the row "index" applies to the selected bands. [main thread]
    CError* onPopupResult(CAttrMap& parameters) override;

    // Starts the point drag at (x, y) with the anchor at (anchorX, anchorY) (surface pixels);
    // point is the pressed point, or none to take the one under (x, y). [main thread]
    CError* grabPoints(const CPointId& point, double x, double y, double anchorX, double anchorY);
    // One move of the selected points from the point-drag record; linked records the moves for the
    // linked layer. [main thread]
    CError* dragPoints(bool linked, bool precise);
    // One move of the selected points' bandwidth / dynamics. [main thread]
    CError* dragBandwidth(bool precise);
    CError* dragDynamics(bool precise);
    // A double click at (x, y); handled tells that the press needs nothing more. [main thread]
    CError* handleDoubleClick(bool ctrl, double x, double y, bool& handled);
    // The selection a press at (x, y) makes; extend adds or removes the point. [main thread]
    CError* selectOnPress(bool extend, double x, double y);
    // The start positions of the selected points and one tracked point each. [main thread]
    void beginPointDrag(bool pressOffset);
    // Zoom and pan on the scroller base views (fractions of the whole range). [main thread]
    CError* panZoomedView(double dx, double dy);
    CError* zoomToRectangle(double endX, double endY);
    CError* resetZoom();
    // One pen move of a freeform stroke to (x, y) (surface pixels); reset puts the crossed points
    // back to their default. [main thread]
    CError* drawFreeform(bool reset, double x, double y);
    // The point under (x, y) (surface pixels) among the pickable layers; none. [main thread]
    CPointId pointUnder(double x, double y);
    // A stroke begins at (x, y) (surface pixels). [main thread]
    CError* beginStroke(bool reset, double x, double y);

protected:
    // The pressed point follows a renumbering too. [main thread]
    void renumberPoints(int32_t layer, const std::vector<int32_t>& newIndexOf) override;

private:
    // Listening to the update timer's ticks while a gesture runs. [main thread]
    void listenUpdateTimer(bool on);
    // Ends the companion drags (flag, record, the point drag held at its anchor). [main thread]
    void endValueDrags();
    CError* dragValue(bool dynamics, bool precise);
    // Adds the dragged layer's parameters to the drag parameters and the undo group.
    void collectDragParams(int32_t layer);

    std::vector<double> m_startX, m_startY;
    std::vector<CUIParam*> m_dragParams;
    std::vector<CPointId> m_stashed;
    double m_grabOffset[2] = {0.0, 0.0};
    bool m_pressDouble = false;
    bool m_shiftAtPress = false;
    bool m_selectionAtPress = false;
    bool m_listeningTimer = false;
    bool m_sweepAtPress = false;
    bool m_lockX = false, m_lockY = false;
    CString m_listenedTimer;

public:
    // --- State of the commands -----------------------------------------------------------------
    bool isColorizedBands() override { return m_colorizedBands; }                    // [main thread]
    bool isBandHidingEnabled() const { return m_bandHiding; }                        // [main thread]
    bool isCrosshairShown() const { return m_crosshairShown; }                       // [main thread]
    bool isGluedMode() const { return m_gluedMode; }                                 // [main thread]
    bool isSliderMode() const { return m_sliderMode; }                               // [main thread]
    bool isShadowHidden() const { return m_shadowHidden; }                           // [main thread]
    CObject* updateTimer() { return m_updateTimer.resolve(); }                       // [main thread]
    bool isAutoScrollActive() const { return m_autoScrollActive; }                   // [main thread]
    const double* autoScrollTarget() const { return m_autoScrollTarget; }            // [main thread]
    const std::vector<double>& dragStartValues() const { return m_dragStartValues; } // [main thread]
    CDragInfo& pointDrag() { return m_pointDrag; }                                   // [main thread]
    // Draw-rectangle entries: the rubber band, the vertical and the horizontal crosshair line.
    int32_t rubberBandRect() const { return m_drawRects[0]; }                                // [main thread]
    int32_t crosshairRect(bool horizontal) const { return m_drawRects[horizontal ? 2 : 1]; } // [main thread]
    CDragInfo& valueDrag() { return m_valueDrag; }                                           // [main thread]

protected:
    // The layer's parameters in the order a copy or a reset visits them.
    static const int32_t kCopyRoles[8];

private:
    CError* openCsvDialog(bool save);
    CError* beginValueDrag(bool& flag, int32_t role);

    // The cursor readout in its steps (CControlSurfaceReadout.cpp). What every export shares:
    // where the readout reads and which layer and point it describes (false without a layer), and
    // whether the layer's inactive parameters hide it all. Then one export each: the frequency
    // with its note, the gain with the alternative range, and the bandwidth or dynamics (role).
    // Last the box's placement, its flags and colour and the hovered band, and the crosshair.
    struct CReadout;
    bool locateReadout(CReadout& r);
    bool isReadoutSuppressed(const CReadout& r) const;
    CError* exportFrequency(CReadout& r);
    CError* exportGain(CReadout& r);
    CError* exportBandValue(const CReadout& r, int32_t role);
    CError* publishReadoutState(const CReadout& r, const CPointId& current);
    void placeCrosshair(const CReadout& r);

    CTarget<CObject*> m_updateTimer;
    CDragInfo m_pointDrag;
    CDragInfo m_valueDrag;
    std::vector<double> m_dragStartValues;
    double m_autoScrollTarget[2] = {0.0, 0.0};
    bool m_autoScrollActive = false;
    bool m_colorizedBands = false;
    bool m_bandHiding = false;
    bool m_gluedMode = false;
    bool m_sliderMode = false;
    bool m_shadowHidden = false;
};

} // namespace kel
