// The records the equaliser's control surface keeps: a point id, the display state of one control
// point, the surface's record of one layer (its template point, its points and the UI parameters
// bound to it), the rules that pick a new band's filter type, a pending point move, the hit
// records and slider marks the drawing leaves for picking, and the state the surface's levels
// share, one record per level that writes it. Plain data of the main thread.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kel {

class CColorSwatch;
class CMinMax;
class CObject;
class CUIParam;

// A control point as (layer index, point index); -1 in either half is none.
struct CPointId {
    int32_t layer = -1;
    int32_t point = -1;

    bool isNone() const { return layer < 0 || point < 0; } // [main thread]
    bool operator==(const CPointId& other) const = default;
};

// Display state of one point, copied by value. Positions are display fractions 0..1 of the plot
// (y upwards); bw and dyn are the normalised values of the band's bandwidth and dynamics.
struct CControlSurfacePoint {
    double bw = 0.0;
    int32_t labelBase = '1'; // first label character of the layer's points
    int32_t colorIndex = 0;
    int32_t dragIndex = 0; // kept by point drags; survives rebuilds
    int32_t filterType = -1;
    double dyn = 0.0;
    double weight = 1.0; // glued mode: the slope factor of the curve under the point
    double curveY = 0.0; // glued mode: display y of the response curve at the point
    int32_t kind = 0;    // 0 "point", 3 "anchor"
    bool enabled = true;
    bool fixedX = false;
    bool fixedY = false;
    bool reveal = false; // the next refresh moves the pointer onto the point and selects it
    double x = 0.0;
    double y = 0.0;
    double paramX = 0.0; // x before clamping to 0..1
    double paramY = 0.0;
};

// The surface's record of one layer object: created by addLayer, never removed.
class CControlSurfaceLayerSlot {
public:
    // The layer's UI parameters by role, in the order the layer binds and refreshes them.
    enum ERole : int32_t {
        kCount = 0,
        kXY,
        kX,
        kY,
        kBw,
        kDyn,
        kFilterMode,
        kPrevFilterMode,
        kSel,
        kHover,
        kReset,
        kFreeformDrawing,
        kHidePoints,
        kRoleCount
    };
    // The child name of each role ("ui-param-count" ...); null beyond the roles. [any thread]
    static const char* roleName(int32_t role);
    // The role of a child name, or -1. [any thread]
    static int32_t roleOf(const CString& name);

    // Point i, the array grown with copies of the template up to i (no range check against the
    // point count). [main thread]
    CControlSurfacePoint* pointAt(int32_t i);
    // The records allocated so far (at least the point count once refreshed). [main thread]
    int32_t recordCount() const { return int32_t(points.size()); }
    CUIParam* param(int32_t role) const { return params[role]; } // [main thread]

    CString name; // short name of the layer object
    CString filterModeListName;
    CString linkedLayerName;
    CControlSurfacePoint pointTemplate;
    std::vector<std::unique_ptr<CControlSurfacePoint>> points; // never shrinks
    int32_t pointCount = 0;
    std::vector<int32_t> order; // points in use in drawing order
    CTarget<CColorSwatch*> colorSwatch;
    bool colorSwatchChanged = false;
    double freeformThreshold = 0.05;
    int32_t freeformPointCount = 60;
    double minDistance = -1.0;
    bool inactive = false;
    bool dragSegments = false;
    bool editable = false;
    bool freeformActive = false;
    bool pointsHidden = false;
    bool sorted = false;
    bool vertical = false;
    bool visible = true;
    CTarget<CMinMax*> minMaxX;
    CTarget<CMinMax*> minMaxY;
    CTarget<CMinMax*> minMaxYAlt;
    CUIParam* params[kRoleCount] = {};
};

// One rule of "add-band-auto-types": a band added between lowFreq and highFreq (both inclusive,
// display units of x) gets filterType.
struct CBandAutoType {
    int32_t filterType = 0;
    int32_t lowFreq = 0;
    int32_t highFreq = 0;
};

// A move of a point not yet written to its parameters (normalised deltas).
struct CPointMove {
    double dx = 0.0;
    double dy = 0.0;
    bool moveX = false;
    bool moveY = false;
    int32_t layer = -1;
    int32_t point = -1;
};

// One drawn point as the drawing placed it: its centre and hit rectangle in window pixels.
struct CPointHit {
    double x = 0.0;
    double y = 0.0;
    CPointId id;
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
};

// A slider-mode mark of one band.
struct CSliderMark {
    double x = 0.0;
    double y = 0.0;
    CPointId id;
    bool hovered = false;
    bool selected = false;
    double rect[4] = {0.0, 0.0, 0.0, 0.0}; // hit rectangle x, y, width, height (view pixels)
};

// --- The state the surface's levels share ------------------------------------------------------
// The model level holds one record of each kind. Each is written by one level only (named with
// it); the other levels read it through the model's const accessors, and a level that needs
// another level's record changed asks for it through that level's operations. Test fixtures set
// records up directly (CControlSurfaceTestAccess).

