// CView: the drawing contract and the toolkit derived views draw with. prepareForPaint runs on
// the main thread once per paint; render and the drawing operations run on whichever thread
// renders the tile, the same view in several tiles at once, and read only what was prepared.
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <algorithm>
#include <cstdlib>

namespace kel {

namespace {

// XOR pattern of the debug overlay and of inverted entries, bytes in memory order (red, green,
// blue, fourth): red, green and blue inverted, the fourth byte flipped by 64.
constexpr uint32_t kInvertPattern = 0xFFu | (0xFFu << 8) | (0xFFu << 16) | (64u << 24);

// The colour drawn when a view has none: a ramp-less colour fills white.
const CColor& whiteColor() {
    // Built on the first call; C++ makes that initialisation thread-safe, which matters because
    // render threads come here through the fill and line operations.
    static const CColor white;
    return white;
}

// A scratch copy of the source's paint rectangle; false when the copy could not take the
// source's size (then nothing may be drawn into it).
bool copyInto(CLinearBitmap& copy, const CLinearBitmap& source, const CRasterRect& r) {
    copy.copyRectFrom(source, r);
    return copy.pixels && copy.width == source.width && copy.height == source.height;
}

// Shrinks r to the part shared with clip. The far edges are summed in 64 bits so that a large
// position plus size cannot overflow. For example, x -5 with width 20 against a clip of 0 to 10
// gives x 0 and width 10. Rectangles that only touch count as empty; r is then left unchanged.
bool intersect(CRasterRect& r, const CRasterRect& clip) {
    const int64_t x0 = std::max<int64_t>(r.x, clip.x), y0 = std::max<int64_t>(r.y, clip.y);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, int64_t(clip.x) + clip.width);
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, int64_t(clip.y) + clip.height);
    if (x1 <= x0 || y1 <= y0) return false;
    r = CRasterRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// The part of the paint rectangle that lies inside the target: the window layer keeps it inside
// the tile, this keeps a mistake from writing outside the bitmap.
bool paintClip(const CSectorMap::CTile* tile, CRasterRect& out) {
    if (!tile->target) return false;
    out = tile->paintRect;
    return intersect(out, CRasterRect{0, 0, tile->target->width, tile->target->height});
}

} // namespace

// ================================================================================================
// Preparation (main thread)

void CView::getDrawLooks(CViewDrawLooks& looks) {
    // The reset comes first so that the early returns below leave defaults, not values from an
    // earlier call.
    looks = CViewDrawLooks();
    // The state layer's record holds the look on screen and, while a state change cross-fades,
    // the look fading in with its weight; without a record the view draws its plain look.
    const CViewStateInfo* info = stateInfo();
    if (!info) return;
    looks.hasStateInfo = true;
    looks.fromColorState = info->fromLook.colorState;
    looks.fromImageRange = info->fromLook.imageSetRange;
    // Without a running morph the "to" fields keep their defaults; prepareForPaint then uses the
    // "from" look for both sides.
    if (!info->isStateMorphRunning) return;
    looks.isMorphRunning = true;
    looks.morphProgress = info->morphProgress;
    looks.toColorState = info->toLook.colorState;
    looks.toImageRange = info->toLook.imageSetRange;
}

// The base view reports content although its draw does nothing; a derived view returns false here
// to make prepareForPaint report that there is nothing to draw.
bool CView::prepareDraw() {
    return true;
}

void CView::draw(CSectorMap::CTile* tile) {
    (void)tile;
}

