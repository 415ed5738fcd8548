#include "UI/Views/CSectorMap.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/StorageFailure.h"
#include "Other/CColor.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kel {

namespace {

int32_t s_canvasFaults = 0;

// A coordinate as an integer, saturated so that a window of absurd size cannot overflow the
// tile arithmetic.
int64_t clampedInt(double v) {
    if (!(v == v)) return 0;
    if (v > 1e12) return int64_t(1e12);
    if (v < -1e12) return -int64_t(1e12);
    return int64_t(v);
}

int32_t clampIndex(int64_t v, int32_t count) {
    if (v < 0) return 0;
    if (v >= count) return count - 1;
    return int32_t(v);
}

int32_t roundUpTo(int32_t value, int32_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

void CSectorMap::setCanvasFaultsForTest(int32_t count) {
    s_canvasFaults = count;
}

CSectorMap::~CSectorMap() {
    for (int32_t i = 0; i < m_tiles.count(); ++i) poolDelete(m_tiles[i]);
    m_tiles.setCount(0);
    // Records of a pool still set belong to its pages: the root view returns them before it
    // leaves, and here they are only forgotten.
    if (m_imagePool) m_imagesInUse.setCount(0);
    recyclePreparedImages();
    for (int32_t i = 0; i < m_imagesFree.count(); ++i) poolDelete(m_imagesFree[i]);
    m_imagesFree.setCount(0);
}

void CSectorMap::releaseImagePool(bool poolAlive) {
    if (!m_imagePool) return;
    if (poolAlive) recyclePreparedImages();
    m_imagesInUse.setCount(0);
    m_imagePool = nullptr;
}

CPreparedImage* CSectorMap::takePreparedImage() {
    CPreparedImage* record = nullptr;
    if (m_imagePool) {
        record = m_imagePool->takeImageRecord();
        if (!record) storageExhausted(sizeof(CPreparedImage) * CWindowSharedData::kImageRecordsPerPage);
    } else if (m_imagesFree.isEmpty()) {
        record = poolNew<CPreparedImage>();
        if (!record) storageExhausted(sizeof(CPreparedImage));
    } else {
        record = m_imagesFree.last();
        m_imagesFree.setCount(m_imagesFree.count() - 1);
        *record = CPreparedImage();
    }
    m_imagesInUse.add(record);
    return record;
}

void CSectorMap::recyclePreparedImages() {
    for (int32_t i = 0; i < m_imagesInUse.count(); ++i) {
        if (m_imagePool)
            m_imagePool->putImageRecord(m_imagesInUse[i]);
        else
            m_imagesFree.add(m_imagesInUse[i]);
    }
    m_imagesInUse.setCount(0);
}

void CSectorMap::growRect(CLayoutRect& rect, const CLayoutRect& other) {
    if (rect.isEmpty()) {
        rect = other;
        return;
    }
    const double right = std::max(rect.x + rect.width, other.x + other.width);
    const double bottom = std::max(rect.y + rect.height, other.y + other.height);
    rect.x = std::min(rect.x, other.x);
    rect.y = std::min(rect.y, other.y);
    rect.width = right - rect.x;
    rect.height = bottom - rect.y;
}

bool CSectorMap::removeFirst(CArray<CView*>& list, CView* view) {
    const int32_t i = list.indexOf(view);
    if (i < 0) return false;
    list.removeAt(i);
    return true;
}

bool CSectorMap::countsAsCached(const CTile* tile, const CView* view) {
    return view && !view->isDynamic() && tile->cachedViews.indexOf(const_cast<CView*>(view)) >= 0;
}

bool CSectorMap::liesBeneathCache(const CTile* tile, const CView* view) {
    // A restored cache already holds every cached view, and what is not cached draws over it: a
    // static view outside the cache (it had nothing to draw when the cache was made, or it came
    // later) drawn there would cover cached views that lie above it.
    if (!view || view->isDynamic() || tile->cachedViews.count() == 0) return false;
    if (tile->cachedViews.indexOf(const_cast<CView*>(view)) >= 0) return false;
    const int32_t z = view->zIndex();
    for (const CView* cached : tile->cachedViews)
        if (cached->zIndex() >= z) return true;
    return false;
}

CSectorMap::CTileRange CSectorMap::rangeOf(const CLayoutRect& rect) const {
    CTileRange range;
    if (rect.isEmpty() || m_columns <= 0 || m_rows <= 0) return range;
    const int64_t c0 = clampedInt(std::floor(rect.x)) / m_tileWidth;
    const int64_t c1 = (clampedInt(std::ceil(rect.x + rect.width)) - 1) / m_tileWidth;
    const int64_t r0 = clampedInt(std::floor(rect.y)) / m_tileHeight;
    const int64_t r1 = (clampedInt(std::ceil(rect.y + rect.height)) - 1) / m_tileHeight;
    range.c0 = clampIndex(c0, m_columns);
    range.c1 = clampIndex(c1, m_columns);
    range.r0 = clampIndex(r0, m_rows);
    range.r1 = clampIndex(r1, m_rows);
    return range;
}

void CSectorMap::getTileRange(const CLayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn,
                              int32_t& firstRow, int32_t& lastRow) const {
    const CTileRange range = rangeOf(rect);
    firstColumn = range.c0;
    lastColumn = range.c1;
    firstRow = range.r0;
    lastRow = range.r1;
}

bool CSectorMap::ensureCanvas(CTile* tile) {
    if (tile->hasCanvas()) return true;
    if (s_canvasFaults > 0) {
        --s_canvasFaults;
        tile->canvas.releaseImage();
        return false;
    }
    logAndDrop(tile->canvas.resize(tile->windowRect.width, tile->windowRect.height, false));
    // A new canvas holds no picture: the tile is drawn wholly, not restored in part.
    tile->cachedViews.clear();
    return tile->hasCanvas();
}

// ================================================================================================
// Rebuild

void CSectorMap::resizeLastColumnOrRow(bool column, int32_t size) {
    const int32_t count = column ? m_rows : m_columns;
    for (int32_t i = 0; i < count; ++i) {
        CTile* tile = column ? tileAt(m_columns - 1, i) : tileAt(i, m_rows - 1);
        int32_t& valid = column ? tile->validRect.width : tile->validRect.height;
        if (i == 0 && valid == size) return; // the whole column or row has the same size
        valid = size;
        tile->cachedViews.clear();
        if (tile->validRect.width > 0 && tile->validRect.height > 0)
            growRect(m_dirty, CLayoutRect{double(tile->windowRect.x), double(tile->windowRect.y),
                                          double(tile->validRect.width), double(tile->validRect.height)});
        markDirty(tile);
    }
}

void CSectorMap::rebuild(double width, double height, double scale, CView* root) {
    const int32_t oldTileWidth = m_tileWidth, oldTileHeight = m_tileHeight;
    int32_t oldColumns = m_columns, oldRows = m_rows;
    m_scale = scale;

    // Tile size: the base tile rounded up to the grid step, the step that keeps whole physical
    // pixels on whole points at this scale.
    const int32_t s = roundHalfAway(scale * 100.0);
    int32_t step = s % 100 == 0 ? s / 100 : (s % 10 == 0 ? s / 10 : s);
    if (step < 1) step = 1; // a scale of 0 or below has no grid; never divide by it
    const bool tall = height > width;
    m_tileWidth = roundUpTo(tall ? kBaseTileShort : kBaseTileLong, step);
    m_tileHeight = roundUpTo(tall ? kBaseTileLong : kBaseTileShort, step);
    m_windowWidth = std::max(0, roundHalfAway(width));
    m_windowHeight = std::max(0, roundHalfAway(height));
    m_columns = int32_t((int64_t(m_windowWidth) + m_tileWidth - 1) / m_tileWidth);
    m_rows = int32_t((int64_t(m_windowHeight) + m_tileHeight - 1) / m_tileHeight);
    m_windowCanvas.scale = scale;
    m_windowCanvas.gridStep = step;
    m_windowCanvas.windowRect =
        CRasterRect{0, 0, roundUpTo(m_windowWidth, step), roundUpTo(m_windowHeight, step)};

    if (m_tileWidth == oldTileWidth && m_tileHeight == oldTileHeight && m_columns == oldColumns &&
        m_rows == oldRows) {
        if (m_columns == 0 || m_rows == 0) return;
        resizeLastColumnOrRow(true, m_windowWidth - m_tileWidth * (m_columns - 1));
        resizeLastColumnOrRow(false, m_windowHeight - m_tileHeight * (m_rows - 1));
        const bool rescale = m_tiles[0]->canvas.scale != scale || m_tiles[0]->canvas.gridStep != step;
        for (int32_t i = 0; i < m_tiles.count(); ++i) {
            CTile* tile = m_tiles[i];
            if (rescale) {
                tile->canvas.scale = scale;
                tile->canvas.gridStep = step;
            }
            // A canvas an earlier rebuild could not size is tried again; the tile stays dirty
            // until it has one.
            if (!tile->hasCanvas()) {
                ensureCanvas(tile);
                markDirty(tile);
            }
        }
        return;
    }

    // Same tile size: the old tiles are reused where they still fit; another size: none is.
    CArray<CTile*> old(std::move(m_tiles));
    m_tiles.setCount(0);
    if (m_tileWidth != oldTileWidth || m_tileHeight != oldTileHeight) {
        for (int32_t i = 0; i < old.count(); ++i) poolDelete(old[i]);
        old.setCount(0);
        oldColumns = oldRows = 0;
    }

    m_dirty = CLayoutRect{0.0, 0.0, width, height};
    m_dirtyTiles.clear();
    m_tiles.setCount(m_columns * m_rows);
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            CTile* tile = nullptr;
            if (c < oldColumns && r < oldRows) {
                tile = old[r * oldColumns + c];
                old[r * oldColumns + c] = nullptr;
            } else {
                tile = poolNew<CTile>();
                if (!tile) storageExhausted(sizeof(CTile));
            }
            m_tiles[r * m_columns + c] = tile;
            tile->column = c;
            tile->row = r;
            tile->windowRect = CRasterRect{c * m_tileWidth, r * m_tileHeight, m_tileWidth, m_tileHeight};
            tile->validRect =
                CRasterRect{0, 0, c == m_columns - 1 ? m_windowWidth - c * m_tileWidth : m_tileWidth,
                            r == m_rows - 1 ? m_windowHeight - r * m_tileHeight : m_tileHeight};
            tile->canvas.scale = scale;
            tile->canvas.gridStep = step;
            tile->canvas.windowRect = tile->windowRect;
            if (!ensureCanvas(tile))
                logLine("Unable to size the canvas of tile %i, %i to %i x %i", int(c), int(r),
                        int(m_tileWidth), int(m_tileHeight));
            tile->cachedViews.clear();
            // The lists are emptied here and refilled below; entries left empty then go, so the
            // tile ends with exactly the lists of a fresh fill (a reused tile keeps its entries'
            // storage for the z-indices that come back).
            for (auto& node : tile->zLists) node.value.clear();
            markDirty(tile);
        }
    }
    for (int32_t i = 0; i < old.count(); ++i) poolDelete(old[i]);

