// The text view on screen: the line draw list prepared once per paint on the main thread, the
// tiles blitted from it on the paint workers, and the size, scroll state and marks kept in step
// with the view's area.
#include "UI/Text/CTextView.h"

#include "Core/Base/CError.h"
#include "Core/Base/KelMath.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "UI/Binding/CDynListObject.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CPlacementSolver.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/CTextViewDraw"

namespace kel {

namespace {

// The 1/128 snap, then the whole pixel: every tile blits a run at the same pixel.
int32_t snapPixel(double v) {
    return int32_t(roundAway(roundAway(v * 128.0) / 128.0));
}

// The part of a view the user sees: a scrollable area's total rectangle is its whole content.
double visibleWidth(const CViewArea* a) {
    return a->isScrollable() ? a->value(CViewArea::kWidth) - a->value(CViewArea::kScrollerWidth)
                             : a->totalRect().width;
}

double visibleHeight(const CViewArea* a) {
    return a->isScrollable() ? a->value(CViewArea::kHeight) - a->value(CViewArea::kScrollerHeight)
                             : a->totalRect().height;
}

// Widens the covered span [from, to) by the span [start, start + size); an empty span takes the
// new one as it is.
void addInk(int32_t& from, int32_t& to, int32_t start, int32_t size) {
    if (size <= 0) return;
    if (from >= to) {
        from = start;
        to = start + size;
        return;
    }
    from = start < from ? start : from;
    to = start + size > to ? start + size : to;
}

// Widens the spans by the pixels a layer drawn at (x, y) covers at a scale: its scaled copy's
// offsets and size, taken a pixel wider on every side (the copy's rounding is the resampler's).
void addLayerInk(const CImageLayer* layer, double scale, int32_t x, int32_t y, int32_t& left, int32_t& right,
                 int32_t& top, int32_t& bottom) {
    if (!layer || layer->width <= 0 || layer->height <= 0) return;
    const double r = scale * layer->invScale;
    const int32_t x0 = int32_t(std::floor(layer->offsetX * r)) - 1;
    const int32_t y0 = int32_t(std::floor(layer->offsetY * r)) - 1;
    const int32_t x1 = int32_t(std::ceil((layer->offsetX + layer->width) * r)) + 1;
    const int32_t y1 = int32_t(std::ceil((layer->offsetY + layer->height) * r)) + 1;
    addInk(left, right, x + x0, x1 - x0);
    addInk(top, bottom, y + y0, y1 - y0);
}

} // namespace

void CTextView::freeLineDraw(CTextViewLineDraw* line) {
    poolDelete(line);
}

void CTextView::resizeLineDrawList(int32_t count) {
    while (m_lineDraws.count() > count) {
        freeLineDraw(m_lineDraws[m_lineDraws.count() - 1]);
        m_lineDraws.setCount(m_lineDraws.count() - 1);
    }
    while (m_lineDraws.count() < count) m_lineDraws.add(poolNew<CTextViewLineDraw>());
}

// --- Marks ----------------------------------------------------------------------------------

void CTextView::setTextOffsetX(double x) {
    m_textOffsetX = x;
    if (m_text) m_text->setOwnerOffsetX(x);
}

void CTextView::keepCaretInView() {
    CViewArea* a = area();
    if (!m_text || !a || m_text->isReadOnly() || m_isTextWrapped) return;
    double offset = 0;
    const CTextRect caret = m_text->caretRect();
    // What the user sees of the view: an edit box's readout may grow past the box around it.
    const CLayoutRect& total = a->totalRect();
    const CLayoutRect& clip = a->clipRect();
    double shownLeft = 0, shownRight = total.width;
    if (clip.width >= 1) {
        shownLeft = std::max(shownLeft, clip.x - total.x);
        shownRight = std::min(shownRight, clip.x + clip.width - total.x);
    }
    // The insets keep the caret off the edge as they keep the text's start off it.
    const double left = shownLeft + a->value(CViewArea::kInnerLeft);
    const double right = std::max(left + caret.width, shownRight - a->value(CViewArea::kInnerRight));
    if (caret.width > 0) {
        double textRight = 0;
        for (int32_t i = 0; i < m_text->lineCount(); ++i) {
            const CTextLine* line = m_text->lineAt(i);
            textRight = std::max(textRight, line->x + line->width);
        }
        // A shorter text comes back so that its end, caret included, meets the right edge; a
        // text that fits is drawn where it is laid out.
        offset = std::max(m_textOffsetX, right - caret.width - textRight);
        offset = std::min(offset, 0.0);
        if (caret.x + offset < left) offset = left - caret.x;
        if (caret.x + caret.width + offset > right) offset = right - caret.width - caret.x;
    }
    if (doublesDiffer(offset, m_textOffsetX)) {
        setTextOffsetX(offset);
        invalidate();
    }
}

void CTextView::updateMarkRects() {
    if (!m_text || m_caretRect < 0 || !area()) return;
    // The rows follow the layout as it is now: a width or scale change of this same area update
    // has re-wrapped the paragraphs.
    m_text->update();
    // The caret keeps the x it was placed at. A box that narrows to a shorter text lays it out
    // again (centred text moves), and the caret would be drawn, and the text shifted, where the
    // old line ended: it is placed again on the new lines before anything reads it.
    if (m_text->layoutCount() != m_markedLayoutCount) {
        m_markedLayoutCount = m_text->layoutCount();
        m_text->refreshCaret();
    }
    keepCaretInView();
    const double width = area()->totalRect().width;
    const int32_t hovered = m_text->hoveredParagraph(), selected = m_text->selectedParagraph();
    if (hovered >= 0 && hovered != selected && hovered < m_text->paragraphCount()) {
        double top = 0, height = 0;
        m_text->paragraphRow(hovered, top, height);
        setDrawRect(m_hoverRect, 0, top, width, height);
    } else {
        clearDrawRect(m_hoverRect);
    }
    if (selected >= 0 && selected < m_text->paragraphCount()) {
        double top = 0, height = 0;
        m_text->paragraphRow(selected, top, height);
        setDrawRect(m_selectedRect, 0, top, width, height);
    } else {
        clearDrawRect(m_selectedRect);
    }
    bool present = false;
    for (int32_t i = 0; i < 3; ++i) {
        const CTextRect& r = m_text->selectionRect(i);
        setDrawRect(m_markRects[i], r.x + m_textOffsetX, r.y, r.width, r.height);
        present = present || (r.width >= 1e-5 && r.height >= 1e-5);
    }
    if (m_text->isCaretVisible()) {
        const CTextRect r = m_text->caretRect();
        setDrawRect(m_caretRect, r.x + m_textOffsetX, r.y, r.width, r.height);
        present = present || (r.width >= 1e-5 && r.height >= 1e-5);
    } else {
        clearDrawRect(m_caretRect);
    }
    if (present) m_isMarksPresent = true;
}

// --- Layout ---------------------------------------------------------------------------------

CError* CTextView::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    CViewArea* a = area();
    if (!a || !m_text) return nullptr;
    m_text->setInsets(a->value(CViewArea::kInnerLeft), a->value(CViewArea::kInnerRight),
                      a->value(CViewArea::kInnerTop), a->value(CViewArea::kInnerBottom));
    double w = 0, h = 0;
    m_text->getTextSize(w, h);
    if (!m_text->isReadOnly()) w += 2;
    if (m_maxTextHeight > 1 && doublesDiffer(h, m_lastContentHeight)) {
        m_lastContentHeight = h;
        const double hu = h / windowScale();
        // The view grows with its text until the text is 8 units past the maximum.
        const double height = m_maxTextHeight + 8 > hu ? hu + 0.3 : m_maxTextHeight;
        KEL_TRY_IN(setAttrDouble(CString("height"), height, true), getFullName());
        a->solver().addCompactSizeRequest(a);
    }
    if (doublesDiffer(m_text->availableWidth(), total.width)) {
        m_text->setAvailableWidth(total.width);
        a->solver().addCompactSizeRequest(a);
    }
    if (doublesDiffer(m_text->availableHeight(), total.height)) {
        m_text->setAvailableHeight(total.height);
        a->solver().addCompactSizeRequest(a);
    }
    updateMarkRects();
    if (m_isEditBoxRequested) {
        m_isEditBoxRequested = false;
        KEL_TRY_IN(openEditBox(), getFullName());
    }
    if (m_isKeyboardRequested) {
        m_isKeyboardRequested = false;
        KEL_TRY_IN(openVirtualKeyboard(), getFullName());
    }
    return nullptr;
}

