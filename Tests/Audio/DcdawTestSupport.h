// Test helpers of the kernel suites: block buffers filled from vectors, and a context whose row 0
// serves them.
#pragma once

#include "Audio/DCDAW/CDCDAWContext.h"
#include "Audio/Env/CBlockBufferPool.h"

#include <cstdint>
#include <vector>

namespace dcdawtest {

using namespace kel;

// A context with buffers from its row 0; every buffer taken is released before the context goes.
class KernelRig {
public:
    KernelRig() : pool(context.getRow(0)) {}
    ~KernelRig() {
        for (double* b : m_taken) CBlockBufferPool::release(b);
    }

    // A buffer of n doubles (at least one), zeroed.
    double* buffer(int32_t n) {
        const int32_t count = n < 1 ? 1 : n;
        double* b = pool->acquire(count * int32_t(sizeof(double)));
        for (int32_t i = 0; i < count; ++i) b[i] = 0.0;
        m_taken.push_back(b);
        return b;
    }
    double* buffer(const std::vector<double>& values) {
        double* b = buffer(int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i) b[i] = values[i];
        return b;
    }
    // A state block of the descriptor's size.
    double* state(int32_t bytes) { return buffer((bytes + 7) / 8); }

    CDCDAWContext context;
    CBlockBufferPool* pool;

private:
    std::vector<double*> m_taken;
};

} // namespace dcdawtest
