#include "UI/Spectrum/CSpectrumFiles.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CCSVTable.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kel {

namespace {

constexpr const char* kSource = "UI/CSpectrumFiles";
constexpr const char* kShortFile = "@kelstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short.";
constexpr const char* kLongFile =
    "@kelstr_CSpectrum_readFromCSVFile_LongFile The CSV file holds more than %1 levels.";
constexpr const char* kUneven =
    "@kelstr_CSpectrum_readFromCSVFile_UnevenFrequencies The frequencies of the CSV "
    "file are not evenly spaced from 0 Hz to half the sample rate (row %1: %2 Hz).";
constexpr const char* kTooLarge = "@kelstr_CSpectrum_readFromCSFFile_TooLarge The spectrum file announces %1 "
                                  "bytes of data, more than it can hold.";
constexpr const char* kFileTooLarge = "@kelstr_CSpectrum_readFile_TooLarge The spectrum file is %1 bytes "
                                      "long, more than a spectrum file can be.";
constexpr const char* kBadRate =
    "@kelstr_CSpectrum_readFromCSVFile_BadSampleRate The CSV file gives no valid "
    "sample rate.";
constexpr const char* kVersion =
    "@kelstr_CSpectrum_readFromCSFFile_Version The spectrum file has the unsupported version %1.";
constexpr const char* kNoDataText = "No spectrum data to store.";
constexpr const char* kNoData = "@kelstr_CSpectrum_writeToParamData_NoData No spectrum data to store.";

// A deflate stream produces at most 1032 bytes per byte it holds.
constexpr int64_t kDeflateMaxExpansion = 1032;
constexpr int32_t kBlockHeaderBytes = 12;
// Rows a CSV may hold beyond its levels: a header and some blank or comment lines.
constexpr int32_t kCSVExtraRows = 64;
// Bytes a spectrum CSV may take: far more than the largest record written with long comments
// (about 20 bytes a row), but a bound on what one long line can cost.
constexpr int64_t kMaxCSVBytes = 16 << 20;
// Frequencies are written with two decimals: half a hundredth, and a little for the arithmetic.
constexpr double kFrequencyRounding = 0.011;
constexpr double kFrequencyTolerance = 0.005; // of the step

CString number(int64_t value) {
    return CString::fromInt64(value);
}

uint32_t loadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// value with the given decimals, rounded half away from zero; a level that is not finite (a
// negative or not-a-number magnitude) is the floor.
CString fixed(double value, int32_t decimals) {
    const double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9e18) scaled = 0.0;
    return CString::fromFixedPoint(int64_t(std::llround(scaled)), decimals);
}

CError* readWholeFile(const CString& path, CByteBuffer& bytes, int64_t limit) {
    CFileReader reader;
    KEL_TRY(reader.open(path));
    int64_t size = 0;
    KEL_TRY(reader.getSize(size));
    if (size > limit || !bytes.allocate(int32_t(size)))
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kFileTooLarge, number(size));
    if (size > 0) KEL_TRY_IN(reader.read(bytes.data(), int32_t(size)), path);
    return nullptr;
}

} // namespace

CError* CSpectrumFiles::readCSF(const CString& path, CSpectrumData& record) {
    // The whole file is read first, so its announced length can be weighed against what its
    // deflate stream could produce before anything is allocated for it.
    CByteBuffer file;
    KEL_TRY_IN(readWholeFile(path, file, kBlockHeaderBytes + int64_t(kMaxPayloadBytes) * 2), path);
    if (file.size() >= 8 && loadLE32(file.data()) == CSpectrumData::kTypeTag) {
        const int64_t stated = loadLE32(file.data() + 4);
        const int64_t room = std::max<int64_t>(0, file.size() - kBlockHeaderBytes) * kDeflateMaxExpansion;
        if (stated > kMaxPayloadBytes || stated > room)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kTooLarge, number(stated));
    }
    CMemoryReader reader(file.data(), file.size());
    CByteBuffer payload;
    KEL_TRY_IN(reader.readCompressedData(payload, CSpectrumData::kTypeTag), path);
    // Another version would read as a flat default spectrum, which a later save would keep.
    if (payload.size() >= 4) {
        const int32_t version = int32_t(loadLE32(payload.data()));
        if (version != CSpectrumData::kVersion)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kVersion, number(version));
    }
    // The record reads into a copy of its own first, so a failure leaves it as it was.
    KEL_TRY_IN(record.loadFromBuffer(payload), path);
    return nullptr;
}