// Freezes what the render threads will read: the looks, the colour states, the disabled flag and
// whatever prepareDraw builds. The colour table and the disabled flag are settled before
// prepareDraw, because the image helpers it may call read both.
bool CView::prepareForPaint() {
    CViewDrawLooks looks;
    getDrawLooks(looks);
    m_drawMorph = looks.hasStateInfo && looks.isMorphRunning;
    m_drawProgress = m_drawMorph ? looks.morphProgress : 0.0;
    m_drawFromRange = looks.fromImageRange;
    m_drawToRange = m_drawMorph ? looks.toImageRange : looks.fromImageRange;
    if (m_colorTable) {
        if (!m_isColorTableShared) {
            // Both looks get their state in the table now, so the render workers only read it;
            // the look on screen stays the current state.
            if (m_drawMorph) {
                m_colorTable->selectColorState(looks.toColorState);
                m_drawToState = m_colorTable->currentState();
            }
            m_colorTable->selectColorState(looks.fromColorState);
            m_drawFromState = m_colorTable->currentState();
            if (!m_drawMorph) m_drawToState = m_drawFromState;
        } else {
            // A shared table is not switched to this view's state, since other users read it too.
            // Both looks then use its current state, and a morph can differ in the image range but
            // not in the colour state.
            m_drawFromState = m_drawToState = m_colorTable->currentState();
        }
        m_colorTable->update();
    }
    bool disabled = false;
    // A view is drawn disabled when it or any placement ancestor is disabled; the walk stops at
    // the first one found.
    for (CViewBasePlacement* v = this; v && !disabled; v = v->placementParent()) disabled = v->isDisabled();
    m_isDrawnDisabled = disabled;
    m_hasDrawContent = prepareDraw();
    return m_hasDrawContent;
}

// ================================================================================================
// Render (tile's thread)

void CView::render(CSectorMap::CTile* tile) {
    // Draws one tile by up to three routes: directly at the view's opacity, through a translucent
    // copy, or as a blend of two looks during a morph. It changes the tile's target, imageRange
    // and colorState on the way, and draw must take all three from the tile, not from the view.
    CLinearBitmap* const t0 = tile->target;
    if (!t0) return;
    const CRasterRect pr = tile->paintRect;
    const double opacity = effectiveOpacity();
    CLinearBitmap* t = t0;
    // The short route needs a single look and no debug overlay. When drawAtOpacity declines,
    // nothing may have been drawn yet, because the copy route below starts over.
    if (opacity < 0.99 && !m_drawMorph && !m_isDebugArea) {
        tile->imageRange = &m_drawFromRange;
        tile->colorState = m_drawFromState;
        const bool drawn = drawAtOpacity(tile, opacity);
        tile->imageRange = nullptr;
        if (drawn) return;
    }
    // The copy starts with the target's own pixels, so places the view leaves untouched blend back
    // to what they were. If the copy cannot be made, t stays the real target and the view is drawn
    // without this opacity.
    if (opacity < 0.99 && copyInto(tile->translucentCopy, *t0, pr)) t = &tile->translucentCopy;
    tile->target = t;

    if (m_drawMorph) {
        const double w = m_drawProgress;
        // Both copies must succeed before anything is blended into t; otherwise a failure halfway
        // would leave one look already mixed in.
        const bool fromCopy = copyInto(tile->fromStateCopy, *t, pr);
        const bool toCopy = fromCopy && copyInto(tile->toStateCopy, *t, pr);
        if (fromCopy && toCopy) {
            tile->target = &tile->fromStateCopy;
            tile->imageRange = &m_drawFromRange;
            // A look with a weight of 0.01 or less is skipped. At progress 0.995 the old look
            // would weigh 0.005, so only the new one is drawn.
            if (1.0 - w > 0.01) {
                tile->colorState = m_drawFromState;
                draw(tile);
                t->blendRectFrom(tile->fromStateCopy, pr, 1.0 - w);
            }
            // The second copy is taken again because t may now hold the blended first look.
            // Blending back the earlier copy would weaken that look even where the second one
            // draws nothing.
            tile->toStateCopy.copyRectFrom(*t, pr);
            tile->target = &tile->toStateCopy;
            tile->imageRange = &m_drawToRange;
            if (w > 0.01) {
                tile->colorState = m_drawToState;
                draw(tile);
                t->blendRectFrom(tile->toStateCopy, pr, w);
            }
        } else {
            // No room for the scratch copies: the dominant look is drawn directly.
            const bool to = w >= 0.5;
            tile->target = t;
            tile->imageRange = to ? &m_drawToRange : &m_drawFromRange;
            tile->colorState = to ? m_drawToState : m_drawFromState;
            draw(tile);
        }
    } else {
        tile->imageRange = &m_drawFromRange;
        tile->colorState = m_drawFromState;
        draw(tile);
    }
    // The caller's bitmap goes back into the tile, since the copies were only targets for draw.
    tile->target = t0;

    if (m_isDebugArea && m_drawRects.count() >= 2) {
        CRasterRect r;
        if (clipDrawRectToCanvas(m_drawRects[1], tile, r)) t0->xorRect(r, kInvertPattern);
    }
    // The finished copy goes back at the view's opacity, limited to the paint rectangle. With t
    // equal to t0 the pixels are already in place.
    if (t != t0) t0->blendRectFrom(*t, pr, opacity);
    // imageRange points at a member of this view, so it is cleared before the tile moves on to
    // another view.
    tile->imageRange = nullptr;
}

