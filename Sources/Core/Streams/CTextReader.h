// Reads a whole text file into memory and hands it out character by character to hand-written
// parsers of line-oriented configuration texts. It keeps the line and column of every character
// for messages, drops carriage returns, swallows blanks and tabs at the start of lines, lets line
// feeds through or swallows them, removes // and /* */ comments, turns backslash escapes into
// characters, and reads identifiers, quoted strings, plain words and hexadecimal numbers. Every
// failure names the file, the line and the column. One object is used by one thread at a time,
// normally the main thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CFileReader;

class CTextReader : public CCheckedObject {
public:
    // Encoding codes of open.
    static constexpr int32_t kEncodingUTF8 = 0;
    static constexpr int32_t kEncoding16 = 1; // any code other than 0, 2 and 3
    static constexpr int32_t kEncoding32 = 2;
    static constexpr int32_t kEncodingByte = 3; // one byte per character, 0..255

    // Where a construct began, for messages about it: line and column from 1, and the file's name.
    struct CTextPos {
        uint32_t line = 0;
        uint32_t column = 0;
        CString name;
    };

    // Nothing read yet. [main thread]
    CTextReader() = default;
    ~CTextReader() override = default;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Reads the whole open file (below 2 GB) and prepares reading from its start. A fresh reader
    // swallows line feeds until its user clears both line-feed flags. [main thread]
    CError* open(CFileReader& file, bool commentsOff, int32_t encoding);

    // The next character after line handling (carriage returns dropped, blanks and tabs at line
    // start swallowed, line feeds as the flags say); 0 at the end of the text. A zero byte or unit
    // inside the text carries nothing and is skipped, so 0 always means the end. [main thread]
    char32_t readRawChar();
    // The next character after comments and escapes. [main thread]
    CError* readChar(char32_t& c);
    // Skips the rest of a /* comment that began at start. [main thread]
    CError* skipCommentBlock(const CTextPos& start);
    // A hexadecimal number of exactly digits digits, or of one digit or more with digits -1; the
    // value wraps at 32 bits. start is the escape that asked for it. [main thread]
    CError* readHex(int32_t digits, int32_t& value, const CTextPos& start);
    // An identifier: letters, '_', the two extra characters and, after the first, digits. Blanks
    // and tabs before it are skipped; the character after it is given back. start, when not null,
    // receives the position of its first character. [main thread]
    CError* parseId(CString& text, CTextPos* start, char32_t extra1, char32_t extra2);
    // A string of one or more quoted pieces (all in the quote mark of the first, '"' or '\''),
    // joined; with unquotedAllowed a plain word is accepted instead. [main thread]
    CError* parseStr(CString& text, CTextPos* start, bool unquotedAllowed);
    // A word of digits, letters, '-' and '_' (possibly empty). [main thread]
    CError* parseWord(CString& text, CTextPos* start);
    // Called when a line comment begins with '$' ("//$"); the base reads up to and including the
    // next line feed. [main thread]
    virtual CError* readDirective();

    // Gives a character back; the next read hands it out again at its line and column.
    // [main thread]
    void pushBack(char32_t c);

    // Line feed handling: skip-next swallows the next line feed only, and after every line feed
    // takes the value of the lasting mode. [main thread]
    void setSkipNextLineFeed(bool skip) { m_skipNextLineFeed = skip; }
    void setLineFeedsSkipped(bool skipped) { m_lineFeedsSkipped = skipped; }
    bool skipNextLineFeed() const { return m_skipNextLineFeed; }
    bool lineFeedsSkipped() const { return m_lineFeedsSkipped; }

    // Position of the last character handed out. [main thread]
    uint32_t line() const { return m_line; }
    uint32_t column() const { return m_column; }
    CTextPos position() const { return CTextPos{m_line, m_column, m_name}; }
    // The last character handed out was the first non-blank one of its line. [main thread]
    bool isFirstOnLine() const { return m_firstOnLine; }
    // The last character handed out by readChar came from a backslash escape. [main thread]
    bool isLastEscaped() const { return m_lastEscaped; }
    const CString& name() const { return m_name; }

private:
    struct CPushed {
        char32_t c;
        uint32_t line;
        uint32_t column;
        uint32_t firstOnLine;
    };

    // The next decoded character, 0 at the end of the text.
    char32_t decode();
    // Sets both line-feed flags.
    void setLineFeedFlags(bool value) {
        m_skipNextLineFeed = value;
        m_lineFeedsSkipped = value;
    }

    bool m_atLineStart = true;
    bool m_commentsOff = false;
    bool m_firstOnLine = false;
    CString m_name;
    int32_t m_encoding = kEncodingUTF8;
    CByteBuffer m_text;
    const uint8_t* m_pos = nullptr;
    int32_t m_remaining = 0;
    uint32_t m_line = 1;
    uint32_t m_column = 0;
    bool m_lineFeedPending = false;
    bool m_lineStartMarker = true;
    bool m_inDirective = false;
    bool m_skipNextLineFeed = true;
    bool m_lineFeedsSkipped = true;
    bool m_lastEscaped = false;
    CArray<CPushed> m_pushed;
};

} // namespace kel
