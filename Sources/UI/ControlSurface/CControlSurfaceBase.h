// The model level of the equaliser's control surface ("ui:control-surface"): one record per layer
// object with its points, the maps between display fractions and normalised parameter values,
// point and segment queries, and the edits (removal, committed moves), always through the layers'
// UI parameters. The surface keeps no band values of its own: every point record is rebuilt from
// the parameters whenever they change, whoever changed them (a drag, undo, a preset, automation, a
// channel-group switch). The drawing (CControlSurfaceVisual) and input (CControlSurfaceEvents)
// levels derive from it. Main thread only.
//
// Names used elsewhere for the same operations: isElementSelected is the selection's
// isParamSelected, isColorizedBands is isColorizedBandsEnabled, updateSelectedBands is
// updateHighlightedBands, rebuildGeometry is layoutPoints, deferLayerChanges is holdLayerParams,
// flushDeferredChanges is unholdStep, setPointCount is setLayerPointCount, setLayerPoints is
// replaceLayerPoints, rebuildPointOrder is sortLayerPoints, markPointForRefresh is
// markPointChanged, commitPointMoves is periodicUpdate, refreshPointFromParam is
// updatePointFromParams, getPointState is getPoint, addLayer is addLayerSlot.
#pragma once

#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CUIParamUndoGroup.h"
#include "UI/ControlSurface/CControlSurfaceSelection.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/Views/CView.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kel {

class CColorSwatch;
class CControlSurfaceSweep;
class CDynamicPalette;
class CGlobalSettings;
class CParamInterfaceClient;
class CRuler;

class CControlSurfaceBase : public CView, public CControlSurfaceExtern {
public:
    // The per-parameter change map of a commit: element -> normalised components.
    using CChangeMap = std::map<CUIParam*, std::map<int32_t, CUIValue>>;

    CControlSurfaceBase();
    ~CControlSurfaceBase() override;

    // --- Lifecycle (Algorithms of the model) ---------------------------------------------------
    // The view's init, the selection, the references, the configuration, the readout attributes,
    // the colour slots and the band auto types. [main thread]
    CError* init() override;
    // The view's initChilds, the render tick, readouts, then "control-surface-ready" and
    // "colorized-bands-enable-changed". [main thread]
    CError* initChilds() override;
    // CView's handlers; the surface's own rows are the input level's. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // --- Virtual operations --------------------------------------------------------------------
    // True when the selection is empty or holds (layer, element) of a layer whose xy or y
    // parameter is uiParam. [main thread]
    bool isElementSelected(CUIParam* uiParam, int32_t element) override;
    // "colorized-bands-enable". [main thread]
    virtual bool isColorizedBands();
    // Display x of a point of the current layer, clamped to 0..1; 0 out of range. [main thread]
    virtual double getPointX(int32_t point);
    // A band's hue for colourised drawing: its point's display x (0 out of range). [main thread]
    double getBandHue(int32_t band) { return getPointX(band); }
    // The selected bands of the current layer that are not "Off", then extra; true when list
    // changed (previous then holds the old list). [main thread]
    virtual bool updateSelectedBands(int32_t extra, std::vector<int32_t>& list,
                                     std::vector<int32_t>& previous);
    // Glued positions, then the add-band marker. [main thread]
    virtual CError* updateCurveFollowers();
    // The Events level reads its scrollers' offsets; nothing here. [main thread]
    virtual void refreshScrollOffsets() {}
    // The Visual level rebuilds its hit records and segments; nothing here. [main thread]
    virtual CError* rebuildGeometry() { return nullptr; }

