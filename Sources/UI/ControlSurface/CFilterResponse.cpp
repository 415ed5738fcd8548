/*
 * Keeps one cached dB curve per filter and computes it when someone reads it. Changes to
 * parameters, sample rate or grid just set dirty flags and send "update"; the getters then call
 * computeResponse, which has a generator produce stages and folds their responses into the curve.
 * Curves are ordered with the spline filters first and the bands after them, so band b is curve n
 * + b, where n is the number of spline filters. Two flags carry the state: dirty asks for a new
 * static curve, changed asks for a new dynamic curve built from it. No curve has points until
 * setResponseRange has supplied a valid grid.
 */
#include "UI/ControlSurface/CFilterResponse.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CDCDAWKernelList.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/KelLog.h"
#include "Core/Base/KelMath.h"
#include "UI/Binding/CSampleRateMonitor.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>

#define KEL_SOURCE "UI/CFilterResponse"

namespace kel {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 20 / ln 10: dB of an amplitude ratio from its natural logarithm.
constexpr double kAmplitudeDbPerNeper = 8.685889638065035;
// The rate assumed while the monitor does not know it.
constexpr double kDefaultRate = 44100.0;

// A rounded value that fits an int32_t, or false (NaN, infinities and huge values).
bool roundedIndex(double v, int32_t& out) {
    // The negated comparison also rejects NaN, for which every ordered comparison is false. The
    // limit of 2e9 lies below 2147483647, so the rounded value fits. On failure out keeps the
    // caller's value.
    if (!(std::fabs(v) < 2e9)) return false;
    out = roundHalfAway(v);
    return true;
}

void logWithName(const char* text, const CString& fullName) {
    if (fullName.length() > 0)
        logLine("%s // %s", text, fullName.narrowData());
    else
        logLine("%s", text);
}

} // namespace

CFilterResponse::~CFilterResponse() {
    // The array holds plain pointers that this object owns, so each curve has to be deleted before
    // the array is cleared.
    for (int32_t i = m_curves.count() - 1; i >= 0; --i) delete m_curves[i];
    m_curves.clear();
}

CError* CFilterResponse::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_windowSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr, CString());
    m_sampleRateMonitor.init(this, CString::emptyString, CString::emptyString, nullptr,
                             CString("sample-rate-monitor"));
    // The monitor's "update" arrives here as "sample-rate-change", the name registerTypeEvents
    // gives a handler; the two strings must stay the same.
    m_sampleRateMonitor.addEvent(CString("update"), CString("sample-rate-change"));
    m_genArray.init(this, CString::emptyString, CString::emptyString, nullptr, CString("gen-array"));
    m_genArrayPoints.init(this, CString::emptyString, CString::emptyString, nullptr,
                          CString("gen-array-points"));
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    // At least one band is assumed. This value applies while no active count parameter gives a
    // usable number.
    m_filterCount = std::max(getAttrInt("filter-count"), 1);
    m_splineFilters.clear();
    const CString& names = getAttrString("spline-filters");
    const char* text = names.narrowData();
    // Splits the attribute at blanks, tabs and line breaks. Runs of separators and trailing ones
    // yield no empty names, because a piece is added just when it has a length. The order of the
    // names is the order of the first curves.
    for (const char* p = text; *p;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        if (p > start)
            m_splineFilters.add(CString::substring(CString(text), int32_t(start - text), int32_t(p - start)));
    }
    m_minFrequency = 0.1;
    m_maxFrequency = 1.0;
    m_pointCount = 0;
    m_summaryDirty[0] = m_summaryDirty[1] = true;
    // With spline filters the curves are created at once; otherwise they wait for a later call
    // such as the registration of a parameter.
    if (m_splineFilters.count() > 0) updateFilterCount();
    return nullptr;
}

CError* CFilterResponse::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    KEL_TRY_IN(CLevelMeterListenerOwner::init(this), getFullName());
    return nullptr;
}

void CFilterResponse::notifyUpdate() {
    logAndDrop(sendEventNoArgs(CString("update"), false));
}

