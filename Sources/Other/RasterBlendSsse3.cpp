// The 128-bit row blends; this unit is built with SSSE3 for the rounding multiply-high
// (pmulhrsw computes (x*y + 16384) >> 15 per 16-bit lane: the scalar formula exactly).
#include "Other/RasterBlendBody.h"

#include <tmmintrin.h>

namespace kel {

namespace {

struct CVec128 {
    static constexpr int32_t kBytes = 16;
    using T = __m128i;
    static T zero() { return _mm_setzero_si128(); }
    static T splat32(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
    static T splat16(int16_t v) { return _mm_set1_epi16(v); }
    static T load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    static T unpackLo(T a, T z) { return _mm_unpacklo_epi8(a, z); }
    static T unpackHi(T a, T z) { return _mm_unpackhi_epi8(a, z); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T mulhrs(T a, T b) { return _mm_mulhrs_epi16(a, b); }
    static T packus(T a, T b) { return _mm_packus_epi16(a, b); }
};

const CBlendKernels kSsse3{"ssse3", &blendbody::blendConst<CVec128>, &blendbody::blendRow<CVec128>};

} // namespace

const CBlendKernels& ssse3BlendKernelsUnchecked() {
    return kSsse3;
}

} // namespace kel
