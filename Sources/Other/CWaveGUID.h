// The 16-byte identifiers of Wave64 chunks and of the sub-formats of extensible WAVE format
// chunks. In a file the three numbers are little-endian and the last eight bytes follow as
// stored. Plain value; any thread.
#pragma once

#include <cstdint>

namespace kel {

struct CWaveGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // All four fields equal. [any thread]
    bool isEqual(const CWaveGUID& other) const;

    // The identifier whose 16 bytes in file order start at bytes. [any thread]
    static CWaveGUID load(const void* bytes);
    // Writes the identifier's 16 bytes in file order. [any thread]
    void store(void* bytes) const;

    // The identifiers the reader and the writer know.
    static const CWaveGUID kWave64Riff;
    static const CWaveGUID kWave64Wave;
    static const CWaveGUID kWave64Fmt;
    static const CWaveGUID kWave64Data;
    static const CWaveGUID kWave64Bext;
    static const CWaveGUID kWave64Marker;
    static const CWaveGUID kWave64SummaryList;
    static const CWaveGUID kPcmSubFormat;
    static const CWaveGUID kFloatSubFormat;
};

} // namespace kel
