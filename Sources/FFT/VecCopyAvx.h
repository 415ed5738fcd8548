// The byte copy of the Avx variant (the whole-array and chunked copies of its large-order
// driver, and vecCopyBytes when the Avx variant is selected). Defined in VecCopyAvx.cpp,
// compiled with AVX; only the Avx variant's table reaches it.
//
// [audio thread] no allocation, no lock.
#pragma once

#include "FFT/VecTypes.h"

#include <cstdint>

namespace kel::fftimpl {

// Copies bytes >= 1 bytes between non-overlapping ranges and returns dst: 32-byte vectors
// below 32 KiB, the processor's string move from 32 KiB on.
void* vecCopyBytesAvx(const void* src, void* dst, std::int64_t bytes);
// -8 for a null pointer, -6 for bytes <= 0 (nothing copied), else the copy and 0.
VecStatus vecCopyBytesCheckedAvx(const void* src, void* dst, std::int32_t bytes);

} // namespace kel::fftimpl
