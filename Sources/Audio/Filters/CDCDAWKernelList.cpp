#include "Audio/Filters/CDCDAWKernelList.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/CMemoryPool.h"

#include <cmath>
#include <new>

namespace kel {

namespace {

// sum c[k] z1^k by Horner's rule.
std::complex<double> polynomial(const CArray<double>& c, std::complex<double> z1) {
    std::complex<double> sum = 0.0;
    for (int32_t k = c.count() - 1; k >= 0; --k) sum = sum * z1 + c[k];
    return sum;
}

// prod (c + z2) / (1 + c z2) over a chain of all-pass sections in z^-2.
std::complex<double> allPassChain(const CArray<double>& c, std::complex<double> z2) {
    std::complex<double> product = 1.0;
    for (int32_t k = 0; k < c.count(); ++k) product *= (c[k] + z2) / (1.0 + c[k] * z2);
    return product;
}

} // namespace

std::complex<double> CDCDAWStage::unitDelay(double frequency, double rate) {
    // The generators' own 2 pi, so a notch evaluated at its frequency lands on its zeros.
    const double w = 6.283185307179586 * frequency / rate;
    return {std::cos(w), -std::sin(w)};
}

std::complex<double> CDCDAWStage::transfer(double frequency, double rate) const {
    return transferAt(unitDelay(frequency, rate));
}

std::complex<double> CDCDAWStage::transferAt(std::complex<double> z1) const {
    if (form == CDCDAWStageForm::kHalfBand)
        return 0.5 * (allPassChain(coeffsA, z1 * z1) + z1 * allPassChain(coeffsB, z1 * z1));
    if (coeffsA.isEmpty()) return 1.0;
    // The denominator 1 + B0 z^-1 + B1 z^-2 + ... = 1 + z^-1 (B0 + B1 z^-1 + ...).
    return polynomial(coeffsA, z1) / (1.0 + z1 * polynomial(coeffsB, z1));
}

std::complex<double> CDCDAWKernelList::transfer(double frequency, double rate) const {
    const std::complex<double> z1 = CDCDAWStage::unitDelay(frequency, rate);
    std::complex<double> product = 1.0;
    for (int32_t i = 0; i < m_stages.count(); ++i) product *= m_stages[i]->transferAt(z1);
    return product;
}

CKernelResponse CDCDAWKernelList::response(double frequency, double rate) const {
    const std::complex<double> h = transfer(frequency, rate);
    return {std::abs(h), std::arg(h)};
}

CDCDAWStage* CDCDAWKernelList::addStage() {
    void* memory = CMemoryPool::alloc(sizeof(CDCDAWStage));
    if (!memory) return nullptr;
    CDCDAWStage* stage = new (memory) CDCDAWStage();
    m_stages.add(stage);
    return stage;
}

void CDCDAWKernelList::destroyStages() {
    for (int32_t i = m_stages.count() - 1; i >= 0; --i) {
        CDCDAWStage* stage = m_stages[i];
        if (stage->preparedBuffer) CBlockBufferPool::release(stage->preparedBuffer);
        stage->~CDCDAWStage();
        CMemoryPool::free(stage);
    }
    m_stages.clear();
}

} // namespace kel
