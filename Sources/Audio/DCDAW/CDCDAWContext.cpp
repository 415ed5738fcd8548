#include "Audio/DCDAW/CDCDAWContext.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"

namespace kel {

CDCDAWContext::~CDCDAWContext() {
    for (CBlockBufferPool*& row : m_rows) {
        poolDelete(row);
        row = nullptr;
    }
}

CBlockBufferPool* CDCDAWContext::getRow(int32_t row) {
    KEL_ASSERT(row >= 0 && row < kRowCount);
    if (!m_rows[row]) {
        m_rows[row] = poolNew<CBlockBufferPool>();
        if (!m_rows[row]) storageExhausted(sizeof(CBlockBufferPool));
    }
    return m_rows[row];
}

} // namespace kel
