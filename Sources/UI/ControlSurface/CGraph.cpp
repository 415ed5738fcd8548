/*
 * Turns the filter responses of an audio control surface into curves over frequency and gain,
 * draws them with fills and cross-fades, and answers hit tests and value queries on them.
 * Attribute and event handlers do little work themselves: they store state, set m_rangeDirty,
 * m_curvesDirty or m_summaryDirty and invalidate the view. prepareDraw then settles the flags in a
 * fixed order, first the frequency range, then the curves in m_curves, then the draw records in
 * m_fills. draw paints those records tile by tile, so prepareDraw has to run before it. The
 * queries read m_curves as the last rebuild left it. Selection goes through setCurrentGraph, which
 * keeps current and previous bands side by side so that one can fade out while the other fades in.
 */
#include "UI/ControlSurface/CGraph.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CParamGroupSelector.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CControlSurfaceBase.h"
#include "UI/ControlSurface/CFilterResponse.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CViewArea.h"

#include <algorithm>
#include <cmath>

#define KEL_SOURCE "Sources/UI/Controls/CGraph"

namespace kel {

namespace {

constexpr const char* kRegSource = "UI/Controls/CGraph";

// The frequency at fraction u of a frequency range; a logarithmic range with an end at or below 0
// gives its minimum at both ends, which the caller's 0 < left < right test then refuses.
double graphFrequencyAt(const CMinMax& range, double u) {
    const double lo = range.minValue, hi = range.maxValue, p = range.scalePower;
    if (range.isLog && !(lo > 0.0 && hi > 0.0)) return lo;
    double v = std::clamp(u, 0.0, 1.0);
    // Bends the position by the range's power and skips pow when p is 1 within rounding. With p =
    // 2, u = 0.25 becomes 0.5, so the lower part of the range gets less room.
    if (std::fabs(p - 1.0) > std::fabs(p) * kDoubleEpsilon + kDoubleEpsilon) v = std::pow(v, 1.0 / p);
    // Interpolates between the logarithms, so equal steps of v multiply the frequency by equal
    // factors. For 20 to 20000 and v = 0.5 this gives about 632, not 10010.
    if (range.isLog) return std::exp(std::log(hi / lo) * v + std::log(lo));
    return lo + v * (hi - lo);
}

// A value that cannot be read as a flag counts as false.
bool graphAttrBool(CAttrValue& value) {
    bool b = false;
    return value.readBool(b) && b;
}

// A value that cannot be read as an integer gives the fallback; the handlers here pass -1, which
// stands for no selection.
int32_t graphAttrInt(CAttrValue& value, int32_t fallback) {
    int32_t i = fallback;
    return value.readInt(i) ? i : fallback;
}

} // namespace

// The lambda captures nothing and casts the object without a check, so these handlers must be
// registered only for types that are a CGraph. __LINE__ expands where the macro is used, so an
// error points at the registration of its own attribute.
#define KEL_GRAPH_ATTR(name, operation)                                                                      \
    record.setAttrHandler(name, [](CObject* object, CAttrValue& value) -> CError* {                          \
        return handlerResult(static_cast<CGraph*>(object)->operation(value), KEL_LOC(kRegSource, __LINE__)); \
    })
// Same scheme as KEL_GRAPH_ATTR, for events that carry no value.
#define KEL_GRAPH_EVENT(name, operation)                                                                     \
    record.setEventHandler(name, [](CObject* object) {                                                       \
        return handlerResult(static_cast<CGraph*>(object)->operation(), KEL_LOC(kRegSource, __LINE__));      \
    })

void CGraph::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    // Registered by name order; "is-sweep-mode" therefore comes before "summary-alt-group"
    // although its operation is declared after.
    KEL_GRAPH_ATTR("current-alt-filter", attrCurrentAltFilter);
    KEL_GRAPH_ATTR("current-alt-group", attrCurrentAltGroup);
    KEL_GRAPH_ATTR("current-graph", attrCurrentGraph);
    KEL_GRAPH_ATTR("is-glued-mode", attrIsGluedMode);
    KEL_GRAPH_ATTR("is-show-all-graphs", attrIsShowAllGraphs);
    KEL_GRAPH_ATTR("is-sum-ignores-current-graph", attrIsSumIgnoresCurrentGraph);
    KEL_GRAPH_ATTR("is-sweep-mode", attrIsSweepMode);
    KEL_GRAPH_ATTR("summary-alt-group", attrSummaryAltGroup);
    record.setEventParamHandler("band-mode-changed", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CGraph*>(object)->onBandModeChanged(parameters),
                             KEL_LOC(kRegSource, __LINE__));
    });
    KEL_GRAPH_EVENT("colorized-bands-enable-changed", onColorizedBandsEnableChanged);
    KEL_GRAPH_EVENT("fade-timer", onFadeTimer);
    KEL_GRAPH_EVENT("filter-response-change", onFilterResponseChange);
    KEL_GRAPH_EVENT("group-change", onGroupChange);
    KEL_GRAPH_EVENT("min-max-freq-update", onMinMaxFreqUpdate);
    KEL_GRAPH_EVENT("min-max-gain-update", onMinMaxGainUpdate);
}

