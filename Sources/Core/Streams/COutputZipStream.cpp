/*
 * Deflates what is written to it into a fixed buffer and passes that buffer to the inner stream
 * each time it is full. m_inner also serves as the open flag: it is set only once the deflater has
 * started and cleared at the start of close, so write fails while closed and a second close does
 * nothing. The order is open, any number of writes, then close, which alone asks deflate to
 * finish; until then the zlib stream has no end.
 */
#include "Core/Streams/COutputZipStream.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Base/StorageFailure.h"

#define KEL_SOURCE "Core/COutputZipStream"

namespace kel {

namespace {

constexpr const char* kNoStream = "@kelstr_COutputZipStream_write_NoStream Output stream not specified.";
constexpr const char* kWriteDeflate = "@kelstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).";
constexpr const char* kDeflateInit =
    "@kelstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).";
constexpr const char* kCloseDeflate = "@kelstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).";
constexpr const char* kDeflateEnd =
    "@kelstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).";

constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

} // namespace

COutputZipStream::COutputZipStream() {
    if (!m_buffer.allocate(kBufferSize)) storageExhausted(size_t(kBufferSize));
}

COutputZipStream::~COutputZipStream() {
    logAndDrop(close());
}

CError* COutputZipStream::open(COutputStream* inner, int level) {
    // A stream still open is finished first, so its tail goes to its own inner stream. If that
    // fails, the new one is not started and the object stays closed.
    if (CError* error = close()) return chainError(error, KEL_LOC(KEL_SOURCE, 54));
    // deflateInit2 reads the allocator fields of the stream, so setAllocator has to run before it.
    setAllocator();
    m_zstream.next_in = nullptr;
    m_zstream.avail_in = 0;
    const int result =
        deflateInit2(&m_zstream, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 66), CString::emptyString, kDeflateInit,
                          CString::fromInt(result), zlibMessage());
    m_inner = inner;
    m_zstream.next_out = m_buffer.data();
    m_zstream.avail_out = uInt(kBufferSize);
    return nullptr;
}

CError* COutputZipStream::write(const void* src, int32_t count) {
    if (!m_inner) return chainError(nullptr, KEL_LOC(KEL_SOURCE, 15), CString::emptyString, kNoStream);
    if (count <= 0) return nullptr;
    // zlib declares next_in without const by default, but deflate only reads from it.
    m_zstream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    m_zstream.avail_in = uInt(count);
    // The loop ends when the input is taken, not when it is written out. deflate may hold data
    // back, so a small write can reach the inner stream only at close.
    while (m_zstream.avail_in > 0) {
        const int result = deflate(&m_zstream, Z_NO_FLUSH);
        if (result != Z_OK)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 30), CString::emptyString, kWriteDeflate,
                              CString::fromInt(result), zlibMessage());
        // Each deflate call needs free output space; without it zlib reports Z_BUF_ERROR. The
        // pointers are reset before the inner write, so that close finds room even after that
        // write has failed.
        if (m_zstream.avail_out == 0) {
            m_zstream.next_out = m_buffer.data();
            m_zstream.avail_out = uInt(kBufferSize);
            if (CError* error = m_inner->write(m_buffer.data(), kBufferSize))
                return chainError(error, KEL_LOC(KEL_SOURCE, 35));
        }
    }
    return nullptr;
}

CError* COutputZipStream::close() {
    if (!m_inner) return nullptr;
    COutputStream* inner = m_inner;
    // Clearing this first means that the destructor cannot repeat a failed close and end the
    // deflater twice.
    m_inner = nullptr;
    // The deflater is ended on every way out, so that a failed close never keeps its work areas.
    CError* error = nullptr;
    for (;;) {
        const int result = deflate(&m_zstream, Z_FINISH);
        // Under Z_FINISH, Z_OK means that more output is to come, so deflate is called again, with
        // an emptied buffer if it was full.
        if (result == Z_OK) {
            if (m_zstream.avail_out == 0) {
                m_zstream.next_out = m_buffer.data();
                m_zstream.avail_out = uInt(kBufferSize);
                if ((error = inner->write(m_buffer.data(), kBufferSize))) {
                    error = chainError(error, KEL_LOC(KEL_SOURCE, 110));
                    break;
                }
            }
            continue;
        }
        if (result == Z_STREAM_END) {
            // With 32,000 bytes still free, 768 are waiting and form the tail. If the stream ends
            // exactly at the buffer's end, nothing is free and the full 32,768 go out here.
            const int32_t rest = kBufferSize - int32_t(m_zstream.avail_out);
            if ((error = inner->write(m_buffer.data(), rest)))
                error = chainError(error, KEL_LOC(KEL_SOURCE, 95));
            break;
        }
        error = chainError(nullptr, KEL_LOC(KEL_SOURCE, 105), CString::emptyString, kCloseDeflate,
                           CString::fromInt(result), zlibMessage());
        break;
    }
    // deflateEnd also reports an error when a stream is ended before it is finished. Its result
    // therefore counts only if nothing failed earlier, and the first error is the one returned.
    const int result = deflateEnd(&m_zstream);
    if (!error && result != Z_OK)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 124), CString::emptyString, kDeflateEnd,
                          CString::fromInt(result), zlibMessage());
    return error;
}

} // namespace kel