    // One walk of the tree files every view under the tiles of its range; then each tile takes
    // its views in walk order, so its lists hold parents before children and earlier siblings
    // before later ones, as a walk of the tree per tile would give them. Working tile by tile
    // keeps each tile's lists in cache while they fill.
    m_staged.setCount(0);
    if (root) stageViews(root);
    m_bucketStart.setCount(0);
    m_bucketStart.setCount(m_columns * m_rows + 1);
    std::fill(m_bucketStart.begin(), m_bucketStart.end(), 0);
    for (const CStaged& v : m_staged)
        for (int32_t r = v.range.r0; r <= v.range.r1; ++r)
            for (int32_t c = v.range.c0; c <= v.range.c1; ++c) ++m_bucketStart[r * m_columns + c + 1];
    for (int32_t i = 1; i < m_bucketStart.count(); ++i) m_bucketStart[i] += m_bucketStart[i - 1];
    m_bucketFill.setCount(0);
    m_bucketFill.setCount(m_columns * m_rows);
    std::copy(m_bucketStart.begin(), m_bucketStart.end() - 1, m_bucketFill.begin());
    m_buckets.setCount(m_bucketStart.last());
    for (int32_t i = 0; i < m_staged.count(); ++i) {
        const CTileRange& range = m_staged[i].range;
        for (int32_t r = range.r0; r <= range.r1; ++r)
            for (int32_t c = range.c0; c <= range.c1; ++c) m_buckets[m_bucketFill[r * m_columns + c]++] = i;
    }
    for (int32_t t = 0; t < m_tiles.count(); ++t) {
        CTile* tile = m_tiles[t];
        decltype(tile->zLists.first()) last = nullptr;
        for (int32_t k = m_bucketStart[t]; k < m_bucketStart[t + 1]; ++k) {
            const CStaged& v = m_staged[m_buckets[k]];
            if (!last || last->key != v.z) last = tile->zLists.findOrInsert(v.z);
            last->value.add(v.view);
        }
        for (auto* node = tile->zLists.first(); node;) {
            auto* next = node->next();
            if (node->value.isEmpty()) tile->zLists.removeNode(node);
            node = next;
        }
    }
}

