/*
 * Converts int32 and float64 values between memory and their stored little-endian bytes, using
 * small stack buffers. It also limits how much memory a count found in stored data can claim.
 * Block readers read the count, compare it with streamBytesLeft() through checkStoredCount(), and
 * only then allocate. Failures come back as a CError, with null meaning success.
 */
#include "Audio/Params/AudioStreamValues.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Streams/CResourceReader.h"

#define KEL_SOURCE "Audio/AudioStreamValues.cpp"

namespace kel {

namespace {

constexpr const char* kNegativeBlock =
    "@kelstr_CInputStream_readByteBuffer_InvalidSize Invalid byte block size %1 in readByteBuffer().";
constexpr const char* kNoMemory =
    "@kelstr_CInputStream_readBlock_NoMemory Not enough memory to read %1 bytes.";

// A block of unknown true size is read in pieces that double, so a forged count costs memory in
// proportion to the bytes that are really there.
constexpr int32_t kFirstPiece = 1 << 16;

} // namespace

CError* readInt32(CInputStream& stream, int32_t& value) {
    uint8_t bytes[4];
    KEL_TRY(stream.read(bytes, 4));
    value = int32_t(loadLE32(bytes));
    return nullptr;
}

CError* readFloat64(CInputStream& stream, double& value) {
    uint8_t bytes[8];
    KEL_TRY(stream.read(bytes, 8));
    value = loadLEDouble(bytes);
    return nullptr;
}

CError* writeInt32(COutputStream& stream, int32_t value) {
    uint8_t bytes[4];
    storeLE32(bytes, uint32_t(value));
    KEL_TRY(stream.write(bytes, 4));
    return nullptr;
}

CError* writeFloat64(COutputStream& stream, double value) {
    uint8_t bytes[8];
    storeLEDouble(bytes, value);
    KEL_TRY(stream.write(bytes, 8));
    return nullptr;
}

// Decodes at most 64 doubles (512 bytes) per pass, so no heap memory is needed: a count of 150 is
// read as 64, 64 and 22. A count of zero or less reads nothing. When a later read fails, values
// decoded by earlier passes stay in the array.
CError* readFloat64Array(CInputStream& stream, double* values, int32_t count) {
    uint8_t bytes[8 * 64];
    for (int32_t done = 0; done < count;) {
        const int32_t piece = count - done < 64 ? count - done : 64;
        KEL_TRY(stream.read(bytes, piece * 8));
        for (int32_t i = 0; i < piece; ++i) values[done + i] = loadLEDouble(bytes + 8 * i);
        done += piece;
    }
    return nullptr;
}

CError* writeFloat64Array(COutputStream& stream, const double* values, int32_t count) {
    uint8_t bytes[8 * 64];
    for (int32_t done = 0; done < count;) {
        const int32_t piece = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < piece; ++i) storeLEDouble(bytes + 8 * i, values[done + i]);
        KEL_TRY(stream.write(bytes, piece * 8));
        done += piece;
    }
    return nullptr;
}

int64_t streamBytesLeft(CInputStream& stream) {
    CPosStream* positioned = dynamic_cast<CPosStream*>(&stream);
    if (!positioned) return -1;
    int64_t position = 0;
    int64_t size = 0;
    CError* error = positioned->getPosition(position);
    if (!error) error = positioned->getSize(size);
    if (error) {
        // The caller learns only that the size is unknown, so the error is destroyed here instead
        // of being passed on.
        CError::destroy(error);
        return -1;
    }
    return size > position ? size - position : 0;
}

CError* checkStoredCount(CInputStream& stream, int64_t count, int64_t minRecordBytes, CErrorLoc location,
                         const char* message) {
    const int64_t left = streamBytesLeft(stream);
    // The product is formed in 64 bits, so a large 32-bit count cannot wrap it. With 4000 bytes
    // left, 1000 records of at least 8 bytes would need 8000 and are refused, while 500 records
    // pass.
    if (left < 0 || count * minRecordBytes <= left) return nullptr;
    return chainError(nullptr, location, CString::emptyString, message, CString::fromInt64(count),
                      CString::fromInt64(left));
}

CError* readCheckedByteBlock(CInputStream& stream, CByteBuffer& target, CErrorLoc location,
                             const char* countMessage) {
    // Emptied before the count is read, so that the early returns below also leave an empty
    // target.
    target.allocate(0);
    int32_t n = 0;
    KEL_TRY(readInt32(stream, n));
    if (n < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNegativeBlock,
                          CString::fromInt(n));
    if (CError* error = checkStoredCount(stream, n, 1, location, countMessage)) return error;
    // One allocation is enough when the stream knew its size, since the check above has then
    // limited n, or when n is no larger than the first piece.
    if (streamBytesLeft(stream) >= 0 || n <= kFirstPiece) {
        if (!target.allocate(n))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNoMemory,
                              CString::fromInt(n));
        if (n > 0) {
            if (CError* error = stream.read(target.data(), n)) {
                target.allocate(0);
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
            }
        }
        return nullptr;
    }
    int32_t have = 0;
    int32_t size = kFirstPiece;
    for (;;) {
        if (!target.resize(size)) {
            target.allocate(0);
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNoMemory,
                              CString::fromInt(size));
        }
        if (CError* error = stream.read(target.data() + have, size - have)) {
            target.allocate(0);
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
        }
        have = size;
        if (have == n) return nullptr;
        // A count of 200000 is read up to 65536, then 131072, then 200000. The comparison is made
        // in 64 bits because doubling could pass the int32 range; the plain size * 2 runs only
        // when its result is below n.
        size = int64_t(size) * 2 < n ? size * 2 : n;
    }
}

CError* readResourceBlock(const CString& resourceName, uint32_t tag, CByteBuffer& block, CErrorLoc location) {
    CResourceReader reader;
    if (CError* error = reader.open(resourceName)) return chainError(error, location);
    if (CError* error = reader.readCompressedData(block, tag)) return chainError(error, location);
    return nullptr;
}

} // namespace kel
