// The stage list a filter generator fills: per stage the coefficient lists and, when the generator
// ran with a kernel context, the descriptor of the kernels that run it. Owned by the caller of
// CAudioFilterGen::generate; used on the thread that runs the instance (or the editor's thread
// for coefficient-only generation).
#pragma once

#include "Core/Base/CArray.h"

#include <cstdint>

namespace kel {

struct CDCDAWKernelDesc;

// One stage. Biquads: A = (b0, b1, b2), B = (a1, a2), all divided by a0; first-order: A = (c0,
// c1), B = (c2); half-band: A and B the two all-pass chains; FIR: A the taps, B empty.
struct CDCDAWStage {
    const CDCDAWKernelDesc* descriptor = nullptr; // null without a context, always for FIR stages
    CArray<double> coeffsA;
    CArray<double> coeffsB;
    double* preparedBuffer = nullptr; // block buffer of a consumer that copied the coefficients
    int32_t preparedCount = 0;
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

    int32_t latency = 0; // samples of delay the stages add

private:
    CArray<CDCDAWStage*> m_stages;
};

} // namespace kel
