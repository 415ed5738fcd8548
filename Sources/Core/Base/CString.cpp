/*
 * Holds a text either as single bytes or as 32-bit characters, in a small buffer inside the object
 * or in a block from CMemoryPool; m_data points to the one in use. m_length counts characters,
 * while m_capacity counts the bytes of a block. New strings are sized once by initStorage and
 * mostly filled by copyChars; existing ones change size through setLength or growTo and turn wide
 * through makeWide. Searches first pick typed pointers for both widths, then run a shared
 * template. setLength and makeWide report failure as false, which their callers here pass on to
 * storageExhausted.
 */
#include "Core/Base/CString.h"

#include "Core/Base/CStringArray.h"
#include "Core/Base/StorageFailure.h"

#include <charconv>
#include <cstring>

namespace kel {

// Constant initialisation gives this object its value before dynamic initialisers run, so start-up
// code in other translation units can already refer to it.
constinit const CString CString::emptyString{CString::CConstantTag{}};

namespace {

using u8 = unsigned char;

// Characters compare as numbers: bytes unsigned, code points as signed 32-bit values.
inline int32_t codeOf(u8 c) {
    return int32_t(c);
}
// Going through u8 keeps bytes above 127 positive where char is signed: the byte 0xE9 gives 233
// and so equals the wide character 0xE9.
inline int32_t codeOf(char c) {
    return int32_t(u8(c));
}
inline int32_t codeOf(char32_t c) {
    return int32_t(c);
}

inline size_t charBytes(bool wide) {
    return wide ? 4 : 1;
}

// Widens count bytes into 32-bit characters, last first, so that src and dst may share storage.
inline void widenBackwards(const u8* src, char32_t* dst, int32_t count) {
    // Character i is written to bytes 4i to 4i+3, which hold only source bytes from index i on,
    // and those have been read by then. Running forwards would overwrite bytes 1 to 3 before they
    // were widened.
    for (int32_t i = count - 1; i >= 0; --i) dst[i] = char32_t(src[i]);
}

// Copies count characters of either width into a buffer of the target width. A narrow target
// keeps the low 8 bits (callers only narrow where that is what they mean).
inline void copyChars(void* dst, bool dstWide, int32_t dstIndex, const void* src, bool srcWide,
                      int32_t srcIndex, int32_t count) {
    // Both indices and the count are in characters; each side's width turns them into byte
    // offsets.
    if (count <= 0) return;
    if (dstWide == srcWide) {
        const size_t w = charBytes(dstWide);
        // memmove rather than memcpy, because replaceRange shifts the tail of a text within one
        // buffer and the two ranges may overlap.
        std::memmove(static_cast<u8*>(dst) + size_t(dstIndex) * w,
                     static_cast<const u8*>(src) + size_t(srcIndex) * w, size_t(count) * w);
    } else if (dstWide) {
        // The mixed-width loops run forwards and need separate buffers; widening in place is the
        // job of widenBackwards.
        char32_t* d = static_cast<char32_t*>(dst) + dstIndex;
        const u8* s = static_cast<const u8*>(src) + srcIndex;
        for (int32_t i = 0; i < count; ++i) d[i] = char32_t(s[i]);
    } else {
        u8* d = static_cast<u8*>(dst) + dstIndex;
        const char32_t* s = static_cast<const char32_t*>(src) + srcIndex;
        for (int32_t i = 0; i < count; ++i) d[i] = u8(s[i]);
    }
}

template <class Ch>
int32_t zeroTerminatedLength(const Ch* text) {
    // Null counts as an empty text, so functions that take a C string need no null test of their
    // own before asking for the length.
    if (!text) return 0;
    const Ch* p = text;
    while (*p) ++p;
    const ptrdiff_t n = p - text;
    if (n > INT32_MAX) storageExhausted(size_t(n));
    return int32_t(n);
}

// --- Search -----------------------------------------------------------------------------------

template <class A, class B>
int32_t findIn(const A* s, int32_t n, const B* p, int32_t m, int32_t start) {
    // An empty pattern is not found anywhere. A null C string arrives with length 0 and also
    // returns here, before p is read.
    if (m <= 0 || start >= n) return -1;
    if (start < 0) start = 0;
    // Comparing with n - start avoids the sum start + m, which could overflow; start is below n at
    // this point.
    if (m > n - start) return -1;
    if constexpr (sizeof(A) == 1 && sizeof(B) == 1) {
        if (n - start > 256) {
            const void* hit = memmem(s + start, size_t(n - start), p, size_t(m));
            return hit ? int32_t(static_cast<const A*>(hit) - s) : -1;
        }
        // Short texts: scanning for the first character is cheaper than setting up memmem.
        const int32_t lastStart = n - m;
        // Only positions up to lastStart are scanned, so the memcmp below stays inside the text.
        // With n = 5 and m = 2, lastStart is 3 and the last comparison reads index 4.
        int32_t i = start;
        while (i <= lastStart) {
            const void* hit = std::memchr(s + i, p[0], size_t(lastStart - i + 1));
            if (!hit) return -1;
            i = int32_t(static_cast<const A*>(hit) - s);
            if (std::memcmp(s + i + 1, p + 1, size_t(m - 1)) == 0) return i;
            ++i;
        }
        return -1;
    } else {
        const int32_t first = codeOf(p[0]);
        const int32_t lastStart = n - m;
        for (int32_t i = start; i <= lastStart; ++i) {
            if (codeOf(s[i]) != first) continue;
            int32_t k = 1;
            while (k < m && codeOf(s[i + k]) == codeOf(p[k])) ++k;
            if (k == m) return i;
        }
        return -1;
    }
}

template <class A, class B>
int32_t findLastIn(const A* s, int32_t n, const B* p, int32_t m, int32_t start) {
    // Works like findIn but from the back. A start that is negative or too close to the end means
    // the last position where the pattern fits: "ab" in "abab" begins at 4 - 2 = 2 and is found
    // there at once.
    if (m <= 0 || m > n) return -1;
    if (start < 0 || start > n - m) start = n - m;
    for (int32_t i = start; i >= 0; --i) {
        int32_t k = 0;
        while (k < m && codeOf(s[i + k]) == codeOf(p[k])) ++k;
        if (k == m) return i;
    }
    return -1;
}

// Runs f with typed pointers to the characters of both texts.
template <class F>
auto withChars(const void* a, bool aWide, const void* b, bool bWide, F&& f) {
    // f is called with one of four pairs of pointer types, so callers pass a generic lambda. Its
    // return type must be the same for all four, because both arms of each conditional and both
    // return statements have to agree.
    if (aWide) {
        const char32_t* pa = static_cast<const char32_t*>(a);
        return bWide ? f(pa, static_cast<const char32_t*>(b)) : f(pa, static_cast<const u8*>(b));
    }
    const u8* pa = static_cast<const u8*>(a);
    return bWide ? f(pa, static_cast<const char32_t*>(b)) : f(pa, static_cast<const u8*>(b));
}

// --- Wildcards --------------------------------------------------------------------------------

// Glob matching with '*' and '?'. On a mismatch the last '*' absorbs one more character and the
// rest of the pattern is tried again from there; an earlier '*' never needs to be revisited,
// because the later one can absorb anything the earlier one could. That bounds the work by
// text length times pattern length.
template <class T, class P>
bool matchWildcard(const T* t, int32_t n, int32_t i, const P* p) {
    // The text has an explicit length and may hold zeros, while the pattern ends at its zero.
    int32_t pi = 0;
    int32_t starP = -1; // pattern position after the last '*'
    int32_t starT = 0;  // text position that '*' was last tried at
    while (i < n) {
        const int32_t pc = codeOf(p[pi]);
        // The star is tested before the literal comparison, so a '*' in the pattern is a wildcard
        // even where the text itself has a '*'.
        if (pc == '*') {
            while (p[pi] == P('*')) ++pi;
            if (p[pi] == 0) return true; // a trailing '*' matches the rest
            starP = pi;
            starT = i;
            continue;
        }
        if (pc != 0 && (pc == '?' || pc == codeOf(t[i]))) {
            ++pi;
            ++i;
            continue;
        }
        // Without an earlier star a mismatch is final. With one, "*ab" against "aab" first matches
        // 'a' at 0, fails on 'b' at 1, then restarts the pattern after the star at text position 1
        // and succeeds.
        if (starP < 0) return false;
        pi = starP;
        i = ++starT;
    }
    while (p[pi] == P('*')) ++pi;
    // The text is used up, so what is left of the pattern may only be stars; a remaining '?' or
    // literal has nothing to match.
    return p[pi] == 0;
}

// --- Numbers ----------------------------------------------------------------------------------

inline int32_t clampRadix(int32_t radix) {
    return radix < 2 ? 2 : (radix > 36 ? 36 : radix);
}

CString formatInteger(uint64_t magnitude, bool negative, int32_t minDigits, int32_t radix) {
    // Digits are written from the end of the buffer towards the front, because the remainders come
    // out lowest digit first. The longest result is 129 characters with sign and padding plus the
    // terminator, which fits in 160 bytes; 64 bits in radix 2 need only 64 digits.
    radix = clampRadix(radix);
    if (minDigits < 0) minDigits = 0;
    if (minDigits > 129) minDigits = 129;
    char buffer[160];
    int32_t pos = int32_t(sizeof(buffer));
    buffer[--pos] = 0;
    int32_t digits = 0;
    // The loop body runs at least once, so zero prints as "0" and not as an empty text.
    do {
        const uint32_t d = uint32_t(magnitude % uint32_t(radix));
        magnitude /= uint32_t(radix);
        buffer[--pos] = char(d < 10 ? '0' + d : 'A' + d - 10);
        ++digits;
    } while (magnitude != 0);
    // The minus sign counts towards minDigits: -5 with minDigits 3 pads to 2 digits and gives
    // "-05", while 5 gives "005".
    const int32_t padTo = negative ? minDigits - 1 : minDigits;
    while (digits < padTo) {
        buffer[--pos] = '0';
        ++digits;
    }
    if (negative) buffer[--pos] = '-';
    return CString(buffer + pos);
}

inline bool isDecimal(int32_t c) {
    return c >= '0' && c <= '9';
}

inline int32_t hexValue(int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The accepted integer forms, accumulated in 64 bits so that no step can overflow: decimal
// values must fit the signed 32-bit range, hexadecimal ones 32 bits.
template <class Ch>
bool parseInteger(const Ch* s, int32_t n, int32_t& out) {
    // The whole text must be a number: blanks, a leading '+' or trailing characters make it fail.
    // out is written only on success.
    int32_t i = 0;
    bool negative = false;
    if (i < n && codeOf(s[i]) == '-') {
        negative = true;
        ++i;
    }
    bool hex = false;
    // A second character must exist before the prefix is examined, so a plain "0" falls through to
    // the decimal branch.
    if (i + 1 < n && codeOf(s[i]) == '0' && (codeOf(s[i + 1]) == 'x' || codeOf(s[i + 1]) == 'X')) {
        hex = true;
        i += 2;
    } else if (i < n && (codeOf(s[i]) == '#' || codeOf(s[i]) == '$')) {
        hex = true;
        ++i;
    }
    if (i >= n) return false; // at least one digit after a sign or prefix
    uint64_t value = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int32_t d = hexValue(codeOf(s[i]));
            if (d < 0) return false;
            value = value * 16 + uint64_t(d);
            // Checking after each digit keeps value within 32 bits before the next multiplication
            // by 16, so the 64-bit product cannot overflow. Leading zeros may be of any number.
            if (value > 0xFFFFFFFFull) return false;
        }
        // Hexadecimal digits are taken as a bit pattern, not as a magnitude: "0xFFFFFFFF" gives
        // -1. A minus sign negates modulo 2^32, so "-0x10" gives -16.
        const uint32_t bits = uint32_t(value);
        out = int32_t(negative ? 0u - bits : bits);
        return true;
    }
    // The negative range reaches one further than the positive one: "-2147483648" is accepted,
    // "2147483648" is not.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    for (; i < n; ++i) {
        const int32_t c = codeOf(s[i]);
        if (!isDecimal(c)) return false;
        value = value * 10 + uint64_t(c - '0');
        if (value > limit) return false;
    }
    // The negation is done in unsigned arithmetic, where it wraps instead of overflowing;
    // narrowing to 32 bits then yields the signed value, including the lowest one.
    out = int32_t(negative ? 0ull - value : value);
    return true;
}

