// A tile's bitmap whose pixels form the image that is put on screen: after the render workers
// have drawn a tile, the main thread draws the part under the dirty rectangle into the window's
// view with copy compositing, widened to the tile grid and scaled from window pixels to view
// points. Here the image is a memory block and the view a bitmap in view points with the origin
// at the top left (the headless backend's window surface; the X11 surface uses the same).
// resize, releaseImage and drawToView run on the main thread while no worker draws.
#pragma once

#include "Other/CLinearBitmap.h"

namespace kel {

class CLinearBitmapDC : public CLinearBitmap {
public:
    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    // Replaces the image by one of width x height pixels (the clear flag is ignored: a new image
    // starts black). Same size: nothing. Always null. [main thread]
    CError* resize(int32_t width, int32_t height, bool clear) override;
    // Every size 0, the image released, no pixels. [main thread]
    void releaseImage();
    // Draws the part of the image under the dirty rectangle (window pixels) into view, widened
    // outwards to multiples of gridStep; scaled by 1/scale (quotients rounded half away from
    // zero, nearest pixel) unless scale is 1. Parts falling outside the view are dropped. A null
    // view or an empty intersection draws nothing. [main thread]
    void drawToView(CLinearBitmap* view, const CRasterRect& dirty);

    double scale = 1.0;
    int32_t gridStep = 1;
    CRasterRect windowRect;
};

} // namespace kel
