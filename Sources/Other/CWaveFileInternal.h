// Shared by the source files of CWaveFile only: the message texts (each defined once, here), the
// try-macro that passes an error up with a location line, and the little helpers for numbers in
// messages. Numbers and four-character codes in files go through Core/Base/ByteOrder.h.
#pragma once

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel::wavefile {

// Opening.
inline constexpr const char* kUnrecognizedFileType =
    "@kelstr_CWaveFile_openFile_UnrecognizedFileType Unrecognized file type '%1'.";
// Each text here is an "@" word, one space and the English sentence. The values for %1 and %2
// follow the text in the call to chainError, in that order; a text without a placeholder, such as
// this one, takes none.
inline constexpr const char* kInvalidFile =
    "@kelstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data.";
inline constexpr const char* kInvalidHeaderWave64 =
    "@kelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header.";
inline constexpr const char* kInvalidHeaderWave =
    "@kelstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE header ('%1').";
inline constexpr const char* kDS64ChunkNotFound = "@kelstr_CWaveFile_readWAVE_DS64ChunkNotFound The required "
                                                  "'ds64' chunk not found when loading sample data.";
inline constexpr const char* kChannelCountError =
    "@kelstr_CWaveFile_readWAVEFormat_ChannelCountError Unsupported channel count '%1'.";
inline constexpr const char* kWaveExtError =
    "@kelstr_CWaveFile_readWAVEFormat_WaveExtError Unsupported extensible WAVE format.";
inline constexpr const char* kWaveExtErrorSize =
    "@kelstr_CWaveFile_readWAVEFormat_WaveExtErrorSize Unsupported extensible WAVE format (block size '%1').";
inline constexpr const char* kWaveExtFmtError =
    "@kelstr_CWaveFile_readWAVEFormat_WaveExtFmtError Unsupported extensible WAVE format.";
inline constexpr const char* kTagError =
    "@kelstr_CWaveFile_readWAVEFormat_TagError Unsupported format tag '%1'.";
inline constexpr const char* kBitDepthError =
    "@kelstr_CWaveFile_checkFormat_BitDepthError Unsupported physical bit depth '%1'.";
// The real depth comes first and the physical one second; both arrive as plain decimal texts, so
// swapped arguments would go unnoticed.
inline constexpr const char* kRealBitDepthError =
    "@kelstr_CWaveFile_checkFormat_RealBitDepthError Unsupported real bit depth '%1' (physical '%2').";
inline constexpr const char* kBitDepthIEEEError =
    "@kelstr_CWaveFile_checkFormat_BitDepthIEEEError Unsupported IEEE floating point bit depth '%1'.";
inline constexpr const char* kBitDepthMismatch = "@kelstr_CWaveFile_checkFormat_BitDepthMismatch Real bit "
                                                 "depth '%1' is not equal to physical bit depth '%2'.";
// readAIFF reports a bad "SSND" offset with this text too: a chunk of 108 bytes with offset 200
// gives left 100, required 200.
inline constexpr const char* kDataError =
    "@kelstr_CWaveFile_checkDataLeft_DataError Data composition error (left %1, required %2).";

// Frames.
inline constexpr const char* kCutShort =
    "@kelstr_CWaveFile_readFrames_CutShort The file is cut short inside its sample data: %1 frames "
    "declared, %2 present.";
// %1 is the requested frame and %2 is frameCount. With 1000 frames, position 1000 is still
// accepted as the end; 1001 and -1 are refused.
inline constexpr const char* kBeyondEndError =
    "@kelstr_CWaveFile_setSamplePos_BeyondEndError Changing read "
    "position (%1) beyond available sample data (%2) is not allowed.";

// AIFF.
inline constexpr const char* kAiffInvalidHeader =
    "@kelstr_CWaveFile_readAIFF_InvalidHeader Invalid AIFF header ('%1').";
// Raised for 0 channels or more than 256, before channelCount is overwritten.
inline constexpr const char* kAiffChannelCountError =
    "@kelstr_CWaveFile_readAIFFFormat_ChannelCountError Unsupported channel count '%1'.";
// %1 is the sample size stated in "COMM". Sizes 1 to 32 and 64 pass this check, so 48 ends here.
inline constexpr const char* kAiffUnsupportedBitFormat =
    "@kelstr_CWaveFile_readAIFFFormat_UnsupportedBitFormat Unsupported AIFF file format, bits %1.";
// Raised for an AIFF-C compression code outside the accepted ones; the code itself is not
// reported.
inline constexpr const char* kAiffUnsupportedFormat =
    "@kelstr_CWaveFile_readAIFFFormat_UnsupportedFormat Unsupported AIFF file format.";

// Metadata.
inline constexpr const char* kListStringTooLong =
    "@kelstr_CWaveFile_readWAVELIST_StringTooLong Invalid or unsupported textual string detected (l=%1).";
inline constexpr const char* kLablStringTooLong = "@kelstr_CWaveFile_readWAVEListADTLlabl_StringTooLong "
                                                  "Invalid or unsupported textual string detected (l=%1).";
inline constexpr const char* kBWFStringTooLong =
    "@kelstr_CWaveFile_readBWFString_StringTooLong Invalid or unsupported textual string detected (l=%1).";
inline constexpr const char* kUnicodeStringTooLong = "@kelstr_CWaveFile_readUnicodeString_StringTooLong "
                                                     "Invalid or unsupported textual string detected (l=%1).";
inline constexpr const char* kTooManyLoops = "@kelstr_CWaveFile_readWAVEsmpl_TooManyLoops Invalid or "
                                             "unsupported number of sample loops detected (c=%1).";
inline constexpr const char* kSamplerDataTooLong =
    "@kelstr_CWaveFile_readWAVEsmpl_SamplerDataTooLong Invalid or unsupported sampler data detected (l=%1).";

// Writing: the format is checked before anything is written, and a writer that failed once
// refuses to go on.
inline constexpr const char* kCreateFormatError =
    "@kelstr_CWaveFile_create_FormatError Inconsistent sound "
    "format (channels %1, block alignment %2, physical bits %3).";
inline constexpr const char* kCreateSampleRateError =
    "@kelstr_CWaveFile_create_SampleRateError Unsupported sample rate '%1'.";
inline constexpr const char* kNotWritable =
    "@kelstr_CWaveFile_writeFrames_NotWritable Sound file '%1' is not open for writing.";
inline constexpr const char* kEarlierFailure = "@kelstr_CWaveFile_writeFrames_EarlierFailure Sound file '%1' "
                                               "was dropped after an earlier write failure.";

// Decimal texts for message arguments. [any thread, not audio]
inline CString num(int64_t v) {
    // Signed, because a refused value may be negative, such as the position passed to
    // setSamplePos.
    return CString::fromInt64(v);
}
// [any thread, not audio]
inline CString unum(uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
    char digits[24];
    int i = 23;
    digits[i] = 0;
    // The body runs once before the test, so 0 gives "0" and not an empty text.
    do {
        // Digits come out lowest first and are therefore stored from the back: 305 writes 5, 0, 3
        // at indexes 22, 21, 20.
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return CString(digits + i);
}

// One more than the largest int64_t: an unsigned size below this limit converts to int64_t without
// turning negative.
inline constexpr uint64_t kSizeLimit = uint64_t(1) << 63;

// Three-byte samples, the one width Core/Base/ByteOrder.h does not cover: a signed 24-bit value
// in the stated order, and the low three bytes of a value little-endian. [any thread]
inline int32_t loadS24(const uint8_t* p, bool little) {
    // convertFrames passes std::true_type or std::false_type, which converts to bool here. The
    // middle byte is p[1] in both orders, so only the outer two change places.
    const uint32_t low = little ? p[0] : p[2];
    const uint32_t high = little ? p[2] : p[0];
    // The sample is built in the top 24 bits so that its sign bit becomes bit 31; the signed shift
    // back then extends the sign. Little-endian 00 00 80 becomes 0x80000000, then -8388608, which
    // convertFrames scales to -1.0.
    return int32_t(low << 8 | uint32_t(p[1]) << 16 | high << 24) >> 8;
}
// [any thread]
inline void storeLE24(uint8_t* p, uint32_t v) {
    // Bits 24 to 31 are dropped. A negative sample in 24-bit range survives: -2 as 0xFFFFFFFE is
    // stored as FE FF FF, and loadS24 reads it back as -2.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

} // namespace kel::wavefile
