// Fuzz target for the palette's ramp cache, read from the user's settings folder where a crash or
// another program may have left anything. Whatever the bytes hold must read or be refused
// without a crash and without an allocation beyond what the bytes can describe; a refused cache
// leaves no record behind, a read one only records with 1 to 256 entries.
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "UI/Colors/CDynamicColorData.h"
#include "UI/Colors/CDynamicPalette.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    CByteBuffer bytes;
    bytes.resize(int32_t(size));
    if (size) std::memcpy(bytes.data(), data, size);
    // A palette as its init finds it: no colour has taken a record yet.
    auto* palette = new CDynamicPalette();
    palette->initAsRoot(nullptr);
    if (CError* e = palette->loadCacheBytes(bytes)) {
        CError::destroy(e);
        if (palette->colorDataMap().count() != 0) std::abort();
    }
    for (const auto& node : palette->colorDataMap()) {
        const int32_t n = node.value ? node.value->entryCount() : 0;
        if (n < 1 || n > CDynamicColorData::kMaxEntries) std::abort();
        for (int32_t i = 0; i < n; ++i)
            if (!node.value->entry(i)->ramp) std::abort();
    }
    palette->destroy();
    return 0;
}
