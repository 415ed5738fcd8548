// Fuzz target for the decoding of another program's selection bytes, as UTF-8 and as Latin-1:
// no crash; accepted text is valid UTF-8 without NUL; Latin-1 is refused only for an inner NUL.
#include "Platform/PlatformInput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kel::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (CSelectionEncoding e : {CSelectionEncoding::kUtf8, CSelectionEncoding::kLatin1}) {
        auto text = decodeSelectionText(data, size, e);
        if (!text) {
            if (e == CSelectionEncoding::kLatin1) {
                size_t n = size > 0 && data[size - 1] == 0 ? size - 1 : size;
                if (!std::memchr(data, 0, n)) std::abort();
            }
            continue;
        }
        if (text->find('\0') != std::string::npos) std::abort();
        if (!isValidUtf8(reinterpret_cast<const uint8_t*>(text->data()), text->size())) std::abort();
        if (e == CSelectionEncoding::kUtf8 && text->size() + 1 < size) std::abort();
    }
    return 0;
}
