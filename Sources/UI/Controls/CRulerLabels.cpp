// The label layer of the ruler: captions or readout views placed on the ticks, the two end
// readouts shown while the ruler is hovered or one of their edit boxes is open, and the hint
// built from channel labels. Main thread only.
#include "UI/Controls/CRuler.h"

#include "Core/Base/KelMath.h"
#include "Core/Objects/CAttrValue.h"
#include "Other/CFontObject.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CRulerLabels"

namespace kel {

namespace {

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where a plain floor(v
// + 0.5) would give -2.
double labelRound(double v) {
    return v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// The tolerance grows with the size of the two values. Two exact zeros match because the
// comparison includes equality.
bool samePosition(double a, double b) {
    return std::fabs(a - b) <= kDoubleEpsilon * (std::fabs(a) + std::fabs(b));
}

// The long form of a label written "long;short" (the whole text without ';').
CString longForm(const CString& text) {
    const int32_t at = text.find(";");
    return at < 0 ? text : CString::substring(text, 0, at);
}

// The part after the first ';', so "Left;L" gives "L". A text without ';' serves as both forms.
CString shortForm(const CString& text) {
    const int32_t at = text.find(";");
    return at < 0 ? text : CString::substring(text, at + 1);
}

// The union of label boxes; a box with a side below 1e-5 does not count.
struct CLabelBounds {
    bool isSet = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y, double w, double h) {
        if (w < 1e-5 || h < 1e-5) return;
        // The first counted box sets the corners outright; merging it with the initial zeros would
        // stretch the union to the origin. If no box counts, all corners stay 0.
        if (!isSet) {
            x0 = x, y0 = y, x1 = x + w, y1 = y + h;
            isSet = true;
            return;
        }
        x0 = std::fmin(x0, x), y0 = std::fmin(y0, y);
        x1 = std::fmax(x1, x + w), y1 = std::fmax(y1, y + h);
    }
};
} // namespace

// One decision for the whole ruler: a single long form that does not fit makes layoutLabels use
// the short form of every label that has one. Texts without ';' are tested too, so they can also
// force the short forms.
bool CRuler::useLongForms() const {
    if (!m_isUseInChannelLabels || !m_font) return false;
    const double ws = m_scale.windowScale;
    // labelSize runs along the ruler and m_rulerSize across it, so the two swap roles between
    // width and height when the ruler is vertical.
    const double boxWidth = m_isVertical ? ws * m_rulerSize : ws * m_scale.labelSize;
    CCaptionText measurer;
    measurer.font = m_font;
    measurer.scale = ws;
    for (const CRulerLabel& label : m_scale.labels) {
        const CString text = longForm(label.text);
        // Empty and one-character texts count as fitting and are not measured. On a vertical
        // ruler, the first longer text ends the test with false.
        if (text.length() < 2) continue;
        if (m_isVertical) return false;
        measurer.text = text;
        double width = 0, height = 0;
        measurer.measure(width, height, false);
        if (width > boxWidth) return false;
    }
    return true;
}

// Hides a label without removing its view, so indices keep matching m_scale.labels. A readout
// turns transparent and a caption loses its text; an index outside the list does nothing.
CError* CRuler::hideLabel(int32_t index, bool isReadout) {
    if (isReadout) {
        if (size_t(index) < m_labelReadouts.size()) m_labelReadouts[size_t(index)]->setOpacity(0.0);
        return nullptr;
    }
    if (CRulerArea* labelArea = m_labelArea.resolve())
        if (CCaptionText* caption = labelArea->caption(index)) caption->text = CString();
    return nullptr;
}

CError* CRuler::showEndReadout(CView* frame, bool shown) {
    // Through the attribute, so that what the frame's "opacity" reads is what the user sees.
    if (frame->opacity() == (shown ? 1.0 : 0.0)) return nullptr;
    KEL_TRY_IN(frame->setAttr(CString("opacity"), CString(shown ? "1.0" : "0.0"), true), getFullName());
    return nullptr;
}

// Runs on a scale whose ticks and labels are already built. It first matches the number of label
// views to the labels, then places each label in one pass, and in that pass also finds the labels
// on the two scale ends, which position the end readouts. Opacity of the end readouts and the size
// of the label area are set after the loop, when all labels are known.
CError* CRuler::layoutLabels(const CLayoutRect& full, const CLayoutRect& visible) {
    const std::vector<CRulerLabel>& labels = m_scale.labels;
    const int32_t count = int32_t(labels.size());
    const double ws = m_scale.windowScale;
    const bool isReadout = m_isLabelReadout;

    // The label views: one per label, kept between rebuilds.
    CRulerArea* labelArea = nullptr;
    if (isReadout) {
        // Surplus readouts are kept transparent and used again when the label count grows.
        for (size_t i = size_t(count); i < m_labelReadouts.size(); ++i) m_labelReadouts[i]->setOpacity(0.0);
        while (int32_t(m_labelReadouts.size()) < count) {
            CAttrMap attrs;
            attrs.findOrInsertCStr("element")->value.setInt(int32_t(m_labelReadouts.size()));
            // A new readout starts hidden; the placement loop raises its opacity once it has a
            // position.
            attrs.findOrInsertCStr("opacity")->value.setInt(0);
            attrs.findOrInsertCStr("title")->value.setText(CString());
            attrs.findOrInsertCStr("tab-group")->value.setText(getAttrString("tab-group"));
            if (m_isVertical) attrs.findOrInsertCStr("text-alignment-v")->value.setText(CString("center"));
            attrs.findOrInsertCStr("virtual-keyboard-tag")
                ->value.setText(getAttrString("virtual-keyboard-tag"));
            CView* made = nullptr;
            KEL_TRY_IN(createChild(made, getAttrString("label-readout-tag"), CString("label"), true, &attrs),
                       getFullName());
            if (!made)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                                  CString("The label readout is not a view."));
            // Both vectors grow together, because the loop below reads m_readoutTitles with the
            // index of the readout.
            m_labelReadouts.push_back(made);
            m_readoutTitles.emplace_back();
        }
    } else if ((labelArea = m_labelArea.resolve())) {
        while (labelArea->captionCount() > count) labelArea->removeFirstCaption();
        while (labelArea->captionCount() < count) {
            CCaptionText* caption = labelArea->addCaption();
            caption->owner = labelArea;
            caption->font = m_font;
            caption->textColorIndex = 0;
            caption->outlineColorIndex = -1;
            caption->rightSideGap = 2.0;
            caption->alignH = m_labelTextAlign == 0  ? CCaptionText::kAlignCenter
                              : m_labelTextAlign > 0 ? CCaptionText::kAlignFar
                                                     : -1;
            caption->alignV = m_isVertical ? CCaptionText::kAlignCenter : -1;
            caption->scale = ws;
        }
    }

