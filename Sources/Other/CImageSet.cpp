/*
 * Reads and writes image sets, and decodes them either at once or on first use. Both ways of
 * reading check the version and end in the same content parser; the lasting one only keeps a
 * reference to the packed block and raises a flag. Lookups, setImage and write test that flag
 * first and decode under a mutex if it is set. Images may point into the decompressed block, so
 * they are destroyed before the block is replaced or freed.
 */
#include "Other/CImageSet.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/QPACBlockRef.h"
#include "Other/CImage.h"

#define KEL_SOURCE "Other/CImageSet"

namespace kel {

namespace {

// Smallest stored range (empty name, first, last) and image (number, layer count).
constexpr int64_t kMinRangeBytes = 4 + 8;
constexpr int64_t kMinImageBytes = 4 + 2;

const char* const kMsgVersion = "@kelstr_CImageSet_read_Version Unsupported image set version %1.";
const char* const kMsgCount = "@kelstr_CImageSet_read_Count Invalid %1 count %2 (%3 bytes left).";
const char* const kMsgNumber = "@kelstr_CImageSet_read_Number Invalid image number %1.";

CError* imageSetReadInt32(CInputStream& s, int32_t& v) {
    uint8_t b[4];
    if (CError* e = s.read(b, 4)) return e;
    v = int32_t(loadLE32(b));
    return nullptr;
}
CError* writeInt32(COutputStream& s, int32_t v) {
    uint8_t b[4];
    storeLE32(b, uint32_t(v));
    return s.write(b, 4);
}

} // namespace

CImageSet::~CImageSet() {
    clear();
}

uint32_t CImageSet::getTypeTag() const {
    return fourCC("imgs");
}

void CImageSet::clear() {
    // A pending block has to go first, or the next lookup would decode it and refill the cleared
    // set.
    dropDeferred();
    for (CImage* image : m_images) delete image;
    m_images.clear();
    m_ranges.clear();
}

void CImageSet::setImage(int32_t number, CImage* image) {
    // Pending content is decoded before the change, since decoding later would store its own
    // images over this one.
    decodeIfDeferred();
    storeImage(number, image);
}

// Does the storing without the deferred check. readContent must call this one rather than
// setImage: while it decodes, the flag is still set and the mutex held, so the check would lock
// the same mutex again.
void CImageSet::storeImage(int32_t number, CImage* image) {
    if (number < 0 || number > kMaxImageNumber) {
        // The image was taken over by the call, so a refused number still destroys it.
        delete image;
        return;
    }
    if (number >= m_images.count()) {
        // Storing number 5 in an empty set makes a list of 6 entries, the first five null.
        if (m_images.capacity() <= number)
            m_images.setCapacity(arrayGrownCapacity(m_images.capacity(), number + 1));
        while (m_images.count() <= number) m_images.add(nullptr);
    }
    delete m_images[number];
    m_images[number] = image;
}

int32_t CImageSet::findRange(const CString& name) const {
    decodeIfDeferred();
    if (const auto* node = m_ranges.find(name)) return node->value.first;
    if (!name.isEmpty()) {
        const CByteBuffer utf8 = CByteBuffer::initUtf8(name);
        logLine("Range not found <%s>", reinterpret_cast<const char*>(utf8.data()));
    }
    // A range that really starts at 0 gives the same result, so callers cannot tell it from an
    // unknown name.
    return 0;
}

CError* CImageSet::read(CInputStream& stream) {
    return readSet(stream, false);
}

CError* CImageSet::readLasting(CInputStream& stream) {
    return readSet(stream, true);
}

CError* CImageSet::readSet(CInputStream& stream, bool keepPacked) {
    clear();
    // Follows clear because the old images could still refer to pixels in this block.
    m_block.allocate(0);
    int32_t version = 0;
    if (CError* e = imageSetReadInt32(stream, version)) return chainError(e, KEL_LOC(KEL_SOURCE, 25));
    // Another version is an error: an empty set would leave pictures missing without a trace.
    if (version != kVersion)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 25), CString::emptyString, CString(kMsgVersion),
                          CString::fromInt(version));
    // A stream that offers no data pointer is decoded at once even when keepPacked is set.
    // Otherwise the reference points at the stream's own bytes, which must stay in place until the
    // block is decoded or dropped.
    if (keepPacked && stream.getDataPointer()) {
        CQPACBlockRef packed;
        if (CError* e = readCompressedDataQPACRef(stream, 0, packed))
            return chainError(e, KEL_LOC(KEL_SOURCE, 29));
        m_packed = packed;
        // Set after m_packed, with release order, so that a thread seeing the flag also sees the
        // complete reference.
        m_deferred.store(true, std::memory_order_release);
        return nullptr;
    }
    if (CError* e = stream.readCompressedDataQPAC(m_block, 0)) return chainError(e, KEL_LOC(KEL_SOURCE, 29));
    return readContent();
}

