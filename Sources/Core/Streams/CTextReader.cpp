/*
 * Turns the bytes of a loaded file into characters, tokens and errors with positions, in layers.
 * decode yields one code value; readRawChar adds line counting, blank and line feed handling and
 * given-back characters; readChar removes comments and resolves escapes; the parse methods build
 * text from readChar. open must succeed first, since it fills the buffer and resets the state the
 * layers share. The parse methods read one character too far and return it with pushBack. They
 * clear both line-feed flags while working, so that they see line ends, and put the lasting mode
 * back on success.
 */
#include "Core/Streams/CTextReader.h"

#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/Utf8Sequence.h"

#include <cstring>

#define KEL_SOURCE "Core/CTextReader"

namespace kel {

namespace {

// positionError fills %1 to %3 with file name, line and column, in that order. kIdInvalidChar
// takes the character first, so parseId builds that error itself.
const char* const kPrematureEOF =
    "@kelstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).";
const char* const kUnfinishedComment =
    "@kelstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, pos %3).";
const char* const kInvalidHexValue =
    "@kelstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos %3).";
const char* const kEmptyHexValue =
    "@kelstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).";
const char* const kIdInvalidChar =
    "@kelstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered "
    "(file '%2', line %3, pos %4).";
const char* const kIdPrematureEOF =
    "@kelstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).";
const char* const kStringStartExpected = "@kelstr_CTextReader_parseStr_StringStartExpected String's starting "
                                         "quote expected (file '%1', line %2, pos %3).";
const char* const kStrPrematureEOF = "@kelstr_CTextReader_parseStr_PrematureEOF Premature end of file when "
                                     "reading string (file '%1', line %2, pos %3).";
const char* const kUnfinishedLine =
    "@kelstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading "
    "string (file '%1', line %2, pos %3).";

// Widened to 64 bits, so a line or column above the int32_t range still prints as a positive
// number.
CString number(uint32_t value) {
    return CString::fromInt64(int64_t(value));
}

// line is the caller's __LINE__, so the source location names the check that failed and not this
// helper. at may lie before the current position, as for an unclosed comment.
CError* positionError(int32_t line, const char* message, const CTextReader::CTextPos& at) {
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, line), CString::emptyString, message, at.name,
                      number(at.line), number(at.column));
}

// Compares ASCII ranges only, so an accented letter ends an identifier or a word whatever the
// locale.
bool isLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for anything else, including the 0 that marks the end of the text, so
// readHex needs no separate end test. 'C' gives 67 - 65 + 10 = 12.
int32_t hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return int32_t(c - '0');
    if (c >= 'A' && c <= 'F') return int32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int32_t(c - 'a' + 10);
    return -1;
}

} // namespace

CError* CTextReader::open(CFileReader& file, bool commentsOff, int32_t encoding) {
    m_name = file.name();
    m_commentsOff = commentsOff;
    m_encoding = encoding;
    int32_t size = 0;
    KEL_TRY(file.getSizeInt(size));
    if (!m_text.allocate(size)) storageExhausted(size_t(size));
    KEL_TRY(file.read(m_text.data(), size));
    // m_pos points into m_text, so the buffer must stay in place while characters are read.
    m_pos = m_text.data();
    m_remaining = m_text.size();
    m_atLineStart = true;
    m_line = 1;
    // readRawChar adds one before it hands a character out, so the first one stands at column 1.
    m_column = 0;
    m_lineFeedPending = false;
    m_lineStartMarker = true;
    m_inDirective = false;
    m_skipNextLineFeed = true;
    m_lineFeedsSkipped = true;
    m_lastEscaped = false;
    m_firstOnLine = false;
    // Characters given back while an earlier file was read must not appear at the start of this
    // one.
    m_pushed.clear();
    return nullptr;
}

