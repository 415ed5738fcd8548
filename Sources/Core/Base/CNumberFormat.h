// Printing one double through a printf format that comes from the definitions (value lists,
// rulers, level meters). Such a format is outside text: another conversion ("%s", "%n") or
// several would be undefined behaviour, so it is checked once where it is read and replaced by
// "%g" when it is bad. Printing always uses the "C" locale, whatever locale the host process set,
// so a value reads "0.5" and never "0,5", and is cut at the buffer size.
#pragma once

#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

// True when format prints exactly one double: literal text, "%%" and exactly one floating
// conversion (flags "-+ #0", a width and a precision in digits, an optional "l", one of
// "fFeEgGaA"). No "*", no other conversion, no lone "%" at the end. [any thread]
bool isDoubleFormat(const char* format);

// format itself when isDoubleFormat holds; otherwise "%g", after a log line naming the format
// and the context (for example the object's full name). [any thread, not audio]
CString checkDoubleFormat(const CString& format, const CString& context);

// Prints value through a format that isDoubleFormat accepts, with the "C" locale, into out of size
// bytes (zero-terminated, cut when longer). Returns the length written. A format that does not
// pass the check prints with "%g" instead. size <= 0 writes nothing and returns 0.
// [any thread, not audio]
int32_t formatDoubleC(char* out, int32_t size, const char* format, double value);

// The same into a CString, through a buffer of maxBytes (at least 1). [any thread, not audio]
CString formatDoubleC(const CString& format, double value, int32_t maxBytes = 128);

} // namespace kel
