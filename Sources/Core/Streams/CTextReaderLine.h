// Reads a text file one line at a time in one of four encodings chosen by the caller: UTF-8, one
// byte per character, 16-bit units or 32-bit units (machine byte order, no byte-order mark
// handling). The file is read in blocks of the caller's buffer size; each line is built in the
// caller's string, which stays 8-bit until a character above 255 appears. CSV tables read their
// files through it. One object is used by one thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileReader.h"

#include <cstdint>

namespace kel {

class CError;

class CTextReaderLine {
public:
    // Encoding codes of open.
    static constexpr int32_t kEncodingUTF8 = 0;
    static constexpr int32_t kEncodingASCII = 1; // one byte per character, 0..255, no decoding
    static constexpr int32_t kEncoding16 = 2;
    static constexpr int32_t kEncoding32 = 3; // any code other than 0, 1 and 2
    // A buffer must hold at least one whole UTF-8 sequence or 32-bit unit; smaller sizes are
    // raised to this.
    static constexpr int32_t kMinBufferSize = 4;

    // Line terminators reported by readLine.
    static constexpr int32_t kTerminatorEnd = 0;
    static constexpr int32_t kTerminatorLineFeed = 10;

    // No file, no line reader yet. [main thread]
    CTextReaderLine() noexcept = default;
    // Deletes the line reader and closes the file. [main thread]
    ~CTextReaderLine();
    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;

    // Prepares reading of the named file from its start, decoding with the given encoding and
    // asking the system for at most bufferSize bytes at a time. With maxBytes of 0 or more only a
    // regular file of at most that size is read (CFileReader::openRegular: a pipe or a device is
    // refused). After a failure the object may be opened again; a readLine before that reports
    // the end of the input. [main thread]
    CError* open(const CString& path, int32_t encoding, int32_t bufferSize, int64_t maxBytes = -1);

    // Overwrites line with the next line, without the line feed that ended it, and sets terminator
    // to 10 when a line feed ended it or to 0 when the input ended. A zero character is an
    // ordinary character of the line; only the real end of the input reports 0. After the end,
    // every call gives an empty line with terminator 0. Carriage returns are dropped wherever they
    // stand unless kept with setKeepCarriageReturns. A line of more than kMaxLineLength
    // characters fails (no text this reader serves has one, and its room would pass what a
    // string can hold). [main thread]
    CError* readLine(CString& line, int32_t& terminator);
    static constexpr int32_t kMaxLineLength = 1 << 28;

    // Whether carriage returns are handed out as characters of the line (for readers that give
    // them a meaning of their own, such as quoted CSV cells). Off by default; applies to the next
    // readLine. [main thread]
    void setKeepCarriageReturns(bool keep) { m_keepCarriageReturns = keep; }

    // The encoding of the current line reader; -1 before the first open. [main thread]
    int32_t encoding() const { return m_encoding; }

    class CLineReaderBase;

private:
    int32_t m_encoding = -1;
    CByteBuffer m_buffer;
    CFileReader m_file;
    CLineReaderBase* m_reader = nullptr; // owned
    bool m_keepCarriageReturns = false;
};

} // namespace kel
