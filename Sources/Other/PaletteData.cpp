/*
 * Walks the bytes once with a cursor that take moves forward, and stops with false at the first
 * record that breaks the format.
 */
#include "Other/PaletteData.h"

#include <cmath>
#include <cstring>

namespace kel {

namespace {

template <class T>
bool take(const uint8_t*& at, const uint8_t* end, T& value) {
    // Comparing the remaining length avoids forming a pointer beyond end; on failure the cursor
    // stays put.
    if (end - at < int64_t(sizeof value)) return false;
    std::memcpy(&value, at, sizeof value); // the data is little-endian, as this machine
    at += sizeof value;
    return true;
}

} // namespace

bool isWellFormedPaletteData(const uint8_t* data, int64_t size) {
    // Version and end marker take four bytes each, so a palette without records is valid at
    // exactly 8 bytes.
    if (!data || size < 8) return false;
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    int32_t version = 0;
    if (!take(at, end, version) || version != kPaletteDataVersion) return false;
    for (;;) {
        uint32_t nameBytes = 0;
        if (!take(at, end, nameBytes)) return false;
        if (nameBytes == 0) return at == end;
        if (nameBytes > kMaxPaletteNameBytes || end - at < int64_t(nameBytes)) return false;
        at += nameBytes;
        for (int i = 0; i < 3; ++i) {
            double value = 0.0;
            if (!take(at, end, value) || !std::isfinite(value)) return false;
        }
        for (int i = 0; i < 3; ++i) {
            int32_t tone = 0;
            if (!take(at, end, tone)) return false;
        }
    }
}

} // namespace kel
