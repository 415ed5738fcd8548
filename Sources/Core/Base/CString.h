// The framework's one text type: names, attribute values, paths, messages and every text read from
// or written to a file. Characters are one byte each until a character above 255 is stored; then
// the whole string switches to 32-bit code points. Texts of up to 26 narrow or 5 wide characters
// live inside the object; longer ones in a pool block, so strings may be made and dropped on any
// thread, the audio thread included. A CString is a value: one thread at a time, or shared
// read-only. Reads, compares, searches and number parsing never allocate.
#pragma once

#include "Core/Base/CMemoryPool.h"
#include "Core/Base/KelAssert.h"

#include <cstdint>
#include <cstring>

namespace kel {

class CStringArray;

class CString {
public:
    // Inline room: 26 narrow characters or 5 wide characters plus the terminator.
    static constexpr int32_t kInlineBytes = 27;

    // The one program-wide empty string. Lookups that find nothing return it, callers pass it for
    // absent optional texts. It is constant-initialised, so it is valid before any static
    // constructor runs and after every static destructor. Nothing modifies it.
    static const CString emptyString;

    // --- Construction -----------------------------------------------------------------------
    // All constructors take exactly the bytes needed (inline up to the limits above).

    // An empty narrow string. [audio thread]
    CString() noexcept : m_data(m_inline), m_capacity(0), m_length(0), m_wide(0) { m_inline[0] = 0; }
    // A narrow string with the bytes of a zero-terminated byte text; null gives an empty string.
    // [audio thread]
    CString(const char* text) : CString() { initBytes(text, text ? int32_t(std::strlen(text)) : 0); }
    // A wide string with the characters of a zero-terminated 32-bit text, whatever their values.
    // [audio thread]
    explicit CString(const char32_t* text);
    // Same width and characters, exactly sized. [audio thread]
    CString(const CString& other);
    // Takes the other's pool block; the other is left empty. [audio thread]
    CString(CString&& other) noexcept;
    // [audio thread]
    ~CString() {
        if (m_data != m_inline) CMemoryPool::free(m_data);
    }

    // Named forms of the constructors, for call sites that read better with a name.
    // [audio thread]
    static CString initFromCStr(const char* text) { return CString(text); }
    static CString initFromWideCStr(const char32_t* text) { return CString(text); }
    static CString initCopy(const CString& other) { return CString(other); }

    // A narrow copy keeping the low 8 bits of each character. [audio thread]
    static CString initNarrowCopy(const CString& other);
    // count characters of source from start. count = -1, or a start + count beyond the end, means
    // up to the end; a count <= 0 gives an empty narrow string; otherwise the source's width.
    // A start outside 0..length is clamped into it. [audio thread]
    static CString substring(const CString& source, int32_t start, int32_t count = -1);
    // A-Z mapped to a-z, every other character kept; width kept. [audio thread]
    static CString initLowerCase(const CString& other);
    // Without leading and trailing blanks, tabs, line feeds and carriage returns (32, 9, 10, 13).
    // [audio thread]
    static CString initTrimmed(const CString& other);
    // The byte text followed by the other string (for example "G" and a group number).
    // [audio thread]
    static CString initPrefixed(const char* prefix, const CString& other);
    // other followed by the byte text (widened when other is wide). [audio thread]
    static CString concat(const CString& other, const char* text);
    // other followed by another; wide when either is. [audio thread]
    static CString concatStr(const CString& other, const CString& another);

    // --- Assignment and length --------------------------------------------------------------

    // [audio thread]
    CString& operator=(const CString& other) {
        assign(other);
        return *this;
    }
    // [audio thread]
    CString& operator=(CString&& other) noexcept;
    // [audio thread]
    CString& operator=(const char* text) {
        assignCStr(text);
        return *this;
    }

    // Takes the other's width and characters (keeping this string's block when it is big enough).
    // [audio thread]
    void assign(const CString& other);
    // Becomes narrow with the bytes of the byte text (null: empty). [audio thread]
    void assignCStr(const char* text);

    // Room for length characters plus the terminator; the terminator is written at length.
    // Characters between an old and a larger new length are undefined, and with keepContent false
    // the whole content is. The buffer never shrinks; a pool block grows by about a quarter.
    // Returns false, leaving the string as it was (or empty when keepContent is false), when the
    // length is negative or beyond what 32-bit sizes can hold or memory ran out. [audio thread]
    bool setLength(int32_t length, bool keepContent);
    // Converts the first count characters of a narrow string to 32-bit characters in place and
    // writes a 32-bit terminator after them; the buffer first grows to length * 4 + 4 bytes.
    // Callers pass the current length (or the number of characters decoded so far). Does nothing
    // on a wide string. Returns false when memory ran out (the string is then unchanged).
    // [audio thread]
    bool makeWide(int32_t count);

    // --- Access -----------------------------------------------------------------------------

