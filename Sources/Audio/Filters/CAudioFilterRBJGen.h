// One second-order stage from "freq", "gain" and "bw" with the bilinear-transform cookbook formulas
// for eleven response types. Shared, read-only after init (main thread); generate runs on any
// thread. The stage's response is CDCDAWKernelList::response.
//
// Every design is an analog second-order prototype mapped by the bilinear transform, prewarped so
// that its centre (or corner) lands exactly on f. With w0 = 2 pi f / rate, s = sin w0, c = cos w0,
// A = sqrt(gain) and Q the design's quality (below), the transform places an analog frequency W
// (relative to the centre, W = 1 at f) at the digital frequency rate / pi * atan(W tan(w0 / 2)).
//
// Q from "bw" (the bandwidth modes):
// - octaves with "is-type2": the prototype's band edges lie bw octaves apart, W = 2^(-bw/2) and
//   2^(bw/2), so 1/Q = 2 sinh(ln 2 / 2 * bw). The warping narrows the digital band as f rises.
// - octaves without "is-type2": bw is first widened by w0 / s, which undoes most of that
//   narrowing: the digital band edges come out close to bw octaves apart (exactly so only as
//   f -> 0).
// - "is-q": Q = bw; "is-gain-q": Q = gain (and the gain still sets A).
// The band edges are where the prototype is half-way: -3 dB for the band-passes and the notch,
// sqrt(gain) (half the decibels) for the peaking design; they sit at W = sqrt(1 + 1/(4 Q^2)) -+
// 1/(2 Q), that is W2 - W1 = 1/Q and W1 W2 = 1.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

// The designs. The numbers are the values of the "type" attribute that stored definitions carry.
enum class CRBJDesign : int32_t {
    // 12 dB/octave low-pass ("Lo-pass 12"): 1 at DC, 0 at Nyquist, Q at f. Kernel: low-pass form.
    kLoPass = 0,
    // 12 dB/octave high-pass ("Hi-pass 12"): 0 at DC, 1 at Nyquist, Q at f. Kernel: high-pass form.
    kHiPass = 1,
    // Band-pass with 1 (0 dB) at f, 1/sqrt(2) at the band edges, 0 at DC and Nyquist.
    kBandpass = 2,
    // Band-pass whose level at f is Q (constant skirt), Q / sqrt(2) at the band edges.
    kBandpassSkirt = 3,
    // Notch ("Notch"): 0 at f, 1/sqrt(2) at the band edges, 1 at DC and Nyquist.
    kNotch = 4,
    // All-pass: magnitude 1 everywhere, phase -180 degrees at f.
    kAllPass = 5,
    // Peaking ("Peaking"): gain at f, sqrt(gain) at the band edges, 1 at DC and Nyquist.
    kPeaking = 6,
    // Low shelf ("Lo-shelf"): gain at DC, sqrt(gain) at f, 1 at Nyquist; Q shapes the knee.
    kLoShelf = 7,
    // High shelf ("Hi-shelf"): 1 at DC, sqrt(gain) at f, gain at Nyquist; Q shapes the knee.
    kHiShelf = 8,
    // All-pass with its pole pair at radius r = the Q value and angle w0 (in octave mode r is
    // "bw" as it stands); a radius of 1 or more gives no stage.
    kAllPassRadius = 9,
    // Resonance: 1 at DC and Nyquist, 2 Q at f; its zeros lie on the real axis at (1 +- s) / c.
    kResonance = 10,
};

class CAudioFilterRBJGen : public CAudioFilterGen {
public:
    // Reads "type" (0..10), "is-q", "is-type2", "is-inverted", "is-gain-q". [main thread]
    CError* init() override;
    // Needs "freq", "gain" and "bw". No stage for 2 f > rate, f <= 0, a gain below 0, a Q that is
    // not a positive finite number, an octave bandwidth that is not above 0 (the poles would sit
    // on or outside the unit circle), or a design that would not be finite. "is-inverted" negates
    // the low-pass and high-pass numerators. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    CRBJDesign design() const { return m_design; } // [any thread]

private:
    CRBJDesign m_design = CRBJDesign::kLoPass;
    bool m_isQ = false;
    bool m_isType2 = false;
    bool m_isInverted = false;
    bool m_isGainQ = false;
};

} // namespace kel