char32_t CTextReader::decode() {
    for (;;) {
        char32_t c;
        // Nothing is consumed at the end, so further calls give 0 again; callers therefore need
        // not push a 0 back.
        if (m_remaining <= 0) return 0;
        if (m_encoding == kEncodingByte) {
            c = *m_pos++;
            --m_remaining;
        } else if (m_encoding == kEncoding32) {
            // One to three leftover bytes cannot form a unit and count as the end of the text,
            // without an error.
            if (m_remaining < 4) return 0;
            uint32_t unit;
            // Copied bytewise because m_pos need not be aligned for a wider type; the unit is
            // taken in the machine's byte order.
            std::memcpy(&unit, m_pos, 4);
            c = unit;
            m_pos += 4;
            m_remaining -= 4;
        } else if (m_encoding == kEncodingUTF8) {
            const int32_t length = utf8SequenceLength(m_pos[0]);
            if (length == 0) {
                // Cannot begin a sequence: skipped.
                ++m_pos;
                --m_remaining;
                continue;
            }
            if (m_remaining < length) return 0; // cut off by the end of the text
            c = utf8SequenceValue(m_pos, length);
            m_pos += length;
            m_remaining -= length;
        } else {
            if (m_remaining < 2) return 0;
            uint16_t unit;
            // Each 16-bit unit becomes a character of its own; surrogate halves are not joined.
            std::memcpy(&unit, m_pos, 2);
            c = unit;
            m_pos += 2;
            m_remaining -= 2;
        }
        // A zero inside the text would read like its end and hide everything after it.
        if (c != 0) return c;
    }
}

char32_t CTextReader::readRawChar() {
    for (;;) {
        char32_t c;
        // Given-back characters come first, the latest one before the others, and bring their own
        // position, so they are not counted twice. They still pass the filters below: a line feed
        // is swallowed if the flags now say so, a blank if m_atLineStart is set.
        if (m_pushed.count() > 0) {
            const CPushed entry = m_pushed.last();
            m_pushed.setCount(m_pushed.count() - 1);
            c = entry.c;
            m_line = entry.line;
            m_column = entry.column;
            m_lineStartMarker = entry.firstOnLine != 0;
        } else {
            c = decode();
            if (c == 0) return 0;
            // The line number moves on with the first character after a line feed, so an error at
            // the line feed itself names the line it ends.
            if (m_lineFeedPending) {
                ++m_line;
                m_column = 1;
                m_lineFeedPending = false;
            } else {
                ++m_column;
            }
        }
        if (c == 13) continue;
        // Must be taken before the marker is cleared below. Swallowed blanks leave the marker set,
        // so the first non-blank character of an indented line still counts as first.
        m_firstOnLine = m_lineStartMarker;
        if (c == 9) {
            // Rounds up to a multiple of 4: a tab at column 1 moves to 4, and the next character
            // stands at 5. A given-back tab stays at 4, since (4 + 3) / 4 * 4 is 4.
            m_column = (m_column + 3) / 4 * 4;
            if (m_atLineStart) continue;
            m_lineStartMarker = false;
            return 9;
        }
        if (c == 10) {
            m_lineFeedPending = true;
            m_lineStartMarker = true;
            m_atLineStart = true;
            // With skip-next set and the lasting mode off, the first line feed is swallowed and
            // the second is returned. Swallowed ones still count as lines through
            // m_lineFeedPending.
            const bool swallow = m_skipNextLineFeed;
            m_skipNextLineFeed = m_lineFeedsSkipped;
            if (!swallow) return 10;
            continue;
        }
        if (m_atLineStart) {
            if (c == 32) continue;
            m_atLineStart = false;
        }
        m_lineStartMarker = false;
        return c;
    }
}

