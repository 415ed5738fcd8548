// Aligned allocation and the 128-bit (SSE2) forms of scaling, clearing and copying. This
// translation unit is compiled with the default x86-64 flags: it must run on any x86-64
// processor, so it uses SSE2 only.
#include "FFT/VecMemory.h"

#include "FFT/VecByteAccess.h"
#include "FFT/VecCopyAvx.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

namespace kel {

namespace {

// Hands out 64-byte aligned blocks and scales, clears and copies arrays with SSE2, and holds the
// argument checks that stand in front of the kernels of wider variants too. A checked entry
// rejects bad pointers and lengths, then calls its kernel, which brings the destination to a
// 16-byte boundary, runs an aligned or streaming main loop and finishes the tail with a small
// helper. The allocator pair and the streaming mode are process-wide atomics. The pair must not
// change while a block is outstanding, since a block has to go back to the allocator it came from.
std::atomic<VecAllocFunction> g_alloc{&std::malloc};
std::atomic<VecReleaseFunction> g_release{&std::free};
std::atomic<std::int32_t> g_streaming{static_cast<std::int32_t>(VecStreaming::Auto)};

constexpr std::int64_t kAllocSlack = 72; // up to 63 bytes to the boundary + the stored raw pointer

} // namespace

void* vecMalloc(std::int64_t bytes) {
    if (bytes <= 0) return nullptr;
    // The limit is tested before the slack is added, so bytes + 72 cannot overflow or exceed
    // PTRDIFF_MAX.
    if (static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(PTRDIFF_MAX) - kAllocSlack)
        return nullptr;
    void* raw = g_alloc.load(std::memory_order_acquire)(static_cast<std::size_t>(bytes + kAllocSlack));
    if (!raw) return nullptr;
    // The first 64-byte boundary at least 8 bytes into the raw block; the raw pointer goes
    // in the 8 bytes just before it.
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + 71) & ~std::uintptr_t(63);
    // The result lies 8 to 71 bytes into the raw block, so these 8 bytes are inside it and 72
    // bytes of slack suffice. A raw address ending 56 past a 64-byte boundary gives offset 8; one
    // ending 57 past gives 71.
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

// Takes only pointers that came from vecMalloc or vecAllocAligned: it reads the raw pointer from
// the 8 bytes before the block, and for other memory those bytes mean nothing.
void vecFree(void* block) {
    if (!block) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<std::uint8_t*>(block) - 8, sizeof raw);
    g_release.load(std::memory_order_acquire)(raw);
}

void* vecAllocAligned(std::int64_t bytes) {
    return bytes <= 0 ? nullptr : vecMalloc(bytes);
}

void vecFreeAligned(void* block) {
    vecFree(block);
}

void vecSetMemoryFunctions(VecAllocFunction alloc, VecReleaseFunction release) {
    // One null argument restores both defaults, so a custom function is never paired with a C
    // library one. The two stores below are separate steps, so no other thread may allocate or
    // free during the swap.
    if (!alloc || !release) {
        alloc = &std::malloc;
        release = &std::free;
    }
    g_alloc.store(alloc, std::memory_order_release);
    g_release.store(release, std::memory_order_release);
}

void vecSetStreaming(VecStreaming mode) {
    // Relaxed order is enough because the mode guards no other data; a clear or copy reads it once
    // and keeps that answer to its end.
    g_streaming.store(static_cast<std::int32_t>(mode), std::memory_order_relaxed);
}

VecStreaming vecGetStreaming() {
    return static_cast<VecStreaming>(g_streaming.load(std::memory_order_relaxed));
}

} // namespace kel

