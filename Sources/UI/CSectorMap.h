// The grid of screen tiles of one window, owned by the window's root view. A new map has a scale
// of 1.0 and tiles of 256 x 128 pixels but no tiles yet: the window gives it its real geometry
// when it first rebuilds it. Until then nothing stands in any tile, so taking a view out of the
// map has nothing to do, and invalidating only widens the map's dirty rectangle.
// Main thread only.
#pragma once

#include "UI/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace kel {

class CView;

class CSectorMap {
public:
    static constexpr int32_t kInitialTileWidth = 256;
    static constexpr int32_t kInitialTileHeight = 128;

    // Scale 1.0, 256 x 128 tiles, no grid. [main thread]
    CSectorMap() = default;
    ~CSectorMap() = default;
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // Takes the view out of the tiles under its last clip rectangle. [main thread]
    void removeView(CView* view, const CLayoutRect& clip);
    // Marks the tiles under the rectangle for repainting (view may be null). [main thread]
    void invalidateView(const CLayoutRect& rect, CView* view);

    double scale() const { return m_scale; }            // [main thread]
    int32_t tileWidth() const { return m_tileWidth; }   // [main thread]
    int32_t tileHeight() const { return m_tileHeight; } // [main thread]
    int32_t columns() const { return m_columns; }       // [main thread]
    int32_t rows() const { return m_rows; }             // [main thread]
    // Union of the rectangles invalidated since the window last consumed it. [main thread]
    const CLayoutRect& dirtyRect() const { return m_dirty; }

private:
    double m_scale = 1.0;
    int32_t m_tileWidth = kInitialTileWidth;
    int32_t m_tileHeight = kInitialTileHeight;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    CLayoutRect m_dirty;
};

} // namespace kel
