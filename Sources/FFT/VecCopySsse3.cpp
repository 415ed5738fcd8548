// Byte copy of the Ssse3 and Sse41 variants. It realigns 4-byte aligned sources with the
// SSSE3 byte-align shift, so its functions carry the ssse3 target of their own; the
// dispatcher selects it only on processors with SSSE3.
#include "FFT/VecByteAccess.h"
#include "FFT/VecMemory.h"

#include <cstring>
#include <tmmintrin.h>

namespace kel::fftimpl {

namespace {
namespace ssse3 {

#define KEL_SSSE3 __attribute__((target("ssse3")))

KEL_SSSE3 inline __m128i loadA(const std::uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
KEL_SSSE3 inline __m128i loadU(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KEL_SSSE3 inline void storeA(std::uint8_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
KEL_SSSE3 inline void storeU(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Fewer than 64 bytes: 32, 16, 8 and 4 bytes from the front as the bits of the length
// ask, then the last one to three bytes one at a time from the end.
KEL_SSSE3 inline void copySmall(const std::uint8_t* s, std::uint8_t* d, std::int64_t n) {
    std::int64_t at = 0;
    if (n & 32) {
        const __m128i a = loadU(s), b = loadU(s + 16);
        storeU(d, a), storeU(d + 16, b);
        at = 32;
    }
    if (n & 16) storeU(d + at, loadU(s + at)), at += 16;
    if (n & 8) copyN<8>(s + at, d + at), at += 8;
    if (n & 4) copyN<4>(s + at, d + at), at += 4;
    for (std::int64_t i = n - 1; i >= at; --i) d[i] = s[i];
}

// Destination 16-byte aligned, source Shift bytes past a 16-byte boundary: aligned loads
// of the source blocks, joined by the byte-align shift. The first load starts Shift bytes
// before the source, inside the source's own aligned 16-byte block (never another page);
// the loop stops while the next aligned block still lies inside the source, so no load
// runs past its end.
template <int Shift>
KEL_SSSE3 inline std::int64_t copyShifted(const std::uint8_t*& s, std::uint8_t*& d, std::int64_t n) {
    const std::uint8_t* a = s - Shift;
    __m128i prev = loadA(a);
    for (; n >= 80; n -= 64, a += 64, d += 64) {
        const __m128i b1 = loadA(a + 16), b2 = loadA(a + 32), b3 = loadA(a + 48), b4 = loadA(a + 64);
        storeA(d, _mm_alignr_epi8(b1, prev, Shift));
        storeA(d + 16, _mm_alignr_epi8(b2, b1, Shift));
        storeA(d + 32, _mm_alignr_epi8(b3, b2, Shift));
        storeA(d + 48, _mm_alignr_epi8(b4, b3, Shift));
        prev = b4;
    }
    s = a + Shift;
    return n;
}

} // namespace ssse3
} // namespace

using namespace ssse3;

KEL_SSSE3 void* vecCopyBytesSsse3(const void* src, void* dst, std::int64_t bytes) {
    auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    if (bytes < 64) {
        copySmall(s, d, bytes);
        return dst;
    }
    if (const unsigned mis = reinterpret_cast<std::uintptr_t>(d) & 15) {
        storeU(d, loadU(s));
        const unsigned advance = 16 - mis;
        s += advance, d += advance, bytes -= advance;
        if (bytes < 64) {
            copySmall(s, d, bytes);
            return dst;
        }
    }
    const VecStreaming mode = vecGetStreaming();
    bool stream = false;
    if (mode == VecStreaming::Always) {
        stream = true;
    } else if (mode == VecStreaming::Auto && bytes >= 1048576) {
        const std::int64_t cache = vecDescriptorCacheSize();
        stream = cache > 0 && bytes >= cache / 2;
    }
    if (stream) {
        // 256 KB chunks: touch one byte of every 64 of the source chunk, then copy it with
        // non-temporal stores.
        constexpr std::int64_t chunk = 262144;
        while (bytes >= 16) {
            const std::int64_t len = (bytes >= chunk ? chunk : bytes) & ~std::int64_t(15);
            for (std::int64_t i = 0; i < len; i += 64) touch(s + i);
            for (std::int64_t i = 0; i < len; i += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), loadU(s + i));
            s += len, d += len, bytes -= len;
        }
        _mm_sfence();
        if (bytes > 0) copySmall(s, d, bytes);
        return dst;
    }
    const unsigned srcMis = reinterpret_cast<std::uintptr_t>(s) & 15;
    if (srcMis == 0) {
        // Both aligned. The direction is chosen so that loads do not chase stores that
        // alias them within a 4 KB page offset.
        const std::int64_t delta = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(s) & 4095) -
                                   static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(d) & 4095);
        if ((delta > 0 && delta <= 160) || delta < -3936) {
            for (; bytes >= 64; bytes -= 64, s += 64, d += 64) {
                const __m128i a = loadA(s), b = loadA(s + 16), c = loadA(s + 32), e = loadA(s + 48);
                storeA(d, a), storeA(d + 16, b), storeA(d + 32, c), storeA(d + 48, e);
            }
            if (bytes & 32) storeA(d, loadA(s)), storeA(d + 16, loadA(s + 16)), s += 32, d += 32;
            if (bytes & 16) storeA(d, loadA(s)), s += 16, d += 16;
            if (bytes & 8) copyN<8>(s, d), s += 8, d += 8;
            if (bytes & 4) copyN<4>(s, d), s += 4, d += 4;
            if (bytes & 2) copyN<2>(s, d), s += 2, d += 2;
            if (bytes & 1) *d = *s;
        } else {
            std::int64_t e = bytes;
            if (bytes & 1) e -= 1, d[e] = s[e];
            if (bytes & 2) e -= 2, copyN<2>(s + e, d + e);
            if (bytes & 4) e -= 4, copyN<4>(s + e, d + e);
            if (bytes & 8) e -= 8, copyN<8>(s + e, d + e);
            if (bytes & 16) e -= 16, storeA(d + e, loadA(s + e));
            if (bytes & 32) e -= 32, storeA(d + e + 16, loadA(s + e + 16)), storeA(d + e, loadA(s + e));
            for (e -= 64; e >= 0; e -= 64) {
                const __m128i a = loadA(s + e + 48), b = loadA(s + e + 32), c = loadA(s + e + 16),
                              f = loadA(s + e);
                storeA(d + e + 48, a), storeA(d + e + 32, b), storeA(d + e + 16, c), storeA(d + e, f);
            }
        }
        return dst;
    }
    switch (srcMis) {
    case 4:
        bytes = copyShifted<4>(s, d, bytes);
        break;
    case 8:
        bytes = copyShifted<8>(s, d, bytes);
        break;
    case 12:
        bytes = copyShifted<12>(s, d, bytes);
        break;
    default:
        break;
    }
    for (; bytes >= 64; bytes -= 64, s += 64, d += 64) {
        const __m128i a = loadU(s), b = loadU(s + 16), c = loadU(s + 32), e = loadU(s + 48);
        storeA(d, a), storeA(d + 16, b), storeA(d + 32, c), storeA(d + 48, e);
    }
    if (bytes > 0) copySmall(s, d, bytes);
    return dst;
}

} // namespace kel::fftimpl