// The changed flags need no setting here: each getter sets changed when it recomputes a dirty
// curve.
void CFilterResponse::markAllDirty() {
    for (CFilterCurve* c : m_curves) c->dirty = true;
    m_summaryDirty[0] = m_summaryDirty[1] = true;
}

CError* CFilterResponse::onSampleRateChange() {
    markAllDirty();
    notifyUpdate();
    return nullptr;
}

// Files a parameter by its role: band count, filter type, or an input of the generators if it has
// a "genname". The position in m_filterParams is stored under that name and is also the position
// of the value in m_values, since computeResponse adds one value per parameter in the same order.
// Changing either order alone would hand generators the wrong values.
void CFilterResponse::onUIParamRegister(CUIParam* uiParam) {
    const CString name = uiParam->getShortName();
    if (name == CString("filter-count-param")) {
        m_filterCountParam = uiParam;
    } else if (name == CString("filter-type-param")) {
        m_filterTypeParam = uiParam;
    } else {
        const CString& genName = uiParam->getAttrString("genname");
        if (genName.length() > 0) {
            const int32_t index = m_filterParams.count();
            const bool spline = uiParam->getAttrBool("is-spline");
            m_filterParams.add(uiParam);
            m_isSpline.add(spline ? 1 : 0);
            m_genNames.findOrInsert(genName)->value = index;
            const int32_t n = m_splineFilters.count();
            // Spline parameters are expected at positions 0 to n - 1 and the others after them,
            // because onUIParamChange uses a spline parameter's position as its curve index. With
            // one spline filter, position 0 must be a spline and position 1 must not. A violation
            // is logged, and the parameter stays filed.
            if (spline ? index >= n : index < n) {
                const CString& full = getFullName();
                if (full.length() > 0)
                    logLine("Invalid filter '%s' precedence. // %s", genName.narrowData(), full.narrowData());
                else
                    logLine("Invalid filter '%s' precedence.", genName.narrowData());
            }
        }
    }
    updateFilterCount();
}

void CFilterResponse::onUIParamActive(CUIParam*) {
    updateFilterCount();
}

void CFilterResponse::onUIParamInactive(CUIParam*) {
    updateFilterCount();
}

void CFilterResponse::updateFilterCount() {
    int32_t bands = m_filterCount;
    // The parameter's value is read only while it is active and has a current group; otherwise the
    // attribute's count stands. A value that cannot be rounded also leaves that count, and a
    // negative one becomes 0.
    if (m_filterCountParam && m_filterCountParam->isActive() && m_filterCountParam->currentGroup() >= 0) {
        int32_t rounded = 0;
        if (roundedIndex(m_filterCountParam->getValue(0).v[0], rounded)) bands = std::max(rounded, 0);
    }
    int32_t count = m_splineFilters.count() + bands;
    // A single inactive generator parameter removes all curves, the spline ones included, since
    // every curve needs the complete set of values.
    for (CUIParam* p : m_filterParams)
        if (!p->isActive()) count = 0;
    // An unchanged count keeps the cached curves and sends no event, so this can be called on
    // every activation.
    if (count == m_curves.count()) return;
    // Curves are added and removed at the end, so the remaining ones keep their index and cached
    // points. New ones start dirty.
    while (m_curves.count() > count) {
        delete m_curves.last();
        m_curves.removeAt(m_curves.count() - 1);
    }
    while (m_curves.count() < count) m_curves.add(new CFilterCurve());
    m_summaryDirty[0] = m_summaryDirty[1] = true;
    notifyUpdate();
}

