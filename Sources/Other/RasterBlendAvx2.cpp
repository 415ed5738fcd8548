// The 256-bit row blends; this unit is built with AVX2. The unpacks and the pack work within
// each 128-bit half, so the lanes come back in their own places.
#include "Other/RasterBlendBody.h"

#include <immintrin.h>

namespace kel {

namespace {

struct CVec256 {
    static constexpr int32_t kBytes = 32;
    using T = __m256i;
    static T zero() { return _mm256_setzero_si256(); }
    static T splat32(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
    static T splat16(int16_t v) { return _mm256_set1_epi16(v); }
    static T load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    static void store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    static T unpackLo(T a, T z) { return _mm256_unpacklo_epi8(a, z); }
    static T unpackHi(T a, T z) { return _mm256_unpackhi_epi8(a, z); }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T mulhrs(T a, T b) { return _mm256_mulhrs_epi16(a, b); }
    static T packus(T a, T b) { return _mm256_packus_epi16(a, b); }
};

const CBlendKernels kAvx2{"avx2", &blendbody::blendConst<CVec256>, &blendbody::blendRow<CVec256>};

} // namespace

const CBlendKernels& avx2BlendKernelsUnchecked() {
    return kAvx2;
}

} // namespace kel
