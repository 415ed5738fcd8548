// The grid of screen tiles of one window, owned by the window's root view. For each tile it knows
// which views reach into it (grouped by z-index, parents before children), whether and where the
// tile must be repainted, and it owns the tile's canvas and the scratch bitmaps views render
// through. The view layer feeds it (views moving, appearing, disappearing, asking for a redraw);
// the window rebuilds it when its size or scale changes, asks it which view lies under the mouse
// and paints its dirty tiles.
//
// A new map has a scale of 1.0 and tiles of 256 x 128 pixels but no tiles: that size is only a
// placeholder, every rebuild applies the 240 x 144 rule. The map records on each view the clip
// rectangle it filed the view under (CView::sectorClipRect), so a view always leaves exactly the
// tiles it was put into, even when its own rectangles moved on without the map.
//
// Every operation runs on the main thread. During the render stage of a paint the thread that
// renders a tile writes only that tile's paint rectangle, target, image range, colour state,
// scratch bitmaps, background cache, cached views, dirty rectangle and canvas pixels; the lists,
// the dirty-tile set and the tile array do not change while it runs.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Other/CLinearBitmapDC.h"
#include "Other/CPreparedImage.h"
#include "Platform/CSpinLock.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kel {

class CWindowSharedData;

class CView;

class CSectorMap {
public:
    static constexpr int32_t kInitialTileWidth = 256;
    static constexpr int32_t kInitialTileHeight = 128;
    static constexpr int32_t kBaseTileLong = 240;
    static constexpr int32_t kBaseTileShort = 144;

    class CTile {
    public:
        CTile() = default;
        CTile(const CTile&) = delete;
        CTile& operator=(const CTile&) = delete;

        int32_t column = 0;
        int32_t row = 0;
        CRasterRect validRect;  // tile-local (0, 0, w, h); shorter in the last column and row
        CRasterRect windowRect; // window pixels of the full tile
        CRasterRect paintRect;  // tile-local part being painted (of the tile, or of one view)
        CLinearBitmapDC canvas;
        CLinearBitmap* target = nullptr; // where drawing goes: the canvas or a scratch copy
        // The image-set range of the look being drawn while a view renders (the view's own
        // prepared text; null otherwise).
        const CString* imageRange = nullptr;
        // The colour state the view being rendered draws in, chosen while it was prepared.
        int32_t colorState = 0;
        CLinearBitmap translucentCopy;
        CLinearBitmap fromStateCopy;
        CLinearBitmap toStateCopy;
        CMap<int32_t, CArray<CView*>> zLists;
        CLinearBitmap backgroundCache;
        CArray<CView*> cachedViews;
        // The canvas holds exactly what the background cache should hold (the last full redraw
        // drew only cached views), so the cache bitmap is not copied until something else is
        // drawn over the canvas. Meaningful only while cachedViews is not empty.
        bool canvasHoldsCache = false;
        CLayoutRect dirtyRect;
        // Per paint, kept by the window layer.
        CArray<CView*> paintViews;
        CArray<CRasterRect> paintRects;
        CArray<CRasterRect> opaqueRects;
        CArray<CRasterRect> workRects[2];
        // What drawing the tile this paint is expected to cost (the pixels of its views plus a
        // share per view), so the render threads can take the dearest tiles first.
        int64_t paintCost = 0;
        CTile* next = nullptr;
        // Set by the thread that rendered the tile once its canvas is complete, so the main
        // thread can copy it to the surface while other tiles still render; cleared by the
        // main thread before it hands the tile out. On a cache line of its own (padded: tiles
        // come from the pool, which aligns to 16 bytes only), since the main thread polls it
        // while a worker writes the tile's drawing state.
        char renderedPadBefore[64] = {};
        std::atomic<bool> rendered{false};
        char renderedPadAfter[64] = {};
        // The paint that already copied the tile to the surface (main thread).
        int64_t blittedInPaint = -1;
        // Per-pixel values that one view works out for this tile and keeps across paints (the
        // light's weights): whose they are and for which version of its inputs. Only the thread
        // that renders the tile touches them; the owner is compared, never followed.
        struct CViewValues {
            const void* owner = nullptr;
            uint64_t version = 0;
            CRasterRect windowRect; // the tile's place and valid part when they were worked out
            CRasterRect validRect;
            bool usable = false; // false: the values could not be kept, the view works them out
            std::vector<uint16_t> values;
        } viewValues;

