#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"

#include <cmath>

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterRBJGen"

namespace kel {

CError* CAudioFilterRBJGen::init() {
    KEL_TRY(CObject::init());
    const int32_t type = getAttrInt("type");
    if (type < int32_t(CRBJDesign::kLoPass) || type > int32_t(CRBJDesign::kResonance))
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified."),
            getAttrString("type"));
    m_design = CRBJDesign(type);
    m_isQ = getAttrBool("is-q");
    m_isType2 = getAttrBool("is-type2");
    m_isInverted = getAttrBool("is-inverted");
    m_isGainQ = getAttrBool("is-gain-q");
    return nullptr;
}

void CAudioFilterRBJGen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params,
                                  CDCDAWContext* context, double rate) const {
    double f = 0.0, G = 0.0, B = 0.0;
    if (!params.read("freq", f) || !params.read("gain", G) || !params.read("bw", B)) return;
    // A frequency exactly at half the rate is still designed; 0 Hz and below has no meaningful
    // design and would divide by sin(0).
    if (!(rate > 0.0) || !(f > 0.0) || 2.0 * f > rate || !(G >= 0.0)) return;
    const double w0 = 6.283185307179586 * f / rate;
    const double s = std::sin(w0), c = std::cos(w0);
    const double A = std::sqrt(G);
    // alpha = s / (2 Q); u = 2 sqrt(A) alpha (the shelves' damping term).
    double alpha, u, Q;
    if (m_isGainQ || m_isQ) {
        Q = m_isGainQ ? G : B;
        if (!(Q > 0.0) || !std::isfinite(Q)) return; // a zero Q would make alpha infinite
        alpha = s / (2.0 * Q);
        u = std::sqrt(A) * s / Q;
    } else {
        // A bandwidth of 0 octaves puts the poles on the unit circle (a filter that rings for
        // ever), a negative one outside it.
        if (!(B > 0.0)) return;
        double x = B * 0.34657359027997264; // ln 2 / 2
        if (!m_isType2) x = x * w0 / s;     // the bilinear bandwidth correction
        alpha = s * std::sinh(x);
        u = 2.0 * alpha * std::sqrt(A);
        Q = B;
    }
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0; // every design sets all six
    int32_t key = kDCDAWKeyBiquad;
    switch (m_design) {
    case CRBJDesign::kLoPass:
        // Double zero at Nyquist: b = b0 (1, 2, 1).
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        key = kDCDAWKeyBiquadLowPass;
        break;
    case CRBJDesign::kHiPass:
        // Double zero at DC: b = b0 (1, -2, 1).
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        key = kDCDAWKeyBiquadHighPass;
        break;
    case CRBJDesign::kBandpass:
        // Zeros at DC and Nyquist: b = b0 (1, 0, -1).
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        key = kDCDAWKeyBiquadBandPass;
        break;
    case CRBJDesign::kBandpassSkirt:
        b0 = s / 2, b1 = 0, b2 = -s / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        key = kDCDAWKeyBiquadBandPass;
        break;
    case CRBJDesign::kNotch:
        // Zeros on the unit circle at w0: b = (b0, b1, b0).
        b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        key = kDCDAWKeyBiquadNotch;
        break;
    case CRBJDesign::kAllPass:
        // The numerator is the denominator reversed.
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case CRBJDesign::kPeaking:
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    case CRBJDesign::kLoShelf:
        b0 = A * ((A + 1) - (A - 1) * c + u), b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - u);
        a0 = (A + 1) + (A - 1) * c + u, a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - u;
        break;
    case CRBJDesign::kHiShelf:
        b0 = A * ((A + 1) + (A - 1) * c + u), b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - u);
        a0 = (A + 1) - (A - 1) * c + u, a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - ((A - 1) * c + u);
        break;
    case CRBJDesign::kAllPassRadius: {
        // Poles r e^(+-j w0), zeros at their mirror images 1/r e^(+-j w0); r > 0 here. A radius of
        // 1 or more would leave the poles on or outside the unit circle: the filter would not
        // decay.
        const double r = Q;
        if (!(r < 1.0)) return;
        b0 = r * r, b1 = -2 * r * r * (c / r), b2 = r * r * ((s / r) * (s / r) + (c / r) * (c / r));
        a0 = 1, a1 = -2 * (r * c), a2 = (r * s) * (r * s) + (r * c) * (r * c);
        break;
    }
    case CRBJDesign::kResonance:
        b0 = -c, b1 = 2, b2 = -c, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    }
    if (m_isInverted && (m_design == CRBJDesign::kLoPass || m_design == CRBJDesign::kHiPass))
        b0 = -b0, b1 = -b1, b2 = -b2;
    appendBiquad(list, b0, b1, b2, a0, a1, a2, dcdawIirKernels(context, key));
}

} // namespace kel
