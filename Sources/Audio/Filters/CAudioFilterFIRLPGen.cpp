/*
 * Designs a symmetric windowed-sinc low-pass stage and appends it to the caller's list. The
 * parameters are checked before the stage is added, so a rejected design leaves the list and its
 * latency unchanged. The tap loop then fills both halves outward from the centre, weighting each
 * tap with a window built on besselI0.
 */
#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <algorithm>
#include <cmath>

namespace kel {

double CAudioFilterFIRLPGen::besselI0(double x) {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double t = (ax / 3.75) * (ax / 3.75);
        return 1.0 +
               t * (3.5156229 +
                    t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    return std::exp(ax) / std::sqrt(ax) *
           (0.39894228 +
            t * (0.01328592 +
                 t * (0.00225319 +
                      t * (-0.00157565 +
                           t * (0.00916281 + t * (-0.02057706 +
                                                  t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

void CAudioFilterFIRLPGen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params,
                                    CDCDAWContext*, double rate) const {
    double length = 0.0, freq = 0.0, beta = 0.0;
    if (!params.read("length", length) || !params.read("freq", freq) || !params.read("beta", beta)) return;
    if (!(rate > 0.0) || !(freq > 0.0) || !(length > 0.0)) return;
    // The real half-length in taps; a cut-off at a quarter of the rate gives rate x length / 2.
    const double L = rate * rate * 0.125 * length / freq;
    // Written negated so that a NaN or infinite L is refused too, before the conversion to
    // int32_t.
    if (!(L < double(kMaxHalfLength))) return;
    const int32_t N = int32_t(std::floor(L));
    const double w = 6.283185307179586 * freq / rate;
    // std::clamp would pass NaN through, hence the test; the cap of 350 keeps exp in besselI0
    // finite.
    beta = std::clamp(std::isnan(beta) ? 1.0 : beta, 1.0, 350.0);
    const double i0Beta = besselI0(beta);
    CDCDAWStage* stage = appendStage(list, nullptr, 0, nullptr, 0, nullptr);
    if (!stage) return;
    CArray<double>& h = stage->coeffsA;
    h.setCount(2 * N + 1);
    const auto window = [&](int32_t k) {
        const double r = 1.0 - (double(k) / L) * (double(k) / L);
        return r < 0.0 ? 0.0 : besselI0(beta * std::sqrt(r)) / i0Beta;
    };
    // The limit of sin(k w) / (pi k) at k = 0, where the loop's formula would divide by zero.
    h[N] = (w / 3.141592653589793) * window(0);
    // sin(k w) by the recursion s(k+1) = 2 cos(w) s(k) - s(k-1).
    const double twoCos = 2.0 * std::cos(w);
    double sPrev = 0.0, sCur = std::sin(w);
    for (int32_t k = 1; k <= N; ++k) {
        const double tap = sCur * 0.3183098861837907 / double(k) * window(k);
        h[N + k] = tap;
        h[N - k] = tap;
        const double sNext = twoCos * sCur - sPrev;
        sPrev = sCur;
        sCur = sNext;
    }
    // Symmetric taps delay every frequency by N samples: 48000 Hz, 0.01 s and 12000 Hz give N =
    // 240 and 481 taps.
    list.latency += N;
}

} // namespace kel
