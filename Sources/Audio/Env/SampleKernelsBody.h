// The sample loops of SampleKernels.h written once against a small lane interface, with one lane
// type per register width: S1 (a plain double), V2 (SSE2), V4 (AVX2) and V8 (AVX-512 F/DQ/VL).
// Every lane operation is the one IEEE operation (or bit mask) the scalar rule names, so a loop
// gives the same bits at every width; only the number of samples per step differs. A unit includes
// this header with the instruction set of the widest type it instantiates; only code that checked
// the processor at start-up calls the wider units.
// [any thread] for every function here: loops over the caller's arrays, no state.
#pragma once

#include "Audio/Env/SampleKernels.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kel::samplekernels {

// A noise field as a value: field x 2^-57 - 2^-42, exact in a double at every width.
inline constexpr double kNoiseScale = 0x1p-57;
inline constexpr double kNoiseOffset = 0x1p-42;

// Field j of the noise words: the 16-bit fields of each word in order from the lowest.
inline uint32_t noiseField(const uint64_t* words, int32_t j) {
    return uint32_t(words[j >> 2] >> (16 * (j & 3))) & 0xFFFFu;
}

// One sample at a time: the rules themselves, and every width's tail.
struct S1 {
    double v;
    static constexpr int32_t kLanes = 1;
    using Stride = size_t;

    static Stride stride(size_t s) { return s; }
    static S1 splat(double x) { return {x}; }
    static S1 load(const double* p) { return {*p}; }
    static S1 load(const float* p) { return {double(*p)}; }
    static S1 load(const double* p, Stride) { return {*p}; }
    static S1 load(const float* p, Stride) { return {double(*p)}; }
    static S1 noise(const uint64_t* words, int32_t j) {
        return {double(noiseField(words, j)) * kNoiseScale - kNoiseOffset};
    }
    // The value when its magnitude is at most limit, else 0 (so 0 for NaN).
    S1 keptWithin(S1 limit) const { return {std::fabs(v) <= limit.v ? v : 0.0}; }
    void store(double* p) const { *p = v; }
    void store(double* p, Stride) const { *p = v; }
    // Narrowed to float, then 0 in place of a value that is not finite (narrowing can overflow).
    void storeNarrow(float* p) const {
        const float f = float(v);
        *p = std::fabs(f) <= FLT_MAX ? f : 0.0f;
    }
    void storeNarrow(float* p, Stride) const { storeNarrow(p); }
};
inline S1 operator+(S1 a, S1 b) {
    return {a.v + b.v};
}
inline S1 operator*(S1 a, S1 b) {
    return {a.v * b.v};
}

#if defined(__SSE2__)
// Two doubles in an SSE2 register, the baseline of every x86-64 processor.
struct V2 {
    __m128d v;
    static constexpr int32_t kLanes = 2;
    using Stride = size_t;

