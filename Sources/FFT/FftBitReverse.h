// The bit-reversal permutation that opens the large-order driver: value k of the result is
// input value rev_K(k) (K = log2 of the count of complex values). Values are interleaved
// complex doubles, 16 bytes each, moved whole; arrays need 8-byte alignment only.
//
// Two methods, picked per variant and order by the driver's strategy:
// - tiles: the array seen as four quarters, tile g = the run of 4 values at 4g in each
//   quarter (16 values); rev_K sends tile g to tile rev_(K-4)(g) with its 4x4 values
//   transposed and both 2-bit indices reversed. Driven by the full-form index table.
// - blocks: the array seen as B rows of M/B values; block column j (B x B values) goes to
//   block column rev_(K-2s)(j), its B*B values bit-reversed over 2s bits. A block column is
//   gathered into the work buffer, reversed there by the in-block list and scattered, so
//   the big array is only touched in runs of B values. Driven by the short-form table.
//
// [audio thread] everything here: no allocation, no checks, no state.
#pragma once

#include "FFT/FftColumnPass.h"

#include <cstdint>

namespace kel::fftimpl {
namespace KEL_FFT_BODY {

// A complex value as one 128-bit vector, loaded and stored aligned or unaligned.
template <bool Aligned>
inline __m128d loadValue(const double* p) {
    if constexpr (Aligned)
        return _mm_load_pd(p);
    else
        return _mm_loadu_pd(p);
}
template <bool Aligned>
inline void storeValue(double* p, __m128d v) {
    if constexpr (Aligned)
        _mm_store_pd(p, v);
    else
        _mm_storeu_pd(p, v);
}

// The 16 values of the tile starting at value `first` (quarter length Q).
template <bool Aligned>
inline void loadTile(const double* x, std::int64_t first, std::int64_t Q, __m128d (&v)[4][4]) {
    for (int q = 0; q < 4; ++q)
        for (int e = 0; e < 4; ++e) v[q][e] = loadValue<Aligned>(x + 2 * (q * Q + first + e));
}
// Stores the tile's value [q][e] at [rev2(e)][rev2(q)] of the tile starting at `first`.
template <bool Aligned>
inline void storeTilePermuted(double* x, std::int64_t first, std::int64_t Q, const __m128d (&v)[4][4]) {
    constexpr int rev2[4] = {0, 2, 1, 3};
    for (int q = 0; q < 4; ++q)
        for (int e = 0; e < 4; ++e) storeValue<Aligned>(x + 2 * (rev2[e] * Q + first + rev2[q]), v[q][e]);
}

template <bool Aligned>
inline void bitReverseTilesInPlace(double* data, std::int64_t n, const std::int32_t* table) {
    const std::int64_t Q = n / 4;
    for (std::int64_t g = n / 16 - 1; g >= 0; --g) {
        const std::int64_t partner = table[g] / 8; // the first value of the partner tile is 4*partner
        if (partner < g) continue;                 // exchanged when the partner was visited
        __m128d a[4][4];
        loadTile<Aligned>(data, 4 * g, Q, a);
        if (partner == g) {
            storeTilePermuted<Aligned>(data, 4 * g, Q, a);
            continue;
        }
        __m128d b[4][4];
        loadTile<Aligned>(data, 4 * partner, Q, b);
        storeTilePermuted<Aligned>(data, 4 * partner, Q, a);
        storeTilePermuted<Aligned>(data, 4 * g, Q, b);
    }
}

// In place by tiles; n = 8 or a power of two of at least 16. table: the full-form index
// table (entry g = 8 * rev_(K-4)(g), the partner tile's first value in doubles).
inline void fftBitReverseTiles64(double* data, std::int64_t n, const std::int32_t* table) {
    if (n == 8) {
        const __m128d v1 = _mm_loadu_pd(data + 2), v4 = _mm_loadu_pd(data + 8);
        const __m128d v3 = _mm_loadu_pd(data + 6), v6 = _mm_loadu_pd(data + 12);
        _mm_storeu_pd(data + 2, v4), _mm_storeu_pd(data + 8, v1);
        _mm_storeu_pd(data + 6, v6), _mm_storeu_pd(data + 12, v3);
        return;
    }
    if (aligned16(data))
        bitReverseTilesInPlace<true>(data, n, table);
    else
        bitReverseTilesInPlace<false>(data, n, table);
}

template <bool Aligned>
inline void bitReverseTilesCopy(const double* src, double* dst, std::int64_t n, const std::int32_t* table) {
    const std::int64_t Q = n / 4;
    __m128d v[4][4];
    if (n <= 65536) {
        // Sequential reads, scattered writes.
        for (std::int64_t g = n / 16 - 1; g >= 0; --g) {
            loadTile<Aligned>(src, 4 * g, Q, v);
            storeTilePermuted<Aligned>(dst, 4 * (table[g] / 8), Q, v);
        }
    } else {
        // Scattered reads, sequential writes: for the larger arrays the writes are what
        // the caches must not be made to chase.
        for (std::int64_t g = n / 16 - 1; g >= 0; --g) {
            loadTile<Aligned>(src, 4 * (table[g] / 8), Q, v);
            storeTilePermuted<Aligned>(dst, 4 * g, Q, v);
        }
    }
}

// Out of place by tiles into a distinct, non-overlapping dst; src is unchanged.
inline void fftBitReverseTilesCopy64(const double* src, double* dst, std::int64_t n,
                                     const std::int32_t* table) {
    if (n == 8) {
        constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int k = 0; k < 8; ++k) _mm_storeu_pd(dst + 2 * k, _mm_loadu_pd(src + 2 * order[k]));
        return;
    }
    if (aligned16(src) && aligned16(dst))
        bitReverseTilesCopy<true>(src, dst, n, table);
    else
        bitReverseTilesCopy<false>(src, dst, n, table);
}

// The 2s-bit reversal of one gathered block of n = B*B values (16-byte aligned), in place,
// by its in-block list: pairs (2i, 2j) of even indices below H = n/2 with i < j = rev(i),
// ended by a 0 that stands for the fixed point 0; then the other fixed points 2i, ended
// by 0. A pair moves four exchanges (i, j), (i+1, H+j), (H+i, j+1), (H+i+1, H+j+1); a fixed
// point i moves (i+1, H+i) alone. Nothing happens for n < 4.
inline void fftBitReverseBlock64(double* block, std::int64_t n, const std::int32_t* list) {
    if (n < 4) return;
    const std::int64_t H = n / 2;
    auto exchange = [block](std::int64_t i, std::int64_t j) {
        const __m128d a = _mm_load_pd(block + 2 * i), b = _mm_load_pd(block + 2 * j);
        _mm_store_pd(block + 2 * i, b), _mm_store_pd(block + 2 * j, a);
    };
    const std::int32_t* e = list;
    for (; e[0] != 0; e += 2) {
        const std::int64_t i = e[0] / 2, j = e[1] / 2;
        exchange(i, j);
        exchange(i + 1, H + j);
        exchange(H + i, j + 1);
        exchange(H + i + 1, H + j + 1);
    }
    exchange(1, H); // the fixed point 0
    for (++e; e[0] != 0; ++e) {
        const std::int64_t i = e[0] / 2;
        exchange(i + 1, H + i);
    }
}

// How the driver of a variant reverses its input, by complex order K:
// - in place: tiles below blockedFrom, blocks from it on;
// - out of place: tiles copied below tilesCopyBelow; from there to blockedFrom, a plain
//   copy and tiles in place; from blockedFrom to gatherUpTo, blocks gathered from the
//   source; above, a copy in chunks of copyChunkBytes and blocks in place.
// blockedFrom is where the record's index table takes its short form.
struct BitReversePlan {
    int blockedFrom;
    int tilesCopyBelow;
    int gatherUpTo;
    std::int64_t copyChunkBytes;
};

template <class T>
constexpr BitReversePlan bitReversePlanOf() {
    if constexpr (requires { T::bitReversePlan; }) {
        return T::bitReversePlan; // a plan of its own (the tests' small plans)
    } else {
        switch (T::variant) {
        case VectorVariant::Baseline:
            return {T::shortFormFrom, 17, 18, 8388608};
        case VectorVariant::Ssse3:
            return {T::shortFormFrom, 18, 21, 67108864};
        case VectorVariant::Sse41:
            return {T::shortFormFrom, 18, 22, 134217728};
        default: // Avx: every order it serves is blocked
            return {T::shortFormFrom, 18, 22, 134217728};
        }
    }
}

// Block side exponent s and the in-block list behind the block index table.
template <class T>
inline const std::int32_t* inBlockList(const std::int32_t* index, int K) {
    return index + (std::int64_t(1) << (K - 2 * T::blockExponent));
}

// Blocked reversal in place: each pair of partner block columns passes through the two
// halves of the work buffer (B*B values each).
template <class T>
inline void bitReverseBlockedInPlace(double* data, int K, const std::int32_t* index, double* work) {
    const int s = T::blockExponent;
    const std::int64_t B = std::int64_t(1) << s, M = std::int64_t(1) << K;
    const std::int64_t stride = M / B, columns = M / (B * B);
    const std::int32_t* list = inBlockList<T>(index, K);
    double* half0 = work;
    double* half1 = work + 2 * B * B;
    for (std::int64_t j = 0; j < columns; ++j) {
        const std::int64_t p = index[j], c = j * B;
        if (p < c) continue;
        fftGatherBlock64(data + 2 * c, half0, stride, B, B);
        fftBitReverseBlock64(half0, B * B, list);
        if (p == c) {
            fftScatterBlock64<Simd128>(data + 2 * c, half0, stride, B, B, 0);
            continue;
        }
        fftGatherBlock64(data + 2 * p, half1, stride, B, B);
        fftBitReverseBlock64(half1, B * B, list);
        fftScatterBlock64<Simd128>(data + 2 * p, half0, stride, B, B, 0);
        fftScatterBlock64<Simd128>(data + 2 * c, half1, stride, B, B, 0);
    }
}

// Blocked reversal out of place: every block column of dst gathered from its partner in src.
template <class T>
inline void bitReverseBlockedGather(const double* src, double* dst, int K, const std::int32_t* index,
                                    double* work) {
    const int s = T::blockExponent;
    const std::int64_t B = std::int64_t(1) << s, M = std::int64_t(1) << K;
    const std::int64_t stride = M / B, columns = M / (B * B);
    const std::int32_t* list = inBlockList<T>(index, K);
    for (std::int64_t j = 0; j < columns; ++j) {
        fftGatherBlock64(src + 2 * std::int64_t(index[j]), work, stride, B, B);
        fftBitReverseBlock64(work, B * B, list);
        fftScatterBlock64<Simd128>(dst + 2 * j * B, work, stride, B, B, 0);
    }
}

// The whole array from src to dst in chunks (the copy routine takes its count in 32 bits
// in the checked form; one chunk per call keeps every count far below that).
template <class T>
inline void copyInChunks(const double* src, double* dst, std::int64_t bytes, std::int64_t chunk) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(src);
    auto* to = reinterpret_cast<std::uint8_t*>(dst);
    for (std::int64_t done = 0; done < bytes; done += chunk) {
        const std::int64_t n = bytes - done < chunk ? bytes - done : chunk;
        T::copyBytes(from + done, to + done, n);
    }
}