CError* CTextView::updateCompactSize() {
    if (!m_text) return nullptr;
    double w = 0, h = 0;
    m_text->getTextSize(w, h);
    const double scale = windowScale();
    if (!m_isTextWrapped) {
        if (!m_text->isReadOnly()) w += 2;
        KEL_TRY_IN(setAttrDouble(CString("compact-width"), w / scale, true), getFullName());
    }
    KEL_TRY_IN(setAttrDouble(CString("compact-height"), std::ceil(h) / scale, true), getFullName());
    KEL_TRY_IN(updateScrollers(), getFullName());
    m_text->refreshCaret();
    if (getTime() < m_keepVisibleDeadline) KEL_TRY_IN(scrollToParagraph(1), getFullName());
    return nullptr;
}

CError* CTextView::updateScrollers() {
    CViewArea* a = area();
    if (!isScrollable() || !a || visibleHeight(a) < 1) return nullptr;
    double tw = 0, th = 0;
    m_text->getTextSize(tw, th);
    const double cw = roundAway(tw + a->value(CViewArea::kInnerLeft) + a->value(CViewArea::kInnerRight));
    const double ch = roundAway(th + a->value(CViewArea::kInnerTop) + a->value(CViewArea::kInnerBottom));
    auto ratio = [](double visible, double content) {
        double r = content > 1 ? visible / content : 1.0;
        r = r < 0 ? 0 : (r > 1 ? 1 : r);
        return r > 0.99 ? 1.0 : r;
    };
    const double rx = ratio(visibleWidth(a), cw);
    if (getAttrDouble("offset-x") > 1 - rx)
        KEL_TRY_IN(setAttrDouble(CString("offset-x"), 1 - rx, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("ratio-x"), rx, true), getFullName());
    const double ry = ratio(visibleHeight(a), ch);
    if (getAttrDouble("offset-y") > 1 - ry)
        KEL_TRY_IN(setAttrDouble(CString("offset-y"), 1 - ry, true), getFullName());
    KEL_TRY_IN(setAttrDouble(CString("ratio-y"), ry, true), getFullName());
    if (CView* bar = findVScrollerBar()) {
        const double scale = windowScale();
        // One text line: the font's two vertical metrics at the scale, as a line without images
        // is laid out, and the modifier's share above and below.
        const double line = 2 * roundAway(getAttrDouble("line-height-modifier") * 0.5 * scale) +
                            std::ceil(m_text->ascent() + m_text->descent());
        KEL_TRY_IN(bar->setAttrDouble(CString("scroll-step-size"), line / visibleHeight(a), true),
                   getFullName());
    }
    KEL_TRY_IN(runUpdateScroller(), getFullName());
    return nullptr;
}

