/*
 * Prints notices and alerts to standard error without waiting, substituting an empty string for a
 * null title or text because "%s" needs a valid pointer.
 */
#include "Platform/PlatformNotice.h"

#include <cstdio>

namespace kel::platform {

void showNotice(const char* title, const char* text, int level) {
    static const char* const kLevels[] = {"note", "caution", "notice"};
    // Levels outside 0 to 2, such as -1, read as "notice".
    const char* kind = (level >= 0 && level <= 2) ? kLevels[level] : kLevels[2];
    std::fprintf(stderr, "[%s] %s: %s\n", kind, title ? title : "", text ? text : "");
}

bool showAlert(const char* title, const char* text, const char* defaultButton, const char*) {
    std::fprintf(stderr, "[alert] %s: %s (answered: %s)\n", title ? title : "", text ? text : "",
                 defaultButton ? defaultButton : "OK");
    return true;
}

} // namespace kel::platform