    const bool isLong = useLongForms();
    const double boxWidth = m_isVertical ? ws * m_rulerSize : ws * m_scale.labelSize;
    const double boxHeight = m_isVertical ? ws * m_scale.labelSize : ws * m_rulerSize;
    const double extent = m_isVertical ? boxHeight : boxWidth;
    // Tick positions count from the start of the full rectangle, while the cut-off range comes
    // from the visible one, so both are needed when the view is partly scrolled out.
    const double fullStart = m_isVertical ? full.y : full.x;
    const double fullEnd = fullStart + (m_isVertical ? full.height : full.width);
    const double low = m_isVertical ? visible.y : visible.x;
    const double high = low + (m_isVertical ? visible.height : visible.width);
    const double shift = m_labelShift;

    CView* readoutMax = m_readoutMax.resolve();
    CView* readoutMin = m_readoutMin.resolve();
    const bool hasEndReadouts = readoutMax && readoutMin;
    // An end with no label on it in this pass keeps false, and its readout is hidden after the
    // loop.
    bool showMax = false, showMin = false;
    const CLayoutRect own = area() ? area()->totalRect() : CLayoutRect();
    CLabelBounds bounds;

    for (int32_t i = 0; i < count; ++i) {
        const CRulerLabel& label = labels[size_t(i)];
        const CString text = label.text.find(";") < 0 ? label.text
                             : isLong                 ? longForm(label.text)
                                                      : shortForm(label.text);

        // Onto the nearest tick, so that a label sits exactly where its line is drawn.
        double position = label.position;
        // Far larger than a usual pixel distance; with no tick nearer than this the label keeps
        // its own position. On equal distances the tick found first wins. A label at 100.4 between
        // ticks at 100 and 110 goes to 100.
        double nearest = 999999.0;
        for (const CArray<CRulerTick>& level : m_scale.ticks)
            for (int32_t k = 0; k < level.count(); ++k) {
                const double d = std::fabs(level[k].position - label.position);
                if (d < nearest) {
                    nearest = d;
                    position = level[k].position;
                }
            }

        const double p = position + fullStart;
        // Both limits count as visible. A label outside them skips the rest of the pass, so it
        // neither widens the bounds nor brings up an end readout.
        if (p < low || p > high) {
            KEL_TRY_IN(hideLabel(i, isReadout), getFullName());
            continue;
        }
        // Centres the box on the tick. Only the half size is floored: labelSize 25 at scale 1
        // gives 12, so a tick at 100 starts its box at 88.
        const double along = p - std::floor(m_scale.labelSize * 0.5 * ws);
        double across = 0.0;
        // Sides 1 and 2 measure from the left and right edge of the visible rectangle, 3 and 4
        // from its top and bottom. A maxed ruler goes inward from the edge, another one outward.
        // With side 2, right edge 210, shift 4, ruler size 30 and scale 2, the box starts at 210 +
        // 8 = 218, or maxed at 210 - 68 = 142.
        switch (m_placementSide) {
        case 2:
            across = m_isMaxed ? visible.x + visible.width - (shift + m_rulerSize) * ws
                               : visible.x + visible.width + ws * shift;
            break;
        case 1:
            across = m_isMaxed ? visible.x + ws * shift : visible.x - (shift + m_rulerSize) * ws;
            break;
        case 4:
            across = m_isMaxed ? visible.y + visible.height - (shift + m_rulerSize) * ws
                               : visible.y + visible.height + ws * shift;
            break;
        case 3:
            across = m_isMaxed ? visible.y + ws * shift : visible.y - (shift + m_rulerSize) * ws;
            break;
        default:
            break;
        }
        const double boxX = m_isVertical ? across : along;
        const double boxY = m_isVertical ? along : across;

        if (isReadout) {
            CView* readout = m_labelReadouts[size_t(i)];
            // The attribute is set only when the text differs from the last one set. The
            // remembered title changes after setAttr succeeds, so a failed text is tried again at
            // the next layout.
            if (!text.equals(m_readoutTitles[size_t(i)])) {
                KEL_TRY_IN(readout->setAttr(CString("title"), text, true), getFullName());
                m_readoutTitles[size_t(i)] = text;
            }
            if (CViewArea* a = readout->area()) {
                a->setFixedWidth(boxWidth);
                a->setFixedHeight(boxHeight);
                a->setOuterBorderLeft(boxX);
                a->setOuterBorderTop(boxY);
            }
        } else if (CCaptionText* caption = labelArea ? labelArea->caption(i) : nullptr) {
            caption->text = text;
            caption->scale = ws;
            caption->font = m_font;
            double w = 0, h = 0;
            // Has to follow the three assignments above, since the size depends on text, scale and
            // font.
            caption->measure(w, h, false);
            caption->textWidth = w;
            caption->textHeight = h;
            // Position and size are rounded one by one, and the bounds take the rounded values, so
            // the area gets whole-pixel edges.
            caption->x = labelRound(boxX);
            caption->y = labelRound(boxY);
            caption->availableWidth = labelRound(boxWidth);
            caption->availableHeight = labelRound(boxHeight);
            bounds.add(caption->x, caption->y, caption->availableWidth, caption->availableHeight);
        }

        // A maxed ruler lies inside its view: an end label that hangs out by more than 30 % of
        // its box would be cut by the view's edge and goes.
        if (m_isMaxed) {
            // With extent 40 the margin is 12: for a range of 0 to 200 a box may start no lower
            // than -12 and end no higher than 212. A label centred on the very edge hangs out by
            // half, 20, and is hidden.
            const bool isOut = along < fullStart - 0.3 * extent || along + extent > fullEnd + 0.3 * extent;
            if (isOut) {
                KEL_TRY_IN(hideLabel(i, isReadout), getFullName());
            } else if (isReadout) {
                m_labelReadouts[size_t(i)]->setOpacity(1.0);
            }
        } else if (isReadout) {
            m_labelReadouts[size_t(i)]->setOpacity(1.0);
        }

        // Also reached by a label just hidden for hanging out, so an end readout can stand where
        // the label was dropped.
        if (!hasEndReadouts) continue;
        // The maximum lies at the start position. If both ends coincide, the maximum takes the
        // label.
        const bool atMax = samePosition(position, m_scale.startPosition);
        const bool atMin = !atMax && samePosition(position, m_scale.endPosition);
        if (!atMax && !atMin) continue;
        CView* frame = atMax ? readoutMax : readoutMin;
        double left = boxX - own.x, top = boxY - own.y, width = boxWidth;
        // On a maxed ruler "inside" moves the readout across the ruler and "offset" along it, both
        // scaled to the window. At scale 2, an inside value of 3 moves it 6 pixels left on a
        // vertical ruler, or 6 up on a horizontal one.
        if (m_isMaxed) {
            const double inside = getAttrDouble("maxed-readout-offset-inside") * ws;
            const double offset =
                getAttrDouble(atMax ? "maxed-readout-offset-max" : "maxed-readout-offset-min") * ws;
            if (m_isVertical) {
                left -= inside;
                top += offset;
            } else {
                top -= inside;
                left += offset;
            }
            width = boxWidth + getAttrDouble("maxed-readout-width-incr") * ws;
        }
        if (CViewArea* a = frame->area()) {
            a->setFixedWidth(width);
            a->setOuterBorderLeft(left);
            a->setOuterBorderTop(top);
        }
        // The conditional picks the flag itself, so the assignment sets showMax or showMin.
        if (m_isHovered || m_isEditboxShown) (atMax ? showMax : showMin) = true;
    }