#undef KEL_GRAPH_ATTR
#undef KEL_GRAPH_EVENT

CGraph::CGraph() = default;

// The fill records hold raw pointers into the points of m_curves, so they are cleared before the
// curves they refer to.
CGraph::~CGraph() {
    m_fills.clear();
    m_curves.clear();
    m_controlSurface.reset();
    m_fadeTimer.reset();
    m_frequencyRange.reset();
    m_gainRange.reset();
    m_response.reset();
    m_altCurrent.reset();
    m_altSummary.reset();
    m_zeroRuler.reset();
}

// ---- Lifecycle ------------------------------------------------------------------------------------

CError* CGraph::init() {
    if (CError* error = CView::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    m_controlSurface.init(this, CString(), CString(), nullptr, CString("control-surface"));
    m_controlSurface.addEvent(CString("band-mode-changed"), CString("band-mode-changed"));
    m_controlSurface.addEvent(CString("colorized-bands-enable-changed"),
                              CString("colorized-bands-enable-changed"));
    m_brushCurrent = getAttrDouble("brush-size-current");
    m_brushSummary = getAttrDouble("brush-size-summary");
    m_brushWeighted = getAttrDouble("brush-size-weighted");
    m_colorizedOpacity = getAttrDouble("colorized-bands-opacity");
    m_colorizedDamping = getAttrDouble("colorized-bands-opacity-damping");
    m_colorModifier = nullptr;
    if (CViewColorTable* table = colorTable()) {
        CViewColorTable* root = table->rootTable();
        // The palette of the root table wins; the table's own palette is used only when there is
        // no root.
        CDynamicPalette* palette = root ? root->palette() : table->palette();
        CString name = getAttrString("colorized-bands-color-modifier");
        // Colour-table names may be absolute ("/Name"); the palette knows the bare name.
        if (!name.isEmpty() && name.narrowData()[0] == '/') name = CString(name.narrowData() + 1);
        // Without a palette or a name the modifier stays null, and prepareDraw passes that null on
        // to colorizeColor.
        if (palette && !name.isEmpty()) m_colorModifier = palette->getColor(name, 0.0);
    }
    // Starting both clocks together makes the first selection count as close to a group change, so
    // within kGroupChangeQuiet of this point it appears at once instead of fading in.
    m_fadeStart = m_lastGroupChange = getTime();
    m_fadeTime = getAttrDouble("fade-time");
    m_useWeights = getAttrBool("is-use-weights");
    if (CError* error = findObjectByAttr(m_groupSelector, CString("group-selector"), true))
        return chainError(error, KEL_LOC(KEL_SOURCE, 34), getFullName());
    if (m_groupSelector)
        listenObject(m_groupSelector->getFullName(), CString("group-change"), CString("group-change"));
    m_response.init(this, CString(), CString(), nullptr, CString("filter-response"));
    m_response.reportMissing = true;
    m_altCurrent.init(this, CString(), CString(), nullptr, CString("filter-response-alt-current"));
    m_altSummary.init(this, CString(), CString(), nullptr, CString("filter-response-alt-summary"));
    m_zeroRuler.init(this, CString(), CString(), nullptr, CString("zero-level-ruler"));
    m_emptyShown = getAttrBool("is-empty-filter-response-shown");
    if (CViewColorTable* table = colorTable()) {
        static const char* const kSlots[6] = {"current-color",     "current-alt-color", "summary-color",
                                              "summary-alt-color", "weighted-color",    "line-color"};
        // The order of kSlots is a contract with addCurve, which picks colours by index: 0 current
        // band, 1 alternate band, 2 sum, 3 alternate sum, 4 weighted band. Reordering the names
        // would swap the curve colours.
        for (int32_t i = 0; i < 6; ++i) table->setSlotName(i, getAttrString(kSlots[i]));
    }
    // Has to be set before the call to setCurrentGraph below, because surface() is asked and
    // mainResponse() resolves its target only once this flag is true.
    m_initDone = true;
    // A current band the definitions set before the references existed.
    if (m_currentGraph >= 0) {
        const int32_t g = m_currentGraph;
        // Going back to -1 first makes setCurrentGraph see the stored band as a change, with no
        // band before it to fade out.
        m_currentGraph = -1;
        setCurrentGraph(g);
    }
    return nullptr;
}

CError* CGraph::initChilds() {
    if (CError* error = CView::initChilds()) return chainError(error, KEL_LOC(KEL_SOURCE, 71), getFullName());
    m_fadeTimer.init(this, CString(), CString(), nullptr, CString("fade-timer"));
    m_fadeTimer.reportMissing = true;
    m_fadeTimer.addEvent(CString("tick"), CString("fade-timer"));
    m_frequencyRange.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    m_frequencyRange.reportMissing = true;
    m_frequencyRange.addEvent(CString("min-max-update"), CString("min-max-freq-update"));
    m_gainRange.init(this, CString(), CString(), nullptr, CString("min-max-gain"));
    m_gainRange.reportMissing = true;
    m_gainRange.addEvent(CString("min-max-update"), CString("min-max-gain-update"));
    // All three responses report to one handler, since a change in any of them means the same
    // thing here: the whole curve list is rebuilt.
    for (CTarget<CFilterResponse*>* response : {&m_response, &m_altCurrent, &m_altSummary})
        response->addEvent(CString("update"), CString("filter-response-change"));
    (void)m_fadeTimer.resolve();
    return nullptr;
}

CError* CGraph::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip))
        return chainError(error, KEL_LOC(KEL_SOURCE, 685), getFullName());
    // Only marks the range. The new rectangles are read in prepareDraw, so several layout updates
    // before a paint cost one recalculation.
    m_rangeDirty = true;
    return nullptr;
}