// ================================================================================================
// Draw rectangles

int32_t CView::addDrawRect() {
    // Appends a rectangle and returns its index. The first one, index 0, gets no parent here;
    // later ones take it as their parent, so setDrawRect, which refuses indices below 2, can rely
    // on a parent being set.
    CViewDrawRect* rect = poolNew<CViewDrawRect>();
    if (!rect) storageExhausted(sizeof(CViewDrawRect));
    m_drawRects.add(rect);
    if (m_drawRects.count() >= 2) rect->parent = m_drawRects[0];
    return m_drawRects.count() - 1;
}

// Places a rectangle given relative to the view's total rectangle. "own" keeps the full rectangle
// in window pixels, "effective" the part inside the parent's effective one. With own x 110 and
// width 50 against a parent spanning 100 to 140, effective becomes x 110 and width 30. Since the
// clip is computed here, a later change of the parent needs another call.
void CView::setDrawRect(int32_t index, double x, double y, double width, double height) {
    if (index < 2 || index >= m_drawRects.count()) return;
    CViewDrawRect* rect = m_drawRects[index];
    int32_t whole[4];
    wholePixelRect(CLayoutRect{x, y, width, height}, whole);
    int32_t base[4];
    // The view's origin is rounded apart from the rectangle, so the rectangle's whole-pixel size
    // does not depend on where the view lies.
    wholePixelRect(CLayoutRect{m_appliedTotalRect.x, m_appliedTotalRect.y, 0.0, 0.0}, base);
    rect->own[0] = whole[0] + base[0];
    rect->own[1] = whole[1] + base[1];
    rect->own[2] = whole[2];
    rect->own[3] = whole[3];
    std::copy(rect->own, rect->own + 4, rect->effective);
    CRasterRect r{rect->own[0], rect->own[1], rect->own[2], rect->own[3]};
    const int32_t* p = rect->parent->effective;
    if (!intersect(r, CRasterRect{p[0], p[1], p[2], p[3]}) || rect->own[2] <= 0 || rect->own[3] <= 0) {
        // A zero size marks the rectangle as invisible, and clipDrawRectToCanvas rejects it. The
        // position copied from "own" stays.
        rect->effective[2] = rect->effective[3] = 0;
        return;
    }
    rect->effective[0] = r.x;
    rect->effective[1] = r.y;
    rect->effective[2] = r.width;
    rect->effective[3] = r.height;
}

// Empties a rectangle without removing it, so the indices of the others stay valid. Indices 0 and
// 1 are refused, as in setDrawRect.
void CView::clearDrawRect(int32_t index) {
    if (index < 2 || index >= m_drawRects.count()) return;
    CViewDrawRect* rect = m_drawRects[index];
    std::fill(rect->own, rect->own + 4, 0);
    std::fill(rect->effective, rect->effective + 4, 0);
}