    // --- Layers --------------------------------------------------------------------------------
    // Appends a layer record named name; returns its index. [main thread]
    int32_t addLayer(const CString& name);
    // Appends an unbound ruler reference for the caller to bind. [main thread]
    CTarget<CRuler*>& addRulerTarget();
    // A layer's parameter became active / inactive: recompute the inactive flag. [main thread]
    void updateLayerActivity(int32_t layer);
    void markLayerInactive(int32_t layer);
    // Makes the selection of the current key current, carrying band-selection marks over.
    // [main thread]
    CError* switchSelection();
    // Posts "update-exported-readouts" to the surface once per turn. [main thread]
    void postUpdateExportedReadouts();
    // "update-exported-readouts": clears the pending flag; the cursor readout is refreshed here.
    // [main thread]
    virtual CError* onUpdateExportedReadouts();
    // "popup-toggle" with the surface's popup list, outside slider and simple-xy mode. [main thread]
    CError* togglePopupList();
    // The record of a layer, or null. [main thread]
    CControlSurfaceLayerSlot* layer(int32_t index) const;
    int32_t layerCount() const { return int32_t(m_layers.size()); } // [main thread]
    // The index of the layer named name, or -1. [main thread]
    int32_t findLinkedLayer(const CString& name) const;

    // --- Coordinate maps and queries -----------------------------------------------------------
    // Normalised parameter value <-> display fraction on an axis of a layer; neither clamps.
    // [main thread]
    double normToDisplay(bool isY, int32_t layer, double norm);
    double displayToNorm(bool isY, int32_t layer, double fraction);
    // The point record of a valid id (grown on demand), else null. [main thread]
    CControlSurfacePoint* getPointState(const CPointId& id);
    bool isValid(const CPointId& id) const; // [main thread]
    // The point's filter-mode value, rounded; -1 without layer or parameter. [main thread]
    int32_t getPointFilterMode(const CPointId& id);
    // Count and maximum of a layer's points in a group (-1 current); "UIParamCount not defined."
    // for a band layer without a count parameter. [main thread]
    CError* getPointCount(int32_t layer, int32_t& count, int32_t& maximum, int32_t group);
    // The group the layer's x (else y, else xy) parameter addresses; -1 without. [main thread]
    int32_t getLayerGroup(int32_t layer);
    // The hit record nearest to (x, y) (view pixels) below maxDist unscaled pixels, the later
    // winning ties; -1. [main thread]
    int32_t findNearestPoint(bool onlyEditable, bool xOnly, bool anywhere, double x, double y,
                             double maxDist);
    // Distance from p to the segment a-b in pixels, 1e10 near its ends with excludeEnds.
    // [main thread]
    double distanceToSegment(const double p[2], const double a[2], const double b[2], double* foot,
                             bool excludeEnds);
    // The drawn segment nearest to (x, y) (view pixels) by the rule of hitTestSegment; -1.
    // [main thread]
    int32_t findSegmentAt(bool onlyEditable, double x, double y);
    static bool isPositionChanged(const double p[2], const double q[2]); // [any thread]
    // x clamped to 0..1, unchanged while the glued positions are valid. [main thread]
    double clampX(double x) const;
    // The weight of a glued point for a curve slope s (clamped to 3). [any thread]
    static double slopeWeight(double s);
    CError* updateGluedPoints(); // [main thread]
    void updateAddBandMarker();  // [main thread]
    void updateSliderMarks();    // [main thread]