int32_t CGraph::currentGraphAttr() {
    // An absent attribute means no current band, not band 0.
    CAttrMap::CNode* node = attributes().findCStr("current-graph");
    // An attribute that is present but not readable as an integer also ends as -1.
    return node ? graphAttrInt(node->value, -1) : -1;
}

CControlSurfaceBase* CGraph::surface() {
    // The result is null both when the target does not resolve and when it is an object of another
    // type, so callers have to test it.
    return dynamic_cast<CControlSurfaceBase*>(m_controlSurface.resolve());
}

CFilterResponse* CGraph::mainResponse() {
    // Before init has finished the answer is null without a log line, because the reference may
    // not be bound yet.
    CFilterResponse* response = m_initDone ? m_response.resolve() : nullptr;
    if (!response && m_initDone && !m_saidNoResponse) {
        // Without its main response the graph has nothing to draw; said once, not per paint.
        m_saidNoResponse = true;
        const CString name = CString::initNarrowCopy(getFullName());
        logLine("%s: no filter response, the graph draws no curves", name.narrowData());
    }
    // Finding the response re-arms the message, so a response that is lost later is logged again.
    if (response) m_saidNoResponse = false;
    return response;
}

// ---- Attribute and event handlers -------------------------------------------------------------

void CGraph::curvesChanged() {
    // The flag is set even before init has finished, so the first prepareDraw builds the curves;
    // only the repaint request waits for m_initDone.
    m_curvesDirty = true;
    if (m_initDone) invalidate();
}

CError* CGraph::storeInt(int32_t& field, CAttrValue& value) {
    const int32_t v = graphAttrInt(value, -1);
    // An unchanged value ends here, so setting the same attribute repeatedly causes no rebuild and
    // no repaint.
    if (v == field) return nullptr;
    field = v;
    curvesChanged();
    return nullptr;
}

CError* CGraph::storeFlag(bool& field, CAttrValue& value) {
    const bool v = graphAttrBool(value);
    if (v == field) return nullptr;
    field = v;
    curvesChanged();
    return nullptr;
}

CError* CGraph::attrCurrentAltFilter(CAttrValue& value) {
    return storeInt(m_altFilter, value);
}

CError* CGraph::attrCurrentAltGroup(CAttrValue& value) {
    return storeInt(m_altGroup, value);
}

CError* CGraph::attrCurrentGraph(CAttrValue& value) {
    const int32_t g = graphAttrInt(value, -1);
    if (!m_initDone) {
        m_currentGraph = g; // applied once the references are bound
        return nullptr;
    }
    setCurrentGraph(g);
    // The sum depends on the current band in this mode, so the responses must recompute it.
    // curvesChanged is called here as well because setCurrentGraph can return early without asking
    // for a rebuild.
    if (m_sumIgnoresCurrent) {
        m_summaryDirty = true;
        curvesChanged();
    }
    return nullptr;
}

CError* CGraph::attrIsGluedMode(CAttrValue& value) {
    return storeFlag(m_glued, value);
}

CError* CGraph::attrIsShowAllGraphs(CAttrValue& value) {
    return storeFlag(m_showAll, value);
}

CError* CGraph::attrIsSumIgnoresCurrentGraph(CAttrValue& value) {
    const bool before = m_sumIgnoresCurrent;
    (void)storeFlag(m_sumIgnoresCurrent, value);
    // storeFlag has already asked for a rebuild, but that alone would fetch the sum as it was. The
    // flag makes rebuildCurves mark the sums dirty first; setting it this late is fine because the
    // rebuild waits for prepareDraw.
    if (before != m_sumIgnoresCurrent) m_summaryDirty = true;
    return nullptr;
}

CError* CGraph::attrSummaryAltGroup(CAttrValue& value) {
    return storeInt(m_summaryAltGroup, value);
}

CError* CGraph::attrIsSweepMode(CAttrValue& value) {
    const bool before = m_sweep;
    m_sweep = graphAttrBool(value);
    // Before init only the flag is stored; init applies the stored band afterwards, and
    // setCurrentGraph looks at m_sweep then.
    if (!m_initDone) return nullptr;
    if (before != m_sweep) curvesChanged();
    // Reads the band from the attribute and not from m_currentGraph, which sweep mode overwrites
    // with the last curve. Leaving sweep mode thus brings back the band the attribute names.
    setCurrentGraph(currentGraphAttr());
    return nullptr;
}