// The model's own state: the layer and band being edited, the band the band-selection parameter
// asks for, and the model's flags. Written by the model (its selection and its sweep included).
struct CControlSurfaceModelState {
    int32_t currentLayer = 0;
    CPointId currentPoint;       // the current band
    CPointId pendingBand;        // asked for by the band-selection parameter, made current when drawn
    CPointId lastAddedPoint;     // the point addPoint added last; none after a refusal
    bool needsRebuild = false;   // the drawing must lay its points out again
    bool readoutsPosted = false; // an "update-exported-readouts" event is pending
    bool directStorage = false;  // a simple-xy layer was read from the bridge's storage directly
    bool gluedValid = false;     // the glued positions of the current layer are up to date
    bool popupOpen = false;      // the filter-type popup was opened
};

// What lies under the pointer, as the model found it. Written by the model.
struct CControlSurfaceHover {
    CPointId hoveredPoint;
    // The hovered point as a list of 0 or 1 entries; while a drag runs, its points.
    std::vector<CPointId> hoveredPoints;
    int32_t hoveredSegment = -1; // drawn segment under the pointer; -1 none
    CPointId hoveredSliderMark;
    std::vector<CSliderMark> sliderItems; // slider mode: one mark per drawn point
    double addBandMarker[2] = {0.0, 0.0}; // where a click on the curve adds a band; 0, 0 none
};

// What the drawing's layout leaves for picking and for the pointer maths. Written by the drawing
// level.
struct CControlSurfaceHitMap {
    std::vector<CPointHit> pointHits;                  // one per drawn point, window pixels
    std::vector<std::pair<int32_t, int32_t>> segments; // drawn segments as hit-record indices
    std::vector<double> sliderRects;                   // widths of the slider rectangles (count matters)
    double plotOrigin[2] = {0.0, 0.0};                 // the plot's corner in view pixels
    double plotSize[2] = {0.001, 0.001};               // the plot in pixels; divisors of mouse deltas
    double pixelScale = 1.0;                           // the window's pixel scale at the last layout
};

// The pointer gesture under way and the pointer's presence. Written by the input level.
struct CControlSurfaceGesture {
    CPointId pressedPoint;        // held by the current drag
    int32_t pressedSegment = -1;  // the segment the last press hit; -1 none
    double pressedSegmentT = 0.0; // 0..1 along it from its end A
    double pressPos[2] = {0.0, 0.0};
    bool pressOnPoints = false; // the press selected or kept points; a point drag may follow
    bool pendingAdd = false;    // the press was on the response curve
    bool dragStarted = false;   // the point drag moved points
    bool dragMoved = false;     // the running drag has moved points
    bool swallowRelease = false;
    bool releaseRestore = false;
    double zoomStart[2] = {0.0, 0.0};
    double penPos[2] = {0.0, 0.0};
    double strokeLength = 0.0;
    double groupSign = 1.0;
    CPointId farthestPoint;
    bool panActive = false;      // a pan of the zoomed view runs
    bool freeformStroke = false; // a freeform stroke is being drawn
    bool bandwidthDragActive = false;
    bool dynamicsDragActive = false;
    bool mouseOutside = true;
    bool rightButtonHeld = false;
    CObject* freqNotice = nullptr; // the frequency notice shown after a click, not owned
};

// What the pointer code tells the drawing: the one record of the rubber band. Read by the
// drawing's preparation and by the selection at the release. Positions are view pixels relative
// to the view's area. Written by the input level.
struct CControlSurfaceDrawState {
    bool rubberBand = false;            // an empty press is held: a rubber band is drawn
    bool zoomRect = false;              // it is a zoom rectangle, not a selection
    double rubberStart[2] = {0.0, 0.0}; // the press position
    double rubberEnd[2] = {0.0, 0.0};   // the far corner (one past the pointer going right or down)
    double selectionArea[4] = {0.0, 0.0, 0.0, 0.0}; // x, y, width, height
    // The hovered segment's index was taken before a simple-xy layer was re-ordered, so it no
    // longer names the segment between the same end points; the next hover test clears it.
    bool hoveredSegmentStale = false;
    bool pointDrag = false; // a point drag is in progress
};

// What the surface reads of the response graph it sits on: the curves' heights at a display x
// and the curve point near the mouse. The graph view implements it.
class CResponseCurveSource {
public:
    virtual ~CResponseCurveSource() = default;
    // Display y fraction of the summed curve (band -1) or of one band's curve at display x;
    // false when it cannot answer. [main thread]
    virtual bool curveValueAt(double x, int32_t band, double& y) = 0;
    // The point of the summed curve (or the current band's) near the mouse point, in view pixels;
    // (0, 0) when there is none. [main thread]
    virtual void nearestCurvePoint(double mouseX, double mouseY, bool toCurrentBand, double tolerance,
                                   double& x, double& y) = 0;
};

} // namespace kel
