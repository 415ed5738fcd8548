// The frame loop of one window: the render timer lays the view tree out and asks the content
// surface to repaint what got dirty; the paint that follows chooses and prepares the views of each
// dirty tile on the main thread, lets the prepare stage compute the scaled image layers they asked
// for, renders the tiles on the main thread and on parked workers, and copies the tiles under the
// paint rectangle to the surface. Everything but renderTile (and renderNextTile) runs on the main
// thread; the workers touch only the tiles they take from the job list.
#include "Core/App/CApplication.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Threads/CWorkerThreadPool.h"
#include "Platform/PlatformSystem.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#define KEL_SOURCE "UI/CWindowRenderer"

namespace kel {

namespace {

// A view counts this much against the pixels of the paint when the render workers are chosen,
// and one worker is worth this much work.
constexpr int64_t kViewCost = 400;
constexpr double kCostPerWorker = 600000.0;

std::atomic<int32_t> s_forcedBudget{-1};
std::atomic<int32_t> s_workerFaults{0};

// One render worker: takes tiles from the window's job list until none is left.
class CWindowRendererThread final : public CWorkerThread {
public:
    explicit CWindowRendererThread(CWindowRenderer* window) : m_window(window) {}
    CError* run() override {
        while (m_window->renderNextTile()) {
        }
        return nullptr;
    }

private:
    CWindowRenderer* m_window;
};

double readParam(CAttrMap& parameters, const char* name) {
    double value = 0.0;
    auto* node = parameters.findCStr(name);
    if (!node || !node->value.readDouble(value) || !std::isfinite(value)) return 0.0;
    return value;
}

bool isEmptyRect(const CRasterRect& r) {
    return r.width <= 0 || r.height <= 0;
}

// a intersected with b; false (and width, height 0 at a's moved corner) when they miss.
bool intersectRect(CRasterRect& a, const CRasterRect& b) {
    const int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
    const int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0) {
        a.width = a.height = 0;
        return false;
    }
    a = CRasterRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

} // namespace

// ================================================================================================
// Worker budget

int32_t CWindowRenderer::workerBudget() {
    const int32_t forced = s_forcedBudget.load(std::memory_order_relaxed);
    if (forced >= 0) return forced;
    const int32_t processors = std::max(1, CWorkerThreadPool::getWorkerCount());
    return std::min(int32_t(std::ceil(0.37 * processors)), 9) - 1;
}

void CWindowRenderer::setForcedWorkerBudget(int32_t budget) {
    s_forcedBudget.store(budget < 0 ? -1 : std::min(budget, 64), std::memory_order_relaxed);
}

void CWindowRenderer::setWorkerFaultsForTest(int32_t count) {
    s_workerFaults.store(std::max(count, 0));
}

int32_t CWindowRenderer::forcedWorkerBudget() {
    return s_forcedBudget.load(std::memory_order_relaxed);
}

// ================================================================================================
// Frame tick and layout

CError* CWindowRenderer::onRenderTimer() {
    CWindowSharedData* shared = m_sharedData.resolve();
    if (shared) shared->updateTime();
    // Until the first paint the window has nothing on screen to keep up to date.
    if (m_paintCount == 0) return nullptr;
    KEL_TRY_IN(sendEventNoArgs(CString("render"), false), getFullName());
    KEL_TRY_IN(layout(), getFullName());
    if (m_frameUpdatePending) {
        KEL_TRY_IN(applyNativeFrame(), getFullName());
        if (m_surface && !m_surface->isGone()) {
            const platform::CRectD frame = m_surface->frame();
            m_surface->invalidate(platform::CRectD{0.0, 0.0, frame.width, frame.height});
        }
    } else if (m_sectorMap && m_sectorMap->dirtyTiles().count() > 0) {
        invalidateNativeRect(getDirtyPixelRect());
    }
    return nullptr;
}

// The grid follows the root's size and scale (a move alone rebuilds nothing). Every tile owns a full bitmap
// and the size comes from stored state, so the grid is never built larger than the limit; what lies beyond it
// cannot be on screen, the frame being held to the work area.
void CWindowRenderer::rebuildGridIfNeeded() {
    CView* root = rootView();
    if (!root || !root->area() || !m_sectorMap) return;
    const CLayoutRect& clip = root->area()->clipRect();
    const double scale = pixelScale() > 0.0 ? pixelScale() : 1.0;
    if (clip.width == m_gridSize[0] && clip.height == m_gridSize[1] && scale == m_gridSize[2]) return;
    m_gridSize[0] = clip.width;
    m_gridSize[1] = clip.height;
    m_gridSize[2] = scale;
    double width = clip.width, height = clip.height;
    if (width > kMaxGridSide || height > kMaxGridSide) {
        const CString& fullName = getFullName();
        logLine("Tile grid for %.0f x %.0f pixels limited to %d pixels a side // %s", width, height,
                int32_t(kMaxGridSide),
                (fullName.isWide() ? CString::initNarrowCopy(fullName) : fullName).narrowData());
        width = std::min(width, kMaxGridSide);
        height = std::min(height, kMaxGridSide);
    }
    m_sectorMap->rebuild(width, height, scale, root);
}

CError* CWindowRenderer::layout() {
    CView* root = rootView();
    if (!root || !root->area()) return nullptr;
    KEL_TRY_IN(root->updateLayout(), getFullName());
    rebuildGridIfNeeded();
    CPlacementSolver& solver = root->area()->solver();
    CArray<CViewArea*> queue = solver.detachQueue(CPlacementSolver::kRedrawQueue);
    for (CViewArea* area : queue) {
        auto* view = dynamic_cast<CView*>(area->owner());
        if (!view) continue;
        if (m_sectorMap) {
            if (view->isFullRedrawPending() || view->dirtyRects().count() == 0) {
                m_sectorMap->invalidateRect(area->clipRect(), view);
            } else {
                for (const CLayoutRect& rect : view->dirtyRects()) m_sectorMap->invalidateRect(rect, view);
            }
        }
        view->clearRedrawRequests();
    }
    return nullptr;
}

CRasterRect CWindowRenderer::getDirtyPixelRect() const {
    if (!m_sectorMap) return CRasterRect{0, 0, 0, 0};
    const CLayoutRect& d = m_sectorMap->dirtyRect();
    if (d.width < 1e-5 || d.height < 1e-5) return CRasterRect{0, 0, 0, 0};
    const double s = m_sectorMap->scale() > 0.0 ? m_sectorMap->scale() : 1.0;
    const int32_t x0 = roundHalfAway(std::floor(d.x / s) * s), y0 = roundHalfAway(std::floor(d.y / s) * s);
    const int32_t x1 = roundHalfAway(std::ceil((d.x + d.width) / s) * s);
    const int32_t y1 = roundHalfAway(std::ceil((d.y + d.height) / s) * s);
    const CRasterRect& b = m_sectorMap->windowCanvas().windowRect;
    const int32_t left = std::max(x0, b.x), top = std::max(y0, b.y);
    const int32_t right = std::min(x1, b.x + b.width), bottom = std::min(y1, b.y + b.height);
    if (right - left > 0 && bottom - top > 0) return CRasterRect{left, top, right - left, bottom - top};
    return CRasterRect{x0, y0, 0, 0};
}

void CWindowRenderer::invalidateNativeRect(const CRasterRect& rect) {
    const double p = pixelScale() > 0.0 ? pixelScale() : 1.0;
    const int32_t x = roundHalfAway(rect.x / p), y = roundHalfAway(rect.y / p);
    const int32_t w = roundHalfAway(rect.width / p), h = roundHalfAway(rect.height / p);
    if (w < 1 || h < 1 || !m_surface || m_surface->isGone()) return;
    // The surface is top-left like the window, so no flip.
    m_surface->invalidate(platform::CRectD{double(x), double(y), double(w), double(h)});
}

// ================================================================================================
// Paint

CError* CWindowRenderer::onPaint(CAttrMap& parameters) {
    KEL_TRY_IN(paintSteps(parameters), getFullName());
    return nullptr;
}

CError* CWindowRenderer::paintSteps(CAttrMap& parameters) {
    const double t0 = platform::monotonicRawSeconds();
    CWindowSharedData* shared = m_sharedData.resolve();
    if (shared) {
        shared->setLastPaintTime(shared->updateTime());
        CInputState& input = shared->inputState();
        input.lastX = input.x;
        input.lastY = input.y;
    }
    m_paintStats = CPaintStats();
    if (m_paintCount++ == 0) {
        if (CError* error = updateScale(false)) return error;
        if (CError* error = sendEventNoArgs(CString("render"), false)) return error;
    }
    if (CError* error = layout()) return error;
    if (m_paintCount == 1) KEL_TRY_IN(applyNativeFrame(), getFullName());

    CSectorMap* map = m_sectorMap;
    CLayoutRect paintRect;
    CRasterRect clip;
    if (map) {
        CArray<CSectorMap::CTile*>& jobs = map->paintQueue();
        jobs.setCount(0);
        map->paintedPixelCount() = 0;
        int32_t viewCount = 0;
        // Keys first: a view's preparation may mark tiles (it must not, but the set is not walked
        // while it changes).
        CArray<int32_t> keys;
        for (auto& node : map->dirtyTiles()) keys.add(node.key);
        CArray<int32_t> keep;
        if (shared) shared->openPrepareStage();
        for (int32_t key : keys) {
            CSectorMap::CTile* tile = map->tileAt(key & 0xFFFF, key >> 16);
            if (!tile) continue;
            // A tile whose bitmap cannot be sized stays dirty and is painted once it can be.
            if (!map->ensureCanvas(tile)) {
                keep.add(key);
                continue;
            }
            const int64_t pixelsBefore = map->paintedPixelCount();
            prepareTile(tile);
            if (tile->paintViews.count() > 0) {
                tile->paintCost =
                    map->paintedPixelCount() - pixelsBefore + int64_t(tile->paintViews.count()) * kViewCost;
                jobs.add(tile);
                viewCount += tile->paintViews.count();
            }
        }
        map->dirtyTiles().clear();
        for (int32_t key : keep) map->dirtyTiles().findOrInsert(key)->value = true;
        m_paintStats.viewCount = viewCount;
        m_paintStats.pixelCost = map->paintedPixelCount();
        m_paintStats.tilesRendered = jobs.count();
        const int32_t budget = workerBudget();
        // Run whenever it is open: a record queued by a view that then drew nothing must not
        // stay queued into the next paint, where its slot serves another view.
        if (shared) shared->runPrepareStage(budget);

        // What this paint blits is known now (rendering invalidates nothing), so the tiles can
        // go to the surface as they are finished.
        paintArea(parameters, paintRect, clip);
        if (jobs.count() > 0) {
            const int64_t cost = int64_t(viewCount) * kViewCost + map->paintedPixelCount();
            int32_t workers = std::min<int64_t>(budget, std::llround(double(cost) / kCostPerWorker));
            if (forcedWorkerBudget() >= 0) workers = std::min(budget, jobs.count() - 1);
            if (workers < 1) {
                // Each tile goes to the surface right after it is drawn, while its canvas is
                // still in the cache, rather than all of them read back from memory at the end.
                int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
                if (!isEmptyRect(clip)) map->getTileRange(paintRect, c0, c1, r0, r1);
                while (jobs.count() > 0) {
                    CSectorMap::CTile* tile = jobs[jobs.count() - 1];
                    jobs.setCount(jobs.count() - 1);
                    renderTile(tile);
                    if (tile->column >= c0 && tile->column <= c1 && tile->row >= r0 && tile->row <= r1)
                        blitTile(tile, clip);
                }
            } else {
                CWorkerThreadPool pool;
                for (int32_t i = 0; i < workers; ++i) {
                    CError* error = nullptr;
                    if (s_workerFaults.load() > 0) {
                        s_workerFaults.fetch_sub(1);
                        error = chainError(
                            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                            CString("@kelstr_CWindowRenderer_onPaint_WorkerFault Unable to start a "
                                    "render worker."));
                    } else {
                        error = pool.addThread(new CWindowRendererThread(this));
                    }
                    if (error) {
                        // Nothing was rendered yet: every job stays dirty for the next paint
                        // instead of leaving stale pixels on screen.
                        for (CSectorMap::CTile* tile : jobs) map->markDirty(tile);
                        jobs.setCount(0);
                        map->recyclePreparedImages();
                        return error;
                    }
                }
                m_paintStats.renderWorkers = workers;
                // Jobs are taken from the end: the dearest tiles go first, so that no large tile
                // is left for the end, drawn by one thread while the others have nothing to do.
                std::sort(jobs.begin(), jobs.end(),
                          [](const CSectorMap::CTile* a, const CSectorMap::CTile* b) {
                              if (a->paintCost != b->paintCost) return a->paintCost < b->paintCost;
                              return a->row != b->row ? a->row < b->row : a->column < b->column;
                          });
                for (CSectorMap::CTile* tile : jobs) tile->rendered.store(false, std::memory_order_relaxed);
                map->paintJobsLeft().store(jobs.count(), std::memory_order_relaxed);
                for (CPersistentThread* thread : pool.getThreads()) thread->trigger();
                // The main thread copies rendered tiles to the surface as they come and renders
                // one itself only when none is waiting, so the copies overlap the rendering
                // instead of following it; then it takes whatever jobs are left.
                renderAndBlitJobs(jobs, paintRect, clip);
                while (renderNextTile()) {
                }
                CError* error = pool.waitAll(true);
                // From here no tile is handed out; those no thread took are the first of the queue.
                const int32_t untaken =
                    std::max(0, map->paintJobsLeft().exchange(0, std::memory_order_relaxed));
                if (error) {
                    // The first error returns while other workers may still draw: they finish
                    // before the tiles and the prepared images are touched (their own errors
                    // are logged).
                    CError::destroy(pool.waitAll(false));
                    jobs.setCount(untaken);
                    // A job that failed left its tile undrawn: the tiles still listed stay dirty.
                    for (CSectorMap::CTile* tile : jobs) map->markDirty(tile);
                    jobs.setCount(0);
                    map->recyclePreparedImages();
                    return error;
                }
                jobs.setCount(0);
            }
        }
        map->recyclePreparedImages();
    }

    if (!map) paintArea(parameters, paintRect, clip);
    if (map) map->clearDirtyRect();
    blit(paintRect, clip);

    if (m_paintCount == 1) {
        const double seconds = platform::monotonicRawSeconds() - t0;
        const CString& fullName = getFullName();
        if (fullName.isEmpty())
            logLine("First render time: %.4f s @ %.4f s", seconds, secondsSinceStart());
        else
            logLine("First render time: %.4f s @ %.4f s // %s", seconds, secondsSinceStart(),
                    (fullName.isWide() ? CString::initNarrowCopy(fullName) : fullName).narrowData());
    }
    // Layer-backed drawing has no counterpart on our surfaces; the flag only records that the
    // set-up happened.
    m_layerSetupPending = false;
    return nullptr;
}

void CWindowRenderer::paintArea(CAttrMap& parameters, CLayoutRect& paintRect, CRasterRect& clip) const {
    const double p = pixelScale() > 0.0 ? pixelScale() : 1.0;
    paintRect = CLayoutRect{readParam(parameters, "x") * p, readParam(parameters, "y") * p,
                            readParam(parameters, "width") * p, readParam(parameters, "height") * p};
    clip = CRasterRect{roundHalfAway(paintRect.x), roundHalfAway(paintRect.y), roundHalfAway(paintRect.width),
                       roundHalfAway(paintRect.height)};
    const CRasterRect dirty = getDirtyPixelRect();
    if (dirty.width != 0 || dirty.height != 0) {
        if (clip.width != 0 || clip.height != 0) {
            const int32_t left = std::min(clip.x, dirty.x), top = std::min(clip.y, dirty.y);
            const int32_t right = std::max(clip.x + clip.width, dirty.x + dirty.width);
            const int32_t bottom = std::max(clip.y + clip.height, dirty.y + dirty.height);
            clip = CRasterRect{left, top, right - left, bottom - top};
        } else {
            clip = dirty;
        }
    }
}

void CWindowRenderer::blit(const CLayoutRect& paintRect, const CRasterRect& clip) {
    if (!m_sectorMap || isEmptyRect(clip)) return;
    int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    m_sectorMap->getTileRange(paintRect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            CSectorMap::CTile* tile = m_sectorMap->tileAt(c, r);
            // A tile copied while the workers rendered is not copied again.
            if (tile && tile->blittedInPaint != m_paintCount) blitTile(tile, clip);
        }
    }
}

