// Run-length blits of prepared image layers. The span table mixes blends on purpose: coverage and
// the repeated translucent runs of one- and two-byte layers use the floor blend on the colour bytes
// only (d + floor((v - d) f), byte 3 kept), the other translucent cases the rounding blend on all
// four bytes (Other/RasterBlend.h). Every stored pattern depends on it, so each cell is kept
// exactly as it is.
#include "Core/Base/ByteOrder.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Other/RasterBlend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel {

namespace {

using SpanFn = void (*)(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t* ramp);

// d + floor((v - d) * f) with f = m / 2^shift, on bytes 0..2.
inline void floorBlend3(uint8_t* d, const uint8_t* v, int32_t m, int32_t shift) {
    // A negative difference is shifted with floor, so darkening goes slightly further than
    // brightening: at m = 255 and shift 8, d = 0 towards v = 255 stops at 254, while d = 255
    // towards v = 0 reaches 0.
    for (int32_t b = 0; b < 3; ++b) d[b] = uint8_t(d[b] + (((v[b] - d[b]) * m) >> shift));
}
inline void blend4(uint8_t* d, const uint8_t* v, int32_t a) {
    for (int32_t b = 0; b < 4; ++b) d[b] = blendByte(v[b], d[b], a);
}
inline void fill4(uint8_t* d, const uint8_t* v, int32_t n) {
    uint32_t word;
    std::memcpy(&word, v, 4);
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i w4 = _mm_set1_epi32(int32_t(word));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), w4);
#endif
    for (; i < n; ++i) std::memcpy(d + 4 * i, &word, 4);
}

// floorBlend3 of one colour v at m = alpha (shift 15) over n pixels. In 16-bit lanes the floor of
// (v - d) * alpha / 2^15 is the high half of (2 (v - d)) * alpha, exactly; byte 3's multiplier is
// 0, so it stays.
inline void floorBlendConst(uint8_t* d, const uint8_t* v, int32_t n, int32_t alpha) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // alpha has to stay below 32768, which a signed 16-bit lane would turn into -32768;
    // translucent records keep it below kStoreAlpha. _mm_set_epi16 lists lanes from high to low,
    // so the zeros fall on lanes 7 and 3, byte 3 of each pixel.
    const __m128i a = _mm_set_epi16(0, int16_t(alpha), int16_t(alpha), int16_t(alpha), 0, int16_t(alpha),
                                    int16_t(alpha), int16_t(alpha));
    const __m128i src =
        _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 |
                                                 uint32_t(v[3]) << 24)),
                          zero);
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
        const __m128i dd = _mm_loadu_si128(p);
        __m128i lo = _mm_unpacklo_epi8(dd, zero), hi = _mm_unpackhi_epi8(dd, zero);
        // With d = 100, v = 200 and alpha = 16384 the doubled difference is 200, and 200 * 16384 /
        // 65536 adds 50, giving 150. Results lie between d and v, so the saturating pack below
        // changes nothing.
        lo = _mm_add_epi16(lo, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(src, lo), 1), a));
        hi = _mm_add_epi16(hi, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(src, hi), 1), a));
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) floorBlend3(d + 4 * i, v, alpha, 15);
}

// Kind 0 runs leave the pixels as they are; the draw loop still moves d past them.
void spanNothing(uint8_t*, const uint8_t*, int32_t, int32_t, const uint8_t*) {}

// Format 1: one coverage byte per translucent pixel, colour ramp entry 255.
void f1CoverOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t* ramp) {
    for (int32_t i = 0; i < n; ++i) floorBlend3(d + 4 * i, ramp + 4 * 255, s[i], 8);
}
void f1CoverTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t* ramp) {
    // Coverage counts in 2^8 and alpha in 2^15, so one shift by 23 divides by both and floors
    // once. Two separate shifts would floor twice and could give another byte.
    for (int32_t i = 0; i < n; ++i) floorBlend3(d + 4 * i, ramp + 4 * 255, s[i] * alpha, 23);
}
void f1SolidOpaque(uint8_t* d, const uint8_t*, int32_t n, int32_t, const uint8_t* ramp) {
    fill4(d, ramp + 4 * 255, n);
}
void f1SolidTrans(uint8_t* d, const uint8_t*, int32_t n, int32_t alpha, const uint8_t* ramp) {
    floorBlendConst(d, ramp + 4 * 255, n, alpha);
}