CError* CGraph::onBandModeChanged(CAttrMap& parameters) {
    int32_t index = -1;
    if (CAttrMap::CNode* node = parameters.findCStr("index")) {
        double v = -1.0;
        // The index is read as a double and rounded, so 2.0 gives band 2. A missing or unreadable
        // index stays -1 and fails the range test below.
        if (node->value.readDouble(v)) index = roundHalfAway(v);
    }
    CFilterResponse* response = mainResponse();
    if (response && index >= 0 && index < response->curveCount()) response->endDynamicCurve(index);
    return nullptr;
}

CError* CGraph::onColorizedBandsEnableChanged() {
    // The band is the same, but setCurrentGraph fills the band lists by a different rule when the
    // colorized state differs, so the selection is run again.
    setCurrentGraph(currentGraphAttr());
    return nullptr;
}

CError* CGraph::onFadeTimer() {
    if (!m_fading) return nullptr;
    const double elapsed = getTime() - m_fadeStart;
    // Progress is the elapsed share of the fade time: 0.05 of 0.2 gives 0.25. A fade time of zero
    // or less counts as finished at once and avoids the division.
    m_fadeProgress = m_fadeTime > 0.0 ? std::clamp(elapsed / m_fadeTime, 0.0, 1.0) : 1.0;
    invalidate();
    // The curves are not rebuilt when the fade ends. Bands that were only in the previous list
    // stay in m_curves at their final opacity, and prepareDraw skips them if that is 0; the next
    // rebuild sees the emptied list.
    if (elapsed > m_fadeTime) {
        m_fadeProgress = 1.0;
        m_fading = false;
        m_previousGraph = -1;
        m_previousList.clear();
    }
    return nullptr;
}

CError* CGraph::onFilterResponseChange() {
    curvesChanged();
    return nullptr;
}

CError* CGraph::onGroupChange() {
    // Forgets both bands, since an index from the old group says nothing about the new one and
    // must not fade out over it.
    m_currentGraph = m_previousGraph = -1;
    m_currentList.clear();
    m_previousList.clear();
    // Must come before setCurrentGraph, which compares against this time and shows the new group's
    // band without a fade.
    m_lastGroupChange = getTime();
    setCurrentGraph(currentGraphAttr());
    return nullptr;
}

