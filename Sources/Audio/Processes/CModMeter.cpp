/*
 * Measures the level of an input and posts it as display records at a regular interval. process()
 * cuts each block where a record is due, and runKernel() cuts it again at the ends of short steps,
 * whose extremes endStep() gathers into a sliding peak window. readOut() turns the running state
 * into the two values of a record. A change of the ballistics goes through update(), reset() and
 * configure(), which restart the whole measurement, while gains apply only at readout. The
 * definition class at the end supplies the kernel flags and an optional fixed record rate.
 */
#include "Audio/Processes/CModMeter.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Processes/CModModuleSupport.h"
#include "Core/Base/CError.h"

#include <algorithm>
#include <cmath>
#include <new>

#define KEL_SOURCE "Audio/CModMeter"

namespace kel {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Offset that keeps the ratio of two silent powers at one.
constexpr double kRatioOffset = 1e-15;
// Safety bounds on buffer lengths that parameters could otherwise push past int32 byte counts.
constexpr int32_t kMaxSlots = 1 << 20;
// 2^24 doubles take 2^27 bytes, which the int32 product in ensureBuffer() can hold; 2^28 doubles
// would overflow it.
constexpr int32_t kMaxWindow = 1 << 24;

// x rounded to the nearest integer, halves away from zero, held within [lo, hi].
int32_t roundedWithin(double x, int32_t lo, int32_t hi) {
    // NaN would slip through both range checks below, and converting it to an integer is
    // undefined, so it becomes the lower bound here.
    if (!(x == x)) return lo;
    const double r = std::round(x);
    if (r < double(lo)) return lo;
    if (r > double(hi)) return hi;
    return int32_t(r);
}

// A usable records-per-second rate, or the fallback.
double usableRate(double rate) {
    return std::isfinite(rate) && rate > 0.0 ? rate : CModMeterModule::kFallbackRate;
}

// One second-order section with two state values, w1 being the newer. The feedback coefficients
// na1 and na2 are stored already negated, which is why they are added.
inline double biquad(const CModMeterKWeighting::CStage& s, double x, double& w1, double& w2) {
    const double w = x + s.na1 * w1 + s.na2 * w2;
    const double y = s.b0 * w + s.b1 * w1 + s.b2 * w2;
    w2 = w1;
    w1 = w;
    return y;
}

// The extreme of two values for a maximum (true) or minimum (false) kernel.
inline bool atLeastAsExtreme(double v, double than, bool maximum) {
    // Equality counts, so a repeat of the held extreme renews its hold in endStep(), and a rescan
    // prefers the newest of equal values.
    return maximum ? v >= than : v <= than;
}

} // namespace

// ---- K-weighting -------------------------------------------------------------------------------------

CModMeterKWeighting CModMeterKWeighting::design(double fs) {
    // Computes both filter stages for the sample rate fs. Every coefficient is divided by its
    // stage's a0, so biquad() needs no division. The high-pass numerators add up to zero, which
    // blocks a constant input. The shelf has gain 1 at zero frequency and a squared, about 1.585
    // or 4 dB, at half the sample rate.
    CModMeterKWeighting k;
    {
        const double w = 239.61223106957323 / fs;
        const double sw = std::sin(w);
        const double cw = std::cos(w);
        const double alpha = sw * std::sinh(211.07623108366076 / (fs * sw));
        const double a0 = 1.0 + alpha;
        k.highPass.b0 = (1.0 + cw) / 2.0 / a0;
        k.highPass.b1 = -(1.0 + cw) / a0;
        k.highPass.b2 = k.highPass.b0;
        k.highPass.na1 = 2.0 * cw / a0;
        k.highPass.na2 = -(1.0 - alpha) / a0;
    }
    {
        const double a = 1.2588999027632095;
        const double w = 9429.912441572329 / fs;
        const double sw = std::sin(w);
        const double cw = std::cos(w);
        const double l = sw * 2.244014173540987 * std::sinh(6168.293148788002 / (fs * sw));
        const double a0 = (a + 1.0) - (a - 1.0) * cw + l;
        k.shelf.b0 = a * ((a + 1.0) + (a - 1.0) * cw + l) / a0;
        k.shelf.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw) / a0;
        k.shelf.b2 = a * ((a + 1.0) + (a - 1.0) * cw - l) / a0;
        k.shelf.na1 = -2.0 * ((a - 1.0) - (a + 1.0) * cw) / a0;
        k.shelf.na2 = -((a + 1.0) - (a - 1.0) * cw - l) / a0;
    }
    return k;
}

