/*
 * Turns the ruled view's rectangles and a min/max range into a CRulerScale, has
 * CRulerArea::buildTicks fill it, and converts the result into window pixels for drawing. init and
 * initChilds bind the references and route their events to handlers, which mostly store a value in
 * m_scale and call requestAreaUpdate. The rebuild itself runs from handleViewAreaUpdate, so it
 * sees the state left by all handlers called before it. rebuildLabels then refills m_tickLines,
 * which draw reads, and m_hairlines, which getHairlinePositions hands to listeners.
 */
#include "UI/Controls/CRuler.h"

#include "Core/Base/CNumberFormat.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CFontObject.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Binding/CValueList.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CRuler"

namespace kel {

namespace {

// Ties go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The result must fit an
// int32_t, because converting a double outside that range is undefined.
int32_t rulerRoundHalfAway(double v) {
    return int32_t(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// A coordinate first to 1/128 pixel, then to a whole pixel, so that a value a hair below a half
// lands where its exact neighbour does.
int32_t rulerWholePixel(double v) {
    // 10.498 times 128 is 1343.744, which rounds to 1344, that is 10.5, and so ends at 11;
    // rounding 10.498 directly would give 10.
    const double fine = double(rulerRoundHalfAway(v * 128.0)) / 128.0;
    return rulerRoundHalfAway(fine);
}

} // namespace

// Wraps a member operation in a lambda without captures. The cast relies on the handler being
// called with a CRuler, and the call through the pointer still reaches an override in a derived
// class.
#define KEL_RULER_ATTR(name, operation)                                                                      \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CRuler*>(object)->operation(value), KEL_LOC(KEL_SOURCE, __LINE__)); \
    })
// The same wrapper for events, whose operations take no value.
#define KEL_RULER_EVENT(name, operation)                                                                     \
    record.setEventHandler(name, [](CObject* object) -> CError* {                                            \
        return handlerResult(static_cast<CRuler*>(object)->operation(), KEL_LOC(KEL_SOURCE, __LINE__));      \
    })

CRuler::~CRuler() = default;

// The event names registered here are the ones init and initChilds pass to addEvent and
// listenObject, so a name changed on one side must be changed on the other.
void CRuler::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    KEL_RULER_ATTR("font-name", attrFontName);
    KEL_RULER_ATTR("label-format", attrLabelFormat);
    KEL_RULER_ATTR("label-shift", attrLabelShift);
    KEL_RULER_ATTR("label-size", attrLabelSize);
    KEL_RULER_ATTR("min-max", attrMinMax);
    KEL_RULER_ATTR("ruler-stepping", attrRulerStepping);
    KEL_RULER_EVENT("hover-update-timer", onHoverUpdateTimer);
    KEL_RULER_EVENT("readout-editbox-shown", onReadoutEditboxShown);
    KEL_RULER_EVENT("readout-editbox-hidden", onReadoutEditboxHidden);
    KEL_RULER_EVENT("titles-update", onTitlesUpdate);
    KEL_RULER_EVENT("update-hint", onUpdateHint);
    KEL_RULER_EVENT("update-ruler", onUpdateRuler);
}

#undef KEL_RULER_ATTR
#undef KEL_RULER_EVENT

