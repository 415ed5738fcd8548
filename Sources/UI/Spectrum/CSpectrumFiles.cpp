#include "UI/Spectrum/CSpectrumFiles.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Spectrum/CSpectrumCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#define KEL_SOURCE "UI/CSpectrumFiles"

namespace kel {

namespace {

constexpr const char* kShortFile = "@kelstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short.";
constexpr const char* kLongFile =
    "@kelstr_CSpectrum_readFromCSVFile_LongFile The CSV file holds more than %1 levels.";
constexpr const char* kUneven =
    "@kelstr_CSpectrum_readFromCSVFile_UnevenFrequencies The frequencies of the CSV "
    "file are not evenly spaced from 0 Hz to half the sample rate (row %1: %2 Hz).";
constexpr const char* kSpectrumFilesTooLarge =
    "@kelstr_CSpectrum_readFromCSFFile_TooLarge The spectrum file announces %1 "
    "bytes of data, more than it can hold.";
constexpr const char* kFewLevels =
    "@kelstr_CSpectrum_checkRecord_FewLevels The spectrum holds too few levels "
    "(%1) to show: at least %2 are needed.";
constexpr const char* kManyLevels =
    "@kelstr_CSpectrum_checkRecord_ManyLevels The spectrum holds too many levels "
    "(%1): at most %2 are taken.";
constexpr const char* kSampleRate =
    "@kelstr_CSpectrum_checkRecord_SampleRate The spectrum's sample rate of %1 Hz "
    "is not from 1 Hz to 10,000,000,000 Hz.";
constexpr const char* kBlockSize =
    "@kelstr_CSpectrum_checkRecord_BlockSize The spectrum's block size of %1 is not a positive number.";
constexpr const char* kAnalysisType =
    "@kelstr_CSpectrum_checkRecord_AnalysisType The spectrum's analysis type "
    "%1 is none of the five known types (0 to 4).";
constexpr const char* kAveragingTime =
    "@kelstr_CSpectrum_checkRecord_AveragingTime The spectrum's averaging time "
    "of %1 s is not from 0 s to 1,000,000,000 s.";
constexpr const char* kLongName =
    "@kelstr_CSpectrum_checkRecord_LongName The spectrum's %1 name takes %2 bytes, "
    "more than the %3 a spectrum file can store.";
constexpr const char* kNameCharacters =
    "@kelstr_CSpectrum_checkRecord_NameCharacters The spectrum's %1 name holds "
    "characters a spectrum file cannot store (such as a zero character).";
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

// A real number as a message shows it: enough digits to tell it, none to spare.
CString real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return CString(text);
}

// error, with its message handed to the user through reason (when asked for): the refusals of a
// file for what it holds or is, as against errors of reading it.
CError* refusal(CError* error, CString* reason) {
    if (reason && error && error->lines().count() > 0) *reason = error->lines()[0];
    return error;
}

// Bytes a name takes in a stored record, as the stream writes it, and whether they read back as
// the name (a zero character ends the written text; characters UTF-8 cannot carry are dropped).
int64_t storedBytes(const CString& text, bool& readsBack) {
    CWriteSeqBuffer buffer;
    CError* error = text.isWide() ? buffer.writeWideStr(text.wideData(), false)
                                  : buffer.writeCStr(text.narrowData(), false);
    CError::destroy(error);
    const int32_t size = buffer.getSize();
    CByteBuffer bytes;
    if (!bytes.allocate(size > 0 ? size : 1)) storageExhausted(size_t(size));
    if (size > 0) buffer.copyTo(bytes.data());
    CString back;
    back.setFromUtf8(bytes.data(), size);
    readsBack = back.equals(text);
    return size;
}

CError* checkName(const CString& name, const char* which, int64_t markBytes) {
    bool readsBack = false;
    const int64_t bytes = storedBytes(name, readsBack) + markBytes;
    if (bytes > CInputStream::kMaxStringBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kLongName, CString(which),
                          number(bytes), number(CInputStream::kMaxStringBytes));
    if (!readsBack)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kNameCharacters, CString(which));
    return nullptr;
}