// Turns the effective rectangle from window into tile coordinates and cuts it to the paint area:
// window x 300 in a tile starting at 256 becomes 44. "out" is meaningful only when the result is
// true.
bool CView::clipDrawRectToCanvas(const CViewDrawRect* rect, const CSectorMap::CTile* tile, CRasterRect& out) {
    CRasterRect clip;
    if (!rect || !paintClip(tile, clip)) return false;
    out = CRasterRect{rect->effective[0] - tile->windowRect.x, rect->effective[1] - tile->windowRect.y,
                      rect->effective[2], rect->effective[3]};
    if (out.width <= 0 || out.height <= 0) return false;
    return intersect(out, clip);
}

// Moves the opaque part into tile coordinates without clipping it, so the result can start at a
// negative position or reach past the tile.
bool CView::getDrawRectInTile(const CViewDrawRect* rect, const CSectorMap::CTile* tile, CRasterRect& out) {
    if (!rect || !rect->opaqueValid) return false;
    out = CRasterRect{rect->opaque[0] - tile->windowRect.x, rect->opaque[1] - tile->windowRect.y,
                      rect->opaque[2], rect->opaque[3]};
    return true;
}

// Returning false sends render down the copy route. An override that returns true must have drawn
// everything with the opacity applied, because render stops there.
bool CView::drawAtOpacity(CSectorMap::CTile*, double) {
    return false;
}

// Answers whether the fill is settled, not whether pixels changed: true also covers a fill with
// nothing visible, while false means nothing was drawn and the copy route is needed.
bool CView::fillDrawRectAtOpacity(CSectorMap::CTile* tile, int32_t index, const CColor* color,
                                  int32_t colorIndex, double opacity) {
    // The disabled colour is put in before the opacity test, since the test must look at the
    // colour that will really be used.
    if (m_isDrawnDisabled) color = m_colorTable ? m_colorTable->disabledColor() : nullptr;
    const CColor& fill = color ? *color : whiteColor();
    // A fill of its own alpha would be blended into the copy and the copy blended back: two
    // roundings that one blend does not repeat.
    if (fill.opacity != 1.0 || effectiveDrawOpacity() != 1.0) return false;
    CRasterRect r;
    // Index 1 stands for the tile's whole paint area here; the stored rectangle 1 is not
    // consulted.
    if (index == 1) {
        if (!paintClip(tile, r)) return true;
    } else if (index < 0 || index >= m_drawRects.count() ||
               !clipDrawRectToCanvas(m_drawRects[index], tile, r)) {
        return true; // the copy would come back unchanged
    }
    // The copy would hold the fill's opaque value inside r and the target's pixels elsewhere, and
    // blending a pixel back over itself leaves it: one blend of the value inside r, at the alpha
    // of the view's opacity, gives the same bytes.
    tile->target->fillRect(r, fill, colorIndex, opacity);
    return true;
}

// Fills a rectangle, or the whole paint area for index 1. A null colour fills white, also for a
// disabled view without a colour table.
void CView::fillDrawRect(CSectorMap::CTile* tile, int32_t index, const CColor* color, int32_t colorIndex) {
    CRasterRect r;
    if (index == 1) {
        if (!paintClip(tile, r)) return;
    } else if (index < 0 || index >= m_drawRects.count() ||
               !clipDrawRectToCanvas(m_drawRects[index], tile, r)) {
        return;
    }
    // The table was refreshed while the view was prepared: only read here.
    if (m_isDrawnDisabled) color = m_colorTable ? m_colorTable->disabledColor() : nullptr;
    tile->target->fillRect(r, color ? *color : whiteColor(), colorIndex, effectiveDrawOpacity());
}

// Unlike the fills, index 1 means the stored rectangle here. Inverting twice restores the pixels:
// a red byte of 200 becomes 55, then 200 again.
void CView::invertDrawRect(CSectorMap::CTile* tile, int32_t index) {
    CRasterRect r;
    if (index < 0 || index >= m_drawRects.count() || !clipDrawRectToCanvas(m_drawRects[index], tile, r))
        return;
    tile->target->xorRect(r, kInvertPattern);
}

// The state comes from the tile, not from the table's current state, because a morph draws the
// view in two states and several tiles may render at once. Null, as without a table, makes
// fillDrawRect use white.
CColor* CView::drawColor(const CSectorMap::CTile* tile, int32_t index) const {
    return m_colorTable ? m_colorTable->colorInState(index, tile->colorState) : nullptr;
}

