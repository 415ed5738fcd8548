/*
 * Turns a zlib stream held in another input stream into plain bytes, on demand. Packed bytes go
 * from the inner stream into m_buffer, and inflate writes them straight into the caller's memory;
 * m_zstream remembers how much of the buffer is unused, so one read continues where the last
 * stopped. A non-null m_inner means that the inflater is open. Reads come between open and close,
 * and finishStream must run before close, since it still needs both the inner stream and the
 * inflater.
 */
#include "Core/Streams/CInputZipStream.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/StorageFailure.h"

#define KEL_SOURCE "Core/CInputZipStream"

namespace kel {

namespace {

constexpr const char* kNoStream = "@kelstr_CInputZipStream_read_NoStream Input stream not specified.";
constexpr const char* kEOF = "@kelstr_CInputZipStream_read_EOF Premature end of file.";
constexpr const char* kInflate = "@kelstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).";
constexpr const char* kInflateInit =
    "@kelstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).";
constexpr const char* kInflateEnd = "@kelstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).";

} // namespace

CInputZipStream::CInputZipStream() {
    if (!m_buffer.allocate(kBufferSize)) storageExhausted(size_t(kBufferSize));
}

CInputZipStream::~CInputZipStream() {
    logAndDrop(close());
}

CError* CInputZipStream::fill() {
    // Passed by address, so an inner stream that clamps can return a short last piece. Getting
    // nothing is no error here: avail_in stays 0 and the caller decides what the end of input
    // means.
    int32_t got = kBufferSize;
    if (CError* error = m_inner->read(m_buffer.data(), &got)) {
        m_zstream.avail_in = 0;
        return chainError(error, KEL_LOC(KEL_SOURCE, 105));
    }
    m_zstream.next_in = m_buffer.data();
    m_zstream.avail_in = got > 0 ? uInt(got) : 0;
    return nullptr;
}

CError* CInputZipStream::open(CInputStream* inner) {
    if (CError* error = close()) return chainError(error, KEL_LOC(KEL_SOURCE, 53));
    m_inner = inner;
    m_ended = false;
    setAllocator();
    m_zstream.next_in = nullptr;
    m_zstream.avail_in = 0;
    if (CError* error = fill()) {
        // The inflater does not exist yet, so m_inner is cleared to keep close from calling
        // inflateEnd on it.
        m_inner = nullptr;
        return chainError(error, KEL_LOC(KEL_SOURCE, 58));
    }
    const int result = inflateInit(&m_zstream);
    if (result != Z_OK) {
        m_inner = nullptr;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 67), CString::emptyString, kInflateInit,
                          CString::fromInt(result), zlibMessage());
    }
    return nullptr;
}

CError* CInputZipStream::read(void* dst, int32_t count) {
    if (!m_inner) return chainError(nullptr, KEL_LOC(KEL_SOURCE, 14), CString::emptyString, kNoStream);
    if (count <= 0) return nullptr;
    m_zstream.next_out = static_cast<Bytef*>(dst);
    m_zstream.avail_out = uInt(count);
    while (m_zstream.avail_out > 0) {
        if (m_zstream.avail_in == 0) {
            if (CError* error = fill()) return chainError(error, KEL_LOC(KEL_SOURCE, 24));
            if (m_zstream.avail_in == 0)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, 29), CString::emptyString, kEOF);
        }
        const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) m_ended = true;
        if (result != Z_OK && result != Z_STREAM_END)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 40), CString::emptyString, kInflate,
                              CString::fromInt(result), zlibMessage());
        // If 100 bytes are wanted and the stream ends after 60, avail_out is 40 and the read
        // fails; ending exactly at 100 succeeds.
        if (result == Z_STREAM_END && m_zstream.avail_out > 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 29), CString::emptyString, kEOF);
    }
    return nullptr;
}

void CInputZipStream::finishStream(bool& ended, int64_t& consumed) {
    ended = false;
    consumed = 0;
    if (!m_inner) return;
    // Only the trailer can be left: one byte of room is enough to see any output beyond it.
    uint8_t extra = 0;
    while (!m_ended) {
        if (m_zstream.avail_in == 0) {
            if (CError* error = fill()) {
                CError::destroy(error);
                break;
            }
            if (m_zstream.avail_in == 0) break;
        }
        m_zstream.next_out = &extra;
        m_zstream.avail_out = 1;
        const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        // Tested before the result, because a call that yields a surplus byte may also report the
        // stream's end.
        if (m_zstream.avail_out == 0) break; // more output than the payload
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result != Z_OK)
            break;
    }
    ended = m_ended;
    // Counts what the inflater took, not what fill fetched: a 500-byte stream gives 500 even if
    // the buffer received 32,768 bytes.
    consumed = int64_t(m_zstream.total_in);
}

CError* CInputZipStream::close() {
    if (!m_inner) return nullptr;
    // Cleared before inflateEnd so that a second close does nothing, even after a failure.
    m_inner = nullptr;
    const int result = inflateEnd(&m_zstream);
    if (result != Z_OK)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 91), CString::emptyString, kInflateEnd,
                          CString::fromInt(result), zlibMessage());
    return nullptr;
}

} // namespace kel