CError* CSpectrumFiles::writeCSF(const CString& path, CSpectrumData& record) {
    CByteBuffer payload;
    KEL_TRY(record.saveToBuffer(payload));
    CFileWriter writer;
    KEL_TRY_IN(writer.open(path, false), path);
    if (CError* error = writer.writeCompressedData(payload, CSpectrumData::kTypeTag)) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return chainError(error, KEL_LOC(kSource, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* CSpectrumFiles::readCSV(const CString& path, CSpectrumData& record) {
    {
        CFileReader reader;
        KEL_TRY_IN(reader.open(path), path);
        int64_t size = 0;
        KEL_TRY_IN(reader.getSize(size), path);
        if (size > kMaxCSVBytes)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kFileTooLarge, number(size));
    }
    CCSVTable table;
    bool truncated = false;
    KEL_TRY_IN(table.load(path, CSpectrumData::kMaxCount + kCSVExtraRows, &truncated), path);

    CArray<double> levels;
    CArray<double> frequencies; // per level; not a number where the row gave none
    double largestFrequency = 0.0;
    double sampleRate = 0.0;
    int32_t blockSize = 0, analysisType = 0, window = 0;
    double averagingTime = 0.0;
    CString channelName;
    bool rateGiven = false;
    bool anyFrequency = false;
    for (int32_t r = 0; r < table.rowCount(); ++r) {
        const CStringArray& row = table.row(r);
        const int32_t cells = row.count();
        auto cell = [&row, cells](int32_t i) -> const CString& {
            return i < cells ? row[i] : CString::emptyString;
        };
        if (!cell(2).isEmpty() || !cell(3).isEmpty()) {
            if (cells < 5) continue;
            const int32_t s = cells >= 7 ? 2 : 0;
            sampleRate = parseReal(cell(s));
            blockSize = cell(s + 1).toInt(0);
            analysisType = cell(s + 2).toInt(0);
            averagingTime = parseReal(cell(s + 3));
            window = cell(s + 4).toInt(0);
            channelName = s + 5 < cells ? cell(s + 5) : CString();
            // A rate that is no positive number is no rate: it is derived as without a header.
            rateGiven = sampleRate > 0.0;
            continue;
        }
        const bool twoColumns = !cell(1).isEmpty();
        bool ok = false;
        const double level = parseReal(twoColumns ? cell(1) : cell(0), &ok);
        if (!ok) continue;
        if (levels.count() >= CSpectrumData::kMaxCount)
            return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kLongFile,
                              number(CSpectrumData::kMaxCount));
        levels.add(std::exp(level * std::log(10.0) / 20.0));
        double frequency = std::numeric_limits<double>::quiet_NaN();
        if (twoColumns) {
            bool frequencyOk = false;
            const double f = parseReal(cell(0), &frequencyOk);
            if (frequencyOk) {
                frequency = f;
                anyFrequency = true;
                largestFrequency = std::max(largestFrequency, f);
            }
        }
        frequencies.add(frequency);
    }
    if (truncated)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kLongFile,
                          number(CSpectrumData::kMaxCount));
    const int32_t count = levels.count();
    if (count < kMinCSVLevels) return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kShortFile);
    if (!rateGiven) sampleRate = largestFrequency == 0.0 ? 48000.0 : 2.0 * largestFrequency;
    // Twice a frequency near the largest double is no rate a record can hold.
    if (!std::isfinite(sampleRate)) return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kBadRate);
    if (blockSize == 0) blockSize = 2048;
    // The points are taken as evenly spaced from 0 Hz to half the sample rate; a frequency column
    // saying otherwise (a logarithmic export of another tool) would load as a wrong spectrum.
    if (anyFrequency) {
        const double step = sampleRate / (2.0 * (count - 1));
        const double tolerance = std::max(kFrequencyTolerance * step, kFrequencyRounding);
        for (int32_t i = 0; i < count; ++i) {
            const double f = frequencies[i];
            if (!std::isnan(f) && !(std::fabs(f - i * step) <= tolerance))
                return chainError(nullptr, KEL_LOC(kSource, __LINE__), path, kUneven, number(i + 1),
                                  fixed(f, 2));
        }
    }
    CAudioVizDataSpectrum spectrum;
    spectrum.values = levels;
    spectrum.sampleRate = sampleRate;
    spectrum.blockSize = blockSize;
    spectrum.spectrumType = analysisType;
    spectrum.averagingTime = averagingTime;
    spectrum.window = window;
    record.encode(spectrum, CString(), channelName, true);
    return nullptr;
}