// Translates a parameter change into the curves it affects. A spline parameter touches one curve,
// while a band parameter or the filter type touches the bands of the changed elements.
CError* CFilterResponse::onUIParamChange(CUIParam* uiParam, int32_t elementOffset, int32_t elementCount) {
    if (uiParam == m_filterCountParam) {
        updateFilterCount();
        return nullptr;
    }
    const int32_t n = m_splineFilters.count();
    int32_t listIndex = -1;
    for (int32_t i = 0; i < m_filterParams.count(); ++i)
        if (m_filterParams[i] == uiParam) listIndex = i;
    if (listIndex >= 0 && m_isSpline[listIndex]) {
        if (listIndex < m_curves.count()) m_curves[listIndex]->dirty = true;
    } else if (listIndex >= 0 || uiParam == m_filterTypeParam) {
        if (elementCount > 0) {
            // Elements are shifted past the spline curves and cut to the existing ones. With n =
            // 1, offset 2 and count 3 the loop marks curves 3, 4 and 5. The 64-bit sums cannot
            // overflow for large offsets or counts.
            const int64_t first = int64_t(n) + std::max(elementOffset, 0);
            const int64_t end =
                std::min<int64_t>(int64_t(n) + elementOffset + elementCount, m_curves.count());
            for (int64_t k = first; k < end; ++k) m_curves[int32_t(k)]->dirty = true;
        } else {
            // A count of zero or less names no elements and is taken as a change of every band.
            for (int32_t k = n; k < m_curves.count(); ++k) m_curves[k]->dirty = true;
        }
    } else {
        // A parameter that feeds no curve causes no recomputation and no event.
        return nullptr;
    }
    m_summaryDirty[0] = m_summaryDirty[1] = true;
    notifyUpdate();
    return nullptr;
}

void CFilterResponse::setResponseRange(int32_t pointCount, double minFrequency, double maxFrequency) {
    // Repeating the same grid costs nothing and keeps the cached curves. A NaN bound never
    // compares equal, so it marks everything dirty on each call.
    if (pointCount == m_pointCount && minFrequency == m_minFrequency && maxFrequency == m_maxFrequency)
        return;
    m_pointCount = pointCount;
    m_minFrequency = minFrequency;
    m_maxFrequency = maxFrequency;
    markAllDirty();
    notifyUpdate();
}

// The callers run on every read of a curve, so each message has its own flag to keep it from
// flooding the log.
void CFilterResponse::logOnce(bool& said, const char* what) {
    if (said) return;
    said = true;
    logWithName(what, getFullName());
}

double CFilterResponse::processRate() {
    CSampleRateMonitor* monitor = m_sampleRateMonitor.owner() ? m_sampleRateMonitor.resolve() : nullptr;
    if (!monitor) {
        logOnce(m_saidNoRate, "CFilterResponse :: no sample-rate monitor, the rate is taken as 44100 Hz");
        return kDefaultRate;
    }
    const double rate = monitor->processSampleRate;
    // Zero, negative, NaN and infinite rates all fall back to the default, so the divisions by the
    // rate stay defined.
    return rate > 0.0 && std::isfinite(rate) ? rate : kDefaultRate;
}

double CFilterResponse::frameTime() {
    CWindowSharedData* shared = m_windowSharedData.owner() ? m_windowSharedData.resolve() : nullptr;
    if (!shared) {
        logOnce(m_saidNoClock, "CFilterResponse :: no window shared data, dynamic curves are expired");
        return NAN;
    }
    return shared->getTimeStamp();
}