// Converts validated number characters of either width with from_chars, after copying them to
// the narrow form with '.' as the decimal mark. complete tells whether every character was used.
template <class Ch>
std::errc convertNormalised(const Ch* body, size_t length, double& value, bool& complete) {
    char local[256] = {};
    char* buffer = local;
    void* block = nullptr;
    // Number texts of up to 256 characters use the stack buffer; only longer ones need a pool
    // block. from_chars is given an end pointer, so no room for a terminator is required.
    if (length > sizeof(local)) {
        block = CMemoryPool::alloc(length);
        if (!block) storageExhausted(length);
        buffer = static_cast<char*>(block);
    }
    for (size_t k = 0; k < length; ++k) {
        // The cast to char is exact here, because the caller has already limited the characters to
        // ASCII digits, a mark, an exponent letter and signs.
        const char c = char(codeOf(body[k]));
        buffer[k] = c == ',' ? '.' : c;
    }
    const std::from_chars_result r =
        std::from_chars(buffer, buffer + length, value, std::chars_format::general);
    complete = r.ptr == buffer + length;
    CMemoryPool::free(block);
    return r.ec;
}

// Real numbers: the grammar is checked here, the conversion (correctly rounded) is left to
// from_chars on the same digits with '.' as the mark.
template <class Ch>
double parseRealText(const Ch* text, bool* ok) {
    // Failure is set first, so each early return below reports it just by returning 0.0. Callers
    // that must tell a real zero from a failure have to pass ok.
    if (ok) *ok = false;
    if (!text) return 0.0;
    const Ch* p = text;
    bool negative = false;
    if (codeOf(*p) == '+' || codeOf(*p) == '-') {
        negative = codeOf(*p) == '-';
        ++p;
    }
    // The sign is left out of the converted range, since from_chars does not accept a leading '+';
    // the result is negated at the end instead.
    const Ch* body = p;
    const Ch* intBegin = p;
    while (isDecimal(codeOf(*p))) ++p;
    const int32_t intDigits = int32_t(p - intBegin);
    const Ch* fracBegin = p;
    int32_t fracDigits = 0;
    bool comma = false;
    if (codeOf(*p) == '.' || codeOf(*p) == ',') {
        comma = codeOf(*p) == ',';
        ++p;
        fracBegin = p;
        while (isDecimal(codeOf(*p))) ++p;
        fracDigits = int32_t(p - fracBegin);
        // A mark needs a digit after it but not before it: ".5" is accepted, "5." is not.
        if (fracDigits == 0) return 0.0;
    }
    if (intDigits == 0 && fracDigits == 0) return 0.0;
    int64_t exponent = 0;
    if (codeOf(*p) == 'e' || codeOf(*p) == 'E') {
        ++p;
        bool expNegative = false;
        if (codeOf(*p) == '+' || codeOf(*p) == '-') {
            expNegative = codeOf(*p) == '-';
            ++p;
        }
        const Ch* expBegin = p;
        while (isDecimal(codeOf(*p))) {
            // The exponent stops growing once it reaches 1000000000, so a long run of digits
            // cannot overflow it. It is used only to tell too large from too small, and a capped
            // value still shows which side was meant for texts of ordinary length.
            if (exponent < 1000000000) exponent = exponent * 10 + (codeOf(*p) - '0');
            ++p;
        }
        if (p == expBegin) return 0.0;
        if (expNegative) exponent = -exponent;
    }
    // The number must reach the terminator; trailing blanks or units make it fail. Words such as
    // "inf" and "nan" have already been turned away for lack of digits.
    if (*p != 0) return 0.0;

    const size_t length = size_t(p - body);
    double value = 0.0;
    std::errc ec;
    bool complete = false;
    // Narrow text with a '.' is already in the form from_chars reads, so it is converted in place;
    // wide text or a ',' needs the copy.
    if (sizeof(Ch) == 1 && !comma) {
        const char* digits = reinterpret_cast<const char*>(body);
        const std::from_chars_result r =
            std::from_chars(digits, digits + length, value, std::chars_format::general);
        ec = r.ec;
        complete = r.ptr == digits + length;
    } else {
        ec = convertNormalised(body, length, value, complete);
    }
    if (ec == std::errc::result_out_of_range) {
        // Beyond a double's range: too large fails, too small is zero. The decimal exponent of the
        // first significant digit tells which.
        int64_t lead = 0;
        int32_t k = 0;
        while (k < intDigits && codeOf(intBegin[k]) == '0') ++k;
        // An integer part such as "0012" has its first significant digit at k = 2, giving lead = 4
        // - 2 - 1 = 1, the power of ten of that digit.
        if (k < intDigits) {
            lead = intDigits - k - 1;
        } else {
            k = 0;
            while (k < fracDigits && codeOf(fracBegin[k]) == '0') ++k;
            // In "0.001" two zeros follow the mark, so k is 2 and lead is -3.
            lead = -int64_t(k) - 1;
        }
        // "0.001e400" gives -3 + 400 = 397 and fails as too large; "1e-400" gives 0 - 400 and
        // becomes a successful zero.
        if (lead + exponent >= 0) return 0.0;
        value = 0.0;
    } else if (ec != std::errc() || !complete) {
        return 0.0;
    }
    if (ok) *ok = true;
    return negative ? -value : value;
}

