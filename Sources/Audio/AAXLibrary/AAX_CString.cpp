/*
 * A string value over std::string that also writes numbers into text and reads them back. The
 * append and insert forms for numbers share the formatting helpers below, and those helpers and
 * both parsers use the classic locale, so the decimal mark is a point whatever the user's
 * settings. Positions follow std::string: one past the end throws std::out_of_range, while too
 * large a count is cut at the end. Editing methods return the string itself, so calls can be
 * chained.
 */
#include "Audio/AAXLibrary/AAX_CString.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace kel {

namespace {

std::string realText(double value, int32_t precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    // Counts digits after the point, as the format is fixed: 1.5 with precision 2 gives "1.50". A
    // negative precision is taken as 0.
    out.precision(precision < 0 ? 0 : precision);
    out << value;
    return out.str();
}

std::string integerText(int32_t value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string hexText(int32_t value, int32_t width) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::hex << std::nouppercase;
    out.fill('0');
    // A minimum that covers the digits but not the prefix: 255 with width 4 gives "0x00ff", and
    // longer values are not cut.
    out.width(width < 0 ? 0 : width);
    // Unsigned, so a negative value shows its two's complement bits: -1 gives "0xffffffff".
    out << uint32_t(value);
    return "0x" + out.str();
}

void checkPosition(const std::string& text, uint32_t position, const char* operation) {
    // A position equal to the size passes, which makes an insert there an append. The exception
    // carries the name of the calling operation.
    if (position > text.size()) throw std::out_of_range(operation);
}

} // namespace

AAX_CString::AAX_CString(const char* text) : m_text(text ? text : "") {}

AAX_CString::AAX_CString(const AAX_IString& other) : m_text(other.Get()) {}

AAX_IString& AAX_CString::operator=(const AAX_IString& other) {
    if (&other != this) m_text = other.Get();
    return *this;
}

AAX_IString& AAX_CString::operator=(const char* text) {
    m_text = text;
    return *this;
}

AAX_CString& AAX_CString::operator=(const AAX_CString& other) {
    m_text = other.m_text;
    return *this;
}

AAX_CString& AAX_CString::operator=(const std::string& text) {
    m_text = text;
    return *this;
}

AAX_CString& AAX_CString::Erase(uint32_t position, uint32_t count) {
    m_text.erase(position, count);
    return *this;
}

AAX_CString& AAX_CString::Append(const AAX_CString& other) {
    m_text += other.m_text;
    return *this;
}

AAX_CString& AAX_CString::Append(const char* text) {
    m_text += text;
    return *this;
}

AAX_CString& AAX_CString::AppendReal(double value, int32_t precision) {
    m_text += realText(value, precision);
    return *this;
}

AAX_CString& AAX_CString::AppendInteger(int32_t value) {
    m_text += integerText(value);
    return *this;
}

AAX_CString& AAX_CString::AppendHexadecimal(int32_t value, int32_t width) {
    m_text += hexText(value, width);
    return *this;
}

AAX_CString& AAX_CString::Insert(uint32_t position, const AAX_CString& other) {
    m_text.insert(position, other.m_text);
    return *this;
}

AAX_CString& AAX_CString::Insert(uint32_t position, const char* text) {
    m_text.insert(position, text);
    return *this;
}

AAX_CString& AAX_CString::InsertReal(uint32_t position, double value, int32_t precision) {
    checkPosition(m_text, position, "AAX_CString::InsertReal");
    m_text.insert(position, realText(value, precision));
    return *this;
}

AAX_CString& AAX_CString::InsertInteger(uint32_t position, int32_t value) {
    checkPosition(m_text, position, "AAX_CString::InsertInteger");
    m_text.insert(position, integerText(value));
    return *this;
}

AAX_CString& AAX_CString::InsertHexadecimal(uint32_t position, int32_t value, int32_t width) {
    checkPosition(m_text, position, "AAX_CString::InsertHexadecimal");
    m_text.insert(position, hexText(value, width));
    return *this;
}

AAX_CString& AAX_CString::Replace(uint32_t position, uint32_t count, const AAX_CString& other) {
    m_text.replace(position, count, other.m_text);
    return *this;
}

AAX_CString& AAX_CString::Replace(uint32_t position, uint32_t count, const char* text) {
    m_text.replace(position, count, text);
    return *this;
}

bool AAX_CString::ParseReal(double* value) const {
    std::istringstream in(m_text);
    in.imbue(std::locale::classic());
    double parsed = 0.0;
    // Skips leading white space and stops at the first character that cannot belong to the number,
    // so "12.5 dB" gives 12.5. Empty text fails, and the caller then gets 0.
    if (!(in >> parsed)) {
        *value = 0.0;
        return false;
    }
    *value = parsed;
    return true;
}

// Reads a leading integer the same way: "12.7" gives 12 and answers true, with the rest ignored.
bool AAX_CString::ParseInteger(int32_t* value) const {
    std::istringstream in(m_text);
    in.imbue(std::locale::classic());
    int32_t parsed = 0;
    // Extraction fails (and sets the fail bit) for a value outside the 32-bit range.
    if (!(in >> parsed)) {
        *value = 0;
        return false;
    }
    *value = parsed;
    return true;
}

void AAX_CString::CopySubstring(uint32_t position, uint32_t count, AAX_IString* target) const {
    // The part is a separate copy, so target may be this very string.
    const std::string part = m_text.substr(position, count);
    target->Set(part.c_str());
}

AAX_CString& AAX_CString::operator+=(const std::string& text) {
    m_text += text;
    return *this;
}

bool operator==(const AAX_CString& a, const AAX_CString& b) {
    return std::strcmp(a.Text(), b.Text()) == 0;
}

bool operator==(const AAX_CString& a, const char* b) {
    return std::strcmp(a.Text(), b) == 0;
}

bool operator<(const AAX_CString& a, const AAX_CString& b) {
    // Compares bytes, not letters of a language: "B" sorts before "a".
    return std::strcmp(a.Text(), b.Text()) < 0;
}

std::ostream& operator<<(std::ostream& out, const AAX_CString& text) {
    return out << text.m_text;
}

std::istream& operator>>(std::istream& in, AAX_CString& text) {
    // Replaces the text with one word, ending at white space: from "gain left" it takes "gain" and
    // leaves the rest in the stream.
    return in >> text.m_text;
}

} // namespace kel
