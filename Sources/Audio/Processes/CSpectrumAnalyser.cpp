#include "Audio/Processes/CSpectrumAnalyser.h"

#include "Audio/DCDAW/DCDAWSimd.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/KelAssert.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kel {

namespace {

constexpr double kPi = 3.141592653589793;

// Window samples between two exact seeds of the recurrences. The two-term recurrence loses
// precision roughly with the square of the distance from its seed when the angle is small (a
// 65,536-point window steps by 1e-4 radians), so it is re-seeded often enough to stay within a
// few parts in 10^12 of the peak while calling the cosine only twice per 256 samples.
constexpr int32_t kSeedInterval = 256;

// cos(i theta), cos((i-1) theta) advanced by cos((i+1) theta) = 2 cos(theta) cos(i theta) -
// cos((i-1) theta); sines follow the same recurrence.
struct CCosineRecurrence {
    double twoCos = 0.0;
    double current = 0.0;
    double previous = 0.0;
    double theta = 0.0;
    bool sine = false;

    void start(double angle, bool isSine) {
        theta = angle;
        sine = isSine;
        twoCos = 2.0 * std::cos(angle);
    }
    void seed(int32_t i) {
        const double a = theta * double(i);
        const double b = theta * double(i - 1);
        current = sine ? std::sin(a) : std::cos(a);
        previous = sine ? std::sin(b) : std::cos(b);
    }
    double next() {
        const double v = current;
        const double following = twoCos * current - previous;
        previous = current;
        current = following;
        return v;
    }
};

// Runs body(i, c1, c2, c3) for i = 0 .. n-1 with ck = cos(k i theta), theta = 2 pi / n.
template <typename Body>
void forCosines(int32_t n, int32_t harmonics, Body body) {
    const double theta = 2.0 * kPi / double(n);
    CCosineRecurrence r[3];
    for (int32_t h = 0; h < harmonics; ++h) r[h].start(theta * double(h + 1), false);
    for (int32_t start = 0; start < n; start += kSeedInterval) {
        const int32_t end = n - start < kSeedInterval ? n : start + kSeedInterval;
        for (int32_t h = 0; h < harmonics; ++h) r[h].seed(start);
        for (int32_t i = start; i < end; ++i) {
            const double c1 = r[0].next();
            const double c2 = harmonics > 1 ? r[1].next() : 0.0;
            const double c3 = harmonics > 2 ? r[2].next() : 0.0;
            body(i, c1, c2, c3);
        }
    }
}

int32_t clampIndex(int32_t v, int32_t count) {
    return v >= 0 && v < count ? v : 0;
}

} // namespace

void makeAnalysisWindow(int32_t type, double* values, int32_t n) {
    if (n <= 0 || !values) return;
    const double dn = double(n);
    switch (clampIndex(type, kAnalysisWindowCount)) {
    case kAnalysisWindowHann: {
        const double g = 2.82842712474619 / dn * 0.5;
        forCosines(n, 1, [&](int32_t i, double c1, double, double) { values[i] = g * (1.0 - c1); });
        break;
    }
    case kAnalysisWindowBlackman: {
        const double g = 3.3671751485073687 / dn;
        forCosines(n, 2, [&](int32_t i, double c1, double c2, double) {
            values[i] = g * (0.42 - 0.5 * c1 + 0.08 * c2);
        });
        break;
    }
    case kAnalysisWindowHiRes: {
        const double g = 5.527964235380254 / dn;
        forCosines(n, 3, [&](int32_t i, double c1, double c2, double c3) {
            const double v = 0.355768 - 0.487396 * c1 + 0.144232 * c2 - 0.012604 * c3;
            values[i] = g * v * v;
        });
        break;
    }
    default: {
        // sin((i + 1) pi / n) for i = 0 .. n-1: the sines of j pi / n for j = 1 .. n.
        const double g = 1.854082169738002 / dn;
        CCosineRecurrence s;
        s.start(kPi / dn, true);
        for (int32_t start = 0; start < n; start += kSeedInterval) {
            const int32_t end = n - start < kSeedInterval ? n : start + kSeedInterval;
            s.seed(start + 1);
            for (int32_t i = start; i < end; ++i) values[i] = g * std::sqrt(std::fabs(s.next()));
        }
        // sin(pi) is not exactly 0 in doubles; the window's last sample is.
        values[n - 1] = 0.0;
        break;
    }
    }
}

CSpectrumAnalyser::~CSpectrumAnalyser() {
    CFFTPool::release(m_fft);
    drop(m_ring);
    drop(m_window);
    drop(m_frame);
    drop(m_scratch);
    for (int32_t c = 0; c < 2; ++c) {
        drop(m_acc[c]);
        drop(m_aux[c]);
    }
}

void CSpectrumAnalyser::provide(double*& slot, int32_t count) {
    const int32_t bytes = count * int32_t(sizeof(double));
    if (slot && CBlockBufferPool::capacity(slot) >= bytes) return;
    drop(slot);
    slot = m_pool->acquire(bytes);
}