// The fields checkRecord looks at, from either kind of record.
CError* checkFields(int32_t count, double sampleRate, int32_t blockSize, int32_t analysisType,
                    double averagingTime, const CString& groupName, const CString& channelName) {
    if (count < CSpectrumFiles::kMinLevels)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kFewLevels, number(count),
                          number(CSpectrumFiles::kMinLevels));
    if (count > CSpectrumData::kMaxCount)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kManyLevels, number(count),
                          number(CSpectrumData::kMaxCount));
    if (!(sampleRate >= CSpectrumFiles::kMinSampleRate && sampleRate <= CSpectrumFiles::kMaxSampleRate))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kSampleRate, real(sampleRate));
    if (blockSize < 1)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBlockSize, number(blockSize));
    if (analysisType < 0 || analysisType >= CSpectrumFiles::kAnalysisTypeCount)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kAnalysisType,
                          number(analysisType));
    if (!(averagingTime >= 0.0 && averagingTime <= CSpectrumFiles::kMaxAveragingTime))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kAveragingTime,
                          real(averagingTime));
    // The group name is stored behind a mark of one byte.
    KEL_TRY(checkName(groupName, "group", 1));
    KEL_TRY(checkName(channelName, "channel", 0));
    return nullptr;
}

// Opens path as a regular file of at most maxBytes. A file refused for what it is (a folder, a
// pipe or device, too large) is a refusal for the user; an open that fails otherwise is not.
CError* openOutside(CFileReader& reader, const CString& path, int64_t maxBytes, CString* reason) {
    if (CError* refused = CFileReader::checkRegular(path, maxBytes))
        return refusal(chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__), path), reason);
    KEL_TRY_IN(reader.openRegular(path, maxBytes), path);
    return nullptr;
}

CError* spectrumFilesReadWholeFile(const CString& path, CByteBuffer& bytes, int64_t limit, CString* reason) {
    CFileReader reader;
    KEL_TRY(openOutside(reader, path, limit, reason));
    int64_t size = 0;
    KEL_TRY(reader.getSize(size));
    // The file grew since it was opened: the limit holds all the same.
    if (size > limit) size = limit + 1;
    if (!bytes.allocate(int32_t(size))) storageExhausted(size_t(size));
    if (size > 0) KEL_TRY_IN(reader.read(bytes.data(), int32_t(size)), path);
    return nullptr;
}

} // namespace

CError* CSpectrumFiles::checkRecord(const CSpectrumData& record) {
    return checkFields(record.count, record.sampleRate, record.fftSize, record.analysisMode,
                       record.analysisValue, record.groupName, record.channelNames);
}

CError* CSpectrumFiles::checkSpectrum(const CAudioVizDataSpectrum& spectrum, const CString& groupName,
                                      const CString& channelName) {
    return checkFields(spectrum.values.count(), spectrum.sampleRate, spectrum.blockSize,
                       spectrum.spectrumType, spectrum.averagingTime, groupName, channelName);
}

CError* CSpectrumFiles::readCSF(const CString& path, CSpectrumData& record, CString* reason) {
    // The whole file is read first, so its announced length can be weighed against what its
    // deflate stream could produce before anything is allocated for it.
    CByteBuffer file;
    KEL_TRY_IN(spectrumFilesReadWholeFile(path, file, kMaxCSFFileBytes, reason), path);
    if (file.size() >= 8 && loadLE32(file.data()) == CSpectrumData::kTypeTag) {
        const int64_t stated = loadLE32(file.data() + 4);
        const int64_t room = std::max<int64_t>(0, file.size() - kBlockHeaderBytes) * kDeflateMaxExpansion;
        if (stated > kMaxPayloadBytes || stated > room)
            return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kSpectrumFilesTooLarge,
                                      number(stated)),
                           reason);
    }
    CMemoryReader reader(file.data(), file.size());
    CByteBuffer payload;
    KEL_TRY_IN(reader.readCompressedData(payload, CSpectrumData::kTypeTag), path);
    // Another version would read as a flat default spectrum, which a later save would keep.
    if (payload.size() >= 4) {
        const int32_t version = int32_t(loadLE32(payload.data()));
        if (version != CSpectrumData::kVersion)
            return refusal(
                chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kVersion, number(version)), reason);
    }
    // Read and checked apart, so that a failure leaves record as it was.
    CSpectrumData read;
    KEL_TRY_IN(read.loadFromBuffer(payload), path);
    if (CError* refused = checkRecord(read))
        return refusal(chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__), path), reason);
    record = read;
    return nullptr;
}

