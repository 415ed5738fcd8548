// Moving static spectra between their three homes: a spectrum file (".csf", one zlib block tagged
// 'aspc' around a stored spectrum; or a spectrum CSV table), the raw data item of a static-spectrum
// slot's UI parameter, and a spectrum view's display curve. Files come from anywhere, so readers
// parse and check a record completely before anything is stored: a slot's data item only ever holds
// a record that loads again. One check (checkRecord) says what a spectrum record must be; both
// readers apply it to what they read and every writer to what it stores, so a file that loads
// also saves, and a save never writes what no reader takes. Files are read only when they are
// regular files of bounded size. Main thread, called from user commands; nothing is kept between
// calls.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CAudioVizDataSpectrum;
class CError;
class CSpectrumCurve;
class CSpectrumData;
class CUIParam;

class CSpectrumFiles {
public:
    // Largest payload a ".csf" may announce: a record of the most values takes about 49 KiB.
    static constexpr int32_t kMaxPayloadBytes = 1 << 20;
    // Largest ".csf" file read: twice the largest payload, whatever its deflate stream holds.
    static constexpr int64_t kMaxCSFFileBytes = int64_t(2) * kMaxPayloadBytes;
    // Largest spectrum CSV file read: a record of the most values takes about 650 KB, with room
    // for long comments and other tools' columns.
    static constexpr int64_t kMaxCSVFileBytes = int64_t(16) << 20;
    // Fewest levels a spectrum holds: fewer draw nothing a user could read.
    static constexpr int32_t kMinLevels = 16;
    static constexpr int32_t kMinCSVLevels = kMinLevels;
    // The limits of checkRecord. Sample rates far beyond any sound card's still pass (spectra of
    // other signals), but none that the CSV form's fixed decimals cannot write.
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 1e10;
    // Seconds: over 30 years, and still shown exactly with three decimals.
    static constexpr double kMaxAveragingTime = 1e9;
    // The analysis types "RT Avg", "Max", "Avg", "RT Max" and "RT Sigma" are 0 to 4.
    static constexpr int32_t kAnalysisTypeCount = 5;

    // The one check of a spectrum record that a reader takes in or a writer stores (a file, a
    // slot's data item): kMinLevels to CSpectrumData::kMaxCount levels, a sample rate from
    // kMinSampleRate to kMaxSampleRate Hz, a block size of at least 1, an analysis type from 0
    // to kAnalysisTypeCount - 1, an averaging time from 0 to kMaxAveragingTime seconds, and
    // group and channel names whose stored form a reader takes (CInputStream::kMaxStringBytes).
    // Null when the record passes; otherwise an error whose message says what is wrong, in words
    // for the user. The window type is not checked: an unknown one shows and stores as it is.
    // [main thread]
    static CError* checkRecord(const CSpectrumData& record);
    // The same for a spectrum record and the names it would be stored with. [main thread]
    static CError* checkSpectrum(const CAudioVizDataSpectrum& spectrum, const CString& groupName,
                                 const CString& channelName);

    // Reads a ".csf" file into record: a regular file of at most kMaxCSFFileBytes whose block
    // carries the tag 'aspc', a length of at most kMaxPayloadBytes that its deflate stream can
    // produce, and a record of version 1 that reads without error (another version is refused,
    // not read as a flat spectrum) and passes checkRecord. On any failure record keeps what it
    // held; reason as for readCSFIntoParam. [main thread]
    static CError* readCSF(const CString& path, CSpectrumData& record, CString* reason = nullptr);
    // Writes record as a ".csf" file; a record that fails checkRecord is refused before the file
    // is touched. The old file is replaced only when everything was written; a failure leaves it
    // as it was. [main thread]
    static CError* writeCSF(const CString& path, CSpectrumData& record);

    // Reads a spectrum CSV table, a regular file of at most kMaxCSVFileBytes, into record (empty
    // group name, the header's channel name, levels stored as linear magnitudes). Fewer than
    // kMinCSVLevels levels fail with "The CSV file is too short.", more than the record's limit of
    // 32,769 fail without reading the rest, a frequency column that is not evenly spaced from 0 Hz
    // to half the sample rate fails, and so does a record that fails checkRecord. On any failure
    // record keeps what it held; reason as for readCSVIntoParam. [main thread]
    static CError* readCSV(const CString& path, CSpectrumData& record, CString* reason = nullptr);
    // Writes a spectrum record (linear values) as a spectrum CSV table: the header row, then one row
    // of frequency and level per value. Numbers use "." whatever the host's locale. A record that
    // fails checkSpectrum is refused before the file is touched. The old file is replaced only
    // when everything was written. [main thread]
    static CError* writeCSV(const CString& path, const CAudioVizDataSpectrum& spectrum,
                            const CString& channelName);

    // The stored form of a display curve's merged record (levels in dB) with the names. A curve that
    // never merged data (no merged record, or block size 0) gives the "no data" error and leaves
    // bytes as they were, so that a caller does not enable an empty slot; a record that fails
    // checkRecord is an error and leaves them too. [main thread]
    static CError* encodeCurve(const CSpectrumCurve& curve, const CString& groupName,
                               const CString& channelName, CByteBuffer& bytes);
    // Loads a slot's stored bytes into channel slot 0 of a display curve (sized to one slot): null or
    // empty bytes clear the slot's flag; a record decodes into the slot (linear values), its flag
    // set, and hands out the names. A record that does not read is an error and changes neither
    // the slot nor the names. [main thread]
    static CError* decodeIntoCurve(const CByteBuffer* bytes, CSpectrumCurve& curve, CString& groupName,
                                   CString& channelName);
    // True when error is the "no data" result of encodeCurve. [main thread]
    static bool isNoData(const CError* error);

    // The file readers into the data item of element of a raw UI parameter: nothing is stored on a
    // failure. When the failure is the file's content or kind rather than a read error (a pipe, a
    // file too large, a record the check refuses, the CSV reader's own refusals), *reason is set
    // to its message, for the user; otherwise it is left empty. [main thread]
    static CError* readCSVIntoParam(const CString& path, CUIParam& param, int32_t element,
                                    CString* reason = nullptr);
    static CError* readCSFIntoParam(const CString& path, CUIParam& param, int32_t element,
                                    CString* reason = nullptr);
    // Stores a record in the data item after checkRecord. [main thread]
    static CError* writeRecordToParam(CSpectrumData& record, CUIParam& param, int32_t element);
    // Stores a curve's merged record in the data item; "no data" (isNoData) when it has none.
    // [main thread]
    static CError* writeCurveToParam(const CSpectrumCurve& curve, const CString& groupName,
                                     const CString& channelName, CUIParam& param, int32_t element);
};

} // namespace kel
