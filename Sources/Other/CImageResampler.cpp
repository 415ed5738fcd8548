/*
 * Resizing runs in two stages. First the filters and scanlines are brought up to date, which costs
 * almost nothing when sizes, steps and radius repeat. Then each destination row is made by summing
 * weighted source rows into a float accumulator, padding that row at both ends and filtering it
 * horizontally into bytes. Values stay in float between the passes, so rounding happens once.
 * Scanlines hold pointers into a filter's kernel storage, so the filter must be updated before the
 * scanline that uses it, and its rebuild result passed on.
 */
#include "Other/CImageResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

namespace {
constexpr double kPi = 3.14159265358979323846;

// acc[i] += w * s[i] over a row of bytes, sixteen at a time.
void accumulateRow(float* acc, const uint8_t* s, int32_t count, float w) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 wv = _mm_set1_ps(w);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        // Zero-extension keeps the bytes unsigned, so the signed 32-bit conversion to float below
        // sees 0..255.
        const __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                              _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
        for (int32_t k = 0; k < 4; ++k) {
            float* a = acc + i + 4 * k;
            _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(wv, _mm_cvtepi32_ps(q[k]))));
        }
    }
#endif
    // Takes the last count % 16 values, or the whole row where SSE2 is not compiled in.
    for (; i < count; ++i) acc[i] += w * float(s[i]);
}

// The horizontal pass for C channels: one destination row from the padded float row.
template <int C>
void horizontalPass(uint8_t* d, const float* row, int32_t dstWidth, int32_t taps, int32_t padBefore,
                    const CResampleScanline& scan) {
    for (int32_t x = 0; x < dstWidth; ++x) {
        const float* hk = scan.kernels[size_t(x)];
        // The left padding shifts source indices so that the lowest tap cannot fall before the
        // buffer: with firstTap -3 and padBefore 3, v starts at row[0].
        const float* v = row + (scan.firstTap[size_t(x)] + padBefore) * C;
        float sum[C] = {};
        for (int32_t j = 0; j < taps; ++j)
            for (int32_t c = 0; c < C; ++c) sum[c] += hk[j * C + c] * v[j * C + c];
        for (int32_t c = 0; c < C; ++c) {
            // The kernel has negative lobes, so sums overshoot near sharp edges. Without the clamp
            // a result of -4 or 260 would wrap in the byte conversion.
            const float f = std::clamp(sum[c], 0.0f, 255.0f);
            d[x * C + c] = uint8_t(std::lrintf(f));
        }
    }
}
} // namespace

// A true result means the storage was reassigned, so kernel pointers handed out earlier are stale
// and scanlines must fetch them again.
bool CResampleFilter::update(double radius, double step, int32_t channels) {
    if (radius == m_radius && step == m_step && channels == m_channels) return false;
    m_radius = radius;
    m_step = step;
    m_channels = channels;
    // Enlarging keeps the full frequency; reducing lowers it and widens the kernel to match. With
    // radius 3 and step 2, frequency is 0.5, halfWidth 6 and tapCount 12.
    frequency = step <= 1 ? 1.0 : 1.0 / step;
    freqA = kPi * frequency;
    freqB = kPi * frequency / radius;
    halfWidth = radius / frequency;
    tapHalfCount = int32_t(std::ceil(halfWidth));
    tapCount = 2 * tapHalfCount;
    // Rounds up to a multiple of 4 floats: 6 taps of 1 channel take 8, 6 taps of 2 channels take
    // 12.
    kernelStride = (tapCount * channels + 3) & ~3;
    m_storage.assign(size_t(kPhaseCount + 1) * kernelStride, 0.0f);
    m_made.assign(kPhaseCount + 1, 0);
    return true;
}

