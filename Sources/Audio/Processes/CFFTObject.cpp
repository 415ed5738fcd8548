#include "Audio/Processes/CFFTObject.h"

#include "Core/Base/CMemoryPool.h"

namespace kel {

CFFTObject::~CFFTObject() {
    CMemoryPool::free(m_specMemory);
    CMemoryPool::free(m_work);
}

VecStatus CFFTObject::init(int32_t order) {
    m_order = order;
    m_size = order >= 0 && order <= kMaxOrder ? int32_t(1) << order : 0;
    m_scale = m_size > 0 ? 1.0 / m_size : 0.0;
    int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    VecStatus status = fftGetSizeReal64(order, 8, 1, &specBytes, &initBytes, &workBytes);
    if (status != vecOk) return status;
    // Small orders need no work or set-up buffer: the transforms then get null, which for them
    // never allocates.
    m_specMemory = static_cast<uint8_t*>(CMemoryPool::alloc(size_t(specBytes)));
    m_work = workBytes > 0 ? static_cast<uint8_t*>(CMemoryPool::alloc(size_t(workBytes))) : nullptr;
    uint8_t* initBuffer =
        initBytes > 0 ? static_cast<uint8_t*>(CMemoryPool::alloc(size_t(initBytes))) : nullptr;
    if (!m_specMemory || (workBytes > 0 && !m_work) || (initBytes > 0 && !initBuffer)) {
        status = vecNoMemory;
    } else {
        status = fftInitReal64(&m_spec, order, 8, 1, m_specMemory, initBuffer);
    }
    CMemoryPool::free(initBuffer);
    if (status == vecOk) m_variant = static_cast<VectorVariant>(m_spec->variant);
    if (status != vecOk) {
        // A half-built object keeps nothing, so the caller can simply destroy it.
        CMemoryPool::free(m_specMemory);
        CMemoryPool::free(m_work);
        m_specMemory = nullptr;
        m_work = nullptr;
        m_spec = nullptr;
    }
    return status;
}

} // namespace kel