// --- UTF-8 ------------------------------------------------------------------------------------

inline bool isContinuation(u8 b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// ================================================================================================
// Construction

CString::CString(const char32_t* text) : CString() {
    const int32_t n = zeroTerminatedLength(text);
    // The text stays wide even when each character would fit in a byte; this constructor does not
    // look for a narrower form.
    initStorage(n, true);
    if (n > 0) std::memcpy(m_data, text, size_t(n) * 4);
}

CString::CString(const CString& other) : CString() {
    initStorage(other.m_length, other.m_wide != 0);
    if (other.m_length > 0)
        std::memcpy(m_data, other.m_data, size_t(other.m_length) * charBytes(other.m_wide));
}

CString::CString(CString&& other) noexcept : CString() {
    // An inline text cannot be taken over by pointer, since m_data has to point into this object's
    // own buffer; its bytes are copied instead. A block changes owner, and the source goes back to
    // its inline buffer so that just one string refers to the block.
    if (other.m_data == other.m_inline) {
        std::memcpy(m_inline, other.m_inline, kInlineBytes);
    } else {
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        other.m_data = other.m_inline;
    }
    m_length = other.m_length;
    m_wide = other.m_wide;
    // The source is left as a valid, empty, narrow string that can be assigned to again.
    other.m_length = 0;
    other.m_wide = 0;
    other.m_capacity = 0;
    other.m_inline[0] = 0;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this == &other) return *this;
    // An inline source is copied through assign, which lets this string keep a block it already
    // has. In this case the source keeps its text; only a source with a block is emptied.
    if (other.m_data == other.m_inline) {
        assign(other);
        return *this;
    }
    if (m_data != m_inline) CMemoryPool::free(m_data);
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_wide = other.m_wide;
    other.m_data = other.m_inline;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_wide = 0;
    other.m_inline[0] = 0;
    return *this;
}