CColor* CView::drawSlotColor(const CSectorMap::CTile* tile, int32_t slot) const {
    return m_colorTable ? m_colorTable->slotColorInState(slot, tile->colorState) : nullptr;
}

// ================================================================================================
// Image sets

namespace {

// The extent of a layer along one axis at the window's total scale, truncated.
int32_t layerExtent(const CImageLayer* layer, bool vertical, double totalScale) {
    // The extent runs from the image's origin to the layer's far edge, so the offset counts.
    // Offset 2, width 10, invScale 0.5 and total scale 1.25 give 7.5, cut to 7.
    const double size = vertical ? layer->offsetY + layer->height : layer->offsetX + layer->width;
    return int32_t(size * layer->invScale * totalScale);
}

} // namespace

// Turns a frame number within a range into one of the whole set by adding what findRange returns.
// The range of the look on screen wins; without one the "image-set-range" attribute is used. A
// running morph's target range is not considered.
int32_t CView::shiftedFrame(int32_t frame, bool useRange) {
    if (!useRange || !m_imageSet) return frame;
    CViewDrawLooks looks;
    getDrawLooks(looks);
    const CString& range = looks.hasStateInfo && !looks.fromImageRange.isEmpty()
                               ? looks.fromImageRange
                               : getAttrString("image-set-range");
    return frame + m_imageSet->findRange(range);
}

// Finds the window position that aligns the frame's first layer in a rectangle: 1 aligns to the
// right or bottom, 0 centres, any other value keeps the left or top. x and y stay untouched when
// the image set, frame, first layer or rectangle is missing, so the caller should preset them.
void CView::getAlignedImageCoords(int32_t frame, bool useRange, int32_t alignH, int32_t alignV, int32_t index,
                                  int32_t& x, int32_t& y) {
    if (index == 0) {
        const CString name = CString::initNarrowCopy(getFullName());
        if (name.isEmpty())
            logLine("getAlignedImageCoords CLIP 0");
        else
            logLine("%s // %s", "getAlignedImageCoords CLIP 0", name.narrowData());
    }
    if (!m_imageSet || index < 0 || index >= m_drawRects.count()) return;
    frame = shiftedFrame(frame, useRange);
    CImage* image = m_imageSet->image(frame);
    if (!image || image->layerCount() <= 0 || !image->layer(0)) return;
    const CImageLayer* layer = image->layer(0);
    const double scale = area() ? area()->totalScale() : 1.0;
    // "own" is used rather than "effective", so an image does not shift when its rectangle is
    // partly clipped.
    const int32_t* own = m_drawRects[index]->own;
    const int32_t ex = layerExtent(layer, false, scale), ey = layerExtent(layer, true, scale);
    x = own[0];
    if (alignH == 1)
        x += own[2] - ex;
    else if (alignH == 0)
        x += roundHalfAway((own[2] - ex) * 0.5);
    y = own[1];
    if (alignV == 1)
        y += own[3] - ey;
    else if (alignV == 0)
        y += roundHalfAway((own[3] - ey) * 0.5);
}

// Fills "out" with a prepared image taken from the root view's sector map, or null when there is
// no map. The view's draw opacity is multiplied in here, so callers pass just their own factor.
void CView::prepareImageLayer(CPreparedImage*& out, const CImageLayer* layer, const CColor* color,
                              bool disabledText, int32_t mode, double opacity) {
    out = nullptr;
    CSectorMap* map = m_rootView ? m_rootView->m_sectorMap : nullptr;
    if (!map) return;
    out = map->takePreparedImage();
    // A disabled view replaces the caller's colour, whichever it was; disabledText picks the text
    // variant.
    if (m_isDrawnDisabled && m_colorTable) {
        m_colorTable->update();
        color = disabledText ? m_colorTable->disabledTextColor() : m_colorTable->disabledColor();
    }
    const double scale = area() ? area()->totalScale() : 1.0;
    // The shared data makes the scaled copy, once per layer and scale, before the tiles render.
    if (m_windowSharedData && layer) {
        m_windowSharedData->prepareImageLayer(out, const_cast<CImageLayer*>(layer), color, mode != 0,
                                              opacity * effectiveDrawOpacity(), scale);
        return;
    }
    // Without shared data the scaled copy is fetched right here. A null layer still reaches setup,
    // as a null image.
    const CImageLayer* drawn = layer ? const_cast<CImageLayer*>(layer)->getScaledCopy(scale) : nullptr;
    out->setup(drawn, color, mode != 0, opacity * effectiveDrawOpacity());
}