// ---- Module ------------------------------------------------------------------------------------------

CModMeterModule::~CModMeterModule() {
    if (m_slots) CBlockBufferPool::release(m_slots);
    if (m_window) CBlockBufferPool::release(m_window);
}

void CModMeterModule::registerParams() {
    for (int32_t i = 0; i < kSlotCount; ++i) modRegisterSlot(*this, i, &m_changed[i], m_params[i]);
}

double CModMeterModule::param(int32_t slot, double fallback) const {
    return modParamValue(*this, m_params[slot], fallback);
}

CAudioVizCollector* CModMeterModule::vizCollector() const {
    const CAudioProcessContext* context = owner ? owner->moduleContext() : nullptr;
    return context ? context->vizCollector : nullptr;
}

// Without an owner, context or environment the fallback rate applies, so the interval can be
// computed in any case.
double CModMeterModule::environmentRate() const {
    const CAudioProcessContext* context = owner ? owner->moduleContext() : nullptr;
    return usableRate(context && context->env ? context->env->vizDataRate : kFallbackRate);
}

// Samples between two records, made even and at least 32. At 44100 Hz a rate of 60 gives 735,
// raised to 736; at 48000 Hz a rate of 2000 gives 24, raised to 32. The lower bound also ensures
// that the loop in process() moves forward with each record.
int32_t CModMeterModule::intervalFor(double fs, double rate) {
    int32_t interval = roundedWithin(fs / usableRate(rate), 0, 1 << 30);
    if (interval & 1) ++interval;
    return interval < 33 ? 32 : interval;
}

void CModMeterModule::init() {
    const auto* definition = owner ? dynamic_cast<const CModMeterDef*>(owner->moduleDefinition()) : nullptr;
    if (definition && definition->isFixedRate()) {
        m_rate = usableRate(definition->fps());
        m_fixedRate = true;
    } else {
        m_rate = environmentRate();
        m_fixedRate = false;
    }
    CAudioVizCollector* collector = vizCollector();
    m_entry = collector && owner ? collector->acquireVizEntry(owner->moduleOwnerName()) : nullptr;
    // Until update() has run once, reset() returns early, because the side input has not been
    // looked up yet.
    m_initialised = false;
    m_isDiff = definition && definition->isDiff();
    m_isCompression = definition && definition->isCompression();
    m_isInverted = definition && definition->isInverted();
}

void CModMeterModule::update() {
    const bool first = !m_started || formatChanged;
    m_started = true;
    static constexpr int32_t kBallistics[] = {kSlotRmsTime,  kSlotBiasTime, kSlotUseBias,
                                              kSlotPeakTime, kSlotRelease,  kSlotRmsTime2,
                                              kSlotRelease2, kSlotUseTime2, kSlotUseEbu128};
    // Any change of a time or a mode switch restarts the measurement, since buffer lengths,
    // coefficients and the kernel choice all derive from them.
    bool restart = first;
    for (int32_t slot : kBallistics) restart = restart || m_changed[slot] != 0;
    if (restart) {
        // Port 1 feeds the difference kernel: its matching channel, else the instance's second
        // input when it has two, else its first.
        m_sideSlot = modFindSideChannel(*this, 1);
        if (!m_sideSlot && inputCount > 0) m_sideSlot = inputSlots[inputCount >= 2 ? 1 : 0];
        // This has to be set before the reset() below, which would otherwise do nothing.
        m_initialised = true;
        // The meter has no audio outputs. The owner is told only when the count really changes, so
        // later restarts do not announce a new format.
        if (outputCount != 0) {
            outputCount = 0;
            if (owner) owner->moduleFormatChanged();
        }
        reset();
    }
    // Gains act at the next record and leave the ballistics alone.
    if (first || m_changed[kSlotGain]) m_gain = param(kSlotGain, 1.0);
    if (first || m_changed[kSlotPeakGain]) m_peakGain = param(kSlotPeakGain, 1.0);
}

