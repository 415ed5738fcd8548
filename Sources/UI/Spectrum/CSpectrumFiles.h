// Moving static spectra between their three homes: a spectrum file (".csf", one zlib block tagged
// 'aspc' around a stored spectrum; or a spectrum CSV table), the raw data item of a static-spectrum
// slot's UI parameter, and a spectrum view's display curve. Files come from anywhere, so readers
// parse and check a record completely before anything is stored: a slot's data item only ever holds
// a record that loads again. Main thread, called from user commands; nothing is kept between calls.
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
    // Fewest levels a spectrum CSV must hold.
    static constexpr int32_t kMinCSVLevels = 16;

    // Reads a ".csf" file into record: the block must carry the tag 'aspc', a length of at most
    // kMaxPayloadBytes that its deflate stream can produce, and a record of version 1 that reads
    // without error (another version is refused, not read as a flat spectrum). On any failure record
    // keeps what it held. [main thread]
    static CError* readCSF(const CString& path, CSpectrumData& record);
    // Writes record as a ".csf" file. The old file is replaced only when everything was written; a
    // failure leaves it as it was. [main thread]
    static CError* writeCSF(const CString& path, CSpectrumData& record);

    // Reads a spectrum CSV table into record (empty group name, the header's channel name, levels
    // stored as linear magnitudes). Fewer than kMinCSVLevels levels fail with "The CSV file is too
    // short.", more than the record's limit of 32,769 fail without reading the rest, and a frequency
    // column that is not evenly spaced from 0 Hz to half the sample rate fails. On any failure
    // record keeps what it held. [main thread]
    static CError* readCSV(const CString& path, CSpectrumData& record);
    // Writes a spectrum record (linear values) as a spectrum CSV table: the header row, then one row
    // of frequency and level per value. Numbers use "." whatever the host's locale. The old file is
    // replaced only when everything was written. [main thread]
    static CError* writeCSV(const CString& path, const CAudioVizDataSpectrum& spectrum,
                            const CString& channelName);

    // The stored form of a display curve's merged record (levels in dB) with the names. A curve that
    // never merged data (no merged record, or block size 0) gives the "no data" error and leaves
    // bytes as they were, so that a caller does not enable an empty slot. [main thread]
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
    // failure. [main thread]
    static CError* readCSVIntoParam(const CString& path, CUIParam& param, int32_t element);
    static CError* readCSFIntoParam(const CString& path, CUIParam& param, int32_t element);
    // Stores a curve's merged record in the data item; "no data" (isNoData) when it has none.
    // [main thread]
    static CError* writeCurveToParam(const CSpectrumCurve& curve, const CString& groupName,
                                     const CString& channelName, CUIParam& param, int32_t element);
};

} // namespace kel
