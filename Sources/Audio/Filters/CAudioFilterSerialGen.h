// A cascade of generators: each item runs its generator with the values raised to its powers and
// scaled by its factors, position by position ("adjust" "3,1.0,1.0" puts an item at three times
// the band frequency). Shared, read-only after initChilds (main thread); generate on any thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"

namespace kel {

// One item of a serial generator: its generator and its per-position factors and powers.
class CAudioFilterSerialGenItem : public CObject {
public:
    // Resolves "fltgen" (required) and reads "adjust" and "adjust-pow" (non-numbers as 1.0).
    // [main thread]
    CError* init() override;

    CAudioFilterGen* generator = nullptr;
    CArray<double> adjust;
    CArray<double> adjustPow;
};

class CAudioFilterSerialGen : public CAudioFilterGen {
public:
    // Collects the CAudioFilterSerialGenItem children in order. [main thread]
    CError* initChilds() override;
    // Runs every item in order; an item that makes no stage does not stop the later ones.
    // [audio thread]
    void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                  double rate) const override;

    const CArray<CAudioFilterSerialGenItem*>& items() const { return m_items; } // [any thread]

private:
    CArray<CAudioFilterSerialGenItem*> m_items;
};

} // namespace kel