void CModMeterModule::reset() {
    if (!m_initialised) return;
    m_interval = intervalFor(sampleRate, m_rate);
    m_toRecord = m_interval;
    const CAudioProcessContext* context = owner ? owner->moduleContext() : nullptr;
    m_clock = context && context->env ? context->env->runningTime : 0.0;
    configure();
}

double CModMeterModule::coefficient(double seconds) const {
    // Times below 0.1 ms, and NaN through the negated test, give a coefficient of 1, with which an
    // average takes on its input at once.
    if (!(seconds >= 0.0001)) return 1.0;
    return modOnePoleCoefficient(kTwoPi / (sampleRate * seconds * 1.362));
}

// Returns a buffer for at least count doubles, reusing the old one if it is large enough.
// Otherwise the old one is released first, so the caller must store the result over its pointer,
// and earlier contents are lost. The capacity is read back from the pool, so a larger grant can
// serve later requests.
double* CModMeterModule::ensureBuffer(double* buffer, int32_t& capacity, int32_t count) {
    if (buffer && capacity >= count) return buffer;
    if (buffer) CBlockBufferPool::release(buffer);
    double* fresh = bufferPool->acquire(count * int32_t(sizeof(double)));
    capacity = CBlockBufferPool::capacity(fresh) / int32_t(sizeof(double));
    return fresh;
}

void CModMeterModule::configure() {
    const double fs = sampleRate;
    m_stepLength = roundedWithin(kStepSeconds * fs, 1, 1 << 30);
    // The peak time expressed in steps is the number of slots in the peak window; anything below
    // two steps leaves one slot, which holds just the latest step.
    m_slotCount = roundedWithin(param(kSlotPeakTime, 1.0) * fs / m_stepLength, 0, kMaxSlots);
    if (m_slotCount < 2) m_slotCount = 1;

    const bool time2 = param(kSlotUseTime2, 0.0) >= 0.5;
    const double t1 = time2 ? param(kSlotRmsTime2, 0.15) : param(kSlotRmsTime, 0.15);
    const double t2 = time2 ? param(kSlotRelease2, 0.0) : param(kSlotRelease, 0.0);
    const double t3 = param(kSlotBiasTime, 1.0);
    m_useBias = param(kSlotUseBias, 0.0) >= 0.5;

    // The definition's flags win over the loudness parameter, and the difference flag wins over
    // the compression flag.
    if (m_isDiff)
        m_kernel = kDifference;
    else if (m_isCompression)
        m_kernel = kCompression;
    else if (param(kSlotUseEbu128, 0.0) >= 0.5)
        m_kernel = kLoudness;
    else
        m_kernel = kPlain;

    if (m_kernel == kLoudness) {
        // A window needs one sample at least; shorter times measure over that one sample.
        m_windowLength = roundedWithin(t1 * fs, 1, kMaxWindow);
        m_window = ensureBuffer(m_window, m_windowCapacity, m_windowLength);
    }
    m_slots = ensureBuffer(m_slots, m_slotCapacity, m_slotCount);

    m_k1 = coefficient(t1);
    m_k2 = coefficient(t2);
    // A bias time of zero would make its coefficient undefined; it follows at once instead.
    m_k3 = coefficient(t3);

    // Kernels that work on ratios or minima start at 1, meaning no change; the others start at
    // silence.
    const double v = m_kernel == kDifference || m_kernel == kCompression ? 1.0 : 0.0;
    m_power = m_power1 = m_level = m_bias = m_extreme = m_peakOut = v;
    for (int32_t i = 0; i < m_slotCount; ++i) m_slots[i] = v;
    m_held = v;
    m_hold = m_slotCount;
    m_writeIndex = m_slotCount - 1;
    m_stepLeft = m_stepLength;

    if (m_kernel == kLoudness) {
        m_weighting = CModMeterKWeighting::design(fs);
        m_hp1 = m_hp2 = m_sh1 = m_sh2 = 0.0;
        m_windowIndex = 0;
        // The window buffer is not cleared. This counter keeps the kernel from subtracting entries
        // it has not written yet.
        m_fill = m_windowLength;
        m_resum = m_windowLength;
        m_accumulator = 0.0;
    }
}

