/*
 * Turns two sample rates into pixel columns on a frequency axis and paints a line at each. The
 * monitor's and the range's events, like a new view area, only raise a dirty flag; the next
 * prepareDraw reads the rates, halves them and places or clears the two rects, and draw fills what
 * was placed. init has to run first, since it makes the rects that the later steps index.
 */
#include "UI/ControlSurface/CGraphSampleRate.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "UI/Binding/CMinMax.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/ControlSurface/CGraphScale.h"

#include <cmath>

#define KEL_SOURCE "UI/Controls/CGraphSampleRate"

namespace kel {

namespace {
constexpr const char* kGraphSampleRateHeader = "UI/ControlSurface/CGraphSampleRate.h";
} // namespace

CGraphSampleRate::~CGraphSampleRate() {
    m_monitor.reset();
    m_minMaxFreq.reset();
}

void CGraphSampleRate::registerTypeEvents(CObjectTypeRecord& record) {
    CView::registerTypeEvents(record);
    record.setEventHandler("min-max-freq-update", [](CObject* object) {
        return handlerResult(static_cast<CGraphSampleRate*>(object)->onMinMaxFreqUpdate(),
                             KEL_LOC(kGraphSampleRateHeader, __LINE__));
    });
    record.setEventHandler("sample-rate-update", [](CObject* object) {
        return handlerResult(static_cast<CGraphSampleRate*>(object)->onSampleRateUpdate(),
                             KEL_LOC(kGraphSampleRateHeader, __LINE__));
    });
}

CError* CGraphSampleRate::init() {
    if (CError* error = CView::init()) return chainError(error, KEL_LOC(KEL_SOURCE, 11), getFullName());
    if (CViewColorTable* table = colorTable()) table->setColorName(0, getAttrString("sample-rate-color"));
    // Rects already made are kept, so running init again adds no further ones.
    for (int32_t& rect : m_rects)
        if (rect < 0) rect = addDrawRect();
    // Without its monitor the view has no rate to mark: it says so once and draws nothing.
    m_monitor.init(this, CString(), CString(), nullptr, CString("sample-rate-monitor"));
    m_monitor.reportMissing = true;
    m_monitor.addEvent(CString("update"), CString("sample-rate-update"));
    m_dirty = true;
    return nullptr;
}

CError* CGraphSampleRate::initChilds() {
    if (CError* error = CView::initChilds()) return chainError(error, KEL_LOC(KEL_SOURCE, 30), getFullName());
    m_minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    m_minMaxFreq.reportMissing = true;
    m_minMaxFreq.addEvent(CString("min-max-update"), CString("min-max-freq-update"));
    return nullptr;
}

CError* CGraphSampleRate::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip))
        return chainError(error, KEL_LOC(KEL_SOURCE, 99), getFullName());
    m_dirty = true;
    return nullptr;
}

// Only marks and asks for a paint: several updates before one paint cost a single placement.
CError* CGraphSampleRate::onMinMaxFreqUpdate() {
    m_dirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphSampleRate::onSampleRateUpdate() {
    m_dirty = true;
    invalidate();
    return nullptr;
}

void CGraphSampleRate::placeMark(int32_t rect, double frequency) {
    // No mark for an unknown rate (the monitor starts below 0), a missing or empty range, or half
    // a rate beyond the range; a mark placed before goes then too, rather than stay stale.
    CMinMax* range = m_minMaxFreq.owner() ? m_minMaxFreq.resolve() : nullptr;
    // Written as a negated comparison so that NaN, which fails every comparison, is turned away
    // along with zero and negative values.
    if (!(frequency > 0.0) || !std::isfinite(frequency) || !range ||
        graphSameValue(range->minValue, range->maxValue)) {
        clearDrawRect(rect);
        return;
    }
    // The ends are sorted first, so a range whose minimum lies above its maximum passes the same
    // test.
    const double lo = std::fmin(range->minValue, range->maxValue);
    const double hi = std::fmax(range->minValue, range->maxValue);
    if (frequency < lo || frequency > hi) {
        clearDrawRect(rect);
        return;
    }
    const CLayoutRect& area = appliedTotalRect();
    // Width minus one puts fraction 1 on the last pixel column. For a logarithmic range from 10 to
    // 30000 with power 1 and a width of 1001, 24000 gives ln 2400 / ln 3000 = 0.972, so x = 972.
    const double x = graphWholePixel((area.width - 1) * graphFraction(*range, frequency));
    setDrawRect(rect, x, 0, 1, area.height);
}

bool CGraphSampleRate::prepareDraw() {
    if (m_rects[0] < 0) return false;
    if (m_dirty) {
        m_dirty = false;
        CSampleRateMonitor* monitor = m_monitor.owner() ? m_monitor.resolve() : nullptr;
        // A missing monitor or a negative rate becomes -1, and a rate of 0 stays 0; placeMark
        // clears the mark for both. A rate of 48000 gives 24000.
        const double process =
            monitor && monitor->processSampleRate >= 0 ? monitor->processSampleRate / 2 : -1;
        const double base = monitor && monitor->sampleRate >= 0 ? monitor->sampleRate / 2 : -1;
        placeMark(m_rects[0], process);
        placeMark(m_rects[1], base);
    }
    // One mark with a positive extent is enough to ask for drawing; cleared ones do not count.
    for (int32_t rect : m_rects) {
        const int32_t* own = drawRects()[rect]->own;
        if (own[2] > 0 && own[3] > 0) return true;
    }
    return false;
}

void CGraphSampleRate::draw(CSectorMap::CTile* tile) {
    CColor* color = drawColor(tile, 0);
    if (!color) return;
    for (int32_t rect : m_rects)
        if (rect >= 0) fillDrawRect(tile, rect, color, 255);
}

} // namespace kel