// Kernels are computed on first use and stay at a fixed place in m_storage, so the returned
// pointer holds until update rebuilds the filter.
const float* CResampleFilter::kernel(double phase) {
    int32_t q = int32_t(phase * kPhaseCount + 0.5);
    // Phase 0.9996 rounds to slot 1000, which is why there is one slot more than kPhaseCount.
    // Wrapping it to slot 0 would shift the sample by a whole pixel.
    q = std::clamp(q, 0, kPhaseCount);
    float* k = m_storage.data() + size_t(q) * kernelStride;
    if (m_made[q]) return k;
    // Tap j lies at t = j - n + 1 - phase from the sampling position, matching firstTap in the
    // scanline. For n = 3 and phase 0.75, t runs from -2.75 to 2.25.
    const double x = 1.0 - double(q) / kPhaseCount;
    const int32_t n = tapHalfCount;
    std::vector<double> weights(static_cast<size_t>(tapCount));
    double sum = 0;
    for (int32_t j = 0; j < tapCount; ++j) {
        const double t = j - n + x;
        double w;
        // At t = 0 the formula is 0/0; its limit is freqA * freqB.
        if (std::fabs(t) < 2.3e-13)
            w = freqA * freqB;
        else
            w = std::sin(freqA * t) * std::sin(freqB * t) / (t * t);
        // Since n is halfWidth rounded up, only the two outermost taps can lie outside the window.
        // With halfWidth 4.5 and n = 5, a first tap at -4.75 is dropped.
        if ((j == 0 && t < -halfWidth) || (j == tapCount - 1 && t > halfWidth)) w = 0;
        weights[j] = double(float(w));
        sum += weights[j];
    }
    for (int32_t j = 0; j < tapCount; ++j) {
        // Dividing by the sum makes the weights add up to 1, so flat areas keep their value.
        const float w = float(weights[j] / sum);
        for (int32_t c = 0; c < m_channels; ++c) k[j * m_channels + c] = w;
    }
    m_made[q] = 1;
    return k;
}

void CResampleScanline::update(CResampleFilter& filter, bool filterRebuilt, int32_t sourceLength,
                               int32_t count, double start, double step) {
    // The filter's address is part of the key because the horizontal axis may switch between the
    // two filters from one call to the next.
    if (!filterRebuilt && &filter == m_filter && sourceLength == m_length && count == m_count &&
        start == m_start && step == m_step)
        return;
    m_filter = &filter;
    m_length = sourceLength;
    m_count = count;
    m_start = start;
    m_step = step;
    const int32_t n = filter.tapHalfCount;
    kernels.resize(size_t(count));
    firstTap.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const double t = start + i * step;
        const double f = std::floor(t);
        kernels[size_t(i)] = filter.kernel(t - f);
        firstTap[size_t(i)] = int32_t(f) - n + 1;
    }
    // Steps are positive here, so the first position decides the left padding and the last one the
    // right. For 4 pixels enlarged to 8 with radius 3, positions run from -0.25 to 3.25 and both
    // paddings are 3.
    padBefore = std::max(0, n - int32_t(std::floor(start)) - 1);
    padAfter = std::max(0, n + int32_t(std::floor(start + (count - 1) * step)) - sourceLength + 1);
}

