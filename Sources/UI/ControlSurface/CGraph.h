// "ui:graph": the equaliser's response curves under the control surface. It reads the summed,
// per-band and dynamic curves of up to three filter responses (the main one, and another channel
// group's current band and sum), chooses which band curves show (the current band, the bands the
// surface highlights, or all), fades a band in when it becomes current, colours band curves by the
// band's hue and fills under highlighted ones. While a band's dynamics work, its dynamic curve is
// drawn with the area between it and the band's static curve filled, so that what the dynamics
// take away (or add) at that moment shows. It tells the responses which frequency span to
// compute: one point per visible pixel column. Everything runs on the main thread except draw,
// which render workers run on the path fills prepareDraw left.
#pragma once

#include "Core/Objects/CTarget.h"
#include "Other/CPathFill.h"
#include "Other/ColorConversions.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <vector>

namespace kel {

class CBrush;
class CColor;
class CControlSurfaceBase;
class CFilterResponse;
class CMinMax;
class CParamGroupSelector;
class CRuler;
class CUpdateTimer;

// One drawn curve. Points are (x, y) pairs in window pixels, as the path records read them.
struct CGraphCurve {
    double opacityFrom = 1.0; // opacity at fade progress 0
    double opacityTo = 1.0;   // opacity at fade progress 1
    double brushSize = 1.5;   // line width in units
    int32_t colorSlot = 5;    // 0 current, 1 current alternative, 2 summary, 3 summary alt., 4 weighted
    bool notHitTestable = false;
    bool current = false;
    bool flat = false;
    bool colorized = false;
    bool hasPoints = true;
    bool summary = false;
    bool weighted = false; // a band's dynamic curve
    int32_t band = -1;
    std::vector<double> points;   // x, y pairs
    std::vector<double> baseline; // x, y pairs: the summed curve (glued band curves), or the band's
                                  // static curve (dynamic curves), bounding their fills

    int32_t pointCount() const { return int32_t(points.size() / 2); }      // [main thread]
    int32_t baselineCount() const { return int32_t(baseline.size() / 2); } // [main thread]
};

class CGraph : public CView, public CResponseCurveSource {
public:
    // Within this time after a group change (or creation) a new current band shows at once.
    static constexpr double kGroupChangeQuiet = 0.1;
    // Opacity of the area between a dynamic curve and its band's static curve (outside the
    // colourised mode, whose fills already reach down to the zero line).
    static constexpr double kDynamicAreaOpacity = 0.3;

    // Every index -1, every flag off, all three dirty flags set. [main thread]
    CGraph();
    // Frees the path fills, the curves and the references. [main thread]
    ~CGraph() override;

    // CView's handlers, then the eight attributes and seven events of the graph. [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // Binds the surface, the group selector (required) and the responses; reads the
    // configuration and the colour slots. [main thread]
    CError* init() override;
    // The fade timer, the two ranges and the responses' "update". [main thread]
    CError* initChilds() override;
    // CView's handler, then the frequency span is handed out again at the next paint.
    // [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Range and curves when dirty, then the fills and lines; false when no curve has two points.
    // [main thread]
    bool prepareDraw() override;
    // The prepared path fills, fills before lines. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // Attribute handlers (in this order among the graph's operations). [main thread]
    virtual CError* attrCurrentAltFilter(CAttrValue& value);
    virtual CError* attrCurrentAltGroup(CAttrValue& value);
    virtual CError* attrCurrentGraph(CAttrValue& value);
    virtual CError* attrIsGluedMode(CAttrValue& value);
    virtual CError* attrIsShowAllGraphs(CAttrValue& value);
    virtual CError* attrIsSumIgnoresCurrentGraph(CAttrValue& value);
    virtual CError* attrSummaryAltGroup(CAttrValue& value);
    virtual CError* attrIsSweepMode(CAttrValue& value);
    // Event handlers. [main thread]
    virtual CError* onBandModeChanged(CAttrMap& parameters);
    virtual CError* onColorizedBandsEnableChanged();
    virtual CError* onFadeTimer();
    virtual CError* onFilterResponseChange();
    virtual CError* onGroupChange();
    virtual CError* onMinMaxFreqUpdate();
    virtual CError* onMinMaxGainUpdate();

    // Makes band g current (the last band in sweep mode); fades it in unless a group change was
    // less than kGroupChangeQuiet ago. [main thread]
    void setCurrentGraph(int32_t g);