    // --- Edits ---------------------------------------------------------------------------------
    // Removes a point from a group (-1 current) or from each group of the list, as one undo step
    // "Control point remove" when commit is set and silent is not. [main thread]
    CError* removePoint(const CPointId& id, bool silent, int32_t group, bool commit,
                        const std::vector<int32_t>* groups);
    // Writes the pending moves and the points marked for refresh to the parameters in runs.
    // [main thread]
    CError* commitPointMoves();
    void markLayerForRefresh(int32_t layer);      // [main thread]
    void markPointForRefresh(const CPointId& id); // [main thread]
    // Marks one value of a point, its bandwidth or its dynamics (role kBw or kDyn), to be written
    // alone: an edit of that value leaves the point's other parameters unwritten, where writing
    // the whole point would send its frequency back through the display map, moved by a rounding
    // the host would record as an edit. A whole-point mark of the same point covers it.
    // [main thread]
    void markPointValueForRefresh(const CPointId& id, int32_t role);
    CError* resetPointToDefault(const CPointId& id); // [main thread]
    // Simple-xy mode: re-orders the layer's points by x and writes them back. [main thread]
    CError* sortSimplePoints(int32_t layer, bool write, int32_t group, const double* extra);
    // Re-reads every bound parameter of a layer. [main thread]
    void refreshLayer(int32_t layer);
    // Ends the hold: the deferred notifications of the editable layers' parameters. [main thread]
    CError* flushDeferredChanges();
    // Starts the hold of a gesture: the editable layers' point parameters defer notifications.
    // [main thread]
    void deferLayerChanges();
    // The end of a gesture: releases the hold after "unhold-time"; a release already waiting goes
    // out at once and the timer starts again. [main thread]
    CError* startUnholdTimer();
    void addPendingMove(const CPointMove& move) { m_pendingMoves.push_back(move); } // [main thread]

    // --- Synchronisation -----------------------------------------------------------------------
    // A bound parameter of a layer changed (count <= 0: everything). [main thread]
    CError* onLayerParamChange(int32_t layer, CUIParam* uiParam, int32_t first, int32_t count);
    CError* setPointCount(int32_t layer, int32_t n);                               // [main thread]
    void setLayerPoints(int32_t layer, std::vector<CControlSurfacePoint>& points); // [main thread]
    void rebuildPointOrder(int32_t layer);                                         // [main thread]
    // One point record from one parameter; changed is set for xy and x. [main thread]
    void refreshPointFromParam(const CPointId& id, CUIParam* uiParam, bool& changed);
    void collectPointValues(int32_t layer, int32_t point, CChangeMap& values,
                            std::set<int32_t>& changedLayers);
    // "current-graph-point": the hovered (else current) band when it is on (or force). [main thread]
    CError* updateCurrentGraphPoint(bool force);

    // --- Hover, hit testing, cursor readouts and the sweep -------------------------------------
    // What lies under the mouse at (x, y) (view pixels): the hovered point (in auto-click mode also
    // selected, unless keepSelection), else the hovered segment, the slider mark, and the
    // add-band marker when nothing is hovered. [main thread]
    CError* updateHover(bool keepSelection, double x, double y);
    // The drawn segment nearest to (x, y) (view pixels) within "max-dist-to-segment" x pixel
    // scale; never one whose end lies closer than "min-dist-to-segment-vertex" x pixel scale, nor
    // one of zero length; -1 for none. [main thread]
    int32_t hitTestSegment(bool onlyEditable, double x, double y);
    // The foot of (x, y) on segment (view pixels) and t = 0..1 along it from end A; length gets
    // the segment's length. An unknown segment gives t 0, length 0 and foot (0, 0); on a segment of
    // zero length the foot is its end A. [main thread]
    double projectOnSegment(int32_t segment, double foot[2], double x, double y, double& length);
    // Where the cursor readout goes (view pixels): the pressed point, or the press position along
    // the pressed segment between the selected segment ends; false without either. [main thread]
    bool getReadoutAnchor(double position[2]);
    // Inside the rubber band of drawState (view pixels; grown by 7 pixels on each side unless it
    // has no width or height). [main thread]
    bool isInSelectionArea(double x, double y) const;
    // The first layer record named exactly name; -1 for none. [main thread]
    int32_t findLayerByName(const CString& name) const;
    // The short number drawn on a point: labelBase + index for the first "max-point-number-shown"
    // points of the first "max-point-number-shown-groups" channel groups; empty for the others and
    // for the sweep's temporary points. [main thread]
    CString getPointLabel(const CPointId& id);
    // "curpos-db-delta" and "curpos-db-delta-opacity": the level difference of the spectrum
    // container's second (or extra) curve over its first at the mouse column; hidden while the
    // mouse is outside, the right button is held, a curve has no data, or the mouse column lies
    // outside either curve. [main thread]
    CError* updateDbDeltaReadout();
    // True when a layer takes pointer input: editable, active and its points shown. [main thread]
    bool isLayerPickable(int32_t layer) const;
    // The sweep of temporary points, made with the surface. [main thread]
    CControlSurfaceSweep& sweep();

