#include "Core/Streams/CTextReaderLine.h"

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/Utf8Sequence.h"

#include <algorithm>
#include <cstring>

#define KEL_SOURCE "Core/CTextReaderLine"

namespace kel {

namespace {

// Room given to a fresh line; a full line grows to room * 3 / 2.
constexpr int32_t kInitialLineRoom = 80;

constexpr const char* kLineTooLong =
    "@kelstr_CTextReaderLine_readLine_LineTooLong A line of the text is longer than %1 characters.";

} // namespace

// The interface the reader object talks to: one implementation per encoding, all made from the
// one line-splitting routine below.
class CTextReaderLine::CLineReaderBase : public CCheckedObject {
public:
    // Stores the stream and the buffer and forgets any unread bytes, so that the first character
    // read refills the buffer. A null stream reads as an empty input.
    virtual void init(CInputStream* stream, CByteBuffer* buffer) = 0;
    virtual CError* readLine(CString& line, int32_t& terminator) = 0;

    bool keepCarriageReturns = false;
};

namespace {

// The state of character decoding over the shared buffer. The encodings below add readChar,
// which sets c to the next character or sets end when the input is exhausted; a zero character is
// a character like any other.
class CCharReader {
public:
    void reset(CInputStream* stream, CByteBuffer* buffer) {
        m_stream = stream;
        m_buffer = buffer;
        m_pos = buffer ? buffer->data() : nullptr;
        m_unread = 0;
    }

protected:
    // Keeps the unread bytes, moved to the start of the buffer, and tops the buffer up from the
    // stream. added is the number of new bytes, 0 at the end of the input.
    CError* fill(int32_t& added) {
        added = 0;
        if (!m_stream || !m_buffer) return nullptr;
        uint8_t* start = m_buffer->data();
        if (m_unread > 0 && m_pos != start) std::memmove(start, m_pos, size_t(m_unread));
        m_pos = start;
        int32_t count = m_buffer->size() - m_unread;
        if (count <= 0) return nullptr;
        KEL_TRY(m_stream->read(start + m_unread, &count));
        if (count < 0) count = 0;
        m_unread += count;
        added = count;
        return nullptr;
    }

    // Makes at least unit bytes unread when the input has them; end is set when it has not (the
    // stray bytes of a cut unit are never handed out).
    CError* need(int32_t unit, bool& end) {
        end = false;
        while (m_unread < unit) {
            int32_t added;
            if (CError* error = fill(added)) return error;
            if (added == 0) {
                end = true;
                return nullptr;
            }
        }
        return nullptr;
    }

    CInputStream* m_stream = nullptr; // not owned
    CByteBuffer* m_buffer = nullptr;  // not owned
    const uint8_t* m_pos = nullptr;   // next unread byte
    int32_t m_unread = 0;             // bytes from m_pos to the end of the valid data
};

class CCharReaderASCII : public CCharReader {
public:
    CError* readChar(char32_t& c, bool& end) {
        if (m_unread < 1) {
            if (CError* error = need(1, end)) return error;
            if (end) return nullptr;
        }
        end = false;
        c = *m_pos++;
        --m_unread;
        return nullptr;
    }
};

// 16-bit units in the machine's byte order; each unit is one character, surrogate halves
// included.
class CCharReader16 : public CCharReader {
public:
    CError* readChar(char32_t& c, bool& end) {
        if (m_unread < 2) {
            if (CError* error = need(2, end)) return error;
            if (end) return nullptr;
        }
        end = false;
        uint16_t unit;
        std::memcpy(&unit, m_pos, 2);
        c = unit;
        m_pos += 2;
        m_unread -= 2;
        return nullptr;
    }
};

class CCharReader32 : public CCharReader {
public:
    CError* readChar(char32_t& c, bool& end) {
        if (m_unread < 4) {
            if (CError* error = need(4, end)) return error;
            if (end) return nullptr;
        }
        end = false;
        uint32_t unit;
        std::memcpy(&unit, m_pos, 4);
        c = unit;
        m_pos += 4;
        m_unread -= 4;
        return nullptr;
    }
};

// UTF-8 without validation beyond the lead byte: bytes that cannot begin a sequence are skipped,
// the following bytes are taken as they come, and values up to 0x1FFFFF are returned unchanged.
// A sequence cut by the end of the buffer is completed by a refill; one cut by the end of the
// input ends it.
class CCharReaderUTF8 : public CCharReader {
public:
    CError* readChar(char32_t& c, bool& end) {
        end = false;
        for (;;) {
            if (decode(c)) return nullptr;
            // Keep refilling while the input gives bytes: skipped stray bytes may have emptied a
            // whole buffer, and that must not look like the end of the input.
            int32_t added;
            if (CError* error = fill(added)) return error;
            if (added == 0) {
                end = true;
                return nullptr;
            }
        }
    }

private:
    // True with c set when a whole sequence was decoded; false when more bytes are needed (the
    // incomplete sequence stays unread, skipped stray bytes are consumed).
    bool decode(char32_t& c) {
        for (;;) {
            if (m_unread <= 0) return false;
            const int32_t length = utf8SequenceLength(m_pos[0]);
            if (length == 0) {
                ++m_pos;
                --m_unread;
                continue;
            }
            if (m_unread < length) return false;
            c = utf8SequenceValue(m_pos, length);
            m_pos += length;
            m_unread -= length;
            return true;
        }
    }
};

// The one line-splitting routine, over any character reader.
template <class T>
class CLineReader : public CTextReaderLine::CLineReaderBase, public T {
public:
    void init(CInputStream* stream, CByteBuffer* buffer) override { T::reset(stream, buffer); }

