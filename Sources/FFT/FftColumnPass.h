// The column passes and block copies of the large-order driver. The driver finishes a
// level column group by column group: it gathers C columns of all R rows out of the big
// array into its work block (R*C values, row after row, 16-byte aligned), combines the
// rows there with a few radix-4 and radix-8 decimation-in-time passes, and scatters the
// block back. Everything runs in the SplitBlock layout of the vector type S (blocks of
// S::width values, real parts then imaginary parts); the last scatter of the top level
// turns it into interleaved values.
//
// A pass of radix r, span u and group count t treats the block as t groups of r*u values.
// Butterfly position p of a group has its leg k at p + k*u, holding the partial transform
// of residue rev(k); output m goes to p + m*u. The twiddles of p come from one record per
// block of g positions, read again for every group. The general passes are the shared
// radix pass; only the last radix-4 pass of a group (t = 1) has a form of its own, with
// half-size records.
//
// [audio thread] everything here: no allocation, no checks, no state.
#pragma once

#include "FFT/FftRadixPass.h"

#include <cstdint>
#include <cstring>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// Last radix-4 pass: one group of 4u values. The records cover the positions p < u/2 only,
// each holding A = w1(p) then B = w2(p) (g cosines, g negated sines each). The second half
// of the positions takes A * e^(-i pi/4) and -i * B of the position u/2 earlier, so the
// largest table of a group is a third of the full one. The butterfly is the general one
// with w3 = A*B, taken as two radix-2 stages:
//   e0,1 = x0 +- B x1, f0,1 = x2 +- B x3; y0,2 = e0 +- A f0; y1,3 = e1 -+ i A f1
// (x1 holds residue 2 and x2 residue 1). The inverse conjugates A and B (the derived ones
// too) and turns by +i.
template <class S, bool Inverse>
inline void fftLargeRadix4LastPass64(double* x, std::int64_t u, const double* tw) {
    using B = Butterfly<S, Inverse>;
    using C = CVec<S>;
    using V = typename S::V;
    constexpr int g = S::width;
    const std::int64_t half = u / 2;
    const V h = S::set1(fftSqrtHalf), zero = S::set1(0.0);
    auto butterfly = [&](std::int64_t p, V ac, V as, V bc, V bs) {
        const C x0 = loadBlock<S>(x, p), x1 = loadBlock<S>(x, p + u);
        const C x2 = loadBlock<S>(x, p + 2 * u), x3 = loadBlock<S>(x, p + 3 * u);
        const C b1 = B::twiddle(x1, bc, bs), b3 = B::twiddle(x3, bc, bs);
        const C e0 = B::add(x0, b1), e1 = B::sub(x0, b1);
        const C a0 = B::twiddle(B::add(x2, b3), ac, as), a1 = B::twiddle(B::sub(x2, b3), ac, as);
        storeBlock<S>(x, p, B::add(e0, a0));
        storeBlock<S>(x, p + 2 * u, B::sub(e0, a0));
        storeBlock<S>(x, p + u, B::addRho(e1, a1));
        storeBlock<S>(x, p + 3 * u, B::subRho(e1, a1));
    };
    const double* rec = tw;
    for (std::int64_t p = 0; p < half; p += g, rec += 4 * g)
        butterfly(p, S::load(rec), S::load(rec + g), S::load(rec + 2 * g), S::load(rec + 3 * g));
    rec = tw;
    for (std::int64_t p = half; p < u; p += g, rec += 4 * g) {
        const V ac = S::load(rec), as = S::load(rec + g);
        const V bc = S::load(rec + 2 * g), bs = S::load(rec + 3 * g);
        // (c + i s)(1 - i) sqrt(1/2) = ((c + s) + i (s - c)) sqrt(1/2); -i (c + i s) = s - i c.
        butterfly(p, S::mul(S::add(ac, as), h), S::mul(S::sub(as, ac), h), bs, S::sub(zero, bc));
    }
}

