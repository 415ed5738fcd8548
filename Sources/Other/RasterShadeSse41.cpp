// The 128-bit shading rows: four pixels per step, two doubles per lane operation. This unit is
// built with SSE4.1 (the 32-bit multiply and lane extraction); the table look-ups are two scalar
// loads per double vector.
#include "Other/RasterShadeBody.h"

#include <smmintrin.h>

namespace kel {

namespace {

struct CVec128 {
    static constexpr int32_t kBytes = 16;
    static constexpr int32_t kPixels = 4;
    using T = __m128i;
    using D = __m128d;
    using H = __m128i; // two 32-bit lanes used

    static D splatD(double v) { return _mm_set1_pd(v); }
    static D rampD() { return _mm_set_pd(1.0, 0.0); }
    static D addD(D a, D b) { return _mm_add_pd(a, b); }
    static D subD(D a, D b) { return _mm_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm_mul_pd(a, b); }
    static D lessD(D a, D b) { return _mm_cmplt_pd(a, b); }
    static D andD(D mask, D a) { return _mm_and_pd(mask, a); }
    static D selectD(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
    static H truncD(D a) { return _mm_cvttpd_epi32(a); }
    static D toD(H a) { return _mm_cvtepi32_pd(a); }
    static D gatherD(const double* table, H i) {
        return _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si32(i)), table + _mm_extract_epi32(i, 1));
    }
    static T joinH(H lo, H hi) { return _mm_unpacklo_epi64(lo, hi); }

    static T zero() { return _mm_setzero_si128(); }
    static T splat16(int16_t v) { return _mm_set1_epi16(v); }
    static T splat32(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
    static T splat64(uint64_t v) { return _mm_set1_epi64x(static_cast<int64_t>(v)); }
    static T load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    static T and32(T a, T b) { return _mm_and_si128(a, b); }
    static T or32(T a, T b) { return _mm_or_si128(a, b); }
    static T add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T sub32(T a, T b) { return _mm_sub_epi32(a, b); }
    static T mul32(T a, T b) { return _mm_mullo_epi32(a, b); }
    template <int N>
    static T shr32(T a) {
        return _mm_srli_epi32(a, N);
    }
    template <int N>
    static T sar32(T a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static T shl32(T a) {
        return _mm_slli_epi32(a, N);
    }
    // Weights: every 32-bit lane within 0..65535, and the lanes as 16 bits and back.
    static bool all16Bit(T a) { return _mm_testz_si128(a, _mm_set1_epi32(int32_t(0xFFFF0000u))) != 0; }
    static void storeLow16(uint16_t* p, T a) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(a, a));
    }
    // The weights of four pixels in the 16-bit lanes of their bytes as unpackLo8 (pixels 0, 1)
    // and unpackHi8 (pixels 2, 3) spread them: three times each, then 0 for byte 3.
    static void weightLanes(const uint16_t* p, T& lo, T& hi) {
        const T w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        lo = _mm_shuffle_epi8(w, _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1));
        hi = _mm_shuffle_epi8(w, _mm_setr_epi8(4, 5, 4, 5, 4, 5, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1));
    }
    template <int N>
    static T sar16(T a) {
        return _mm_srai_epi16(a, N);
    }
    static T unpackLo8(T a, T z) { return _mm_unpacklo_epi8(a, z); }
    static T unpackHi8(T a, T z) { return _mm_unpackhi_epi8(a, z); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T mulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T mulHiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T subsU16(T a, T b) { return _mm_subs_epu16(a, b); }
    static T packus16(T a, T b) { return _mm_packus_epi16(a, b); }
};

const CShadeKernels kSse41{"sse4.1", &shadebody::lightRow<CVec128>, &shadebody::scaleRow<CVec128>,
                           &shadebody::lightWeightRow<CVec128>, &shadebody::lightRowWeighted<CVec128>};

} // namespace

const CShadeKernels& sse41ShadeKernelsUnchecked() {
    return kSse41;
}

} // namespace kel