void CSectorMap::stageViews(CView* view) {
    CViewArea* area = view->area();
    if (area && area->isEffectivelyVisible()) {
        const CLayoutRect& clip = area->clipRect();
        const CTileRange range = rangeOf(clip);
        if (!range.isEmpty()) m_staged.add(CStaged{view, view->zIndex(), range});
        view->setSectorClipRect(clip);
    } else {
        view->setSectorClipRect(CLayoutRect());
    }
    // A root view below a view (a popup or helper window opened from it) shows in a window of its
    // own: its map files it, and this window must neither draw it nor move its filed rectangles.
    for (CObject* child : view->children())
        if (auto* childView = dynamic_cast<CView*>(child); childView && childView->placementParent())
            stageViews(childView);
}

// ================================================================================================
// View list changes and invalidation

void CSectorMap::invalidateRect(const CLayoutRect& rect, CView* view) {
    if (rect.isEmpty()) return;
    growRect(m_dirty, rect);
    const CTileRange range = rangeOf(rect);
    for (int32_t c = range.c0; c <= range.c1; ++c) {
        for (int32_t r = range.r0; r <= range.r1; ++r) {
            CTile* tile = m_tiles[r * m_columns + c];
            if (countsAsCached(tile, view) || liesBeneathCache(tile, view)) tile->cachedViews.clear();
            growRect(tile->dirtyRect, rect);
            markDirty(tile);
        }
    }
}

