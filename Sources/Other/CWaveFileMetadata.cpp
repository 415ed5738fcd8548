// Metadata chunks: "LIST" with "INFO" texts or "adtl" labels and region lengths, "smpl", "bext",
// and the Wave64 summary-list and marker chunks; the text readers with their size limits.
#include "Other/CWaveFile.h"

#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CWaveFileInternal.h"

#include <cstring>

// Paired with __LINE__ in this file's chainError calls, so it has to follow the file when that is
// renamed or moved.
#define KEL_SOURCE "Other/CWaveFileMetadata.cpp"

namespace kel {

namespace {

// The four code bytes in file order, each one 8-bit character (zero bytes included).
CString codeText(uint32_t code) {
    CString text;
    if (!text.setLength(4, false)) storageExhausted(8);
    // The codes come from little-endian reads, so a little-endian store puts the four characters
    // back in the order they had in the file.
    storeLE32(text.narrowBuffer(), code);
    return text;
}

// Sets field to the n bytes at src as 8-bit characters, cut before the first zero byte.
void setNarrowText(CString& field, const uint8_t* src, int64_t n) {
    // A field filled to its last byte has no terminator, in which case all n bytes are text. The
    // caller has already held n to kMaxTextBytes, so it fits int32_t.
    const void* zero = std::memchr(src, 0, size_t(n));
    const int32_t length = zero ? int32_t(static_cast<const uint8_t*>(zero) - src) : int32_t(n);
    field = CString::emptyString;
    if (!field.setLength(length, false)) storageExhausted(size_t(length) + 1);
    if (length > 0) std::memcpy(field.narrowBuffer(), src, size_t(length));
}

bool isHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// Reads straight into the field's own buffer and then shortens it. It tests neither a size limit
// nor the bytes left in the chunk, so callers compare n with kMaxTextBytes first; n of zero or
// less gives an empty text.
CError* CWaveFile::readChunkText(CString& field, int64_t n) {
    field = CString::emptyString;
    if (n <= 0) return nullptr;
    if (!field.setLength(int32_t(n), false)) storageExhausted(size_t(n) + 1);
    KEL_TRY(readBytes(field.narrowBuffer(), n));
    // The search is bounded by n because the stored text need not end in a zero. Eight bytes
    // holding "Take 1" and two zeros give length 6.
    const size_t length = strnlen(field.narrowData(), size_t(n));
    field.setLength(int32_t(length), true);
    return nullptr;
}

// Reads a field of fixed width. All n bytes are consumed even when the text ends early, so the
// next field starts at its proper offset; counter holds what is left of the chunk.
CError* CWaveFile::readBWFString(CString& field, int64_t n, int64_t& counter) {
    if (n == 0) {
        field = CString::emptyString;
        return nullptr;
    }
    if (n > kMaxTextBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kBWFStringTooLong, wavefile::num(n));
    KEL_TRY(checkDataLeft(counter, n));
    CByteBuffer bytes;
    if (!bytes.allocate(int32_t(n))) storageExhausted(size_t(n));
    KEL_TRY(readBytes(bytes.data(), n));
    setNarrowText(field, bytes.data(), n);
    return nullptr;
}

// Here n counts bytes, not characters. The text is decoded twice: the first pass finds the length
// and the widest character, the second fills a buffer of exactly that size and width.
CError* CWaveFile::readUnicodeString(CString& field, int64_t n, int64_t& counter) {
    if (n > kMaxTextBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kUnicodeStringTooLong, wavefile::num(n));
    KEL_TRY(checkDataLeft(counter, n));
    CByteBuffer bytes;
    if (!bytes.allocate(int32_t(n))) storageExhausted(size_t(n));
    KEL_TRY(readBytes(bytes.data(), n));

    // UTF-16 little-endian up to the first zero unit; an odd last byte is no unit. Surrogate
    // pairs make one character; a surrogate without its partner becomes U+FFFD.
    const uint8_t* p = bytes.data();
    const int32_t units = int32_t(n / 2);
    auto unitAt = [p](int32_t i) { return uint32_t(loadLE16(p + 2 * i)); };
    auto decode = [&](auto emit) {
        for (int32_t i = 0; i < units; ++i) {
            uint32_t u = unitAt(i);
            if (u == 0) break;
            // The bound on i + 1 keeps the look-ahead inside the units read; a high surrogate in
            // the last unit falls through to the replacement character.
            if (isHighSurrogate(u) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
                ++i;
            } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
                u = 0xFFFD;
            }
            emit(char32_t(u));
        }
    };
    int32_t length = 0;
    char32_t widest = 0;
    decode([&](char32_t c) {
        ++length;
        if (c > widest) widest = c;
    });
    field = CString::emptyString;
    // Text stays 8-bit while every character is below 256. The width must be settled before the
    // buffer is sized and fetched; one U+FFFD is enough to make the field wide.
    if (widest >= 256 && !field.makeWide(0)) storageExhausted(4);
    if (!field.setLength(length, false)) storageExhausted(size_t(length) * 4 + 4);
    int32_t i = 0;
    if (field.isWide()) {
        char32_t* out = field.wideBuffer();
        decode([&](char32_t c) { out[i++] = c; });
    } else {
        char* out = field.narrowBuffer();
        decode([&](char32_t c) { out[i++] = char(uint8_t(c)); });
    }
    return nullptr;
}

// Walks the sub-chunks of a list. INFO texts are stored under their four-character code, adtl
// entries go to the cue points, and a list of another type is left unread without an error.
CError* CWaveFile::readWAVELIST(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 4));
    uint32_t type;
    KEL_TRY(readU32LE(type));
    const bool info = type == fourCC("INFO");
    if (!info && type != fourCC("adtl")) return nullptr;
    chunkPos += 4;
    // A sub-chunk header takes 8 bytes, so a shorter rest at the end of the list is ignored.
    while (counter >= 8) {
        uint32_t code;
        int64_t subSize;
        int64_t end;
        KEL_TRY(readWAVEChunkHeader(counter, code, subSize, end, true));
        if (info) {
            if (subSize > kMaxTextBytes)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  wavefile::kListStringTooLong, wavefile::num(subSize));
            CString text;
            KEL_TRY(readChunkText(text, subSize));
            setInfoText(codeText(code), text);
        } else if (code == fourCC("labl")) {
            KEL_TRY(readWAVEListADTLlabl(subSize));
        } else if (code == fourCC("ltxt")) {
            KEL_TRY(readWAVEListADTLltxt(subSize));
        }
        // The handlers may return before reading their whole sub-chunk, as for a label with an
        // unknown id. Seeking to the end puts the stream on the next header in either case.
        chunkPos = end;
        KEL_TRY(seek(end));
    }
    return nullptr;
}

