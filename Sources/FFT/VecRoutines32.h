// Routines on 32-bit values: the in-place bit reversal driven by a list of index pairs and
// the fill. They move bit patterns and never interpret them. Nothing in the transforms
// calls them; they are the 32-bit companions of the permutation and fill of the doubles.
//
// [audio thread] no allocation, no state.
#pragma once

#include <cstdint>

namespace kel {

// Permutes n 32-bit values (n a power of two) into bit-reversed order in place. list holds
// twice element indexes: the pairs (2i, 2 rev(i)) of every even i < n/2 with rev(i) > i,
// then a pair whose first value is 0 and whose second begins the single entries 2i of the
// even 0 < i < n/2 with rev(i) = i, ended by 0. Each pair exchanges four elements (i and
// its neighbours i + 1, n/2 + i, n/2 + i + 1 with their partners), each single one. n < 4
// moves nothing. data needs 4-byte alignment only.
void vecBitReverseInPlace32(void* data, std::int64_t n, const std::int32_t* list);

// Stores value count times from dst on and returns dst; count <= 0 stores nothing. Uses
// 256-bit stores where the processor has AVX, plain stores otherwise.
void* vecSet32(std::uint32_t value, void* dst, std::int32_t count);

namespace fftimpl {
void* vecSet32Avx(std::uint32_t value, void* dst, std::int64_t count); // AVX processors only
} // namespace fftimpl

} // namespace kel