CError* CTextView::scrollToParagraph(int32_t form) {
    CViewArea* a = area();
    if (m_keepVisibleParagraph < 0 || !a || visibleHeight(a) < 1) return nullptr;
    const double v = visibleFraction();
    double offset = 1 - v;
    if (m_keepVisibleParagraph < m_text->paragraphCount()) {
        const double top = m_text->paragraph(m_keepVisibleParagraph).top;
        const double next = m_keepVisibleParagraph + 1 < m_text->paragraphCount()
                                ? m_text->paragraph(m_keepVisibleParagraph + 1).top
                                : 0;
        const double bottom = next >= 1 ? next : top;
        if (form == 1 && top <= 1) return nullptr;
        double tw = 0, th = 0;
        m_text->getTextSize(tw, th);
        offset = th > 0 ? ((top + bottom) * 0.5 - visibleHeight(a) * 0.5) / th : 0;
        offset = offset < 0 ? 0 : (offset > 1 - v ? 1 - v : offset);
    }
    KEL_TRY_IN(setAttrDouble(CString("offset-y"), offset, true), getFullName());
    KEL_TRY_IN(runUpdateScroller(), getFullName());
    return nullptr;
}

// --- Paint ----------------------------------------------------------------------------------

void CTextView::placeRemoveGlyph(bool prepare) {
    m_removeGlyphRect[0] = m_removeGlyphRect[1] = m_removeGlyphRect[2] = m_removeGlyphRect[3] = 0;
    const int32_t hovered = m_text ? m_text->hoveredParagraph() : -1;
    CViewArea* a = area();
    if (!m_removeGlyph || hovered < 0 || hovered >= m_text->paragraphCount() || !a) return;
    const double s = windowScale();
    const CImageLayer* layer = m_removeGlyph->layer(0);
    const double q = layer->invScale;
    const int32_t width = int32_t((layer->width + layer->offsetX) * s * q);
    const int32_t height = int32_t((layer->height + layer->offsetY) * s * q);
    int32_t row[4];
    CLayoutRect rect{a->totalRect().x, a->totalRect().y, a->totalRect().width, 0};
    wholePixelRect(rect, row);
    // In the middle of the hovered row's highlight.
    double rowTop = 0, rowHeight = 0;
    m_text->paragraphRow(hovered, rowTop, rowHeight);
    m_removeGlyphRect[0] = row[0] + row[2] - width - int32_t(4 * s);
    m_removeGlyphRect[1] = int32_t(roundAway(roundAway(((std::trunc(rowHeight) - height) * 0.5 +
                                                        std::trunc(rowTop + roundAway(a->totalRect().y))) *
                                                       128.0) /
                                             128.0));
    m_removeGlyphRect[2] = width;
    m_removeGlyphRect[3] = height;
    if (prepare) {
        const bool overSelected = hovered == m_text->selectedParagraph();
        CColor* color =
            overSelected ? m_selectTextColor : (colorTable() ? colorTable()->getColor(kSlotText) : nullptr);
        prepareImageLayer(m_removeGlyphLayer, layer, color, false, 0, 1.0);
    }
}