// The content is a cue point id followed by the text. A label is kept only if its point is already
// in cuePoints, so the points have to be loaded before this list.
CError* CWaveFile::readWAVEListADTLlabl(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 4));
    // One remaining byte can hold no more than a terminator. This is the case for the size 5 that
    // writeTrailer stores for an empty label.
    if (counter < 2) return nullptr;
    uint32_t id;
    KEL_TRY(readU32LE(id));
    CWaveCuePoint* point = findCuePoint(id);
    if (!point) return nullptr;
    if (counter > kMaxTextBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kLablStringTooLong, wavefile::num(counter));
    KEL_TRY(readChunkText(point->label, counter));
    return nullptr;
}

// Takes the id at offset 0, the region length at 4 and the purpose code at 8. Only "rgn " entries
// set a length; the fields behind are left to the caller's seek.
CError* CWaveFile::readWAVEListADTLltxt(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 12));
    if (counter < 2) return nullptr;
    uint8_t b[12];
    KEL_TRY(readBytes(b, 12));
    if (loadLE32(b + 8) != fourCC("rgn ")) return nullptr;
    if (CWaveCuePoint* point = findCuePoint(loadLE32(b))) point->length = loadLE32(b + 4);
    return nullptr;
}

CError* CWaveFile::readWAVEsmpl(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 36));
    CWaveSamplerInfo* record = poolNew<CWaveSamplerInfo>();
    if (!record) storageExhausted(sizeof(CWaveSamplerInfo));
    // The new record replaces the old one only after the 36 header bytes are known to be there. It
    // is attached before it is filled, so an error further on leaves a partly filled record that
    // samplerInfo still holds.
    poolDelete(samplerInfo);
    samplerInfo = record;

    uint8_t b[36];
    KEL_TRY(readBytes(b, 36));
    record->manufacturer = loadLE32(b);
    record->product = loadLE32(b + 4);
    record->samplePeriod = loadLE32(b + 8);
    record->midiUnityNote = loadLE32(b + 12);
    record->midiPitchFraction = loadLE32(b + 16);
    record->smpteFormat = loadLE32(b + 20);
    record->smpteOffset = loadLE32(b + 24);
    const uint32_t loops = loadLE32(b + 28);
    const uint32_t dataSize = loadLE32(b + 32);
    if (loops > kMaxLoops)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kTooManyLoops, wavefile::num(loops));
    if (dataSize > kMaxSamplerData)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kSamplerDataTooLong, wavefile::num(dataSize));

    // The loop count comes from the file, so it is held to kMaxLoops and to the bytes left before
    // the array is sized. Three loops need 72 bytes.
    KEL_TRY(checkDataLeft(counter, 24 * int64_t(loops)));
    record->loops.setCount(int32_t(loops));
    for (uint32_t i = 0; i < loops; ++i) {
        uint8_t l[24];
        KEL_TRY(readBytes(l, 24));
        CWaveSampleLoop& loop = record->loops[int32_t(i)];
        loop.cuePointId = loadLE32(l);
        loop.type = loadLE32(l + 4);
        loop.start = loadLE32(l + 8);
        loop.end = loadLE32(l + 12);
        loop.fraction = loadLE32(l + 16);
        loop.playCount = loadLE32(l + 20);
    }
    if (dataSize > 0) {
        KEL_TRY(checkDataLeft(counter, dataSize));
        if (!record->samplerData.allocate(int32_t(dataSize))) storageExhausted(dataSize);
        KEL_TRY(readBytes(record->samplerData.data(), dataSize));
    }
    return nullptr;
}