namespace kel::fftimpl {

namespace {

// Fewer than 16 bytes: overlapping 8- or 4-byte stores, bytes below 4.
inline void zeroSmallSse(std::uint8_t* p, std::int64_t n) {
    // Two stores that overlap cover every length in the range: for n = 13 they clear bytes 5 to 12
    // and 0 to 7. For n of exactly 8 or 4 one store is enough, and n = 0 writes nothing.
    if (n >= 8) {
        if (n > 8) zeroN<8>(p + n - 8);
        zeroN<8>(p);
    } else if (n >= 4) {
        if (n > 4) zeroN<4>(p + n - 4);
        zeroN<4>(p);
    } else {
        for (std::int64_t i = 0; i < n; ++i) p[i] = 0;
    }
}

// Fewer than 64 bytes: the last 8 bytes, then 8-byte words ending on the destination's
// 8-byte boundaries from the end towards the start, then the first 8 bytes; below 8 bytes
// byte by byte from the end.
inline void copySmallBaseline(const std::uint8_t* s, std::uint8_t* d, std::int64_t n) {
    if (n < 8) {
        for (std::int64_t i = n - 1; i >= 0; --i) d[i] = s[i];
        return;
    }
    copyN<8>(s + n - 8, d + n - 8);
    // e is the offset of the last 8-byte boundary of the destination. With n = 20 and d 3 bytes
    // past a boundary, e = 13: the tail copied bytes 12 to 19, the loop copies 5 to 12, and the
    // final copy takes 0 to 7.
    std::int64_t e = n - static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(d + n) & 7);
    // The end is itself on a boundary, so the tail copy has already written that word.
    if (e == n) e -= 8;
    for (; e - 8 > 0; e -= 8) copyN<8>(s + e - 8, d + e - 8);
    copyN<8>(s, d);
}

// Whole 64-byte blocks to a 16-byte aligned destination, from an aligned source or not;
// advances the pointers and lowers the count.
template <bool SourceAligned>
inline void copyBlocksSse(const std::uint8_t*& s, std::uint8_t*& d, std::int64_t& bytes) {
    // The aligned load faults on an address that is not a multiple of 16, so the true form may be
    // used only after the caller has tested the source.
    const auto load = [](const std::uint8_t* p) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        return SourceAligned ? _mm_load_si128(v) : _mm_loadu_si128(v);
    };
    for (; bytes >= 64; bytes -= 64, s += 64, d += 64) {
        const __m128i a = load(s), b = load(s + 16), c = load(s + 32), e = load(s + 48);
        _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
}

// The Baseline copy streams by the descriptor cache size shared out over the package's cores.
std::int64_t vecDescriptorCacheSizeForCopy() {
    const std::int64_t size = vecDescriptorCacheSize();
    // A result of 0 keeps Auto from streaming. For example, 8 MiB shared by 4 cores gives 2 MiB,
    // and the copy then streams from 1 MiB on.
    return size > 0 ? size / vecCoresPerPackage() : 0;
}

} // namespace

void vecScaleLoopSse(double* data, std::int64_t n, double factor) {
    if (n < 5) {
        for (std::int64_t i = 0; i < n; ++i) store1(data + i, load1(data + i) * factor);
        return;
    }
    std::int64_t i = 0;
    const auto addr = reinterpret_cast<std::uintptr_t>(data);
    // Stepping by whole doubles can never bring such an address to a 16-byte boundary, so the
    // aligned loop below is out of reach.
    if (addr & 7) {
        // Not even 8-byte aligned: groups of four through 8-byte loads and stores.
        const std::int64_t grouped = n & ~std::int64_t(3);
        const bool prefetch = grouped > 131072;
        for (; i < grouped; i += 4) {
            if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(data + i + 4), _MM_HINT_NTA);
            const double a = load1(data + i) * factor, b = load1(data + i + 1) * factor;
            const double c = load1(data + i + 2) * factor, e = load1(data + i + 3) * factor;
            store1(data + i, a), store1(data + i + 1, b), store1(data + i + 2, c), store1(data + i + 3, e);
        }
    } else {
        // The address is 8 bytes past a 16-byte boundary; scaling one element alone makes the
        // aligned loads and stores below valid.
        if (addr & 15) {
            data[0] *= factor;
            i = 1;
        }
        const __m128d f = _mm_set1_pd(factor);
        // The end of the last full group of four, counted from i. With n = 10 and i = 1 it is 9:
        // the loop handles elements 1 to 8, and the last line handles element 9.
        const std::int64_t grouped = i + ((n - i) & ~std::int64_t(3));
        const bool prefetch = grouped - i > 131072;
        for (; i < grouped; i += 4) {
            if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(data + i + 4), _MM_HINT_NTA);
            _mm_store_pd(data + i, _mm_mul_pd(_mm_load_pd(data + i), f));
            _mm_store_pd(data + i + 2, _mm_mul_pd(_mm_load_pd(data + i + 2), f));
        }
    }
    for (; i < n; ++i) store1(data + i, load1(data + i) * factor);
}