CError* CGraph::onMinMaxFreqUpdate() {
    // The frequency range decides what the responses compute, so the full path through
    // updateFrequencyRange is needed; that function then asks for the curve rebuild itself.
    m_rangeDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraph::onMinMaxGainUpdate() {
    // Gain only enters when addCurve maps values to y, so the curves are rebuilt but the responses
    // keep their frequency range.
    curvesChanged();
    return nullptr;
}

// Selects a band, updates the current and previous lists that addCurve uses for visibility and
// opacity, and starts the fade. An index of -1 selects none.
void CGraph::setCurrentGraph(int32_t g) {
    if (m_sweep) {
        CFilterResponse* response = mainResponse();
        // Sweep mode ignores the requested band and takes the last curve: with 4 curves g becomes
        // 3, and with no response or no curves it becomes -1.
        g = response ? response->curveCount() - 1 : -1;
    }
    // Selecting the same band again leaves m_previousGraph alone, so a running fade keeps the band
    // it is leaving.
    if (g != m_currentGraph) {
        m_previousGraph = m_currentGraph;
        m_currentGraph = g;
    }
    CControlSurfaceBase* cs = m_initDone ? surface() : nullptr;
    if (cs && cs->isColorizedBands()) {
        // With colorized bands the surface maintains both lists, which may hold several bands. A
        // false result ends the call with no rebuild and no new fade.
        if (!cs->updateSelectedBands(m_currentGraph, m_currentList, m_previousList)) return;
    } else {
        if (m_currentList.size() == 1 && m_currentList[0] == m_currentGraph) return;
        m_previousList = m_currentList;
        // The list holds one entry even when no band is current. That entry is then -1, which
        // matches no band in addCurve because bands count from 0.
        m_currentList.assign(1, m_currentGraph);
    }
    m_curvesDirty = true;
    invalidate();
    const double now = getTime();
    m_fadeStart = now;
    // Soon after a group change the final state is shown at once; otherwise progress restarts at 0
    // and onFadeTimer moves it on.
    if (now - m_lastGroupChange < kGroupChangeQuiet) {
        m_fadeProgress = 1.0;
        m_fading = false;
    } else {
        m_fadeProgress = 0.0;
        m_fading = true;
    }
}

// ---- Curves ----------------------------------------------------------------------------------------

void CGraph::updateFrequencyRange() {
    const CViewArea* a = area();
    if (!a) return;
    const CLayoutRect& total = a->totalRect();
    const CLayoutRect& visible = a->clipRect();
    if (total.width < 1e-5 || total.height < 1e-5) return;
    // This origin belongs to the response data requested below: addCurve places column i at origin
    // + i, and getCurveValueAt uses it to find the column again.
    m_visibleOrigin[0] = visible.x;
    m_visibleOrigin[1] = visible.y;
    // Gives the visible part as fractions of the whole graph. With a total width of 1000 and a
    // visible part starting 250 in and 500 wide, left is 0.25 and right is 0.75.
    const double left = std::clamp((visible.x - total.x) / total.width, 0.0, 1.0);
    const double right =
        std::clamp(visible.width / total.width + (visible.x - total.x) / total.width, 0.0, 1.0);
    CMinMax* range = m_frequencyRange.resolve();
    if (!range) return;
    const double fLeft = graphFrequencyAt(*range, left), fRight = graphFrequencyAt(*range, right);
    // Written as a negated chain so that a NaN is refused along with zero, negative, equal or
    // reversed limits.
    if (!(0.0 < fLeft && fLeft < fRight)) return;
    // One value per visible pixel column, which is why a column index can serve as an x offset
    // later on.
    const int32_t n = roundHalfAway(visible.width);
    if (CFilterResponse* response = mainResponse()) response->setResponseRange(n, fLeft, fRight);
    if (CFilterResponse* response = m_altCurrent.resolve()) response->setResponseRange(n, fLeft, fRight);
    if (CFilterResponse* response = m_altSummary.resolve()) response->setResponseRange(n, fLeft, fRight);
    // The responses now cover another span, so points built from the former one no longer fit.
    // prepareDraw tests this flag right after the call.
    m_curvesDirty = true;
}

bool CGraph::inList(const std::vector<int32_t>& list, int32_t band) const {
    return std::find(list.begin(), list.end(), band) != list.end();
}

CError* CGraph::rebuildCurves() {
    CControlSurfaceBase* cs = surface();
    // Invalidates the pointers held in m_fills; prepareDraw clears and refills those records
    // before draw uses them.
    m_curves.clear();
    CFilterResponse* main = mainResponse();
    CFilterResponse* altCurrent = m_altCurrent.resolve();
    CFilterResponse* altSummary = m_altSummary.resolve();
    // Done before addCurve reads any sum, and for all three responses, since each has a sum of its
    // own.
    if (m_summaryDirty) {
        m_summaryDirty = false;
        for (CFilterResponse* response : {main, altCurrent, altSummary})
            if (response) response->markSummaryDirty();
    }
    if (!main) return nullptr;
    // The order of the addCurve calls is the painting order, so the alternates lie beneath the
    // main curves and the main sum ends on top. In the graph argument 0 means the sum and band i
    // is i + 1: filter 2 is passed as graph 3 and read back as response 2.
    if (altCurrent && m_altGroup >= 0 && m_altFilter >= 0) addCurve(altCurrent, m_altFilter + 1, false, -1);
    if (altSummary && m_summaryAltGroup >= 0) addCurve(altSummary, 0, false, -1);
    if (m_useWeights) {
        addCurve(main, 0, false, -1);
        if (m_currentGraph >= 0) addCurve(main, m_currentGraph + 1, true, m_currentGraph);
        // The band being left is added for the fade, and the second test keeps the same band from
        // being added twice.
        if (m_previousGraph >= 0 && m_previousGraph != m_currentGraph)
            addCurve(main, m_previousGraph + 1, true, m_previousGraph);
    }
    // Offers every band; addCurve drops those that are neither shown nor fading.
    for (int32_t i = 0; i < main->curveCount(); ++i) addCurve(main, i + 1, false, i);
    addCurve(main, 0, false, -1);
    // Runs once the list is complete, so a curve query made during this call meets the new curves.
    if (CError* error = cs ? cs->updateCurveFollowers() : nullptr)
        return chainError(error, KEL_LOC(KEL_SOURCE, 883), getFullName());
    return nullptr;
}

// Builds one curve in screen coordinates and appends it to m_curves, or returns without adding
// anything if it is not to be shown or cannot be scaled. Graph 0 is the sum and graph n is band n
// - 1; band is -1 for curves that do not stand for a band of the main response.
void CGraph::addCurve(CFilterResponse* response, int32_t graph, bool weighted, int32_t band) {
    const CMinMax* gain = m_gainRange.resolve();
    const CViewArea* a = area();
    if (!gain || !a) return;
    const double gmin = gain->minValue, gmax = gain->maxValue, d = gmax - gmin;
    // yOf divides by d, so a gain range that is empty within rounding yields no curve. The negated
    // form also refuses NaN.
    if (!(std::fabs(d) > kDoubleEpsilon * std::max(std::fabs(gmin), std::fabs(gmax)))) return;
    const bool isMain = response == m_response.resolve();
    // Outside show-all mode a main band needs a place in the current or previous list. A weighted
    // curve that is only in the previous list is kept just while a fade runs.
    if (isMain && graph > 0 && !m_showAll) {
        if (!inList(m_currentList, band) && !inList(m_previousList, band)) return;
        if (weighted && !inList(m_currentList, band) && !m_fading) return;
    }
    CGraphCurve curve;
    const CArray<double>* data = nullptr;
    const CArray<double>* baseline = nullptr; // glued mode: the band is drawn against the sum
    const CArray<double>* staticCurve = nullptr;
    if (graph > 0 && !weighted) {
        data = response->getFilterResponse(graph - 1);
        // Glued mode takes the sum with false whatever m_sumIgnoresCurrent says, since the band's
        // own share has to be in it before it is subtracted below.
        if (m_glued) baseline = response->getSummaryResponse(false);
        curve.brushSize = m_brushCurrent;
        if (isMain) {
            curve.colorSlot = 0;
            curve.current = band == m_currentGraph;
        } else {
            curve.colorSlot = 1;
            curve.notHitTestable = true;
        }
    } else if (weighted) {
        data = response->getDynamicResponse(graph - 1);
        curve.colorSlot = 4;
        curve.brushSize = m_brushWeighted;
        curve.weighted = true;
        // The band's static curve bounds the dynamics' area; there is none while the dynamic
        // curve is the static one (the gain at rest).
        const CArray<double>* fixed = response->getFilterResponse(graph - 1);
        // The comparison is by address: the response returning the same array for both curves
        // means there is no area between them.
        if (data && fixed != data) staticCurve = fixed;
    } else {
        data = response->getSummaryResponse(m_sumIgnoresCurrent);
        curve.brushSize = m_brushSummary;
        curve.summary = true;
        curve.colorSlot = isMain ? 2 : 3;
        curve.notHitTestable = !isMain;
    }
    curve.band = band;
    if (isMain && graph > 0) {
        // In show-all mode unselected bands rest at half opacity instead of vanishing; weighted
        // curves still go down to 0.
        const double base = (m_showAll && !weighted) ? 0.5 : 0.0;
        const bool highlighted = weighted ? band == m_currentGraph : inList(m_currentList, band);
        const bool wasHighlighted = inList(m_previousList, band);
        // A band only in the previous list runs from 1 to the base, a newly chosen one from the
        // base to 1, and a band in both lists stays at 1 throughout.
        curve.opacityFrom = wasHighlighted ? 1.0 : base;
        curve.opacityTo = highlighted ? 1.0 : base;
        // Stays true for a band that is fading out, so its fill fades along with its line instead
        // of disappearing at once.
        curve.colorized = band >= 0 && (highlighted || wasHighlighted);
    }
    const CLayoutRect& total = a->totalRect();
    // Zero as long as the stored origin belongs to the present clip rectangle; otherwise it moves
    // the points by the difference in y.
    const double yShift = m_visibleOrigin[1] - a->clipRect().y;
    // Screen y grows downwards, hence the 1 - share. For a range of -12 to 12 and a height of 240,
    // a value of 6 lies at 18/24 = 0.75 of the range and lands 60 below the top.
    auto yOf = [&](double v) { return total.y + total.height * (1.0 - (v - gmin) / d) + yShift; };
    if (data && data->count() > 1) {
        const int32_t n = data->count();
        const int32_t nb = baseline ? baseline->count() : 0;
        curve.flat = true;
        curve.points.resize(size_t(2 * n));
        for (int32_t i = 0; i < n; ++i) {
            double v = (*data)[i];
            // Tests the response value before the glued subtraction, so a band without effect
            // counts as flat even though it would be drawn along the curved sum.
            if (v != 0.0) curve.flat = false;
            // In glued mode the point shows the sum without this band: with a sum of 5 and a band
            // of 3 the point sits at 2, and the fill up to the sum shows the band's share.
            if (baseline && i < nb) v = (*baseline)[i] - v;
            curve.points[size_t(2 * i)] = m_visibleOrigin[0] + i;
            curve.points[size_t(2 * i + 1)] = yOf(v);
        }
        // At most one of the two exists, as baseline belongs to unweighted bands and staticCurve
        // to weighted ones.
        if (const CArray<double>* bound = baseline ? baseline : staticCurve) {
            const int32_t nl = bound->count();
            curve.baseline.resize(size_t(2 * nl));
            for (int32_t i = 0; i < nl; ++i) {
                curve.baseline[size_t(2 * i)] = m_visibleOrigin[0] + i;
                curve.baseline[size_t(2 * i + 1)] = yOf((*bound)[i]);
            }
        }
    } else if (!m_emptyShown) {
        curve.flat = true;
    } else {
        // Stands in for missing data with a two-point line at half height. hasPoints is false so
        // that getCurveValueAt does not take it for a measured value.
        const double y0 = total.y + total.height / 2.0 + yShift;
        curve.points = {m_visibleOrigin[0], y0, m_visibleOrigin[0] + total.width, y0};
        curve.hasPoints = false;
        curve.flat = false;
    }
    // A sum that is zero everywhere is still a curve worth drawing and hitting, so it is exempt
    // from the flat tests.
    if (curve.summary) curve.flat = false;
    m_curves.push_back(std::move(curve));
}

double CGraph::curveOpacity(const CGraphCurve& curve) const {
    // Blends linearly by the fade: from 1 to 0.5 at progress 0.25 gives 0.875. Since progress is
    // applied here and not stored in the curve, a fade step needs a repaint but no rebuild.
    return curve.opacityFrom + (curve.opacityTo - curve.opacityFrom) * m_fadeProgress;
}

// ---- Drawing ---------------------------------------------------------------------------------------

bool CGraph::prepareDraw() {
    // The range comes first because updateFrequencyRange resizes the responses and sets
    // m_curvesDirty, which the next block then handles in the same pass.
    if (m_rangeDirty) {
        m_rangeDirty = false;
        updateFrequencyRange();
    }
    if (m_curvesDirty) {
        // Cleared before the rebuild, so a change reported while it runs sets the flag again and
        // is not lost.
        m_curvesDirty = false;
        // An error is logged and does not stop the paint; the curves added before it are still
        // drawn.
        logAndDrop(rebuildCurves());
    }
    const CViewArea* a = area();
    if (CRuler* ruler = m_zeroRuler.resolve(); ruler && a && a->totalRect().height > 0.0)
        m_zeroLevel = CRulerArea::valueToPos(ruler->scale(), false, false, 0.0) / a->totalRect().height;
    m_fills.clear();
    const bool any = std::any_of(m_curves.begin(), m_curves.end(),
                                 [](const CGraphCurve& c) { return c.pointCount() > 1; });
    // Returns with m_fills already empty, so draw has nothing left over from an earlier paint.
    if (!any || !a) return false;

    const size_t count = m_curves.size();
    m_brushes.assign(count, nullptr);
    m_colors.assign(count, nullptr);
    m_fillOpacities.assign(count, 0.0);
    // Grown before the loop because m_colors stores addresses of its elements; resizing inside the
    // loop could move them.
    if (m_colorized.size() < count) m_colorized.resize(count);
    CControlSurfaceBase* cs = surface();
    const bool colorizedMode = cs && cs->isColorizedBands();
    CViewColorTable* table = colorTable();
    const double scale = a->totalScale();
    for (size_t k = 0; k < count; ++k) {
        const CGraphCurve& curve = m_curves[k];
        if (colorizedMode && curve.band >= 0) {
            double rgb[3];
            hueToRGB(cs->getBandHue(curve.band), rgb[0], rgb[1], rgb[2]);
            colorizeColor(m_colorized[k], rgb, m_colorModifier, true);
            m_colors[k] = &m_colorized[k].color;
            // Only colorized mode gives a curve a fill of its own. Elsewhere the opacity stays 0,
            // and a dynamic area is the one fill that can still appear.
            m_fillOpacities[k] = curve.colorized ? m_colorizedOpacity : 0.0;
        } else {
            m_colors[k] = table ? table->getSlotColor(curve.colorSlot) : nullptr;
        }
        m_brushes[k] = &CBrushCache::getBrush(scale * curve.brushSize);
    }

    // Fills first, then lines, so that no fill covers a line. The records point into the curves,
    // which stay as they are until the next rebuild.
    m_fills.reserve(2 * count);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < count; ++k) {
            const CGraphCurve& curve = m_curves[k];
            // Flat bands are left out in show-all mode, where they would pile up on the same line;
            // otherwise a selected band is drawn even when it is flat.
            if (curve.pointCount() < 2 || (m_showAll && curve.flat)) continue;
            const double alpha = curveOpacity(curve);
            if (alpha == 0.0) continue;
            CPathFill fill;
            fill.points = curve.points.data();
            fill.count = curve.pointCount();
            fill.color = m_colors[k];
            if (pass == 0) {
                double opacity = m_fillOpacities[k];
                // A dynamic curve that has no fill of its own fills the area up to its band's
                // static curve, evenly; in glued mode that curve is not where it is drawn.
                const bool dynamicArea =
                    opacity == 0.0 && curve.weighted && !m_glued && curve.baselineCount() > 1;
                if (dynamicArea) opacity = kDynamicAreaOpacity;
                if (opacity == 0.0) continue;
                // The fill fades with its line: a fill opacity of 0.4 at a curve opacity of 0.5
                // gives 0.2.
                fill.opacity = opacity * alpha;
                if (dynamicArea || (m_glued && !curve.weighted && curve.baselineCount() > 0)) {
                    // The fill lies between the curve and its bound (the summed curve of a glued
                    // band, the static curve of a dynamic one); never reads past the shorter.
                    fill.lowerPoints = curve.baseline.data();
                    fill.hasLowerCurve = true;
                    fill.count = std::min(fill.count, curve.baselineCount());
                }
                // The record is copied first and then initialised in place through back(), so the
                // fields have to be complete by this point.
                m_fills.push_back(fill);
                if (dynamicArea)
                    initPathFill(m_fills.back(), true, curve.hasPoints, true, 0, 1.0, 1.0, m_zeroLevel);
                else
                    initPathFill(m_fills.back(), true, curve.hasPoints, true, 1, 1.0, m_colorizedDamping,
                                 m_zeroLevel);
            } else {
                fill.opacity = alpha;
                fill.brush = m_brushes[k];
                m_fills.push_back(fill);
                initPathFill(m_fills.back(), false, curve.hasPoints, false, 0, 1.0, 1.0, 1.0);
            }
        }
    }
    return true;
}

