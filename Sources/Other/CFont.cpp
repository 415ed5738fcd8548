/*
 * Loads and saves a font as a version number, an image set and four line metrics, and finds the
 * glyph layer for a character code. Both read entry points share one routine and differ only in
 * the flag handed on to the image set. The first failing step ends a load or save, and its error
 * is passed up with a location added.
 */
#include "Other/CFont.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

#define KEL_SOURCE "Other/CFont"

namespace kel {

namespace {
const char* const kMsgVersion = "@kelstr_CFont_read_Version Unsupported font version %1.";

// Gives null both for no image and for an image without layers, so glyph() falls back in either
// case.
const CImageLayer* firstLayer(const CImage* image) {
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}
} // namespace

uint32_t CFont::getTypeTag() const {
    return fourCC("font");
}

CError* CFont::read(CInputStream& stream) {
    return readFont(stream, false);
}

CError* CFont::readLasting(CInputStream& stream) {
    return readFont(stream, true);
}

CError* CFont::readFont(CInputStream& stream, bool keepPacked) {
    uint8_t b[8];
    if (CError* e = stream.read(b, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 12));
    const int32_t version = int32_t(loadLE32(b));
    if (version != 1)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 12), CString::emptyString, CString(kMsgVersion),
                          CString::fromInt(version));
    if (CError* e = readSet(stream, keepPacked)) return chainError(e, KEL_LOC(KEL_SOURCE, 16));
    // This order is the stored order and must stay the same as in write(). If a read fails
    // partway, the earlier metrics are already replaced.
    double* const metrics[] = {&ascent, &descent, &extraMetric, &height};
    for (int32_t i = 0; i < 4; ++i) {
        if (CError* e = stream.read(b, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 18 + i));
        *metrics[i] = loadLEDouble(b);
    }
    return nullptr;
}

CError* CFont::write(COutputStream& stream) {
    uint8_t b[8];
    storeLE32(b, 1);
    if (CError* e = stream.write(b, 4)) return chainError(e, KEL_LOC(KEL_SOURCE, 31));
    // The qualified name calls the base class writer; a plain write(stream) would call this
    // override again without end.
    if (CError* e = CImageSet::write(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 33));
    const double metrics[] = {ascent, descent, extraMetric, height};
    for (int32_t i = 0; i < 4; ++i) {
        storeLEDouble(b, metrics[i]);
        if (CError* e = stream.write(b, 8)) return chainError(e, KEL_LOC(KEL_SOURCE, 35 + i));
    }
    return nullptr;
}

const CImageLayer* CFont::glyph(int32_t code) const {
    if (const CImageLayer* l = firstLayer(image(code))) return l;
    // Index 164 exists only from 165 images on. The result can still be null if that image has no
    // layer, so callers must check.
    if (imageCount() > kFallbackGlyph) return firstLayer(image(kFallbackGlyph));
    return nullptr;
}

} // namespace kel