void CWindowRenderer::blitTile(CSectorMap::CTile* tile, const CRasterRect& clip) {
    if (!tile->hasCanvas()) return;
    ++m_paintStats.tilesBlitted;
    tile->blittedInPaint = m_paintCount;
    if (!m_surface || m_surface->isGone()) return;
    CRasterRect part{tile->windowRect.x + tile->validRect.x, tile->windowRect.y + tile->validRect.y,
                     tile->validRect.width, tile->validRect.height};
    if (!intersectRect(part, clip)) return;
    const platform::CPixelRect source{part.x - tile->windowRect.x, part.y - tile->windowRect.y, part.width,
                                      part.height};
    m_surface->blit(tile->canvas.pixels, tile->canvas.stride, tile->canvas.width, tile->canvas.height, source,
                    part.x, part.y);
}

void CWindowRenderer::renderAndBlitJobs(const CArray<CSectorMap::CTile*>& jobs, const CLayoutRect& paintRect,
                                        const CRasterRect& clip) {
    if (isEmptyRect(clip)) return;
    // Only the tiles blit() would copy: those of the paint rectangle's range.
    int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    m_sectorMap->getTileRange(paintRect, c0, c1, r0, r1);
    // The tiles to copy, in a list of the main thread's own: the scan below reads only their
    // rendered flags, never the drawing state a worker is writing beside them.
    CArray<CSectorMap::CTile*>& pending = m_blitPending;
    pending.setCount(0);
    for (CSectorMap::CTile* tile : jobs)
        if (tile->column >= c0 && tile->column <= c1 && tile->row >= r0 && tile->row <= r1) pending.add(tile);
    std::atomic<int32_t>& done = m_sectorMap->paintTilesDone();
    while (pending.count() > 0) {
        // Read before the scan: a tile finished after it changes the count, and the wait below
        // then returns at once.
        const int32_t seen = done.load(std::memory_order_acquire);
        bool progressed = false;
        for (int32_t i = 0; i < pending.count();) {
            CSectorMap::CTile* tile = pending[i];
            if (!tile->rendered.load(std::memory_order_acquire)) {
                ++i;
                continue;
            }
            blitTile(tile, clip);
            tile->blittedInPaint = m_paintCount; // also when it has no canvas to copy
            pending[i] = pending[pending.count() - 1];
            pending.setCount(pending.count() - 1);
            progressed = true;
        }
        if (progressed) continue;
        // Nothing to copy: render a tile, or, with every job taken, sleep until a worker finishes
        // one (each taken job completes: rendering cannot fail). Spinning here would take the
        // processor from the very workers it waits for whenever there are fewer cores than
        // render threads.
        if (m_sectorMap->paintJobsLeft().load(std::memory_order_relaxed) > 0)
            renderNextTile();
        else
            done.wait(seen, std::memory_order_acquire);
    }
}

