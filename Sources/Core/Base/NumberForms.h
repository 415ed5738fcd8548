// The other forms a number is written in by users and their input methods, read as the plain
// characters the number fields and the converters take.
#pragma once

namespace kel {

// The plain form of a character that writes a number in another form: the minus sign U+2212 and
// the fullwidth hyphen-minus, digits, full stop and comma that an input method types give '-',
// '0' to '9', '.' and ','. Any other character is returned as it is. [any thread]
constexpr char32_t plainNumberChar(char32_t c) {
    if (c == 0x2212 || c == 0xFF0D) return U'-';
    if (c >= 0xFF10 && c <= 0xFF19) return U'0' + (c - 0xFF10);
    if (c == 0xFF0E) return U'.';
    if (c == 0xFF0C) return U',';
    return c;
}

} // namespace kel
