// The compact stored form of one spectrum ('aspc'): the values of a spectrum record as 12-bit
// logarithmic level codes, two codes in three bytes, with the analysis descriptors and the names
// of the group and channels. The spectrum views keep static spectra in it (in their parameter
// data) and write it into spectrum files. Main thread.
//
// Stored form (little-endian; strings are stream strings): int32 version 1, double sample rate,
// int32 FFT size, int32 analysis mode, double analysis value, the group name with a leading "`",
// the channel names, int32 n, the codes (n * 3 / 2 bytes, one more when n is odd), then, because
// of the leading "`", int32 analysis extra, double minimum and maximum level (dB). A record
// without the "`" (older) ends after the codes and spans -180 to 20 dB.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CDataSet.h"

#include <cstdint>

namespace kel {

class CAudioVizDataSpectrum;

class CSpectrumData : public CDataSet {
public:
    static constexpr uint32_t kTypeTag = 0x63707361; // "aspc" in file order
    static constexpr int32_t kVersion = 1;
    static constexpr int32_t kMaxCode = 4095;
    // The level range every record is written with, dB.
    static constexpr double kMinLevel = -300.0;
    static constexpr double kMaxLevel = 20.0;
    // The range of a record of the older kind, dB.
    static constexpr double kOlderMinLevel = -180.0;
    // Most values a record may hold: the bins of an analysis of order 16 (65,536 samples).
    static constexpr int32_t kMaxCount = (1 << 16) / 2 + 1;

    // The flat default spectrum (see setDefault). [main thread]
    CSpectrumData();
    // [main thread]
    ~CSpectrumData() override = default;

    uint32_t getTypeTag() const override { return kTypeTag; } // [main thread]

    // Reads a record. A version other than 1 gives the flat default spectrum without an error
    // (and a log line). A value count below 0, above kMaxCount or beyond the bytes left, a level
    // range that is not finite or not increasing, or a sample rate that is not finite is an
    // error; on any error the record keeps what it held before. [main thread]
    CError* read(CInputStream& stream) override;
    // Writes the record, always of the extended kind. [main thread]
    CError* write(COutputStream& stream) override;

    // Fills the record from a spectrum record with the range -300..20 dB: values are linear
    // (linear true; 0 or below is the floor) or dB; a value that is not a number gives code 0.
    // [main thread]
    void encode(const CAudioVizDataSpectrum& block, const CString& groupName, const CString& channelNames,
                bool linear);
    // Fills a spectrum record with the record's linear values and descriptors (channel, group,
    // band 0, time 0, this instance's slot -1) and hands out the names. [main thread]
    void decode(CAudioVizDataSpectrum& block, CString& groupName, CString& channelNames) const;

    // 44,100 Hz, FFT size 2048, mode 0, value 0.5, extra 0, "Stereo", "L+R", -300..20 dB and
    // 1,025 codes of 0. [main thread]
    void setDefault();

    // The code of one value (dB when not linear) on the range minLevel..maxLevel. [any thread]
    static int32_t encodeValue(double value, bool linear, double minLevel, double maxLevel);
    // Code i (0 <= i < count). [main thread]
    int32_t code(int32_t i) const;
    // Bytes the codes of n values take. [any thread]
    static int32_t codeBytes(int32_t n) { return n / 2 * 3 + (n % 2 ? 2 : 0); }

    double sampleRate = 44100.0;
    int32_t fftSize = 2048;
    int32_t analysisMode = 0;
    int32_t analysisExtra = 0;
    double analysisValue = 0.5;
    CString groupName;
    CString channelNames;
    CByteBuffer codes;
    double minLevel = kMinLevel;
    double maxLevel = kMaxLevel;
    int32_t count = 0;
    double scale = kMaxCode / (kMaxLevel - kMinLevel);
    double inverseScale = (kMaxLevel - kMinLevel) / kMaxCode;

private:
    void setRange(double minimum, double maximum);
    void setCode(int32_t i, int32_t code);
};

} // namespace kel