void CView::prepareImageSetFrame(CViewImageFrame& record, int32_t frame, bool useRange, int32_t mode,
                                 const CColor* overrideColor, double opacity) {
    // The record is emptied first, so each early return leaves one that drawImageLayers ignores.
    record.layers.setCount(0);
    record.width = record.height = 0;
    if (!m_imageSet) return;
    frame = shiftedFrame(frame, useRange);
    CImage* image = m_imageSet->image(frame);
    if (!image || image->layerCount() <= 0) return;
    if (m_isDrawnDisabled && m_colorTable) m_colorTable->update();
    const CColor* disabled = m_isDrawnDisabled && m_colorTable ? m_colorTable->disabledColor() : nullptr;
    // prepareImageLayer assigns each entry, null included, so nothing from an earlier frame
    // survives in the resized list.
    record.layers.setCount(image->layerCount());
    for (int32_t i = 0; i < image->layerCount(); ++i) {
        const CImageLayer* layer = image->layer(i);
        const bool overridden = i == 0 && overrideColor;
        const CColor* color =
            overridden ? overrideColor
                       : (m_colorTable && layer ? m_colorTable->getSlotColor(layer->colorSlot) : nullptr);
        if (disabled && !overridden) color = disabled;
        prepareImageLayer(record.layers[i], layer, color, false, mode, opacity);
    }
    const CImageLayer* first = image->layer(0);
    const double scale = area() ? area()->totalScale() : 1.0;
    // The first layer alone sets the frame size, which drawImageLayers uses as its step when
    // tiling. If it is missing the size stays 0 and a tiled draw does nothing.
    if (first) {
        record.width = layerExtent(first, false, scale);
        record.height = layerExtent(first, true, scale);
    }
}

// Draws a prepared frame at window position x, y, repeated along the axes that are tiled. Layers
// go down in index order, so later ones cover earlier ones, and the clip limits all copies to the
// chosen rectangle.
void CView::drawImageLayers(CSectorMap::CTile* tile, const CViewImageFrame& record, int32_t x, int32_t y,
                            int32_t index, bool tileH, bool tileV) {
    if (record.layers.isEmpty()) return;
    CRasterRect clip;
    if (index == 1) {
        if (!paintClip(tile, clip)) return;
    } else if (index < 0 || index >= m_drawRects.count() ||
               !clipDrawRectToCanvas(m_drawRects[index], tile, clip)) {
        return;
    }
    const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
    auto blitAll = [&](int32_t px, int32_t py) {
        for (int32_t i = 0; i < record.layers.count(); ++i)
            if (record.layers[i]) tile->target->drawPreparedImage(*record.layers[i], px - tx, py - ty, clip);
    };
    if (!tileH && !tileV) {
        blitAll(x, y);
        return;
    }
    // A step of zero or less would divide by zero in firstCopy or keep the loops below from
    // ending.
    if ((tileH && record.width <= 0) || (tileV && record.height <= 0)) return;
    // The first copy starts at the last position at or before the tile's edge that lies a whole
    // number of frames from the requested one.
    auto firstCopy = [](int32_t origin, int32_t edge, int32_t step) {
        const int64_t d = int64_t(edge) - origin;
        int64_t k = d / step;
        // Division truncates towards zero, so a negative distance with a remainder needs one step
        // more. Origin 300, edge 256 and step 100 give -44, k goes from 0 to -1, and the first
        // copy starts at 200. Origin 10 gives 246, k 2 and a start at 210.
        if (d < 0 && d % step != 0) --k;
        return int32_t(origin + k * step);
    };
    const int32_t x0 = tileH ? firstCopy(x, tx, record.width) : x;
    const int32_t y0 = tileV ? firstCopy(y, ty, record.height) : y;
    const int32_t xEnd = tx + tile->windowRect.width, yEnd = ty + tile->windowRect.height;
    // On an axis that is not tiled the loop runs once: after the increment of 1 the position no
    // longer equals its start.
    for (int32_t py = y0; tileV ? py < yEnd : py == y0; py += tileV ? record.height : 1)
        for (int32_t px = x0; tileH ? px < xEnd : px == x0; px += tileH ? record.width : 1) blitAll(px, py);
}