void CModMeterModule::runKernel(const double* x, const double* side, int32_t n) {
    // The difference kernel without bias derives its second value from the first in readOut(), so
    // it needs no peak steps and takes the samples in one go.
    const bool stepped = !(m_kernel == kDifference && !m_useBias);
    while (n > 0) {
        const int32_t chunk = stepped ? std::min(n, m_stepLeft) : n;
        double e = m_extreme;
        double h = m_power;
        double g = m_level;
        const double k1 = m_k1, k2 = m_k2, k3 = m_k3;
        switch (m_kernel) {
        case kPlain:
            for (int32_t i = 0; i < chunk; ++i) {
                const double s = x[i] * x[i];
                e = std::max(e, s);
                h += k1 * (s - h);
                // A higher average is taken at once and a lower one approached by k2: g 1, h 0.6
                // and k2 0.25 give 0.9.
                g = h > g ? h : g + k2 * (h - g);
                e = std::max(e, g);
            }
            break;
        case kCompression:
            if (m_useBias) {
                double b = m_bias;
                for (int32_t i = 0; i < chunk; ++i) {
                    const double s = x[i] * x[i];
                    // The bias average of a long silence reaches zero: the offset keeps the
                    // quotient defined there.
                    const double q = s / (b + kRatioOffset);
                    e = std::min(e, q);
                    h += k1 * (q - h);
                    // The bias average moves after the quotient is taken, so a sample is compared
                    // with the average of those before it.
                    b += k3 * (s - b);
                    // Mirrors the plain kernel: drops are followed at once and rises are slowed by
                    // k2.
                    g = h < g ? h : g + k2 * (h - g);
                    e = std::min(e, g);
                }
                m_bias = b;
            } else {
                for (int32_t i = 0; i < chunk; ++i) {
                    const double s = x[i] * x[i];
                    e = std::min(e, s);
                    h += k1 * (s - h);
                    g = h < g ? h : g + k2 * (h - g);
                    e = std::min(e, g);
                }
            }
            break;
        case kDifference: {
            double p1 = m_power1;
            if (m_useBias) {
                double b = m_bias;
                for (int32_t i = 0; i < chunk; ++i) {
                    h += k1 * (x[i] * x[i] - h);
                    p1 += k1 * (side[i] * side[i] - p1);
                    const double r = (h + kRatioOffset) / (p1 + kRatioOffset);
                    // Here the bias moves before the division, so with k3 at 1 it equals the ratio
                    // and g stays at 1; slower settings show only how the ratio departs from its
                    // own average.
                    b += k3 * (r - b);
                    g = r / b;
                    e = std::min(e, g);
                }
                m_bias = b;
            } else {
                for (int32_t i = 0; i < chunk; ++i) {
                    // Just the two powers run here; readOut() forms their ratio when a record is
                    // due.
                    h += k1 * (x[i] * x[i] - h);
                    p1 += k1 * (side[i] * side[i] - p1);
                }
            }
            m_power1 = p1;
            break;
        }
        case kLoudness: {
            double* window = m_window;
            const int32_t w = m_windowLength;
            int32_t index = m_windowIndex;
            int32_t fill = m_fill;
            int32_t resum = m_resum;
            double acc = m_accumulator;
            double hp1 = m_hp1, hp2 = m_hp2, sh1 = m_sh1, sh2 = m_sh2;
            for (int32_t i = 0; i < chunk; ++i) {
                // The peak is the magnitude of the unweighted sample, not a power, so readOut()
                // takes no root of it.
                e = std::max(e, std::fabs(x[i]));
                const double y =
                    biquad(m_weighting.shelf, biquad(m_weighting.highPass, x[i], hp1, hp2), sh1, sh2);
                const double z = y * y;
                h += z;
                if (fill > 0)
                    --fill;
                else
                    h -= window[index];
                window[index] = z;
                index = index == 0 ? w - 1 : index - 1;
                // The running sum is replaced by a fresh one every window, so rounding cannot
                // drift without bound.
                acc += z;
                // acc starts at zero together with a count of w, so when the count runs out it
                // holds exactly the w squares now in the window.
                if (--resum == 0) {
                    h = acc;
                    acc = 0.0;
                    resum = w;
                }
                g = h;
            }
            m_windowIndex = index;
            m_fill = fill;
            m_resum = resum;
            m_accumulator = acc;
            m_hp1 = hp1;
            m_hp2 = hp2;
            m_sh1 = sh1;
            m_sh2 = sh2;
            break;
        }
        }
        m_extreme = e;
        m_power = h;
        m_level = g;
        x += chunk;
        if (side) side += chunk;
        n -= chunk;
        if (stepped) {
            m_stepLeft -= chunk;
            if (m_stepLeft == 0) {
                endStep();
                m_stepLeft = m_stepLength;
            }
        }
    }
}

