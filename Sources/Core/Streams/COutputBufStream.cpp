/*
 * Collects writes in one buffer and hands it to the target when it is full, when the next
 * character might not fit, or on flush. m_fill counts the waiting bytes from the start of the
 * buffer. The paths that hand them over set it to 0 before calling the target, so bytes of a
 * failed write are not sent a second time. open has to come first, because it supplies both the
 * target and the buffer's size.
 */
#include "Core/Streams/COutputBufStream.h"

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Base/ErrorSink.h"

#include <cstring>

#define KEL_SOURCE "Core/COutputBufStream"

namespace kel {

namespace {

constexpr const char* kNoPriorFlushCall =
    "@kelstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.";
constexpr const char* kNoTarget = "@kelstr_COutputBufStream_write_NoTarget Output stream not specified.";
constexpr const char* kOutputBufStreamHeader = "Core/COutputBufStream";

} // namespace

COutputBufStream::~COutputBufStream() {
    logAndDrop(flush());
}

CError* COutputBufStream::open(COutputStream* target) {
    // Accepting a target now would send the waiting bytes to the wrong stream. Reopening on the
    // same target is refused as well while bytes wait.
    if (m_fill > 0)
        return chainError(nullptr, KEL_LOC(kOutputBufStreamHeader, 74), CString::emptyString,
                          kNoPriorFlushCall);
    m_target = target;
    if (m_buffer.size() < kBufferSize && !m_buffer.resize(kBufferSize)) storageExhausted(size_t(kBufferSize));
    return nullptr;
}

// line only goes into the error location, so that failures in writeCStr and writeWideStr can be
// told apart.
CError* COutputBufStream::writeOutFill(int32_t line) {
    const int32_t n = m_fill;
    m_fill = 0;
    if (n <= 0) return nullptr;
    if (!m_target) return chainError(nullptr, KEL_LOC(KEL_SOURCE, line), CString::emptyString, kNoTarget);
    if (CError* error = m_target->write(m_buffer.data(), n))
        return chainError(error, KEL_LOC(KEL_SOURCE, line));
    return nullptr;
}

CError* COutputBufStream::write(const void* src, int32_t count) {
    if (count <= 0) return nullptr;
    const int32_t capacity = m_buffer.size();
    if (!m_target || capacity <= 0)
        return chainError(nullptr, KEL_LOC(kOutputBufStreamHeader, 30), CString::emptyString, kNoTarget);
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    const int32_t room = capacity - m_fill;
    // A write that fits exactly leaves the buffer full but unsent. The next write then finds a
    // room of 0 and sends the buffer before storing anything.
    if (count <= room) {
        std::memcpy(m_buffer.data() + m_fill, bytes, size_t(count));
        m_fill += count;
        return nullptr;
    }
    // With 32,000 bytes waiting, room is 768. A write of 1,000 completes the buffer, sends it and
    // keeps 232. A write of 40,000 leaves a rest of 39,232, which is no smaller than the buffer
    // and goes straight to the target without another copy.
    std::memcpy(m_buffer.data() + m_fill, bytes, size_t(room));
    m_fill = 0;
    if (CError* error = m_target->write(m_buffer.data(), capacity))
        return chainError(error, KEL_LOC(kOutputBufStreamHeader, 37));
    const int32_t rest = count - room;
    if (rest < capacity) {
        std::memcpy(m_buffer.data(), bytes + room, size_t(rest));
        m_fill = rest;
        return nullptr;
    }
    if (CError* error = m_target->write(bytes + room, rest))
        return chainError(error, KEL_LOC(kOutputBufStreamHeader, 44));
    return nullptr;
}

CError* COutputBufStream::writeCStr(const char* text, bool terminate) {
    const int32_t capacity = m_buffer.size();
    if (!m_target || capacity <= 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 12), CString::emptyString, kNoTarget);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    if (p) {
        for (; *p; ++p) {
            // encodeNarrow stores up to 2 bytes (E9 becomes C3 A9) and checks no bounds, so the
            // space is secured beforehand. The buffer may therefore go out one byte short of full.
            if (capacity - m_fill < 2) {
                if (CError* error = writeOutFill(21)) return error;
            }
            m_fill += encodeNarrow(*p, m_buffer.data() + m_fill);
        }
    }
    if (terminate) {
        if (capacity - m_fill < 1) {
            if (CError* error = writeOutFill(21)) return error;
        }
        m_buffer.data()[m_fill++] = 0;
    }
    return nullptr;
}

CError* COutputBufStream::writeWideStr(const char32_t* text, bool terminate) {
    const int32_t capacity = m_buffer.size();
    if (!m_target || capacity <= 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, 64), CString::emptyString, kNoTarget);
    if (text) {
        for (const char32_t* p = text; *p; ++p) {
            // The test reserves the longest encoding, 4 bytes, whatever the character needs. A
            // character that encodeWide leaves out returns 0 and does not move m_fill.
            if (capacity - m_fill < 4) {
                if (CError* error = writeOutFill(74)) return error;
            }
            m_fill += encodeWide(*p, m_buffer.data() + m_fill);
        }
    }
    if (terminate) {
        if (capacity - m_fill < 1) {
            if (CError* error = writeOutFill(74)) return error;
        }
        m_buffer.data()[m_fill++] = 0;
    }
    return nullptr;
}

CError* COutputBufStream::flush() {
    // With nothing waiting this succeeds even without a target, so destroying a stream that was
    // never opened produces no error.
    if (m_fill <= 0) return nullptr;
    const int32_t n = m_fill;
    m_fill = 0;
    if (!m_target)
        return chainError(nullptr, KEL_LOC(kOutputBufStreamHeader, 92), CString::emptyString, kNoTarget);
    if (CError* error = m_target->write(m_buffer.data(), n))
        return chainError(error, KEL_LOC(kOutputBufStreamHeader, 94));
    return nullptr;
}

} // namespace kel