// Reports null and 0 when the frame or its first layer is missing. Without a colour table the
// colour is null, yet the level is still that of the layer.
void CView::getImageSetFrameColor(int32_t frame, bool useRange, CColor*& color, int32_t& level) {
    color = nullptr;
    level = 0;
    if (!m_imageSet) return;
    CImage* image = m_imageSet->image(shiftedFrame(frame, useRange));
    if (!image || image->layerCount() <= 0 || !image->layer(0)) return;
    color = m_colorTable ? m_colorTable->getColor(image->layer(0)->colorSlot) : nullptr;
    level = image->layer(0)->level;
}

// The results are whole numbers despite their type, as layerExtent truncates. Unscaled sizes use a
// total scale of 1.0 but still include the layer's invScale.
void CView::getImageSetFrameSize(int32_t frame, bool useRange, double& width, double& height, bool scaled) {
    width = height = 0.0;
    if (!m_imageSet) return;
    CImage* image = m_imageSet->image(shiftedFrame(frame, useRange));
    if (!image || image->layerCount() <= 0 || !image->layer(0)) return;
    const double scale = scaled && area() ? area()->totalScale() : 1.0;
    width = layerExtent(image->layer(0), false, scale);
    height = layerExtent(image->layer(0), true, scale);
}

// ================================================================================================
// Paths and lines

void CView::initPathFill(CPathFill& record, bool thin, bool graph, bool filled, uint8_t alphaGradient,
                         double topFactor, double kneeFactor, double kneePosition) {
    // A count of 1 or less gets a routine that draws nothing, so fillPath can call it without a
    // check of its own.
    if (record.count <= 1) {
        record.routine = &CLinearBitmap::drawNothing;
        return;
    }
    // The opacity is multiplied into the record itself, so running this twice on one record
    // applies it twice; set the opacity afresh before each call.
    record.opacity *= effectiveDrawOpacity();
    if (thin && graph && filled) {
        record.gradientHeight = m_appliedTotalRect.height;
        record.gradientStart = m_appliedTotalRect.y;
        record.topFactor = topFactor;
        record.kneeFactor = kneeFactor;
        record.kneePosition = kneePosition;
        record.alphaGradient = alphaGradient != 0;
    }
    // The routine is chosen last, when the record handed to selectPathRoutine is complete.
    record.routine = selectPathRoutine(record, thin, graph, filled);
}

void CView::fillPath(CSectorMap::CTile* tile, const CPathFill& record) {
    CRasterRect clip;
    if (!record.routine || !paintClip(tile, clip)) return;
    // Path coordinates are in window pixels; the negated tile origin moves them into the tile.
    record.routine(*tile->target, record, -tile->windowRect.x, -tile->windowRect.y, clip);
}