void CString::initBytes(const char* bytes, int32_t count) {
    initStorage(count, false);
    if (count > 0) std::memcpy(m_data, bytes, size_t(count));
}

// Only for a freshly constructed string: m_data is overwritten without freeing a former block. The
// characters are left unset for the caller to fill, but the terminator is already in place.
void CString::initStorage(int32_t length, bool wide) {
    m_wide = wide ? 1 : 0;
    // The size is computed in 64 bits because length * 4 + 4 can pass the 32-bit range; the
    // terminator takes 4 bytes in a wide string and 1 in a narrow one.
    const int64_t needed = wide ? int64_t(length) * 4 + 4 : int64_t(length) + 1;
    if (needed > INT32_MAX) storageExhausted(size_t(needed));
    if (needed >= kInlineBytes + 1) {
        void* block = CMemoryPool::alloc(size_t(needed));
        if (!block) storageExhausted(size_t(needed));
        m_data = static_cast<unsigned char*>(block);
        m_capacity = int32_t(needed);
    }
    m_length = length;
    writeTerminator();
}

// Characters above 255 lose their upper bits: 0x20AC becomes the byte 0xAC. The length in
// characters stays the same.
CString CString::initNarrowCopy(const CString& other) {
    CString r;
    r.initStorage(other.m_length, false);
    copyChars(r.m_data, false, 0, other.m_data, other.m_wide, 0, other.m_length);
    return r;
}

CString CString::substring(const CString& source, int32_t start, int32_t count) {
    const int32_t length = source.m_length;
    if (start < 0) start = 0;
    if (start > length) start = length;
    // A count of -1 means up to the end, and a count running past the end is cut there; other
    // negative counts give an empty string. The sum is formed in 64 bits so that a huge count
    // cannot overflow it. For "abcdef" with start 4 and count 10, count becomes 2.
    if (count == -1 || int64_t(start) + count > length) count = length - start;
    CString r;
    if (count <= 0) return r;
    r.initStorage(count, source.m_wide != 0);
    copyChars(r.m_data, r.m_wide, 0, source.m_data, source.m_wide, start, count);
    return r;
}

// Only the letters A to Z change, by adding 32; accented and other letters beyond ASCII are left
// alone in both widths.
CString CString::initLowerCase(const CString& other) {
    CString r(other);
    if (r.m_wide) {
        char32_t* d = r.wideBuffer();
        for (int32_t i = 0; i < r.m_length; ++i)
            if (d[i] >= U'A' && d[i] <= U'Z') d[i] += 32;
    } else {
        for (int32_t i = 0; i < r.m_length; ++i)
            if (r.m_data[i] >= 'A' && r.m_data[i] <= 'Z') r.m_data[i] += 32;
    }
    return r;
}

CString CString::initTrimmed(const CString& other) {
    // Space, tab, line feed and carriage return count as blank. A text of blanks alone moves begin
    // up to end, and substring then returns an empty string.
    auto blank = [](char32_t c) { return c == 32 || c == 9 || c == 10 || c == 13; };
    int32_t begin = 0;
    int32_t end = other.m_length;
    while (begin < end && blank(other.charAt(begin))) ++begin;
    while (end > begin && blank(other.charAt(end - 1))) --end;
    return substring(other, begin, end - begin);
}

CString CString::initPrefixed(const char* prefix, const CString& other) {
    const int32_t n = zeroTerminatedLength(prefix);
    CString r;
    r.initStorage(n + other.m_length, other.m_wide != 0);
    copyChars(r.m_data, r.m_wide, 0, prefix, false, 0, n);
    copyChars(r.m_data, r.m_wide, n, other.m_data, other.m_wide, 0, other.m_length);
    return r;
}

CString CString::concat(const CString& other, const char* text) {
    const int32_t n = zeroTerminatedLength(text);
    CString r;
    // The appended text consists of bytes, which fit either width, so the width of other alone
    // decides that of the result.
    r.initStorage(other.m_length + n, other.m_wide != 0);
    copyChars(r.m_data, r.m_wide, 0, other.m_data, other.m_wide, 0, other.m_length);
    copyChars(r.m_data, r.m_wide, other.m_length, text, false, 0, n);
    return r;
}

CString CString::concatStr(const CString& other, const CString& another) {
    const int64_t total = int64_t(other.m_length) + another.m_length;
    if (total > INT32_MAX) storageExhausted(size_t(total));
    CString r;
    // One wide operand makes the result wide; copyChars widens the narrow one while copying it.
    r.initStorage(int32_t(total), other.m_wide || another.m_wide);
    copyChars(r.m_data, r.m_wide, 0, other.m_data, other.m_wide, 0, other.m_length);
    copyChars(r.m_data, r.m_wide, other.m_length, another.m_data, another.m_wide, 0, another.m_length);
    return r;
}

// ================================================================================================
// Assignment and length

void CString::assign(const CString& other) {
    if (this == &other) return;
    // The old characters would be misread at the new width, so the length is set to 0 before the
    // width changes. The width has to be right before growTo, which derives the number of bytes
    // from it.
    if (m_wide != other.m_wide) {
        m_length = 0;
        m_wide = other.m_wide;
    }
    growTo(other.m_length, false);
    if (other.m_length > 0) std::memcpy(m_data, other.m_data, size_t(other.m_length) * charBytes(m_wide));
}

