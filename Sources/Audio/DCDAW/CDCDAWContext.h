// The DSP kernel context of one plug-in instance: rows of block-buffer pools (row 0 is the pool
// that the instance's graph, its modules and the kernels share), a free list of kernel call
// frames, and workspaces by key, of which the filter workspace holds the kernel descriptors. The
// wrapper makes and destroys it on the main thread while no render call runs; everything else
// happens on the thread that runs the instance's graph, one call at a time, without locks.
#pragma once

#include "Audio/DCDAW/CDCDAWCallFrame.h"
#include "Audio/DCDAW/CDCDAWContextWorkspace.h"
#include "Audio/Env/CBlockBufferPool.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CMap.h"

#include <cstdint>

namespace kel {

class CDCDAWFilterWorkspace;

class CDCDAWContext : public CCheckedObject {
public:
    // The key of the filter workspace.
    static constexpr int32_t kFilterWorkspaceKey = 0xFFFF;

    // No rows, no idle frames, no workspaces. [audio thread]
    CDCDAWContext() = default;
    // Deletes the workspaces, then the idle call frames, then the rows from the last to the first
    // with every buffer on their free lists. Buffers still held elsewhere are not reclaimed: the
    // graph and its modules release theirs before. [audio thread]
    ~CDCDAWContext() override;
    CDCDAWContext(const CDCDAWContext&) = delete;
    CDCDAWContext& operator=(const CDCDAWContext&) = delete;

    // The pool of a row (row >= 0), made empty on first use; rows below it that were never asked
    // for stay unmade. [audio thread]
    CBlockBufferPool* getRow(int32_t row);
    // The pool of a row if it was made, else null, for checks. [audio thread]
    CBlockBufferPool* findRow(int32_t row) const {
        return row >= 0 && row < m_rows.count() ? m_rows[row] : nullptr;
    }
    // Rows that have a slot (made or not). [audio thread]
    int32_t rowCount() const { return m_rows.count(); }

    // The filter workspace, made on first use. [audio thread]
    CDCDAWFilterWorkspace* getFilterWorkspace();

    // Runs an init or update kernel with (state, coefficients): count is the number of
    // coefficients, rate the sample rate. [audio thread]
    void runSetupKernel(const CDCDAWKernelEntry* entry, int32_t coefficientCount, double* state,
                        double* coefficients, double rate);
    // Runs a processing kernel with (output, state, input) over frames samples. [audio thread]
    void runProcessKernel(const CDCDAWKernelEntry* entry, int32_t frames, double* output, double* state,
                          double* input);
    // Runs any kernel with the entry's buffer count of buffers (block buffers of a pool, or null
    // where the kernel reads none), a count and a scalar. Every buffer gains a holder for the
    // call's duration and has the same count afterwards; the frame comes from the free list (the
    // pool only while the list is empty) and returns to it. [audio thread]
    void runKernel(const CDCDAWKernelEntry* entry, int32_t count, double scalar, double* const* buffers);

    // Idle call frames on the free list, for checks. [audio thread]
    int32_t idleFrameCount() const;

private:
    CArray<CBlockBufferPool*> m_rows;
    CDCDAWCallFrame* m_freeFrames = nullptr;
    CMap<int32_t, CDCDAWContextWorkspace*, true> m_workspaces;
};

} // namespace kel