        // Whether the canvas has the tile's full size (a failed resize leaves it short, and such
        // a tile is not drawn into). [any thread]
        bool hasCanvas() const {
            return canvas.pixels && canvas.width == windowRect.width && canvas.height == windowRect.height;
        }
    };

    // Scale 1.0, 256 x 128 tiles, no grid. [main thread]
    CSectorMap() = default;
    // Destroys every tile with its canvas and lists. [main thread]
    ~CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // New window size (pixels, unrounded) or scale: applies the tile-size rule and refills the
    // tiles' view lists from the root view's tree in one walk. Tiles are kept when only the last
    // column's width or the last row's height changed, reused when only the counts changed, and
    // made anew when the tile size changed. A canvas that cannot take its size is logged; the
    // tile stays dirty and its canvas is tried again at the next rebuild or paint. [main thread]
    void rebuild(double width, double height, double scale, CView* root);
    // The columns and rows a rectangle covers, clamped onto the grid; 0, -1, 0, -1 for an empty
    // rectangle or grid. [main thread]
    void getTileRange(const CLayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                      int32_t& lastRow) const;
    // A redraw request of a view (never null): grows the dirty rectangles and marks the tiles;
    // the tiles that cached the view (when it is not dynamic) drop their cache. [main thread]
    void invalidateRect(const CLayoutRect& rect, CView* view);
    // Marks the tiles under the rectangle dirty and drops the cache of those that cached the view
    // (view may be null). No dirty rectangle grows. [main thread]
    void invalidateView(const CLayoutRect& rect, CView* view);
    // The view's clip rectangle moved from oldRect to newRect: it joins the tiles it newly
    // reaches and leaves those it no longer reaches; every tile of both ranges gets dirty.
    // [main thread]
    void moveView(CView* view, const CLayoutRect& oldRect, const CLayoutRect& newRect);
    // Takes the view out of the tiles of the rectangle (the one it was filed under).
    // [main thread]
    void removeView(CView* view, const CLayoutRect& rect);
    // The view under a point (window pixels): the highest z-index first, later views before
    // earlier ones; skipped are views not effectively visible, of zero opacity, decorative ones
    // (unless a hint is searched and they have one), click-through ones when asked, and those
    // whose half-open clip rectangle misses the point. In hint mode the first view or ancestor
    // with a "hint" is the result. [main thread]
    CView* hitTest(double x, double y, bool hintMode, bool skipClickThrough) const;
    // Gives the tile's canvas its size when it lacks it (a failed earlier resize); false when it
    // still cannot. [main thread]
    bool ensureCanvas(CTile* tile);

    // Marks a tile dirty. [main thread]
    void markDirty(const CTile* tile) {
        m_dirtyTiles.findOrInsert((tile->row << 16) | tile->column)->value = true;
    }
    // The tile of a column and row, or null outside the grid. [main thread]
    CTile* tileAt(int32_t column, int32_t row) const {
        if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return nullptr;
        return m_tiles[row * m_columns + column];
    }

    double scale() const { return m_scale; }                               // [main thread]
    int32_t tileWidth() const { return m_tileWidth; }                      // [main thread]
    int32_t tileHeight() const { return m_tileHeight; }                    // [main thread]
    int32_t columns() const { return m_columns; }                          // [main thread]
    int32_t rows() const { return m_rows; }                                // [main thread]
    int32_t gridStep() const { return m_windowCanvas.gridStep; }           // [main thread]
    const CLinearBitmapDC& windowCanvas() const { return m_windowCanvas; } // [main thread]
    // Union of the rectangles invalidated since the window last consumed it. [main thread]
    const CLayoutRect& dirtyRect() const { return m_dirty; }
    void clearDirtyRect() { m_dirty = CLayoutRect(); } // [main thread]
    // Keys (row << 16) | column of the tiles to repaint. [main thread]
    CMap<int32_t, bool>& dirtyTiles() { return m_dirtyTiles; }
    CArray<CTile*>& paintQueue() { return m_paintQueue; } // [main thread]
    // How many jobs of the paint queue are not taken yet: jobs are taken from the end of the
    // queue by decrementing it, each exactly once, without a lock that a preempted holder could
    // keep the other render threads spinning on. [any thread]
    std::atomic<int32_t>& paintJobsLeft() { return m_paintJobsLeft; }
    // How many tiles of the paint have been rendered: raised (and notified) by the render thread
    // that finished one, so the main thread sleeps on it while it waits for the workers' last
    // tiles instead of spinning beside them. [any thread]
    std::atomic<int32_t>& paintTilesDone() { return m_paintTilesDone; }
    int64_t& paintedPixelCount() { return m_paintedPixels; } // [main thread]

