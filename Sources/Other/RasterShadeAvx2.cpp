// The 256-bit shading rows: eight pixels per step, four doubles per lane operation. This unit is
// built with AVX2 and without FMA. The byte unpacks and the pack work within each 128-bit half,
// so the lanes come back in their own places.
#include "Other/RasterShadeBody.h"

#include <immintrin.h>

namespace kel {

namespace {

struct CVec256 {
    static constexpr int32_t kBytes = 32;
    static constexpr int32_t kPixels = 8;
    using T = __m256i;
    using D = __m256d;
    using H = __m128i;

    static D splatD(double v) { return _mm256_set1_pd(v); }
    static D rampD() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
    static D addD(D a, D b) { return _mm256_add_pd(a, b); }
    static D subD(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static D lessD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static D andD(D mask, D a) { return _mm256_and_pd(mask, a); }
    static D selectD(D mask, D a, D b) { return _mm256_blendv_pd(b, a, mask); }
    static H truncD(D a) { return _mm256_cvttpd_epi32(a); }
    static D toD(H a) { return _mm256_cvtepi32_pd(a); }
    static D gatherD(const double* table, H i) {
        // The masked form with every lane set: the plain one leaves its source undefined.
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, i, all, 8);
    }
    static T joinH(H lo, H hi) { return _mm256_set_m128i(hi, lo); }

    static T zero() { return _mm256_setzero_si256(); }
    static T splat16(int16_t v) { return _mm256_set1_epi16(v); }
    static T splat32(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
    static T splat64(uint64_t v) { return _mm256_set1_epi64x(static_cast<int64_t>(v)); }
    static T load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    static void store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    static T and32(T a, T b) { return _mm256_and_si256(a, b); }
    static T or32(T a, T b) { return _mm256_or_si256(a, b); }
    static T add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T sub32(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T mul32(T a, T b) { return _mm256_mullo_epi32(a, b); }
    template <int N>
    static T shr32(T a) {
        return _mm256_srli_epi32(a, N);
    }
    template <int N>
    static T sar32(T a) {
        return _mm256_srai_epi32(a, N);
    }
    template <int N>
    static T shl32(T a) {
        return _mm256_slli_epi32(a, N);
    }
    // Weights: every 32-bit lane within 0..65535, and the lanes as 16 bits and back.
    static bool all16Bit(T a) { return _mm256_testz_si256(a, _mm256_set1_epi32(int32_t(0xFFFF0000u))) != 0; }
    static void storeLow16(uint16_t* p, T a) {
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
    }
    // The weights of eight pixels in the 16-bit lanes of their bytes as unpackLo8 (pixels 0, 1 |
    // 4, 5) and unpackHi8 (pixels 2, 3 | 6, 7) spread them: three times each, then 0 for byte 3.
    static void weightLanes(const uint16_t* p, T& lo, T& hi) {
        const T w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        lo = _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1, 8, 9,
                                                     8, 9, 8, 9, -1, -1, 10, 11, 10, 11, 10, 11, -1, -1));
        hi = _mm256_shuffle_epi8(w,
                                 _mm256_setr_epi8(4, 5, 4, 5, 4, 5, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1, 12, 13,
                                                  12, 13, 12, 13, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1));
    }
    template <int N>
    static T sar16(T a) {
        return _mm256_srai_epi16(a, N);
    }
    static T unpackLo8(T a, T z) { return _mm256_unpacklo_epi8(a, z); }
    static T unpackHi8(T a, T z) { return _mm256_unpackhi_epi8(a, z); }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T mulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T mulHiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T subsU16(T a, T b) { return _mm256_subs_epu16(a, b); }
    static T packus16(T a, T b) { return _mm256_packus_epi16(a, b); }
};

const CShadeKernels kAvx2{"avx2", &shadebody::lightRow<CVec256>, &shadebody::scaleRow<CVec256>,
                          &shadebody::lightWeightRow<CVec256>, &shadebody::lightRowWeighted<CVec256>};

} // namespace

const CShadeKernels& avx2ShadeKernelsUnchecked() {
    return kAvx2;
}

} // namespace kel