// The fields are read in their fixed order and widths, 602 bytes before the coding history. The
// earlier record is replaced before any size is checked, so even a chunk that is too short drops
// it.
CError* CWaveFile::readWAVEbext(int64_t size) {
    int64_t counter = size;
    CWaveBroadcastInfo* record = poolNew<CWaveBroadcastInfo>();
    if (!record) storageExhausted(sizeof(CWaveBroadcastInfo));
    poolDelete(broadcastInfo);
    broadcastInfo = record;

    KEL_TRY(readBWFString(record->description, 256, counter));
    KEL_TRY(readBWFString(record->originator, 32, counter));
    KEL_TRY(readBWFString(record->originatorReference, 32, counter));
    KEL_TRY(readBWFString(record->originationDate, 10, counter));
    KEL_TRY(readBWFString(record->originationTime, 8, counter));
    KEL_TRY(checkDataLeft(counter, 8));
    KEL_TRY(readU64LE(record->timeReference));
    KEL_TRY(checkDataLeft(counter, 2));
    uint32_t version;
    KEL_TRY(readU16LE(version));
    record->version = version;
    KEL_TRY(checkDataLeft(counter, 64));
    KEL_TRY(readBytes(record->umid, 64));
    KEL_TRY(checkDataLeft(counter, 190));
    KEL_TRY(readBytes(record->reserved, 190));
    // The history is whatever remains. The length is passed by value, so it keeps its amount while
    // the check updates counter; a chunk of exactly 602 bytes gives an empty history.
    KEL_TRY(readBWFString(record->codingHistory, counter, counter));
    return nullptr;
}

// Each entry is a key, a byte length and a UTF-16 text. The count reserves no storage; it only
// drives the loop, and the check before each entry stops it when the data runs out.
CError* CWaveFile::readWAVE64SummaryList(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 4));
    uint32_t count;
    KEL_TRY(readU32LE(count));
    for (uint32_t i = 0; i < count; ++i) {
        KEL_TRY(checkDataLeft(counter, 8));
        uint32_t key, length;
        KEL_TRY(readU32LE(key));
        KEL_TRY(readU32LE(length));
        CString text;
        KEL_TRY(readUnicodeString(text, length, counter));
        setInfoText(codeText(key), text);
    }
    return nullptr;
}

// Appends one cue point for each 32-byte record, whose label follows it directly. A point is added
// before its label is read, so it stays in cuePoints if that read fails.
CError* CWaveFile::readWAVE64Markers(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 4));
    uint32_t count;
    KEL_TRY(readU32LE(count));
    for (uint32_t i = 0; i < count; ++i) {
        KEL_TRY(checkDataLeft(counter, 32));
        uint8_t b[32];
        KEL_TRY(readBytes(b, 32));
        CWaveCuePoint& point = cuePoints.addNew();
        point.id = loadLE32(b);
        point.position = int64_t(loadLE64(b + 8));
        const int64_t length = int64_t(loadLE64(b + 16));
        // These three fields have no counterpart taken from the record; they are set so that
        // writeTrailer can store the point in a "cue " chunk.
        point.chunk = fourCC("data");
        point.blockStart = 0;
        point.sampleOffset = 0;
        // A negative length becomes 0, which writeTrailer treats as a point without a region.
        point.length = length > 0 ? length : 0;
        KEL_TRY(readUnicodeString(point.label, loadLE32(b + 24), counter));
    }
    return nullptr;
}

} // namespace kel
