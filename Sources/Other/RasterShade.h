// Row kernels of the decorative overlays that change what is already painted instead of painting
// over it: the radial light (each pixel moves toward a light colour by a weight read from a
// falloff table with linear interpolation) and the brightness scale (each colour byte multiplied
// by a 16.16 factor, capped at 255). A scalar kernel is the reference; the vector kernels share
// one body (Other/RasterShadeBody.h) and give the same bytes for every input, so a picture does
// not depend on the processor. The kernel set is chosen once from the processor's features.
// [any thread] for every function: no allocation, no lock.
#pragma once

#include <cstdint>

namespace kel {

// One row of the radial light. Pixel j of the row lies at window column firstX + j; its weight
// is W = integer part of w, with s = ((x - centerX)² + dy2) * k, i = integer part of s and
// w = table[100] when s is not below 100 (NaN included), else table[i] + (table[i + 1] -
// table[i]) * (s - i). Bytes 0, 1 and 2 become b + (((t - b) * W) >> 15) (arithmetic shift,
// kept in 8 bits), t the light's byte; byte 3 is unchanged.
struct CLightRow {
    const double* table = nullptr; // 101 entries
    double centerX = 0.0;          // window pixels
    double dy2 = 0.0;              // squared vertical distance of the row from the centre
    double k = 0.0;                // squared distance to table position
    uint32_t light = 0;            // bytes 0..2 (memory order) are the light colour
};

struct CShadeKernels {
    const char* name;
    // Lights count pixels at dst, the first at window column firstX.
    void (*lightRow)(uint8_t* dst, int32_t count, int32_t firstX, const CLightRow& row);
    // Bytes 0, 1 and 2 of count pixels become min(255, (byte * factor) >> 16); byte 3 is
    // unchanged. factor is not negative.
    void (*scaleRow)(uint8_t* dst, int32_t count, int64_t factor);
    // The weights W that lightRow works out for count pixels from window column firstX, into
    // out; false (out then unspecified) when one of them lies outside 0..65535.
    bool (*lightWeightRow)(uint16_t* out, int32_t count, int32_t firstX, const CLightRow& row);
    // Lights count pixels at dst by the given weights: the bytes lightRow gives where it works
    // out these weights. light as in CLightRow.
    void (*lightRowWeighted)(uint8_t* dst, int32_t count, const uint16_t* weights, uint32_t light);
};

// The kernels the drawing code uses: the widest this processor runs.
const CShadeKernels& shadeKernels();
// Each set on its own, for tests and benchmarks; the vector ones are null when the processor
// lacks their features.
const CShadeKernels& scalarShadeKernels();
const CShadeKernels* sse41ShadeKernels();
const CShadeKernels* avx2ShadeKernels();

} // namespace kel
