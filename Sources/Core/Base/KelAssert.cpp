#include "Core/Base/KelAssert.h"

#include <cstdio>
#include <cstdlib>

namespace kel {

void assertionFailed(const char* text, const char* file, int line) noexcept {
    // No framework string or log here: the check may fail inside either of them.
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
    std::fflush(stderr);
    std::abort();
}

} // namespace kel