void* vecZeroBytesSse(void* data, std::int64_t bytes) {
    auto* p = static_cast<std::uint8_t*>(data);
    if (bytes < 16) {
        zeroSmallSse(p, bytes);
        return data;
    }
    if (const unsigned mis = reinterpret_cast<std::uintptr_t>(p) & 15) {
        // The set bits of head choose the stores, smallest first, so each one lands on its own
        // natural alignment. At 5 bytes past a boundary head is 11: 1 byte, then 2, then 8. At
        // least one byte remains, since bytes was 16 or more.
        const unsigned head = 16 - mis;
        if (head & 1) *p = 0, p += 1;
        if (head & 2) zeroN<2>(p), p += 2;
        if (head & 4) zeroN<4>(p), p += 4;
        if (head & 8) zeroN<8>(p), p += 8;
        bytes -= head;
    }
    const __m128i z = _mm_setzero_si128();
    const VecStreaming mode = vecGetStreaming();
    bool stream = false;
    if (mode == VecStreaming::Always) {
        // The head may have left fewer than 16 bytes, too few for one streaming store.
        stream = bytes >= 16;
    } else if (mode == VecStreaming::Auto && bytes > 524288) {
        const std::int64_t cache = vecDescriptorCacheSize();
        stream = cache > 0 && bytes >= cache;
    }
    if (stream) {
        for (; bytes >= 16; bytes -= 16, p += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p), z);
        // Non-temporal stores are weakly ordered; without the fence another thread could see a
        // later flag before the cleared bytes.
        _mm_sfence();
        zeroSmallSse(p, bytes);
        return data;
    }
    for (; bytes >= 64; bytes -= 64, p += 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 16), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 32), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 48), z);
    }
    for (; bytes >= 16; bytes -= 16, p += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
    zeroSmallSse(p, bytes);
    return data;
}

void* vecCopyBytesBaseline(const void* src, void* dst, std::int64_t bytes) {
    auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    if (bytes < 64) {
        copySmallBaseline(s, d, bytes);
        return dst;
    }
    if (const unsigned mis = reinterpret_cast<std::uintptr_t>(d) & 15) {
        // One unaligned store covers the whole head. The pointers then move only to the boundary,
        // so with d 3 bytes past it they advance 13, and bytes 13 to 15 are written again with the
        // same values.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        const unsigned advance = 16 - mis;
        s += advance, d += advance, bytes -= advance;
        // The head takes up to 15 bytes, so a length of 64 can drop to 49, which belongs to the
        // small copy.
        if (bytes < 64) {
            copySmallBaseline(s, d, bytes);
            return dst;
        }
    }
    const VecStreaming mode = vecGetStreaming();
    bool stream = false;
    if (mode == VecStreaming::Always) {
        stream = true;
    } else if (mode == VecStreaming::Auto && bytes >= 524288) {
        const std::int64_t cache = vecDescriptorCacheSizeForCopy();
        stream = cache > 0 && bytes >= cache / 2;
    }
    if (stream) {
        // 256 KB chunks: touch one byte of every 128 of the source chunk first, then copy
        // it with non-temporal stores.
        constexpr std::int64_t chunk = 262144;
        while (bytes >= 16) {
            // Rounding down to a multiple of 16 keeps d aligned for the streaming stores. With 100
            // bytes left, 96 are streamed and 4 go to the small copy after the fence.
            const std::int64_t len = (bytes >= chunk ? chunk : bytes) & ~std::int64_t(15);
            for (std::int64_t i = 0; i < len; i += 128) touch(s + i);
            for (std::int64_t i = 0; i < len; i += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
            s += len, d += len, bytes -= len;
        }
        _mm_sfence();
        if (bytes > 0) copySmallBaseline(s, d, bytes);
        return dst;
    }
    // Tested only now because the head moved both pointers: the source is aligned here just when
    // it began at the same offset within 16 bytes as the destination.
    if ((reinterpret_cast<std::uintptr_t>(s) & 15) == 0) {
        copyBlocksSse<true>(s, d, bytes);
        for (; bytes >= 16; bytes -= 16, s += 16, d += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(d),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(s)));
    } else {
        // Up to 63 bytes remain after the blocks, all within the range of the small copy.
        copyBlocksSse<false>(s, d, bytes);
    }
    if (bytes > 0) copySmallBaseline(s, d, bytes);
    return dst;
}

