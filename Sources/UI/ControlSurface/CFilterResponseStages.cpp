// Evaluation of one filter stage on the response grid: recursive stages from the cached
// trigonometric tables, FIR stages in chunks shared with persistent worker threads, and every other
// shape (higher orders, half-band pairs) by a general evaluation, so that every stage a generator
// emits counts. Main thread, except processFIRChunk, which the workers run as well.
#include "UI/ControlSurface/CFilterResponse.h"

#include "Audio/Filters/CDCDAWKernelList.h"
#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CWorkerThreadPool.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// 10 / ln 10: dB of a power ratio from its natural logarithm.
constexpr double kPowerDbPerNeper = 4.3429448190325175;

double limitStageValue(double v) {
    // fmax drops a NaN (0 / 0), which lands on the floor.
    return std::fmin(std::fmax(v, CFilterResponse::kStageFloor), CFilterResponse::kStageCeiling);
}

void foldPoint(double* magSq, double* dB, int32_t i, double value, bool first) {
    value = limitStageValue(value);
    const double db = std::log(value) * kPowerDbPerNeper;
    if (first) {
        magSq[i] = value;
        dB[i] = db;
    } else {
        magSq[i] *= value;
        dB[i] += db;
    }
}

// |sum p_k e^{jk w}|^2, which equals |sum p_k e^{-jk w}|^2. The powers of e^{jw} come from the
// recurrence y_{k+1} = 2 cos w y_k - y_{k-1}, two multiplications and a subtraction per term instead
// of a sine and a cosine. This one gives |first + q_0 e^{-jw} + ... + q_{count-1} e^{-j count w}|^2.
double magSqFrom(double first, const double* q, int32_t count, double c, double s) {
    double re = first, im = 0.0;
    double yr0 = 1.0, yi0 = 0.0; // y_{k-1}
    double yr1 = c, yi1 = s;     // y_k
    const double twoC = 2.0 * c;
    for (int32_t k = 0; k < count; ++k) {
        re += q[k] * yr1;
        im += q[k] * yi1;
        const double yr2 = twoC * yr1 - yr0;
        const double yi2 = twoC * yi1 - yi0;
        yr0 = yr1;
        yi0 = yi1;
        yr1 = yr2;
        yi1 = yi2;
    }
    return re * re + im * im;
}

// |sum p_k e^{-jk w}|^2.
double polyMagSq(const double* p, int32_t n, double c, double s) {
    if (n <= 0) return 0.0;
    return magSqFrom(p[0], p + 1, n - 1, c, s);
}

// |1 + a_1 e^{-jw} + ... + a_m e^{-jmw}|^2.
double denominatorMagSq(const double* a, int32_t m, double c, double s) {
    return magSqFrom(1.0, a, m, c, s);
}

