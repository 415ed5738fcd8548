/*
 * Reports through stdio, since building a framework string could itself need memory.
 */
#include "Core/Base/StorageFailure.h"

#include <cstdio>
#include <cstdlib>

namespace kel {

void storageExhausted(size_t bytes) {
    std::fprintf(stderr, "kel: out of memory for a block of %zu bytes\n", bytes);
    std::abort();
}

} // namespace kel
