#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <cmath>

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterLPHP1Gen"

namespace kel {

CError* CAudioFilterLPHP1Gen::init() {
    KEL_TRY(CObject::init());
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type > 2)
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' specified."),
            getAttrString("type"));
    return nullptr;
}

void CAudioFilterLPHP1Gen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params,
                                    CDCDAWContext* context, double rate) const {
    double f = 0.0;
    if (!params.read("freq", f)) return;
    // At 0 Hz the smoothing factor is 0 and the gain correction divides by zero.
    if (!(rate > 0.0) || !(f > 0.0) || 2.0 * f > rate) return;
    const double w = 6.283185307179586 * f / rate;
    const double c = std::cos(w);
    // The one-pole smoothing factor whose low-pass is 3 dB down at w; the pole is 1 - e.
    const double e = c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
    const double b[1] = {e - 1};
    if (m_type == 0) {
        const double a[2] = {e, 0.0};
        appendStage(list, a, 2, b, 1, dcdawIirKernels(context, kDCDAWKeyLowPass1));
    } else if (m_type == 1) {
        const double a[2] = {1 - e, e - 1};
        appendStage(list, a, 2, b, 1, dcdawIirKernels(context, kDCDAWKeyHighPass1));
    } else {
        // g scales the high-pass (1 - e)(1 - z^-1) / (1 - (1 - e) z^-1) to exactly -3 dB at w.
        const double s = std::sin(w), cc = c * (e - 1), ss = (s * (e - 1)) * (s * (e - 1));
        const double g = 0.7079457843841379 /
                         std::sqrt(((cc + (1 - e)) * (cc + (1 - e)) + ss) / ((cc + 1) * (cc + 1) + ss));
        if (!std::isfinite(g)) return;
        const double a[2] = {(1 - e) * g, g * (e - 1)};
        appendStage(list, a, 2, b, 1, dcdawIirKernels(context, kDCDAWKeyHighPass1Gain));
    }
}

} // namespace kel