double biquadValue(const double* b, const double* a, double c1, double s1, double c2, double s2) {
    const double nr = b[0] + b[1] * c1 + b[2] * c2;
    const double ni = b[1] * s1 + b[2] * s2;
    const double dr = 1.0 + a[0] * c1 + a[1] * c2;
    const double di = a[0] * s1 + a[1] * s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

double firstOrderValue(const double* b, const double* a, double c1, double s1) {
    const double nr = b[0] + b[1] * c1;
    const double ni = b[1] * s1;
    const double dr = 1.0 + a[0] * c1;
    const double di = a[0] * s1;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

// Any stage at one angle.
double generalValue(const CDCDAWStage& stage, double c, double s) {
    if (stage.form == CDCDAWStageForm::kHalfBand) return std::norm(stage.transferAt({c, -s}));
    const int32_t n = stage.coeffsA.count();
    const int32_t m = stage.coeffsB.count();
    const double num = n == 0 ? 1.0 : polyMagSq(stage.coeffsA.data(), n, c, s);
    return num / denominatorMagSq(stage.coeffsB.data(), m, c, s);
}

void runFIRPoints(CFilterResponse::CFIRJob& job, int32_t begin, int32_t end) {
    if (begin >= end) return;
    double w = job.omega0 * std::pow(job.ratio, begin);
    for (int32_t i = begin; i < end; ++i) {
        const double value = polyMagSq(job.taps, job.tapCount, std::cos(w), std::sin(w));
        foldPoint(job.magSq, job.dB, i, value, job.first);
        w *= job.ratio;
    }
}

} // namespace

int32_t CFilterResponse::firWorkerCount(int32_t processors) {
    const int32_t threads = std::min(int32_t(std::ceil(0.37 * double(std::max(processors, 1)))), 9);
    return std::max(threads - 1, 0);
}

int32_t CFilterResponse::firWorkerCount() {
    return firWorkerCount(CWorkerThreadPool::getWorkerCount());
}

CError* CFilterResponse::CFIRThread::run() {
    while (processFIRChunk(*m_job)) {
    }
    return nullptr;
}

bool CFilterResponse::processFIRChunk(CFIRJob& job) {
    job.lock.lock();
    if (job.nextChunk >= job.chunkCount) {
        job.lock.unlock();
        return false;
    }
    const int32_t c = job.nextChunk++;
    job.lock.unlock();
    // 64-bit products: the point count times 32 may pass 2^31 for very wide grids.
    const int32_t begin = int32_t(int64_t(c) * job.pointCount / job.chunkCount);
    const int32_t end = int32_t(int64_t(c + 1) * job.pointCount / job.chunkCount);
    runFIRPoints(job, begin, end);
    return true;
}

void CFilterResponse::updateTrigTables(int32_t t, double omega0, double ratio) {
    if (t == m_trig.count && omega0 == m_trig.omega0 && ratio == m_trig.ratio) return;
    if (t != m_trig.count) {
        m_trig.cos1.setCount(t);
        m_trig.sin1.setCount(t);
        m_trig.cos2.setCount(t);
        m_trig.sin2.setCount(t);
        m_trig.count = t;
    }
    m_trig.omega0 = omega0;
    m_trig.ratio = ratio;
    ++m_trigBuilds;
    double w = omega0;
    for (int32_t i = 0; i < t; ++i) {
        m_trig.cos1[i] = std::cos(w);
        m_trig.sin1[i] = std::sin(w);
        m_trig.cos2[i] = std::cos(2.0 * w);
        m_trig.sin2[i] = std::sin(2.0 * w);
        w *= ratio;
    }
}

void CFilterResponse::addStageResponse(const CDCDAWStage& stage, double* magSq, double* dB, int32_t t,
                                       bool first, double omega0, double ratio) {
    if (t <= 0) return;
    const int32_t n = stage.coeffsA.count();
    const int32_t m = stage.coeffsB.count();
    const bool direct = stage.form == CDCDAWStageForm::kDirect;

    if (direct && m == 0 && n > 0) {
        CFIRJob job;
        job.taps = stage.coeffsA.data();
        job.tapCount = n;
        job.magSq = magSq;
        job.dB = dB;
        job.omega0 = omega0;
        job.ratio = ratio;
        job.pointCount = t;
        job.first = first;
        // One point is not worth waking the workers; the chunks are disjoint, so the result is
        // the same whoever computes them.
        const int32_t workers = t > 1 ? firWorkerCount() : 0;
        CWorkerThreadPool pool;
        for (int32_t i = 0; i < workers; ++i) {
            if (CError* error = pool.addThread(new CFIRThread(&job))) {
                CError::log(error);
                CError::destroy(error);
                break;
            }
        }
        for (CPersistentThread* thread : pool.getThreads()) thread->trigger();
        while (processFIRChunk(job)) {
        }
        logAndDrop(pool.waitAll(true));
        return;
    }

    if (t == 1) {
        const double c1 = std::cos(omega0), s1 = std::sin(omega0);
        const double c2 = std::cos(2.0 * omega0), s2 = std::sin(2.0 * omega0);
        double value;
        if (direct && m == 2 && n == 3)
            value = biquadValue(stage.coeffsA.data(), stage.coeffsB.data(), c1, s1, c2, s2);
        else if (direct && m == 1 && n == 2)
            value = firstOrderValue(stage.coeffsA.data(), stage.coeffsB.data(), c1, s1);
        else
            value = generalValue(stage, c1, s1);
        foldPoint(magSq, dB, 0, value, first);
        return;
    }

    updateTrigTables(t, omega0, ratio);
    const double* c1 = m_trig.cos1.data();
    const double* s1 = m_trig.sin1.data();
    if (direct && m == 2 && n == 3) {
        const double* b = stage.coeffsA.data();
        const double* a = stage.coeffsB.data();
        const double* c2 = m_trig.cos2.data();
        const double* s2 = m_trig.sin2.data();
        for (int32_t i = 0; i < t; ++i)
            foldPoint(magSq, dB, i, biquadValue(b, a, c1[i], s1[i], c2[i], s2[i]), first);
    } else if (direct && m == 1 && n == 2) {
        const double* b = stage.coeffsA.data();
        const double* a = stage.coeffsB.data();
        for (int32_t i = 0; i < t; ++i) foldPoint(magSq, dB, i, firstOrderValue(b, a, c1[i], s1[i]), first);
    } else {
        for (int32_t i = 0; i < t; ++i) foldPoint(magSq, dB, i, generalValue(stage, c1[i], s1[i]), first);
    }
}

} // namespace kel
