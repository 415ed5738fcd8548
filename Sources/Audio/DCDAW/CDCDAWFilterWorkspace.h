// The workspace in which filter generators register the kernel descriptors of the stages they
// emit. Keys are shared by every generator of one instance, so all stages of one kind point at
// one descriptor. Used on the thread that runs the instance (module updates on the render thread).
#pragma once

#include "Audio/DCDAW/CDCDAWCallFrame.h"
#include "Audio/DCDAW/CDCDAWContextWorkspace.h"
#include "Core/Base/CMap.h"

#include <cstdint>

namespace kel {

class CDCDAWContext;

class CDCDAWFilterWorkspace : public CDCDAWContextWorkspace {
public:
    // An empty descriptor map. [audio thread]
    explicit CDCDAWFilterWorkspace(CDCDAWContext* context) : m_context(context) {}
    // [audio thread]
    ~CDCDAWFilterWorkspace() override = default;

    // The descriptor stored under key, inserted empty (null kernels) when absent; the caller fills
    // an empty one from its own kernel table. The descriptor stays at this address as long as the
    // workspace lives. Allocates only on a key's first use. [audio thread]
    CDCDAWKernelDesc* findOrAddKernel(int32_t key) { return &m_kernels.findOrInsert(key)->value; }

    // The context this workspace belongs to. [audio thread]
    CDCDAWContext* context() const { return m_context; }
    // Descriptors held, for checks. [audio thread]
    int32_t kernelCount() const { return m_kernels.count(); }

private:
    CDCDAWContext* m_context;
    CMap<int32_t, CDCDAWKernelDesc> m_kernels;
};

} // namespace kel
