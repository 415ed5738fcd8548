// The DSP kernel context of one plug-in instance. The wrapper makes it and hands it to every
// process; it keeps rows of block-buffer pools, of which row 0 is the instance's pool that the
// graph and the DSP kernels share. Used by the thread that runs the instance's graph.
#pragma once

#include "Audio/CBlockBufferPool.h"
#include "Core/Base/CCheckedObject.h"

#include <cstdint>

namespace kel {

class CDCDAWContext : public CCheckedObject {
public:
    static constexpr int32_t kRowCount = 8;

    // No rows yet. [audio thread]
    CDCDAWContext() = default;
    // Destroys the rows' pools with the buffers on their free lists. [audio thread]
    ~CDCDAWContext() override;
    CDCDAWContext(const CDCDAWContext&) = delete;
    CDCDAWContext& operator=(const CDCDAWContext&) = delete;

    // The pool of a row (0 <= row < kRowCount), made on first use. [audio thread]
    CBlockBufferPool* getRow(int32_t row);

private:
    CBlockBufferPool* m_rows[kRowCount] = {};
};

} // namespace kel
