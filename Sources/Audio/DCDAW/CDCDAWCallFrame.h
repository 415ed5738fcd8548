// The calling protocol of the DSP kernels. A kernel is a plain function that reads everything from
// one call frame: the entry being run, a count, a scalar (the sample rate for set-up calls) and up
// to five block buffers. The context (CDCDAWContext) fills frames, holds a reference to every
// buffer for the duration of the call and recycles the frames. Kernel tables are constant data;
// descriptors name the three kernels of one kind of filter stage.
// [audio thread] for every kernel: no allocation, no lock, no library call but sin and cos.
#pragma once

#include <cstdint>

namespace kel {

struct CDCDAWCallFrame;

// A kernel: runs one call and returns.
using CDCDAWKernelFunction = void (*)(CDCDAWCallFrame& frame);

// One row of a kernel table.
struct CDCDAWKernelEntry {
    CDCDAWKernelFunction function;
    // Buffer arguments the kernel takes: 2 for set-up (init and update) kernels, 3 for processing
    // kernels, 1 to 5 for the element-wise kernels.
    int32_t bufferCount;
    const char* name; // e.g. "DCDAW_fltbiqcommon"
};

// One call of a kernel, recycled through the context's free list.
struct CDCDAWCallFrame {
    static constexpr int32_t kMaxBuffers = 5;

    const CDCDAWKernelEntry* entry = nullptr;
    // A kernel that wants to signal its caller points this at a pair of byte flags (either may be
    // null); after the call the context sets the flags it finds to 1 and clears this field.
    uint8_t* const* raiseFlags = nullptr;
    // Set-up calls: coefficients in the coefficient buffer. Processing calls: samples in the
    // block. Element-wise kernels: elements.
    int32_t count = 0;
    // Set-up calls: the sample rate in Hz. Element-wise kernels: their scalar operand.
    double rate = 0.0;
    // The references the context took for this call and releases after it.
    double* held[kMaxBuffers] = {};
    // The same buffers, in argument order: (state, coefficients) for set-up calls, (output,
    // state, input) for processing calls, (output, inputs...) for element-wise kernels.
    double* args[kMaxBuffers] = {};
    CDCDAWCallFrame* next = nullptr; // free-list link
};

// The kernels that run one kind of filter stage, shared by every stage of that kind in a context.
// An empty descriptor (null kernels) is one a generator has yet to fill from its table.
struct CDCDAWKernelDesc {
    const CDCDAWKernelEntry* init = nullptr;    // fills a fresh state block from coefficients
    const CDCDAWKernelEntry* update = nullptr;  // hands new coefficients to a running state block
    const CDCDAWKernelEntry* process = nullptr; // filters one block
    int32_t stateBytes = 0;                     // size of the state block
};

} // namespace kel
