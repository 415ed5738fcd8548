// "ui:graph-sample-rate": the two half-rate marks over the response graph, one-pixel vertical
// lines at half the processing rate (first) and at half the host's sample rate (second), from a
// sample-rate monitor, on the frequency axis of a range. Without oversampling the two coincide.
// Nothing is marked before the monitor knows a rate or where half the rate lies beyond the range.
// Main thread only, except draw (render workers, reading the two rects placed before).
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace kel {

class CMinMax;
class CSampleRateMonitor;

class CGraphSampleRate : public CView {
public:
    // Both references unbound, no rects yet. [main thread]
    CGraphSampleRate() = default;
    // Releases the references; the targets are not told. [main thread]
    ~CGraphSampleRate() override;

    // CView's handlers, "sample-rate-color" and the events "min-max-freq-update" and
    // "sample-rate-update". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // CView's init, the colour in slot 0, the two mark rects and the monitor's reference
    // ("sample-rate-monitor", reported when missing). [main thread]
    CError* init() override;
    // CView's initChilds, then the range's reference ("min-max-freq", reported when missing).
    // [main thread]
    CError* initChilds() override;
    // CView's handling; the marks are placed again at the next paint. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // Places the marks when a source or the area changed; true when a mark is there to draw.
    // [main thread]
    bool prepareDraw() override;
    // Fills both marks with entry 255 of the colour. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // The range or the rates changed: the marks are placed again. [main thread]
    virtual CError* onMinMaxFreqUpdate();
    virtual CError* onSampleRateUpdate();

    // The draw rect indices of the processing-rate and the sample-rate mark (-1 before init).
    // [main thread]
    int32_t processRateRect() const { return m_rects[0]; }
    int32_t sampleRateRect() const { return m_rects[1]; }

private:
    void placeMark(int32_t rect, double frequency);

    CTarget<CSampleRateMonitor*> m_monitor;
    CTarget<CMinMax*> m_minMaxFreq;
    int32_t m_rects[2] = {-1, -1};
    bool m_dirty = true;
};

} // namespace kel