CError* CRuler::init() {
    KEL_TRY_IN(CView::init(), getFullName());

    // The ruler decides nothing from its parameters' activity: both are optional helpers.
    m_disableIfAbsent = false;
    m_disableIfInactive = false;
    // The indices are kept because onUIParamChangeIndexed tells the two parameters apart by them
    // alone.
    m_scaleParamIndex = registerUIParam(CString(".ui-param-ruler-scale"), false);
    m_steppingParamIndex = registerUIParam(CString(".ui-param-ruler-stepping"), false);

    // Range, readouts, titles and ruled view share this one event name: whichever of them reports
    // a change, the answer is the same full rebuild.
    const CString update("update-ruler");
    m_minMax.init(this, CString(), update, nullptr, CString("min-max"));
    m_minMax.addEvent(CString("min-max-update"), update);
    m_readoutMax.init(this, CString(), update, nullptr, CString("readout-max"));
    m_readoutMin.init(this, CString(), update, nullptr, CString("readout-min"));
    // The loop compares addresses to pick the reference name, so both titles get identical wiring.
    // Their edit box events end up in the single flag m_isEditboxShown.
    for (CTarget<CView*>* title : {&m_readoutMaxTitle, &m_readoutMinTitle}) {
        title->init(this, CString(), update, nullptr,
                    CString(title == &m_readoutMaxTitle ? "readout-max-title" : "readout-min-title"));
        title->addEvent(CString("editbox-shown"), CString("readout-editbox-shown"));
        title->addEvent(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    }
    // The reference asks the ruled view for its "view-area-update", so that a resize, scroll or
    // zoom of the view rebuilds the ruler.
    m_ruledView.init(this, CString(), update, nullptr, CString("ruled-view"));
    m_ruledView.addEvent(CString("view-area-update"), update);
    const CString& ruledPath = getAttrString("ruled-view");
    // rebuildLabels returns early until the view resolves, so its readiness has to ask for the
    // first useful rebuild.
    if (!ruledPath.isEmpty() && !m_ruledView.resolve()) {
        // The ruled view usually comes after the ruler among the siblings.
        listenObject(resolveFullName(ruledPath), CString("view-ready"), update);
    }
    m_labelArea.init(this, CString(), CString(), nullptr, CString("label-area-path"));
    m_labelArea.reportMissing = true;

    CStringArray pieces;
    getAttrString("hairline-lengths").split(U' ', pieces, true, true);
    if (pieces.count() != 4)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Invalid 'hairline-lengths' value."));
    // The index is the tick level, the same 0 to 3 that keys m_tickLines. Only a wrong number of
    // pieces is an error; a piece that is no finite number becomes length 0.
    for (int32_t i = 0; i < 4; ++i) {
        bool ok = false;
        const double v = parseReal(pieces[i], &ok);
        m_tickLengths[i] = ok && std::isfinite(v) ? rulerRoundHalfAway(v) : 0;
    }

    m_rulerSize = getAttrDouble("ruler-size");
    m_labelShift = getAttrDouble("label-shift");
    m_scale.labelSize = getAttrDouble("label-size");
    m_scale.lineCount = getAttrInt("line-count");
    m_scale.isHideOverlapping = getAttrBool("is-hide-overlapping-labels");
    m_scale.isTitleLabels = getAttrBool("is-labels-linear");
    m_scale.isWaveform = getAttrBool("is-waveform");
    m_isShowHairlines = getAttrBool("is-show-hairlines");
    m_isHairlineInward = getAttrBool("is-hairline-inward");
    m_isShowLabels = getAttrBool("is-show-labels");
    m_isLabelReadout = getAttrBool("is-label-readout");
    m_isUseInChannelLabels = getAttrBool("is-use-in-channel-labels");
    m_isMaxed = getAttrBool("is-maxed");
    // init resets this, so a control that supplies its own positions has to call
    // setExternalPositions after init.
    m_isExternalPositions = false;
    // The distance, before window scaling, that a medium step must exceed for buildTicks to choose
    // its stepping: a label size of 20 gives 32. attrLabelSize derives it again, so both places
    // must use the same factor.
    m_scale.steppingThreshold = 1.6 * m_scale.labelSize;
    const CString& align = getAttrString("label-text-align");
    m_labelTextAlign = align == "left" ? -1 : align == "right" ? 1 : 0;
    return nullptr;
}

CError* CRuler::initChilds() {
    KEL_TRY_IN(CView::initChilds(), getFullName());
    m_titles.init(this, CString(), CString(), nullptr, CString("titles"));
    // With the flag set only the event is left out; rebuildLabels still resolves the list and
    // takes its current titles.
    if (!getAttrBool("is-ignore-titles-update"))
        m_titles.addEvent(CString("values-changed"), CString("titles-update"));
    // rebuildLabels gives a maxed ruler zero thickness, so its hover state is polled by a timer.
    if (m_isMaxed) {
        m_hoverTimer.init(this, CString(), CString(), nullptr, CString("hover-update-timer"));
        m_hoverTimer.reportMissing = true;
        m_hoverTimer.addEvent(CString("tick"), CString("hover-update-timer"));
        (void)m_hoverTimer.resolve();
    }
    // The hint is stored as the pattern before the first onUpdateHint, which fills it in. Later
    // changes of the routing labels start from the stored pattern again.
    if (getAttrBool("is-export-channels-to-hint")) {
        m_hintPattern = getAttrString("hint");
        m_routingLabels.init(this, CString(), CString(), nullptr, CString("audio-routing-labels"));
        m_routingLabels.reportMissing = true;
        m_routingLabels.addEvent(CString("values-changed"), CString("update-hint"));
        KEL_TRY_IN(onUpdateHint(), getFullName());
    }
    // Sent last, so that listeners find the references above already set up.
    KEL_TRY_IN(sendEventNoArgs(CString("ruler-ready"), false), getFullName());
    return nullptr;
}

// ================================================================================================
// Attributes and events

CError* CRuler::attrFontName(CAttrValue& value) {
    (void)value;
    // The attribute handlers ignore their argument and read the attribute by name, so the new
    // value must already be stored when they run.
    const CString& name = getAttrString("font-name");
    if (name.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Attribute 'font-name' is empty"));
    // A missing object and an object of another type both end as null here, and so give the same
    // error.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Font '%1' not found."), name);
    // Setting the same font again costs no rebuild.
    if (font != m_font) {
        m_font = font;
        requestAreaUpdate();
    }
    return nullptr;
}

CError* CRuler::attrRulerStepping(CAttrValue& value) {
    (void)value;
    // Parsed straight into the live list. On failure the method returns before asking for an
    // update, so the ticks built last stay until something else causes a rebuild.
    if (!CRulerArea::parseStepping(getAttrString("ruler-stepping"), m_scale.steppings))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Invalid ruler-stepping format."));
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::attrLabelFormat(CAttrValue& value) {
    (void)value;
    // A format from the definitions is outside text: checked here, once, not at every print.
    // An empty format means numeric labels print nothing; it is not a bad format.
    const CString& text = getAttrString("label-format");
    const CString format = text.isEmpty() ? text : checkDoubleFormat(text, getFullName());
    // An unchanged format, after the check has possibly replaced it, asks for no rebuild.
    if (!(format == m_scale.labelFormat)) {
        m_scale.labelFormat = format;
        requestAreaUpdate();
    }
    return nullptr;
}

CError* CRuler::attrLabelSize(CAttrValue& value) {
    (void)value;
    const double size = getAttrDouble("label-size");
    // The threshold depends on the size, so both are updated together before the rebuild is
    // requested.
    if (doublesDiffer(size, m_scale.labelSize)) {
        m_scale.labelSize = size;
        m_scale.steppingThreshold = 1.6 * size;
        requestAreaUpdate();
    }
    return nullptr;
}

CError* CRuler::attrLabelShift(CAttrValue& value) {
    (void)value;
    const double shift = getAttrDouble("label-shift");
    if (doublesDiffer(shift, m_labelShift)) {
        m_labelShift = shift;
        requestAreaUpdate();
    }
    return nullptr;
}

CError* CRuler::attrMinMax(CAttrValue& value) {
    (void)value;
    // Nothing is read here: the rebuild resolves m_minMax and takes the range from it.
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onUpdateRuler() {
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onTitlesUpdate() {
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onReadoutEditboxShown() {
    m_isEditboxShown = true;
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onReadoutEditboxHidden() {
    m_isEditboxShown = false;
    requestAreaUpdate();
    return nullptr;
}

CError* CRuler::onUIParamChangeIndexed(CUIParamChangeInfo& change) {
    // Both stored indices start at -1, so a negative index has to be refused before the
    // comparisons or it could match a parameter that was never registered.
    if (change.index < 0) return nullptr;
    if (change.index == m_scaleParamIndex) {
        requestAreaUpdate();
        return nullptr;
    }
    if (change.index != m_steppingParamIndex) return nullptr;
    // The change may carry no parameter, in which case the bound one is used. With neither, the
    // text stays empty and the attribute's list is restored below.
    CUIParam* param = change.uiParam ? change.uiParam : boundUIParam(m_steppingParamIndex);
    CString text;
    if (param) param->getValueText(0, text, -1, -1, 0);
    // Parsed into a separate list, so that a bad text does not touch the list in use. A text that
    // parses to no entries is treated like a bad one and falls back to the attribute.
    std::vector<CRulerStepping> parsed;
    if (CRulerArea::parseStepping(text, parsed) && !parsed.empty()) {
        m_scale.steppings.swap(parsed);
    } else if (!CRulerArea::parseStepping(getAttrString("ruler-stepping"), m_scale.steppings)) {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                          CString("Invalid ruler-stepping format."));
    }
    requestAreaUpdate();
    return nullptr;
}

void CRuler::requestAreaUpdate() {
    // A ruler without an area drops the request. Otherwise the work waits for
    // handleViewAreaUpdate.
    if (CViewArea* a = area()) a->requestOwnerUpdate();
}

CError* CRuler::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    KEL_TRY_IN(CView::handleViewAreaUpdate(total, clip), getFullName());
    KEL_TRY_IN(rebuildLabels(), getFullName());
    return nullptr;
}

// ================================================================================================
// Rebuild

CError* CRuler::rebuildLabels() {
    // The steps below depend on each other: range and geometry go into m_scale, buildTicks reads
    // them, the pixel lists come from its ticks, and labels are laid out last. Returning here
    // leaves the previous ticks and labels in place.
    CView* ruled = m_ruledView.resolve();
    if (!ruled || !ruled->area()) return nullptr;
    // Graphs and meters are laid out against this scale: the ruled view must report every
    // change of its rectangles, or a resize would leave the ruler on the old size.
    ruled->setViewAreaUpdateRequested(true);

    // When the object does not resolve, the range of the last rebuild stays in m_scale.
    if (CMinMax* minMax = m_minMax.resolve()) {
        m_scale.isLog = minMax->isLog;
        // A min/max object without "scale-power" holds 0; a power that is not positive and
        // finite would put every value on one end of the scale, so it counts as linear.
        const double power = minMax->scalePower;
        m_scale.power = std::isfinite(power) && power > 0.0 ? power : 1.0;
        m_scale.minimum = minMax->minValue;
        m_scale.maximum = minMax->maxValue;
    }
    m_scale.windowScale = area() ? area()->totalScale() : 1.0;

    // The full rectangle fixes where the scale begins and ends; the clip rectangle only decides
    // which part of it is kept.
    const CLayoutRect full = ruled->area()->totalRect();
    const CLayoutRect visible = ruled->area()->clipRect();
    const CString& placement = getAttrString("placement");
    m_placementSide = placement == "left"     ? 1
                      : placement == "right"  ? 2
                      : placement == "top"    ? 3
                      : placement == "bottom" ? 4
                                              : 0;
    // Every other placement, including an unknown text, is handled as horizontal.
    m_isVertical = m_placementSide == 1 || m_placementSide == 2;

    if (CViewArea* own = area()) {
        // A ruler size of 40 at a window scale of 1.5 takes 60 pixels across.
        const double thickness = m_isMaxed ? 0.0 : m_scale.windowScale * m_rulerSize;
        if (m_isVertical)
            own->setFixedWidth(thickness);
        else
            own->setFixedHeight(thickness);
    }

    // startPosition is where the maximum sits and endPosition the minimum, relative to the full
    // view. A view 200 high runs from 0 at the top to 199; a view 200 wide runs from 199 at the
    // right down to 0, so its span is negative.
    if (!m_isExternalPositions) {
        if (m_isVertical) {
            m_scale.startPosition = 0.0;
            m_scale.endPosition = full.height - 1.0;
        } else {
            m_scale.startPosition = full.width - 1.0;
            m_scale.endPosition = 0.0;
        }
    }
    // Moved to the same origin as the scale positions: a full view at 100 whose visible part
    // starts at 150 and is 80 long gives 50 to 130.
    if (m_isVertical) {
        m_scale.visibleLow = visible.y - full.y;
        m_scale.visibleHigh = visible.y - full.y + visible.height;
    } else {
        m_scale.visibleLow = visible.x - full.x;
        m_scale.visibleHigh = visible.x - full.x + visible.width;
    }

    // Kept once found. Until then each rebuild looks again, which covers a parameter created after
    // the ruler.
    if (!m_scale.lineCountParam) {
        const CString& path = getAttrString("line-count-ui-param");
        if (!path.isEmpty()) m_scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(path));
    }
    m_scale.scaleParam = m_scaleParamIndex >= 0 ? boundUIParam(m_scaleParamIndex) : nullptr;
    m_scale.titles = m_titles.resolve();

    // Needs every scale field set above; it empties the ticks and labels of the previous build
    // itself.
    CRulerArea::buildTicks(m_scale, m_isVertical);
    // Labels switched off: the ticks and hairlines stay, the label list goes.
    if (!m_isShowLabels) m_scale.labels.clear();

    m_tickLines.clear();
    m_hairlines.clear();

    // The point tick positions are added to. Along the scale it stays at the full view's origin,
    // because that is what the positions are relative to; across it, it moves to the edge of the
    // visible part where the ruler sits.
    double anchorX = full.x, anchorY = full.y;
    switch (m_placementSide) {
    case 2:
        anchorX = visible.x + visible.width;
        break;
    case 1:
        anchorX = visible.x;
        break;
    case 4:
        anchorY = visible.y + visible.height;
        break;
    case 3:
        anchorY = visible.y;
        break;
    default:
        break;
    }
    const int32_t ax = rulerWholePixel(anchorX), ay = rulerWholePixel(anchorY);
    // The visible stretch along the scale, now in window coordinates like p.
    const double low = m_isVertical ? visible.y : visible.x;
    const double high = low + (m_isVertical ? visible.height : visible.width);
    for (int level = 0; level < CRulerScale::kLevelCount; ++level) {
        const CArray<CRulerTick>& ticks = m_scale.ticks[level];
        for (int32_t i = 0; i < ticks.count(); ++i) {
            const double p = ticks[i].position + (m_isVertical ? anchorY : anchorX);
            // Ticks scrolled out of view are dropped. The small relative margin keeps one that
            // lies exactly on an edge but was moved by rounding.
            if (p < low - kDoubleEpsilon * std::fabs(low) || p > high + kDoubleEpsilon * std::fabs(high))
                continue;
            const int32_t whole = rulerWholePixel(p);
            m_tickLines[level].push_back(m_isVertical ? CTickPoint{ax, whole} : CTickPoint{whole, ay});
            // Hairlines keep the unrounded position, while tick lines hold whole pixels.
            if (!ticks[i].isMinor) m_hairlines[level].push_back(p);
        }
    }

    KEL_TRY_IN(layoutLabels(full, visible), getFullName());

    // Sent after the lists are complete, since a listener may call getHairlinePositions from its
    // handler.
    KEL_TRY_IN(sendEventNoArgs(CString("hairlines-update"), false), getFullName());
    invalidate();
    return nullptr;
}

int32_t CRuler::getHairlinePositions(CArray<double>& positions) const {
    positions.clear();
    // The map goes through the levels in order, so the result is grouped by level and is not
    // sorted by position as a whole.
    for (const auto& [level, list] : m_hairlines)
        for (double p : list) positions.add(p);
    return positions.count();
}

// ================================================================================================
// Drawing

bool CRuler::prepareDraw() {
    return m_isShowHairlines;
}

void CRuler::draw(CSectorMap::CTile* tile) {
    if (!m_isShowHairlines) return;
    const double s = m_scale.windowScale;
    // The gap between the view's edge and the ticks. It and the lengths are stored unscaled and
    // are multiplied by the window scale here.
    const int32_t g = rulerRoundHalfAway(3.0 * s);
    const int32_t l3 = rulerRoundHalfAway(m_tickLengths[3] * s);
    CColor* color = drawColor(tile, 0);
    for (const auto& [level, points] : m_tickLines) {
        const int32_t length = rulerRoundHalfAway(m_tickLengths[level] * s);
        // When not inward, shorter ticks are pushed out until their far ends line up with level 3.
        // On the right with a gap of 3, level 3 of length 8 runs from x+3 to x+10, and length 5
        // gets d = 3 and runs from x+6 to x+10. Inward ticks all begin at the gap instead.
        const int32_t d = m_isHairlineInward ? 0 : l3 - length;
        for (const CTickPoint& pt : points) {
            int32_t x1 = pt.x, y1 = pt.y, x2 = pt.x, y2 = pt.y;
            // The ones added or subtracted make a line cover exactly its length in pixels when
            // both end pixels count.
            switch (m_placementSide) {
            case 3:
                y1 = pt.y - g - d;
                y2 = pt.y + 1 - length - g - d;
                break;
            case 4:
                y1 = pt.y + g + d;
                y2 = pt.y + length + g - 1 + d;
                break;
            case 1:
                x1 = pt.x - g - 1 - d;
                x2 = pt.x - length - g - d;
                break;
            case 2:
                x1 = pt.x + g + d;
                x2 = pt.x + length + g - 1 + d;
                break;
            default:
                break;
            }
            // The full level of the ruler's colour: entry 0 is the ramp's dark end, which
            // leaves the ticks nearly black on a dark panel.
            drawStraightLine(tile, x1, y1, x2, y2, color, 255, 1.0);
        }
    }
}

} // namespace kel
