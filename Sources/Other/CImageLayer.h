// One bitmap of an image or of a font glyph: raw pixels (1, 2 or 4 bytes each) made for one display
// scale, or the same pixels in the run-length row format that the blitter reads. Stored layers are
// raw at scale 2.0; drawing always goes through an encoded copy for the window's scale, which the
// layer makes once and keeps (getScaledCopy). Layers are built and read on the main thread (or on
// a prepare worker for a new copy before it is published) and only read while a paint runs.
//
// Run-length row format (little-endian): int16 row count, one int32 offset per row (from the
// block's first byte; 0 for a row with nothing to draw), then the runs of the rows. A run header is
// one byte (bits 0-1 kind, bit 2 clear, bits 3-7 length 1..31) or a 16-bit value (bit 2 set, bits
// 3-15 length 32..8191). Kinds: 0 transparent (no bytes), 1 translucent (bytesPerPixel bytes per
// pixel), 2 opaque (O bytes per pixel), 3 uniform opaque (O bytes once); O is 0, 1 and 4 for 1-, 2-
// and 4-byte layers. Four-byte payloads are red, green, blue, alpha (the bitmap's order); raw
// four-byte pixels are blue, green, red, alpha.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

// Position and size of a layer's copy for another scale, and where the resampler samples.
struct CScaledGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    double startX = 0; // source position (pixel-centre coordinates) of target pixel 0's centre
    double startY = 0;
    double step = 1; // source pixels per target pixel
};

class CImageLayerData {
public:
    static constexpr int32_t kMaxRun = 8191;
    // Scales a stored layer may have (every stored set uses 2).
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 16.0;
    // Largest pixel block of a scaled copy; a copy that would be larger is made empty.
    static constexpr int64_t kMaxCopyBytes = int64_t(1) << 28;

    // Reads the stored form (scale, eight int16 fields, advance, bytes per pixel, encoded flag,
    // pixel block). From a stream that exposes its memory the pixels stay where they lie
    // (externalPixels). A block that cannot be what the fields describe is refused: negative sizes,
    // bytes per pixel other than 1, 2 or 4, a raw block of another size than width x height x
    // bytesPerPixel, an encoded block whose row table or runs reach outside it or whose runs do not
    // add up to the width, a scale outside kMinScale..kMaxScale. [main thread]
    CError* read(CInputStream& stream);
    // Writes the stored form; the pixels are externalPixels when set, else pixels. [main thread]
    CError* write(COutputStream& stream) const;

    // Sets scale and invScale. [any thread, not audio]
    void setScale(double s) {
        scale = s;
        invScale = 1.0 / s;
    }
    // The pixel bytes (external or own) and their count. [any thread]
    const uint8_t* pixelData() const { return externalPixels ? externalPixels : pixels.data(); }
    int32_t pixelSize() const { return externalPixels ? externalSize : pixels.size(); }

    double scale = 1.0;
    double invScale = 1.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t extraWidth = 0;
    int32_t extraHeight = 0;
    int32_t align = 0;
    int32_t level = 128;
    double advance = 0;
    int32_t bytesPerPixel = 1;
    bool isEncoded = false;
    CByteBuffer pixels;
    const uint8_t* externalPixels = nullptr; // borrowed from the image set's block
    int32_t externalSize = 0;
};

class CImageLayer : public CImageLayerData {
public:
    CImageLayer() = default;
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;
    // Destroys every scaled copy, then the pixels. [main thread]
    ~CImageLayer();

    // Sets the fields and clears isEncoded; a negative level is computed from the raw input
    // (inputBits / 8 bytes per pixel, packed rows of width pixels). Keeps no reference to
    // input. [any thread, not audio]
    void setGeometry(int32_t colorSlot, double scale, int32_t width, int32_t height, int32_t offsetX,
                     int32_t offsetY, int32_t extraWidth, int32_t extraHeight, int32_t align, double advance,
                     int32_t bytesPerPixel, int32_t level, const uint8_t* input, int32_t inputBits);
    // Encodes width x height input pixels of inputBits each into the run-length row format of
    // bytesPerPixel (which need not match the input) as the layer's own pixels; sets isEncoded,
    // drops externalPixels. Never fails. [any thread, not audio]
    void encodePixels(const uint8_t* input, int32_t inputBits);
    // Scale 1, every size 0, level 128, one byte per pixel, raw, no pixels. [any thread, not audio]
    void reset();

    // The int16 colour slot, then the layer data. [main thread]
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // The encoded layer to draw at display scale s: this layer when it is encoded, else its copy
    // for s (made on first request, then kept; scales compare exactly). Safe from several threads
    // at once, also for the same layer; a copy never changes once returned. A copy that would
    // exceed kMaxCopyBytes (an absurd scale) is empty. [any thread, not audio]
    CImageLayer* getScaledCopy(double s);
    // The copy for display scale s when it was made already (this layer when encoded), else
    // null; makes nothing. [any thread, not audio]
    CImageLayer* findScaledCopy(double s) const;
    // Size, offsets and sampling positions of the copy for display scale s. [any thread]
    CScaledGeometry getScaledGeometry(double s) const;
    // The copies made so far, under the copy lock (for tests). [any thread, not audio]
    int32_t scaledCopyCount() const;
    // Frees the resampler contexts that scaled copies keep pooled between uses (their kernels and
    // buffers), and returns how many went. Copies made later take new ones, so a second editor
    // of the process still works; a context in use by a copy being made is not in the pool and
    // returns to it afterwards. The library calls it when it is finalised: the pool is reachable
    // only from this library's statics, so an unloaded library would otherwise leave it behind.
    // [any thread, not audio]
    static int32_t releaseResamplerPool();

    // The level rule: for 32-bit input the rounded mean of byte 0 over columns and rows 1..6
    // (255 below 2 x 2); else byte 0 of the first pixel (255 when there is none). [any thread]
    static int32_t computeLevel(const uint8_t* input, int32_t width, int32_t height, int32_t inputBits);

    int32_t colorSlot = 0;

private:
    CArray<CImageLayer*> m_scaledCopies; // owned; guarded by the process-wide copy lock
};

} // namespace kel