void CImageSet::decodeDeferred() const {
    std::lock_guard<std::mutex> lock(m_decodeMutex);
    // Relaxed order is enough here, as the mutex already orders this read after the other thread's
    // work.
    if (!m_deferred.load(std::memory_order_relaxed)) return; // another thread decoded it meanwhile
    // The set is logically unchanged by decoding: what it reads is what read would have made.
    auto* self = const_cast<CImageSet*>(this);
    CError* e = decodeCompressedDataQPAC(m_packed, self->m_block);
    if (!e) e = self->readContent();
    // The lookups that trigger decoding have no way to return an error, so it is logged and
    // consumed here.
    if (e) {
        e = chainError(e, KEL_LOC(KEL_SOURCE, 29));
        CError::log(e);
        CError::destroy(e);
        // Repeats the emptying by hand because clear calls dropDeferred, which would lock the
        // mutex this thread already holds.
        for (CImage* image : self->m_images) delete image;
        self->m_images.clear();
        self->m_ranges.clear();
        self->m_block.allocate(0);
    }
    self->m_packed = CQPACBlockRef();
    // Cleared last, with release order: lookups that see false skip the mutex and must find the
    // finished content. It is cleared after a failure too, so a bad block is tried and logged
    // once.
    self->m_deferred.store(false, std::memory_order_release);
}

void CImageSet::dropDeferred() {
    // Waits for a decode in progress on another thread before dropping the reference.
    std::lock_guard<std::mutex> lock(m_decodeMutex);
    m_packed = CQPACBlockRef();
    m_deferred.store(false, std::memory_order_release);
}

CError* CImageSet::readContent() {
    CMemoryReaderStatic in(m_block.data(), m_block.size());
    auto left = [&] { return int64_t(in.size() - in.position()); };
    int32_t count = 0;
    if (CError* e = imageSetReadInt32(in, count)) return chainError(e, KEL_LOC(KEL_SOURCE, 34));
    // The product is computed in 64 bits, so a huge count cannot overflow past the check. With 100
    // bytes left, 8 ranges (96 bytes) pass and 9 (108 bytes) are refused.
    if (count < 0 || count * kMinRangeBytes > left())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 34), CString::emptyString, CString(kMsgCount),
                          CString("range"), CString::fromInt(count), CString::fromInt64(left()));
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        CImageSetRange range;
        if (CError* e = in.readString(name)) return chainError(e, KEL_LOC(KEL_SOURCE, 44));
        if (CError* e = imageSetReadInt32(in, range.first)) return chainError(e, KEL_LOC(KEL_SOURCE, 45));
        if (CError* e = imageSetReadInt32(in, range.last)) return chainError(e, KEL_LOC(KEL_SOURCE, 46));
        // If a name occurs twice, the later range replaces the earlier one.
        m_ranges.findOrInsert(name)->value = range;
    }
    if (CError* e = imageSetReadInt32(in, count)) return chainError(e, KEL_LOC(KEL_SOURCE, 52));
    if (count < 0 || count * kMinImageBytes > left())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 52), CString::emptyString, CString(kMsgCount),
                          CString("image"), CString::fromInt(count), CString::fromInt64(left()));
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        if (CError* e = imageSetReadInt32(in, number)) return chainError(e, KEL_LOC(KEL_SOURCE, 57));
        // Negative numbers would index before the list; large ones only inflate it.
        if (number < 0 || number > kMaxImageNumber)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 57), CString::emptyString, CString(kMsgNumber),
                              CString::fromInt(number));
        CImage* image = new CImage();
        if (CError* e = image->read(in)) {
            // The set does not own the image until storeImage, so a failed read has to destroy it
            // here.
            delete image;
            return chainError(e, KEL_LOC(KEL_SOURCE, 60));
        }
        // A repeated number destroys the image stored earlier under it.
        storeImage(number, image);
    }
    return nullptr;
}

CError* CImageSet::write(COutputStream& stream) {
    // Without this a set still waiting to be decoded would be written as an empty one.
    decodeIfDeferred();
    if (CError* e = writeInt32(stream, kVersion)) return chainError(e, KEL_LOC(KEL_SOURCE, 73));
    // The content is gathered in memory first because it goes out as a single compressed block.
    CWriteSeqBuffer content;
    CError* e = writeInt32(content, m_ranges.count());
    if (e) return chainError(e, KEL_LOC(KEL_SOURCE, 76));
    for (const auto& node : m_ranges) {
        if ((e = content.writeString(node.key)) != nullptr) return chainError(e, KEL_LOC(KEL_SOURCE, 82));
        if ((e = writeInt32(content, node.value.first)) != nullptr)
            return chainError(e, KEL_LOC(KEL_SOURCE, 83));
        if ((e = writeInt32(content, node.value.last)) != nullptr)
            return chainError(e, KEL_LOC(KEL_SOURCE, 84));
    }
    // Null entries are not stored, so the count is taken beforehand and must skip the same entries
    // as the loop below. Images at 1 and 3 make a list of 4 but a count of 2.
    int32_t images = 0;
    for (const CImage* image : m_images)
        if (image) ++images;
    if ((e = writeInt32(content, images)) != nullptr) return chainError(e, KEL_LOC(KEL_SOURCE, 98));
    for (int32_t n = 0; n < m_images.count(); ++n) {
        if (!m_images[n]) continue;
        if ((e = writeInt32(content, n)) != nullptr) return chainError(e, KEL_LOC(KEL_SOURCE, 104));
        if ((e = m_images[n]->write(content)) != nullptr) return chainError(e, KEL_LOC(KEL_SOURCE, 105));
    }
    CByteBuffer block;
    content.moveTo(block);
    if ((e = stream.writeCompressedDataQPAC(block, 0)) != nullptr)
        return chainError(e, KEL_LOC(KEL_SOURCE, 112));
    return nullptr;
}

} // namespace kel
