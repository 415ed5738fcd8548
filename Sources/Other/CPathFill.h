// One curve drawing as a view describes it while preparing its drawing: the points, the colour,
// the stamp of a stroke and the gradient of a graph fill. The view layer picks the drawing
// routine of CLinearBitmap from three flags (selectPathRoutine); the render worker that owns the
// tile bitmap then calls it. A plain record; filled and read on one thread at a time.
#pragma once

#include <cstdint>

namespace kel {

class CBrush;
class CColor;
class CLinearBitmap;
struct CPathFill;

struct CRasterRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Every curve routine: bitmap, record, offset added to every point, clip rectangle (inside the
// bitmap; nothing is drawn outside it).
using PathRoutine = void (*)(CLinearBitmap& bitmap, const CPathFill& fill, int32_t dx, int32_t dy,
                             const CRasterRect& clip);

struct CPathFill {
    PathRoutine routine = nullptr;
    const double* points = nullptr;      // x, y pairs in view coordinates
    const double* lowerPoints = nullptr; // the lower bound of a graph fill, same count
    int32_t count = 0;
    const CColor* color = nullptr;
    double opacity = 1.0;
    double gradientHeight = 0, gradientStart = 0;
    double topFactor = 1, kneeFactor = 1, kneePosition = 1;
    bool alphaGradient = false;
    const CBrush* brush = nullptr; // null: no stroke
    int32_t rampIndex = 255;
    bool edgeRamp = false;
    bool hasLowerCurve = false;
};

// The routine for a record with the view's flags: nothing for fewer than 2 points or a stroke
// without brush; strokes (path or graph) for thick lines; one-pixel polylines, graph lines or
// graph fills for thin ones. [any thread]
PathRoutine selectPathRoutine(const CPathFill& fill, bool thin, bool graph, bool filled);

} // namespace kel
