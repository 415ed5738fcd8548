// The framework's image resizer for interleaved 8-bit channels (1, 2 or 4 per pixel): a separable
// windowed-sinc filter, w(t) = sin(pi f t) sin(pi f t / radius) / t^2 with f = min(1, 1/step),
// kernels cached per 1/1000 of a pixel of phase, edges replicated, every channel filtered on its
// own (colour is not weighted by alpha). Scaled layer copies are its user. A context keeps its
// filters, scanlines and buffers between uses; one thread uses a context at a time (scaled copies
// take one from a shared pool). [any thread, not audio] for every function.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct CImageResampleParams {
    int32_t srcRowSize = 0; // bytes per source row; 0 = packed
    int32_t dstRowSize = 0; // 0 = packed
    // Source pixels per destination pixel; 0 = source size / destination size. A negative value
    // is the step with the start taken unchanged (else the start is moved to pixel centres).
    double stepX = 0;
    double stepY = 0;
    double startX = 0; // source position of destination pixel 0
    double startY = 0;
    double radius = 3.0;
};

// The kernels of one axis, keyed by (radius, step, channels).
class CResampleFilter {
public:
    static constexpr int32_t kPhaseCount = 1000;

    // Rebuilds when the key changed; returns whether it did.
    bool update(double radius, double step, int32_t channels);
    // The taps (tapCount values, each repeated per channel) of a sampling position's phase 0..1.
    const float* kernel(double phase);

    double frequency = 1;
    double freqA = 0;
    double freqB = 0;
    double halfWidth = 0;
    int32_t tapHalfCount = 0;
    int32_t tapCount = 0;
    int32_t kernelStride = 0;

private:
    double m_radius = -1;
    double m_step = -1;
    int32_t m_channels = 0;
    std::vector<float> m_storage; // (kPhaseCount + 1) kernels of kernelStride floats
    std::vector<uint8_t> m_made;
};

// The sampling positions of one axis, keyed by (source length, output count, start, step).
struct CResampleScanline {
    void update(CResampleFilter& filter, bool filterRebuilt, int32_t sourceLength, int32_t count,
                double start, double step);

    int32_t padBefore = 0;
    int32_t padAfter = 0;
    std::vector<const float*> kernels;
    std::vector<int32_t> firstTap; // source index of the first tap: floor(t) - n + 1

private:
    const CResampleFilter* m_filter = nullptr;
    int32_t m_length = -1;
    int32_t m_count = -1;
    double m_start = 0;
    double m_step = 0;
};

class CImageResampler {
public:
    // Fills the destination and returns its height; 0 without writing when a size is negative,
    // the destination is empty, a buffer is null, both are the same, or the radius is below 2. A
    // source of width or height 0 gives zeroed destination rows.
    int32_t resize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst, int32_t dstWidth,
                   int32_t dstHeight, int32_t channels, const CImageResampleParams* params);

    CImageResampler* next = nullptr; // link of the scaled copies' context pool

private:
    std::vector<float> m_rowBuffer;
    std::vector<float> m_accumulator;
    CResampleFilter m_verticalFilter;
    CResampleFilter m_horizontalFilter;
    CResampleScanline m_verticalScanline;
    CResampleScanline m_horizontalScanline;
};

} // namespace kel
