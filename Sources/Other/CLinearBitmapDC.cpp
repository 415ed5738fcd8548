/*
 * Owns the memory block behind a tile's image and copies its dirty part into a view. Resizing
 * frees the old block before a new one is allocated, so old pixels never carry over. Drawing works
 * from window pixels through a grid-aligned rectangle to view points, then looks up one source
 * pixel for each destination pixel.
 */
#include "Other/CLinearBitmapDC.h"

#include "Other/CColor.h"

#include <algorithm>
#include <cstring>

namespace kel {

// Runs before the base destructor, which also frees pixels; the null pointer left by releaseImage
// prevents a second free.
CLinearBitmapDC::~CLinearBitmapDC() {
    releaseImage();
}

void CLinearBitmapDC::releaseImage() {
    CMemoryPool::free(pixels);
    setPixelsWithoutFree(nullptr, 0, 0);
}

CError* CLinearBitmapDC::resize(int32_t w, int32_t h, bool) {
    if (w <= 0 || h <= 0) w = h = 0;
    if (w == width && h == height) return nullptr;
    releaseImage();
    if (w == 0) return nullptr;
    // Widened before multiplying, so large sizes do not overflow 32-bit arithmetic.
    const size_t bytes = static_cast<size_t>(w) * 4 * static_cast<size_t>(h);
    auto* p = static_cast<uint8_t*>(CMemoryPool::alloc(bytes));
    if (!p) return nullptr;
    std::memset(p, 0, bytes);
    setPixelsWithoutFree(p, w, h);
    return nullptr;
}

namespace {

// Remainder in 0..g-1 even for negative v, where % alone would round towards zero: -3 with g = 8
// gives 5, so the edge -3 moves out to -8.
int32_t floorMod(int32_t v, int32_t g) {
    const int32_t m = v % g;
    return m < 0 ? m + g : m;
}

} // namespace

void CLinearBitmapDC::drawToView(CLinearBitmap* view, const CRasterRect& dirty) {
    if (!pixels || !view || !view->pixels) return;
    const int32_t x0 = std::max(windowRect.x, dirty.x), y0 = std::max(windowRect.y, dirty.y);
    const int32_t x1 = std::min(windowRect.x + windowRect.width, dirty.x + dirty.width);
    const int32_t y1 = std::min(windowRect.y + windowRect.height, dirty.y + dirty.height);
    if (x1 <= x0 || y1 <= y0) return;
    const int32_t g = gridStep > 0 ? gridStep : 1;
    const int32_t xa = x0 - floorMod(x0, g), ya = y0 - floorMod(y0, g);
    // Rounds the exclusive end up; with g = 8, 9 becomes 16 and 16 stays.
    const int32_t xe = (x1 + g - 1) - floorMod(x1 + g - 1, g);
    const int32_t ye = (y1 + g - 1) - floorMod(y1 + g - 1, g);
    const int32_t aw = xe - xa, ah = ye - ya;
    // Source rectangle in the image (top-left origin here).
    const int32_t sx = xa - windowRect.x, sy = ya - windowRect.y;
    int32_t dx, dy, dw, dh;
    if (scale == 1.0) {
        dx = xa, dy = ya, dw = aw, dh = ah;
    } else {
        dx = roundHalfAway(xa / scale), dy = roundHalfAway(ya / scale);
        dw = roundHalfAway(aw / scale), dh = roundHalfAway(ah / scale);
    }
    // Rounding can shrink a narrow strip to nothing: 1 pixel at scale 4 gives 0.
    if (dw <= 0 || dh <= 0) return;
    // A negative dy skips the rows above the view.
    for (int32_t j = std::max(0, -dy); j < dh && dy + j < view->height; ++j) {
        // Nearest source row and column of the destination pixel's centre; the widened source
        // rectangle may reach past the image by less than a grid step, which is not drawn.
        const int32_t srow = sy + static_cast<int32_t>((j + 0.5) * ah / dh);
        if (srow < 0 || srow >= height) continue;
        for (int32_t i = std::max(0, -dx); i < dw && dx + i < view->width; ++i) {
            // With aw = 8 and dw = 4, i = 0, 1, 2 read offsets 1, 3, 5.
            const int32_t scol = sx + static_cast<int32_t>((i + 0.5) * aw / dw);
            if (scol < 0 || scol >= width) continue;
            std::memcpy(view->pixelAt(dx + i, dy + j), pixelAt(scol, srow), 4);
        }
    }
}

} // namespace kel
