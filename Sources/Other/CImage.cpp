/*
 * Holds an ordered list of layers and moves it to and from a stream as a 16-bit count followed by
 * the layers. Reading first empties the list, then checks the count against the bytes left, and
 * only then creates layers. The image owns the layers in its list, and clearLayers is the one
 * place that deletes them.
 */
#include "Other/CImage.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CImageLayer.h"

#define KEL_SOURCE "Other/CImage"

namespace kel {

namespace {

// Smallest stored layer: colour slot, scale, eight int16 fields, advance, bytes per pixel, flag,
// block size.
constexpr int64_t kMinLayerBytes = 2 + 8 + 16 + 8 + 2 + 1 + 4;
const char* const kMsgTooMany = "@kelstr_CImage_read_TooManyLayers Layer count %1 exceeds the %2 bytes left.";

} // namespace

bool CImage::bytesLeft(CInputStream& stream, int64_t& left) {
    auto* pos = dynamic_cast<CPosInputStream*>(&stream);
    if (!pos) return false;
    int64_t at = 0, size = 0;
    CError* e = pos->getPosition(at);
    if (!e) e = pos->getSize(size);
    if (e) {
        // A stream that fails to tell its position or size counts as one that cannot tell, so the
        // error ends here and left stays unset.
        CError::destroy(e);
        return false;
    }
    left = size - at;
    return true;
}

CImage::~CImage() {
    clearLayers();
}

void CImage::clearLayers() {
    for (CImageLayer* l : m_layers) delete l;
    m_layers.clear();
}

void CImage::addLayer(CImageLayer* l) {
    m_layers.add(l);
}

CError* CImage::read(CInputStream& stream) {
    clearLayers();
    uint8_t b[2];
    if (CError* e = stream.read(b, 2)) return chainError(e, KEL_LOC(KEL_SOURCE, 30));
    // The cast restores the sign: stored bytes FF FF give -1, which means no layers.
    const int32_t count = int16_t(loadLE16(b));
    if (count <= 0) return nullptr;
    int64_t left = 0;
    // A layer takes at least 41 bytes, so a count of 100 needs 4100 left. The product is 64-bit.
    if (bytesLeft(stream, left) && count * kMinLayerBytes > left)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, CString(kMsgTooMany),
                          CString::fromInt(count), CString::fromInt64(left));
    if (m_layers.capacity() < count) m_layers.setCapacity(arrayGrownCapacity(m_layers.capacity(), count));
    for (int32_t i = 0; i < count; ++i) {
        CImageLayer* l = new CImageLayer();
        if (CError* e = l->read(stream)) {
            // The failed layer is not in the list yet, so it is freed here; those read before it
            // stay.
            delete l;
            return chainError(e, KEL_LOC(KEL_SOURCE, 42));
        }
        m_layers.add(l);
    }
    return nullptr;
}

CError* CImage::write(COutputStream& stream) const {
    uint8_t b[2];
    storeLE16(b, uint16_t(m_layers.count()));
    if (CError* e = stream.write(b, 2)) return chainError(e, KEL_LOC(KEL_SOURCE, 54));
    for (const CImageLayer* l : m_layers)
        if (CError* e = l->write(stream)) return chainError(e, KEL_LOC(KEL_SOURCE, 60));
    return nullptr;
}

} // namespace kel