    static Stride stride(size_t s) { return s; }
    static V2 splat(double x) { return {_mm_set1_pd(x)}; }
    static V2 load(const double* p) { return {_mm_loadu_pd(p)}; }
    static V2 load(const float* p) {
        return {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))};
    }
    static V2 load(const double* p, Stride s) { return {_mm_set_pd(p[s], p[0])}; }
    static V2 load(const float* p, Stride s) { return {_mm_set_pd(double(p[s]), double(p[0]))}; }
    static V2 noise(const uint64_t* words, int32_t j) {
        int32_t bits;
        std::memcpy(&bits, reinterpret_cast<const unsigned char*>(words) + 2 * size_t(j), sizeof bits);
        const __m128i fields = _mm_unpacklo_epi16(_mm_cvtsi32_si128(bits), _mm_setzero_si128());
        return {_mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(fields), _mm_set1_pd(kNoiseScale)),
                           _mm_set1_pd(kNoiseOffset))};
    }
    V2 keptWithin(V2 limit) const {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
        return {_mm_and_pd(_mm_cmple_pd(magnitude, limit.v), v)};
    }
    void store(double* p) const { _mm_storeu_pd(p, v); }
    void store(double* p, Stride s) const {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + s, v);
    }
    static __m128 narrowFinite(__m128d x) {
        const __m128 f = _mm_cvtpd_ps(x);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), f);
        return _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)), f);
    }
    void storeNarrow(float* p) const { _mm_storel_pi(reinterpret_cast<__m64*>(p), narrowFinite(v)); }
    void storeNarrow(float* p, Stride s) const {
        const __m128 f = narrowFinite(v);
        p[0] = _mm_cvtss_f32(f);
        p[s] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
};
inline V2 operator+(V2 a, V2 b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline V2 operator*(V2 a, V2 b) {
    return {_mm_mul_pd(a.v, b.v)};
}
#endif

#if defined(__AVX2__)
// Four doubles in an AVX register; the integer step (fields widened) needs AVX2.
struct V4 {
    __m256d v;
    static constexpr int32_t kLanes = 4;
    using Stride = size_t;

    static Stride stride(size_t s) { return s; }
    static V4 splat(double x) { return {_mm256_set1_pd(x)}; }
    static V4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static V4 load(const float* p) { return {_mm256_cvtps_pd(_mm_loadu_ps(p))}; }
    // Strided lanes from single loads and stores: measured faster than gather instructions here.
    static V4 load(const double* p, Stride s) { return {_mm256_set_pd(p[3 * s], p[2 * s], p[s], p[0])}; }
    static V4 load(const float* p, Stride s) {
        return {_mm256_cvtps_pd(_mm_set_ps(p[3 * s], p[2 * s], p[s], p[0]))};
    }
    static V4 noise(const uint64_t* words, int32_t j) {
        const __m128i fields = _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(reinterpret_cast<const unsigned char*>(words) + 2 * size_t(j)));
        return {_mm256_sub_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu16_epi32(fields)), _mm256_set1_pd(kNoiseScale)),
            _mm256_set1_pd(kNoiseOffset))};
    }
    V4 keptWithin(V4 limit) const {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
        return {_mm256_and_pd(_mm256_cmp_pd(magnitude, limit.v, _CMP_LE_OQ), v)};
    }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
    void store(double* p, Stride s) const {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, v);
        for (int32_t k = 0; k < 4; ++k) p[size_t(k) * s] = lanes[k];
    }
    static __m128 narrowFinite(__m256d x) {
        const __m128 f = _mm256_cvtpd_ps(x);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), f);
        return _mm_and_ps(_mm_cmp_ps(magnitude, _mm_set1_ps(FLT_MAX), _CMP_LE_OQ), f);
    }
    void storeNarrow(float* p) const { _mm_storeu_ps(p, narrowFinite(v)); }
    void storeNarrow(float* p, Stride s) const {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, narrowFinite(v));
        for (int32_t k = 0; k < 4; ++k) p[size_t(k) * s] = lanes[k];
    }
};
inline V4 operator+(V4 a, V4 b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline V4 operator*(V4 a, V4 b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
#endif

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
// Eight doubles in an AVX-512 register; selections by mask registers.
struct V8 {
    // Every lane. The plain conversion intrinsics pass an undefined source register
    // that this compiler's uninitialised-use warning reports once inlined; the same instructions
    // under an all-lanes mask compile to the plain ones.
    static constexpr __mmask8 kAll = 0xff;

    __m512d v;
    static constexpr int32_t kLanes = 8;
    using Stride = size_t;

    static Stride stride(size_t s) { return s; }
    static V8 splat(double x) { return {_mm512_set1_pd(x)}; }
    static V8 load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static V8 load(const float* p) { return {_mm512_maskz_cvtps_pd(kAll, _mm256_loadu_ps(p))}; }
    // Strided lanes from single loads and stores: measured faster than gather and scatter
    // instructions here.
    static V8 load(const double* p, Stride s) {
        return {_mm512_set_pd(p[7 * s], p[6 * s], p[5 * s], p[4 * s], p[3 * s], p[2 * s], p[s], p[0])};
    }
    static V8 load(const float* p, Stride s) {
        return {_mm512_maskz_cvtps_pd(
            kAll, _mm256_set_ps(p[7 * s], p[6 * s], p[5 * s], p[4 * s], p[3 * s], p[2 * s], p[s], p[0]))};
    }
    static V8 noise(const uint64_t* words, int32_t j) {
        const __m128i fields = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(reinterpret_cast<const unsigned char*>(words) + 2 * size_t(j)));
        return {_mm512_sub_pd(_mm512_mul_pd(_mm512_maskz_cvtepi32_pd(kAll, _mm256_cvtepu16_epi32(fields)),
                                            _mm512_set1_pd(kNoiseScale)),
                              _mm512_set1_pd(kNoiseOffset))};
    }
    V8 keptWithin(V8 limit) const {
        const __m512d magnitude = _mm512_andnot_pd(_mm512_set1_pd(-0.0), v);
        return {_mm512_maskz_mov_pd(_mm512_cmp_pd_mask(magnitude, limit.v, _CMP_LE_OQ), v)};
    }
    void store(double* p) const { _mm512_storeu_pd(p, v); }
    void store(double* p, Stride s) const {
        alignas(64) double lanes[8];
        _mm512_store_pd(lanes, v);
        for (int32_t k = 0; k < 8; ++k) p[size_t(k) * s] = lanes[k];
    }
    static __m256 narrowFinite(__m512d x) {
        const __m256 f = _mm512_maskz_cvtpd_ps(kAll, x);
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), f);
        return _mm256_maskz_mov_ps(_mm256_cmp_ps_mask(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ), f);
    }
    void storeNarrow(float* p) const { _mm256_storeu_ps(p, narrowFinite(v)); }
    void storeNarrow(float* p, Stride s) const {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, narrowFinite(v));
        for (int32_t k = 0; k < 8; ++k) p[size_t(k) * s] = lanes[k];
    }
};
inline V8 operator+(V8 a, V8 b) {
    return {_mm512_add_pd(a.v, b.v)};
}
inline V8 operator*(V8 a, V8 b) {
    return {_mm512_mul_pd(a.v, b.v)};
}
#endif

