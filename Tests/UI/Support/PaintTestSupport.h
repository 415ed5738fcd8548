// Stands in for the window's paint until the window layer has one: the same stages on a root
// view. A paint rebuilds the sector map when the window size or scale changed, lays out, turns
// the redraw queue into dirty tiles, chooses the views of each dirty tile in ascending z-index,
// prepares each chosen view once on the calling thread, then renders every view into every tile
// it reaches, optionally on several threads at once (each tile on one thread). Test code only.
#pragma once

#include "Core/Objects/CObjectTypeRegistry.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/ResourceTypes.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace painttest {

// The opening of a view of type placed by hand at (x, y) with size w x h inside its parent, as the
// tests' definitions write it; extra attributes follow. Close it with "/>" or with children.
inline std::string overlayViewOpening(const char* type, const char* name, int x, int y, int w, int h,
                                      const std::string& extra = "") {
    return std::string("<") + type + " name=\"" + name +
           "\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" + std::to_string(x) + " T" +
           std::to_string(y) + "\" " + extra;
}

// A childless view placed by hand (see overlayViewOpening).
inline std::string overlayView(const char* type, const char* name, int x, int y, int w, int h,
                               const std::string& extra = "") {
    return overlayViewOpening(type, name, x, y, w, h, extra) + "/>";
}

using kel::CLayoutRect;
using kel::CRasterRect;
using kel::CSectorMap;
using kel::CView;

// Draws red for the "from" look and blue for the "to" look over its paint rectangle. A test
// double: its looks are set by the test instead of a state record, colour state "base" (and
// "hover" fading in), and, with the attribute "test-morph", a cross-fade held at that weight.
class CLookView : public CView {
public:
    void getDrawLooks(kel::CViewDrawLooks& looks) override {
        looks = kel::CViewDrawLooks();
        looks.hasStateInfo = true;
        looks.fromImageRange = kel::CString("from");
        looks.fromColorState = kel::CString("base");
        const kel::CString& morph = getAttrString("test-morph");
        if (morph.isEmpty()) return;
        looks.isMorphRunning = true;
        looks.morphProgress = kel::parseReal(morph);
        looks.toImageRange = kel::CString("to");
        looks.toColorState = kel::CString("hover");
    }
    void draw(CSectorMap::CTile* tile) override {
        const bool from = tile->imageRange && tile->imageRange->equals("from");
        (from ? fromState : toState).store(tile->colorState);
        tile->target->fillRect(tile->paintRect, from ? red() : blue(), 255, 1.0);
    }
    static const kel::CColor& red() {
        static const kel::CColor c = [] {
            kel::CColor r;
            r.buildLinearRamp(255, 0, 0);
            return r;
        }();
        return c;
    }
    static const kel::CColor& blue() {
        static const kel::CColor c = [] {
            kel::CColor b;
            b.buildLinearRamp(0, 0, 255);
            return b;
        }();
        return c;
    }
    // Written by the render threads (the same value from every tile).
    std::atomic<int32_t> fromState{-1}, toState{-1};
};

