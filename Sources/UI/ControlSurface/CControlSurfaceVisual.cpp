/*
 * Turns the model's point records into placed points, hit records, segments, slider bars and
 * labels, and then into a list of draw commands. An area update settles the slider margins first,
 * then runs layoutPoints, then fits the hairline views to the bars, each step reading what the one
 * before left behind. prepareDraw repeats the layout if a rebuild was requested, and fills
 * m_commands in back-to-front order. draw replays that list without changing it, so whatever needs
 * the model, the selection or the colour table's prefix has to be settled during preparation.
 */
#include "UI/ControlSurface/CControlSurfaceVisual.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/Binding/CColorSwatch.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/Controls/CRuler.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define KEL_SOURCE "UI/Controls/CControlSurfaceVisual"

namespace kel {

namespace {
// The colour slot the image set's themed layers name: left empty, so that it resolves to the
// colour table's prefix, which the preparation sets to each piece's colour name.
constexpr int32_t kImageSlot = 7;

// Rounds halves symmetrically around zero: 2.5 gives floor(3.0) = 3 and -2.5 gives -floor(3.0) =
// -3, where a plain floor(v + 0.5) would take -2.5 to -2.
double halfAway(double v) {
    return v < 0 ? -std::floor(0.5 - v) : std::floor(v + 0.5);
}
// A position rounded to 1/128 of a pixel, half away from zero.
double toSubPixel(double v) {
    // For example 10.3 becomes 1318.4 steps, rounded to 1318, which is 10.296875.
    return halfAway(v * 128.0) / 128.0;
}
// A size in units as an attribute text.
CString unitsText(double units) {
    char text[40];
    // Seventeen significant digits let a double survive the trip through text, so equal sizes give
    // equal texts; the longest result is well below 40 characters.
    std::snprintf(text, sizeof text, "%.17g", units);
    return CString(text);
}
} // namespace

CError* CControlSurfaceVisual::init() {
    KEL_TRY_IN(CControlSurfaceBase::init(), getFullName());
    // A shared table is left alone, because emptying the slot would change the colours of its
    // other users; useColorName applies the same test.
    if (CViewColorTable* table = colorTable(); table && !isColorTableShared())
        table->setSlotName(kImageSlot, CString());
    // The four edge rects are reserved once and kept; prepareDraw moves them with setDrawRect
    // while a rubber band is shown.
    for (int32_t& index : m_edgeRects) index = addDrawRect();
    return nullptr;
}

CError* CControlSurfaceVisual::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CControlSurfaceBase::handleViewAreaUpdate(total, clip), getFullName());
    // In slider mode the layout places points with the plot origin and size set here, so this has
    // to come before layoutPoints. Rulers need new ranges only when those values changed.
    if (updateSliderMargins()) applyRulerRanges();
    // A layout that cannot place its points (no colour swatch yet) must not stop the window's
    // layout: it is logged and tried again at the next paint.
    if (CError* error = layoutPoints()) {
        // The error ends here: it is logged, destroyed and not passed on, and the rebuild request
        // makes prepareDraw run layoutPoints again.
        CError::log(error);
        CError::destroy(error);
        requestRebuild();
        return nullptr;
    }
    // Needs the bars that layoutPoints has just built. This is the one call that brings the
    // hairlines in step, so a layout started from prepareDraw or rebuildGeometry leaves them as
    // they are until the next area update.
    KEL_TRY_IN(updateHairlines(), getFullName());
    return nullptr;
}

std::vector<CView*> CControlSurfaceVisual::hairlineViews() const {
    std::vector<CView*> out;
    for (const CHairline& h : m_hairlines) out.push_back(h.view);
    return out;
}

