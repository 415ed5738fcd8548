/*
 * Holds one spectrum in compact form, as 12-bit codes spread evenly over a range of dB levels, and
 * moves it to and from a stream. encode turns the values of a visualization block into codes, and
 * decode turns codes back into linear magnitudes. write stores the codes with their range, and
 * read rebuilds both, also accepting records that carry no range. The level range and the two
 * factors derived from it must change together, which is why they are set through setRange.
 */
#include "Audio/Channel/CSpectrumData.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cmath>
#include <string>
#include <utility>

#define KEL_SOURCE "Audio/CSpectrumData"

namespace kel {

namespace {

constexpr const char* kBadCount =
    "@kelstr_CSpectrumData_read_BadCount Invalid value count %1 in spectrum data.";
constexpr const char* kCodesPastEnd =
    "@kelstr_CSpectrumData_read_CodesPastEnd Spectrum data announces %1 code bytes, %2 are left.";
// Largest level magnitude a stored range may have, dB: far beyond any spectrum, far below the
// levels whose magnitudes overflow.
constexpr double kLevelLimit = 1000.0;
constexpr const char* kBadRange =
    "@kelstr_CSpectrumData_read_BadRange Invalid level range %1 to %2 dB in spectrum data.";
constexpr const char* kBadSampleRate =
    "@kelstr_CSpectrumData_read_BadSampleRate Invalid sample rate in spectrum data.";
constexpr const char* kUnknownVersion =
    "@kelstr_CSpectrumData_read_UnknownVersion Spectrum data of unknown version %1 read as a flat spectrum.";

// Marks a group name of a record that carries the level range.
constexpr char32_t kExtendedMark = U'`';

// std::to_string gives six decimals, so -20.5 appears in the message as "-20.500000".
CString decimal(double v) {
    return CString(std::to_string(v).c_str());
}

} // namespace

CSpectrumData::CSpectrumData() {
    setDefault();
}

// The two ends must differ, or the first factor divides by zero; read checks the stored range
// before it gets here.
void CSpectrumData::setRange(double minimum, double maximum) {
    minLevel = minimum;
    maxLevel = maximum;
    scale = kMaxCode / (maximum - minimum);
    inverseScale = (maximum - minimum) / kMaxCode;
}

void CSpectrumData::setDefault() {
    sampleRate = 44100.0;
    fftSize = 2048;
    analysisMode = 0;
    analysisValue = 0.5;
    analysisExtra = 0;
    groupName = "Stereo";
    channelNames = "L+R";
    setRange(kMinLevel, kMaxLevel);
    // An fftSize of 2048 gives 1025 values, from zero frequency up to and including half the
    // sample rate. Their zero codes stand for the lowest level of the range, not for a magnitude
    // of zero.
    count = fftSize / 2 + 1;
    codes.resize(codeBytes(count));
    for (int32_t i = 0; i < codes.size(); ++i) codes.data()[i] = 0;
}

int32_t CSpectrumData::encodeValue(double value, bool linear, double minimum, double maximum) {
    // Not a number carries no level: it is stored as the floor.
    if (std::isnan(value)) return 0;
    double level = value;
    if (linear) {
        // Zero and negative magnitudes have no finite logarithm, so they go to the floor before
        // log10 sees them. A magnitude of 0.1 becomes -20 dB.
        if (value <= 0.0) return 0;
        level = 20.0 * std::log10(value);
    }
    const double code = std::round((level - minimum) * (kMaxCode / (maximum - minimum)));
    // The limits are applied while the code is still a double, because converting an out-of-range
    // double to int32_t is undefined. Levels below the range end at 0 and levels above it,
    // infinity included, at kMaxCode.
    if (!(code > 0.0)) return 0;
    return code >= kMaxCode ? kMaxCode : int32_t(code);
}

// Two codes share three bytes: the even one has byte 0 and the low half of byte 1, the odd one the
// high half of byte 1 and byte 2. For i = 5 the group starts at byte 5 / 2 * 3 = 6, and the code
// is the high half of byte 7 plus byte 8 shifted up by four. The index is not checked here.
int32_t CSpectrumData::code(int32_t i) const {
    const uint8_t* b = codes.data() + i / 2 * 3;
    if (i % 2 == 0) return int32_t(b[0]) | (int32_t(b[1] & 0x0F) << 8);
    return int32_t(b[1] >> 4) | (int32_t(b[2]) << 4);
}

// Rewrites only its own half of the shared middle byte, so the neighbouring code survives. Storing
// 0xABC at an odd index puts 0xC in the high half of byte 1 and 0xAB in byte 2. Bits above the
// twelfth are dropped, so callers pass a code already limited by encodeValue.
void CSpectrumData::setCode(int32_t i, int32_t c) {
    uint8_t* b = codes.data() + i / 2 * 3;
    if (i % 2 == 0) {
        b[0] = uint8_t(c & 0xFF);
        b[1] = uint8_t((b[1] & 0xF0) | ((c >> 8) & 0x0F));
    } else {
        b[1] = uint8_t((b[1] & 0x0F) | ((c & 0x0F) << 4));
        b[2] = uint8_t((c >> 4) & 0xFF);
    }
}

void CSpectrumData::encode(const CAudioVizDataSpectrum& block, const CString& group, const CString& channels,
                           bool linear) {
    sampleRate = block.sampleRate;
    fftSize = block.blockSize;
    analysisMode = block.spectrumType;
    analysisValue = block.averagingTime;
    analysisExtra = block.window;
    groupName = group;
    channelNames = channels;
    // Encoding goes back to the standard range, even if an earlier read left another one in place.
    setRange(kMinLevel, kMaxLevel);
    count = block.values.count();
    codes.resize(codeBytes(count));
    // With an odd count the last middle byte gets only its low half written; clearing first keeps
    // old bits out of the other half and so out of the stream.
    for (int32_t i = 0; i < codes.size(); ++i) codes.data()[i] = 0;
    for (int32_t i = 0; i < count; ++i) setCode(i, encodeValue(block.values[i], linear, minLevel, maxLevel));
}

void CSpectrumData::decode(CAudioVizDataSpectrum& block, CString& group, CString& channels) const {
    // These fields are not part of the stored spectrum, so they get fixed values instead of
    // keeping what the caller's block held.
    block.channel = 0;
    block.group = 0;
    block.band = 0;
    block.displayTime = 0.0;
    block.sourceSlot = -1;
    block.sampleRate = sampleRate;
    block.blockSize = fftSize;
    block.spectrumType = analysisMode;
    block.averagingTime = analysisValue;
    block.window = analysisExtra;
    group = groupName;
    channels = channelNames;
    // The values come out as linear magnitudes even when encode was given dB levels: a code
    // standing for -20 dB yields 0.1. Anything that was stored as the floor returns as the floor's
    // small magnitude, not as 0.
    block.values.setCount(count);
    for (int32_t i = 0; i < count; ++i)
        block.values[i] = std::pow(10.0, (code(i) * inverseScale + minLevel) / 20.0);
}

CError* CSpectrumData::read(CInputStream& stream) {
    auto fail = [](CError* error) { return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)); };
    int32_t version = 0;
    if (CError* error = readInt32(stream, version)) return fail(error);
    // An unknown version is logged but counts as success: the object becomes the default spectrum,
    // and the stream stands just behind the version number.
    if (version != kVersion) {
        CError* notice = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kUnknownVersion,
                                    CString(std::to_string(version).c_str()));
        CError::log(notice);
        CError::destroy(notice);
        setDefault();
        return nullptr;
    }
    // Read into a copy, so that a record that fails leaves this one as it was.
    CSpectrumData r;
    CError* error = readFloat64(stream, r.sampleRate);
    if (!error) error = readInt32(stream, r.fftSize);
    if (!error) error = readInt32(stream, r.analysisMode);
    if (!error) error = readFloat64(stream, r.analysisValue);
    if (!error) error = stream.readString(r.groupName);
    if (error) return fail(error);
    // The mark tells, before the codes are read, that more fields follow them. Just one mark is
    // stripped, so a group name that itself begins with the character survives a write and a read.
    const bool extended = r.groupName.length() > 0 && r.groupName.charAt(0) == kExtendedMark;
    if (extended) r.groupName = CString::substring(r.groupName, 1);
    if (!std::isfinite(r.sampleRate))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadSampleRate);
    if (CError* e = stream.readString(r.channelNames)) return fail(e);
    if (CError* e = readInt32(stream, r.count)) return fail(e);
    // Tested before the count is turned into a byte size, so codeBytes never sees a negative or
    // oversized number.
    if (r.count < 0 || r.count > kMaxCount)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadCount,
                          CString(std::to_string(r.count).c_str()));
    const int32_t bytes = codeBytes(r.count);
    // Compares the announced bytes with what the stream has left before the resize, so a damaged
    // count fails without allocating for it.
    if (CError* e = checkStoredCount(stream, bytes, 1, KEL_LOC(KEL_SOURCE, __LINE__), kCodesPastEnd))
        return e;
    r.codes.resize(bytes);
    if (bytes > 0)
        if (CError* e = stream.read(r.codes.data(), bytes)) return fail(e);
    if (extended) {
        double minimum = 0.0, maximum = 0.0;
        error = readInt32(stream, r.analysisExtra);
        if (!error) error = readFloat64(stream, minimum);
        if (!error) error = readFloat64(stream, maximum);
        if (error) return fail(error);
        // The codes are spread over this range on decoding; it must be one, and one whose levels
        // are magnitudes a double holds (a range of thousands of dB decodes to infinities).
        if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum) ||
            std::fabs(minimum) > kLevelLimit || std::fabs(maximum) > kLevelLimit)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadRange, decimal(minimum),
                              decimal(maximum));
        r.setRange(minimum, maximum);
    } else {
        // A record without the mark has no stored range; its codes are read against the older
        // floor, so code 0 means kOlderMinLevel here.
        r.analysisExtra = 0;
        r.setRange(kOlderMinLevel, kMaxLevel);
    }
    sampleRate = r.sampleRate;
    fftSize = r.fftSize;
    analysisMode = r.analysisMode;
    analysisValue = r.analysisValue;
    analysisExtra = r.analysisExtra;
    groupName = std::move(r.groupName);
    channelNames = std::move(r.channelNames);
    codes = std::move(r.codes);
    count = r.count;
    // Recomputes both factors for the new range, which the field copies above leave out.
    setRange(r.minLevel, r.maxLevel);
    return nullptr;
}

// The order of the fields must match read exactly. The group name is always written with the mark,
// since the range always follows the codes. After the first error the later steps are skipped, and
// what was already written stays in the stream.
CError* CSpectrumData::write(COutputStream& stream) {
    CString marked;
    marked.appendChar(kExtendedMark);
    marked.append(groupName);
    CError* error = writeInt32(stream, kVersion);
    if (!error) error = writeFloat64(stream, sampleRate);
    if (!error) error = writeInt32(stream, fftSize);
    if (!error) error = writeInt32(stream, analysisMode);
    if (!error) error = writeFloat64(stream, analysisValue);
    if (!error) error = stream.writeString(marked);
    if (!error) error = stream.writeString(channelNames);
    if (!error) error = writeInt32(stream, count);
    if (!error && codes.size() > 0) error = stream.write(codes.data(), codes.size());
    if (!error) error = writeInt32(stream, analysisExtra);
    if (!error) error = writeFloat64(stream, minLevel);
    if (!error) error = writeFloat64(stream, maxLevel);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

} // namespace kel