    // The editor's pool of prepared-image records this map takes from (null: records of its own,
    // for a map without a window). The root view sets it and lets it go before it leaves.
    // [main thread]
    void setImagePool(CWindowSharedData* pool) { m_imagePool = pool; }
    // Lets go of the pool: records in use go back to it when it is still there, else they are
    // forgotten (they belong to its pages). [main thread]
    void releaseImagePool(bool poolAlive);
    // A prepared-image record for this paint, from the pool's free list (which grows when
    // empty); every record in use comes back with recyclePreparedImages. [main thread]
    CPreparedImage* takePreparedImage();
    // After a paint: every record taken goes back to the free list. [main thread]
    void recyclePreparedImages();
    int32_t preparedImagesInUse() const { return m_imagesInUse.count(); } // [main thread]

    // Tests: the next count canvas resizes fail as an exhausted pool makes them fail. [main thread]
    static void setCanvasFaultsForTest(int32_t count);

private:
    struct CTileRange {
        int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        bool isEmpty() const { return c1 < c0 || r1 < r0; }
        bool contains(int32_t c, int32_t r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
    };
    CTileRange rangeOf(const CLayoutRect& rect) const;
    struct CStaged {
        CView* view;
        int32_t z;
        CTileRange range;
    };
    void stageViews(CView* view);
    void resizeLastColumnOrRow(bool column, int32_t size);
    static void growRect(CLayoutRect& rect, const CLayoutRect& other);
    static bool removeFirst(CArray<CView*>& list, CView* view);
    static bool countsAsCached(const CTile* tile, const CView* view);
    // A static view outside the tile's cache with a cached view at or above its z-index.
    static bool liesBeneathCache(const CTile* tile, const CView* view);

    double m_scale = 1.0;
    int32_t m_tileWidth = kInitialTileWidth;
    int32_t m_tileHeight = kInitialTileHeight;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_windowWidth = 0; // W and H of the tile-size rule
    int32_t m_windowHeight = 0;
    CLinearBitmapDC m_windowCanvas; // never has pixels: scale, grid step and window rectangle
    CArray<CTile*> m_tiles;
    // Each on a cache line of its own (padded, the map comes from the pool): every render
    // thread writes them, and the main thread reads them while it copies tiles.
    char m_jobsPadBefore[64] = {};
    std::atomic<int32_t> m_paintJobsLeft{0};
    char m_jobsPadBetween[64] = {};
    std::atomic<int32_t> m_paintTilesDone{0};
    char m_jobsPadAfter[64] = {};
    CTile* m_finishedFirst = nullptr;
    CTile* m_finishedLast = nullptr;
    CLayoutRect m_dirty;
    CMap<int32_t, bool> m_dirtyTiles;
    CArray<CTile*> m_paintQueue;
    int64_t m_paintedPixels = 0;
    // Rebuild work lists, kept for the next rebuild: the visible views in walk order, and per
    // tile the indices of those that reach it (counted, then placed).
    CArray<CStaged> m_staged;
    CArray<int32_t> m_bucketStart;
    CArray<int32_t> m_bucketFill;
    CArray<int32_t> m_buckets;
    CWindowSharedData* m_imagePool = nullptr;
    CArray<CPreparedImage*> m_imagesFree; // only without a pool
    CArray<CPreparedImage*> m_imagesInUse;
};

} // namespace kel