// Closes a step: stores its extreme in the ring of slots and updates the held extreme of the
// window. The ring is written downwards, so age increases with the index. Only when the held value
// has left the window are all slots scanned, which keeps the other steps cheap.
void CModMeterModule::endStep() {
    const bool maximum = m_kernel == kPlain || m_kernel == kLoudness;
    const int32_t count = m_slotCount;
    m_slots[m_writeIndex] = m_extreme;
    m_writeIndex = m_writeIndex == 0 ? count - 1 : m_writeIndex - 1;
    if (atLeastAsExtreme(m_extreme, m_held, maximum)) {
        m_held = m_extreme;
        // With four slots the value survives three further steps; the fourth overwrites its slot
        // and leads to the rescan.
        m_hold = count - 1;
    } else if (m_hold > 0) {
        --m_hold;
    } else {
        // The held extreme left the window: the extreme of what is left, held for as long as its
        // newest occurrence stays in the window. Slot of age a (0 newest) is at writeIndex + 1 + a.
        int32_t bestAge = count - 1;
        // After the decrement above, the write index points at the oldest slot, so the scan runs
        // from old to new.
        double best = m_slots[m_writeIndex];
        for (int32_t age = count - 2; age >= 0; --age) {
            const double v = m_slots[(m_writeIndex + 1 + age) % count];
            if (atLeastAsExtreme(v, best, maximum)) {
                best = v;
                bestAge = age;
            }
        }
        m_held = best;
        // The best value stays for as many steps as its age allows: with four slots and an age of
        // 1, two more.
        m_hold = count - 1 - bestAge;
    }
    m_peakOut = m_held;
    // The next step starts from the current level, so its extreme takes in the smoothed value too.
    // In the loudness kernel the level is a sum of squares and not comparable with sample
    // magnitudes, so it starts from 0.
    m_extreme = m_kernel == kLoudness ? 0.0 : m_level;
}

// Converts the state into a main value and a peak value. The unfinished step is combined with the
// held peak, so a peak shows in the next record without waiting for its step to end. Powers become
// amplitudes through the root, and fabs keeps a slightly negative rounding result from turning
// into NaN.
void CModMeterModule::readOut(double& value1, double& value2) const {
    const double g = m_gain;
    const double p = m_peakGain;
    switch (m_kernel) {
    case kPlain:
        value1 = std::sqrt(std::fabs(m_level)) * g;
        value2 = std::sqrt(std::fabs(std::max(m_extreme, m_peakOut))) * g * p;
        break;
    case kCompression:
        value1 = std::sqrt(std::fabs(m_level)) * g;
        value2 = std::sqrt(std::fabs(std::min(m_extreme, m_peakOut))) * g * p;
        break;
    case kDifference:
        if (m_useBias) {
            value1 = std::sqrt(std::fabs(m_level)) * g;
            value2 = std::sqrt(std::fabs(std::min(m_extreme, m_peakOut))) * g * p;
        } else {
            value1 = std::sqrt((m_power + kRatioOffset) / (m_power1 + kRatioOffset)) * g;
            value2 = value1 * p;
        }
        break;
    case kLoudness:
        // The sum is divided by the full window length even while the window is filling, so the
        // reading climbs from silence after a restart.
        value1 = std::sqrt(std::fabs(m_power / m_windowLength)) * g * kLoudnessScale;
        value2 = std::max(m_extreme, m_peakOut) * g * p;
        break;
    }
    if (m_isInverted) {
        // Silence must not post an infinite level: it posts the reciprocal of the floor.
        value1 = value1 < kInvertFloor ? kInvertCeiling : 1.0 / value1;
        value2 = value2 < kInvertFloor ? kInvertCeiling : 1.0 / value2;
    }
}