// Hairline i belongs to m_bars[i] by index, not by point id. The list is first grown, then shrunk
// to the number of bars, and after that every remaining view is sized and placed anew, so a
// reordering of the bars needs no special handling.
CError* CControlSurfaceVisual::updateHairlines() {
    const size_t before = m_hairlines.size();
    const CString& tag = getAttrString("hairlines-tag");
    const double scale = area() ? area()->totalScale() : 1.0;
    // A bar's pit width, the same for every bar of the set's frame.
    auto pitWidth = [&](const CControlSurfaceSliderBar& bar) { return bar.pit[2]; };
    // The size of m_hairlines is also the index of the first bar without a view, and the push_back
    // at the end moves it on. With an empty tag no view is made, and the loops below then work on
    // whatever is already there.
    while (!tag.isEmpty() && m_hairlines.size() < m_bars.size()) {
        const CControlSurfaceSliderBar& bar = m_bars[m_hairlines.size()];
        CAttrMap attrs;
        attrs.findOrInsertCStr("min-max")->value.setText(getAttrString("min-max"));
        attrs.findOrInsertCStr("ruler-stepping")->value.setText(getAttrString("ruler-stepping"));
        // Bars are measured in pixels while the attribute is in units, hence the division: a pit
        // of 30 pixels at scale 1.5 is written as "20".
        attrs.findOrInsertCStr("width")->value.setText(unitsText(pitWidth(bar) / scale));
        CView* view = nullptr;
        KEL_TRY_IN(createChild(view, tag, CString("hairlines"), true, &attrs), getFullName());
        CHairline h;
        h.view = view;
        for (int32_t k = 0; k < 2; ++k) {
            // The model's list holds its targets through pointers, so the address stored in the
            // hairline stays valid when the list grows, and the removal below can find the target
            // by it.
            CTarget<CRuler*>& ruler = addRulerTarget();
            CString path = view->getFullName();
            path.append(k == 0 ? ".ruler1" : ".ruler2");
            ruler.init(this, path, CString::emptyString, nullptr, CString::emptyString);
            h.rulers[k] = &ruler;
        }
        m_hairlines.push_back(h);
    }
    while (m_hairlines.size() > m_bars.size()) {
        CHairline h = m_hairlines.back();
        m_hairlines.pop_back();
        // Both targets leave the model's list before the view is released, so applyRulerRanges no
        // longer resolves rulers of a view that is on its way out.
        for (CTarget<CRuler*>* ruler : h.rulers)
            m_rulers.erase(std::remove_if(m_rulers.begin(), m_rulers.end(),
                                          [ruler](const auto& held) { return held.get() == ruler; }),
                           m_rulers.end());
        // Its parent destroys it on the event bridge, after this layout pass.
        h.view->releaseBridged();
    }
    const CLayoutRect& a = appliedTotalRect();
    for (size_t i = 0; i < m_hairlines.size(); ++i) {
        // In range, because the loop above has cut the hairlines down to at most one per bar.
        const CControlSurfaceSliderBar& bar = m_bars[i];
        CView* view = m_hairlines[i].view;
        const CString width = unitsText(pitWidth(bar) / scale);
        // The attribute is written only when its text differs, so a layout that keeps the width
        // does not set it again.
        if (!(view->getAttrString("width") == width))
            KEL_TRY_IN(view->setAttr(CString("width"), width, true), getFullName());
        // The knob is in window pixels and the border is relative to this view: knob 150, pit
        // width 20 and view left edge 100 give a left border of 40.
        if (CViewArea* va = view->area()) va->setOuterBorderLeft(bar.knob[0] - pitWidth(bar) / 2 - a.x);
    }
    // Rulers attached in this pass have no range yet, and the caller sets ranges only when the
    // margins moved.
    if (m_hairlines.size() != before) applyRulerRanges();
    return nullptr;
}

// The start of a ruler is the plot's top or right edge. With origin 10 and size 200 a vertical
// ruler runs from 10 to 209 and a horizontal one from 209 to 10, the 1 taken off so that the range
// ends on the plot's last pixel. A target that does not resolve is passed over and gets its range
// at a later call.
void CControlSurfaceVisual::applyRulerRanges() {
    const CControlSurfaceHitMap& hits = hitMap();
    for (const auto& target : m_rulers) {
        CRuler* ruler = target->resolve();
        if (!ruler) continue;
        CRulerScale& scale = ruler->scale();
        if (ruler->isVertical()) {
            scale.startPosition = hits.plotOrigin[1];
            scale.endPosition = hits.plotOrigin[1] + hits.plotSize[1] - 1.0;
        } else {
            scale.startPosition = hits.plotOrigin[0] + hits.plotSize[0] - 1.0;
            scale.endPosition = hits.plotOrigin[0];
        }
        ruler->setExternalPositions(true);
        ruler->requestAreaUpdate();
    }
}

// Insets the plot by half a knob so that a knob at the end of its travel stays inside the area.
// Along the travel one point is enough for a margin; across it the layer needs two. For one
// vertical slider with a 40 by 20 frame in a 300 by 200 area the margins are 0 and 10 and the plot
// is 300 by 180; with two points they are 20 and 10 and the plot is 260 by 180.
bool CControlSurfaceVisual::updateSliderMargins() {
    CControlSurfaceHitMap& hits = mutableHitMap();
    const double old[4] = {hits.plotOrigin[0], hits.plotOrigin[1], hits.plotSize[0], hits.plotSize[1]};
    const CLayoutRect& area = appliedTotalRect();
    double margin[2] = {0.0, 0.0};
    if (getAttrBool("is-slider-mode") && layerCount() > 0) {
        double maxX = 0.0, maxY = 0.0;
        bool marginX = false, marginY = false;
        for (int32_t l = 0; l < layerCount(); ++l) {
            CControlSurfaceLayerSlot* slot = layer(l);
            if (!slot) continue;
            const int32_t frame = slot->vertical ? 100 : 200;
            double w = 0.0, h = 0.0;
            getImageSetFrameSize(frame, false, w, h, true);
            if (slot->vertical && slot->pointCount >= 2) marginX = true;
            if (!slot->vertical && slot->pointCount >= 2) marginY = true;
            // The frame size is the same for each point of a layer, so the loop matters chiefly
            // for a layer without points, which adds nothing to the maxima.
            for (int32_t p = 0; p < slot->pointCount; ++p) {
                if (w / 2 > maxX) {
                    maxX = w / 2;
                    if (!slot->vertical) marginX = true;
                }
                if (h / 2 > maxY) {
                    maxY = h / 2;
                    if (slot->vertical) marginY = true;
                }
            }
        }
        margin[0] = marginX ? maxX : 0.0;
        margin[1] = marginY ? maxY : 0.0;
    }
    hits.plotOrigin[0] = margin[0];
    hits.plotOrigin[1] = margin[1];
    // Keeps the plot size positive when the margins eat up the area: 30 pixels wide with margins
    // of 20 would give -10 and is held at 0.001.
    hits.plotSize[0] = std::max(0.001, area.width - 2 * margin[0]);
    hits.plotSize[1] = std::max(0.001, area.height - 2 * margin[1]);
    const double now[4] = {hits.plotOrigin[0], hits.plotOrigin[1], hits.plotSize[0], hits.plotSize[1]};
    // The tolerance is relative to the larger value, so rounding noise does not trigger a ruler
    // update; two zeros give 0 > 0 and count as unchanged.
    for (int k = 0; k < 4; ++k)
        if (std::fabs(now[k] - old[k]) > 1e-12 * std::max(std::fabs(now[k]), std::fabs(old[k]))) return true;
    return false;
}