    // The layer setters of the layer object's attributes. [main thread]
    void setLayerColorSwatch(int32_t layer, CColorSwatch* swatch);
    void setLayerFreeformThreshold(int32_t layer, double value);
    void setLayerFreeformPointCount(int32_t layer, int32_t value);
    void setLayerDragSegments(int32_t layer, bool value);
    void setLayerEditable(int32_t layer, bool value);
    void setLayerSorted(int32_t layer, bool value);
    void setLayerVertical(int32_t layer, bool value);
    void setLayerVisible(int32_t layer, bool value);

    // Asks the layout to lay the surface out again and redraw it. [main thread]
    void requestViewAreaUpdate();
    // A text as UTF-8 bytes (keys of the selection map, parsed configuration). [main thread]
    static std::string textOf(const CString& text);

    // --- Control point editing and freeform drawing --------------------------------------------
    // Adds a band (or a curve point in simple-xy mode) at view pixel (x, y) of a layer, in a group
    // (-1 current): automatic filter type and snapped bandwidth, the band selected, one undo step
    // "Control point add". A temporary point (the sweep's) records no undo step and takes the
    // sweep's type (the automatic one when it has none) and bandwidth. Refused (null, nothing written) when
    // the layer already holds its maximum of points, or for a simple-xy layer without points. [main thread]
    CError* addPoint(int32_t layer, bool temporary, int32_t group, double x, double y);
    // Switches a band off (remembering its type) or back on (its previous type, else the
    // automatic one) and sends "band-mode-changed"; onlyEnable leaves a band that is on alone.
    // gluedReset: the band came back on while the glued positions are valid. [main thread]
    CError* changeFilterType(const CPointId& id, bool onlyEnable, bool commit, bool& gluedReset);
    // The filter type the layer's rules give a band at normalised x; 0 without rule. [main thread]
    int32_t getAutoFilterType(int32_t layer, double value);
    // The bandwidth in octaves of a band added at display x: its distance to the nearest band that
    // is on, held to 0.25 .. 2.5; fallback without such a band. [main thread]
    double snapBandwidth(int32_t layer, double x, double fallback);
    // Slider mode: resets the point under (x, y), with alsoLinked also the same point of the
    // linked layer; each bound parameter records an undo entry of its own. [main thread]
    void resetPointAt(bool alsoLinked, double x, double y);
    // Resets every bound parameter of the point to its default. [main thread]
    void resetPoint(const CPointId& id);
    // Resets element element (-1 the whole layer) of each bound parameter of a layer; with undoId
    // -1 each reset is an undo entry of its own. [main thread]
    void resetLayerElement(int32_t layer, int32_t element, int32_t undoId);
    // Opens the filter-type list for the point under (x, y) ("popup-toggle" with the layer's value
    // list and, for one selected point, the item of its type). [main thread]
    CError* showFilterTypePopup(double x, double y);
    // The row chosen in that list, for each selected point in turn: a type's row retypes the
    // point (an undo step each), the "Remove filter" row removes the first selected point; other
    // rows do nothing. The input level calls it with the popup's result index. [main thread]
    CError* applyFilterTypeChoice(int32_t index);
    // Turns a simple-xy layer's curve into an evenly spaced freeform row of points or thins it
    // back to the points that carry its shape, as one undo step "Freeform drawing mode toggle".
    // Nothing changes when the layer is in that state already, when its point count cannot be
    // read, or (switching on) when its freeform point count is below 2. [main thread]
    CError* toggleFreeformDrawing(int32_t layer, bool on);
    // The thinning of a freeform row: drops every point nearer than threshold to the line through
    // its neighbours; the ends stay. xy holds x, y pairs. [any thread, not audio]
    static void thinCurve(std::vector<std::pair<double, double>>& xy, double threshold);

