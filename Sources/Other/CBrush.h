// The stamp of an anti-aliased line of one width: a disc rendered into a coverage mask for each
// of 2^shift x 2^shift sub-pixel positions, so a stroke places a dab at sub-pixel precision by
// copying bytes. Brushes are built once per width by CBrushCache and never change afterwards, so
// render workers read them without a lock.
#pragma once

#include "Core/Base/CByteBuffer.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;

class CBrush {
public:
    static constexpr int32_t kMaxSize = 16;

    // Builds the masks for a width at an oversampling shift (the cache uses 4): size
    // min(ceil(1 + width), 16), disc radius width/2, or 7.5 from size 16 on. A width below 0 or not
    // a number counts as 0. [any thread, not audio]
    void build(int32_t shift, double width);

    // Reads the stored form. From a stream that exposes its memory the masks are not copied:
    // `externalMask` points into that memory, which must outlive the brush. A failed read leaves
    // the fields read so far changed. A size outside 1..16, a shift outside 0..8 or a mask byte
    // count that is not (size * 2^shift)^2 is refused ("The brush data is damaged.") and leaves
    // an empty brush of size 1 that draws nothing. [any thread, not audio]
    CError* read(CInputStream& stream);
    // Writes the stored form with the mask bytes in use (those of the memory a brush was read
    // from, too), so that reading it back draws the same. [any thread, not audio]
    CError* write(COutputStream& stream) const;

    // The mask bytes in use. [any thread]
    const uint8_t* maskBytes() const { return externalMask ? externalMask : mask.data(); }
    // Number of mask bytes: (size * 2^shift)^2. [any thread]
    int32_t maskByteCount() const;

    double radius = 0;
    CByteBuffer mask;
    const uint8_t* externalMask = nullptr;
    double width = 0;
    int32_t size = 0;
    int32_t shift = 0;

private:
    CError* damaged();
};

// One n x n coverage mask of a disc of the given diameter centred at (cx, cy) in mask pixels,
// by 40 sample lines per row. [any thread]
void renderDiscMask(int32_t n, uint8_t* out, int32_t stride, double diameter, double cx, double cy);

// The process-wide brushes, one per line width (compared exactly); built on first request with
// shift 4 and kept for the life of the process (a width below 0 or not a number is width 0). A
// caller asking for a width another thread is building waits until it is complete.
// [any thread, not audio]
class CBrushCache {
public:
    static const CBrush& getBrush(double width);
};

} // namespace kel
