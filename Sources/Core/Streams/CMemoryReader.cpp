/*
 * Serves bytes from a block it does not own by moving one int32 position through it. Each
 * operation that moves the position checks the result against 0..size first, so m_data +
 * m_position points into the block or just past its end. The two read forms part ways at the end
 * of the block: one refuses a count that is too large, the other shortens it. A failing call
 * leaves the position as it was, so the caller can go on from there.
 */
#include "Core/Streams/CMemoryReader.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include <cstring>

namespace kel {

namespace {

constexpr const char* kSkipEOF =
    "@kelstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping "
    "(pos %1, count %2, size %3).";
constexpr const char* kReadEOF =
    "@kelstr_CMemoryReader_read_EOF Premature end of memory resource while reading "
    "(pos %1, count %2, size %3).";
constexpr const char* kSeek =
    "@kelstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).";
constexpr const char* kNegativeCount =
    "@kelstr_CMemoryReader_read_NegativeCount Invalid byte count %1 for memory resource (pos %2, size %3).";
constexpr const char* kMemoryReaderHeader = "Core/CMemoryReader";

} // namespace

// All position arithmetic is done in 64 bits: position + count can never wrap, and any result
// outside 0..size is refused rather than truncated.

CError* CMemoryReader::skip(int32_t count) {
    // Position 10 with count 2147483647 gives 2147483657 here, which exceeds any int32 size and is
    // refused. In 32 bits the sum would overflow.
    const int64_t target = int64_t(m_position) + count;
    if (target > m_size || target < 0)
        return chainError(nullptr, KEL_LOC(kMemoryReaderHeader, 68), CString::emptyString, kSkipEOF,
                          CString::fromInt64(m_position), CString::fromInt64(count),
                          CString::fromInt64(m_size));
    m_position = int32_t(target);
    return nullptr;
}

CError* CMemoryReader::read(void* dst, int32_t count) {
    // A negative count needs its own test: the end check below would let it pass, and the position
    // would move backwards.
    if (count < 0)
        return chainError(nullptr, KEL_LOC(kMemoryReaderHeader, 84), CString::emptyString, kNegativeCount,
                          CString::fromInt64(count), CString::fromInt64(m_position),
                          CString::fromInt64(m_size));
    if (int64_t(m_position) + count > m_size)
        return chainError(nullptr, KEL_LOC(kMemoryReaderHeader, 87), CString::emptyString, kReadEOF,
                          CString::fromInt64(m_position), CString::fromInt64(count),
                          CString::fromInt64(m_size));
    // The copy is skipped for a count of 0, because memcpy requires valid pointers even when it
    // copies nothing.
    if (count > 0) std::memcpy(dst, m_data + m_position, size_t(count));
    m_position += count;
    return nullptr;
}

CError* CMemoryReader::read(void* dst, int32_t* count) {
    if (*count < 0)
        return chainError(nullptr, KEL_LOC(kMemoryReaderHeader, 100), CString::emptyString, kNegativeCount,
                          CString::fromInt64(*count), CString::fromInt64(m_position),
                          CString::fromInt64(m_size));
    // With size 100 and position 90, a request for 25 is cut to 10. At the end it becomes 0 and
    // the call still succeeds, so callers recognise the end by the count and not by an error.
    if (int64_t(m_position) + *count > m_size) *count = m_size - m_position;
    if (*count > 0) std::memcpy(dst, m_data + m_position, size_t(*count));
    m_position += *count;
    return nullptr;
}

CError* CMemoryReader::getPosition(int64_t& position) {
    position = m_position;
    return nullptr;
}

CError* CMemoryReader::setPosition(int64_t position) {
    if (position > m_size || position < 0)
        return chainError(nullptr, KEL_LOC(kMemoryReaderHeader, 137), CString::emptyString, kSeek,
                          CString::fromInt64(position), CString::fromInt64(m_size));
    // The cast loses nothing, since the value was just checked against an int32 size.
    m_position = int32_t(position);
    return nullptr;
}

CError* CMemoryReader::getSize(int64_t& size) {
    size = m_size;
    return nullptr;
}

} // namespace kel
