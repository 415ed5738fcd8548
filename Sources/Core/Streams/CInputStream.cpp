#include "Core/Streams/CInputStream.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Base/KelAssert.h"
#include "Core/Streams/CInputZipStream.h"
#include "Core/Streams/CQPAC.h"
#include "Core/Streams/CompressedBlockEnd.h"
#include "Core/Streams/QPACBlockRef.h"

#include <zlib.h>

#include <cstring>

#define KEL_SOURCE "Core/CInputStream"

namespace kel {

namespace {

constexpr const char* kStringDataTooLong =
    "@kelstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().";
constexpr const char* kByteBufferInvalidSize =
    "@kelstr_CInputStream_readByteBuffer_InvalidSize Invalid byte block size %1 in readByteBuffer().";
constexpr const char* kReadNoMemory =
    "@kelstr_CInputStream_readBlock_NoMemory Not enough memory to read %1 bytes.";
constexpr const char* kZlibInvalidData = "@kelstr_CInputStream_readCompressedData_InvalidData Invalid ID "
                                         "encountered when reading compressed data (expected %1, read %2).";
constexpr const char* kZlibHeadCRC =
    "@kelstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered "
    "when reading compressed data (expected %1, read %2).";
constexpr const char* kZlibInvalidSize = "@kelstr_CInputStream_readCompressedData_InvalidSize Invalid "
                                         "uncompressed size %1 encountered when reading compressed data.";
constexpr const char* kQpacInvalidData = "@kelstr_CInputStream_readCompressedDataQPAC_InvalidData Invalid ID "
                                         "encountered when reading compressed data (expected %1, read %2).";
constexpr const char* kQpacHeadCRC = "@kelstr_CInputStream_readCompressedDataQPAC_HeadCRC Invalid CRC "
                                     "encountered when reading compressed data (expected %1, read %2).";
constexpr const char* kQpacInvalidData2 = "@kelstr_CInputStream_readCompressedDataQPAC_InvalidData2 Invalid "
                                          "uncompressed data (expected %1 bytes, read %2).";
constexpr const char* kQpacInvalidSize =
    "@kelstr_CInputStream_readCompressedDataQPAC_InvalidSize Invalid block sizes encountered when reading "
    "compressed data (unpacked %1, packed %2).";

constexpr const char* kInputStreamHeader = "Core/CInputStream";

// Blocks whose size was read from the stream are filled in growing pieces: a damaged or forged
// size then costs memory in proportion to the bytes really there, not to what the size claims.
constexpr int32_t kFirstPiece = 1 << 20;

// A QPAC reference of four bytes produces at most 15 + 15 + 255 + 255 bytes, so no stream of m
// bytes can decode to more than this many bytes per packed byte.
constexpr int64_t kQpacMaxExpansion = 136;

// Identifiers and check values are shown as 32-bit signed decimals.
CString num32(uint32_t v) {
    return CString::fromInt(int32_t(v));
}

// Counts, identifiers and check values are stored little-endian whatever the processor's order.
CError* readLE32(CInputStream& stream, uint32_t& value) {
    uint8_t bytes[4];
    if (CError* error = stream.read(bytes, 4)) return error;
    value = loadLE32(bytes);
    return nullptr;
}
CError* readLE32(CInputStream& stream, int32_t& value) {
    uint32_t raw = 0;
    CError* error = readLE32(stream, raw);
    value = int32_t(raw);
    return error;
}

// A scratch block on the stack up to 64 bytes, else from the pool.
class CScratch {
public:
    explicit CScratch(int32_t n)
        : m_block(n <= int32_t(sizeof(m_stack)) ? m_stack
                                                : static_cast<uint8_t*>(CMemoryPool::alloc(size_t(n)))) {}
    ~CScratch() {
        if (m_block != m_stack) CMemoryPool::free(m_block);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    uint8_t* data() { return m_block; }

private:
    uint8_t m_stack[64];
    uint8_t* m_block;
};

// Reads n >= 0 bytes from reader into target (old content discarded), one read when n fits the
// first piece, else in pieces that double the block each time. readPiece(dst, count) -> error.
template <class ReadPiece>
CError* readGrowing(CByteBuffer& target, int32_t n, ReadPiece readPiece) {
    int32_t have = 0;
    int32_t size = n < kFirstPiece ? n : kFirstPiece;
    if (!target.allocate(size))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 230), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(size));
    for (;;) {
        if (CError* error = readPiece(target.data() + have, size - have)) return error;
        have = size;
        if (have == n) return nullptr;
        const int64_t next = int64_t(size) * 2 < n ? int64_t(size) * 2 : n;
        if (!target.resize(int32_t(next)))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 239), CString::emptyString, kReadNoMemory,
                              CString::fromInt64(next));
        size = int32_t(next);
    }
}

} // namespace

const uint8_t* CInputStream::getDataPointer() const {
    return nullptr;
}