// Fills one curve in four steps: collect the parameter values, choose the generator, let it emit
// its stages, then evaluate them on the grid. The getters clear dirty before calling; this method
// sets it again when a generator array cannot be resolved, which makes the next read try again.
void CFilterResponse::computeResponse(int32_t k) {
    CFilterCurve& curve = *m_curves[k];
    auto empty = [&curve]() {
        curve.magSq.clear();
        curve.dB.clear();
    };
    // A grid of fewer than two points or a range that is not 0 < fmin < fmax has no points: the
    // step would be infinite or NaN and the logarithms undefined.
    if (m_pointCount < 2 || !(m_minFrequency > 0.0) || !(m_maxFrequency > m_minFrequency) ||
        !std::isfinite(m_maxFrequency)) {
        empty();
        return;
    }
    const int32_t n = m_splineFilters.count();
    const CAudioFilterGen* generator = nullptr;
    const void* points = nullptr;
    m_values.clear();
    if (k >= n) {
        const int32_t element = k - n;
        if (!m_filterTypeParam || !m_filterTypeParam->isActive()) {
            empty();
            return;
        }
        // One value per parameter, in registration order, because m_genNames refers to these
        // positions.
        for (CUIParam* p : m_filterParams) m_values.add(p->getValue(element).v[0]);
        CAudioFilterGenArray* array = m_genArray.owner() ? m_genArray.resolve() : nullptr;
        if (!array) {
            // Nothing valid can be shown; the curve stays dirty so that it is computed as soon as
            // the array resolves.
            logWithName("CFilterResponse :: GenArray is NULL", getFullName());
            empty();
            curve.dirty = true;
            return;
        }
        int32_t type = -1;
        // A type value that cannot be rounded leaves the generator null, and the curve ends up
        // without points.
        if (roundedIndex(m_filterTypeParam->getValue(element).v[0], type)) generator = array->getGen(type);
    } else {
        // Spline curves find their parameter by name, and a name without a registered parameter
        // gives an empty curve.
        CMap<CString, int32_t>::CNode* node = m_genNames.find(m_splineFilters[k]);
        CUIParam* param =
            node && node->value < m_filterParams.count() ? m_filterParams[node->value] : nullptr;
        if (!param || !param->bridge() || param->currentGroup() < 0) {
            empty();
            return;
        }
        const int32_t group = param->currentGroup();
        const CByteBuffer* data = param->getDataItem(0, 0);
        points = data;
        for (CUIParam* p : m_filterParams) m_values.add(p->getValue(0).v[0]);
        // Two extra values follow those of the parameters. Their positions are written anew on
        // each call because they move when another parameter is registered.
        m_genNames.findOrInsert(CString("element-size"))->value = m_values.count();
        m_values.add(double(param->getElementSize()));
        m_genNames.findOrInsert(CString("element-count"))->value = m_values.count();
        m_values.add(double(param->getElementCount(group)));
        CAudioFilterGenArray* array = m_genArrayPoints.owner() ? m_genArrayPoints.resolve() : nullptr;
        if (!array) {
            logWithName("CFilterResponse :: GenArrayPoints is NULL", getFullName());
            empty();
            curve.dirty = true;
            return;
        }
        generator = array->getGen(0);
    }
    const double rate = processRate();
    // With the lowest frequency above half the rate, no grid point could be shown.
    if (!generator || 2.0 * m_minFrequency > rate) {
        empty();
        return;
    }
    CDCDAWKernelList list;
    CAudioFilterGenParams params;
    params.names = &m_genNames;
    params.values = m_values.data();
    params.valueCount = m_values.count();
    params.pointData = points;
    generator->generate(list, params, nullptr, rate);

    // Angles are in radians per sample, and neighbouring points differ by a constant factor. From
    // 20 to 20000 Hz with 4 points, step is ln(1000) / 3 and ratio is 10, giving 20, 200, 2000 and
    // 20000 Hz.
    const double omega0 = 2.0 * kPi * m_minFrequency / rate;
    const double step = std::log(m_maxFrequency / m_minFrequency) / double(m_pointCount - 1);
    const double ratio = std::exp(step);
    // Only the points below the Nyquist frequency.
    const double below = std::ceil(std::log(kPi / omega0) / step);
    // In that example at a rate of 20000 Hz, ln(500) / ln(10) is about 2.7, so below is 3 and the
    // points at 20, 200 and 2000 Hz remain. Comparing as doubles first keeps an oversized value
    // out of the integer conversion.
    const int32_t t = below < double(m_pointCount) ? int32_t(std::max(below, 0.0)) : m_pointCount;
    curve.magSq.setCount(t);
    curve.dB.setCount(t);
    // Every curve starts flat, so a stage of any shape folds into defined values.
    for (int32_t i = 0; i < t; ++i) {
        curve.magSq[i] = 1.0;
        curve.dB[i] = 0.0;
    }
    if (t == 0) return;
    // The arrays already hold the neutral values 1 and 0 dB, so each stage is folded in with first
    // = false: powers multiply and dB values add.
    for (int32_t s = 0; s < list.count(); ++s)
        addStageResponse(*list.stage(s), curve.magSq.data(), curve.dB.data(), t, false, omega0, ratio);

    // The filter's own frequency is rarely on the grid: its exact value replaces the nearest point
    // so that a narrow peak or notch shows its true depth.
    double f = 0.0;
    if (list.count() > 0 && params.read("freq", f) && f > 0.0 && std::isfinite(f)) {
        double magSq = 1.0, dB = 0.0;
        const double w = 2.0 * kPi * f / rate;
        for (int32_t s = 0; s < list.count(); ++s)
            addStageResponse(*list.stage(s), &magSq, &dB, 1, false, w, 1.0);
        // Inverts the grid formula to find the position of f. In the 4-point example 1500 Hz gives
        // about 1.88 and replaces point 2. The test against t skips frequencies outside the grid
        // or cut off at the Nyquist limit.
        const double p = double(m_pointCount - 1) * std::log(f / m_minFrequency) /
                         std::log(m_maxFrequency / m_minFrequency);
        int32_t index = -1;
        if (roundedIndex(p, index) && index >= 0 && index < t) {
            curve.magSq[index] = magSq;
            curve.dB[index] = dB;
        }
    }
}

