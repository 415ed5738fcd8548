// The base of the filter generators: shared, read-only objects of the definition tree that turn a
// few named values (frequency in Hz, gain as a linear ratio, bandwidth in octaves, ...) into
// filter stages. Built on the main thread; generate runs on any instance's render thread and on
// the editor's thread at the same time, so it keeps no state in the generator. What the stages
// do to a signal is CDCDAWKernelList::response, so a response graph generates without a context
// and evaluates the list.
#pragma once

#include "Audio/Filters/CDCDAWKernelList.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace kel {

class CDCDAWContext;

// The values a generator reads: name -> position in values. Not owned.
struct CAudioFilterGenParams {
    const CMap<CString, int32_t>* names = nullptr;
    const double* values = nullptr;
    int32_t valueCount = 0;
    const void* pointData = nullptr; // point lists for FIR designs; no generator here reads it

    // The value of a name: false when the name is absent or its position lies outside the
    // values. [any thread]
    bool read(const char* name, double& value) const;
};

class CAudioFilterGen : public CObject {
public:
    // Appends zero or more stages to list (and may add to its latency). Never removes stages and
    // never fails: a missing value or a frequency the generator does not accept gives no stage.
    // With a context every stage gets its kind's descriptor, registered on first use; without
    // one descriptors stay null. [audio thread]
    virtual void generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params, CDCDAWContext* context,
                          double rate) const = 0;

protected:
    // Appends a stage with the given lists (direct form); null when memory ran out. [audio thread]
    static CDCDAWStage* appendStage(CDCDAWKernelList& list, const double* a, int32_t aCount, const double* b,
                                    int32_t bCount, const CDCDAWKernelDesc* descriptor);
    // Appends a biquad stage from unnormalised coefficients, unless any of them is not finite or
    // a0 is 0 (a degenerate design gives no stage rather than NaN). [audio thread]
    static void appendBiquad(CDCDAWKernelList& list, double b0, double b1, double b2, double a0, double a1,
                             double a2, const CDCDAWKernelDesc* descriptor);
};

// Splits a comma-separated list of numbers (empty pieces skipped); a piece that is not a number
// gives invalid. [main thread]
void parseFilterNumberList(const CString& text, CArray<double>& out, double invalid);

} // namespace kel