CError* CTextReader::readChar(char32_t& c) {
    for (;;) {
        c = readRawChar();
        if (!m_commentsOff && !m_inDirective && c == '/') {
            const CTextPos slash = position();
            const bool slashFirstOnLine = m_firstOnLine;
            const bool lineFeedsSkipped = m_lineFeedsSkipped;
            // Line feeds must be visible from here on: otherwise a slash ending one line and a
            // slash starting the next would look like "//", and a line comment would run past its
            // end.
            setLineFeedFlags(false);
            const char32_t d = readRawChar();
            if (d == '/') {
                const char32_t e = readRawChar();
                if (e == '$') {
                    // While this is set, readChar treats slashes as plain characters, so a
                    // readDirective override may use readChar without starting a comment or a
                    // nested directive.
                    m_inDirective = true;
                    CError* error = readDirective();
                    m_inDirective = false;
                    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
                } else if (e != 10 && e != 0) {
                    for (char32_t x = readRawChar(); x != 0 && x != 10; x = readRawChar()) {
                    }
                }
            } else if (d == '*') {
                KEL_TRY(skipCommentBlock(slash));
            } else {
                setLineFeedFlags(lineFeedsSkipped);
                // pushBack records the current position, which is still that of d, so it must run
                // before the slash's position is restored.
                if (d != 0) pushBack(d);
                m_line = slash.line;
                m_column = slash.column;
                m_firstOnLine = slashFirstOnLine;
                m_lastEscaped = false;
                c = '/';
                return nullptr;
            }
            setLineFeedFlags(lineFeedsSkipped);
            continue;
        }
        if (c == '\\') {
            const CTextPos backslash = position();
            const bool lineFeedsSkipped = m_lineFeedsSkipped;
            // Lets the switch see a line feed right after the backslash; swallowed, it would let
            // the next line's first character be taken as the escape.
            setLineFeedFlags(false);
            const char32_t d = readRawChar();
            setLineFeedFlags(lineFeedsSkipped);
            m_lastEscaped = true;
            switch (d) {
            case 0:
                return positionError(__LINE__, kPrematureEOF, backslash);
            case ' ':
            case 9:
            case 10:
                // A backslash before the line end (or blanks) joins the next line.
                m_skipNextLineFeed = true;
                continue;
            case 'b':
                c = 8;
                return nullptr;
            case 'n':
                c = 10;
                return nullptr;
            case 'r':
                c = 13;
                return nullptr;
            case 't':
                c = 9;
                return nullptr;
            case 'u':
            case 'U':
            case 'x': {
                int32_t value = 0;
                const int32_t digits = d == 'u' ? 4 : (d == 'U' ? 8 : -1);
                KEL_TRY(readHex(digits, value, backslash));
                c = char32_t(uint32_t(value));
                return nullptr;
            }
            default:
                // An escaped quote or backslash stands for itself; m_lastEscaped is what keeps
                // parseStr from taking such a quote as the closing one.
                c = d;
                return nullptr;
            }
        }
        m_lastEscaped = false;
        return nullptr;
    }
}

CError* CTextReader::skipCommentBlock(const CTextPos& start) {
    bool star = false;
    for (;;) {
        const char32_t c = readRawChar();
        if (c == 0) return positionError(__LINE__, kUnfinishedComment, start);
        if (star && c == '/') {
            // Makes readRawChar swallow the blanks and tabs that follow the comment.
            m_atLineStart = true;
            return nullptr;
        }
        star = c == '*';
    }
}

CError* CTextReader::readHex(int32_t digits, int32_t& value, const CTextPos& start) {
    uint32_t v = 0;
    int32_t count = 0;
    for (;;) {
        const char32_t c = readRawChar();
        const int32_t digit = hexDigit(c);
        if (digit >= 0) {
            v = v * 16 + uint32_t(digit);
            ++count;
            // Never true for digits of -1, since count is at least 1 here; that form ends at the
            // first character that is not a hexadecimal digit.
            if (count == digits) {
                value = int32_t(v);
                return nullptr;
            }
            continue;
        }
        if (digits >= 0) return positionError(__LINE__, kInvalidHexValue, start);
        if (count == 0) return positionError(__LINE__, kEmptyHexValue, start);
        if (c != 0) pushBack(c);
        value = int32_t(v);
        return nullptr;
    }
}