    // Runs after the loop so that each readout changes opacity once per layout, and also with no
    // labels, when both are hidden.
    if (hasEndReadouts) {
        KEL_TRY_IN(showEndReadout(readoutMin, showMin), getFullName());
        KEL_TRY_IN(showEndReadout(readoutMax, showMax), getFullName());
    }
    if (labelArea) {
        if (CViewArea* a = labelArea->area()) {
            a->setFixedWidth(bounds.x1 - bounds.x0);
            a->setFixedHeight(bounds.y1 - bounds.y0);
            a->setOuterBorderLeft(bounds.x0);
            a->setOuterBorderTop(bounds.y0);
        }
        // The texts can change while the box stays the same, so a redraw is requested in either
        // case.
        labelArea->invalidate();
    }
    return nullptr;
}

// ================================================================================================
// Hover and hint

CError* CRuler::setHovered(bool on) {
    // onHoverUpdateTimer calls this on each run, so an area update is requested only when the
    // state changes.
    if (on == m_isHovered) return nullptr;
    m_isHovered = on;
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onMouseEnter() {
    KEL_TRY_IN(CView::onMouseEnter(), getFullName());
    // A maxed ruler takes its hover state from onHoverUpdateTimer instead; entering or leaving the
    // view must not override it.
    if (m_isMaxed) return nullptr;
    m_isHovered = true;
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onMouseExit() {
    KEL_TRY_IN(CView::onMouseExit(), getFullName());
    if (m_isMaxed) return nullptr;
    m_isHovered = false;
    requestAreaUpdate();
    return nullptr;
}

// Hover for maxed rulers: on while the mouse is within the threshold of either end readout, tested
// by position, so it works while they are transparent.
CError* CRuler::onHoverUpdateTimer() {
    if (!m_isMaxed) return nullptr;
    if (CWindowSharedData* shared = windowSharedData()) {
        const CInputState& input = shared->inputState();
        // With a button held the state stays as it is, so a drag neither shows nor hides the
        // readouts.
        if (input.isButtonL || input.isButtonR) return nullptr;
    }
    double x = 0, y = 0;
    getMousePos(x, y, false, false);
    const double t = m_scale.windowScale * getAttrDouble("maxed-readout-hover-threshold");
    auto isNear = [&](CView* view) {
        if (!view || !view->area()) return false;
        const CLayoutRect& r = view->area()->totalRect();
        // The near edge counts and the far one does not: x from 100 to 140 with threshold 5
        // accepts 95 up to just below 145.
        return x >= r.x - t && x < r.x + r.width + t && y >= r.y - t && y < r.y + r.height + t;
    };
    KEL_TRY_IN(setHovered(isNear(m_readoutMin.resolve()) || isNear(m_readoutMax.resolve())), getFullName());
    return nullptr;
}

// Joins the channel labels with ", " and puts them in place of each "%s" in the pattern: "Left"
// and "Right" give "Left, Right".
CError* CRuler::onUpdateHint() {
    CString channels;
    if (CValueList* list = m_routingLabels.resolve()) {
        const CStringArray& items = list->items();
        for (int32_t i = 0; i < items.count(); ++i) {
            if (i > 0) channels.append(", ");
            channels.append(items[i]);
        }
    }
    // Covers a missing list, an empty one and a single empty item alike.
    if (channels.isEmpty()) channels = CString("N/A");
    // Works on a copy, so the pattern keeps its "%s" for the next update.
    CString hint = m_hintPattern;
    hint.replaceAll(CString("%s"), channels);
    KEL_TRY_IN(setAttr(CString("hint"), hint, true), getFullName());
    return nullptr;
}

} // namespace kel