// The result is a reference, so the empty id has to be a static that outlives the call.
const CPointId& CControlSurfaceVisual::sweepPoint() {
    static const CPointId none;
    return m_sweep && m_sweep->isRunning() ? m_sweep->currentSweepPoint() : none;
}

// Rebuilds everything from scratch. m_points and the model's pointHits are filled side by side, as
// are m_segments and the model's segments, so an index into one is valid for the other. An error
// in a layer returns at once, leaving the lists partly filled and the marks and labels not yet
// updated.
CError* CControlSurfaceVisual::layoutPoints() {
    const size_t barsBefore = m_bars.size();
    m_bars.clear();
    m_points.clear();
    m_segments.clear();
    CControlSurfaceHitMap& hits = mutableHitMap();
    hits.pointHits.clear();
    hits.segments.clear();
    const double scale = area() ? area()->totalScale() : 1.0;
    hits.pixelScale = scale;
    // Outside slider mode the plot covers the whole area. In slider mode the origin and size from
    // updateSliderMargins are kept.
    if (!getAttrBool("is-slider-mode")) {
        const CLayoutRect& a = appliedTotalRect();
        hits.plotOrigin[0] = hits.plotOrigin[1] = 0.0;
        hits.plotSize[0] = std::max(0.001, a.width);
        hits.plotSize[1] = std::max(0.001, a.height);
    }
    // Layers go from last to first because commands are queued in the order of m_points: layer 0
    // comes last and is painted on top.
    for (int32_t l = layerCount() - 1; l >= 0; --l) KEL_TRY_IN(layoutLayer(l, scale), getFullName());
    placeSliderMarks();
    KEL_TRY_IN(layoutLabels(), getFullName());
    // Sent after marks and labels are placed, so a receiver finds finished lists. A failing
    // receiver is logged and does not fail the layout.
    if (m_bars.size() != barsBefore) {
        logAndDrop(sendEventNoArgs(CString("slider-count-changed"), false));
    }
    postUpdateExportedReadouts();
    return nullptr;
}