void CGraph::draw(CSectorMap::CTile* tile) {
    // Only reads the records, and their order matters: fills were stored ahead of lines and are
    // therefore painted beneath them.
    for (const CPathFill& fill : m_fills) fillPath(tile, fill);
}

// ---- Queries of the control surface ----------------------------------------------------------------

double CGraph::getNearestCurvePoint(const double point[2], double nearest[2], bool currentOnly,
                                    double tolerance) {
    // With no curve in reach the nearest point stays 0, 0, so callers should judge success by the
    // returned distance.
    nearest[0] = nearest[1] = 0.0;
    const CViewArea* a = area();
    if (!a || a->clipRect().width < 1e-5 || a->clipRect().height < 1e-5 || m_curves.empty()) return tolerance;
    const double X = a->totalRect().x, Y = a->totalRect().y;
    // The tolerance grows with the zoom and is the first distance to beat. If nothing beats it,
    // this scaled value is returned.
    double best = tolerance * a->totalScale();
    for (const CGraphCurve& curve : m_curves) {
        if (curve.notHitTestable || curve.flat || curve.pointCount() < 2) continue;
        // Searches either the current band's curve or the sum, not both. Weighted curves are left
        // out, as they set neither flag.
        if (currentOnly ? !curve.current : !curve.summary) continue;
        for (int32_t i = 0; i + 1 < curve.pointCount(); ++i) {
            // Takes the graph's origin away, so point and nearest are relative to the top left of
            // the total rectangle.
            const double p0x = curve.points[size_t(2 * i)] - X, p0y = curve.points[size_t(2 * i + 1)] - Y;
            const double p1x = curve.points[size_t(2 * i + 2)] - X, p1y = curve.points[size_t(2 * i + 3)] - Y;
            const double dx = p1x - p0x, dy = p1y - p0y;
            const double len2 = dx * dx + dy * dy;
            // Two equal points have no direction, and the division by len2 below would fail.
            if (len2 == 0.0) continue;
            // The projection onto the segment, not yet divided by len2. For a segment from 0, 0 to
            // 10, 0 and the point 4, 3, t is 40 and len2 is 100, so the foot is 4, 0 and the
            // distance is 3. A t outside the segment uses the nearer end.
            const double t = (point[0] - p0x) * dx + (point[1] - p0y) * dy;
            double cx = p0x, cy = p0y;
            if (t > kDoubleEpsilon * len2 && t < len2) {
                cx = p0x + t / len2 * dx;
                cy = p0y + t / len2 * dy;
            } else if (t >= len2) {
                cx = p1x;
                cy = p1y;
            }
            const double dist = std::hypot(point[0] - cx, point[1] - cy);
            if (dist < best) {
                best = dist;
                nearest[0] = cx;
                nearest[1] = cy;
            }
        }
    }
    return best;
}