void CSpectrumAnalyser::drop(double*& slot) {
    if (slot) CBlockBufferPool::release(slot);
    slot = nullptr;
}

int32_t CSpectrumAnalyser::framesPerPublication(double sampleRate, int32_t hop, double vizRate) {
    // A rate of 0 (or one that is not a number) would divide by zero: the environment's initial
    // rate serves instead.
    if (!(vizRate > 0.0) || !std::isfinite(vizRate)) vizRate = kFallbackVizRate;
    const double q = sampleRate / (double(hop > 0 ? hop : 1) * vizRate);
    if (!(q >= 0.0)) return 0;
    if (q >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(q);
}

void CSpectrumAnalyser::apply(const CSpectrumSettings& settings, bool recompute, bool restart,
                              double sampleRate, double vizRate, double now) {
    KEL_ASSERT(m_pool != nullptr);
    CSpectrumSettings s = settings;
    s.order = s.order < kMinOrder ? kMinOrder : s.order > kMaxOrder ? kMaxOrder : s.order;
    s.window = clampIndex(s.window, kAnalysisWindowCount);
    s.type[0] = clampIndex(s.type[0], kTypeCount);
    s.type[1] = clampIndex(s.type[1], kTypeCount);
    // Whatever the caller asks, buffers of another size, another window or a curve without an
    // accumulator cannot carry on: those changes always start over.
    if (!m_ready || s.order != m_order || s.window != m_settings.window || (s.secondary && !m_acc[1]) ||
        s.type[0] != m_settings.type[0] || (s.secondary && s.type[1] != m_settings.type[1]))
        restart = true;
    m_settings = s;
    m_order = s.order;
    m_length = int32_t(1) << s.order;
    m_bins = m_length / 2 + 1;
    if (sampleRate > 0.0 && std::isfinite(sampleRate)) m_sampleRate = sampleRate;
    m_clock = now;
    if (recompute || restart) {
        // A hop of 0 (100 % overlap) would never advance; more than the frame length would skip
        // samples that no frame sees.
        const double h = std::round(double(m_length) * s.hopFraction);
        m_hop = h >= 1.0 ? (h <= double(m_length) ? int32_t(h) : m_length) : 1;
        if (s.averagingTime > 0.0) {
            const double x = double(m_hop) / (s.averagingTime * m_sampleRate);
            m_alpha1 = 1.0 - std::pow(10.0, -x);
            m_alpha2 = 1.0 - std::pow(10.0, -2.0 * x);
        } else {
            // No averaging time: each frame replaces the last, instead of coefficients that
            // would make the averages diverge.
            m_alpha1 = 1.0;
            m_alpha2 = 1.0;
        }
        m_framesPerPublication = framesPerPublication(m_sampleRate, m_hop, vizRate);
    }
    if (restart) {
        reset(now);
        m_framesSincePublication = 0;
        m_toNextFrame = m_hop;
    }
    m_ready = true;
}

void CSpectrumAnalyser::reset(double now) {
    KEL_ASSERT(m_pool != nullptr && m_length > 0);
    if (m_fft && m_fft->order() != m_order) {
        CFFTPool::release(m_fft);
        m_fft = nullptr;
    }
    if (!m_fft) m_fft = CFFTPool::tryAcquire(m_order, &m_request);
    provide(m_frame, m_length);
    provide(m_window, m_length);
    if (m_windowOrder != m_order || m_windowType != m_settings.window) {
        makeAnalysisWindow(m_settings.window, m_window, m_length);
        m_windowOrder = m_order;
        m_windowType = m_settings.window;
    }
    provide(m_ring, m_length);
    std::memset(m_ring, 0, size_t(m_length) * sizeof(double));
    m_writePos = 0;
    provide(m_scratch, m_bins);
    for (int32_t c = 0; c < 2; ++c) {
        m_frames[c] = 0;
        if (c == 1 && !m_settings.secondary) {
            drop(m_acc[1]);
            drop(m_aux[1]);
            continue;
        }
        provide(m_acc[c], m_bins);
        provide(m_aux[c], m_bins);
        std::memset(m_acc[c], 0, size_t(m_bins) * sizeof(double));
        std::memset(m_aux[c], 0, size_t(m_bins) * sizeof(double));
    }
    m_restartTime = now;
}

bool CSpectrumAnalyser::computeFrame() {
    if (!m_fft) m_fft = CFFTPool::tryAcquire(m_order, &m_request);
    if (!m_fft) return false;
    // Oldest sample first: the ring from the write position on, then from its start.
    const int32_t l = m_length;
    const int32_t tail = l - m_writePos;
    const double* w = m_window;
    for (int32_t k = 0; k < tail; ++k) m_frame[k] = w[k] * m_ring[m_writePos + k];
    for (int32_t k = tail; k < l; ++k) m_frame[k] = w[k] * m_ring[k - tail];
    const VecStatus status = m_fft->forward(m_frame);
    if (status != vecOk) {
        CFFTPool::noteFailure(status);
        return false;
    }
    double* mag = m_scratch;
    const double* f = m_frame;
    mag[0] = std::fabs(f[0]);
    mag[l / 2] = std::fabs(f[1]);
    // Two bins per step through the kernels' vector type: a scalar square root must keep errno,
    // which stops the compiler from vectorising it; the lanes round exactly as the scalar form.
    const int32_t half = l / 2;
    int32_t k = 1;
    for (; k + 1 < half; k += 2) {
        const dcdaw::F64x2 a = dcdaw::F64x2::load(f + 2 * k);
        const dcdaw::F64x2 b = dcdaw::F64x2::load(f + 2 * k + 2);
        const dcdaw::F64x2 a2 = a * a;
        const dcdaw::F64x2 b2 = b * b;
        dcdaw::vsqrt(dcdaw::F64x2::make(a2.lane0() + a2.lane1(), b2.lane0() + b2.lane1())).store(mag + k);
    }
    for (; k < half; ++k) {
        const double re = f[2 * k];
        const double im = f[2 * k + 1];
        mag[k] = std::sqrt(re * re + im * im);
    }
    return true;
}

void CSpectrumAnalyser::accumulate(int32_t curve) {
    double* acc = m_acc[curve];
    double* aux = m_aux[curve];
    const double* mag = m_scratch;
    const int32_t bins = m_bins;
    const double a1 = m_alpha1;
    const double a2 = m_alpha2;
    switch (m_settings.type[curve]) {
    case kRtAvg:
        for (int32_t k = 0; k < bins; ++k) acc[k] += (mag[k] - acc[k]) * a1;
        break;
    case kMax:
        // Written as a selection, not a conditional store, so that it compiles to a vector
        // maximum: with noisy input a branch per bin mispredicts half of the time.
        for (int32_t k = 0; k < bins; ++k) acc[k] = acc[k] < mag[k] ? mag[k] : acc[k];
        break;
    case kAvg:
        for (int32_t k = 0; k < bins; ++k) acc[k] += mag[k];
        ++m_frames[curve];
        break;
    case kRtMax:
        // A new peak is taken, anything else decays towards the magnitude. With a1 in [0, 1)
        // the decayed value of a peak at or above the magnitude stays at or above it, so the
        // larger of the two is the rule's result (to the last bit where rounding meets the
        // magnitude) and compiles to a vector maximum instead of a branch per bin.
        for (int32_t k = 0; k < bins; ++k) {
            const double decayed = acc[k] + (mag[k] - acc[k]) * a1;
            acc[k] = decayed < mag[k] ? mag[k] : decayed;
        }
        break;
    default: // kRtSigma: the deviation around a running mean, both exponential
        for (int32_t k = 0; k < bins; ++k) {
            aux[k] += (mag[k] - aux[k]) * a2;
            const double d = mag[k] - aux[k];
            const double s2 = acc[k] * acc[k];
            acc[k] = std::sqrt(std::fabs((d * d - s2) * a2 + s2));
        }
        break;
    }
}

void CSpectrumAnalyser::process(const double* x, int32_t n, double vizRate, CPublisher& publisher) {
    if (!m_ready || n <= 0) return;
    const int32_t l = m_length;
    const double dt = 1.0 / m_sampleRate;
    while (n > 0) {
        const int32_t m = n < m_toNextFrame ? n : m_toNextFrame;
        // m never exceeds the hop, and the hop never exceeds the ring.
        const int32_t first = l - m_writePos < m ? l - m_writePos : m;
        std::memcpy(m_ring + m_writePos, x, size_t(first) * sizeof(double));
        std::memcpy(m_ring, x + first, size_t(m - first) * sizeof(double));
        m_writePos += m;
        if (m_writePos >= l) m_writePos -= l;
        m_clock += double(m) * dt;
        m_toNextFrame -= m;
        x += m;
        n -= m;
        if (m_toNextFrame > 0) break;
        m_toNextFrame = m_hop;
        if (!computeFrame()) continue;
        const bool secondary = hasSecondary();
        accumulate(0);
        if (secondary) accumulate(1);
        if (++m_framesSincePublication < m_framesPerPublication) continue;
        publisher.publishCurve(*this, 0);
        if (secondary) publisher.publishCurve(*this, 1);
        m_framesSincePublication = 0;
        m_framesPerPublication = framesPerPublication(m_sampleRate, m_hop, vizRate);
    }
}

void CSpectrumAnalyser::copyCurve(int32_t curve, double* out) const {
    const double* acc = m_acc[curve];
    if (m_frames[curve] >= 1) {
        const double count = double(m_frames[curve]);
        for (int32_t k = 0; k < m_bins; ++k) out[k] = acc[k] / count;
    } else {
        std::memcpy(out, acc, size_t(m_bins) * sizeof(double));
    }
}

double CSpectrumAnalyser::reportedAveragingTime(int32_t curve) const {
    const int32_t type = m_settings.type[curve];
    if (type == kMax || type == kAvg) return m_clock - m_restartTime;
    return m_settings.averagingTime;
}

} // namespace kel