void CString::assignCStr(const char* text) {
    const int32_t n = zeroTerminatedLength(text);
    // An inline buffer spans kInlineBytes and a block m_capacity bytes; m_capacity is not
    // consulted for inline text.
    if (n > 0 && reinterpret_cast<const u8*>(text) >= m_data &&
        reinterpret_cast<const u8*>(text) < m_data + (m_data == m_inline ? kInlineBytes : m_capacity)) {
        // The text lies in this string's own buffer, which the resize below may free.
        CString copy(text);
        assign(copy);
        return;
    }
    m_length = 0;
    m_wide = 0;
    growTo(n, false);
    if (n > 0) std::memcpy(m_data, text, size_t(n));
}

// Sets the length in characters at the current width and writes the terminator; characters beyond
// the old length are left for the caller to fill. Returns false for a negative length, for more
// than INT32_MAX bytes or when no storage is obtained. A shorter length keeps the block, so later
// growth can use it again.
bool CString::setLength(int32_t length, bool keepContent) {
    if (length < 0) return false;
    const int64_t needed = m_wide ? int64_t(length) * 4 + 4 : int64_t(length) + 1;
    if (needed > INT32_MAX) return false;
    if (m_data != m_inline) {
        if (needed > m_capacity) {
            // A block grows by about a quarter beyond the need, so repeated appends do not
            // reallocate each time: a narrow block of 100 bytes that needs 101 becomes 101 + 25 +
            // 8 = 134. The wide formula adds a multiple of 4.
            int64_t capacity = m_wide ? needed + 4 * (m_capacity / 16) + 32 : needed + m_capacity / 4 + 8;
            if (capacity > INT32_MAX) capacity = INT32_MAX;
            if (keepContent) {
                void* block = CMemoryPool::realloc(m_data, size_t(capacity));
                if (!block) return false;
                m_data = static_cast<unsigned char*>(block);
            } else {
                // When the content is not needed, freeing first avoids copying it and having two
                // blocks at once. The old text is then gone, so a failed allocation must leave the
                // string pointing at its inline buffer, empty and narrow.
                CMemoryPool::free(m_data);
                void* block = CMemoryPool::alloc(size_t(capacity));
                if (!block) {
                    m_data = m_inline;
                    m_capacity = 0;
                    m_length = 0;
                    m_wide = 0;
                    m_inline[0] = 0;
                    return false;
                }
                m_data = static_cast<unsigned char*>(block);
            }
            m_capacity = int32_t(capacity);
        }
    } else if (needed >= kInlineBytes + 1) {
        void* block = CMemoryPool::alloc(size_t(needed));
        if (!block) return false;
        // The terminator is copied along with the characters. This first block has exactly the
        // needed size; the spare room comes with later growth.
        if (keepContent)
            std::memcpy(block, m_inline, size_t(m_length) * charBytes(m_wide) + charBytes(m_wide));
        m_data = static_cast<unsigned char*>(block);
        m_capacity = int32_t(needed);
    }
    m_length = length;
    writeTerminator();
    return true;
}

// For callers that have no way to report failure: the resize either works or goes to
// storageExhausted with the bytes asked for.
void CString::growTo(int32_t length, bool keepContent) {
    if (!setLength(length, keepContent))
        storageExhausted(m_wide ? size_t(length) * 4 + 4 : size_t(length) + 1);
}

// Turns a narrow text wide while m_length stays as it is. Only the first count characters are
// converted, which lets setFromUtf8 pass just the part it has decoded, but room is made for all
// m_length of them.
bool CString::makeWide(int32_t count) {
    if (m_wide) return true;
    if (count < 0) count = 0;
    if (count > m_length) count = m_length;
    const int64_t needed = int64_t(m_length) * 4 + 4;
    if (needed > INT32_MAX) return false;
    if (m_data == m_inline) {
        if (needed >= kInlineBytes + 1) {
            void* block = CMemoryPool::alloc(size_t(needed));
            if (!block) return false;
            widenBackwards(m_inline, static_cast<char32_t*>(block), count);
            m_data = static_cast<unsigned char*>(block);
            m_capacity = int32_t(needed);
        } else {
            // Source and destination are the same bytes here and in the block branch below, which
            // works only because widenBackwards starts with the last character.
            widenBackwards(m_data, reinterpret_cast<char32_t*>(m_data), count);
        }
    } else {
        if (needed > m_capacity) {
            void* block = CMemoryPool::realloc(m_data, size_t(needed));
            if (!block) return false;
            m_data = static_cast<unsigned char*>(block);
            m_capacity = int32_t(needed);
        }
        widenBackwards(m_data, reinterpret_cast<char32_t*>(m_data), count);
    }
    m_wide = 1;
    char32_t* d = reinterpret_cast<char32_t*>(m_data);
    // Two terminators are written: one after the converted part and one at the full length, which
    // differ when count is below m_length.
    d[count] = 0;
    d[m_length] = 0;
    return true;
}

// ================================================================================================
// Appending

void CString::appendRange(const void* chars, int32_t count, bool wide) {
    // chars must not point into this string's own buffer, because makeWide and growTo may move or
    // rewrite it before the copy; append(const char*) checks for that first.
    if (count <= 0) return;
    if (wide && !m_wide && !makeWide(m_length)) storageExhausted(size_t(m_length) * 4 + 4);
    // The old length is noted before growTo, which already sets m_length to the new one; it is
    // where the added characters start.
    const int32_t old = m_length;
    if (int64_t(old) + count > INT32_MAX) storageExhausted(size_t(old) + size_t(count));
    growTo(old + count, true);
    copyChars(m_data, m_wide, old, chars, wide, 0, count);
}

void CString::append(const CString& other) {
    const int32_t count = other.m_length;
    if (count == 0) return;
    // Widening comes before the resize, so that growTo counts 4 bytes per character. When other is
    // this string both widths are equal and nothing is widened.
    if (other.m_wide && !m_wide && !makeWide(m_length)) storageExhausted(size_t(m_length) * 4 + 4);
    const int32_t old = m_length;
    if (int64_t(old) + count > INT32_MAX) storageExhausted(size_t(old) + size_t(count));
    growTo(old + count, true);
    // Read other only now: when it is this string, its buffer may just have moved.
    copyChars(m_data, m_wide, old, other.m_data, other.m_wide, 0, count);
}