CAudioVizDataMeter* CModMeterModule::newRecord() {
    auto* record = new (std::nothrow) CAudioVizDataMeter();
    if (!record) return nullptr;
    record->channel = channel >= 0 ? channel : 0;
    record->group = group;
    record->band = elementIndex;
    // The clock stands at the end of the interval, so this is its midpoint: 1600 samples at 48000
    // Hz put it about 16.7 ms earlier. process() therefore changes m_interval only after the
    // record is built.
    record->displayTime = m_clock - double(m_interval) / (2.0 * sampleRate);
    readOut(record->level1, record->level2);
    return record;
}

// Runs the kernel up to each due record, posts it, then runs the rest of the block. With an
// interval of 1600 and blocks of 512, the fourth block reaches the record after 64 samples and
// leaves 1152 to the next one.
void CModMeterModule::process() {
    if (inputCount < 1 || blockLength <= 0) return;
    const double* x = modInputBuffer(*this, 0);
    const double* side = nullptr;
    if (m_kernel == kDifference) {
        side = modSlotBuffer(m_sideSlot);
        if (!side) side = x; // port 1 carries nothing this block: the ratio reads one
    }
    // Without an entry or a collector nothing is posted, but the kernel and the clock still
    // advance.
    CAudioVizCollector* collector = m_entry ? vizCollector() : nullptr;
    int32_t left = blockLength;
    while (m_toRecord <= left) {
        const int32_t c = m_toRecord;
        runKernel(x, side, c);
        x += c;
        if (side) side += c;
        left -= c;
        m_clock += double(c) / sampleRate;
        // A record that cannot be built is not posted; the next interval tries again.
        if (collector) {
            if (CAudioVizDataMeter* record = newRecord()) collector->postVizData(m_entry, record);
        }
        // A rate that follows the environment is read again after every record, so a change takes
        // effect from the next interval.
        if (!m_fixedRate) {
            m_rate = environmentRate();
            m_interval = intervalFor(sampleRate, m_rate);
        }
        m_toRecord = m_interval;
    }
    runKernel(x, side, left);
    m_clock += double(left) / sampleRate;
    m_toRecord -= left;
}

// ---- Definition ---------------------------------------------------------------------------------------

CError* CModMeterDef::init() {
    KEL_TRY_IN(CAudioProcessDefBase::init(), getFullName());
    configureMeter(getAttrString("fps"), getAttrBool("is-diff"), getAttrBool("is-compression"),
                   getAttrBool("is-inverted"));
    return nullptr;
}

// An empty text means that the rate follows the environment. The 0 stored for that case is not
// used, because the module's init() reads fps() only when the rate is fixed.
void CModMeterDef::configureMeter(const CString& fpsText, bool isDiff, bool isCompression, bool isInverted) {
    m_fixedRate = !fpsText.isEmpty();
    if (m_fixedRate) {
        bool ok = false;
        const double fps = parseReal(fpsText, &ok);
        // No number, zero or a negative rate would give no interval at all: 30 per second then.
        m_fps = ok ? usableRate(fps) : CModMeterModule::kFallbackRate;
    } else {
        m_fps = 0.0;
    }
    m_isDiff = isDiff;
    m_isCompression = isCompression;
    m_isInverted = isInverted;
}

CAudioProcessBase* CModMeterDef::newProcess() const {
    return new CModMeter();
}

} // namespace kel
