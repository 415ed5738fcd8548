/*
 * Runs DSP kernels through recycled call frames and creates buffer pools and the filter workspace
 * on first request. The set-up and processing entry points only arrange their buffers in argument
 * order and pass them to runKernel, which does the reference counting. Frames move between the
 * free list and a running call without a lock, so calls on one context must not overlap between
 * threads.
 */
#include "Audio/DCDAW/CDCDAWContext.h"

#include "Audio/DCDAW/CDCDAWFilterWorkspace.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/StorageFailure.h"

#include <new>

namespace kel {

CDCDAWContext::~CDCDAWContext() {
    // Workspaces first: a workspace may still point into the context.
    m_workspaces.clear();
    while (CDCDAWCallFrame* frame = m_freeFrames) {
        m_freeFrames = frame->next;
        poolDelete(frame);
    }
    for (int32_t row = m_rows.count() - 1; row >= 0; --row) {
        poolDelete(m_rows[row]);
        m_rows[row] = nullptr;
    }
}

// Asking an empty context for row 3 makes four slots but only one pool, in slot 3; findRow(1) then
// still gives null.
CBlockBufferPool* CDCDAWContext::getRow(int32_t row) {
    KEL_ASSERT(row >= 0);
    if (row >= m_rows.count()) {
        if (row >= m_rows.capacity() && !m_rows.setCapacity(arrayGrownCapacity(m_rows.capacity(), row + 1)))
            storageExhausted(size_t(row + 1) * sizeof(CBlockBufferPool*));
        m_rows.setCount(row + 1); // the new slots are null
    }
    CBlockBufferPool*& pool = m_rows[row];
    if (!pool) {
        pool = poolNew<CBlockBufferPool>();
        if (!pool) storageExhausted(sizeof(CBlockBufferPool));
    }
    return pool;
}

CDCDAWFilterWorkspace* CDCDAWContext::getFilterWorkspace() {
    // The slot is a reference into the map, so the assignment below stores the new workspace for
    // later calls.
    CDCDAWContextWorkspace*& slot = m_workspaces.findOrInsert(kFilterWorkspaceKey)->value;
    if (!slot) {
        slot = new (std::nothrow) CDCDAWFilterWorkspace(this);
        if (!slot) storageExhausted(sizeof(CDCDAWFilterWorkspace));
    }
    // Only the filter workspace lives under this key.
    return static_cast<CDCDAWFilterWorkspace*>(slot);
}

void CDCDAWContext::runKernel(const CDCDAWKernelEntry* entry, int32_t count, double scalar,
                              double* const* buffers) {
    KEL_ASSERT(entry != nullptr && entry->function != nullptr);
    KEL_ASSERT(entry->bufferCount >= 0 && entry->bufferCount <= CDCDAWCallFrame::kMaxBuffers);
    CDCDAWCallFrame* frame = m_freeFrames;
    if (frame) {
        // The frame leaves the list before the kernel runs, so a call nested inside the kernel
        // would take a different one.
        m_freeFrames = frame->next;
    } else {
        frame = poolNew<CDCDAWCallFrame>();
        if (!frame) storageExhausted(sizeof(CDCDAWCallFrame));
    }
    frame->entry = entry;
    frame->count = count;
    frame->rate = scalar;
    const int32_t n = entry->bufferCount;
    for (int32_t i = 0; i < n; ++i) {
        double* buffer = buffers[i];
        // References are counted per argument: a buffer passed as both output and input gains two
        // here and loses two below.
        if (buffer) CBlockBufferPool::addRef(buffer);
        frame->held[i] = buffer;
        frame->args[i] = buffer;
    }
    entry->function(*frame);
    if (uint8_t* const* flags = frame->raiseFlags) {
        if (flags[0]) *flags[0] = 1;
        if (flags[1]) *flags[1] = 1;
        // Frames are reused without resetting this field, so a pointer left here would raise the
        // old flags again after the next call.
        frame->raiseFlags = nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Releasing through held keeps the counts balanced even if the kernel changes args.
        if (frame->held[i]) CBlockBufferPool::release(frame->held[i]);
        frame->held[i] = nullptr;
        frame->args[i] = nullptr;
    }
    frame->next = m_freeFrames;
    m_freeFrames = frame;
}

void CDCDAWContext::runSetupKernel(const CDCDAWKernelEntry* entry, int32_t coefficientCount, double* state,
                                   double* coefficients, double rate) {
    // runKernel reads as many pointers as the entry's bufferCount, so a larger count would run
    // past this two-element array.
    KEL_ASSERT(entry != nullptr && entry->bufferCount <= 2);
    double* const buffers[2] = {state, coefficients};
    runKernel(entry, coefficientCount, rate, buffers);
}

void CDCDAWContext::runProcessKernel(const CDCDAWKernelEntry* entry, int32_t frames, double* output,
                                     double* state, double* input) {
    KEL_ASSERT(entry != nullptr && entry->bufferCount <= 3);
    double* const buffers[3] = {output, state, input};
    runKernel(entry, frames, 0.0, buffers);
}

int32_t CDCDAWContext::idleFrameCount() const {
    int32_t n = 0;
    for (const CDCDAWCallFrame* f = m_freeFrames; f; f = f->next) ++n;
    return n;
}

} // namespace kel