int32_t CImageResampler::resize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                                int32_t dstWidth, int32_t dstHeight, int32_t channels,
                                const CImageResampleParams* params) {
    const CImageResampleParams defaults;
    const CImageResampleParams& p = params ? *params : defaults;
    if (srcWidth < 0 || srcHeight < 0 || dstWidth <= 0 || dstHeight <= 0 || !src || !dst || src == dst ||
        p.radius < 2 || (channels != 1 && channels != 2 && channels != 4))
        return 0;
    const int64_t dstRow = p.dstRowSize > 0 ? p.dstRowSize : int64_t(dstWidth) * channels;
    if (srcWidth == 0 || srcHeight == 0) {
        for (int32_t y = 0; y < dstHeight; ++y) std::memset(dst + y * dstRow, 0, size_t(dstWidth) * channels);
        return dstHeight;
    }
    const int64_t srcRow = p.srcRowSize > 0 ? p.srcRowSize : int64_t(srcWidth) * channels;

    double stepX, stepY, startX, startY;
    // By default pixel centres are aligned: 100 pixels reduced to 50 give step 2 and start 0.5,
    // midway between source pixels 0 and 1. A given step of -2 also yields step 2, but leaves
    // start as passed.
    auto axis = [](double given, double start, int32_t srcLen, int32_t dstLen, double& step, double& s0) {
        if (given < 0) {
            step = -given;
            s0 = start;
        } else {
            step = given != 0 ? given : double(srcLen) / double(dstLen);
            s0 = start - 0.5 + step / 2;
        }
    };
    axis(p.stepX, p.startX, srcWidth, dstWidth, stepX, startX);
    axis(p.stepY, p.startY, srcHeight, dstHeight, stepY, startY);

    const bool vRebuilt = m_verticalFilter.update(p.radius, stepY, channels);
    CResampleFilter* hFilter = &m_verticalFilter;
    bool hRebuilt = vRebuilt;
    // Equal steps need identical kernels, so both axes then share the vertical filter.
    if (stepX != stepY) {
        hFilter = &m_horizontalFilter;
        hRebuilt = m_horizontalFilter.update(p.radius, stepX, channels);
    }
    m_verticalScanline.update(m_verticalFilter, vRebuilt, srcHeight, dstHeight, startY, stepY);
    m_horizontalScanline.update(*hFilter, hRebuilt, srcWidth, dstWidth, startX, stepX);

    const int32_t C = channels;
    const int32_t padBefore = m_horizontalScanline.padBefore;
    const int32_t padAfter = m_horizontalScanline.padAfter;
    const int32_t paddedWidth = padBefore + srcWidth + padAfter;
    m_rowBuffer.resize(size_t(paddedWidth) * C + 16);
    m_accumulator.resize(size_t(srcWidth) * C + 16);
    const int32_t vTaps = m_verticalFilter.tapCount;
    const int32_t hTaps = hFilter->tapCount;
    const int32_t rowValues = srcWidth * C;

    for (int32_t y = 0; y < dstHeight; ++y) {
        // Vertical pass: one tap row at a time over the whole row, so the inner loop vectorises.
        float* acc = m_accumulator.data();
        std::fill(acc, acc + rowValues, 0.0f);
        const float* vk = m_verticalScanline.kernels[size_t(y)];
        const int32_t first = m_verticalScanline.firstTap[size_t(y)];
        for (int32_t j = 0; j < vTaps; ++j) {
            // Each weight is repeated per channel, so the first copy serves the whole row.
            const float w = vk[j * C];
            if (w == 0.0f) continue;
            // Clamping repeats the edge rows, so the vertical pass needs no padding.
            const int32_t r = std::clamp(first + j, 0, srcHeight - 1);
            accumulateRow(acc, src + r * srcRow, rowValues, w);
        }
        float* row = m_rowBuffer.data();
        std::memcpy(row + padBefore * C, acc, sizeof(float) * size_t(rowValues));
        // The horizontal pass does not clamp its indices; these copies of the first and last pixel
        // replicate the edges instead.
        for (int32_t i = 0; i < padBefore; ++i)
            for (int32_t c = 0; c < C; ++c) row[i * C + c] = acc[c];
        for (int32_t i = 0; i < padAfter; ++i)
            for (int32_t c = 0; c < C; ++c) row[(padBefore + srcWidth + i) * C + c] = acc[rowValues - C + c];

        // Horizontal pass.
        uint8_t* d = dst + y * dstRow;
        if (C == 1)
            horizontalPass<1>(d, row, dstWidth, hTaps, padBefore, m_horizontalScanline);
        else if (C == 2)
            horizontalPass<2>(d, row, dstWidth, hTaps, padBefore, m_horizontalScanline);
        else
            horizontalPass<4>(d, row, dstWidth, hTaps, padBefore, m_horizontalScanline);
    }
    return dstHeight;
}

} // namespace kel
