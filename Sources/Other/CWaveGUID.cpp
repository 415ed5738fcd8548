/*
 * Converts 16-byte identifiers to and from their file layout, compares them and defines the
 * constants for Wave64 chunks and extensible formats. Loading and storing are exact inverses:
 * three little-endian numbers, then eight bytes copied unchanged, whatever the byte order of the
 * machine.
 */
#include "Other/CWaveGUID.h"

#include "Core/Base/ByteOrder.h"

#include <cstring>

namespace kel {

bool CWaveGUID::isEqual(const CWaveGUID& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof(data4)) == 0;
}

// The source must have 16 readable bytes.
CWaveGUID CWaveGUID::load(const void* bytes) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    CWaveGUID guid;
    guid.data1 = loadLE32(p);
    guid.data2 = loadLE16(p + 4);
    guid.data3 = loadLE16(p + 6);
    std::memcpy(guid.data4, p + 8, sizeof(guid.data4));
    return guid;
}

// Writes 16 bytes; kPcmSubFormat begins 01 00 00 00 00 00 10 00, followed by data4 as listed.
void CWaveGUID::store(void* bytes) const {
    auto* p = static_cast<uint8_t*>(bytes);
    storeLE32(p, data1);
    storeLE16(p + 4, data2);
    storeLE16(p + 6, data3);
    std::memcpy(p + 8, data4, sizeof(data4));
}

const CWaveGUID CWaveGUID::kWave64Riff = {
    0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const CWaveGUID CWaveGUID::kWave64Wave = {
    0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveGUID CWaveGUID::kWave64Fmt = {
    0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveGUID CWaveGUID::kWave64Data = {
    0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveGUID CWaveGUID::kWave64Bext = {
    0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveGUID CWaveGUID::kWave64Marker = {
    0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
const CWaveGUID CWaveGUID::kWave64SummaryList = {
    0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
// The first field equals the plain format tag in writeWAVEFormat, 1 for integer and 3 for float
// samples; the rest is the same in both.
const CWaveGUID CWaveGUID::kPcmSubFormat = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const CWaveGUID CWaveGUID::kFloatSubFormat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

} // namespace kel
