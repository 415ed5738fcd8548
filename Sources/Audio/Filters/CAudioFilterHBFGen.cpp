/*
 * Parses two coefficient lists once and turns them into a single half-band stage on request.
 * generate ignores the parameters and the rate, so the response stays fixed relative to the sample
 * rate. The length of the lists doubles as the kernel key.
 */
#include "Audio/Filters/CAudioFilterHBFGen.h"

#include "Audio/DCDAW/DCDAWIirKernels.h"

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterHBFGen"

namespace kel {

CError* CAudioFilterHBFGen::init() {
    KEL_TRY(CObject::init());
    parseFilterNumberList(getAttrString("a"), m_a, 0.0);
    if (m_a.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined."));
    parseFilterNumberList(getAttrString("b"), m_b, 0.0);
    if (m_b.isEmpty())
        return chainError(
            nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
            CString("@kelstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined."));
    // generate passes one length n for both chains and picks the kernel by it, so lists of unequal
    // length have no valid key.
    if (m_a.count() != m_b.count())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          CString("@kelstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should "
                                  "match in 'a' and 'b' coefficient lists."));
    return nullptr;
}

void CAudioFilterHBFGen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams&,
                                  CDCDAWContext* context, double) const {
    const int32_t n = m_a.count();
    if (n < kDCDAWKeyHalfBandFirst || n > kDCDAWKeyHalfBandLast || m_b.count() != n) return;
    // appendStage can yield null, so the form is set only on a stage that exists.
    if (CDCDAWStage* stage = appendStage(list, m_a.data(), n, m_b.data(), n, dcdawIirKernels(context, n)))
        stage->form = CDCDAWStageForm::kHalfBand;
}

} // namespace kel