// Step 1 of the driver: the M = 2^K values of src in bit-reversed order in dst (src may be
// dst). work: the 64-byte aligned work buffer (two blocks of B*B values for the blocked
// orders).
template <class T>
inline void fftLargeBitReverse64(const std::int32_t* index, const double* src, double* dst, int K,
                                 std::uint8_t* work) {
    constexpr BitReversePlan plan = bitReversePlanOf<T>();
    const std::int64_t M = std::int64_t(1) << K;
    auto* w = reinterpret_cast<double*>(work);
    if (K < plan.blockedFrom) {
        if (src == dst) {
            fftBitReverseTiles64(dst, M, index);
        } else if (K < plan.tilesCopyBelow) {
            fftBitReverseTilesCopy64(src, dst, M, index);
        } else {
            copyInChunks<T>(src, dst, 16 * M, plan.copyChunkBytes);
            fftBitReverseTiles64(dst, M, index);
        }
        return;
    }
    if (src != dst) {
        if (K <= plan.gatherUpTo) {
            bitReverseBlockedGather<T>(src, dst, K, index, w);
            return;
        }
        copyInChunks<T>(src, dst, 16 * M, plan.copyChunkBytes);
    }
    bitReverseBlockedInPlace<T>(dst, K, index, w);
}

} // namespace KEL_FFT_BODY
} // namespace kel::fftimpl
