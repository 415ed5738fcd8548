/*
 * Turns texts, byte blocks and compressed blocks into their stored layouts, all of which end in
 * the virtual write of the concrete stream. The text writers gather UTF-8 in a stack piece and
 * send it when it fills up. writeString first runs them against a memory buffer, because the
 * length has to precede the bytes. Both compressed writers store an identifier, the size fields
 * and an Adler-32 of those fields ahead of the data; one deflates directly into this stream, the
 * other packs the whole block beforehand.
 */
#include "Core/Streams/COutputStream.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputZipStream.h"
#include "Core/Streams/CQPAC.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <zlib.h>

#include <cstring>

#define KEL_SOURCE "Core/COutputStream"

namespace kel {

namespace {

constexpr const char* kQpacEncodeError = "@kelstr_COutputStream_writeCompressedDataQPAC_EncodeError QPAC "
                                         "compression of %1 bytes failed (error %2).";
constexpr const char* kOutputStreamHeader = "Core/COutputStream";
constexpr const char* kStringDataTooLong =
    "@kelstr_COutputStream_writeString_StringDataTooLong String length %1 too long in writeString(): a "
    "stored text can hold at most %2 bytes of UTF-8.";

// The zlib blocks are written at this level (their streams start with 78 5E).
constexpr int kBlockLevel = 5;

// Text is turned into UTF-8 in pieces of this size on the stack.
constexpr int32_t kStaging = 512;

// Counts, identifiers and check values are stored little-endian whatever the processor's order.
CError* writeLE32(COutputStream& stream, uint32_t value) {
    uint8_t bytes[4];
    storeLE32(bytes, value);
    return stream.write(bytes, 4);
}

} // namespace

CError* COutputStream::writeCStr(const char* text, bool terminate) {
    uint8_t staging[kStaging];
    int32_t fill = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    // A null text counts as empty; with terminate set it still produces the zero byte.
    if (p) {
        for (; *p; ++p) {
            const uint8_t b = *p;
            if (b < 0x80) {
                // A full piece is sent only when another byte arrives, so a text of exactly 512
                // ASCII characters without a terminator goes out in one write at the end.
                if (fill == kStaging) {
                    fill = 0;
                    if (CError* error = write(staging, kStaging))
                        return chainError(error, KEL_LOC(KEL_SOURCE, 90));
                }
                staging[fill++] = b;
            } else {
                // Two free bytes are needed. At a fill of 511 the piece goes out with 511 bytes,
                // so a character is never split between two writes.
                if (fill > kStaging - 2) {
                    const int32_t n = fill;
                    fill = 0;
                    if (CError* error = write(staging, n)) return chainError(error, KEL_LOC(KEL_SOURCE, 112));
                }
                fill += encodeNarrow(b, staging + fill);
            }
        }
    }
    // The staging buffer always has room for the terminator here: the loop writes it out before
    // it holds more than 512 bytes, and at 512 the zero goes into a fresh piece.
    if (terminate) {
        if (fill == kStaging) {
            fill = 0;
            if (CError* error = write(staging, kStaging)) return chainError(error, KEL_LOC(KEL_SOURCE, 90));
        }
        staging[fill++] = 0;
    }
    // An empty text without a terminator makes no write call at all.
    if (fill == 0) return nullptr;
    return write(staging, fill);
}

CError* COutputStream::writeWideStr(const char32_t* text, bool terminate) {
    uint8_t staging[kStaging];
    int32_t fill = 0;
    if (text) {
        for (const char32_t* p = text; *p; ++p) {
            const char32_t c = *p;
            if (c < 0x80) {
                if (fill == kStaging) {
                    fill = 0;
                    if (CError* error = write(staging, kStaging))
                        return chainError(error, KEL_LOC(KEL_SOURCE, 152));
                }
                staging[fill++] = uint8_t(c);
            } else {
                // A fill of 508 is the last that can take a four-byte character (508 + 4 = 512);
                // from 509 on the piece is sent first. The test assumes four bytes even if the
                // character needs fewer.
                if (fill > kStaging - 4) {
                    const int32_t n = fill;
                    fill = 0;
                    if (CError* error = write(staging, n)) return chainError(error, KEL_LOC(KEL_SOURCE, 174));
                }
                fill += encodeWide(c, staging + fill);
            }
        }
    }
    if (terminate) {
        if (fill == kStaging) {
            fill = 0;
            if (CError* error = write(staging, kStaging)) return chainError(error, KEL_LOC(KEL_SOURCE, 152));
        }
        staging[fill++] = 0;
    }
    if (fill == 0) return nullptr;
    return write(staging, fill);
}

CError* COutputStream::writeString(const CString& text) {
    // The byte count is known only after encoding: a narrow text of one character E9 takes 2
    // bytes. Encoding into memory also means that a failure there leaves the destination
    // untouched.
    CWriteSeqBuffer buffer;
    // No terminator is stored, since the count in front marks where the text ends.
    CError* error = text.isWide() ? buffer.writeWideStr(text.wideData(), false)
                                  : buffer.writeCStr(text.narrowData(), false);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, 14));
    const int32_t size = buffer.getSize();
    // A longer text would be stored and then refused by every reader, taking the whole record or
    // file with it: refuse it here, before the destination has received any byte of it.
    if (size > CInputStream::kMaxStringBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kStringDataTooLong,
                          CString::fromInt(size), CString::fromInt(CInputStream::kMaxStringBytes));
    if ((error = writeLE32(*this, uint32_t(size)))) return chainError(error, KEL_LOC(KEL_SOURCE, 16));
    return buffer.writeTo(this);
}