// --- The loops ---------------------------------------------------------------------------------------

// Samples begin..end-1 (a multiple of V's lanes apart) of an input job: widened, kept within the
// limit when checked, the noise added when asked.
template <class V, class T, bool kStrided, bool kCheck, bool kNoise>
inline void inputSteps(const CSampleInJob& job, int32_t begin, int32_t end) {
    // Every field in a local: a store through the destination could alias the job, so reading
    // the job inside the loop would reload it after every store.
    const T* src = static_cast<const T*>(job.source);
    double* dst = job.destination;
    const uint64_t* words = job.noiseWords;
    const size_t step = job.stride;
    const V limit = V::splat(job.limit);
    const typename V::Stride stride = V::stride(step);
    for (int32_t j = begin; j < end; j += V::kLanes) {
        V x;
        if constexpr (kStrided)
            x = V::load(src + size_t(j) * step, stride);
        else
            x = V::load(src + j);
        if constexpr (kCheck) x = x.keptWithin(limit);
        if constexpr (kNoise) x = x + V::noise(words, j);
        x.store(dst + j);
    }
}

template <class V, class T, bool kStrided, bool kCheck, bool kNoise>
inline void inputRun(const CSampleInJob& job) {
    const int32_t whole = job.count - job.count % V::kLanes;
    inputSteps<V, T, kStrided, kCheck, kNoise>(job, 0, whole);
    inputSteps<S1, T, kStrided, kCheck, kNoise>(job, whole, job.count);
}

template <class V, class T, bool kStrided>
inline void inputOf(const CSampleInJob& job) {
    if (job.check)
        job.noiseWords ? inputRun<V, T, kStrided, true, true>(job)
                       : inputRun<V, T, kStrided, true, false>(job);
    else
        job.noiseWords ? inputRun<V, T, kStrided, false, true>(job)
                       : inputRun<V, T, kStrided, false, false>(job);
}

template <class V>
inline void noiseRun(const CSampleInJob& job) {
    const int32_t whole = job.count - job.count % V::kLanes;
    int32_t j = 0;
    for (; j < whole; j += V::kLanes) V::noise(job.noiseWords, j).store(job.destination + j);
    for (; j < job.count; ++j) S1::noise(job.noiseWords, j).store(job.destination + j);
}

// One input job at width V.
template <class V>
inline void runSampleIn(const CSampleInJob& job) {
    if (job.count <= 0) return;
    if (!job.source) {
        if (job.noiseWords) noiseRun<V>(job);
        return;
    }
    if (job.isDouble)
        job.stride == 1 ? inputOf<V, double, false>(job) : inputOf<V, double, true>(job);
    else
        job.stride == 1 ? inputOf<V, float, false>(job) : inputOf<V, float, true>(job);
}

template <class V, class T, bool kStrided, bool kGains>
inline void outputSteps(const CSampleOutJob& job, int32_t begin, int32_t end) {
    T* dst = static_cast<T*>(job.destination);
    const double* src = job.source;
    const double* gains = job.gains;
    const size_t step = job.stride;
    const typename V::Stride stride = V::stride(step);
    const V largest = V::splat(DBL_MAX);
    for (int32_t j = begin; j < end; j += V::kLanes) {
        V x = V::load(src + j);
        if constexpr (kGains) x = x * V::load(gains + j);
        if constexpr (sizeof(T) == sizeof(float)) {
            if constexpr (kStrided)
                x.storeNarrow(dst + size_t(j) * step, stride);
            else
                x.storeNarrow(dst + j);
        } else {
            x = x.keptWithin(largest);
            if constexpr (kStrided)
                x.store(dst + size_t(j) * step, stride);
            else
                x.store(dst + j);
        }
    }
}

template <class V, class T, bool kStrided, bool kGains>
inline void outputRun(const CSampleOutJob& job) {
    const int32_t whole = job.count - job.count % V::kLanes;
    outputSteps<V, T, kStrided, kGains>(job, 0, whole);
    outputSteps<S1, T, kStrided, kGains>(job, whole, job.count);
}

template <class V, class T>
inline void outputOf(const CSampleOutJob& job) {
    if (job.stride == 1)
        job.gains ? outputRun<V, T, false, true>(job) : outputRun<V, T, false, false>(job);
    else
        job.gains ? outputRun<V, T, true, true>(job) : outputRun<V, T, true, false>(job);
}

// One output job at width V.
template <class V>
inline void runSampleOut(const CSampleOutJob& job) {
    if (job.count <= 0) return;
    if (job.isDouble)
        outputOf<V, double>(job);
    else
        outputOf<V, float>(job);
}

} // namespace kel::samplekernels