// "test:look-view" and the raster resource types ("imageset").
inline void registerTestViews() {
    if (kel::CObjectTypeRegistry::findCreator(kel::CString("test:look-view"))) return;
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("imageset")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(kel::resourceCreatorTable()));
    static const kel::CObjectCreatorEntry table[] = {
        {"test:look-view", kel::createObjectOf<CLookView>, CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

class CPainter {
public:
    explicit CPainter(CView* root) : m_root(root) {}

    // One paint of the dirty tiles (every tile when all). Returns the number of tiles painted.
    int paint(int threads = 1, bool all = false) {
        ++paintNumber;
        CSectorMap* map = m_root->sectorMap();
        kel::CViewArea* area = m_root->area();
        const double width = area->clipRect().width, height = area->clipRect().height;
        const double scale = area->scaleRecord() ? area->scaleRecord()[0] : 1.0;
        if (width != m_width || height != m_height || scale != m_scale) {
            m_width = width, m_height = height, m_scale = scale;
            map->rebuild(width, height, scale, m_root);
        }
        layoutStep();
        if (all)
            for (int32_t r = 0; r < map->rows(); ++r)
                for (int32_t c = 0; c < map->columns(); ++c) map->markDirty(map->tileAt(c, r));

        // Choose and prepare (main thread).
        std::vector<CSectorMap::CTile*> tiles;
        std::vector<std::vector<CView*>> chosen;
        for (auto& node : map->dirtyTiles()) {
            CSectorMap::CTile* tile = map->tileAt(node.key & 0xFFFF, node.key >> 16);
            if (!tile || !map->ensureCanvas(tile)) continue; // stays dirty
            std::vector<CView*> views;
            for (auto& list : tile->zLists)
                for (CView* v : list.value) {
                    if (!v->area() || !v->area()->isEffectivelyVisible()) continue;
                    if (v->effectiveOpacity() < 0.005) continue;
                    const CLayoutRect& clip = v->area()->clipRect();
                    if (!(clip.width > 0.1 && clip.height > 0.1)) continue;
                    if (v->preparedPaint() < paintNumber) {
                        v->setPreparedPaint(-1);
                        v->prepareForPaint();
                        v->setPreparedPaint(paintNumber);
                        ++prepares;
                    }
                    views.push_back(v);
                }
            tiles.push_back(tile);
            chosen.push_back(std::move(views));
        }

        // Render stage: each tile on one thread.
        std::atomic<size_t> next{0};
        auto worker = [&] {
            for (size_t i; (i = next.fetch_add(1)) < tiles.size();) renderTile(tiles[i], chosen[i]);
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
        for (auto& th : pool) th.join();

        for (CSectorMap::CTile* tile : tiles) {
            tile->dirtyRect = CLayoutRect();
            map->dirtyTiles().remove((tile->row << 16) | tile->column);
        }
        map->clearDirtyRect();
        map->recyclePreparedImages();
        return int(tiles.size());
    }

    // The window's pixels put together from the tiles' canvases.
    void composite(kel::CLinearBitmap& out) const {
        CSectorMap* map = m_root->sectorMap();
        const CRasterRect& w = map->windowCanvas().windowRect;
        out.resize(int32_t(m_width + 0.5), int32_t(m_height + 0.5), true);
        (void)w;
        for (int32_t r = 0; r < map->rows(); ++r)
            for (int32_t c = 0; c < map->columns(); ++c) {
                const CSectorMap::CTile* tile = map->tileAt(c, r);
                if (!tile->hasCanvas()) continue;
                out.blitFrom(tile->canvas, tile->windowRect.x, tile->windowRect.y, tile->validRect);
            }
    }

    int32_t paintNumber = 0;
    int prepares = 0;

private:
    void layoutStep() {
        kel::CError::destroy(m_root->updateLayout());
        kel::CPlacementSolver& solver = m_root->area()->solver();
        kel::CArray<kel::CViewArea*> queue = solver.detachQueue(kel::CPlacementSolver::kRedrawQueue);
        for (kel::CViewArea* a : queue) {
            auto* view = dynamic_cast<CView*>(a->owner());
            if (!view) continue;
            m_root->sectorMap()->invalidateRect(a->clipRect(), view);
            view->clearRedrawRequests();
        }
    }

    static void renderTile(CSectorMap::CTile* tile, const std::vector<CView*>& views) {
        tile->target = &tile->canvas;
        for (CView* v : views) {
            const int32_t* e = v->drawRects()[0]->effective;
            CRasterRect r{e[0] - tile->windowRect.x, e[1] - tile->windowRect.y, e[2], e[3]};
            const CRasterRect& valid = tile->validRect;
            const int32_t x0 = std::max(r.x, valid.x), y0 = std::max(r.y, valid.y);
            const int32_t x1 = std::min(r.x + r.width, valid.x + valid.width);
            const int32_t y1 = std::min(r.y + r.height, valid.y + valid.height);
            if (x1 <= x0 || y1 <= y0) continue;
            tile->paintRect = CRasterRect{x0, y0, x1 - x0, y1 - y0};
            v->render(tile);
        }
        tile->paintRect = tile->validRect;
    }

    CView* m_root;
    double m_width = -1, m_height = -1, m_scale = -1;
};

} // namespace painttest