// Draws a one-pixel line with both end points included, given in either order. Equal end points
// take the vertical branch and give a single pixel.
void CView::drawStraightLine(CSectorMap::CTile* tile, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const CColor* color, int32_t colorIndex, double coverage) {
    if (x1 != x2 && y1 != y2) {
        // Only axis-parallel lines are drawn here; a slanted one is a caller's mistake, not a
        // horizontal line at the first point's height.
        logLine("drawStraightLine: (%i, %i) - (%i, %i) is neither horizontal nor vertical", int(x1), int(y1),
                int(x2), int(y2));
        return;
    }
    // Alpha is fixed point with 32768 as full: coverage 0.5 and opacity 1 give 16384. Values below
    // kMinAlpha are dropped.
    const int32_t alpha = roundHalfAway(coverage * 32768.0 * (color ? color->opacity : 1.0));
    if (alpha < CLinearBitmap::kMinAlpha) return;
    CRasterRect clip;
    if (!paintClip(tile, clip)) return;
    // No colour, or an index outside 0 to 255, falls back to the last entry of white. Red sits in
    // the lowest byte.
    const uint32_t value = color && colorIndex >= 0 && colorIndex <= 255 ? color->entryOrWhite(colorIndex)
                                                                         : whiteColor().entryOrWhite(255);
    const int32_t red = int32_t(value & 0xFF), green = int32_t((value >> 8) & 0xFF),
                  blue = int32_t((value >> 16) & 0xFF);
    const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
    if (x1 == x2) {
        const int32_t x = x1 - tx;
        if (x < clip.x || x >= clip.x + clip.width) return;
        const int32_t a = std::max(std::min(y1, y2) - ty, clip.y);
        // drawVLine gets an inclusive end, hence the -1. A line from y 90 to 10 in a tile at 0
        // with a clip of 0 to 64 runs from 10 to 63.
        const int32_t b = std::min(std::max(y1, y2) - ty, clip.y + clip.height - 1);
        if (a > b) return;
        tile->target->drawVLine(x, a, b, red, green, blue, alpha);
    } else {
        const int32_t y = y1 - ty;
        if (y < clip.y || y >= clip.y + clip.height) return;
        // The same inclusive clipping as above, along x.
        const int32_t a = std::max(std::min(x1, x2) - tx, clip.x);
        const int32_t b = std::min(std::max(x1, x2) - tx, clip.x + clip.width - 1);
        if (a > b) return;
        tile->target->drawHLine(a, b, y, red, green, blue, alpha);
    }
}

// ================================================================================================
// Pointer

bool CView::getMousePos(double& x, double& y, bool relativeToClip, bool relative) {
    // Gives the pointer in scaled window coordinates, or relative to the view, and returns whether
    // it lies inside. x and y are also set when the answer is false; without a native window or
    // shared data both are -1.
    CWindowRenderer* window = getWindow();
    if (!window || !window->hasNativeWindow() || !m_windowSharedData) {
        x = y = -1.0;
        return false;
    }
    const double pixel = area() && area()->scaleRecord() ? area()->scaleRecord()[0] : 1.0;
    // The origin is read afresh from the platform: the window may have moved since the last event.
    const CWindowRenderer::COrigin origin = window->getWindowOrigin();
    const CInputState& input = m_windowSharedData->inputState();
    // With input 500, origin 100 and a pixel factor of 2, x is 800; relative to a rectangle
    // starting at 750 it becomes 50.
    x = (input.x - origin.x) * pixel;
    y = (input.y - origin.y) * pixel;
    // relativeToClip has no effect here: the test is against the root view's clip size, and a
    // missing root gives an empty rectangle and so false.
    if (!relative) {
        const CLayoutRect& root =
            m_rootView && m_rootView->area() ? m_rootView->area()->clipRect() : CLayoutRect();
        return x >= 0 && y >= 0 && x < root.width && y < root.height;
    }
    const CLayoutRect& r = relativeToClip ? m_appliedClipRect : m_appliedTotalRect;
    x -= r.x;
    y -= r.y;
    // The 0.01 margin keeps a pointer exactly on the edge inside despite rounding in the scaled
    // coordinates.
    return x > -0.01 && y > -0.01 && x < r.width + 0.01 && y < r.height + 0.01;
}

double CView::getPointerScale() {
    CWindowRenderer* window = getWindow();
    return window && window->hasNativeWindow() ? window->getPointerScale() : 1.0;
}

platform::CSurface* CView::getNativeWindow() {
    CWindowRenderer* window = getWindow();
    return window ? window->nativeWindow() : nullptr;
}

} // namespace kel
