// The density histories of a level meter: per bar, how long the level has spent in every cell,
// decaying with the peak time. Each valid sample adds weight to the cells between the previous
// level and the new one, in proportion to the time since the bar's previous sample, so a level
// that stays put builds a bright band and one that sweeps leaves a faint trail. Main thread only
// (the meter's listener callbacks).
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "UI/Meters/CLevelMeterGeometry.h"

#include <cstdint>

namespace kel {

class CLevelMeterDensity {
public:
    // [main thread]
    CLevelMeterDensity() = default;

    // Forgets every bar: times, deltas, levels and histories. [main thread]
    void reset();
    // Drops the histories only (the range changed: cells mean other levels now). [main thread]
    void discardHistories() { m_histories.clear(); }

    // The time of bar i's newest sample: t, or now when the block had no time stamp (t < 0).
    // A time that really differs from the last one sets the bar's delta. [main thread]
    void updateSampleTime(int32_t bar, double t, double now);

    // One sample of bar i: the history (cellCount cells; cleared when its length changed) decays
    // by the bar's delta, then, for a valid level, the cells between the previous level and this
    // one gain dt K w / sqrt(peakTime). toCells(level, previous) gives the cell run of two levels.
    // [main thread]
    template <class ToCells>
    void addSample(int32_t bar, bool valid, double level, int32_t cellCount, double peakTime, bool isFlat,
                   ToCells&& toCells) {
        CArray<double>& cells = historyOf(bar, cellCount);
        const double dt = bar < m_sampleDelta.count() ? m_sampleDelta[bar] : 0.0;
        const double decay = CLevelMeterGeometry::densityDecay(dt, peakTime);
        for (double& c : cells) c *= decay;
        if (!valid) return;
        while (m_lastLevel.count() <= bar) m_lastLevel.add(level);
        const double previous = m_lastLevel[bar];
        m_lastLevel[bar] = level;
        const CLevelMeterCellRun run = toCells(level, previous);
        int32_t first = run.first;
        if (isFlat && (run.last - first >= 2 || first - run.last >= 2)) ++first;
        for (int32_t t = first; t <= run.last; ++t) {
            if (t < 0 || t >= cells.count()) continue;
            const double w = t == first ? run.firstWeight : (t == run.last ? run.lastWeight : 1.0);
            cells[t] += CLevelMeterGeometry::densityGain(dt, peakTime, w, isFlat);
        }
    }

    // Bar i's history, or null. [main thread]
    const CArray<double>* history(int32_t bar) const {
        return bar >= 0 && bar < m_histories.count() ? m_histories.at(bar) : nullptr;
    }
    int32_t historyCount() const { return m_histories.count(); }         // [main thread]
    double sampleTime(int32_t bar) const { return m_sampleTime[bar]; }   // [main thread]
    double sampleDelta(int32_t bar) const { return m_sampleDelta[bar]; } // [main thread]
    int32_t sampledBarCount() const { return m_sampleTime.count(); }     // [main thread]

private:
    CArray<double>& historyOf(int32_t bar, int32_t cellCount);

    CArray<double> m_sampleDelta;
    CArray<double> m_sampleTime;
    CArray<double> m_lastLevel;
    CPtrArray<CArray<double>> m_histories;
};

} // namespace kel
