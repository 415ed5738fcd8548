// The blend of the software raster: a source byte s over a destination byte d at an integer
// alpha a (0 <= a < 32768) gives d + (((s - d)*a + 16384) >> 15), the shift arithmetic so the
// division rounds to nearest. Rows of 32-bit pixels are blended on all four bytes, by a scalar
// kernel (the reference) or by vector kernels whose rounding multiply-high on 16-bit lanes is
// the same formula bit for bit. The kernel set is chosen once from the processor's features.
// [any thread] for every function: no allocation, no lock.
#pragma once

#include <cstdint>

namespace kel {

struct CBlendKernels {
    const char* name;
    // Blends the four bytes of value (memory order) into count pixels at dst.
    void (*blendConst)(uint8_t* dst, int32_t count, uint32_t value, int32_t a);
    // Blends count source pixels into count destination pixels.
    void (*blendRow)(uint8_t* dst, const uint8_t* src, int32_t count, int32_t a);
};

// The one-byte formula every kernel reproduces.
inline uint8_t blendByte(int32_t s, int32_t d, int32_t a) {
    return static_cast<uint8_t>(d + (((s - d) * a + 16384) >> 15));
}

// The kernels the drawing code uses: the widest this processor runs.
const CBlendKernels& blendKernels();
// Each set on its own, for tests and benchmarks; the vector ones are null when the processor
// lacks their features.
const CBlendKernels& scalarBlendKernels();
const CBlendKernels* ssse3BlendKernels();
const CBlendKernels* avx2BlendKernels();

} // namespace kel