CError* CTextReader::parseId(CString& text, CTextPos* start, char32_t extra1, char32_t extra2) {
    text.assignCStr(nullptr);
    const bool lineFeedsSkipped = m_lineFeedsSkipped;
    setLineFeedFlags(false);
    // Pretends to be at a line start, so that readRawChar swallows blanks and tabs before the
    // identifier.
    m_atLineStart = true;
    bool first = true;
    for (;;) {
        char32_t c = 0;
        KEL_TRY(readChar(c));
        if (first && start) *start = position();
        // An extra character of 0 means none; the test for 0 keeps the end of the text from
        // matching it.
        const bool idChar =
            isLetter(c) || c == '_' || (c != 0 && (c == extra1 || c == extra2)) || (!first && isDigit(c));
        if (idChar) {
            text.appendChar(c);
            first = false;
            continue;
        }
        if (first) {
            if (isDigit(c))
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  kIdInvalidChar, CString::fromInt(int32_t(c)), m_name, number(m_line),
                                  number(m_column));
            return positionError(__LINE__, kIdPrematureEOF, position());
        }
        // The line feed is given back only when the lasting mode lets line feeds through, so the
        // caller can still see the line end.
        if (c != 0 && !(c == 10 && lineFeedsSkipped)) pushBack(c);
        setLineFeedFlags(lineFeedsSkipped);
        return nullptr;
    }
}

CError* CTextReader::parseStr(CString& text, CTextPos* start, bool unquotedAllowed) {
    text.assignCStr(nullptr);
    const bool commentsOff = m_commentsOff;
    const bool lineFeedsSkipped = m_lineFeedsSkipped;
    setLineFeedFlags(false);
    char32_t quote = '"';
    int32_t pieces = 0;
    for (;;) {
        // Before the piece's opening quote.
        m_atLineStart = true;
        for (;;) {
            char32_t c = 0;
            KEL_TRY(readChar(c));
            // The first piece may open with either mark, later ones only with the same: "ab" "cd"
            // gives abcd, but after "ab" a single quote ends the string and is given back.
            const bool opens = !m_lastEscaped && (pieces == 0 ? (c == '"' || c == '\'') : c == quote);
            if (opens) {
                if (pieces == 0) {
                    quote = c;
                    if (start) *start = position();
                }
                break;
            }
            if (pieces > 0) {
                // When line feeds are skipped, the pieces of one string may stand on separate
                // lines.
                if (lineFeedsSkipped && c == 10) continue;
                if (c != 0) pushBack(c);
                setLineFeedFlags(lineFeedsSkipped);
                return nullptr;
            }
            if (unquotedAllowed) {
                if (c != 0) pushBack(c);
                // Must come before parseWord, which saves the lasting mode and restores it at its
                // end; otherwise line feeds would stay visible afterwards.
                setLineFeedFlags(lineFeedsSkipped);
                KEL_TRY(parseWord(text, start));
                return nullptr;
            }
            return positionError(__LINE__, kStringStartExpected, position());
        }
        // Inside the piece.
        m_commentsOff = true;
        for (;;) {
            char32_t c = 0;
            KEL_TRY(readChar(c));
            const bool escaped = m_lastEscaped;
            if (c == quote && !escaped) {
                m_commentsOff = commentsOff;
                ++pieces;
                break;
            }
            if (c == 0 && !escaped) return positionError(__LINE__, kStrPrematureEOF, position());
            if (c == 10 && !escaped) return positionError(__LINE__, kUnfinishedLine, position());
            text.appendChar(c);
        }
    }
}

CError* CTextReader::parseWord(CString& text, CTextPos* start) {
    text.assignCStr(nullptr);
    const bool lineFeedsSkipped = m_lineFeedsSkipped;
    setLineFeedFlags(false);
    // This is the position of the last character read. After parseStr has given the word's first
    // character back, that is where the word begins.
    if (start) *start = position();
    for (;;) {
        char32_t c = 0;
        KEL_TRY(readChar(c));
        if (isDigit(c) || isLetter(c) || c == '-' || c == '_') {
            text.appendChar(c);
            continue;
        }
        if (c != 0 && c != 10) pushBack(c);
        break;
    }
    setLineFeedFlags(lineFeedsSkipped);
    return nullptr;
}

// readChar clears the line-feed flags before this call, so the line feed that ends the loop is
// visible here.
CError* CTextReader::readDirective() {
    for (char32_t c = readRawChar(); c != 0 && c != 10; c = readRawChar()) {
    }
    return nullptr;
}

// Call it before anything else is read, because the entry takes the reader's current position as
// that of c.
void CTextReader::pushBack(char32_t c) {
    m_pushed.add(CPushed{c, m_line, m_column, m_firstOnLine ? 1u : 0u});
}

} // namespace kel
