// "ui:filter-response": the equaliser's magnitude responses for display. Each band's stages come
// from the same filter generators the audio side runs and are evaluated at logarithmically spaced
// frequencies (one point per pixel column of the graph that asks); it offers one dB curve per
// filter, their sum (the cascade) and, per band, a dynamic curve that follows the band's momentary
// gain reduction. Everything runs on the editor's main thread except the FIR stages, whose points
// are shared out in chunks to persistent worker threads while the caller waits.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Threads/CWorkerThread.h"
#include "Platform/CSpinLock.h"
#include "UI/Binding/CUIParamUpdateHandler.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include <cstdint>

namespace kel {

class CAudioFilterGen;
class CAudioFilterGenArray;
struct CDCDAWStage;
class CSampleRateMonitor;
class CUIParam;
class CWindowSharedData;

// The curves of one filter.
struct CFilterCurve {
    bool dirty = true;          // recompute before reading
    bool changed = false;       // curve or dynamic gain changed since the dynamic curve was built
    double lastMeterTime = 0.0; // time stamp of the newest meter value accepted
    double lastMeterUpdate = 0; // frame-clock seconds when that value arrived
    double dynamicGain = 1.0;   // momentary gain factor; 1 = no dynamic change
    CArray<double> magSq;       // |H|^2 per point, the product over the stages
    CArray<double> dB;          // 10 log10 of the same, summed over the stages
    CArray<double> dynamic;     // dB of the band scaled by its dynamic gain

    bool hasPoints() const { return !dB.isEmpty(); } // [main thread]
};

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner {
public:
    // Every stage value is kept inside these bounds, so a stage's dB value stays within +-2000 and a
    // pole on the unit circle or an exact zero never turns into an infinity (or NaN once summed).
    static constexpr double kStageFloor = 1e-200;
    static constexpr double kStageCeiling = 1e200;
    // Number of chunks one FIR evaluation is split into.
    static constexpr int32_t kFIRChunkCount = 32;

    // Cosines and sines of the grid's angles and of their doubles, kept while the grid stays.
    struct CTrigTables {
        int32_t count = 0;
        double omega0 = 0.0;
        double ratio = 0.0;
        CArray<double> cos1, sin1, cos2, sin2;
    };

    // One FIR evaluation shared by the calling thread and the workers; the lock guards only the
    // chunk counter, every chunk writes its own index range of the outputs.
    struct CFIRJob {
        CSpinLock lock;
        int32_t chunkCount = kFIRChunkCount;
        int32_t nextChunk = 0;
        const double* taps = nullptr;
        int32_t tapCount = 0;
        double* magSq = nullptr;
        double* dB = nullptr;
        double omega0 = 0.0;
        double ratio = 1.0;
        int32_t pointCount = 0;
        bool first = false;
    };

    // A worker's share of an FIR evaluation: chunks until none is left.
    class CFIRThread : public CWorkerThread {
    public:
        explicit CFIRThread(CFIRJob* job) : m_job(job) {} // [main thread]
        // Always null. [any thread, not audio]
        CError* run() override;

    private:
        CFIRJob* m_job;
    };

    // [main thread]
    CFilterResponse() = default;
    // [main thread]
    ~CFilterResponse() override;

    // Binds the references and reads the attributes. [main thread]
    CError* init() override;
    // Children first, then the level-meter listeners. [main thread]
    CError* initChilds() override;

    // The sample rate moved: every curve is recomputed on its next read. [main thread]
    virtual CError* onSampleRateChange();

    // Filing of the UI parameter children by name and "genname". [main thread]
    void onUIParamRegister(CUIParam* uiParam) override;
    void onUIParamActive(CUIParam* uiParam) override;
    void onUIParamInactive(CUIParam* uiParam) override;
    CError* onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) override;

    // Meter values arrive as plain gain factors. [main thread]
    bool isRawData() const override { return true; }
    // New dynamic gains from a listener; band -1 resets every band. [main thread]
    void setMeterValue(int32_t listenerIndex, int32_t band, double time) override;

