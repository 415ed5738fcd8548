// The other forms a number is written in by users and their input methods, read as the plain
// characters the number fields take, and the filter every field's typing and commits go through.
#pragma once

#include "Core/Base/CString.h"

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

// What a typed or pasted character enters a field as, given what the field accepts: itself when
// accepted, else its plain form when that is (U+2212 or a fullwidth digit in a number's field),
// else 0. [any thread]
template <class Accepts>
char32_t enteredForm(char32_t c, const Accepts& accepts) {
    if (accepts(c)) return c;
    const char32_t plain = plainNumberChar(c);
    return plain != c && accepts(plain) ? plain : 0;
}

// The characters of an input method's commit that enter a field, each as form gives it (0: it
// does not enter), at most room of them (negative: no limit). Reading stops once the field is
// full, so a commit far longer than the field costs only what the field keeps. [main thread]
template <class Form>
CString enteredText(const CString& text, int32_t room, const Form& form) {
    CString typed;
    for (int32_t i = 0; i < text.length() && (room < 0 || typed.length() < room); ++i)
        if (const char32_t c = form(text.charAt(i))) typed.appendChar(c);
    return typed;
}

} // namespace kel