bool CTextView::prepareDraw() {
    CViewArea* a = area();
    if (!m_text || !a) return false;
    if (m_pendingHoverX != 0 || m_pendingHoverY != 0) {
        m_text->onMouseMove(m_pendingHoverX - a->totalRect().x - m_textOffsetX,
                            m_pendingHoverY - a->totalRect().y, false);
        m_pendingHoverX = m_pendingHoverY = 0;
        updateMarkRects();
    }
    m_text->update();
    CViewColorTable* table = colorTable();
    // The palette belongs to the root view's table.
    CViewColorTable* rootTable = table ? table->rootTable() : nullptr;
    CDynamicPalette* palette = rootTable ? rootTable->palette() : nullptr;
    auto slotColor = [&](int32_t slot) -> CColor* {
        if (!table || !palette || slot >= table->colorNames().count()) return nullptr;
        CColor* c = table->getColor(slot);
        return c == palette->fallbackColor() ? nullptr : c;
    };
    if (table) table->update();
    m_hoverColor = slotColor(kSlotHover);
    m_selectColor = slotColor(kSlotSelect);
    m_selectTextColor = slotColor(kSlotSelectText);
    m_isDrawDisabledParent = isSelfOrAncestorDisabled();
    m_drawScale = windowScale();

    const CLayoutRect& clip = a->clipRect();
    const double ax = a->totalRect().x, ay = a->totalRect().y;
    const double clipTop = clip.y - ay;
    const int32_t lines = m_text->lineCount();
    int32_t first = 0;
    for (int32_t i = 0; i < lines; ++i)
        if (m_text->lineAt(i)->top <= clipTop) first = i;
    int32_t count = 0;
    while (first + count < lines && m_text->lineAt(first + count)->top < clipTop + clip.height) ++count;
    resizeLineDrawList(count);
    const double ayp = roundAway(ay);
    const int32_t selected = m_text->selectedParagraph();
    CDynList* list = m_dynList.resolve();
    for (int32_t n = 0; n < count; ++n) {
        const CTextLine* line = m_text->lineAt(first + n);
        CTextViewLineDraw& d = *m_lineDraws[n];
        d.top = line->top;
        d.isRule = false;
        d.inkTop = d.inkBottom = 0;
        const CTextParagraph& p = m_text->paragraph(line->paragraph);
        const double opacity = p.unavailable ? m_disabledOpacity : 1.0;
        d.hasArrow = m_arrowLayer && list && list->getChildList(m_listId, line->paragraph) != -1;
        double x = ax + line->x + m_textOffsetX;
        int32_t start = -1, stop = line->runs.count();
        double startX = 0;
        for (int32_t r = 0; r < line->runs.count(); ++r) {
            const CTextRun& run = line->runs[r];
            if (run.isRule) d.isRule = true;
            if (start < 0 && (x + run.advance >= clip.x || run.isRule)) {
                start = r;
                startX = x;
            }
            if (x >= clip.x + clip.width) {
                stop = r;
                break;
            }
            x += run.advance + (run.isSpace ? line->justifyExtra : 0);
        }
        if (start < 0) start = stop;
        d.runs.setCount(stop - start);
        CColor* lineTextColor = nullptr;
        double s = startX;
        for (int32_t r = start; r < stop; ++r) {
            const CTextRun& run = line->runs[r];
            CTextViewRunDraw& rd = d.runs[r - start];
            rd.left = s;
            rd.right = s + run.advance;
            const int32_t layers = run.image ? run.image->layerCount() : 0;
            rd.layerCount = layers < 8 ? layers : 8;
            rd.x = snapPixel(s);
            rd.y = snapPixel(run.offsetY + line->top + ayp + line->textShift);
            for (int32_t k = 0; k < rd.layerCount; ++k) {
                const CImageLayer* layer = run.image->layer(k);
                CColor* color = nullptr;
                if (line->paragraph == selected && (run.runColored || run.isChar) && m_selectTextColor) {
                    color = m_selectTextColor;
                    lineTextColor = color;
                } else if (run.colorNameIndex != -1 && run.colorNameIndex < p.colorNames.count()) {
                    if (palette) {
                        CString name = p.colorNames[run.colorNameIndex];
                        if (k != 0) {
                            name.append("[");
                            name.append(CString::fromInt(k));
                            name.append("]");
                        }
                        color = palette->getColor(name, 0.0);
                    }
                } else {
                    color = slotColor(kSlotText + int32_t(run.colorSelector));
                    if (run.colorSelector == 0) lineTextColor = color;
                }
                // Letters of a disabled view in the disabled text colour (images keep the ground's).
                prepareImageLayer(rd.layers[k], layer, color, run.isChar, 0, opacity);
            }
            rd.inkLeft = rd.inkRight = rd.x;
            for (int32_t k = 0; k < rd.layerCount; ++k)
                addLayerInk(run.image->layer(k), m_drawScale, rd.x, rd.y, rd.inkLeft, rd.inkRight, d.inkTop,
                            d.inkBottom);
            s += run.advance + (run.isSpace ? line->justifyExtra : 0);
        }
        if (d.hasArrow) {
            const double scale = m_drawScale, q = m_arrowLayer->invScale;
            d.arrowX =
                int32_t(roundAway(ax + a->totalRect().width -
                                  std::trunc((m_arrowLayer->width + m_arrowLayer->offsetX) * scale * q)));
            d.arrowY = int32_t(roundAway(
                (line->height - std::trunc((m_arrowLayer->height + m_arrowLayer->offsetY) * scale * q)) *
                    0.5 +
                line->top + ayp + line->textShift));
            prepareImageLayer(d.arrow, m_arrowLayer, lineTextColor ? lineTextColor : m_hoverColor, false, 0,
                              1.0);
            int32_t arrowLeft = d.arrowX, arrowRight = d.arrowX;
            addLayerInk(m_arrowLayer, scale, d.arrowX, d.arrowY, arrowLeft, arrowRight, d.inkTop,
                        d.inkBottom);
        }
    }
    placeRemoveGlyph(true);
    return true;
}