// Walks the layer's points in their sorted order and, for each one present, adds a drawn point and
// its hit record, plus a bar for an editable slider and a segment to the following point where the
// layer drags segments.
CError* CControlSurfaceVisual::layoutLayer(int32_t index, double scale) {
    CControlSurfaceLayerSlot* slot = layer(index);
    if (!slot) return nullptr;
    // A layer with nothing to draw needs no colours (the definitions may declare the swatch
    // after the surface, which lays out before it exists).
    if (!slot->visible || slot->pointsHidden || slot->order.empty()) return nullptr;
    // The layer's own swatch wins; the surface's swatch is the fallback when the layer has none or
    // it does not resolve.
    CColorSwatch* swatch = slot->colorSwatch.owner() ? slot->colorSwatch.resolve() : nullptr;
    if (!swatch && m_colorSwatch.owner()) swatch = m_colorSwatch.resolve();
    if (!swatch)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Unable to locate color swatch"));
    const bool slider = getAttrBool("is-slider-mode");
    const CLayoutRect& area = appliedTotalRect();
    CControlSurfaceHitMap& hits = mutableHitMap();
    const bool hasMode = slot->params[CControlSurfaceLayerSlot::kFilterMode] != nullptr;
    const size_t n = slot->order.size();
    for (size_t k = 0; k < n; ++k) {
        const CPointId id{index, slot->order[k]};
        CControlSurfacePoint* p = slot->pointAt(id.point);
        if (!p) continue;
        CControlSurfaceDrawnPoint d;
        d.id = id;
        // A frame below 10 therefore means kind 0 outside slider mode, which prepareDraw relies on
        // when it picks the highlighted and edge variants. Kind 3 starts at 30.
        d.frameBase = slider ? (slot->vertical ? 100 : 200) : p->kind * 10;
        double w = 0.0, h = 0.0;
        getImageSetFrameSize(d.frameBase, false, w, h, true);
        // These factors shape only the hit rectangle, not the picture, and they multiply: a 20
        // pixel frame of kind 3 goes to 17 and then to 11.9, and as an edge point to 15.47. A
        // slider knob is narrowed only across its travel.
        if (!slider) {
            w *= 0.85;
            h *= 0.85;
        } else if (slot->vertical) {
            w *= 0.65;
        } else {
            h *= 0.65;
        }
        if (p->kind == 3) {
            w *= 0.7;
            h *= 0.7;
        }
        const double storedY = modelState().gluedValid ? p->curveY : p->paramY;
        // The small tolerance keeps a point stored at 0 or 1 with a rounding error from counting
        // as outside; prepareDraw draws points outside at half opacity.
        d.inRange = p->paramX > -0.00001 && p->paramX < 1.00001 && storedY > -0.00001 && storedY < 1.00001;
        // A layer with a single point meets both conditions, and the point is enlarged once.
        if (m_isSimpleXYMode && (k == 0 || k + 1 == n)) {
            d.edge = true;
            w *= 1.3;
            h *= 1.3;
        }
        // Clamping holds a point with an outlying value at the plot's border, where it can still
        // be seen and grabbed.
        const double x = std::clamp(p->paramX, 0.0, 1.0);
        const double y = std::clamp(storedY, 0.0, 1.0);
        // The width less 1 puts x = 1 on the last pixel column: with origin 0 and width 201, 0.5
        // lands on 100 and 1 on 200. The vertical axis is flipped, so y = 0.25 in a plot 200 high
        // gives 150.
        double px = x * (hits.plotSize[0] - 1) + hits.plotOrigin[0];
        double py = (1 - y) * hits.plotSize[1] + hits.plotOrigin[1];
        if (p->kind == 3) {
            d.anchorLine = true;
            // An anchor with a fixed height ignores its stored value and sits 15 units above the
            // plot's bottom, which is 30 pixels at scale 2.
            if (p->fixedY) py = hits.plotOrigin[1] + hits.plotSize[1] - 15 * scale;
        }
        d.colorName = swatch->colorName(p->colorIndex);
        // The off flag also keeps the point from being tinted in prepareDraw, so it stays in
        // colour 0 even with colorized bands.
        if (hasMode && getPointFilterMode(id) == 0) {
            d.colorName = swatch->colorName(0);
            d.off = true;
        }
        // Hit rectangles keep the fraction of a pixel while the drawn centre is a whole window
        // pixel: with the area at 100, a position of 50.5 is drawn at 151.
        const double sx = toSubPixel(px), sy = toSubPixel(py);
        d.screen[0] = int32_t(halfAway(area.x + sx));
        d.screen[1] = int32_t(halfAway(area.y + sy));
        if (slider && slot->editable) {
            CControlSurfaceSliderBar bar;
            bar.id = id;
            bar.frameBase = d.frameBase;
            bar.knob[0] = d.screen[0];
            bar.knob[1] = d.screen[1];
            double w2 = 0, h2 = 0, w4 = 0, h4 = 0;
            // Frames 2 and 4 above the base are the pit's two ends, each drawn centred on an end
            // of the plot, so half of each reaches into it.
            getImageSetFrameSize(d.frameBase + 2, false, w2, h2, true);
            getImageSetFrameSize(d.frameBase + 4, false, w4, h4, true);
            if (slot->vertical) {
                // Forces an even width, so half of it is a whole number of pixels when the
                // hairline is centred on the knob: 13 becomes 2 * 7 = 14.
                const double pitW = 2 * halfAway(w2 / 2);
                bar.pit[0] = sx - w2 / 2, bar.pit[1] = hits.plotOrigin[1], bar.pit[2] = pitW,
                bar.pit[3] = hits.plotSize[1];
                const int32_t top = int32_t(halfAway(area.y + hits.plotOrigin[1]));
                bar.nearEnd[0] = d.screen[0], bar.nearEnd[1] = top;
                bar.farEnd[0] = d.screen[0],
                bar.farEnd[1] = int32_t(halfAway(area.y + hits.plotOrigin[1] + hits.plotSize[1]));
                // The middle spans the gap between the inner edges of the two end pieces and is
                // not limited across the bar. In a plot 200 high with ends of 20 and 30 it starts
                // 10 below the plot's top and is 175 long, stopping 15 short of the bottom.
                bar.middle[0] = 0, bar.middle[1] = hits.plotOrigin[1] + h2 / 2, bar.middle[2] = area.width,
                bar.middle[3] = hits.plotSize[1] - (h2 + h4) / 2;
            } else {
                const double pitH = 2 * halfAway(h2 / 2);
                bar.pit[0] = hits.plotOrigin[0], bar.pit[1] = sy - h2 / 2, bar.pit[2] = hits.plotSize[0],
                bar.pit[3] = pitH;
                const int32_t left = int32_t(halfAway(area.x + hits.plotOrigin[0]));
                bar.nearEnd[0] = left, bar.nearEnd[1] = d.screen[1];
                bar.farEnd[0] = int32_t(halfAway(area.x + hits.plotOrigin[0] + hits.plotSize[0])),
                bar.farEnd[1] = d.screen[1];
                bar.middle[0] = hits.plotOrigin[0] + w2 / 2, bar.middle[1] = 0,
                bar.middle[2] = hits.plotSize[0] - (w2 + w4) / 2, bar.middle[3] = area.height;
            }
            m_bars.push_back(bar);
        }
        d.hit[0] = sx - w / 2, d.hit[1] = sy - h / 2, d.hit[2] = w, d.hit[3] = h;
        d.position[0] = px, d.position[1] = py;
        // Taken before the push, so it is the index this point's hit record is about to get.
        const int32_t hitIndex = int32_t(hits.pointHits.size());
        CPointHit hit;
        // The hit record keeps the whole record in window pixels, as the searches expect.
        hit.x = area.x + px, hit.y = area.y + py, hit.id = id;
        hit.left = area.x + d.hit[0], hit.top = area.y + d.hit[1], hit.width = w, hit.height = h;
        hits.pointHits.push_back(hit);
        m_points.push_back(d);
        if (slot->dragSegments && k + 1 < n) {
            const CPointId next{index, slot->order[k + 1]};
            CControlSurfacePoint* q = slot->pointAt(next.point);
            // A missing point gets no hit record of its own, so hitIndex + 1 would not name it;
            // the segment is left out.
            if (!q) continue;
            CControlSurfaceSegment s;
            s.colorSlot = slot->editable ? 2 : 3;
            s.from = id, s.to = next;
            // Segment ends are not clamped as the points are, so a line to an outlying value keeps
            // its slope: paramY 1.2 in a plot 100 high ends 20 pixels above the plot's top, while
            // the point is held at the border.
            s.line[0] = p->paramX * (hits.plotSize[0] - 1) + area.x + hits.plotOrigin[0];
            s.line[1] = (1 - p->paramY) * hits.plotSize[1] + area.y + hits.plotOrigin[1];
            s.line[2] = q->paramX * (hits.plotSize[0] - 1) + area.x + hits.plotOrigin[0];
            s.line[3] = (1 - q->paramY) * hits.plotSize[1] + area.y + hits.plotOrigin[1];
            m_segments.push_back(s);
            // The next point's hit record follows this one in the same layer.
            hits.segments.emplace_back(hitIndex, hitIndex + 1);
        }
    }
    return nullptr;
}