// ================================================================================================
// Tiles

void CWindowRenderer::prepareTile(CSectorMap::CTile* tile) {
    // Clip: a tile with a valid background cache redraws only its dirty part, in whole pixels.
    if (tile->cachedViews.count() > 0) {
        const CLayoutRect& d = tile->dirtyRect;
        const double left = std::floor(d.x), top = std::floor(d.y);
        const double right = std::ceil(d.x + d.width), bottom = std::ceil(d.y + d.height);
        CRasterRect clip{int32_t(left) - tile->windowRect.x, int32_t(top) - tile->windowRect.y,
                         int32_t(right - left), int32_t(bottom - top)};
        if (d.width < 1e-5 || d.height < 1e-5) clip.width = clip.height = 0;
        if (!isEmptyRect(clip)) intersectRect(clip, tile->validRect);
        tile->paintRect = clip;
    } else {
        tile->paintRect = tile->validRect;
    }
    tile->paintViews.setCount(0);
    tile->paintRects.setCount(0);
    tile->opaqueRects.setCount(0);
    if (isEmptyRect(tile->paintRect)) return;
    const CRasterRect clip = tile->paintRect;
    int64_t& pixelCost = m_sectorMap->paintedPixelCount();

    for (auto& level : tile->zLists) {
        // The list may not change while it is walked: a copy of this level's views.
        const CArray<CView*> views = level.value;
        for (CView* view : views) {
            CViewArea* area = view->area();
            if (!area || !area->isEffectivelyVisible()) continue;
            if (view->effectiveOpacity() < 0.005) continue;
            const CLayoutRect& size = area->clipRect();
            if (!(size.width > 0.1) || !(size.height > 0.1)) continue;
            if (view->drawRects().count() < 1) continue;
            const int32_t* e = view->drawRects()[0]->effective;
            CRasterRect entry{e[0] - tile->windowRect.x, e[1] - tile->windowRect.y, e[2], e[3]};
            if (isEmptyRect(entry) || !intersectRect(entry, clip)) continue;

            if (view->preparedPaint() < m_paintCount) {
                // Invalidations of the view are ignored while it prepares.
                view->setPreparedPaint(-1);
                view->prepareForPaint();
                view->setPreparedPaint(m_paintCount);
                ++m_paintStats.prepares;
            }
            if (!view->hasDrawContent()) continue;

            CRasterRect opaque{0, 0, 0, 0};
            CRasterRect candidate;
            if (view->effectiveOpacity() >= 0.99 && view->effectiveDrawOpacity() >= 0.99 &&
                view->drawRects().count() >= 2 &&
                CView::getDrawRectInTile(view->drawRects()[1], tile, candidate) &&
                view->getOpaqueCoverage() >= 0.99)
                opaque = candidate;
            pixelCost += int64_t(entry.width) * entry.height;
            tile->paintViews.add(view);
            tile->paintRects.add(entry);
            tile->opaqueRects.add(opaque);
        }
    }
}