CError* CSpectrumFiles::writeCSF(const CString& path, CSpectrumData& record) {
    KEL_TRY_IN(checkRecord(record), path);
    CByteBuffer payload;
    KEL_TRY(record.saveToBuffer(payload));
    CFileWriter writer;
    KEL_TRY_IN(writer.open(path, false), path);
    if (CError* error = writer.writeCompressedData(payload, CSpectrumData::kTypeTag)) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* CSpectrumFiles::readCSV(const CString& path, CSpectrumData& record, CString* reason) {
    if (CError* refused = CFileReader::checkRegular(path, kMaxCSVFileBytes))
        return refusal(chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__), path), reason);
    CCSVTable table;
    bool truncated = false;
    KEL_TRY_IN(table.load(path, CSpectrumData::kMaxCount + kCSVExtraRows, &truncated, kMaxCSVFileBytes),
               path);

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
            return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kLongFile,
                                      number(CSpectrumData::kMaxCount)),
                           reason);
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
        return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kLongFile,
                                  number(CSpectrumData::kMaxCount)),
                       reason);
    const int32_t count = levels.count();
    if (count < kMinCSVLevels)
        return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kShortFile), reason);
    if (!rateGiven) sampleRate = largestFrequency == 0.0 ? 48000.0 : 2.0 * largestFrequency;
    // Twice a frequency near the largest double is no rate a record can hold.
    if (!std::isfinite(sampleRate))
        return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kBadRate), reason);
    if (blockSize == 0) blockSize = 2048;
    // The points are taken as evenly spaced from 0 Hz to half the sample rate; a frequency column
    // saying otherwise (a logarithmic export of another tool) would load as a wrong spectrum.
    if (anyFrequency) {
        const double step = sampleRate / (2.0 * (count - 1));
        const double tolerance = std::max(kFrequencyTolerance * step, kFrequencyRounding);
        for (int32_t i = 0; i < count; ++i) {
            const double f = frequencies[i];
            if (!std::isnan(f) && !(std::fabs(f - i * step) <= tolerance))
                return refusal(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), path, kUneven,
                                          number(i + 1), fixed(f, 2)),
                               reason);
        }
    }
    CAudioVizDataSpectrum spectrum;
    spectrum.values = levels;
    spectrum.sampleRate = sampleRate;
    spectrum.blockSize = blockSize;
    spectrum.spectrumType = analysisType;
    spectrum.averagingTime = averagingTime;
    spectrum.window = window;
    if (CError* refused = checkSpectrum(spectrum, CString(), channelName))
        return refusal(chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__), path), reason);
    record.encode(spectrum, CString(), channelName, true);
    return nullptr;
}

CError* CSpectrumFiles::writeCSV(const CString& path, const CAudioVizDataSpectrum& spectrum,
                                 const CString& channelName) {
    KEL_TRY_IN(checkSpectrum(spectrum, CString(), channelName), path);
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
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), path);
    }
    KEL_TRY_IN(writer.close(), path);
    return nullptr;
}

CError* CSpectrumFiles::encodeCurve(const CSpectrumCurve& curve, const CString& groupName,
                                    const CString& channelName, CByteBuffer& bytes) {
    if (!curve.merged || curve.merged->blockSize == 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kNoData);
    CSpectrumData record;
    record.encode(*curve.merged, groupName, channelName, false);
    KEL_TRY(checkRecord(record));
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

CError* CSpectrumFiles::writeRecordToParam(CSpectrumData& record, CUIParam& param, int32_t element) {
    KEL_TRY(checkRecord(record));
    CByteBuffer bytes;
    KEL_TRY(record.saveToBuffer(bytes));
    param.setDataItem(element, 0, bytes);
    return nullptr;
}

CError* CSpectrumFiles::readCSVIntoParam(const CString& path, CUIParam& param, int32_t element,
                                         CString* reason) {
    CSpectrumData record;
    KEL_TRY(readCSV(path, record, reason));
    KEL_TRY(writeRecordToParam(record, param, element));
    return nullptr;
}

CError* CSpectrumFiles::readCSFIntoParam(const CString& path, CUIParam& param, int32_t element,
                                         CString* reason) {
    CSpectrumData record;
    KEL_TRY(readCSF(path, record, reason));
    KEL_TRY(writeRecordToParam(record, param, element));
    return nullptr;
}

CError* CSpectrumFiles::writeCurveToParam(const CSpectrumCurve& curve, const CString& groupName,
                                          const CString& channelName, CUIParam& param, int32_t element) {
    CByteBuffer bytes;
    if (CError* error = encodeCurve(curve, groupName, channelName, bytes)) {
        if (isNoData(error)) return error; // passed on as it is, for the caller to recognise
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    param.setDataItem(element, 0, bytes);
    return nullptr;
}

} // namespace kel