const CArray<double>* CFilterResponse::getFilterResponse(int32_t index) {
    if (index < 0 || index >= m_curves.count()) return nullptr;
    CFilterCurve& curve = *m_curves[index];
    if (curve.dirty) {
        // Cleared before the computation, not after it, because computeResponse may set dirty
        // again to request another try.
        curve.dirty = false;
        curve.changed = true;
        computeResponse(index);
    }
    // The pointer refers to the curve's own array: a recomputation changes its contents, and
    // removing the curve ends its life.
    return curve.hasPoints() ? &curve.dB : nullptr;
}

const CArray<double>* CFilterResponse::getDynamicResponse(int32_t index) {
    if (index < 0 || index >= m_curves.count()) return nullptr;
    CFilterCurve& curve = *m_curves[index];
    // Expiry is tested before anything is computed, so an expired curve costs no work and stays
    // dirty for a later reader.
    const double now = frameTime();
    // A missing clock leaves now NaN, and every dynamic curve counts as expired.
    if (!(curve.lastMeterUpdate >= now - m_inactiveTimeout)) return nullptr;
    if (curve.dirty) {
        curve.dirty = false;
        curve.changed = true;
        computeResponse(index);
    }
    if (curve.changed) {
        curve.changed = false;
        const double g = curve.dynamicGain;
        // Mixes the band's amplitude with a flat response of 1 in proportion to g. An amplitude of
        // 2 (6.02 dB) with g = 0.5 gives 1.5, or 3.52 dB, and g = 0 gives 0 dB. From 0.99 upwards
        // the dynamic array is emptied, which makes the code below return the static curve.
        if (g < 0.99 && !curve.magSq.isEmpty()) {
            curve.dynamic.setCount(curve.magSq.count());
            for (int32_t i = 0; i < curve.magSq.count(); ++i)
                curve.dynamic[i] = std::log(std::sqrt(curve.magSq[i]) * g + (1.0 - g)) * kAmplitudeDbPerNeper;
        } else {
            curve.dynamic.clear();
        }
    }
    if (!curve.dynamic.isEmpty()) return &curve.dynamic;
    return curve.hasPoints() ? &curve.dB : nullptr;
}

