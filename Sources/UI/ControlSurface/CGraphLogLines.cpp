#include "UI/ControlSurface/CGraphLogLines.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CGraphScale.h"
#include "UI/Controls/CRuler.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CGraphLogLines"

namespace kel {

namespace {
constexpr const char* kGraphLogLinesHeader = "UI/ControlSurface/CGraphLogLines.h";
} // namespace

CGraphLogLines::~CGraphLogLines() {
    m_minMaxFreq.reset();
    m_minMaxGain.reset();
    m_rulerFreq.reset();
    m_rulerGain.reset();
}

void CGraphLogLines::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("lines-update", [](CObject* object) {
        return handlerResult(static_cast<CGraphLogLines*>(object)->onLinesUpdate(),
                             KEL_LOC(kGraphLogLinesHeader, __LINE__));
    });
}

CError* CGraphLogLines::init() {
    if (CError* error = CView::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    if (CViewColorTable* table = colorTable()) table->setColorName(0, getAttrString("line-color"));
    m_positionsDirty = true;
    m_placementDirty = true;
    return nullptr;
}

CError* CGraphLogLines::initChilds() {
    if (CError* error = CView::initChilds()) return chainError(error, KEL_LOC(KEL_SOURCE, 28), getFullName());
    // A direction without its ruler or range simply has no lines: nothing is reported.
    m_minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    m_minMaxFreq.addEvent(CString("min-max-update"), CString("lines-update"));
    m_minMaxGain.init(this, CString(), CString(), nullptr, CString("min-max-gain"));
    m_minMaxGain.addEvent(CString("min-max-update"), CString("lines-update"));
    m_rulerFreq.init(this, CString(), CString(), nullptr, CString("ruler-freq"));
    m_rulerFreq.addEvent(CString("hairlines-update"), CString("lines-update"));
    m_rulerGain.init(this, CString(), CString(), nullptr, CString("ruler-gain"));
    m_rulerGain.addEvent(CString("hairlines-update"), CString("lines-update"));
    return nullptr;
}

CError* CGraphLogLines::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip))
        return chainError(error, KEL_LOC(KEL_SOURCE, 95), getFullName());
    // Range lines depend on the size as well as the place.
    m_positionsDirty = true;
    m_placementDirty = true;
    return nullptr;
}

CError* CGraphLogLines::onLinesUpdate() {
    m_positionsDirty = true;
    invalidate();
    return nullptr;
}

// A ruler lists a mark once per level it shows on (a decade is a mark of several levels): one
// line is drawn per position, so a line is not laid twice over itself. Keeps the first of each.
void CGraphLogLines::dropRepeatedPositions(CArray<double>& positions) {
    CArray<double> kept;
    for (int32_t i = 0; i < positions.count(); ++i) {
        bool seen = false;
        for (int32_t k = 0; k < kept.count() && !seen; ++k)
            seen = std::fabs(kept[k] - positions[i]) < 1e-6 * (1.0 + std::fabs(positions[i]));
        if (!seen) kept.add(positions[i]);
    }
    positions.clear();
    for (int32_t k = 0; k < kept.count(); ++k) positions.add(kept[k]);
}

void CGraphLogLines::computeLinePositions() {
    m_vertical.clear();
    m_horizontal.clear();
    const CLayoutRect& area = appliedTotalRect();
    const double w = area.width, h = area.height;

    m_verticalFromRuler = false;
    if (CRuler* ruler = m_rulerFreq.owner() ? m_rulerFreq.resolve() : nullptr) {
        ruler->getHairlinePositions(m_vertical);
        dropRepeatedPositions(m_vertical);
        m_verticalFromRuler = true;
    } else if (CMinMax* range = m_minMaxFreq.owner() ? m_minMaxFreq.resolve() : nullptr) {
        m_vertical.add(0.0);
        m_vertical.add(w - 1);
        for (double decade = 1; decade <= 10000; decade *= 10) {
            for (int32_t d = 1; d <= 9; ++d) {
                const double g = graphFraction(*range, decade * d);
                if (graphSameValue(g, 0.0) || graphSameValue(g, 1.0)) continue;
                m_vertical.add(g * (w - 1));
            }
        }
    }

    m_horizontalFromRuler = false;
    if (CRuler* ruler = m_rulerGain.owner() ? m_rulerGain.resolve() : nullptr) {
        ruler->getHairlinePositions(m_horizontal);
        dropRepeatedPositions(m_horizontal);
        m_horizontalFromRuler = true;
    } else if (CMinMax* range = m_minMaxGain.owner() ? m_minMaxGain.resolve() : nullptr) {
        const double step = std::fabs(getAttrDouble("gain-step"));
        const double lines = step > 0.0 ? std::round((range->maxValue - range->minValue) / step) : 0.0;
        // A range below half a step has no spacing to divide by: no lines rather than a division
        // by zero. Closer than a pixel every pixel row holds a line anyway, so no more than one
        // per row is computed (a tiny step must not make millions of positions).
        if (std::isfinite(lines) && lines >= 1.0 && h >= 1.0) {
            if (lines > h - 1) {
                for (int32_t y = 0; y < int32_t(h); ++y) m_horizontal.add(double(y));
            } else {
                const int32_t n = int32_t(lines);
                for (int32_t j = 0; j <= n; ++j) m_horizontal.add(j * (h - 1) / n);
            }
        }
    }
    m_positionsDirty = false;
    m_placementDirty = true;
}

void CGraphLogLines::placeLineRects() {
    while (m_allocated.count() < m_vertical.count() + m_horizontal.count()) m_allocated.add(addDrawRect());
    for (int32_t index : m_allocated) clearDrawRect(index);
    m_placed.clear();
    const CLayoutRect& area = appliedTotalRect();
    const double w = area.width, h = area.height;
    const bool hideBorders = getAttrBool("is-hide-borderlines");
    int32_t next = 0;
    // Ruler hairlines are window pixels; range lines are already relative to the view, so only
    // the former have the view's edge taken off. Two positions landing on one pixel give one line.
    auto place = [&](const CArray<double>& positions, bool fromRuler, double edge, double extent,
                     bool vertical) {
        double last = NAN;
        for (double p : positions) {
            const double at = graphWholePixel(p) - (fromRuler ? graphWholePixel(edge) : 0.0);
            if (hideBorders && (std::fabs(at) < 1.1 || std::fabs(at - (extent - 1)) < 1.1)) continue;
            if (at == last) continue;
            last = at;
            const int32_t index = m_allocated[next++];
            if (vertical)
                setDrawRect(index, at, 0, 1, h);
            else
                setDrawRect(index, 0, at, w, 1);
            m_placed.add(index);
        }
    };
    place(m_vertical, m_verticalFromRuler, area.x, w, true);
    place(m_horizontal, m_horizontalFromRuler, area.y, h, false);
    m_placementDirty = false;
}

bool CGraphLogLines::prepareDraw() {
    if (m_positionsDirty) computeLinePositions();
    if (m_placementDirty) placeLineRects();
    return !m_placed.isEmpty();
}

void CGraphLogLines::draw(CSectorMap::CTile* tile) {
    CColor* color = drawColor(tile, 0);
    if (!color) return;
    for (int32_t index : m_placed) fillDrawRect(tile, index, color, 255);
}

} // namespace kel
