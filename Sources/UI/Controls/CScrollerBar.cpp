/*
 * Keeps a scroll window (offset and ratio, fractions of the content) and a thumb (position and
 * size, fractions of the bar) in step with a view. Edits enter through setOffset and setRatio,
 * which change the model first, then with notify the view and the stored parameters, and last the
 * geometry. Changes from the view come in through syncFromView, which calls the same setters
 * without notify; stored parameters are written to the view first and reach the model the same
 * way. updateParts turns the fractions into the pixel rectangles that hit tests and drawing use,
 * and prepareDraw must have filled the frames before draw paints them.
 */
#include "UI/Controls/CScrollerBar.h"

#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CColor.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "UI/Controls/CScrollerBar"

namespace kel {

namespace {

constexpr const char* kScrollerBarHeader = "UI/Controls/CScrollerBar.h";

// A position rounded to 1/128 pixel, then to a whole pixel (halves away from zero both times).
double roundTwice(double x) {
    // 10.498 becomes 1344 / 128 = 10.5 and then 11, where a single rounding would give 10.
    return double(roundHalfAway(roundHalfAway(x * 128.0) / 128.0));
}

} // namespace

// The cast is unchecked, so these handlers may only run on a CScrollerBar; the operations are
// virtual, so an override in a subclass is the one called.
#define KEL_BAR_EVENT(name, operation)                                                                       \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CScrollerBar*>(object)->operation(),                                \
                             KEL_LOC(kScrollerBarHeader, __LINE__));                                         \
    })
#define KEL_BAR_PARAM_EVENT(name, operation)                                                                 \
    record.setEventParamHandler(name, [](CObject* object, CAttrMap& parameters) {                            \
        return handlerResult(static_cast<CScrollerBar*>(object)->operation(parameters),                      \
                             KEL_LOC(kScrollerBarHeader, __LINE__));                                         \
    })

void CScrollerBar::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setAttrHandler("scroll-step-size", [](CObject* object, CAttrValue& value) -> CError* {
        return handlerResult(static_cast<CScrollerBar*>(object)->attrScrollStepSize(value),
                             KEL_LOC(kScrollerBarHeader, __LINE__));
    });
    KEL_BAR_PARAM_EVENT("change-ratio-by", onChangeRatioBy);
    KEL_BAR_PARAM_EVENT("scroll-start", onScrollStart);
    KEL_BAR_EVENT("scroll-stop", onScrollStop);
    KEL_BAR_EVENT("scroll-timer", onScrollTimer);
    KEL_BAR_EVENT("scrolled-view-changed", onScrolledViewChanged);
    KEL_BAR_EVENT("switch-snapshot", onSwitchSnapshot);
    KEL_BAR_EVENT("update-scroller", onUpdateScroller);
}

#undef KEL_BAR_EVENT
#undef KEL_BAR_PARAM_EVENT

CScrollerBar::~CScrollerBar() {
    // The drag ends before the timer and the view reference are released.
    m_drag.endDrag();
    m_scrollTimer.reset();
    m_scrolledView.reset();
}

// ================================================================================================
// Definition and binding

CError* CScrollerBar::init() {
    KEL_TRY_IN(CView::init(), getFullName());
    // A bar without stored parameters stays enabled; an inactive bound one still disables it.
    m_disableIfAbsent = false;
    // The two indices are kept because writeParam, applyStoredParams and onUIParamChangeIndexed
    // find their parameters by them.
    m_offsetIndex = registerUIParam(CString(".ui-param-offset"), true);
    m_ratioIndex = registerUIParam(CString(".ui-param-ratio"), true);
    m_isResizeable = getAttrBool("is-resizeable");
    m_isShowRealRange = getAttrBool("is-show-real-range");
    m_isSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    m_isVertical = getAttrBool("is-vertical");
    m_scrollFastFps = getAttrDouble("scroll-fast-fps");
    m_scrollFrameSize = getAttrDouble("scroll-frame-size");
    m_scrollHoldTime = getAttrDouble("scroll-hold-time");
    m_scrollScreensPerSecond = getAttrDouble("scroll-screens-per-second");
    m_scrollStepSize = getAttrDouble("scroll-step-size");
    // Start of the one-second period in which updateShownState changes the container without a
    // morph.
    m_initTime = getTime();
    // One slot for each frame 0 to 4. The real range gets a sixth only when it is shown; otherwise
    // its index stays -1, which draw checks for.
    for (int32_t i = 0; i < 5; ++i) m_rectIndex[i] = addDrawRect();
    if (m_isShowRealRange) m_rectIndex[5] = addDrawRect();
    // A shared table is left alone, here and in prepareDraw, because other views would see the
    // change.
    if (CViewColorTable* table = colorTable(); table && !isColorTableShared()) {
        table->setSlotName(0, CString());
        table->setSlotName(1, CString("Edge"));
    }
    CObject* container = parent();
    // A resizeable bar stays shown at any ratio, since zooming needs it even when everything is
    // visible; setting the state here spares it the later checks in setRatio.
    if (m_isResizeable)
        if (CView* view = parentView()) KEL_TRY_IN(view->setState(CString("shown"), true), getFullName());
    if (container) {
        // The view is named by an attribute of the container, not of the bar, so a bar without a
        // parent has no scrolled view and its setters do nothing.
        m_scrolledView.init(container, CString(), CString("scrolled-view-changed"), this,
                            CString("scrolled-view"));
        (void)m_scrolledView.resolve();
        const CString& path = container->getAttrString("scrolled-view");
        // Links the view's "update-scroller" event to the bar's event of the same name, and so to
        // onUpdateScroller.
        if (!path.isEmpty())
            listenObject(container->resolveFullName(path), CString("update-scroller"),
                         CString("update-scroller"));
    }
    return nullptr;
}

