/*
 * Checks printf formats that come from outside and prints one double through them. Both printing
 * functions fall back to "%g" instead of handing an unsuitable format to snprintf, and the CString
 * form does its work through the buffer form. The calling thread's locale is switched to "C" just
 * around the snprintf call.
 */
#include "Core/Base/CNumberFormat.h"

#include "Core/Base/KelLog.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

namespace kel {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The "C" locale object, made once; uselocale switches only the calling thread, so printing
// never disturbs what the host process set for its other threads.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

bool isDoubleFormat(const char* format) {
    if (!format) return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (isDigit(*p)) ++p;
        if (*p == '.') {
            ++p;
            while (isDigit(*p)) ++p;
        }
        if (*p == 'l') ++p;
        // strchr also finds the terminating zero, so the end of the format must be tested first;
        // otherwise "5%" would count as a conversion.
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        ++conversions;
    }
    return conversions == 1;
}

CString checkDoubleFormat(const CString& format, const CString& context) {
    const CString narrow = CString::initNarrowCopy(format);
    // The narrow copy keeps the low 8 bits of wide characters and could look valid by chance, so a
    // wide format is rejected by its width alone.
    if (!format.isWide() && isDoubleFormat(narrow.narrowData())) return format;
    logLine("Invalid number format '%s' replaced by '%%g' (in '%s')", narrow.narrowData(),
            CString::initNarrowCopy(context).narrowData());
    return CString("%g");
}

int32_t formatDoubleC(char* out, int32_t size, const char* format, double value) {
    if (!out || size <= 0) return 0;
    if (!isDoubleFormat(format)) format = "%g";
    const locale_t previous = uselocale(cLocale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(out, size_t(size), format, value);
#pragma GCC diagnostic pop
    uselocale(previous);
    if (written < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the full length even when it cuts: "0.5000" into 4 bytes returns 6 but
    // leaves "0.5", so 3 is reported.
    return written < size ? int32_t(written) : size - 1;
}

CString formatDoubleC(const CString& format, double value, int32_t maxBytes) {
    if (maxBytes < 1) maxBytes = 1;
    std::vector<char> buffer(size_t(maxBytes), 0);
    const CString narrow = CString::initNarrowCopy(format);
    formatDoubleC(buffer.data(), maxBytes, format.isWide() ? "%g" : narrow.narrowData(), value);
    return CString(buffer.data());
}

} // namespace kel