void CString::append(const char* text) {
    const int32_t n = zeroTerminatedLength(text);
    if (n == 0) return;
    const u8* t = reinterpret_cast<const u8*>(text);
    // A text inside the own buffer is copied out first, since growing could free the bytes it
    // points to.
    if (t >= m_data && t < m_data + (m_data == m_inline ? kInlineBytes : m_capacity)) {
        CString copy(text);
        append(copy);
        return;
    }
    appendRange(text, n, false);
}

void CString::appendChar(char32_t c) {
    if (!m_wide && c <= 255) {
        // Room for one more byte and the terminator: no resize needed.
        const int32_t room = m_data == m_inline ? kInlineBytes : m_capacity;
        // The length counts no terminator, so one more character needs m_length + 2 bytes. With
        // m_length 10 and 12 bytes of room, the character goes to index 10 and the zero to index
        // 11.
        if (m_length + 2 <= room) {
            m_data[m_length++] = u8(c);
            m_data[m_length] = 0;
            return;
        }
    }
    // Only a character above 255 forces the wide form; in a string that is already wide, small
    // characters are stored in 32 bits too.
    if (c > 255 && !m_wide && !makeWide(m_length)) storageExhausted(size_t(m_length) * 4 + 4);
    const int32_t old = m_length;
    growTo(old + 1, true);
    if (m_wide)
        reinterpret_cast<char32_t*>(m_data)[old] = c;
    else
        m_data[old] = u8(c);
}

// ================================================================================================
// Comparison

int32_t CString::compareMixed(const CString& a, const CString& b) {
    // The common length is compared character by character, and only when that part is equal does
    // the shorter text sort first: "ab" comes before "abc". Width plays no part, so equal texts of
    // different widths give 0.
    const int32_t n = a.m_length < b.m_length ? a.m_length : b.m_length;
    const int32_t r = withChars(a.m_data, a.m_wide, b.m_data, b.m_wide, [n](auto pa, auto pb) -> int32_t {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t ca = codeOf(pa[i]);
            const int32_t cb = codeOf(pb[i]);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        return 0;
    });
    if (r != 0) return r;
    return a.m_length < b.m_length ? -1 : (a.m_length > b.m_length ? 1 : 0);
}

int32_t CString::compare(const CString& a, const char* b) {
    // A null b compares like an empty text.
    const u8* pb = reinterpret_cast<const u8*>(b ? b : "");
    const int32_t n = a.m_length;
    if (!a.m_wide) {
        // One pass that stops at the first difference or at b's terminator (at most n + 1 bytes
        // of b are read): attribute and event names are short, and this runs for every lookup
        // of one by a literal, where a length scan and a separate byte compare cost more than
        // the compare itself. Bytes compare unsigned, as memcmp does.
        // The difference test comes first: a lookup walking a map leaves at the first differing
        // byte nearly every time. Where b ends first, its terminator is below any non-zero byte
        // of a, which gives 1 as it should; a zero byte of a there is caught by the second test.
        const u8* pa = a.m_data;
        for (int32_t i = 0; i < n; ++i) {
            const u8 ca = pa[i];
            const u8 cb = pb[i];
            if (ca != cb) return ca < cb ? -1 : 1;
            if (cb == 0) return 1; // b ended first
        }
        // All n characters were equal and b has not ended before n, so reading pb[n] is within b
        // or its terminator. If b goes on, a is its beginning and sorts first.
        return pb[n] == 0 ? 0 : -1;
    }
    const char32_t* pa = reinterpret_cast<const char32_t*>(a.m_data);
    for (int32_t i = 0; i < n; ++i) {
        const u8 cb = pb[i];
        if (cb == 0) return 1; // b ended first
        const int32_t ca = codeOf(pa[i]);
        if (ca != int32_t(cb)) return ca < int32_t(cb) ? -1 : 1;
    }
    return pb[n] == 0 ? 0 : -1;
}

// ================================================================================================
// Search and replacement

int32_t CString::find(const CString& pattern, int32_t start) const {
    // The lengths are passed along explicitly, so zeros inside either text are compared like other
    // characters.
    const int32_t n = m_length;
    const int32_t m = pattern.m_length;
    return withChars(m_data, m_wide, pattern.m_data, pattern.m_wide,
                     [&](auto s, auto p) { return findIn(s, n, p, m, start); });
}

int32_t CString::find(const char* pattern, int32_t start) const {
    const int32_t m = zeroTerminatedLength(pattern);
    const u8* p = reinterpret_cast<const u8*>(pattern);
    if (m_wide) return findIn(reinterpret_cast<const char32_t*>(m_data), m_length, p, m, start);
    return findIn(m_data, m_length, p, m, start);
}

int32_t CString::findLast(const CString& pattern, int32_t start) const {
    const int32_t n = m_length;
    const int32_t m = pattern.m_length;
    return withChars(m_data, m_wide, pattern.m_data, pattern.m_wide,
                     [&](auto s, auto p) { return findLastIn(s, n, p, m, start); });
}

int32_t CString::findLast(const char* pattern, int32_t start) const {
    const int32_t m = zeroTerminatedLength(pattern);
    const u8* p = reinterpret_cast<const u8*>(pattern);
    if (m_wide) return findLastIn(reinterpret_cast<const char32_t*>(m_data), m_length, p, m, start);
    return findLastIn(m_data, m_length, p, m, start);
}

// The common core of both replaceAt forms. Position and count are clamped to the text, so a
// position past the end appends and a count of 0 inserts. chars must not lie in this string's
// buffer, which is shifted before they are read.
void CString::replaceRange(int32_t position, int32_t count, const void* chars, int32_t charCount, bool wide) {
    const int32_t length = m_length;
    if (position < 0) position = 0;
    if (position > length) position = length;
    if (count < 0) count = 0;
    if (count > length - position) count = length - position;
    if (wide && !m_wide && !makeWide(length)) storageExhausted(size_t(length) * 4 + 4);
    const int64_t newLength = int64_t(length) - count + charCount;
    if (newLength > INT32_MAX) storageExhausted(size_t(newLength));
    const int32_t tail = length - position - count;
    // The order depends on the direction. A longer replacement needs the room before the tail can
    // move up; for a shorter one the tail must move down first, because the resize writes its
    // terminator at the new end, inside the old tail. Replacing 1 of 5 characters by 3 grows to 7
    // before the tail moves.
    if (charCount > count) {
        growTo(int32_t(newLength), true);
        copyChars(m_data, m_wide, position + charCount, m_data, m_wide, position + count, tail);
    } else {
        copyChars(m_data, m_wide, position + charCount, m_data, m_wide, position + count, tail);
        growTo(int32_t(newLength), true);
    }
    copyChars(m_data, m_wide, position, chars, wide, 0, charCount);
}