CError* CScrollerBar::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_scrollTimer.init(this, CString(), CString(), nullptr, CString("scroll-timer"));
    m_scrollTimer.reportMissing = true;
    m_scrollTimer.addEvent(CString("tick"), CString("scroll-timer"));
    (void)m_scrollTimer.resolve();
    return nullptr;
}

CError* CScrollerBar::attrScrollStepSize(CAttrValue& value) {
    double step = 0.0;
    // An unreadable value becomes 0, which turns paging off rather than keeping the old step.
    if (!value.readDouble(step)) step = 0.0;
    m_scrollStepSize = step;
    return nullptr;
}

// ================================================================================================
// The scrolled view

bool CScrollerBar::viewScrolls(CView* view) const {
    return view && view->area() && view->area()->isScrollable();
}

void CScrollerBar::viewState(CView* view, double& offset, double& ratio) const {
    // The defaults describe a view with everything visible, so a bar whose view does not scroll
    // gets a full-length thumb.
    offset = 0.0;
    ratio = 1.0;
    if (!viewScrolls(view)) return;
    offset = view->area()->value(m_isVertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = view->area()->value(m_isVertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

double CScrollerBar::viewMinRatio(CView* view) const {
    // Without an area there is no minimum to ask for; the small positive value still keeps the
    // ratio above zero.
    if (!view || !view->area()) return 0.0001;
    return m_isVertical ? view->area()->minRatioY() : view->area()->minRatioX();
}

CError* CScrollerBar::writeViewOffset(CView* view, double value) {
    KEL_TRY_IN(view->setAttrDouble(CString(m_isVertical ? "offset-y" : "offset-x"), value, true),
               getFullName());
    return nullptr;
}

CError* CScrollerBar::writeViewRatio(CView* view, double value) {
    KEL_TRY_IN(view->setAttrDouble(CString(m_isVertical ? "ratio-y" : "ratio-x"), value, true),
               getFullName());
    return nullptr;
}

void CScrollerBar::writeParam(int32_t index, double value) {
    // Does nothing while the bar has no active named binding, so the callers need not check before
    // they write.
    if (!isNamedMode() || !isUIParamActive()) return;
    CUIParam* param = boundUIParam(index);
    if (!param) return;
    CUIValue v;
    v.v[0] = value;
    param->setNormValue(0, -1, v);
}

void CScrollerBar::invalidateBoth(CView* view) {
    invalidate();
    if (view) view->invalidate();
}

double CScrollerBar::barLength() const {
    const CViewArea* a = area();
    // Without an area the length is 0, which setRatio and updateParts take as a sign to leave
    // things as they are.
    if (!a) return 0.0;
    return m_isVertical ? a->totalRect().height : a->totalRect().width;
}

double CScrollerBar::minThumbFraction() const {
    const double L = barLength();
    if (L <= 0.0) return 1.0;
    const double s = area() ? area()->totalScale() : 1.0;
    // The thumb is at least 40 scaled pixels long: 0.1 on a bar of 400 pixels at scale 1. On a bar
    // shorter than that the inner minimum limits the fraction to 1.
    return std::min(L, 40.0 * s) / L;
}

// ================================================================================================
// Model

CError* CScrollerBar::setOffset(double value, bool notify, bool moveThumb) {
    // A value that is no number would reach the view, the stored parameter and so presets and
    // the host's state.
    if (!std::isfinite(value)) return nullptr;
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    // The upper limit depends on m_ratio, so a caller that changes both must set the ratio first.
    // With a ratio of 0.25 the offset ends at 0.75.
    const double next = value < 0.0 ? 0.0 : std::min(value, 1.0 - m_ratio);
    if (!doublesDiffer(m_offset, next)) return nullptr;
    const double d = next - m_offset;
    // Stored before the view is written, so that an update coming back with the same value finds
    // no difference above and stops there.
    m_offset = next;
    if (moveThumb) {
        const double oldPos = m_thumbPos;
        m_thumbPos += d;
        // The minimum-size thumb is longer than the window it stands for and must keep covering
        // it. With ratio 0.02, size 0.1 and the thumb at 0.46, an offset going from 0.5 to 0.6
        // first gives 0.51; the window then ends at 0.62, beyond the thumb's end at 0.61, so the
        // thumb is pushed to 0.52.
        if (m_thumbSize > m_ratio) {
            m_thumbPos = oldPos + d / 2.0;
            if (d < 0.0 && m_thumbPos > next) m_thumbPos = next;
            if (d > 0.0 && next + m_ratio > m_thumbPos + m_thumbSize)
                m_thumbPos = next + m_ratio - m_thumbSize;
        }
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        m_thumbPos = std::clamp(m_thumbPos, 0.0, std::max(0.0, 1.0 - m_thumbSize));
    }
    if (notify) {
        KEL_TRY_IN(writeViewOffset(view, next), getFullName());
        writeParam(m_offsetIndex, next);
    }
    updateParts();
    invalidateBoth(view);
    return nullptr;
}

CError* CScrollerBar::setRatio(int32_t anchor, bool notify, double value) {
    if (!std::isfinite(value)) return nullptr;
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    if (barLength() < 0.1) return nullptr;
    const double minRatio = viewMinRatio(view);
    // Only the request is limited here; the start and end anchors may cut it further, which is why
    // m_ratio and not next is written out below.
    const double next = value < minRatio ? minRatio : std::min(value, 1.0);
    const double R = m_ratio, O = m_offset;
    if (!doublesDiffer(R, next)) return nullptr;
    const double d = next - R;
    const double T = minThumbFraction();
    const double oldPos = m_thumbPos, oldSize = m_thumbSize;
    if (anchor == kAnchorEnd) {
        // The window's end stays and its start moves by dd, which is cut where the start would
        // pass 0. Offset 0.1 and ratio 0.2 with a request of 0.5 give dd = 0.1, so offset 0, ratio
        // 0.3 and the end still at 0.3.
        const double dd = O - d < 0.0 ? O : d;
        const double nextOffset = O - dd;
        m_ratio = R + dd;
        if (m_ratio > T) {
            m_thumbPos = std::clamp(nextOffset, 0.0, 1.0 - m_ratio);
            m_thumbSize = m_ratio;
        } else {
            m_thumbSize = T;
            // At minimum size the thumb normally keeps its end edge. When the window grows while
            // the thumb reached past it at the end, the thumb goes back to the old window start
            // instead.
            if (dd > 0.0 && oldPos > O && oldPos + oldSize > m_ratio + O)
                m_thumbPos = O;
            else
                m_thumbPos = oldPos + oldSize - T;
        }
        // The thumb has been placed above, so setOffset must not move it; m_ratio is already the
        // new one, as the clamp in setOffset needs.
        KEL_TRY_IN(setOffset(nextOffset, notify, false), getFullName());
    } else if (anchor == kAnchorCenter) {
        m_ratio = next;
        // A window too far along to fit the new ratio is set against the end of the content
        // instead of being centred. Offset 0.55 and ratio 0.2 going to 0.5 give 0.5, where the
        // centre rule would give 0.4.
        if (O > 1.0 - next + 0.01) {
            KEL_TRY_IN(setOffset(1.0 - next, notify, false), getFullName());
        } else {
            // Half the change goes to each side: offset 0.3 and ratio 0.4 going to 0.2 give offset
            // 0.4, and the centre stays at 0.5.
            KEL_TRY_IN(setOffset(O - d / 2.0, notify, false), getFullName());
        }
        if (m_ratio >= T) {
            m_thumbPos = m_offset;
            m_thumbSize = m_ratio;
        } else {
            m_thumbSize = T;
            // Centres the longer thumb over the window: offset 0.5, ratio 0.02 and a minimum of
            // 0.1 give 0.46. The clamp keeps it on the bar near the ends.
            m_thumbPos = std::clamp(m_offset + (m_ratio - T) / 2.0, 0.0, std::max(0.0, 1.0 - T));
        }
    } else if (anchor == kAnchorStart) {
        // The offset must not change, so the ratio gives way: at offset 0.7 a request of 0.5
        // becomes 0.3.
        m_ratio = O > 1.0 - next ? 1.0 - O : next;
        if (m_ratio > T) {
            m_thumbPos = O;
            m_thumbSize = m_ratio;
        } else {
            m_thumbSize = T;
            // While the window grows inside a minimum-size thumb, the thumb moves only once the
            // window's end would pass its own.
            if (m_ratio > R && O + m_ratio - T > m_thumbPos) m_thumbPos = O + m_ratio - T;
        }
    }
    if (notify) {
        KEL_TRY_IN(writeViewRatio(view, m_ratio), getFullName());
        writeParam(m_ratioIndex, m_ratio);
    }
    // A resizeable bar is not hidden, so only a fixed one has a shown state that depends on the
    // ratio.
    if (!m_isResizeable) KEL_TRY_IN(updateShownState(), getFullName());
    updateParts();
    invalidateBoth(view);
    return nullptr;
}

CError* CScrollerBar::updateShownState() {
    CView* container = parentView();
    if (!container) return nullptr;
    const bool shown = m_isResizeable || doublesDiffer(m_ratio, 1.0);
    // The first second after init is the window opening: no slide-in then.
    const bool immediate = getTime() - m_initTime < 1.0;
    // The state is touched only when it has to change, so repeated calls do not set it again.
    if (shown != container->isStateActive(CString("shown"))) {
        if (shown) {
            KEL_TRY_IN(container->setState(CString("shown"), immediate), getFullName());
        } else {
            KEL_TRY_IN(container->unsetState(CString("shown"), immediate), getFullName());
        }
    }
    if (immediate && container->stateInfo() &&
        (container->stateInfo()->isStateMorphRunning || container->stateInfo()->isAttrMorphRunning)) {
        // The container applied the state set at init with its morph when it finished its own
        // init; while the window opens it takes its states at once.
        KEL_TRY_IN(container->applyStates(true), getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::syncFromView() {
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    double offset = 0.0, ratio = 1.0;
    viewState(view, offset, ratio);
    // This first call is limited by the old ratio. From offset 0 and ratio 1, a view at 0.6 and
    // 0.2 leaves the offset at 0 here; the ratio step then centres it at 0.4, and the last call
    // brings it to 0.6.
    KEL_TRY_IN(setOffset(offset, false, true), getFullName());
    KEL_TRY_IN(setRatio(kAnchorCenter, false, ratio), getFullName());
    // The centre anchor may have moved the offset.
    KEL_TRY_IN(setOffset(offset, false, true), getFullName());
    KEL_TRY_IN(updateShownState(), getFullName());
    updateParts();
    return nullptr;
}

CError* CScrollerBar::switchSnapshot() {
    if (!m_isSnapshotsEnabled) return nullptr;
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    double offset = 0.0, ratio = 1.0;
    viewState(view, offset, ratio);
    // The view's live values are saved, not the bar's. The other snapshot starts as offset 0 and
    // ratio 1, so the first switch shows the whole content.
    m_snapshots[m_snapshotIndex] = {offset, ratio};
    m_snapshotIndex = 1 - m_snapshotIndex;
    const CSnapshot& next = m_snapshots[m_snapshotIndex];
    KEL_TRY_IN(writeViewOffset(view, next.offset), getFullName());
    KEL_TRY_IN(writeViewRatio(view, next.ratio), getFullName());
    // The bar's own offset and ratio are not set in this method; they follow through the
    // "update-scroller" event, whose handler runs syncFromView.
    KEL_TRY_IN(view->runUpdateScroller(), getFullName());
    writeParam(m_offsetIndex, next.offset);
    writeParam(m_ratioIndex, next.ratio);
    // The parts may now lie elsewhere, so the old hover no longer holds; the next pointer move can
    // set it again.
    m_hoverPart = kPartNone;
    invalidate();
    return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot() {
    KEL_TRY_IN(switchSnapshot(), getFullName());
    return nullptr;
}

CError* CScrollerBar::onChangeRatioBy(CAttrMap& parameters) {
    if (!m_isResizeable) return nullptr;
    double delta = 0.0;
    // A missing or unreadable delta leaves 0, and setRatio then finds nothing to change.
    if (auto* node = parameters.findCStr("delta"))
        if (!node->value.readDouble(delta)) delta = 0.0;
    KEL_TRY_IN(setRatio(kAnchorCenter, true, m_ratio + delta), getFullName());
    return nullptr;
}

CError* CScrollerBar::onUpdateScroller() {
    // While a part is pressed the bar drives the view, so the view's updates are not taken back
    // into the model.
    if (m_pressedPart != kPartNone) return nullptr;
    KEL_TRY_IN(syncFromView(), getFullName());
    return nullptr;
}

// A stored pair from a preset or the host's state: taken only as far as it makes sense, and
// sanitised before the view sees it (a value that is no number keeps the view's own).
CError* CScrollerBar::applyStoredParams(CView* view) {
    CUIParam* offsetParam = boundUIParam(m_offsetIndex);
    CUIParam* ratioParam = boundUIParam(m_ratioIndex);
    if (!offsetParam || !ratioParam) return nullptr;
    double viewOffset = 0.0, viewRatio = 1.0;
    viewState(view, viewOffset, viewRatio);
    double ratio = ratioParam->getNormValue(0).v[0];
    double offset = offsetParam->getNormValue(0).v[0];
    if (!std::isfinite(ratio)) ratio = viewRatio;
    // The inner min keeps the lower bound at 1 or less, so that the clamp's bounds stay in order
    // whatever minimum the view reports.
    ratio = std::clamp(ratio, std::min(viewMinRatio(view), 1.0), 1.0);
    if (!std::isfinite(offset)) offset = viewOffset;
    // Limited by the ratio settled just above, so the order matters: a stored offset of 0.9 with
    // ratio 0.4 becomes 0.6.
    offset = std::clamp(offset, 0.0, 1.0 - ratio);
    KEL_TRY_IN(writeViewRatio(view, ratio), getFullName());
    KEL_TRY_IN(writeViewOffset(view, offset), getFullName());
    // The model is read back from the view without notify, so loading a stored pair does not write
    // the parameters again.
    KEL_TRY_IN(syncFromView(), getFullName());
    return nullptr;
}

CError* CScrollerBar::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    // A run of elements is the echo of the bar's own write: the view is there already.
    if (change.elementCount != 0) return nullptr;
    if (change.index != m_offsetIndex && change.index != m_ratioIndex) return nullptr;
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    KEL_TRY_IN(applyStoredParams(view), getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrolledViewChanged() {
    CView* view = m_scrolledView.resolve();
    // A newly found view takes the stored pair only when both parameters are bound; otherwise it
    // keeps its own offset and ratio.
    if (view && boundUIParam(m_offsetIndex) && boundUIParam(m_ratioIndex))
        KEL_TRY_IN(applyStoredParams(view), getFullName());
    if (area()) area()->requestOwnerUpdate();
    return nullptr;
}

// ================================================================================================
// Geometry and drawing

CError* CScrollerBar::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    updateParts();
    return nullptr;
}

void CScrollerBar::updateParts() {
    const double L = barLength();
    // Too short to lay out: the rectangles of the last layout stay as they were.
    if (L < 0.1 || !area()) return;
    const CLayoutRect& total = area()->totalRect();
    const double thickness = m_isVertical ? total.width : total.height;
    double len[5] = {0, 0, 0, 0, 0};
    for (int32_t f = 0; f < 5; ++f) {
        double w = 0.0, h = 0.0;
        getImageSetFrameSize(f, true, w, h, true);
        len[f] = m_isVertical ? h : w;
    }
    const double thumbStart = m_thumbPos * L;
    const double thumbEnd = thumbStart + m_thumbSize * L;
    // Both caps are put on whole pixels and the body is fitted between them, so no gap opens. A
    // thumb from 20.3 to 100.6 with caps of 5 has its caps at 20 and 96; the body starts at 25
    // with length 71 and ends exactly at 96.
    const double startCap = roundTwice(thumbStart);
    const double endCap = roundTwice(thumbEnd - len[1]);
    const double bodyStartRaw = startCap + len[2];
    const double bodyStart = roundTwice(bodyStartRaw);
    const double bodyLength = double(roundHalfAway(endCap - bodyStartRaw));
    m_frameStart[0] = bodyStart;
    m_frameLength[0] = bodyLength;
    m_frameStart[1] = endCap;
    m_frameLength[1] = len[1];
    m_frameStart[2] = startCap;
    m_frameLength[2] = len[2];
    m_frameStart[3] = thumbEnd - len[3];
    m_frameLength[3] = len[3];
    m_frameStart[4] = thumbStart;
    m_frameLength[4] = len[4];
    auto place = [&](int32_t index, double start, double length, double acrossStart, double acrossLength) {
        if (index < 0) return;
        if (m_isVertical)
            setDrawRect(index, acrossStart, start, acrossLength, length);
        else
            setDrawRect(index, start, acrossStart, length, acrossLength);
    };
    // Frames 0 to 2 are the body, end cap and start cap; 3 and 4 are the end and start handles,
    // whose rectangles are cleared on a bar that cannot resize.
    const int32_t frames = m_isResizeable ? 5 : 3;
    for (int32_t f = 0; f < 5; ++f) {
        if (f < frames)
            place(m_rectIndex[f], m_frameStart[f], m_frameLength[f], 0.0, thickness);
        else if (m_rectIndex[f] >= 0)
            clearDrawRect(m_rectIndex[f]);
    }
    // The handles react over 60% of their frame's length, so a frame of 10 pixels gives 6. On a
    // fixed bar both are 0: the handle rectangles hit nothing and the body takes the whole thumb.
    const double h4 = m_isResizeable ? double(roundHalfAway(len[4] * 0.6)) : 0.0;
    const double h3 = m_isResizeable ? double(roundHalfAway(len[3] * 0.6)) : 0.0;
    auto hit = [&](CPartRect& r, double start, double length) {
        if (m_isVertical)
            r = {0.0, start, thickness, length};
        else
            r = {start, 0.0, length, thickness};
    };
    hit(m_partRects[kPartStartHandle], thumbStart, h4);
    hit(m_partRects[kPartBody], thumbStart + h4, m_thumbSize * L - h3 - h4);
    hit(m_partRects[kPartEndHandle], thumbEnd - h3, h3);
    // Drawn from the offset and ratio themselves, so it shows the true window where a minimum-size
    // thumb is longer; it fills the middle fifth of the thickness.
    if (m_isShowRealRange) place(m_rectIndex[5], m_offset * L, m_ratio * L, 0.4 * thickness, 0.2 * thickness);
    // Along the axis: start, except the end handle; across: centred.
    for (int32_t f = 0; f < frames; ++f) {
        const int32_t along = f == 3 ? 1 : -1;
        // Must come after the rectangles are placed, because the images are aligned within them.
        if (m_isVertical)
            getAlignedImageCoords(f, true, 0, along, m_rectIndex[f], m_imageX[f], m_imageY[f]);
        else
            getAlignedImageCoords(f, true, along, 0, m_rectIndex[f], m_imageX[f], m_imageY[f]);
    }
}

bool CScrollerBar::prepareDraw() {
    CViewColorTable* table = colorTable();
    // Selects the colours for the frames prepared after it, so each call has to come before its
    // prepareImageSetFrame; with a shared table the hover states have no effect.
    auto select = [&](const char* state) {
        if (!table || isColorTableShared()) return;
        table->selectColorState(CString(state));
        table->update();
    };
    select(m_hoverPart == kPartBody ? "Hilite" : "");
    for (int32_t f = 0; f < 3; ++f) prepareImageSetFrame(m_frames[f], f, true, 0, nullptr, 1.0);
    if (m_isResizeable) {
        select(m_hoverPart == kPartEndHandle ? "Hover" : "");
        prepareImageSetFrame(m_frames[3], 3, true, 0, nullptr, 1.0);
        select(m_hoverPart == kPartStartHandle ? "Hover" : "");
        prepareImageSetFrame(m_frames[4], 4, true, 0, nullptr, 1.0);
    }
    return true;
}

void CScrollerBar::draw(CSectorMap::CTile* tile) {
    // Only the body has one of the last two flags set, the one for the bar's axis; caps and
    // handles are drawn with both off.
    drawImageLayers(tile, m_frames[0], m_imageX[0], m_imageY[0], m_rectIndex[0], !m_isVertical, m_isVertical);
    for (int32_t f = 1; f < (m_isResizeable ? 5 : 3); ++f)
        drawImageLayers(tile, m_frames[f], m_imageX[f], m_imageY[f], m_rectIndex[f], false, false);
    // Inverted last, so that it acts on the finished thumb and stands out against it.
    if (m_isShowRealRange && m_rectIndex[5] >= 0) invertDrawRect(tile, m_rectIndex[5]);
}

} // namespace kel