    // The point of a hit-testable curve (current band curves with currentOnly, else summed
    // curves) nearest to point, both relative to the area's origin; the distance, or the tolerance
    // (times the window scale) when nothing is nearer, nearest then (0, 0). [main thread]
    double getNearestCurvePoint(const double point[2], double nearest[2], bool currentOnly, double tolerance);
    // The height (0 bottom, 1 top) of the summed curve (band -1) or of a band's curve at x, a
    // fraction of the area width; defaultValue beyond x = 1 or without a curve. [main thread]
    double getCurveValueAt(int32_t band, bool* found, double x, double defaultValue);

    // CResponseCurveSource: the two queries above for the control surface. [main thread]
    bool curveValueAt(double x, int32_t band, double& y) override;
    void nearestCurvePoint(double mouseX, double mouseY, bool toCurrentBand, double tolerance, double& x,
                           double& y) override;

    // State for tests and benchmarks. [main thread]
    const std::vector<CGraphCurve>& curves() const { return m_curves; }
    int32_t currentGraph() const { return m_currentGraph; }
    int32_t previousGraph() const { return m_previousGraph; }
    const std::vector<int32_t>& currentList() const { return m_currentList; }
    const std::vector<int32_t>& previousList() const { return m_previousList; }
    double fadeProgress() const { return m_fadeProgress; }
    bool isFading() const { return m_fading; }
    int32_t currentAltFilter() const { return m_altFilter; }
    int32_t currentAltGroup() const { return m_altGroup; }
    int32_t summaryAltGroup() const { return m_summaryAltGroup; }
    bool isGluedMode() const { return m_glued; }
    bool isShowAllGraphs() const { return m_showAll; }
    bool isSumIgnoresCurrentGraph() const { return m_sumIgnoresCurrent; }
    bool isSweepMode() const { return m_sweep; }
    double zeroLevel() const { return m_zeroLevel; }
    const std::vector<CPathFill>& pathFills() const { return m_fills; }
    // Curves dirty: the next prepareDraw rebuilds the list. [main thread]
    void markCurvesDirty() { m_curvesDirty = true; }

private:
    CControlSurfaceBase* surface();
    int32_t currentGraphAttr();
    CFilterResponse* mainResponse();
    void updateFrequencyRange();
    CError* rebuildCurves();
    void addCurve(CFilterResponse* response, int32_t graph, bool weighted, int32_t band);
    double curveOpacity(const CGraphCurve& curve) const;
    bool inList(const std::vector<int32_t>& list, int32_t band) const;
    CError* storeInt(int32_t& field, CAttrValue& value);
    CError* storeFlag(bool& field, CAttrValue& value);
    void curvesChanged();

    CTarget<CObject*> m_controlSurface;
    CTarget<CUpdateTimer*> m_fadeTimer;
    CTarget<CMinMax*> m_frequencyRange;
    CTarget<CMinMax*> m_gainRange;
    CTarget<CFilterResponse*> m_response;
    CTarget<CFilterResponse*> m_altCurrent;
    CTarget<CFilterResponse*> m_altSummary;
    CTarget<CRuler*> m_zeroRuler;
    CParamGroupSelector* m_groupSelector = nullptr;

    double m_brushCurrent = 0.0, m_brushSummary = 0.0, m_brushWeighted = 0.0;
    double m_colorizedOpacity = 0.0, m_colorizedDamping = 0.0;
    CColor* m_colorModifier = nullptr;
    double m_fadeTime = 0.0;
    bool m_useWeights = false;
    bool m_emptyShown = false;
    bool m_initDone = false;
    bool m_saidNoResponse = false;

    int32_t m_altFilter = -1, m_altGroup = -1, m_summaryAltGroup = -1;
    bool m_glued = false, m_showAll = false, m_sumIgnoresCurrent = false, m_sweep = false;

    int32_t m_currentGraph = -1, m_previousGraph = -1;
    std::vector<int32_t> m_currentList, m_previousList;
    double m_fadeProgress = 1.0, m_fadeStart = 0.0, m_lastGroupChange = 0.0;
    bool m_fading = false;

    bool m_rangeDirty = true, m_curvesDirty = true, m_summaryDirty = true;
    double m_visibleOrigin[2] = {0.0, 0.0};
    double m_zeroLevel = 0.5;

    std::vector<CGraphCurve> m_curves; // drawing order; records beyond the count keep their storage
    std::vector<const CBrush*> m_brushes;
    std::vector<const CColor*> m_colors;
    std::vector<double> m_fillOpacities;
    std::vector<CColorizedColor> m_colorized;
    std::vector<CPathFill> m_fills;
};

} // namespace kel