// The checked entries of every width: the pointer and length checks, then the kernel.
// They do no vector work of their own, so they live here in the SSE2 unit for all variants.
namespace {

using ZeroBytesKernel = void* (*)(void*, std::int64_t);
using ScaleKernel = void (*)(double*, std::int64_t, double);
using CopyBytesKernel = void* (*)(const void*, void*, std::int64_t);

template <ZeroBytesKernel Zero>
VecStatus zero64Checked(double* data, std::int32_t n) {
    if (!data) return vecNullPointer;
    if (n <= 0) return vecBadLength;
    // Widened before the multiplication: 2^28 doubles are 2^31 bytes, which no longer fits in 32
    // bits.
    Zero(data, static_cast<std::int64_t>(n) * 8);
    return vecOk;
}

template <ScaleKernel Scale, ZeroBytesKernel Zero>
VecStatus scale64Checked(double* data, std::int32_t n, double factor) {
    if (!data) return vecNullPointer;
    if (n <= 0) return vecBadLength;
    // The data is left untouched. A NaN factor fails both comparisons and reaches the kernel,
    // while -0.0 compares equal to 0.0 and clears to +0.0.
    if (factor == 1.0) return vecOk;
    if (factor == 0.0) return zero64Checked<Zero>(data, n); // +0.0 everywhere, NaNs and infinities too
    Scale(data, n, factor);
    return vecOk;
}

template <ZeroBytesKernel Zero>
VecStatus zeroBytesChecked(void* data, std::int32_t bytes) {
    if (!data) return vecNullPointer;
    if (bytes <= 0) return vecBadLength;
    Zero(data, bytes);
    return vecOk;
}

template <CopyBytesKernel Copy>
VecStatus copyBytesChecked(const void* src, void* dst, std::int32_t bytes) {
    if (!src || !dst) return vecNullPointer;
    // The kernels take their length as given, so this check is what guarantees them at least one
    // byte.
    if (bytes <= 0) return vecBadLength;
    Copy(src, dst, bytes);
    return vecOk;
}

} // namespace

VecStatus vecZero64Sse(double* data, std::int32_t n) {
    return zero64Checked<&vecZeroBytesSse>(data, n);
}
VecStatus vecScale64Sse(double* data, std::int32_t n, double factor) {
    return scale64Checked<&vecScaleLoopSse, &vecZeroBytesSse>(data, n, factor);
}
VecStatus vecZeroBytesCheckedSse(void* data, std::int32_t bytes) {
    return zeroBytesChecked<&vecZeroBytesSse>(data, bytes);
}
VecStatus vecCopyBytesCheckedBaseline(const void* src, void* dst, std::int32_t bytes) {
    return copyBytesChecked<&vecCopyBytesBaseline>(src, dst, bytes);
}
// Only the kernel carries the SSSE3 target; this wrapper stays plain SSE2 code, but calling it
// still needs a processor with SSSE3.
VecStatus vecCopyBytesCheckedSsse3(const void* src, void* dst, std::int32_t bytes) {
    return copyBytesChecked<&vecCopyBytesSsse3>(src, dst, bytes);
}
VecStatus vecZero64Avx(double* data, std::int32_t n) {
    return zero64Checked<&vecZeroBytesAvx>(data, n);
}
VecStatus vecScale64Avx(double* data, std::int32_t n, double factor) {
    // The clearing kernel is passed as well because a zero factor is handled as a clear, here at
    // the same vector width as the scaling.
    return scale64Checked<&vecScaleLoopAvx, &vecZeroBytesAvx>(data, n, factor);
}
VecStatus vecZeroBytesCheckedAvx(void* data, std::int32_t bytes) {
    return zeroBytesChecked<&vecZeroBytesAvx>(data, bytes);
}
VecStatus vecCopyBytesCheckedAvx(const void* src, void* dst, std::int32_t bytes) {
    return copyBytesChecked<&vecCopyBytesAvx>(src, dst, bytes);
}

} // namespace kel::fftimpl
