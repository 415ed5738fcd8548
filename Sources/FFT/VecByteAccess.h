// Scalar access helpers of the memory kernels: elements and small byte groups at any byte
// address, through memcpy. They have internal linkage on purpose: every unit that includes
// this, the AVX and SSSE3 ones too, keeps a copy compiled for its own instruction set, so
// the linker can never hand an SSE2 caller a copy built with wider instructions.
//
// [audio thread] no allocation, no state.
#pragma once

#include <cstdint>
#include <cstring>

namespace kel::fftimpl {
namespace {

inline double load1(const double* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store1(double* p, double v) {
    std::memcpy(p, &v, sizeof v);
}

template <int Bytes>
inline void copyN(const std::uint8_t* s, std::uint8_t* d) {
    std::uint8_t tmp[Bytes];
    std::memcpy(tmp, s, Bytes);
    std::memcpy(d, tmp, Bytes);
}

template <int Bytes>
inline void zeroN(std::uint8_t* d) {
    static constexpr std::uint8_t zeros[Bytes] = {};
    std::memcpy(d, zeros, Bytes);
}

// Reads one byte so that its line is in the cache before a streaming copy.
inline void touch(const std::uint8_t* p) {
    (void)*static_cast<const volatile std::uint8_t*>(p);
}

} // namespace
} // namespace kel::fftimpl