CError* CInputStream::skip(int32_t count) {
    if (count <= 0) return nullptr;
    const int32_t blockSize = count < 32768 ? count : 32768;
    CScratch block(blockSize);
    if (!block.data())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 19), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(blockSize));
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t piece = remaining < blockSize ? remaining : blockSize;
        if (CError* error = read(block.data(), piece)) return chainError(error, KEL_LOC(KEL_SOURCE, 21));
        remaining -= piece;
    }
    return nullptr;
}

CError* CInputStream::read(void* dst, int32_t* count) {
    return read(dst, *count);
}

CError* CInputStream::readString(CString& target) {
    target.assignCStr("");
    int32_t n = 0;
    if (CError* error = readLE32(*this, n)) return chainError(error, KEL_LOC(KEL_SOURCE, 38));
    if (n > kMaxStringBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 44), CString::emptyString, kStringDataTooLong,
                          CString::fromInt64(n));
    if (n <= 0) return nullptr;
    CScratch bytes(n);
    if (!bytes.data())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 48), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(n));
    if (CError* error = read(bytes.data(), n)) return chainError(error, KEL_LOC(KEL_SOURCE, 51));
    target.setFromUtf8(bytes.data(), n);
    return nullptr;
}

CError* CInputStream::readFixedCStr(int32_t len, CString& target) {
    target.assignCStr("");
    if (len <= 0) return nullptr;
    if (!target.setLength(len, false))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 62), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(len));
    if (CError* error = read(target.narrowBuffer(), len)) {
        target.assignCStr("");
        return chainError(error, KEL_LOC(KEL_SOURCE, 66));
    }
    const void* zero = std::memchr(target.narrowData(), 0, size_t(len));
    if (zero) target.setLength(int32_t(static_cast<const char*>(zero) - target.narrowData()), true);
    return nullptr;
}

CError* CInputStream::readByteBuffer(CByteBuffer& target) {
    int32_t n = 0;
    if (CError* error = readLE32(*this, n)) return chainError(error, KEL_LOC(kInputStreamHeader, 86));
    if (n < 0) {
        target.allocate(0);
        return chainError(nullptr, KEL_LOC(kInputStreamHeader, 88), CString::emptyString,
                          kByteBufferInvalidSize, CString::fromInt64(n));
    }
    return readGrowing(target, n, [this](uint8_t* dst, int32_t count) { return read(dst, count); });
}

namespace {

// The zlib block of either reader; with end, the stream is followed to its end afterwards; with
// bound, a larger declared size is refused before anything is inflated.
CError* readZlibBlock(CInputStream& in, CByteBuffer& target, uint32_t id, CCompressedBlockEnd* end,
                      const CCompressedBlockBound* bound = nullptr) {
    uint32_t readId = 0;
    if (CError* error = readLE32(in, readId)) return chainError(error, KEL_LOC(KEL_SOURCE, 79));
    if (readId != id)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 86), CString::emptyString, kZlibInvalidData, num32(id),
                          num32(readId));

    uint8_t sizeBytes[4];
    if (CError* error = in.read(sizeBytes, 4)) return chainError(error, KEL_LOC(KEL_SOURCE, 90));
    uint32_t stored = 0;
    if (CError* error = readLE32(in, stored)) return chainError(error, KEL_LOC(KEL_SOURCE, 93));
    const uint32_t computed = uint32_t(adler32(1L, sizeBytes, 4));
    if (stored != computed)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 102), CString::emptyString, kZlibHeadCRC,
                          num32(stored), num32(computed));

    const int32_t n = int32_t(loadLE32(sizeBytes));
    if (n < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 105), CString::emptyString, kZlibInvalidSize,
                          CString::fromInt64(n));
    // Only n bytes are ever inflated, so a bound on n bounds the inflation too.
    if (bound && n > bound->maxBytes)
        return chainError(nullptr, bound->location, CString::emptyString, bound->message,
                          CString::fromInt64(n), CString::fromInt64(bound->maxBytes));

    CInputZipStream zip;
    if (CError* error = zip.open(&in)) return chainError(error, KEL_LOC(KEL_SOURCE, 110));
    if (CError* error =
            readGrowing(target, n, [&zip](uint8_t* dst, int32_t count) { return zip.read(dst, count); }))
        return chainError(error, KEL_LOC(KEL_SOURCE, 111));
    if (end) zip.finishStream(end->isStreamEnd, end->streamBytes);
    if (CError* error = zip.close()) return chainError(error, KEL_LOC(KEL_SOURCE, 112));
    return nullptr;
}

} // namespace

CError* CInputStream::readCompressedData(CByteBuffer& target, uint32_t id) {
    return readZlibBlock(*this, target, id, nullptr);
}

CError* readCompressedDataToEnd(CInputStream& stream, CByteBuffer& target, uint32_t id,
                                CCompressedBlockEnd& end) {
    end = CCompressedBlockEnd();
    return readZlibBlock(stream, target, id, &end);
}

