/*
 * Grows the per-bar arrays on demand and keeps the time step between samples. updateSampleTime()
 * should run before addSample(), which reads that step for its decay and gain.
 */
#include "UI/Meters/CLevelMeterDensity.h"

#include <cmath>

namespace kel {

void CLevelMeterDensity::reset() {
    m_sampleDelta.clear();
    m_sampleTime.clear();
    m_lastLevel.clear();
    m_histories.clear();
}

void CLevelMeterDensity::updateSampleTime(int32_t bar, double t, double now) {
    if (bar < 0) return;
    if (t < 0.0) t = now;
    while (m_sampleTime.count() <= bar) m_sampleTime.add(t);
    while (m_sampleDelta.count() <= bar) m_sampleDelta.add(0.0);
    const double last = m_sampleTime[bar];
    // A repeated time stamp keeps the old delta. A bar's first sample leaves it at 0; times 1.00
    // and then 1.02 give 0.02.
    if (std::fabs(t - last) > (std::fabs(t) + std::fabs(last)) * 2.2204461e-16) {
        m_sampleDelta[bar] = t - last;
        m_sampleTime[bar] = t;
    }
}

CArray<double>& CLevelMeterDensity::historyOf(int32_t bar, int32_t cellCount) {
    if (m_histories.count() <= bar) m_histories.setCount(bar + 1);
    CArray<double>& cells = m_histories[bar];
    // A new cell count changes what each cell stands for, so old content is zeroed.
    if (cells.count() != cellCount) {
        cells.setCount(cellCount);
        for (double& c : cells) c = 0.0;
    }
    return cells;
}

} // namespace kel