void CString::replaceAt(int32_t position, int32_t count, const CString& replacement) {
    if (&replacement == this) {
        // Replacing a part of the text by the whole text needs a copy, since the source would
        // change while it is being moved.
        const CString copy(replacement);
        replaceRange(position, count, copy.m_data, copy.m_length, copy.m_wide);
        return;
    }
    replaceRange(position, count, replacement.m_data, replacement.m_length, replacement.m_wide);
}

void CString::replaceAt(int32_t position, int32_t count, const char* replacement) {
    const CString copy(replacement); // the text may lie in this string's own buffer
    replaceRange(position, count, copy.m_data, copy.m_length, false);
}

void CString::replaceAllRange(const void* what, int32_t whatLength, bool whatWide, const void* with,
                              int32_t withLength, bool withWide) {
    // An empty pattern changes nothing; it would otherwise match everywhere without moving on.
    if (whatLength <= 0 || m_length == 0) return;
    auto findFrom = [&](int32_t start) {
        const int32_t n = m_length;
        return withChars(m_data, m_wide, what, whatWide,
                         [&](auto s, auto p) { return findIn(s, n, p, whatLength, start); });
    };
    int32_t hit = findFrom(0);
    if (hit < 0) return;

    // The occurrences are those of a left-to-right scan of the original text; the result is
    // built in one pass instead of shifting the tail once per occurrence.
    int64_t occurrences = 0;
    // Each search goes on after the end of the last hit, so hits do not overlap: "aa" in "aaa" is
    // found once, at 0, and the search from 2 fails. Replaced by "b", the new length is 3 + 1 * (1
    // - 2) = 2.
    for (int32_t h = hit; h >= 0; h = findFrom(h + whatLength)) ++occurrences;
    const int64_t newLength = int64_t(m_length) + occurrences * (int64_t(withLength) - whatLength);
    if (newLength > INT32_MAX) storageExhausted(size_t(newLength));

    CString result;
    // The result has exactly the final size. This string stays unchanged until the end, so what
    // and with may refer to its own characters.
    result.initStorage(int32_t(newLength), m_wide || withWide);
    int32_t from = 0;
    int32_t out = 0;
    // The same scan runs again, now copying the stretch between two hits and then the replacement.
    // from is the read position in the old text and out the write position in the result; the
    // stretch after the last hit follows the loop.
    for (int32_t h = hit; h >= 0; h = findFrom(h + whatLength)) {
        copyChars(result.m_data, result.m_wide, out, m_data, m_wide, from, h - from);
        out += h - from;
        copyChars(result.m_data, result.m_wide, out, with, withWide, 0, withLength);
        out += withLength;
        from = h + whatLength;
    }
    copyChars(result.m_data, result.m_wide, out, m_data, m_wide, from, m_length - from);
    *this = static_cast<CString&&>(result);
}

void CString::replaceAll(const CString& what, const CString& with) {
    replaceAllRange(what.m_data, what.m_length, what.m_wide, with.m_data, with.m_length, with.m_wide);
}

void CString::replaceAll(const char* what, const char* with) {
    replaceAllRange(what, zeroTerminatedLength(what), false, with, zeroTerminatedLength(with), false);
}

// ================================================================================================
// Splitting

void CString::split(char32_t separator, CStringArray& array, bool skipEmpty, bool clearFirst) const {
    if (clearFirst) array.clear();
    const int32_t length = m_length;
    auto nextSeparator = [&](int32_t from) -> int32_t {
        if (m_wide) {
            const char32_t* s = reinterpret_cast<const char32_t*>(m_data);
            for (int32_t i = from; i < length; ++i)
                if (s[i] == separator) return i;
            return -1;
        }
        if (separator > 255) return -1; // a narrow text holds no such character
        const void* hit = std::memchr(m_data + from, int(separator), size_t(length - from));
        return hit ? int32_t(static_cast<const u8*>(hit) - m_data) : -1;
    };
    auto addPiece = [&](int32_t from, int32_t count) {
        // The piece is built directly in its array element. addNew gives a fresh, empty string,
        // which is what initStorage requires, and an empty piece is simply left that way.
        CString& piece = array.addNew();
        if (count > 0) {
            piece.initStorage(count, m_wide != 0);
            copyChars(piece.m_data, piece.m_wide, 0, m_data, m_wide, from, count);
        }
    };
    int32_t position = 0;
    for (;;) {
        const int32_t p = nextSeparator(position);
        if (p < 0) {
            // A separator at the very end leaves position equal to the length, so "a," yields "a"
            // and an empty piece unless skipEmpty is set. An empty source still has position 0 and
            // adds nothing.
            if (position < length)
                addPiece(position, length - position);
            else if (position > 0 && !skipEmpty)
                addPiece(position, 0);
            return;
        }
        // p equals position when the text begins with a separator or two stand side by side:
        // "a,,b" has an empty piece between its commas.
        if (p > position)
            addPiece(position, p - position);
        else if (!skipEmpty)
            addPiece(position, 0);
        position = p + 1;
    }
}

// ================================================================================================
// Numbers

CString CString::fromInt(int32_t value, int32_t minDigits, int32_t radix) {
    return fromInt64(value, minDigits, radix);
}

CString CString::fromInt64(int64_t value, int32_t minDigits, int32_t radix) {
    const bool negative = value < 0;
    // Subtracting from zero in unsigned arithmetic gives the magnitude even for the lowest 64-bit
    // value, whose positive counterpart does not fit int64_t.
    const uint64_t magnitude = negative ? 0ull - uint64_t(value) : uint64_t(value);
    return formatInteger(magnitude, negative, minDigits, radix);
}

