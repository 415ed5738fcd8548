#include "Audio/Filters/CDCDAWKernelList.h"

#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/CMemoryPool.h"

#include <new>

namespace kel {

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