    int32_t length() const { return m_length; }    // [audio thread]
    bool isEmpty() const { return m_length == 0; } // [audio thread]
    bool isWide() const { return m_wide != 0; }    // [audio thread]
    // Whether the characters are inside the object (no pool block). [audio thread]
    bool isInline() const { return m_data == m_inline; }
    // Size in bytes of the pool block; meaningless while the string is inline. [audio thread]
    int32_t capacity() const { return m_capacity; }

    // The zero-terminated characters of a narrow string. [audio thread]
    const char* narrowData() const { return reinterpret_cast<const char*>(m_data); }
    // The zero-terminated characters of a wide string. [audio thread]
    const char32_t* wideData() const { return reinterpret_cast<const char32_t*>(m_data); }
    // Writable characters, for filling after setLength. [audio thread]
    char* narrowBuffer() { return reinterpret_cast<char*>(m_data); }
    char32_t* wideBuffer() { return reinterpret_cast<char32_t*>(m_data); }
    // Character i (0 <= i < length) as a code point, whatever the width. [audio thread]
    char32_t charAt(int32_t i) const {
        KEL_ASSERT(i >= 0 && i < m_length);
        return m_wide ? reinterpret_cast<const char32_t*>(m_data)[i] : char32_t(m_data[i]);
    }

    // --- Appending --------------------------------------------------------------------------

    // A narrow target receiving a wide text becomes wide first; a wide target widens narrow text.
    // The other may be this string. [audio thread]
    void append(const CString& other);
    // Appends a zero-terminated byte text (widened on a wide target). [audio thread]
    void append(const char* text);
    // Appends one character; one above 255 makes a narrow string wide. [audio thread]
    void appendChar(char32_t c);

    // --- Comparison -------------------------------------------------------------------------
    // Lexicographic by character value (bytes unsigned, code points as signed 32-bit values);
    // a proper prefix sorts first; equal characters are equal whatever the widths. The order of
    // every text-keyed map.

    // Negative when a sorts before b, 0 when equal, positive after. [audio thread]
    static int32_t compare(const CString& a, const CString& b) {
        if (!a.m_wide && !b.m_wide) return compareNarrow(a.m_data, a.m_length, b.m_data, b.m_length);
        return compareMixed(a, b);
    }
    // The same order against a zero-terminated byte text (null counts as empty). [audio thread]
    static int32_t compare(const CString& a, const char* b);
    // True when the texts are equal. [audio thread]
    bool equals(const char* text) const { return compare(*this, text) == 0; }
    bool equals(const CString& other) const {
        if (m_length != other.m_length) return false;
        if (!m_wide && !other.m_wide) return std::memcmp(m_data, other.m_data, size_t(m_length)) == 0;
        return compareMixed(*this, other) == 0;
    }
    // True when the texts differ. [audio thread]
    bool compareCStr(const char* text) const { return !equals(text); }

    // --- Search and replacement -------------------------------------------------------------

    // Position of the first occurrence at or after start, or -1. An empty pattern, or a start at or
    // beyond the length, gives -1; a negative start counts as 0. [audio thread]
    int32_t find(const CString& pattern, int32_t start = 0) const;
    int32_t find(const char* pattern, int32_t start = 0) const;
    // Position of the last occurrence that begins at or before start, or -1. start = -1 (any
    // negative), or a start whose occurrence would run past the end, means the last possible
    // position. An empty pattern gives -1. [audio thread]
    int32_t findLast(const CString& pattern, int32_t start = -1) const;
    int32_t findLast(const char* pattern, int32_t start = -1) const;

    // Replaces count characters at position by the replacement. position and count are clamped
    // into the text. [audio thread]
    void replaceAt(int32_t position, int32_t count, const CString& replacement);
    void replaceAt(int32_t position, int32_t count, const char* replacement);
    // Replaces every occurrence of what, left to right; the inserted text is never searched again
    // and an empty what replaces nothing. [audio thread]
    void replaceAll(const CString& what, const CString& with);
    void replaceAll(const char* what, const char* with);

    // --- Splitting --------------------------------------------------------------------------

    // Appends the pieces between occurrences of separator to array (emptied first with
    // clearFirst). Empty pieces are kept unless skipEmpty: "a,,b" gives a, (empty), b; "a," gives
    // a and an empty piece; an empty text gives nothing. [audio thread]
    void split(char32_t separator, CStringArray& array, bool skipEmpty, bool clearFirst) const;

    // --- Numbers ----------------------------------------------------------------------------

    // A narrow text of a signed integer in a radix from 2 to 36 (outside: clamped into it), digits
    // above 9 as 'A'.. . At least minDigits characters (clamped to 129), zero-padded, the minus
    // sign counting as one of them. [audio thread]
    static CString fromInt(int32_t value, int32_t minDigits = 0, int32_t radix = 10);
    static CString fromInt64(int64_t value, int32_t minDigits = 0, int32_t radix = 10);
    // value / 10^decimals with exactly decimals fraction digits (decimals clamped to 1..20):
    // (1234, 2) gives 12.34, (-5, 2) gives -0.05. [audio thread]
    static CString fromFixedPoint(int64_t value, int32_t decimals);