bool CWindowRenderer::renderNextTile() {
    CSectorMap* map = m_sectorMap;
    const int32_t left = map->paintJobsLeft().fetch_sub(1, std::memory_order_relaxed);
    if (left <= 0) return false;
    // The queue itself is not written while jobs are taken: the main thread filled it before the
    // workers were triggered, and reads it again only after they are all idle.
    CSectorMap::CTile* tile = map->paintQueue()[left - 1];
    renderTile(tile);
    tile->rendered.store(true, std::memory_order_release);
    map->paintTilesDone().fetch_add(1, std::memory_order_release);
    map->paintTilesDone().notify_one();
    return left >= 2;
}

void CWindowRenderer::renderTile(CSectorMap::CTile* tile) {
    tile->target = &tile->canvas;
    const CRasterRect dirtyPart = tile->paintRect;
    bool restored = tile->cachedViews.count() > 0;
    // With a valid cache that the canvas still holds, the dirty part needs no restoring; the
    // cache bitmap is brought up to date only before something is drawn over the canvas.
    bool inCanvas = restored && tile->canvasHoldsCache;
    tile->canvasHoldsCache = false;
    if (restored && !inCanvas) tile->canvas.copyRectFrom(tile->backgroundCache, dirtyPart);
    bool skipping = restored;
    const int32_t n = tile->paintViews.count();
    for (int32_t i = 0; i < n; ++i) {
        CView* view = tile->paintViews[i];
        const bool dynamic = view->isDynamic();
        if (!dynamic && skipping && tile->cachedViews.indexOf(view) >= 0) continue;
        if (inCanvas || (dynamic && !restored)) {
            tile->backgroundCache.copyFrom(tile->canvas);
            inCanvas = false;
            restored = true;
        }
        if (dynamic) {
            tile->paintRect = tile->paintRects[i];
            tile->target = &tile->canvas;
            view->render(tile);
            skipping = false;
            continue;
        }
        if (!restored) tile->cachedViews.add(view);
        // The parts hidden under opaque views above it (up to the first dynamic one) are left out.
        CArray<CRasterRect>* region = &tile->workRects[0];
        CArray<CRasterRect>* scratch = &tile->workRects[1];
        region->setCount(0);
        region->add(tile->paintRects[i]);
        for (int32_t j = i + 1; j < n && region->count() > 0; ++j) {
            if (tile->paintViews[j]->isDynamic()) break;
            const CRasterRect& cover = tile->opaqueRects[j];
            if (isEmptyRect(cover)) continue;
            scratch->setCount(0);
            for (const CRasterRect& piece : *region) subtractRect(piece, cover, *scratch);
            std::swap(region, scratch);
        }
        for (const CRasterRect& piece : *region) {
            tile->paintRect = piece;
            tile->target = &tile->canvas;
            view->render(tile);
        }
    }
    // A full redraw of cached views only: the canvas is the cache until it is drawn over.
    if (!restored && tile->cachedViews.count() > 0) tile->canvasHoldsCache = true;
    // Nothing was drawn over a canvas that held the cache: it still does.
    if (inCanvas) tile->canvasHoldsCache = true;
    tile->paintRect = dirtyPart;
    tile->dirtyRect = CLayoutRect();
}

void CWindowRenderer::subtractRect(const CRasterRect& a, const CRasterRect& b, CArray<CRasterRect>& out) {
    const int32_t aRight = a.x + a.width, aBottom = a.y + a.height;
    const int32_t bRight = b.x + b.width, bBottom = b.y + b.height;
    if (!(b.x < aRight && b.y < aBottom && a.x < bRight && a.y < bBottom)) {
        out.add(a);
        return;
    }
    if (b.x > a.x) out.add(CRasterRect{a.x, a.y, b.x - a.x, a.height});
    if (aRight > bRight) out.add(CRasterRect{bRight, a.y, aRight - bRight, a.height});
    const int32_t left = std::max(a.x, b.x), right = std::min(aRight, bRight);
    if (right > left) {
        if (b.y > a.y) out.add(CRasterRect{left, a.y, right - left, b.y - a.y});
        if (aBottom > bBottom) out.add(CRasterRect{left, bBottom, right - left, aBottom - bBottom});
    }
}

} // namespace kel