const CArray<double>* CFilterResponse::getSummaryResponse(bool excludeLast) {
    if (m_curves.isEmpty()) return nullptr;
    // Brings all curves up to date, even the one that excludeLast omits, before either sum is
    // built.
    for (int32_t k = 0; k < m_curves.count(); ++k) {
        CFilterCurve& curve = *m_curves[k];
        if (curve.dirty) {
            curve.dirty = false;
            curve.changed = true;
            computeResponse(k);
        }
    }
    const int32_t which = excludeLast ? 1 : 0;
    CArray<double>& summary = m_summary[which];
    if (m_summaryDirty[which]) {
        m_summaryDirty[which] = false;
        // The last curve is left out only when another one remains.
        const int32_t n = excludeLast && m_curves.count() > 1 ? m_curves.count() - 1 : m_curves.count();
        // A curve without points (a type without generator, say) is skipped rather than
        // emptying the whole cascade; the sum runs over the shortest curve that has points.
        int32_t length = -1;
        // Finds the shortest non-empty length: counts of 0, 300 and 280 give 280. If no curve has
        // points, the caller gets an empty array rather than null.
        for (int32_t k = 0; k < n; ++k) {
            const int32_t c = m_curves[k]->dB.count();
            if (c > 0 && (length < 0 || c < length)) length = c;
        }
        summary.setCount(std::max(length, 0));
        for (int32_t i = 0; i < summary.count(); ++i) summary[i] = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            const CArray<double>& dB = m_curves[k]->dB;
            if (dB.isEmpty()) continue;
            for (int32_t i = 0; i < summary.count(); ++i) summary[i] += dB[i];
        }
    }
    return &summary;
}

// Backdates the last arrival by the whole timeout, so the curve expires as soon as the frame clock
// advances. Until then the gain of 1 makes getDynamicResponse return the static curve. No event is
// sent from here.
void CFilterResponse::endDynamicCurve(int32_t index) {
    if (index < 0 || index >= m_curves.count()) return;
    CFilterCurve& curve = *m_curves[index];
    curve.lastMeterUpdate = frameTime() - m_inactiveTimeout;
    curve.dynamicGain = 1.0;
    curve.changed = true;
}

void CFilterResponse::setMeterValue(int32_t listenerIndex, int32_t band, double time) {
    const int32_t n = m_splineFilters.count();
    if (band < 0) {
        for (int32_t k = n; k < m_curves.count(); ++k) {
            m_curves[k]->dynamicGain = 1.0;
            m_curves[k]->changed = true;
        }
        notifyUpdate();
        return;
    }
    const int32_t k = n + band;
    if (k < m_curves.count()) {
        CFilterCurve& curve = *m_curves[k];
        // A value older than the newest accepted one is dropped before any gain is read; an equal
        // time stamp passes.
        if (time < curve.lastMeterTime) return;
        curve.lastMeterTime = time;
        // Only the band that triggered the call has its timeout renewed. Other bands may receive
        // new gains below but expire by their own last arrival.
        curve.lastMeterUpdate = frameTime();
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count()) return;
    CLevelMeterListener* listener = listeners[listenerIndex];
    // Without a listener or bands the stored gains stay as they are, and no event is sent.
    if (!listener || listener->bandCount() == 0) return;
    // The listener delivers every band at once: each band whose gain moved must rebuild its
    // dynamic curve, not only the band that triggered the call.
    for (int32_t i = n; i < m_curves.count(); ++i) {
        const int32_t b = i - n;
        const double gain =
            b < listener->bandCount() && listener->isBandValid(b) ? listener->bandLevel(b) : 1.0;
        CFilterCurve& curve = *m_curves[i];
        // Unmoved gains keep their built dynamic curve. A band the listener does not cover, or
        // reports as invalid, has already fallen back to a gain of 1.
        if (gain != curve.dynamicGain) {
            curve.dynamicGain = gain;
            curve.changed = true;
        }
    }
    if (k < m_curves.count()) m_curves[k]->changed = true;
    notifyUpdate();
}

void CFilterResponse::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    // The cast relies on the handler being recorded for this type, so the object passed in must be
    // a CFilterResponse.
    record.setEventHandler("sample-rate-change", [](CObject* o) {
        return handlerResult(static_cast<CFilterResponse*>(o)->onSampleRateChange(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

} // namespace kel
