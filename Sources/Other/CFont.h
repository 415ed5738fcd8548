// A bitmap font: an image set whose image numbers are character codes, each glyph one 8-bit
// coverage layer with its pen offsets and advance at scale 2, plus four line metrics in pixels at
// scale 1. Stored (".fnt") as int32 version 1, the image set, then ascent, descent, an extra
// metric (kept and written back, read by nothing) and height as doubles. Built on the main thread,
// then only read.
#pragma once

#include "Other/CImageSet.h"

namespace kel {

class CImageLayer;

class CFont : public CImageSet {
public:
    static constexpr int32_t kFallbackGlyph = 164;

    // 'f', 'o', 'n', 't' read as a little-endian uint32. [any thread]
    uint32_t getTypeTag() const override;
    // The stored form; a version other than 1 is an error naming it (the font would otherwise
    // draw nothing without a trace). [main thread]
    CError* read(CInputStream& stream) override;
    CError* write(COutputStream& stream) override;

    // The glyph layer of a character code: the first layer of its image, else that of image 164
    // when the list has more than 164 entries, else null. [any thread]
    const CImageLayer* glyph(int32_t code) const;

    double ascent = 0;
    double descent = 0;
    double extraMetric = 0;
    double height = 0;

protected:
    // As read, with the glyphs decoded when first drawn. [main thread]
    CError* readLasting(CInputStream& stream) override;

private:
    CError* readFont(CInputStream& stream, bool keepPacked);
};

} // namespace kel