// Runs after all layers are laid out, since it looks up each mark's point in the finished m_bars
// and m_points. Outside slider mode it only empties the slider rectangles.
void CControlSurfaceVisual::placeSliderMarks() {
    CControlSurfaceHitMap& hits = mutableHitMap();
    hits.sliderRects.clear();
    if (!getAttrBool("is-slider-mode")) return;
    for (const CControlSurfaceSliderBar& bar : m_bars) hits.sliderRects.push_back(bar.pit[2]);
    // The marks are rebuilt when their number no longer fits the hit records; from there on they
    // are matched by point id, so their order does not matter.
    if (hover().sliderItems.size() != hits.pointHits.size()) updateSliderMarks();
    // A mark is hovered over its whole bar; a point without a bar (a layer that is not editable)
    // only over its knob.
    for (size_t i = 0; i < hover().sliderItems.size(); ++i) {
        const CPointId& id = hover().sliderItems[i].id;
        // Points into m_bars or m_points, neither of which changes during the loop, and stays null
        // when the mark's point has neither a bar nor a drawn point.
        const double* rect = nullptr;
        for (const CControlSurfaceSliderBar& bar : m_bars)
            if (bar.id == id) rect = bar.pit;
        if (!rect)
            for (const CControlSurfaceDrawnPoint& d : m_points)
                if (d.id == id) rect = d.hit;
        setSliderMarkRect(i, rect);
    }
}