// The radix-4 column pass: the general form for t > 1 (the driver then advances its
// twiddle pointer by 48*u bytes), the last form for t = 1 (16*u bytes). data2 is the
// driver's second block argument; it is always data and not used.
template <class S>
inline void fftLargeRadix4Pass64(double* data, double* /*data2*/, std::int64_t u, std::int64_t t,
                                 const double* twiddles) {
    if (t == 1)
        fftLargeRadix4LastPass64<S, false>(data, u, twiddles);
    else
        fftRadixPass64<S, 4, false>(data, u, t, twiddles);
}
template <class S>
inline void fftLargeRadix4PassInv64(double* data, double* /*data2*/, std::int64_t u, std::int64_t t,
                                    const double* twiddles) {
    if (t == 1)
        fftLargeRadix4LastPass64<S, true>(data, u, twiddles);
    else
        fftRadixPass64<S, 4, true>(data, u, t, twiddles);
}

// The radix-8 column pass (any t; the driver advances by 112*u bytes).
template <class S>
inline void fftLargeRadix8Pass64(double* data, double* /*data2*/, std::int64_t u, std::int64_t t,
                                 const double* twiddles) {
    fftRadixPass64<S, 8, false>(data, u, t, twiddles);
}
template <class S>
inline void fftLargeRadix8PassInv64(double* data, double* /*data2*/, std::int64_t u, std::int64_t t,
                                    const double* twiddles) {
    fftRadixPass64<S, 8, true>(data, u, t, twiddles);
}

inline bool aligned16(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

// rows x cols values (16 bytes each; cols a multiple of 4) out of a strided array: row i
// from src + i*stride values to block + i*cols. The block is 16-byte aligned; the source
// needs 8 bytes only. The bytes are copied unchanged, whatever layout they hold.
inline void fftGatherBlock64(const double* src, double* block, std::int64_t stride, std::int64_t rows,
                             std::int64_t cols) {
    const bool alignedSrc = aligned16(src);
    for (std::int64_t i = 0; i < rows; ++i) {
        const double* from = src + 2 * i * stride;
        double* to = block + 2 * i * cols;
        if (alignedSrc) {
            for (std::int64_t c = 0; c < 2 * cols; c += 8) {
                const __m128d a = _mm_load_pd(from + c), b = _mm_load_pd(from + c + 2);
                const __m128d d = _mm_load_pd(from + c + 4), e = _mm_load_pd(from + c + 6);
                _mm_store_pd(to + c, a), _mm_store_pd(to + c + 2, b);
                _mm_store_pd(to + c + 4, d), _mm_store_pd(to + c + 6, e);
            }
        } else {
            for (std::int64_t c = 0; c < 2 * cols; c += 8) {
                const __m128d a = _mm_loadu_pd(from + c), b = _mm_loadu_pd(from + c + 2);
                const __m128d d = _mm_loadu_pd(from + c + 4), e = _mm_loadu_pd(from + c + 6);
                _mm_store_pd(to + c, a), _mm_store_pd(to + c + 2, b);
                _mm_store_pd(to + c + 4, d), _mm_store_pd(to + c + 6, e);
            }
        }
    }
}

// The reverse copy: block row i to dst + i*stride values. mode 0 copies the bytes; mode 1
// rewrites the SplitBlock layout of S into interleaved values on the way (lane e of each
// block becomes value e of that block).
template <class S>
inline void fftScatterBlock64(double* dst, const double* block, std::int64_t stride, std::int64_t rows,
                              std::int64_t cols, int mode) {
    constexpr int g = S::width;
    const bool alignedDst = aligned16(dst);
    for (std::int64_t i = 0; i < rows; ++i) {
        double* to = dst + 2 * i * stride;
        const double* from = block + 2 * i * cols;
        if (mode == 1) {
            for (std::int64_t c = 0; c < 2 * cols; c += 2 * g)
                S::storeInterleaved(to + c, S::load(from + c), S::load(from + c + g));
        } else if (alignedDst) {
            for (std::int64_t c = 0; c < 2 * cols; c += 8) {
                const __m128d a = _mm_load_pd(from + c), b = _mm_load_pd(from + c + 2);
                const __m128d d = _mm_load_pd(from + c + 4), e = _mm_load_pd(from + c + 6);
                _mm_store_pd(to + c, a), _mm_store_pd(to + c + 2, b);
                _mm_store_pd(to + c + 4, d), _mm_store_pd(to + c + 6, e);
            }
        } else {
            std::memcpy(to, from, static_cast<std::size_t>(16 * cols));
        }
    }
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