void CSectorMap::invalidateView(const CLayoutRect& rect, CView* view) {
    const CTileRange range = rangeOf(rect);
    for (int32_t c = range.c0; c <= range.c1; ++c) {
        for (int32_t r = range.r0; r <= range.r1; ++r) {
            CTile* tile = m_tiles[r * m_columns + c];
            if ((view && tile->cachedViews.indexOf(view) >= 0) || liesBeneathCache(tile, view))
                tile->cachedViews.clear();
            markDirty(tile);
        }
    }
}

void CSectorMap::moveView(CView* view, const CLayoutRect& oldClip, const CLayoutRect& newClip) {
    // Copies: the caller may pass the view's own record, which this replaces.
    const CLayoutRect oldRect = oldClip, newRect = newClip;
    growRect(m_dirty, oldRect);
    growRect(m_dirty, newRect);
    const CTileRange oldRange = rangeOf(oldRect);
    const CTileRange newRange = rangeOf(newRect);
    const int32_t z = view->zIndex();
    const bool inside = !oldRange.isEmpty() && newRange.c0 >= oldRange.c0 && newRange.c1 <= oldRange.c1 &&
                        newRange.r0 >= oldRange.r0 && newRange.r1 <= oldRange.r1;
    if (!inside && !newRange.isEmpty()) {
        for (int32_t r = newRange.r0; r <= newRange.r1; ++r) {
            for (int32_t c = newRange.c0; c <= newRange.c1; ++c) {
                if (oldRange.contains(c, r)) continue;
                CTile* tile = m_tiles[r * m_columns + c];
                growRect(tile->dirtyRect, newRect);
                CArray<CView*>& list = tile->zLists.findOrInsert(z)->value;
                if (list.indexOf(view) < 0) list.add(view);
                if (liesBeneathCache(tile, view)) tile->cachedViews.clear();
                markDirty(tile);
            }
        }
    }
    if (!oldRange.isEmpty()) {
        for (int32_t r = oldRange.r0; r <= oldRange.r1; ++r) {
            for (int32_t c = oldRange.c0; c <= oldRange.c1; ++c) {
                CTile* tile = m_tiles[r * m_columns + c];
                growRect(tile->dirtyRect, oldRect);
                markDirty(tile);
                if (newRange.contains(c, r)) continue;
                auto* node = tile->zLists.find(z);
                if (!node) continue;
                if (countsAsCached(tile, view)) tile->cachedViews.clear();
                removeFirst(node->value, view);
            }
        }
    }
    view->setSectorClipRect(newRect);
}