// Label views form a pool that grows to the number of points and does not shrink; view i shows
// m_points[i], and those beyond the points or with an empty text are hidden. The texts are stored
// in the points even when no numbers are shown.
CError* CControlSurfaceVisual::layoutLabels() {
    for (CControlSurfaceDrawnPoint& d : m_points) d.label = getPointLabel(d.id);
    if (m_maxPointNumberShown <= 0) return nullptr;
    const CString& tag = getAttrString("point-num-tag");
    if (!tag.isEmpty()) {
        while (m_labels.size() < m_points.size()) {
            CView* label = nullptr;
            KEL_TRY_IN(createChild(label, tag, CString("point-num"), true, nullptr), getFullName());
            m_labels.push_back(label);
        }
    }
    const CLayoutRect& area = appliedTotalRect();
    for (size_t i = 0; i < m_labels.size(); ++i) {
        CView* label = m_labels[i];
        if (!label) continue;
        if (i < m_points.size() && !m_points[i].label.isEmpty()) {
            KEL_TRY_IN(label->setAttr(CString("title"), m_points[i].label, true), getFullName());
            KEL_TRY_IN(label->setAttrInt(CString("is-hidden"), 0, true), getFullName());
            if (CViewArea* a = label->area()) {
                a->setOuterBorderLeft(m_points[i].screen[0] - area.x);
                a->setOuterBorderTop(m_points[i].screen[1] - area.y);
            }
        } else {
            KEL_TRY_IN(label->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        }
    }
    return nullptr;
}

CView* CControlSurfaceVisual::labelView(int32_t i) const {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    return i >= 0 && size_t(i) < m_labels.size() ? m_labels[size_t(i)] : nullptr;
}

// During a selecting band a point inside it is judged by its layer: an inactive layer gives false,
// a layer that is not editable gives true only for a point already selected. Points outside the
// band, and those under a zoom rectangle, fall back to the plain selection.
bool CControlSurfaceVisual::isPointHighlighted(const CControlSurfaceDrawnPoint& point) {
    if (point.id == modelState().currentPoint) return true;
    const bool selected = m_selection && m_selection->contains(point.id);
    // While a selecting rubber band is drawn, the points it would select at the release.
    if (drawState().rubberBand && !drawState().zoomRect) {
        if (isInSelectionArea(point.position[0], point.position[1])) {
            const CControlSurfaceLayerSlot* slot = layer(point.id.layer);
            return slot && !slot->inactive && (slot->editable || selected);
        }
    }
    return selected;
}

// Rects are reserved on first use and then kept for the index, so repeated layouts do not use up
// new ones; -1 marks an index that has had no anchor so far.
int32_t CControlSurfaceVisual::anchorRect(size_t i) {
    if (m_anchorRects.size() <= i) m_anchorRects.resize(i + 1, -1);
    if (m_anchorRects[i] < 0) m_anchorRects[i] = addDrawRect();
    return m_anchorRects[i];
}

// Has to run before addImageCommand, which prepares the frame's layers at once and so takes the
// colours of the prefix in force at that moment. With a shared table the call does nothing.
void CControlSurfaceVisual::useColorName(const CString& name) {
    CViewColorTable* table = colorTable();
    if (!table || isColorTableShared()) return;
    table->setPrefix(name);
    table->update();
}

// The result points into the record, which must therefore stay in place while the tint is in use.
// The hue is held within 0 to 1.
const CColor* CControlSurfaceVisual::colorizedTint(CColorizedColor& record, double hue) {
    CViewColorTable* table = colorTable();
    const CColor* base = table ? table->getSlotColor(6) : nullptr;
    double rgb[3];
    hueToRGB(std::clamp(hue, 0.0, 1.0), rgb[0], rgb[1], rgb[2]);
    colorizeColor(record, rgb, base, true);
    return &record.color;
}

void CControlSurfaceVisual::addImageCommand(int32_t frame, int32_t x, int32_t y, const CString& name,
                                            double opacity, const CColor* tint, int32_t drawRect, bool tileH,
                                            bool tileV) {
    m_commands.emplace_back();
    CControlSurfaceDrawCommand& c = m_commands.back();
    c.kind = CControlSurfaceDrawCommand::kImage;
    c.frame = frame;
    c.x = x, c.y = y;
    c.colorName = name;
    c.opacity = opacity;
    c.drawRect = drawRect;
    c.tileH = tileH, c.tileV = tileV;
    // A tiled piece starts at its top-left corner; without tiling the position means the frame's
    // centre, which draw turns into a corner.
    c.centred = !tileH && !tileV;
    prepareImageSetFrame(c.image, frame, false, 0, tint, opacity);
}

// Stores just the slot number; the colour is looked up in draw, unlike a polyline's, which is
// resolved when queued.
void CControlSurfaceVisual::addFillCommand(int32_t drawRect, int32_t slot) {
    m_commands.emplace_back();
    CControlSurfaceDrawCommand& c = m_commands.back();
    c.kind = CControlSurfaceDrawCommand::kFill;
    c.drawRect = drawRect;
    c.colorSlot = slot;
}

void CControlSurfaceVisual::addPolylineCommand(const double* points, int32_t count, double brushWidth,
                                               int32_t slot, double opacity) {
    m_commands.emplace_back();
    CControlSurfaceDrawCommand& c = m_commands.back();
    c.kind = CControlSurfaceDrawCommand::kPolyline;
    c.colorSlot = slot;
    c.opacity = opacity;
    c.brushWidth = brushWidth;
    // Count is in points of two coordinates each. The path refers to this copy, not to the
    // caller's array, so a local array may be passed, but the copy must not be resized afterwards.
    c.points.assign(points, points + 2 * count);
    CViewColorTable* table = colorTable();
    c.path.points = c.points.data();
    c.path.count = count;
    c.path.color = table ? table->getSlotColor(slot) : nullptr;
    c.path.opacity = opacity;
    c.path.brush = &CBrushCache::getBrush(brushWidth);
    initPathFill(c.path, false, false, false, 0, 1.0, 1.0, 1.0);
}

// The order matters: a requested layout first, then the selection and its pending band, because
// the highlights worked out below depend on both.
bool CControlSurfaceVisual::prepareDraw() {
    if (takeRebuildRequest()) {
        logAndDrop(layoutPoints());
    }
    logAndDrop(switchSelection());
    if (CControlSurfaceSelection* s = selection()) s->applyPendingBand();
    (void)CControlSurfaceBase::prepareDraw();
    // Cleared ahead of the early returns, so a result of false also leaves no commands from the
    // previous paint.
    m_commands.clear();

    const bool slider = getAttrBool("is-slider-mode");
    const bool crosshair = getAttrBool("is-crosshair-shown");
    const CControlSurfaceHitMap& hits = hitMap();
    if (!slider && !drawState().rubberBand && m_segments.empty() && !m_isSimpleXYMode && m_points.empty() &&
        !crosshair)
        return false;
    if (m_isSimpleXYMode && m_sweep && m_sweep->isRunning()) return false;
    const bool bandHiding = getAttrBool("is-band-hiding-enabled");
    // While a point is dragged with band hiding on, only highlighted points are drawn.
    const bool hideOthers = bandHiding && drawState().pointDrag && !drawState().rubberBand;
    const double scale = area() ? area()->totalScale() : 1.0;
    const CLayoutRect& area = appliedTotalRect();
    CViewColorTable* table = colorTable();
    // A copy, since useColorName changes the prefix many times below. It is put back at the end,
    // so a return added in between would leave the table on the last name used.
    const CString remembered = table ? table->prefix() : CString();

    if (slider) {
        useColorName(CString("CSSliderBarPit"));
        while (m_barRects.size() < m_bars.size()) m_barRects.push_back(addDrawRect());
        for (size_t i = 0; i < m_bars.size(); ++i) {
            const CControlSurfaceSliderBar& bar = m_bars[i];
            setDrawRect(m_barRects[i], bar.middle[0], bar.middle[1], bar.middle[2], bar.middle[3]);
            addImageCommand(bar.frameBase + 2, bar.nearEnd[0], bar.nearEnd[1], CString("CSSliderBarPit"), 1.0,
                            nullptr, 1, false, false);
            // The middle piece is placed at the pit's first end like the end piece, and its own
            // draw rect confines it to the gap between the two ends.
            addImageCommand(bar.frameBase + 3, bar.nearEnd[0], bar.nearEnd[1], CString("CSSliderBarPit"), 1.0,
                            nullptr, m_barRects[i], false, false);
            addImageCommand(bar.frameBase + 4, bar.farEnd[0], bar.farEnd[1], CString("CSSliderBarPit"), 1.0,
                            nullptr, 1, false, false);
        }
    } else {
        // The surface's draw rects: 0 the rubber band, 1 and 2 the vertical and horizontal
        // crosshair lines, which the cursor readout places.
        if (crosshair && !gesture().rightButtonHeld) {
            addFillCommand(m_drawRects[1], 4);
            addFillCommand(m_drawRects[2], 4);
        }
        if (m_isDrawSegments) {
            for (size_t i = 0; i < m_segments.size(); ++i) {
                // The hovered index counts the model's segments, which layoutLayer filled in step
                // with m_segments; a stale hover is not shown.
                const bool hovered = int32_t(i) == hover().hoveredSegment && !drawState().hoveredSegmentStale;
                const double width = (hovered ? m_brushSizeHoveredSegment : m_brushSizeSegment) * scale;
                addPolylineCommand(m_segments[i].line, 2, width, m_segments[i].colorSlot, 1.0);
            }
        }
        CControlSurfaceLayerSlot* current = layer(modelState().currentLayer);
        if (m_isSimpleXYMode && m_segments.empty() && current &&
            current->params[CControlSurfaceLayerSlot::kXY]) {
            // Without segments to show, simple-xy mode gets a level line at half the plot's
            // height, running to the last pixel column.
            const double y = area.y + hits.plotOrigin[1] + hits.plotSize[1] / 2;
            const double line[4] = {area.x + hits.plotOrigin[0], y,
                                    area.x + hits.plotOrigin[0] + hits.plotSize[0] - 1, y};
            addPolylineCommand(line, 2, m_brushSizeHorizonSegment * scale, 2, 1.0);
        }
    }

    // The rubber band's fill goes under the points: drawn over them it would hide the very bands
    // it is selecting, with their highlight.
    if (!slider && drawState().rubberBand) {
        // The area's width and height carry the direction of the drag: x 120 with width -40
        // becomes a rect from 80, 40 wide.
        const double* r = drawState().selectionArea;
        setDrawRect(m_drawRects[0], std::min(r[0], r[0] + r[2]), std::min(r[1], r[1] + r[3]), std::fabs(r[2]),
                    std::fabs(r[3]));
        addFillCommand(m_drawRects[0], 0);
    }

    // The points, with the anchor line under each anchor.
    const bool colorized = isColorizedBands() && area.width > 0;
    // Grown before the loop, because the tints point into these records and a resize between
    // points would move them.
    if (m_colorCache.size() < m_points.size()) m_colorCache.resize(m_points.size());
    std::vector<char> highlighted(m_points.size(), 0);
    // Worked out once for all points, since the hiding, the frame choice and the selection lines
    // must agree on it.
    for (size_t i = 0; i < m_points.size(); ++i) highlighted[i] = isPointHighlighted(m_points[i]);
    // Shared by the point pass and the line pass, so that a point left out of the first gets no
    // selection line in the second.
    auto skipped = [&](size_t i) {
        const CControlSurfaceDrawnPoint& d = m_points[i];
        return d.id == sweepPoint() || (hideOthers && !highlighted[i]);
    };
    for (size_t i = 0; i < m_points.size(); ++i) {
        if (skipped(i)) continue;
        const CControlSurfaceDrawnPoint& d = m_points[i];
        const CControlSurfaceLayerSlot* slot = layer(d.id.layer);
        if (!slot) continue;
        // Queued ahead of the point's own image, which is then painted over the line.
        if (d.anchorLine) {
            const int32_t rect = anchorRect(i);
            setDrawRect(rect, d.screen[0] - area.x, 0, 1, area.height);
            addFillCommand(rect, 5);
        }
        const bool hover = isHovered(d.id);
        CString name = d.colorName;
        if (hover) name.append("_Hover");
        // The reductions multiply: a point out of range in an inactive layer is drawn at 0.25 *
        // 0.5 = 0.125.
        double opacity = slot->inactive ? 0.25 : 1.0;
        if (!slider && !d.inRange) opacity *= 0.5;
        const CColor* tint = nullptr;
        // The hue follows the horizontal position: 75 pixels into an area 300 wide gives 0.25.
        // Each point has a cache record of its own.
        if (colorized && !d.off) tint = colorizedTint(m_colorCache[i], (d.screen[0] - area.x) / area.width);
        if (slider) {
            const bool selected = m_selection && m_selection->contains(d.id);
            if (!selected && !getAttrBool("ui-style-shadow-hidden")) {
                useColorName(CString("Shadow"));
                addImageCommand(d.frameBase + 5, d.screen[0], d.screen[1], CString("Shadow"), opacity,
                                nullptr, 1, false, false);
            }
            useColorName(name);
            addImageCommand(d.frameBase + (selected ? 1 : 0), d.screen[0], d.screen[1], name, opacity, tint,
                            1, false, false);
        } else {
            int32_t frame = d.frameBase;
            // Only kind 0 has these variants. A highlighted point under band hiding takes frame
            // 300 even if it is an edge point; other edge points take 400.
            if (frame < 10 && bandHiding && highlighted[i])
                frame += 300;
            else if (frame < 10 && d.edge)
                frame += 400;
            useColorName(name);
            addImageCommand(frame, d.screen[0], d.screen[1], name, opacity, tint, 1, false, false);
        }
    }

    // The add-band marker.
    if (m_isSnapAddBand && (hover().addBandMarker[0] != 0.0 || hover().addBandMarker[1] != 0.0)) {
        // A marker at exactly 0, 0 counts as absent. Other values are plot fractions, mapped as
        // layoutLayer maps a point.
        const int32_t x = int32_t(
            halfAway(hover().addBandMarker[0] * (hits.plotSize[0] - 1) + hits.plotOrigin[0] + area.x));
        const int32_t y = int32_t(
            halfAway((1 - hover().addBandMarker[1]) * hits.plotSize[1] + hits.plotOrigin[1] + area.y));
        // Uses a record apart from m_colorCache, so the points' tints stay untouched.
        const CColor* tint = colorized ? colorizedTint(m_previewColor, hover().addBandMarker[0]) : nullptr;
        useColorName(CString("CSPoint"));
        addImageCommand(0, x, y, CString("CSPoint"), 0.5, tint, 1, false, false);
    }

    if (!slider) {
        // Selection lines of the highlighted points.
        const CString lineName("CSSelectLine");
        useColorName(lineName);
        if (!hideOthers) {
            for (size_t i = 0; i < m_points.size(); ++i) {
                if (skipped(i) || !highlighted[i]) continue;
                const CControlSurfaceDrawnPoint& d = m_points[i];
                // A selected kind 0 point gets frame 10 at half opacity, the current one frame 20
                // at full. A current kind 3 point goes from 30 to 40 and then to 70. Frames 10 to
                // 29 then move up by 300 under band hiding or by 400 for an edge point, so a
                // selected edge point ends at 410.
                int32_t frame = d.frameBase + 10;
                double opacity = 0.5;
                if (d.id == modelState().currentPoint) {
                    frame = d.frameBase < 10 ? d.frameBase + 20 : d.frameBase + 10;
                    if (frame >= 40 && frame < 50) frame += 30;
                    opacity = 1.0;
                }
                if (frame >= 10 && frame < 30) {
                    if (bandHiding)
                        frame += 300;
                    else if (d.edge)
                        frame += 400;
                }
                addImageCommand(frame, d.screen[0], d.screen[1], lineName, opacity, nullptr, 1, false, false);
            }
        }
        if (drawState().rubberBand) {
            const double* r = drawState().selectionArea;
            const double x0 = std::min(r[0], r[0] + r[2]), y0 = std::min(r[1], r[1] + r[3]);
            const double w = std::fabs(r[2]), h = std::fabs(r[3]);
            double fw = 0, fh = 0, gw = 0, gh = 0; // the edges' frame sizes
            getImageSetFrameSize(50, false, fw, fh, true);
            getImageSetFrameSize(60, false, gw, gh, true);
            const int32_t left = int32_t(halfAway(area.x + x0)), top = int32_t(halfAway(area.y + y0));
            const int32_t right = int32_t(halfAway(area.x + x0 + w)),
                          bottom = int32_t(halfAway(area.y + y0 + h));
            // Draw rects are relative to the view while image positions are window pixels, so the
            // same band is computed both ways. Frame 50's height and frame 60's width set the
            // thickness of the edges.
            setDrawRect(m_edgeRects[0], x0, y0, w, fh);
            setDrawRect(m_edgeRects[1], x0, y0 + h - fh, w, fh);
            setDrawRect(m_edgeRects[2], x0, y0, gw, h);
            setDrawRect(m_edgeRects[3], x0 + w - gw, y0, gw, h);
            // The edges are tiled from the band's corners inwards.
            addImageCommand(50, left, top, lineName, 1.0, nullptr, m_edgeRects[0], true, false);
            // Tiles start at the top-left corner, so the bottom edge begins one thickness higher:
            // bottom 300 with a frame 2 high starts at 298.
            addImageCommand(50, left, bottom - int32_t(halfAway(fh)), lineName, 1.0, nullptr, m_edgeRects[1],
                            true, false);
            addImageCommand(60, left, top, lineName, 1.0, nullptr, m_edgeRects[2], false, true);
            addImageCommand(60, right - int32_t(halfAway(gw)), top, lineName, 1.0, nullptr, m_edgeRects[3],
                            false, true);
        } else {
            // Without a band the fill's rect is emptied, so it does not keep the last band's
            // place; the edge rects are used by no command then.
            clearDrawRect(m_drawRects[0]);
        }
    }
    useColorName(remembered);
    return true;
}

// The order of the commands is the painting order. The colour lookup for fills happens here for
// each tile, and a slot without a colour draws nothing.
void CControlSurfaceVisual::draw(CSectorMap::CTile* tile) {
    for (const CControlSurfaceDrawCommand& c : m_commands) {
        switch (c.kind) {
        case CControlSurfaceDrawCommand::kImage:
            // Half the size is rounded before it is subtracted, keeping the corner on a whole
            // pixel: a frame 21 wide centred on 100 starts at 89.
            if (c.centred)
                drawImageLayers(tile, c.image, c.x - int32_t(halfAway(c.image.width / 2.0)),
                                c.y - int32_t(halfAway(c.image.height / 2.0)), c.drawRect, false, false);
            else
                drawImageLayers(tile, c.image, c.x, c.y, c.drawRect, c.tileH, c.tileV);
            break;
        case CControlSurfaceDrawCommand::kPolyline:
            fillPath(tile, c.path);
            break;
        case CControlSurfaceDrawCommand::kFill:
            if (CColor* color = drawSlotColor(tile, c.colorSlot)) fillDrawRect(tile, c.drawRect, color, 255);
            break;
        }
    }
}

} // namespace kel