void CTextView::draw(CSectorMap::CTile* tile) {
    if (m_textClipRect >= drawRects().count()) return;
    CRasterRect clip;
    if (!clipDrawRectToCanvas(drawRects()[m_textClipRect], tile, clip)) return;
    // A selection is filled whenever a select colour is set, but not under a disabled parent.
    if (m_text && m_selectColor && !m_isDrawDisabledParent)
        fillDrawRect(tile, m_selectedRect, m_selectColor, 255);
    if (m_hoverColor) fillDrawRect(tile, m_hoverRect, m_hoverColor, 255);
    const CViewArea* a = area();
    if (!a) return;
    const int32_t tx = tile->windowRect.x, ty = tile->windowRect.y;
    const int32_t tileRight = tx + tile->windowRect.width, tileBottom = ty + tile->windowRect.height;
    const bool glyphShown = m_removeGlyphRect[2] > 0 && m_removeGlyphLayer;
    const double glyphLeft = m_removeGlyphRect[0] - 16 * m_drawScale;
    // Lines and runs are chosen by the pixels they paint, not by their boxes: a glyph reaching
    // out of its line or its advance is drawn whole in every tile it crosses.
    for (const CTextViewLineDraw* line : m_lineDraws) {
        const CTextViewLineDraw& d = *line;
        if (d.inkBottom <= ty || d.inkTop >= tileBottom) continue;
        for (int32_t r = 0; r < d.runs.count(); ++r) {
            const CTextViewRunDraw& rd = d.runs[r];
            if (rd.inkRight <= tx || rd.inkLeft >= tileRight) continue;
            if (glyphShown && rd.y > m_removeGlyphRect[1] &&
                rd.y < m_removeGlyphRect[1] + m_removeGlyphRect[3] && rd.x > glyphLeft)
                continue;
            for (int32_t k = 0; k < rd.layerCount; ++k)
                if (rd.layers[k]) tile->target->drawPreparedImage(*rd.layers[k], rd.x - tx, rd.y - ty, clip);
        }
        if (d.hasArrow && d.arrow)
            tile->target->drawPreparedImage(*d.arrow, d.arrowX - tx, d.arrowY - ty, clip);
    }
    if (m_isMarksPresent) {
        for (int32_t r : m_markRects) invertDrawRect(tile, r);
        invertDrawRect(tile, m_caretRect);
    }
    if (glyphShown)
        tile->target->drawPreparedImage(*m_removeGlyphLayer, m_removeGlyphRect[0] - tx,
                                        m_removeGlyphRect[1] - ty, clip);
}

} // namespace kel
