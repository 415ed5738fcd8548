// The drawing level of the control surface. From the model's point records it lays out the drawn
// points (screen positions, hit rectangles, colour names and image frames), the segments between
// points, the point-number labels and, in slider mode, the slider bars; the hit records it leaves
// in the model are what the pointer code tests against. Every paint it queues draw commands
// (image-set frames, rectangle fills and polylines) that the render workers replay. The response
// curves are the graph view's. Layout and preparation on the main thread; drawing on the paint
// workers, which only read the command list.
#pragma once

#include "Other/CPathFill.h"
#include "Other/ColorConversions.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include <vector>

namespace kel {

class CColorSwatch;

// One point as the layout placed it. Positions are view pixels relative to the view's area;
// the screen position is the rounded window pixel of the centre.
struct CControlSurfaceDrawnPoint {
    double position[2] = {0.0, 0.0}; // centre before rounding
    CString colorName;               // palette name from the layer's colour swatch
    int32_t screen[2] = {0, 0};
    bool anchorLine = false;
    int32_t frameBase = 0;
    bool edge = false;    // first or last point of its layer in simple-xy mode
    bool off = false;     // the band's filter type is 0
    bool inRange = false; // the stored position lies inside the plot
    CPointId id;
    double hit[4] = {0.0, 0.0, 0.0, 0.0}; // x, y, width, height in view pixels
    CString label;                        // point-number text, empty for none
};

// A line between two consecutive points of a layer that drags segments.
struct CControlSurfaceSegment {
    int32_t colorSlot = 2;
    CPointId from, to;
    double line[4] = {0.0, 0.0, 0.0, 0.0}; // two points in window pixels
};

// A slider-mode bar of one point of an editable layer: the pit and the knob.
struct CControlSurfaceSliderBar {
    CPointId id;
    int32_t frameBase = 100;
    int32_t knob[2] = {0, 0};        // the knob's screen position
    int32_t nearEnd[2] = {0, 0};     // window pixels of the pit's first end
    int32_t farEnd[2] = {0, 0};      // and of its other end
    double pit[4] = {0, 0, 0, 0};    // the pit rectangle in view pixels
    double middle[4] = {0, 0, 0, 0}; // the middle's draw rect in view pixels
};

// One queued drawing step. Kind 0 draws prepared image layers at a window position into a draw
// rect, kind 1 fills a draw rect, kind 2 strokes a polyline. What the layout chose (frame, colour
// name, opacity) is kept beside the prepared data.
struct CControlSurfaceDrawCommand {
    enum EKind : int32_t { kImage = 0, kFill = 1, kPolyline = 2 };
    int32_t kind = kImage;
    int32_t x = 0, y = 0; // window pixels: the frame's centre for kind 0, else its top-left corner
    bool centred = true;
    int32_t drawRect = 1;
    bool tileH = false, tileV = false;
    CViewImageFrame image;
    int32_t frame = -1;
    CString colorName; // the colour table's name for the frame
    double opacity = 1.0;
    int32_t colorSlot = -1; // kinds 1 and 2
    std::vector<double> points;
    double brushWidth = 0.0;
    CPathFill path;
};

class CControlSurfaceVisual : public CControlSurfaceBase {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override = default;

    // The model's init, then the colour slot the image set's themed layers read. [main thread]
    CError* init() override;
    // The view's handler, the slider margins, then the layout; a layout error is logged and the
    // layout is retried at the next paint. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The layout under the model's name for it. [main thread]
    CError* rebuildGeometry() override { return layoutPoints(); }
    // Rebuilds the drawn points, segments, labels and slider bars and the model's hit records;
    // "Unable to locate color swatch" when a layer with points has no swatch. [main thread]
    virtual CError* layoutPoints();
    // Lays out when asked to, starts the pass (selection, pending band, the model's refresh),
    // then rebuilds the command list; false when there is nothing to draw. [main thread]
    bool prepareDraw() override;
    // Replays the command list. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // The current point, a selected point, or a point inside a selecting rubber band whose layer
    // would take it. [main thread]
    bool isPointHighlighted(const CControlSurfaceDrawnPoint& point);
    // The sweep's current point while a sweep runs, never drawn; none otherwise. [main thread]
    const CPointId& sweepPoint();

    const std::vector<CControlSurfaceDrawnPoint>& drawnPoints() const { return m_points; }  // [main thread]
    const std::vector<CControlSurfaceSegment>& drawnSegments() const { return m_segments; } // [main thread]
    const std::vector<CControlSurfaceSliderBar>& sliderBars() const { return m_bars; }      // [main thread]
    const std::vector<CControlSurfaceDrawCommand>& drawCommands() const {
        return m_commands;
    } // [main thread]
    // The label view of drawn point i, or null. [main thread]
    CView* labelView(int32_t i) const;
    // The draw rect of the rubber band's fill. [main thread]
    int32_t rubberBandRect() const { return m_drawRects[0]; }
    // The hairline views of the slider bars, one per bar, made from "hairlines-tag". [main thread]
    std::vector<CView*> hairlineViews() const;

private:
    CError* layoutLayer(int32_t index, double scale);
    CError* layoutLabels();
    // The slider marks' hit rectangles (view pixels) and the slider rectangles, from the bars.
    void placeSliderMarks();
    // Returns whether the plot margins or size changed.
    bool updateSliderMargins();
    // One hairline view per slider bar, placed over its pit, its two rulers attached to the
    // surface; surplus views released.
    CError* updateHairlines();
    // Every attached ruler laid along the plot: the maximum at the top or at the right.
    void applyRulerRanges();
    int32_t anchorRect(size_t i);
    // Queues a frame at a window position (tiled pieces from their corner, others centred) in the
    // colour table's current name. [main thread]
    void addImageCommand(int32_t frame, int32_t x, int32_t y, const CString& name, double opacity,
                         const CColor* tint, int32_t drawRect, bool tileH, bool tileV);
    void addFillCommand(int32_t drawRect, int32_t slot);
    void addPolylineCommand(const double* points, int32_t count, double brushWidth, int32_t slot,
                            double opacity);
    void useColorName(const CString& name);
    const CColor* colorizedTint(CColorizedColor& record, double hue);

    std::vector<CControlSurfaceDrawnPoint> m_points;
    std::vector<CControlSurfaceSegment> m_segments;
    std::vector<CControlSurfaceSliderBar> m_bars;
    std::vector<CControlSurfaceDrawCommand> m_commands;
    std::vector<CColorizedColor> m_colorCache;
    CColorizedColor m_previewColor;
    std::vector<int32_t> m_anchorRects;        // by drawn point, -1 without
    std::vector<CView*> m_labels;              // children of the surface, kept for its life
    std::vector<int32_t> m_barRects;           // the middle's draw rect by slider bar
    int32_t m_edgeRects[4] = {-1, -1, -1, -1}; // rubber-band edges: top, bottom, left, right
    struct CHairline {
        CView* view = nullptr;                            // a child of the surface, released when surplus
        CTarget<CRuler*>* rulers[2] = {nullptr, nullptr}; // held in the model's ruler list
    };
    std::vector<CHairline> m_hairlines;
};

} // namespace kel
