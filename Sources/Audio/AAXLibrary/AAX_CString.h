// The plug-in's host string: 8-bit characters (bytes, no encoding assumed) in a standard string,
// handed to the host through the string interface, with number formatting and parsing in the
// classic C locale. Independent of the framework's own string type. Not shared between threads;
// it allocates, so never on the render thread.
#pragma once

#include "Platform/AAXHostInterfaces.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kel {

class AAX_CString : public AAX_IString {
public:
    // [any thread, not audio] for every operation.
    AAX_CString() = default;
    // A null text gives the empty string.
    AAX_CString(const char* text);
    AAX_CString(const std::string& text) : m_text(text) {}
    AAX_CString(const AAX_CString& other) = default;
    // Copies other's text.
    AAX_CString(const AAX_IString& other);
    ~AAX_CString() override = default;

    // The string interface.
    uint32_t Length() const override { return uint32_t(m_text.size()); }
    uint32_t MaxLength() const override { return kMaxLength; }
    const char* Get() const override { return m_text.c_str(); }
    // text must not be null.
    void Set(const char* text) override { m_text = text; }
    AAX_IString& operator=(const AAX_IString& other) override;
    AAX_IString& operator=(const char* text) override;
    AAX_CString& operator=(const AAX_CString& other);
    AAX_CString& operator=(const std::string& text);

    static constexpr uint32_t kMaxLength = 0xFFFFFFFEu;

    const char* Text() const { return m_text.c_str(); }
    const std::string& Storage() const { return m_text; }
    std::string& Storage() { return m_text; }
    void Clear() { m_text.clear(); }
    bool IsEmpty() const { return m_text.empty(); }

    // Positions beyond the end raise std::out_of_range and leave the string unchanged; counts
    // are clipped at the end.
    AAX_CString& Erase(uint32_t position, uint32_t count);
    AAX_CString& Append(const AAX_CString& other);
    AAX_CString& Append(const char* text);
    // Fixed notation with exactly precision decimals, rounded correctly from the exact double.
    AAX_CString& AppendReal(double value, int32_t precision);
    AAX_CString& AppendInteger(int32_t value);
    // "0x" then the 32-bit pattern in lower-case hex, zero-padded to at least width digits.
    AAX_CString& AppendHexadecimal(int32_t value, int32_t width);
    AAX_CString& Insert(uint32_t position, const AAX_CString& other);
    AAX_CString& Insert(uint32_t position, const char* text);
    AAX_CString& InsertReal(uint32_t position, double value, int32_t precision);
    AAX_CString& InsertInteger(uint32_t position, int32_t value);
    AAX_CString& InsertHexadecimal(uint32_t position, int32_t value, int32_t width);
    AAX_CString& Replace(uint32_t position, uint32_t count, const AAX_CString& other);
    AAX_CString& Replace(uint32_t position, uint32_t count, const char* text);
    // Leading white space skipped, the longest numeric prefix read, the rest ignored; false and 0
    // when no number starts the text (or an integer is out of range).
    bool ParseReal(double* value) const;
    bool ParseInteger(int32_t* value) const;
    // target = at most count characters from position.
    void CopySubstring(uint32_t position, uint32_t count, AAX_IString* target) const;

    // Unchecked: index must be below Length().
    const char& operator[](uint32_t index) const { return m_text[index]; }
    char& operator[](uint32_t index) { return m_text[index]; }
    AAX_CString& operator+=(const AAX_CString& other) { return Append(other); }
    AAX_CString& operator+=(const std::string& text);
    AAX_CString& operator+=(const char* text) { return Append(text); }

    // Comparisons with another string or a text end at the first zero byte, as C text
    // comparison does; a standard string is compared by length and every byte.
    friend bool operator==(const AAX_CString& a, const AAX_CString& b);
    friend bool operator==(const AAX_CString& a, const char* b);
    friend bool operator==(const AAX_CString& a, const std::string& b) { return a.m_text == b; }
    friend bool operator!=(const AAX_CString& a, const AAX_CString& b) { return !(a == b); }
    friend bool operator!=(const AAX_CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const AAX_CString& a, const std::string& b) { return !(a == b); }
    // Byte order of the zero-terminated texts, bytes unsigned.
    friend bool operator<(const AAX_CString& a, const AAX_CString& b);
    friend bool operator>(const AAX_CString& a, const AAX_CString& b) { return b < a; }

    friend std::ostream& operator<<(std::ostream& out, const AAX_CString& text);
    // One word: leading white space skipped, read up to the next white space.
    friend std::istream& operator>>(std::istream& in, AAX_CString& text);

private:
    std::string m_text;
};

} // namespace kel
