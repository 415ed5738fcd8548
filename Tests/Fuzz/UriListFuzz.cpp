// Fuzz target for the reader of dropped uri-lists (bytes from another program). Whatever the bytes,
// the reader must not crash, and a list it accepts must hold only what it promises: between one
// and the bounded number of absolute paths, each valid UTF-8 without NUL and within the length.
#include "Platform/PlatformInput.h"

#include <cstdint>
#include <cstdlib>

using namespace kel::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto files = parseUriList(data, size);
    if (!files) return 0;
    if (files->empty() || files->size() > kMaxDroppedFiles) std::abort();
    for (const std::string& path : *files) {
        if (path.empty() || path[0] != '/' || path.size() > kMaxPathBytes) std::abort();
        if (path.find('\0') != std::string::npos) std::abort();
        if (!isValidUtf8(reinterpret_cast<const uint8_t*>(path.data()), path.size())) std::abort();
    }
    return 0;
}