double CGraph::getCurveValueAt(int32_t band, bool* found, double x, double defaultValue) {
    if (found) *found = false;
    const CViewArea* a = area();
    if (!a || a->clipRect().width < 1e-5 || a->clipRect().height < 1e-5) return defaultValue;
    const CGraphCurve* curve = nullptr;
    for (const CGraphCurve& c : m_curves) {
        // A negative band asks for a sum, since band is -1 for several curves and could not pick
        // one out.
        if (band < 0 ? c.summary : c.band == band) {
            curve = &c;
            break;
        }
    }
    if (!curve || !curve->hasPoints || curve->pointCount() < 1) return defaultValue;
    // Beyond the right edge, or no number at all: no column to read.
    if (!(x <= 1.0 + kDoubleEpsilon)) return defaultValue;
    const int32_t n = curve->pointCount();
    const CLayoutRect& total = a->totalRect();
    // The column of x in the computed span: points start at the visible left edge of the last
    // range update, one per pixel, whatever the zoom.
    const double s = std::clamp(total.x + x * total.width - m_visibleOrigin[0], 0.0, double(n - 1));
    const int32_t i = std::min(int32_t(std::floor(s)), n - 1);
    const double u = s - i;
    // Repeats the end points where a neighbour is missing, so the four-point interpolation also
    // works in the first and last columns.
    auto yAt = [&](int32_t j) { return curve->points[size_t(2 * std::clamp(j, 0, n - 1) + 1)]; };
    const double y0 = yAt(i), ym = yAt(i - 1), y1 = yAt(i + 1), y2 = yAt(i + 2);
    // A Catmull-Rom cubic through y0 and y1, shaped by one neighbour on each side. At u = 0 it
    // gives exactly y0 and near u = 1 it approaches y1, so there is no jump between columns.
    const double y = ((((y0 - y1) * 1.5 + (y2 - ym) * 0.5) * u + (-2.5 * y0 + ym + 2.0 * y1 - 0.5 * y2)) * u +
                      (y1 - ym) * 0.5) *
                         u +
                     y0;
    if (found) *found = true;
    // Turns y back into a share of the height, 0 at the bottom and 1 at the top: 60 below the top
    // of 240 gives 0.75. The result is not a gain; the caller has to scale it by the gain range.
    return (total.y - y) / total.height + 1.0;
}

bool CGraph::curveValueAt(double x, int32_t band, double& y) {
    bool found = false;
    const double v = getCurveValueAt(band, &found, x, 0.0);
    // Leaves y untouched when there is no value, so the caller's earlier content survives a false
    // result.
    if (found) y = v;
    return found;
}

void CGraph::nearestCurvePoint(double mouseX, double mouseY, bool toCurrentBand, double tolerance, double& x,
                               double& y) {
    const double point[2] = {mouseX, mouseY};
    double nearest[2] = {0.0, 0.0};
    (void)getNearestCurvePoint(point, nearest, toCurrentBand, tolerance);
    // Drops the distance, so a miss shows only as 0, 0.
    x = nearest[0];
    y = nearest[1];
}

} // namespace kel
