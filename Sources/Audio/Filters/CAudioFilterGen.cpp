/*
 * Shared helpers for filter generators: named parameter lookup, stage creation and number-list
 * parsing. A generator reads its values, computes coefficients and hands them to appendBiquad,
 * which normalises them and passes them on to appendStage, or it calls appendStage directly.
 */
#include "Audio/Filters/CAudioFilterGen.h"

#include "Core/Base/CStringArray.h"

#include <cmath>

namespace kel {

bool CAudioFilterGenParams::read(const char* name, double& value) const {
    if (!names) return false;
    const CMap<CString, int32_t>::CNode* node = names->findCStr(name);
    // On failure value is left untouched, so a caller's default survives.
    if (!node || node->value < 0 || node->value >= valueCount) return false;
    value = values[node->value];
    return true;
}

CDCDAWStage* CAudioFilterGen::appendStage(CDCDAWKernelList& list, const double* a, int32_t aCount,
                                          const double* b, int32_t bCount,
                                          const CDCDAWKernelDesc* descriptor) {
    CDCDAWStage* stage = list.addStage();
    if (!stage) return nullptr;
    stage->descriptor = descriptor;
    // The coefficients are copied, so callers may pass local arrays; a count of 0 never reads its
    // pointer.
    stage->coeffsA.setCount(aCount);
    for (int32_t i = 0; i < aCount; ++i) stage->coeffsA[i] = a[i];
    stage->coeffsB.setCount(bCount);
    for (int32_t i = 0; i < bCount; ++i) stage->coeffsB[i] = b[i];
    return stage;
}

void CAudioFilterGen::appendBiquad(CDCDAWKernelList& list, double b0, double b1, double b2, double a0,
                                   double a1, double a2, const CDCDAWKernelDesc* descriptor) {
    if (a0 == 0.0) return;
    const double a[3] = {b0 / a0, b1 / a0, b2 / a0};
    const double b[2] = {a1 / a0, a2 / a0};
    // Checked before appending, so a rejected design leaves no half-built stage in the list.
    for (double v : a)
        if (!std::isfinite(v)) return;
    for (double v : b)
        if (!std::isfinite(v)) return;
    appendStage(list, a, 3, b, 2, descriptor);
}

void parseFilterNumberList(const CString& text, CArray<double>& out, double invalid) {
    out.clear();
    CStringArray pieces;
    text.split(U',', pieces, true, true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        bool ok = false;
        const double v = parseReal(pieces[i], &ok);
        // A bad piece still takes its slot, keeping later numbers in position: "1,x,3" with
        // invalid 0 gives 1, 0, 3.
        out.add(ok ? v : invalid);
    }
}

} // namespace kel
