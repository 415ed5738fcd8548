// One second-order peaking or band-pass stage whose magnitude matches an analog prototype at DC,
// at the centre and at the Nyquist frequency (some designs also at a quarter of the rate), so bands
// near the top keep their analog shape instead of being squeezed by the bilinear transform. Shared,
// read-only after init (main thread); generate runs on any thread. The stage's response is
// CDCDAWKernelList::response.
//
// "freq" is the centre f, "gain" the peak G (a linear ratio), "bw" the bandwidth B in octaves: the
// band edges lie at f 2^(-B/2) and f 2^(B/2), where the peaking designs reach sqrt(G) (half the
// decibels) and the band-passes 1/sqrt(2) of their peak. The peaking designs divide by G^2 - G, so
// a gain within 0.001 of 1 is designed as 0.999 (about -0.009 dB at the centre, not flat).
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace kel {

// The designs. The numbers are the values of the "type" attribute that stored definitions carry.
enum class CMagnusDesign : int32_t {
    // Peaking, matched at Nyquist.
    kPeakingNyquist = 0,
    // Peaking ("Peaking"), matched at Nyquist and at a quarter of the rate: G at f, sqrt(G) at the
    // band edges, 1 at DC. A centre within 0.005 x rate of a quarter of the rate is designed 1 %
    // lower (centre and band edge): at the matching point itself the design divides by zero.
    kPeaking = 1,
    // Peaking with a prescribed Nyquist gain (the prototype's level there).
    kPeakingNyquistGain = 2,
    // Band-pass ("Bandpass"), matched at Nyquist: G at f, G / sqrt(2) at the band edges, 0 at DC.
    kBandpass = 3,
    // Band-pass, matched at Nyquist and at a quarter of the rate; peak 1.
    kBandpassQuarter = 4,
    // Band-pass with a prescribed Nyquist gain, band edges at -3 dB; peak 1.
    kBandpassNyquistGain = 5,
};

class CAudioFilterMagnusGen : public CAudioFilterGen {
public:
    // Reads "type" (0..5). [main thread]
    CError* init() override;
    // Needs "freq", "gain" and "bw". No stage for 2 f > rate, f <= 0, a bandwidth that is not
    // positive, or a design that would not be finite. [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    // The unnormalised coefficients (b0, b1, b2, a0, a1, a2) of a design for f0 / rate = f; false
    // when the design is not finite. [any thread]
    static bool design(CMagnusDesign design, double f, double G, double B, double out[6]);

    CMagnusDesign design() const { return m_design; } // [any thread]

private:
    CMagnusDesign m_design = CMagnusDesign::kPeakingNyquist;
};

} // namespace kel