    // --- The shared state (CControlSurfaceStructs.h), one record per writing level ---------------
    // Readers take these; a level that needs another level's record changed asks that level.
    const CControlSurfaceModelState& modelState() const { return m_state; }   // [main thread]
    const CControlSurfaceHover& hover() const { return m_hover; }             // [main thread]
    const CControlSurfaceHitMap& hitMap() const { return m_hitMap; }          // [main thread]
    const CControlSurfaceGesture& gesture() const { return m_gesture; }       // [main thread]
    const CControlSurfaceDrawState& drawState() const { return m_drawState; } // [main thread]
    // The point is among the hovered points. [main thread]
    bool isHovered(const CPointId& id) const;
    // Asks the drawing to lay its points out again at the next paint. [main thread]
    void requestRebuild() { m_state.needsRebuild = true; }

    // --- State read by the levels and the selection ------------------------------------------
    CControlSurfaceSelection* selection() const { return m_selection; }         // [main thread]
    const CString& selectionKey() const { return m_selectionKey; }              // [main thread]
    bool isSimpleXYMode() const { return m_isSimpleXYMode; }                    // [main thread]
    bool isFreehandModeAllowed() const { return m_isFreehandModeAllowed; }      // [main thread]
    const std::vector<CBandAutoType>& autoTypes() const { return m_autoTypes; } // [main thread]
    CUIParamUndoGroup& undoGroup() { return m_undoGroup; }                      // [main thread]
    bool isUnholdPending() const { return !m_unholdTimerName.isEmpty(); }       // [main thread]
    bool isViewAreaUpdateRequestedByModel() const { return m_areaUpdates > 0; } // [main thread]
    int32_t areaUpdateCount() const { return m_areaUpdates; }                   // [main thread]

protected:
    // --- Write access to the records of the levels above, for their owner only -----------------
    CControlSurfaceHitMap& mutableHitMap() { return m_hitMap; }          // the drawing level [main thread]
    CControlSurfaceGesture& mutableGesture() { return m_gesture; }       // the input level [main thread]
    CControlSurfaceDrawState& mutableDrawState() { return m_drawState; } // the input level [main thread]

    // --- The model's records as the levels above ask to change them ----------------------------
    // Nothing hovered any more; the drawing rebuilds. [main thread]
    void clearHoveredPoints();
    // One point hovered, as the pointer finds it. [main thread]
    void setHoveredPoint(const CPointId& id);
    // A drag shows its points hovered; the single hovered point stays. [main thread]
    void setHoveredPoints(const std::vector<CPointId>& points);
    void clearHoveredSegment();    // [main thread]
    void clearHoveredSliderMark(); // [main thread]
    void clearAddBandMarker();     // [main thread]
    // The drawing gives slider mark i its hit rectangle (view pixels; null: none). [main thread]
    void setSliderMarkRect(size_t i, const double* rect);
    // True once after requestRebuild: the drawing takes the request. [main thread]
    bool takeRebuildRequest();
    // Glued mode went off: the glued positions no longer hold. [main thread]
    void forgetGluedPositions() { m_state.gluedValid = false; }
    // Simple-xy sorting renumbered a layer's points (old index i is now newIndexOf[i]): the ids
    // the levels hold follow; here the hover and the selection. [main thread]
    virtual void renumberPoints(int32_t layer, const std::vector<int32_t>& newIndexOf);
    // An id of that layer moved to its new index. [any thread]
    static void renumberPoint(CPointId& id, int32_t layer, const std::vector<int32_t>& newIndexOf);