void CSectorMap::removeView(CView* view, const CLayoutRect& clip) {
    const CLayoutRect rect = clip; // the caller may pass the view's own record, cleared here
    view->setSectorClipRect(CLayoutRect());
    if (rect.isEmpty()) return;
    growRect(m_dirty, rect);
    const CTileRange range = rangeOf(rect);
    const int32_t z = view->zIndex();
    for (int32_t c = range.c0; c <= range.c1; ++c) {
        for (int32_t r = range.r0; r <= range.r1; ++r) {
            CTile* tile = m_tiles[r * m_columns + c];
            auto* node = tile->zLists.find(z);
            if (!node) continue;
            // An emptied cache makes the window repaint the whole tile: no dirty part needed.
            if (countsAsCached(tile, view))
                tile->cachedViews.clear();
            else
                growRect(tile->dirtyRect, rect);
            markDirty(tile);
            removeFirst(node->value, view);
        }
    }
}

// ================================================================================================
// Hit test

CView* CSectorMap::hitTest(double x, double y, bool hintMode, bool skipClickThrough) const {
    if (m_tileWidth <= 0 || m_tileHeight <= 0) return nullptr;
    const int32_t column = roundHalfAway(x) / m_tileWidth;
    const int32_t row = roundHalfAway(y) / m_tileHeight;
    const CTile* tile = tileAt(column, row);
    if (!tile || tile->zLists.isEmpty()) return nullptr;
    for (auto* node = tile->zLists.last(); node; node = node->previous()) {
        const CArray<CView*>& list = node->value;
        for (int32_t i = list.count() - 1; i >= 0; --i) {
            CView* view = list[i];
            CViewArea* area = view->area();
            if (!area || !area->isEffectivelyVisible()) continue;
            const double opacity = std::fabs(view->effectiveOpacity());
            if (!(opacity > opacity * 2.2204461e-16)) continue;
            if (view->isDecorative() && !(hintMode && !view->getAttrString("hint").isEmpty())) continue;
            if (skipClickThrough && view->isClickThrough()) continue;
            const CLayoutRect& clip = area->clipRect();
            if (!(x >= clip.x && y >= clip.y && x < clip.x + clip.width && y < clip.y + clip.height))
                continue;
            if (!hintMode) return view;
            for (CView* v = view; v; v = v->parentView())
                if (!v->getAttrString("hint").isEmpty()) return v;
        }
    }
    return nullptr;
}

} // namespace kel