CError* CSpectrumFiles::writeCSV(const CString& path, const CAudioVizDataSpectrum& spectrum,
                                 const CString& channelName) {
    CCSVTable table;
    CStringArray& header = table.addRow();
    header.add(CString("Frequency (Hz)"));
    header.add(CString("Power (dB)"));
    header.add(fixed(spectrum.sampleRate, 4));
    header.add(CString::fromInt(spectrum.blockSize));
    header.add(CString::fromInt(spectrum.spectrumType));
    header.add(fixed(spectrum.averagingTime, 4));
    header.add(CString::fromInt(spectrum.window));
    header.add(channelName);
    const int32_t count = spectrum.values.count();
    // One value stands at 0 Hz: there is no spacing to divide by.
    const double step = count > 1 ? spectrum.sampleRate / (2.0 * (count - 1)) : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        CStringArray& row = table.addRow();
        row.add(fixed(i * step, 2));
        row.add(fixed(20.0 * std::log10(spectrum.values[i] + 1e-15), 2));
    }
    CFileWriter writer;
    KEL_TRY_IN(writer.open(path, false), path);
    if (CError* error = table.save(writer)) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return chainError(error, KEL_LOC(kSource, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* CSpectrumFiles::encodeCurve(const CSpectrumCurve& curve, const CString& groupName,
                                    const CString& channelName, CByteBuffer& bytes) {
    if (!curve.merged || curve.merged->blockSize == 0)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString(), kNoData);
    CSpectrumData record;
    record.encode(*curve.merged, groupName, channelName, false);
    KEL_TRY(record.saveToBuffer(bytes));
    return nullptr;
}

bool CSpectrumFiles::isNoData(const CError* error) {
    return error && error->lines().count() > 0 && error->lines()[0] == kNoDataText;
}

CError* CSpectrumFiles::decodeIntoCurve(const CByteBuffer* bytes, CSpectrumCurve& curve, CString& groupName,
                                        CString& channelName) {
    curve.setChannelCount(1);
    if (!bytes || bytes->size() == 0) {
        curve.channelFlags[0] = 0;
        return nullptr;
    }
    CSpectrumData record;
    KEL_TRY(record.loadFromBuffer(*bytes));
    record.decode(*curve.channels[0], groupName, channelName);
    curve.channelFlags[0] = 1;
    return nullptr;
}

namespace {

CError* storeRecord(CSpectrumData& record, CUIParam& param, int32_t element) {
    CByteBuffer bytes;
    KEL_TRY(record.saveToBuffer(bytes));
    param.setDataItem(element, 0, bytes);
    return nullptr;
}

} // namespace

CError* CSpectrumFiles::readCSVIntoParam(const CString& path, CUIParam& param, int32_t element) {
    CSpectrumData record;
    KEL_TRY(readCSV(path, record));
    KEL_TRY(storeRecord(record, param, element));
    return nullptr;
}

CError* CSpectrumFiles::readCSFIntoParam(const CString& path, CUIParam& param, int32_t element) {
    CSpectrumData record;
    KEL_TRY(readCSF(path, record));
    KEL_TRY(storeRecord(record, param, element));
    return nullptr;
}

CError* CSpectrumFiles::writeCurveToParam(const CSpectrumCurve& curve, const CString& groupName,
                                          const CString& channelName, CUIParam& param, int32_t element) {
    CByteBuffer bytes;
    if (CError* error = encodeCurve(curve, groupName, channelName, bytes)) {
        if (isNoData(error)) return error; // passed on as it is, for the caller to recognise
        return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    param.setDataItem(element, 0, bytes);
    return nullptr;
}

} // namespace kel