CError* readCompressedDataBounded(CInputStream& stream, CByteBuffer& target, uint32_t id,
                                  const CCompressedBlockBound& bound, CCompressedBlockEnd* end) {
    if (end) *end = CCompressedBlockEnd();
    return readZlibBlock(stream, target, id, end, &bound);
}

namespace {

// Reads and checks a QPAC block's envelope: identifier, header and its check value, then the
// sizes, which are checked before anything is allocated: no QPAC stream of m bytes can produce
// more than kQpacMaxExpansion * m bytes, and an empty stream only an empty block.
CError* readQpacEnvelope(CInputStream& stream, uint32_t id, int32_t& n, int32_t& m) {
    uint32_t readId = 0;
    if (CError* error = readLE32(stream, readId)) return chainError(error, KEL_LOC(KEL_SOURCE, 123));
    if (readId != id)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 130), CString::emptyString, kQpacInvalidData,
                          num32(id), num32(readId));

    uint8_t header[8];
    if (CError* error = stream.read(header, 8)) return chainError(error, KEL_LOC(KEL_SOURCE, 134));
    uint32_t stored = 0;
    if (CError* error = readLE32(stream, stored)) return chainError(error, KEL_LOC(KEL_SOURCE, 137));
    const uint32_t computed = uint32_t(adler32(1L, header, 8));
    if (stored != computed)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 146), CString::emptyString, kQpacHeadCRC,
                          num32(stored), num32(computed));

    n = int32_t(loadLE32(header));
    m = int32_t(loadLE32(header + 4));
    if (n < 0 || m < 0 || int64_t(n) > int64_t(m) * kQpacMaxExpansion)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 150), CString::emptyString, kQpacInvalidSize,
                          CString::fromInt64(n), CString::fromInt64(m));
    return nullptr;
}

// Decodes m packed bytes into target, which the caller sized to n (n > 0 when m > 0).
CError* decodeQpac(const uint8_t* packed, int32_t m, CByteBuffer& target, int32_t n) {
    const int32_t count = n == 0 ? CQPAC::kInvalidArgs : CQPAC::decode(packed, m, target.data(), n);
    if (count != n)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 174), CString::emptyString, kQpacInvalidData2,
                          CString::fromInt64(m), CString::fromInt64(n));
    return nullptr;
}

} // namespace

CError* CInputStream::readCompressedDataQPAC(CByteBuffer& target, uint32_t id) {
    int32_t n = 0;
    int32_t m = 0;
    if (CError* error = readQpacEnvelope(*this, id, n, m)) return error;
    if (m == 0) {
        target.allocate(0);
        return nullptr; // n is 0 here: an empty source
    }
    if (!target.allocate(n))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 155), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(n));

    if (const uint8_t* packed = getDataPointer()) {
        // Skipping first proves that all m packed bytes are there before the decoder sees them.
        if (CError* error = skip(m)) return chainError(error, KEL_LOC(KEL_SOURCE, 167));
        return decodeQpac(packed, m, target, n);
    }
    CByteBuffer scratch;
    if (CError* error = readGrowing(scratch, m, [this](uint8_t* dst, int32_t c) { return read(dst, c); }))
        return chainError(error, KEL_LOC(KEL_SOURCE, 159));
    return decodeQpac(scratch.data(), m, target, n);
}

CError* readCompressedDataQPACRef(CInputStream& stream, uint32_t id, CQPACBlockRef& block) {
    block = CQPACBlockRef();
    int32_t n = 0;
    int32_t m = 0;
    if (CError* error = readQpacEnvelope(stream, id, n, m)) return error;
    if (m == 0) return nullptr;
    // Packed bytes that cannot decode to anything fail now rather than when first used.
    if (n == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 174), CString::emptyString, kQpacInvalidData2,
                          CString::fromInt64(m), CString::fromInt64(n));
    const uint8_t* packed = stream.getDataPointer();
    KEL_ASSERT(packed != nullptr);
    if (!packed) // a caller's fault; still no empty block that reads as a good one
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 167), CString::emptyString, kQpacInvalidData2,
                          CString::fromInt64(m), CString::fromInt64(n));
    if (CError* error = stream.skip(m)) return chainError(error, KEL_LOC(KEL_SOURCE, 167));
    block.packed = packed;
    block.packedSize = m;
    block.size = n;
    return nullptr;
}

CError* decodeCompressedDataQPAC(const CQPACBlockRef& block, CByteBuffer& target) {
    if (!block.packed) {
        target.allocate(0);
        return nullptr;
    }
    if (!target.allocate(block.size))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 155), CString::emptyString, kReadNoMemory,
                          CString::fromInt64(block.size));
    return decodeQpac(block.packed, block.packedSize, target, block.size);
}

} // namespace kel