    std::vector<std::unique_ptr<CControlSurfaceLayerSlot>> m_layers;
    std::vector<CPointMove> m_pendingMoves;
    std::map<int32_t, bool> m_refreshLayers;
    std::map<int32_t, std::set<int32_t>> m_refreshPoints;
    // (layer, point) -> the roles marked by markPointValueForRefresh.
    std::map<std::pair<int32_t, int32_t>, std::set<int32_t>> m_refreshValues;
    CUIParamUndoGroup m_undoGroup;
    CControlSurfaceSelection* m_selection = nullptr;
    // Selection keys in the framework's text, ordered as the framework compares texts.
    struct CKeyOrder {
        bool operator()(const CString& a, const CString& b) const { return CString::compare(a, b) < 0; }
    };
    std::map<CString, std::unique_ptr<CControlSurfaceSelection>, CKeyOrder> m_selections;
    CString m_selectionKey;        // key of the selection the surface should show
    CString m_currentSelectionKey; // key of the current selection
    std::vector<CBandAutoType> m_autoTypes;
    std::vector<std::unique_ptr<CTarget<CRuler*>>> m_rulers;
    CTarget<CObject*> m_graph;
    CTarget<CGlobalSettings*> m_globalSettings;
    CTarget<CParamInterfaceClient*> m_interfaceClient;
    CTarget<CColorSwatch*> m_colorSwatch;
    CTarget<CDynamicPalette*> m_palette;
    CTarget<CView*> m_scrollerBaseX, m_scrollerBaseY, m_scrollerBaseYAlt;
    CTarget<CObject*> m_spectrumContainer;
    CTarget<CObject*> m_zoomLabel;
    CString m_unholdTimerName; // full name of the running "unhold-timer" child
    int32_t m_drawRects[3] = {-1, -1, -1};
    int32_t m_areaUpdates = 0;
    std::unique_ptr<CControlSurfaceSweep> m_sweep; // made on first use

    // Configuration read by init.
    double m_brushSizeHorizonSegment = 0.0, m_brushSizeHoveredSegment = 0.0, m_brushSizeSegment = 0.0;
    double m_freehandRightButtonDelta = 0.0;
    bool m_copyFreqToClipboard = false, m_isDblclickAddPoint = false, m_isDrawSegments = false;
    bool m_isExportX = false, m_isExportY = false, m_isExportBw = false, m_isExportDyn = false;
    bool m_isFreehandModeAllowed = false, m_isGainShown = false, m_isReadoutPositionFixed = false;
    bool m_isScaleMultiplePoints = false, m_isSelectionAreaEnabled = false, m_isSimpleXYIgnoreMinMax = false;
    bool m_isSimpleXYMode = false, m_isSnapAddBand = false, m_isSnapAddBandToCurrent = false;
    bool m_isSweepingEnabled = false, m_isZoomingEnabled = false;
    double m_maxDistToSegment = 0.0, m_minDistToSegmentVertex = 0.0;
    int32_t m_maxPointNumberShown = 0, m_maxPointNumberShownGroups = 0;
    bool m_crosshairShown = false;

private:
    // The model's companions write its records as part of it; the tests set them up as fixtures.
    friend class CControlSurfaceSelection;
    friend class CControlSurfaceSweep;
    friend struct CControlSurfaceTestAccess;

    CControlSurfaceModelState m_state;
    CControlSurfaceHover m_hover;
    CControlSurfaceHitMap m_hitMap;
    CControlSurfaceGesture m_gesture;
    CControlSurfaceDrawState m_drawState;

    CError* readConfiguration();
    CResponseCurveSource* curveSource();
    void writeRun(CUIParam* uiParam, const std::map<int32_t, CUIValue>& elements);
    CError* revealPoints(int32_t layer, int32_t a, int32_t b);
};

} // namespace kel