    // Sets the grid: pointCount points from minFrequency to maxFrequency. A change marks every
    // curve and the summaries dirty and raises "update". A count below 2 or a range that is not
    // 0 < min < max (finite) leaves every curve without points. [main thread]
    void setResponseRange(int32_t pointCount, double minFrequency, double maxFrequency);
    // The dB curve of filter index, recomputed when dirty; null out of range or without points.
    // [main thread]
    const CArray<double>* getFilterResponse(int32_t index);
    // The dynamic curve of band index (or its static curve while the gain is near 1); null out of
    // range, without points, or once the band's meter values are older than the inactive timeout.
    // [main thread]
    const CArray<double>* getDynamicResponse(int32_t index);
    // The summed dB curve of all filters (the last one left out with excludeLast); null without
    // curves. Each value of excludeLast keeps its own cached sum. [main thread]
    const CArray<double>* getSummaryResponse(bool excludeLast);
    // Both cached sums are recomputed on their next read. [main thread]
    void markSummaryDirty() { m_summaryDirty[0] = m_summaryDirty[1] = true; }
    // Ends a band's dynamic curve (its mode changed). [main thread]
    void endDynamicCurve(int32_t index);

    int32_t curveCount() const { return m_curves.count(); }              // [main thread]
    CFilterCurve* curve(int32_t index) const { return m_curves[index]; } // [main thread]
    double inactiveTimeout() const { return m_inactiveTimeout; }         // [main thread]
    int32_t pointCount() const { return m_pointCount; }                  // [main thread]

    // Stage evaluation on the grid omega_i = omega0 r^i, i < t: writes (first) or folds into the
    // two arrays. Any numbers of coefficients are evaluated; each stage value is limited to
    // [kStageFloor, kStageCeiling]. A single point (t = 1) is computed on the calling thread.
    // [main thread]
    void addStageResponse(const CDCDAWStage& stage, double* magSq, double* dB, int32_t t, bool first,
                          double omega0, double ratio);
    // Makes the tables valid for the grid; rebuilt only when t, omega0 or r changed. [main thread]
    void updateTrigTables(int32_t t, double omega0, double ratio);
    // Computes the next chunk of a job; false when none was left. [any thread, not audio]
    static bool processFIRChunk(CFIRJob& job);
    // Workers helping the calling thread for a processor count: min(ceil(0.37 P), 9) - 1, at
    // least 0. [any thread]
    static int32_t firWorkerCount(int32_t processors);
    // The same for this machine (or the pool's override). [any thread, not audio]
    static int32_t firWorkerCount();

    const CTrigTables& trigTables() const { return m_trig; } // [main thread]
    int32_t trigTableBuilds() const { return m_trigBuilds; } // [main thread]

    // "release-child-bridged" and "sample-rate-change". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

private:
    void computeResponse(int32_t k);
    void updateFilterCount();
    void markAllDirty();
    void notifyUpdate();
    double processRate();
    double frameTime();
    void logOnce(bool& said, const char* what);

    int32_t m_filterCount = 1;
    bool m_summaryDirty[2] = {true, true};
    CUIParam* m_filterCountParam = nullptr;
    CMap<CString, int32_t> m_genNames;
    CArray<CFilterCurve*> m_curves;
    CUIParam* m_filterTypeParam = nullptr;
    CTarget<CAudioFilterGenArray*> m_genArray;
    CTarget<CAudioFilterGenArray*> m_genArrayPoints;
    double m_inactiveTimeout = 0.0;
    CArray<uint8_t> m_isSpline;
    double m_maxFrequency = 1.0;
    double m_minFrequency = 0.1;
    CArray<CUIParam*> m_filterParams;
    int32_t m_pointCount = 0;
    CStringArray m_splineFilters;
    CTarget<CSampleRateMonitor*> m_sampleRateMonitor;
    CArray<double> m_summary[2];
    CTarget<CWindowSharedData*> m_windowSharedData;
    CTrigTables m_trig;
    int32_t m_trigBuilds = 0;
    CArray<double> m_values;
    bool m_saidNoRate = false;
    bool m_saidNoClock = false;
};

} // namespace kel