CString CString::fromFixedPoint(int64_t value, int32_t decimals) {
    // value is counted in units of the last decimal place: 1234 with 2 decimals prints "12.34" and
    // -5 prints "-0.05". With at most 20 decimals, the digits, the mark, the sign and the
    // terminator fit in 48 bytes.
    if (decimals < 1) decimals = 1;
    if (decimals > 20) decimals = 20;
    const bool negative = value < 0;
    uint64_t magnitude = negative ? 0ull - uint64_t(value) : uint64_t(value);
    char buffer[48];
    int32_t pos = int32_t(sizeof(buffer));
    buffer[--pos] = 0;
    for (int32_t i = 0; i < decimals; ++i) {
        buffer[--pos] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    buffer[--pos] = '.';
    // At least one digit is written before the mark, so a value below one unit reads "0.05" and
    // not ".05".
    do {
        buffer[--pos] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) buffer[--pos] = '-';
    return CString(buffer + pos);
}

// Returns def unless the whole text is one integer in a form parseInteger accepts. value is not
// used after a failure.
int32_t CString::toInt(int32_t def, bool* ok) const {
    int32_t value = 0;
    const bool parsed = m_wide ? parseInteger(reinterpret_cast<const char32_t*>(m_data), m_length, value)
                               : parseInteger(m_data, m_length, value);
    if (ok) *ok = parsed;
    return parsed ? value : def;
}

bool CString::toBool(bool def, bool* ok) const {
    if (ok) *ok = true;
    // The common spellings are settled before the slower number parsing; equality is by exact
    // characters, so the words count only in lower case.
    if (equals("0") || equals("false")) return false;
    if (equals("1") || equals("true")) return true;
    bool parsed = false;
    const double v = parseReal(*this, &parsed);
    // A number counts as true when it rounds to something other than zero: "0.4" is a valid false,
    // "0.5" and "-2" are true. Only a text that is neither word nor number yields def and clears
    // ok.
    if (parsed) return v >= 0.5 || v <= -0.5;
    if (ok) *ok = false;
    return def;
}

double parseReal(const char* text, bool* ok) {
    return parseRealText(text, ok);
}

double parseRealW(const char32_t* text, bool* ok) {
    return parseRealText(text, ok);
}

// ================================================================================================
// UTF-8

void CString::setFromUtf8(const void* bytes, int32_t byteCount) {
    // Decoding starts narrow and turns wide at the first character above 255, so the bytes C3 A9
    // give the single byte 0xE9 while E2 82 AC gives the wide character 0x20AC. The input must not
    // lie in this string's own buffer, which the resize may free.
    if (!bytes || byteCount < 0) byteCount = 0;
    const u8* in = static_cast<const u8*>(bytes);
    m_length = 0;
    m_wide = 0;
    growTo(byteCount, false); // every character takes at least one byte
    int32_t out = 0;
    int32_t i = 0;
    while (i < byteCount) {
        const u8 b = in[i];
        char32_t cp;
        int32_t size;
        char32_t minimum;
        if (b < 0x80) {
            cp = b;
            size = 1;
            // minimum is the lowest code point that needs this many bytes; the check after
            // decoding uses it to drop overlong forms such as C0 80.
            minimum = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            size = 2;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            size = 3;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            size = 4;
            minimum = 0x10000;
        } else {
            ++i; // a stray continuation byte or a byte that begins no sequence
            continue;
        }
        int32_t k = 1;
        while (k < size && i + k < byteCount && isContinuation(in[i + k])) {
            // Each continuation byte adds 6 bits: E2 82 AC starts with 2, becomes 0x82 and then
            // 0x20AC.
            cp = (cp << 6) | (in[i + k] & 0x3F);
            ++k;
        }
        if (k < size) {
            if (i + k >= byteCount) break; // the bytes end inside the sequence: the text ends
            // Only the lead byte is skipped, so the byte that broke the sequence is looked at
            // again: C3 41 drops C3 and keeps 'A'.
            ++i;                           // a lead byte without its continuation bytes
            continue;
        }
        i += size;
        // The complete sequence is dropped without a substitute when it is overlong, a surrogate
        // or above the Unicode range.
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) continue;
        // A zero ends the text even if more bytes follow, just as it ends a C string.
        if (cp == 0) break;
        // m_length still holds byteCount from growTo, so makeWide provides room for that many wide
        // characters while converting only the out characters decoded so far. That is why the loop
        // can go on storing without further size checks.
        if (cp > 255 && !m_wide && !makeWide(out)) storageExhausted(size_t(byteCount) * 4 + 4);
        if (m_wide)
            reinterpret_cast<char32_t*>(m_data)[out++] = cp;
        else
            m_data[out++] = u8(cp);
    }
    // Until here m_length was the upper bound; now it becomes the number of characters stored, and
    // the terminator moves to match. The spare room is kept.
    m_length = out;
    writeTerminator();
}

void CString::assignUTF8(const char* text) {
    setFromUtf8(text, zeroTerminatedLength(text));
}

// ================================================================================================
// Wildcards

bool CString::matchesWildcard(const CString& text, const char* pattern, int32_t start) {
    // A null pattern acts like an empty one and matches only when no text is left from start on.
    const u8* p = reinterpret_cast<const u8*>(pattern ? pattern : "");
    if (start < 0) start = 0;
    if (start > text.m_length) start = text.m_length;
    if (text.m_wide)
        return matchWildcard(reinterpret_cast<const char32_t*>(text.m_data), text.m_length, start, p);
    return matchWildcard(text.m_data, text.m_length, start, p);
}

bool CString::matchesWildcard(const CString& text, const char32_t* pattern, int32_t start) {
    static const char32_t empty[1] = {0};
    const char32_t* p = pattern ? pattern : empty;
    if (start < 0) start = 0;
    // A start beyond the end leaves an empty rest, which an empty pattern or one made of stars
    // still matches.
    if (start > text.m_length) start = text.m_length;
    if (text.m_wide)
        return matchWildcard(reinterpret_cast<const char32_t*>(text.m_data), text.m_length, start, p);
    return matchWildcard(text.m_data, text.m_length, start, p);
}

} // namespace kel
