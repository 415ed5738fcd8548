// The stage list a filter generator fills: per stage the coefficient lists and, when the generator
// ran with a kernel context, the descriptor of the kernels that run it; beside them the response
// the stages make, which the editor's response graph evaluates on stages generated without a
// context. Owned by the caller of CAudioFilterGen::generate; used on the thread that runs the
// instance (or the editor's thread for coefficient-only generation).
#pragma once

#include "Core/Base/CArray.h"

#include <complex>
#include <cstdint>

namespace kel {

struct CDCDAWKernelDesc;

// How a stage's coefficient lists make its transfer function H(z).
enum class CDCDAWStageForm : uint8_t {
    // H(z) = (A0 + A1 z^-1 + A2 z^-2 + ...) / (1 + B0 z^-1 + B1 z^-2 + ...): biquads
    // (A = b0, b1, b2; B = a1, a2), one-pole filters (A = c0, c1; B = c2, pole at -c2) and FIR
    // taps (B empty).
    kDirect,
    // The half-band pair of all-pass chains a and b (A = a1..an, B = b1..bn):
    // H(z) = (prod (ai + z^-2) / (1 + ai z^-2) + z^-1 prod (bi + z^-2) / (1 + bi z^-2)) / 2.
    kHalfBand,
};

// A response at one frequency.
struct CKernelResponse {
    double magnitude = 1.0; // |H|, a linear ratio
    double phase = 0.0;     // arg H in radians, in [-pi, pi]
};

// One stage. Biquads: A = (b0, b1, b2), B = (a1, a2), all divided by a0; first-order: A = (c0,
// c1), B = (c2); half-band: A and B the two all-pass chains; FIR: A the taps, B empty.
struct CDCDAWStage {
    const CDCDAWKernelDesc* descriptor = nullptr; // null without a context, always for FIR stages
    CArray<double> coeffsA;
    CArray<double> coeffsB;
    double* preparedBuffer = nullptr; // block buffer of a consumer that copied the coefficients
    int32_t preparedCount = 0;
    CDCDAWStageForm form = CDCDAWStageForm::kDirect;

    // H(e^jw) at w = 2 pi frequency / rate, in double. An empty stage is 1. [any thread]
    std::complex<double> transfer(double frequency, double rate) const;
    // H at z^-1 = z1 (a point of the unit circle). [any thread]
    std::complex<double> transferAt(std::complex<double> z1) const;
    // z^-1 = e^-jw at w = 2 pi frequency / rate. [any thread]
    static std::complex<double> unitDelay(double frequency, double rate);
};

class CDCDAWKernelList {
public:
    // [any thread]
    CDCDAWKernelList() = default;
    // Destroys the stages. [any thread]
    ~CDCDAWKernelList() { destroyStages(); }
    CDCDAWKernelList(const CDCDAWKernelList&) = delete;
    CDCDAWKernelList& operator=(const CDCDAWKernelList&) = delete;

    // A new empty stage appended at the end, from the pooled allocator; null when memory ran out.
    // [audio thread]
    CDCDAWStage* addStage();
    // Destroys the stages from the last to the first (prepared buffers released); count 0.
    // The latency is left to the caller. [audio thread]
    void destroyStages();

    int32_t count() const { return m_stages.count(); }          // [any thread]
    CDCDAWStage* stage(int32_t i) const { return m_stages[i]; } // [any thread]

    // The stages' H(e^jw) at w = 2 pi frequency / rate, multiplied in order (1 for no stage):
    // what the kernels do to a sine of that frequency once it has settled. FIR taps carry their
    // own delay, so latency is not added again. [any thread]
    std::complex<double> transfer(double frequency, double rate) const;
    // Magnitude and phase of transfer. [any thread]
    CKernelResponse response(double frequency, double rate) const;

    int32_t latency = 0; // samples of delay the stages add

private:
    CArray<CDCDAWStage*> m_stages;
};

} // namespace kel