    // The text as a 32-bit integer: an optional '-', then decimal digits, or hexadecimal digits
    // after "0x", "0X", '#' or '$'. Nothing else is accepted (no blanks, no '+'). A decimal value
    // must lie in the 32-bit signed range; hexadecimal digits give a 32-bit pattern (at most
    // FFFFFFFF, so "#FFFFFFFF" is -1), negated after a '-'. Any other text, or a value out of
    // range, returns def with *ok false. ok may be null. [audio thread]
    int32_t toInt(int32_t def = 0, bool* ok = nullptr) const;
    // "0" and "false" are false, "1" and "true" true (case-sensitive); otherwise a real number
    // (parseReal) is true when its magnitude is at least 0.5; anything else returns def with *ok
    // false. ok may be null. [audio thread]
    bool toBool(bool def = false, bool* ok = nullptr) const;

    // --- UTF-8 ------------------------------------------------------------------------------

    // Replaces the content by the decoded UTF-8 bytes. The text stays narrow while every character
    // is at most 255. Bytes that begin no valid sequence are skipped, a sequence cut off by the end
    // of the bytes ends the text, and a decoded zero character ends it too. A lead byte that is
    // not followed by its continuation bytes is skipped alone, so the bytes after it still
    // decode; overlong forms, surrogates and values above U+10FFFF are skipped as a whole.
    // bytes must not point into this string. [audio thread]
    void setFromUtf8(const void* bytes, int32_t byteCount);
    // The same decoding of a zero-terminated UTF-8 text (null: empty). [audio thread]
    void assignUTF8(const char* text);

    // --- Wildcards --------------------------------------------------------------------------

    // Whether text from start (clamped into 0..length) to its end matches the zero-terminated
    // pattern: '*' any run of characters (repeats count as one), '?' exactly one character, any
    // other character itself (code points compared exactly, case-sensitive); no escape. A null
    // pattern counts as empty. Time is at most proportional to text length times pattern length,
    // whatever the number of '*'. [audio thread]
    static bool matchesWildcard(const CString& text, const char* pattern, int32_t start = 0);
    static bool matchesWildcard(const CString& text, const char32_t* pattern, int32_t start = 0);

private:
    struct CConstantTag {};
    constexpr explicit CString(CConstantTag) noexcept
        : m_data(m_inline), m_capacity(0), m_length(0), m_inline{}, m_wide(0) {}

    // Initialises an empty, inline object with count narrow bytes (exactly sized).
    void initBytes(const char* bytes, int32_t count);
    // Initialises an empty, inline object with room for length characters of the given width,
    // exactly sized; writes the terminator. Fatal when memory runs out.
    void initStorage(int32_t length, bool wide);
    // setLength that treats running out of memory as fatal (used by the growing operations).
    void growTo(int32_t length, bool keepContent);
    void appendRange(const void* chars, int32_t count, bool wide);
    void replaceRange(int32_t position, int32_t count, const void* chars, int32_t charCount, bool wide);
    void replaceAllRange(const void* what, int32_t whatLength, bool whatWide, const void* with,
                         int32_t withLength, bool withWide);
    void writeTerminator() {
        if (m_wide)
            reinterpret_cast<char32_t*>(m_data)[m_length] = 0;
        else
            m_data[m_length] = 0;
    }

    static int32_t compareNarrow(const unsigned char* a, int32_t na, const unsigned char* b, int32_t nb) {
        const int32_t n = na < nb ? na : nb;
        if (n > 0) {
            const int r = std::memcmp(a, b, size_t(n));
            if (r != 0) return r;
        }
        return na < nb ? -1 : (na > nb ? 1 : 0);
    }
    static int32_t compareMixed(const CString& a, const CString& b);

    friend class CStringArray;

    unsigned char* m_data; // the inline area or a pool block; never null
    int32_t m_capacity;    // bytes of the pool block
    int32_t m_length;      // characters, terminator excluded
    alignas(4) unsigned char m_inline[kInlineBytes];
    unsigned char m_wide; // 0: one byte per character, 1: 32-bit code points
};

// [audio thread]
inline bool operator==(const CString& a, const CString& b) {
    return a.equals(b);
}
inline bool operator==(const CString& a, const char* b) {
    return a.equals(b);
}

// Text to real number. The whole text must be an optional '+' or '-', integer digits, optionally a
// decimal mark ('.' or ',') followed by at least one digit (the integer digits may then be absent,
// as in ".5"), and optionally 'e' or 'E', an optional sign and at least one digit. No blanks.
// The value is the nearest double. A text that fails, or whose value is beyond the range of a
// double, returns 0 with *ok false; a value too small for a double gives 0 with *ok true. ok may
// be null. [audio thread]
double parseReal(const char* text, bool* ok = nullptr);
double parseRealW(const char32_t* text, bool* ok = nullptr);
// The variant for the string's width. [audio thread]
inline double parseReal(const CString& text, bool* ok = nullptr) {
    return text.isWide() ? parseRealW(text.wideData(), ok) : parseReal(text.narrowData(), ok);
}

} // namespace kel