// Format 2: ramp level (and coverage for translucent pixels).
void f2CoverOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t* ramp) {
    for (int32_t i = 0; i < n; ++i) floorBlend3(d + 4 * i, ramp + 4 * s[2 * i], s[2 * i + 1], 8);
}
void f2CoverTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t* ramp) {
    // Dropping eight bits keeps coverage * a8 on the scale of alpha: alpha 16384 gives 64, and
    // coverage 255 then gives 16320. An alpha below 256 gives weight 0.
    const int32_t a8 = alpha >> 8;
    for (int32_t i = 0; i < n; ++i) blend4(d + 4 * i, ramp + 4 * s[2 * i], s[2 * i + 1] * a8);
}
void f2LevelsOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t* ramp) {
    using Word = uint32_t __attribute__((may_alias));
    const Word* r = reinterpret_cast<const Word*>(ramp);
    int32_t i = 0;
#if defined(__SSE2__)
    // Four look-ups, one 16-byte store.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                         _mm_set_epi32(int32_t(r[s[i + 3]]), int32_t(r[s[i + 2]]), int32_t(r[s[i + 1]]),
                                       int32_t(r[s[i]])));
#endif
    for (; i < n; ++i) std::memcpy(d + 4 * i, ramp + 4 * s[i], 4);
}
// The ramp colours are looked up into a small block first, so the vector row blend does the
// arithmetic.
void f2LevelsTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t* ramp) {
    // Room for 64 pixels, so longer runs are cut: 150 pixels go through as 64, 64 and 22.
    alignas(16) uint8_t colours[4 * 64];
    const CBlendKernels& k = blendKernels();
    while (n > 0) {
        const int32_t m = n < 64 ? n : 64;
        f2LevelsOpaque(colours, s, m, 0, ramp);
        k.blendRow(d, colours, m, alpha);
        d += 4 * m;
        s += m;
        n -= m;
    }
}
void f2RepeatOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t* ramp) {
    fill4(d, ramp + 4 * s[0], n);
}
void f2RepeatTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t* ramp) {
    floorBlendConst(d, ramp + 4 * s[0], n, alpha);
}

// Format 4: red, green, blue and coverage (255 on opaque pixels).
void f4CoverOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t*) {
    for (int32_t i = 0; i < n; ++i) blend4(d + 4 * i, s + 4 * i, s[4 * i + 3] * 128);
}
void f4CoverTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t*) {
    const int32_t a8 = alpha >> 8;
    for (int32_t i = 0; i < n; ++i) blend4(d + 4 * i, s + 4 * i, s[4 * i + 3] * a8);
}
void f4PixelsOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t*) {
    std::memcpy(d, s, size_t(n) * 4);
}
void f4PixelsTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t*) {
    blendKernels().blendRow(d, s, n, alpha);
}
void f4RepeatOpaque(uint8_t* d, const uint8_t* s, int32_t n, int32_t, const uint8_t*) {
    // The fourth stored byte is ignored here and 255 written instead, whereas f4RepeatTrans blends
    // with the stored one.
    const uint8_t v[4] = {s[0], s[1], s[2], 255};
    fill4(d, v, n);
}
void f4RepeatTrans(uint8_t* d, const uint8_t* s, int32_t n, int32_t alpha, const uint8_t*) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    blendKernels().blendConst(d, n, v, alpha);
}

// [format index][translucent][kind]
const SpanFn kSpans[3][2][4] = {
    {{spanNothing, f1CoverOpaque, f1SolidOpaque, f1SolidOpaque},
     {spanNothing, f1CoverTrans, f1SolidTrans, f1SolidTrans}},
    {{spanNothing, f2CoverOpaque, f2LevelsOpaque, f2RepeatOpaque},
     {spanNothing, f2CoverTrans, f2LevelsTrans, f2RepeatTrans}},
    {{spanNothing, f4CoverOpaque, f4PixelsOpaque, f4RepeatOpaque},
     {spanNothing, f4CoverTrans, f4PixelsTrans, f4RepeatTrans}},
};

// A ramp of white for one- and two-byte layers prepared without a built colour.
const uint8_t* whiteRamp() {
    // A function-local static is initialised once even when several threads arrive together, so
    // render workers can share this table.
    static const struct CWhite {
        uint8_t bytes[1024];
        CWhite() { std::memset(bytes, 255, sizeof bytes); }
    } white;
    return white.bytes;
}

} // namespace