    CError* readLine(CString& line, int32_t& terminator) override {
        // The line's length serves as its room while characters are stored; it is cut to the
        // characters stored at the end.
        line.assignCStr(nullptr);
        int32_t room = kInitialLineRoom;
        if (!line.setLength(room, false)) storageExhausted(size_t(room) + 1);
        int32_t count = 0;
        bool wide = false;
        for (;;) {
            char32_t c = 0;
            bool end = false;
            if (CError* error = T::readChar(c, end)) {
                line.setLength(count, true);
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
            }
            if (end) {
                terminator = CTextReaderLine::kTerminatorEnd;
                break;
            }
            if (c == 13 && !keepCarriageReturns) continue;
            if (c == 10) {
                terminator = CTextReaderLine::kTerminatorLineFeed;
                break;
            }
            if (count == room) {
                if (room >= CTextReaderLine::kMaxLineLength) {
                    line.setLength(count, true);
                    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                      kLineTooLong, CString::fromInt(CTextReaderLine::kMaxLineLength));
                }
                room = int32_t(std::min<int64_t>(int64_t(room) * 3 / 2, CTextReaderLine::kMaxLineLength));
                if (!line.setLength(room, true)) storageExhausted(size_t(room) * (wide ? 4 : 1) + 4);
            }
            if (!wide && c > 255) {
                if (!line.makeWide(count)) storageExhausted(size_t(room) * 4 + 4);
                wide = true;
            }
            if (wide)
                line.wideBuffer()[count] = c;
            else
                line.narrowBuffer()[count] = char(uint8_t(c));
            ++count;
        }
        line.setLength(count, true);
        return nullptr;
    }
};

class CLineReaderUTF8 final : public CLineReader<CCharReaderUTF8> {};
class CLineReaderASCII final : public CLineReader<CCharReaderASCII> {};
class CLineReader16 final : public CLineReader<CCharReader16> {};
class CLineReader32 final : public CLineReader<CCharReader32> {};

CTextReaderLine::CLineReaderBase* makeLineReader(int32_t encoding) {
    switch (encoding) {
    case CTextReaderLine::kEncodingUTF8:
        return new CLineReaderUTF8();
    case CTextReaderLine::kEncodingASCII:
        return new CLineReaderASCII();
    case CTextReaderLine::kEncoding16:
        return new CLineReader16();
    default:
        return new CLineReader32();
    }
}

} // namespace

CTextReaderLine::~CTextReaderLine() {
    delete m_reader;
}

CError* CTextReaderLine::open(const CString& path, int32_t encoding, int32_t bufferSize, int64_t maxBytes) {
    if (encoding != m_encoding || !m_reader) {
        CLineReaderBase* reader = makeLineReader(encoding);
        delete m_reader;
        m_reader = reader;
        m_encoding = encoding;
    }
    if (bufferSize < kMinBufferSize) bufferSize = kMinBufferSize;
    if (m_buffer.size() < bufferSize) {
        if (!m_buffer.allocate(bufferSize)) storageExhausted(size_t(bufferSize));
    } else if (m_buffer.size() > bufferSize) {
        m_buffer.resize(bufferSize);
    }
    if (CError* error = maxBytes >= 0 ? m_file.openRegular(path, maxBytes) : m_file.open(path, false)) {
        // Nothing of an earlier file may be handed out after a failed open.
        m_reader->init(nullptr, nullptr);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    m_reader->init(&m_file, &m_buffer);
    return nullptr;
}

CError* CTextReaderLine::readLine(CString& line, int32_t& terminator) {
    if (!m_reader) {
        line.assignCStr(nullptr);
        terminator = kTerminatorEnd;
        return nullptr;
    }
    m_reader->keepCarriageReturns = m_keepCarriageReturns;
    KEL_TRY(m_reader->readLine(line, terminator));
    return nullptr;
}

} // namespace kel