int64_t COutputStream::utf8Size(const CString& text) {
    // The sum is kept in 64 bits because a long text can need up to four bytes per character,
    // which may exceed int32.
    int64_t size = 0;
    uint8_t scratch[4];
    if (text.isWide()) {
        // scratch only absorbs the encoded bytes; the returned lengths are what counts. U+00E9
        // adds 2, U+1F600 adds 4 and a surrogate adds 0, the same as the wide writer stores.
        for (const char32_t* p = text.wideData(); p && *p; ++p) size += encodeWide(*p, scratch);
    } else {
        // The cast matters where char is signed: E9 would be negative there, pass the test and be
        // counted as 1 byte.
        for (const char* p = text.narrowData(); p && *p; ++p) size += uint8_t(*p) < 0x80 ? 1 : 2;
    }
    return size;
}

CError* COutputStream::writeByteBuffer(const CByteBuffer& buffer) {
    const int32_t size = buffer.size();
    if (CError* error = writeLE32(*this, uint32_t(size)))
        return chainError(error, KEL_LOC(kOutputStreamHeader, 47));
    // An empty buffer is stored as its zero count alone.
    if (size > 0) {
        if (CError* error = write(buffer.data(), size))
            return chainError(error, KEL_LOC(kOutputStreamHeader, 53));
    }
    return nullptr;
}

CError* COutputStream::writeCompressedData(const CByteBuffer& source, uint32_t id) {
    if (CError* error = writeLE32(*this, id)) return chainError(error, KEL_LOC(KEL_SOURCE, 26));
    const int32_t size = source.size();
    uint8_t sizeBytes[4];
    storeLE32(sizeBytes, uint32_t(size));
    // The check covers the four size bytes in stored order, not the identifier or the content. For
    // size 5 the bytes are 05 00 00 00; starting from 1, the low sum becomes 6 and the high sum 6
    // + 6 + 6 + 6 = 24, giving 0x00180006.
    const uint32_t check = uint32_t(adler32(1L, sizeBytes, 4));
    if (CError* error = write(sizeBytes, 4)) return chainError(error, KEL_LOC(KEL_SOURCE, 31));
    if (CError* error = writeLE32(*this, check)) return chainError(error, KEL_LOC(KEL_SOURCE, 32));

    // The deflated length is not stored, because a zlib stream marks its own end. An empty source
    // still gets a complete stream: write returns at once and close finishes it.
    COutputZipStream zip;
    if (CError* error = zip.open(this, kBlockLevel)) return chainError(error, KEL_LOC(KEL_SOURCE, 36));
    if (CError* error = zip.write(source.data(), size)) return chainError(error, KEL_LOC(KEL_SOURCE, 37));
    // Closing explicitly returns the error to the caller; the destructor would only log it.
    if (CError* error = zip.close()) return chainError(error, KEL_LOC(KEL_SOURCE, 38));
    return nullptr;
}

CError* COutputStream::writeCompressedDataQPAC(const CByteBuffer& source, uint32_t id) {
    const int32_t n = source.size();
    // Pack before writing anything, so that a failing encoder leaves no half block behind and is
    // never written as an empty one.
    int32_t m = 0;
    // Blocks whose bound is at most 64 bytes are packed here and need no pool memory.
    uint8_t stackBlock[64];
    uint8_t* packed = stackBlock;
    if (n > 0) {
        const int32_t bound = CQPAC::compressBound(n);
        // A negative bound is an error code and goes into the message as such.
        if (bound < 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 52), CString::emptyString, kQpacEncodeError,
                              CString::fromInt(n), CString::fromInt(bound));
        if (bound > int32_t(sizeof(stackBlock))) {
            packed = static_cast<uint8_t*>(CMemoryPool::alloc(size_t(bound)));
            if (!packed)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, 53), CString::emptyString, kQpacEncodeError,
                                  CString::fromInt(n), CString::fromInt(CQPAC::kNoMemory));
        }
        m = CQPAC::encode(source.data(), n, packed, bound);
    }
    // Frees the pool block on each return below, the failing ones included. The stack block is
    // recognised by its address and left alone. No return may be added between the allocation and
    // this point, or the block would leak.
    struct CRelease {
        uint8_t* block;
        uint8_t* stack;
        ~CRelease() {
            if (block != stack) CMemoryPool::free(block);
        }
    } release{packed, stackBlock};

    // For a non-empty source a result of 0 is a failure too. For an empty one the encoder is not
    // called and m stays 0, which is a valid block.
    if (n > 0 && m <= 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 55), CString::emptyString, kQpacEncodeError,
                          CString::fromInt(n), CString::fromInt(m));

    if (CError* error = writeLE32(*this, id)) return chainError(error, KEL_LOC(KEL_SOURCE, 48));
    // Both sizes are covered by one check, so they are laid out together: for n = 300 the header
    // starts with 2C 01 00 00, followed by the packed size.
    uint8_t header[8];
    storeLE32(header, uint32_t(n));
    storeLE32(header + 4, uint32_t(m));
    const uint32_t check = uint32_t(adler32(1L, header, 8));
    if (CError* error = write(header, 8)) return chainError(error, KEL_LOC(KEL_SOURCE, 59));
    if (CError* error = writeLE32(*this, check)) return chainError(error, KEL_LOC(KEL_SOURCE, 60));
    // An empty source ends here as a block of 16 bytes: identifier, two sizes and check.
    if (m > 0) {
        if (CError* error = write(packed, m)) return chainError(error, KEL_LOC(KEL_SOURCE, 61));
    }
    return nullptr;
}

} // namespace kel