void CPreparedImage::setup(const CImageLayer* l, const CColor* color, bool ignoreColorOpacity,
                           double opacity) {
    if (!ignoreColorOpacity && color) opacity *= color->opacity;
    // Cleared before the early returns, so a reused record draws nothing when setup stops short,
    // whatever its other fields still hold.
    alpha = 0;
    translucent = false;
    // The negated comparison also stops a NaN opacity.
    if (!(opacity >= 0.005) || !l) return;
    width = l->width;
    height = l->height;
    offsetX = l->offsetX;
    offsetY = l->offsetY;
    if (width == 0 || height == 0) return;
    format = l->bytesPerPixel;
    ramp = color ? color->ramp : nullptr;
    layer = l;
    // An opacity of 0.5 gives 16384, and the lowest accepted one, 0.005, gives 164. From
    // kStoreAlpha upwards the opaque spans run, and these ignore alpha, so a value above 32768 is
    // not used as a weight.
    alpha = roundHalfAway(opacity * 32768);
    translucent = alpha < CLinearBitmap::kStoreAlpha;
}

// Clips the image to the rectangle, then decodes each row that has data from its first run, since
// a run's position follows from the lengths before it. The visible piece of a run goes to the
// kSpans function for its format, translucency and kind.
void CLinearBitmap::drawPreparedImage(const CPreparedImage& image, int32_t x, int32_t y,
                                      const CRasterRect& clip) {
    if (image.alpha < 1 || !image.layer || !image.layer->isEncoded) return;
    const int32_t ox = x + image.offsetX;
    const int32_t oy = y + image.offsetY;
    const int32_t left = clip.x > ox ? clip.x : ox;
    const int32_t right = ox + image.width < clip.x + clip.width ? ox + image.width : clip.x + clip.width;
    if (left >= right) return;
    const int32_t top = clip.y > oy ? clip.y : oy;
    const int32_t bottom =
        oy + image.height < clip.y + clip.height ? oy + image.height : clip.y + clip.height;
    if (top >= bottom) return;

    const int32_t format = image.format;
    const int32_t fi = format == 1 ? 0 : format == 2 ? 1 : 2;
    const SpanFn* spans = kSpans[fi][image.translucent ? 1 : 0];
    const int32_t w = format == 1 ? 0 : format == 2 ? 1 : 4;
    // Data bytes behind a run header: perPixel for each pixel, once for the whole run. In format
    // 2, five pixels take 10 bytes as coverage, 5 as levels and 1 as a repeat; in format 1 kinds 2
    // and 3 take none.
    const int32_t perPixel[4] = {0, format, w, 0};
    const int32_t once[4] = {0, 0, 0, w};
    const uint8_t* ramp = image.ramp ? image.ramp : whiteRamp();
    const int32_t alpha = image.alpha;
    const uint8_t* block = image.layer->pixelData();

    for (int32_t row = top - oy; row < bottom - oy; ++row) {
        // After two leading bytes the block holds one little-endian 32-bit offset per row, counted
        // from the block's start; 0 marks a row without runs.
        const int32_t offset = int32_t(loadLE32(block + 2 + 4 * row));
        if (offset == 0) continue;
        const uint8_t* p = block + offset;
        uint8_t* d = pixelAt(left, oy + row);
        int32_t skip = left - ox;
        int32_t remaining = right - left;
        for (;;) {
            int32_t head = p[0];
            // Bits 0 and 1 hold the kind, bit 2 announces a second byte and the rest is the
            // length: 82 is kind 2 over 10 pixels, the two-byte value 805 is kind 1 over 100. One
            // byte reaches 31 pixels, two reach 8191. The low byte comes first, so bit 2 can be
            // tested before the second is read.
            if (head & 4) {
                head = loadLE16(p);
                p += 2;
            } else {
                p += 1;
            }
            const int32_t kind = head & 3;
            int32_t length = head >> 3;
            if (skip > 0) {
                // With skip = 5 and runs of 3 and 10 pixels, the first is passed whole and leaves
                // skip = 2; the second loses 2 pixels and has 8 left to draw.
                if (length <= skip) {
                    p += length * perPixel[kind] + once[kind];
                    skip -= length;
                    continue;
                }
                // A repeat run has perPixel 0, so p stays on its single value, which the span
                // function still has to read.
                p += skip * perPixel[kind];
                length -= skip;
                skip = 0;
            }
            const int32_t n = length < remaining ? length : remaining;
            spans[kind](d, p, n, alpha, ramp);
            // Leaves before another header is read. No end marker is tested, so the runs of a
            // stored row have to reach at least the right edge of the clipped image.
            if (length >= remaining) break;
            p += length * perPixel[kind] + once[kind];
            d += 4 * n;
            remaining -= n;
        }
    }
}

} // namespace kel
