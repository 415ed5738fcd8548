// Writing: a RIFF WAVE file with a "junk" reserve that becomes "ds64" when the file outgrows
// 32-bit sizes, the broadcast and format chunks up front, the frames in blocks of 16,384 with
// triangular dither for integer formats, and the cue, label, INFO and sampler chunks at the end.
// The file is written under a temporary name and replaces the target only when it is complete.
#include "Other/CWaveFile.h"

#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelAssert.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CWaveFileInternal.h"

#include <bit>
#include <cmath>
#include <cstdio>

#define KEL_SOURCE "Other/CWaveFileWrite.cpp"

namespace kel {

namespace {

CError* writeU32(COutputStream& output, uint32_t v) {
    uint8_t b[4];
    storeLE32(b, v);
    return output.write(b, 4);
}
// Stored little-endian like a number, which puts the first character of the code first in the
// file.
CError* writeCode(COutputStream& output, uint32_t code) {
    return writeU32(output, code);
}

// The sample rate as the whole number a file stores: nearest integer, halves away from zero.
double roundedRate(double rate) {
    // The range check, the format chunk and the coding history all use this function, so they
    // agree on the value: 44100.4 becomes 44100 in each.
    return std::round(rate);
}

// Characters above 255 have no byte of their own in the 8-bit fields: they are written as '?'.
uint8_t byteOf(char32_t c) {
    return c < 256 ? uint8_t(c) : uint8_t('?');
}

} // namespace

// Writes in pieces of at most 256 bytes, so 600 zeros go out as 256, 256 and 88. A count of zero
// writes nothing, which writeBWFString relies on when a text fills its field.
CError* CWaveFile::writeZeros(COutputStream& output, int32_t n) {
    static const uint8_t zeros[256] = {};
    while (n > 0) {
        const int32_t k = n < 256 ? n : 256;
        KEL_TRY(output.write(zeros, k));
        n -= k;
    }
    return nullptr;
}

CError* CWaveFile::writeGUID(COutputStream& output, const CWaveGUID& guid) {
    uint8_t b[16];
    guid.store(b);
    KEL_TRY(output.write(b, 16));
    return nullptr;
}

// Puts out exactly n bytes: a longer text is cut and a shorter one padded with zeros. In a 32-byte
// field, 3 characters are followed by 29 zeros, while 32 characters leave no terminator.
CError* CWaveFile::writeBWFString(COutputStream& output, const CString& text, int32_t n) {
    const int32_t count = text.length() < n ? text.length() : n;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t b = byteOf(text.charAt(i));
        KEL_TRY(output.write(&b, 1));
    }
    KEL_TRY(writeZeros(output, n - count));
    return nullptr;
}

// The text must be 8-bit, since its narrow data is written as it is; writeTrailer filters out wide
// ones. Keys are cut or padded with spaces to four characters.
CError* CWaveFile::writeINFOItem(COutputStream& output, const CString& key, const CString& text) {
    uint8_t header[8];
    for (int i = 0; i < 4; ++i) header[i] = i < key.length() ? uint8_t(key.charAt(i)) : uint8_t(' ');
    // The size includes the terminator but not the pad byte. Four characters give size 5 and one
    // pad byte; five give size 6 and none.
    storeLE32(header + 4, uint32_t(text.length() + 1));
    KEL_TRY(output.write(header, 8));
    KEL_TRY(output.write(text.narrowData(), text.length() + 1));
    if ((text.length() & 1) == 0) KEL_TRY(writeZeros(output, 1));
    return nullptr;
}

// Adds one line such as "A=PCM,F=48000,W=24,M=stereo", with the software name behind it if there
// is one. It changes the record held by this object, so each create that gets this far adds
// another line.
void CWaveFile::appendCodingHistory(CWaveBroadcastInfo& record) {
    char line[96];
    const char* mode = channelCount == 1 ? "mono" : channelCount == 2 ? "stereo" : "multi";
    std::snprintf(line, sizeof(line), "A=PCM,F=%.0f,W=%d,M=%s", roundedRate(sampleRate), int(bitsPhysical),
                  mode);
    record.codingHistory.append(line);
    if (!software.isEmpty()) {
        record.codingHistory.append(",T=");
        record.codingHistory.append(software);
    }
    record.codingHistory.append("\r\n");
}

// Keeps the field order and widths that readWAVEbext expects. The version is written as 1 and the
// reserved bytes as zeros, whatever the record holds; the history goes out at its own length,
// without a terminator.
CError* CWaveFile::writeWAVEbext(COutputStream& output, const CWaveBroadcastInfo& record) {
    KEL_TRY(writeBWFString(output, record.description, 256));
    KEL_TRY(writeBWFString(output, record.originator, 32));
    KEL_TRY(writeBWFString(output, record.originatorReference, 32));
    KEL_TRY(writeBWFString(output, record.originationDate, 10));
    KEL_TRY(writeBWFString(output, record.originationTime, 8));
    uint8_t b[10];
    storeLE64(b, record.timeReference);
    storeLE16(b + 8, 1);
    KEL_TRY(output.write(b, 10));
    KEL_TRY(output.write(record.umid, 64));
    KEL_TRY(writeZeros(output, 190));
    KEL_TRY(writeBWFString(output, record.codingHistory, record.codingHistory.length()));
    return nullptr;
}

// Writes 24 bytes for the plain form and 48 for the extensible one, which is the stored size of 16
// or 40 plus the 8-byte chunk header. In the extensible form the sub-format GUID tells float from
// integer.
CError* CWaveFile::writeWAVEFormat(bool extensible) {
    const uint32_t rate = uint32_t(roundedRate(sampleRate));
    uint8_t b[48];
    storeLE32(b, fourCC("fmt "));
    storeLE32(b + 4, extensible ? 40 : 16);
    storeLE16(b + 8, extensible ? 0xFFFE : (isFloat ? 3 : 1));
    storeLE16(b + 10, uint16_t(channelCount));
    storeLE32(b + 12, rate);
    // Bytes per second: 6-byte frames at 48000 give 288000.
    storeLE32(b + 16, uint32_t(blockAlign) * rate);
    storeLE16(b + 20, uint16_t(blockAlign));
    storeLE16(b + 22, uint16_t(bitsReal));
    if (!extensible) {
        KEL_TRY(writer.write(b, 24));
        return nullptr;
    }
    // The extension holds 2 bytes of valid bits, 4 of channel mask and 16 of GUID, 22 in all.
    storeLE16(b + 24, 22);
    storeLE16(b + 26, uint16_t(bitsReal));
    storeLE32(b + 28, uint32_t(channelMask));
    KEL_TRY(writer.write(b, 32));
    KEL_TRY(writeGUID(writer, isFloat ? CWaveGUID::kFloatSubFormat : CWaveGUID::kPcmSubFormat));
    return nullptr;
}

// Prepares the scaling and one generator state per channel for packChannel; float output needs
// neither. For 24 real bits in a 32-bit sample the scale is 8388608 and the shift 8, which places
// the value in the upper bits.
void CWaveFile::initDither() {
    if (isFloat) return;
    ditherScale = std::ldexp(1.0, bitsReal - 1);
    ditherShift = bitsPhysical - bitsReal;
    ditherStates.setCount(channelCount);
    for (CWaveDitherState& state : ditherStates) {
        state.s0 = nextRandomSeed();
        state.s1 = 0;
        state.s2 = 0;
        // Two of the three state words start at zero, so the first five steps are run and their
        // results dropped before any sample uses the generator.
        for (int i = 0; i < 5; ++i) state.step();
    }
}

// An error from discarding is reported here instead of returned, because the callers have their
// own error to pass on or none at all. The failed state makes later writeFrames and finalize calls
// answer with kEarlierFailure.
void CWaveFile::dropOutput() {
    if (CError* error = writer.discard()) reportApplicationError(error);
    m_writeState = EWriteState::failed;
}

// Checks the format, opens the output and writes everything up to the empty data chunk. The checks
// come before the open, so a refused format creates no file; an output still open from before is
// dropped first.
CError* CWaveFile::create(const CString& path) {
    if (m_writeState == EWriteState::open) dropOutput();
    m_writeState = EWriteState::none;
    m_outputName = path;

    // The reader must be able to read what is written: refuse a format it would reject.
    if (channelCount < 1 || channelCount > 256)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kChannelCountError, wavefile::num(channelCount));
    KEL_TRY(checkFormat());
    // packChannel steps through the buffer by blockAlign, so frames must have neither gaps nor
    // overlap: 2 channels of 24 bits need exactly 6.
    if (int64_t(blockAlign) != int64_t(channelCount) * (bitsPhysical / 8))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kCreateFormatError, wavefile::num(channelCount),
                          wavefile::num(blockAlign), wavefile::num(bitsPhysical));
    const double rate = roundedRate(sampleRate);
    // The negated form also refuses NaN, for which both comparisons are false. The upper bound is
    // the largest value of the 32-bit rate field; 0.4 rounds to 0 and is refused too.
    if (!(rate >= 1.0 && rate <= 4294967295.0)) {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", sampleRate);
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kCreateSampleRateError, CString(text));
    }

    KEL_TRY(writer.open(path, false));
    isWave64 = false;
    isLittleEndian = true;
    isUnsigned8 = true;
    // The writes sit in a lambda so that a failure in any of them reaches the one place that
    // discards the output.
    if (CError* error = [&]() -> CError* {
            // 12 bytes of RIFF header, 8 of "junk" header and 28 of reserve. The RIFF size at
            // offset 4 stays zero until writeTrailer knows it.
            uint8_t header[48] = {};
            storeLE32(header, fourCC("RIFF"));
            storeLE32(header + 8, fourCC("WAVE"));
            storeLE32(header + 12, fourCC("junk"));
            storeLE32(header + 16, 28);
            KEL_TRY(writer.write(header, 48));
            if (broadcastInfo) {
                appendCodingHistory(*broadcastInfo);
                // The chunk size stands before the content, so the content is collected in memory
                // first. A pad byte follows an odd size but is not counted in it.
                CWriteSeqBuffer content;
                KEL_TRY(writeWAVEbext(content, *broadcastInfo));
                const int32_t size = content.getSize();
                KEL_TRY(writeCode(writer, fourCC("bext")));
                KEL_TRY(writeU32(writer, uint32_t(size)));
                KEL_TRY(content.writeTo(&writer));
                if (size & 1) KEL_TRY(writeZeros(writer, 1));
            }
            KEL_TRY(writeWAVEFormat(channelMask != 0));
            // This is the position of the data chunk's header, not of the first sample;
            // writeTrailer later stores the size at dataStart + 4.
            KEL_TRY(writer.getPosition(dataStart));
            framesLoaded = 0;
            KEL_TRY(writeCode(writer, fourCC("data")));
            KEL_TRY(writeU32(writer, 0));
            return nullptr;
        }()) {
        // The first error is the one worth returning, so a second one from discarding is
        // destroyed.
        if (CError* discard = writer.discard()) CError::destroy(discard);
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }

    // Room for one full block. Even 256 channels of 8 bytes come to 33,554,432 bytes, which fits
    // int32_t. A larger buffer from earlier use is kept.
    const int32_t bytes = blockAlign * kBufferFrames;
    if (frameBuffer.size() < bytes && !frameBuffer.resize(bytes)) storageExhausted(size_t(bytes));
    bufferIndex = 0;
    bufferFrames = 0;
    initDither();
    // Set last, so that a create that returned an error leaves an object writeFrames refuses to
    // write to.
    m_writeState = EWriteState::open;
    return nullptr;
}

// Converts one channel and spreads it over the interleaved frames. The caller keeps
// destinationFrame + count within kBufferFrames. With 6-byte stereo frames, channel 1 of frame 10
// starts at byte 10 * 6 + 3 = 63.
void CWaveFile::packChannel(int32_t channel, const double* source, int32_t destinationFrame, int32_t count) {
    const int32_t bytes = bitsPhysical / 8;
    uint8_t* dst = frameBuffer.data() + int64_t(destinationFrame) * blockAlign + channel * bytes;
    if (isFloat) {
        for (int32_t i = 0; i < count; ++i, dst += blockAlign) {
            double x = source[i];
            if (x != x) x = 0.0;
            if (bitsPhysical == 32)
                storeLE32(dst, std::bit_cast<uint32_t>(float(x)));
            else
                storeLEDouble(dst, x);
        }
        return;
    }

    CWaveDitherState& state = ditherStates[channel];
    const int64_t lowest = -(int64_t(1) << (bitsPhysical - 1));
    const int64_t highest = (int64_t(1) << (bitsPhysical - 1)) - 1;
    const int64_t factor = int64_t(1) << ditherShift;
    for (int32_t i = 0; i < count; ++i, dst += blockAlign) {
        double x = source[i];
        // NaN is silence; anything beyond full scale clips below, but the product must first fit
        // an integer, so the value is held within twice full scale before it is scaled.
        if (x != x) x = 0.0;
        if (x > 2.0) x = 2.0;
        if (x < -2.0) x = -2.0;
        const uint64_t g = state.step();
        // The difference of two 32-bit halves, scaled to between -1 and 1, has a triangular
        // distribution. One unit is one step of the real bit depth, as it is added after scaling
        // and before rounding.
        const double d = double(int64_t(g & 0xFFFFFFFFu) - int64_t(g >> 32)) * (1.0 / 4294967296.0);
        // Rounding happens at the real bit depth, and the factor then moves the result up. For 24
        // bits in 32, 0.5 without dither gives 4194304 * 256 = 1073741824. At 16 bits, 1.0 gives
        // 32768 and is clipped to 32767.
        int64_t v = int64_t(std::round(x * ditherScale + d)) * factor;
        if (v < lowest) v = lowest;
        if (v > highest) v = highest;
        const uint32_t u = uint32_t(v);
        switch (bytes) {
        case 1:
            // 8-bit samples are stored unsigned, so -128, 0 and 127 become 0, 128 and 255.
            dst[0] = uint8_t(v + 128);
            break;
        case 2:
            storeLE16(dst, uint16_t(u));
            break;
        case 3:
            wavefile::storeLE24(dst, u);
            break;
        default:
            storeLE32(dst, u);
            break;
        }
    }
}

// Collects frames in the block buffer and writes it whenever it is full. 20,000 frames into an
// empty buffer write 16,384 and leave 3,616, which writeTrailer puts out. Each of the channelCount
// pointers must provide count samples.
CError* CWaveFile::writeFrames(const double* const* channels, int32_t count) {
    if (m_writeState == EWriteState::failed)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kEarlierFailure, m_outputName);
    if (m_writeState != EWriteState::open)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kNotWritable, m_outputName);
    int32_t done = 0;
    while (done < count) {
        const int32_t room = kBufferFrames - bufferIndex;
        const int32_t k = count - done < room ? count - done : room;
        for (int32_t c = 0; c < channelCount; ++c) packChannel(c, channels[c] + done, bufferIndex, k);
        bufferIndex += k;
        done += k;
        if (bufferIndex == kBufferFrames) {
            if (CError* error = writer.write(frameBuffer.data(), blockAlign * kBufferFrames)) {
                // Part of the block may be in the file already: writing it again later would
                // shift every following frame. The file is dropped; the old one stays.
                dropOutput();
                return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
            }
            // Counts only frames handed to the writer; those still in the buffer are counted by
            // bufferIndex.
            framesLoaded += kBufferFrames;
            bufferIndex = 0;
        }
    }
    return nullptr;
}

// Holds a position within the frames written: with 1,000 frames, 1500 becomes 999, and without
// frames the answer is 0. framesLoaded must be final, so writeTrailer flushes the buffer before
// using this.
int64_t CWaveFile::clipFrame(int64_t frame) const {
    if (frame < 0) return 0;
    const int64_t last = framesLoaded > 0 ? framesLoaded - 1 : 0;
    return frame < last ? frame : last;
}

// Flushes the last frames, appends the metadata chunks and then goes back to fill in the sizes.
// The sizes come last because they depend on the complete file length.
CError* CWaveFile::writeTrailer() {
    if (bufferIndex > 0) {
        KEL_TRY(writer.write(frameBuffer.data(), blockAlign * bufferIndex));
        framesLoaded += bufferIndex;
        bufferIndex = 0;
    }
    const int64_t dataBytes = framesLoaded * blockAlign;
    // The pad byte keeps the next chunk on an even offset; dataBytes, stored later as the chunk
    // size, leaves it out.
    if (dataBytes & 1) KEL_TRY(writeZeros(writer, 1));

    if (!cuePoints.isEmpty()) {
        // The size is 4 + 24 bytes per point, 52 for two points, so it is even and needs no pad.
        CWriteSeqBuffer cue;
        KEL_TRY(writeU32(cue, uint32_t(cuePoints.count())));
        for (const CWaveCuePoint& point : cuePoints) {
            uint8_t b[24];
            storeLE32(b, uint32_t(point.id));
            storeLE32(b + 4, uint32_t(clipFrame(point.position)));
            storeLE32(b + 8, uint32_t(point.chunk));
            storeLE32(b + 12, 0);
            // The block start is a byte offset; the sample offset counts samples, as every
            // reader of cue points expects.
            storeLE32(b + 16, uint32_t(int64_t(blockAlign) * point.blockStart));
            storeLE32(b + 20, uint32_t(point.sampleOffset));
            KEL_TRY(cue.write(b, 24));
        }
        KEL_TRY(writeCode(writer, fourCC("cue ")));
        KEL_TRY(writeU32(writer, uint32_t(cue.getSize())));
        KEL_TRY(cue.writeTo(&writer));

        CWriteSeqBuffer adtl;
        KEL_TRY(writeCode(adtl, fourCC("adtl")));
        for (const CWaveCuePoint& point : cuePoints) {
            // A point of length 0 is a plain marker and gets no region entry, but it still gets a
            // label entry below.
            if (point.length == 0) continue;
            uint8_t b[28] = {};
            storeLE32(b, fourCC("ltxt"));
            storeLE32(b + 4, 20);
            storeLE32(b + 8, uint32_t(point.id));
            storeLE32(b + 12, uint32_t(point.length));
            storeLE32(b + 16, fourCC("rgn "));
            KEL_TRY(adtl.write(b, 28));
        }
        for (const CWaveCuePoint& point : cuePoints) {
            const int32_t length = point.label.length();
            uint8_t b[12];
            storeLE32(b, fourCC("labl"));
            // 4 bytes of id, the text and its terminator: "Verse" gives 10. An even text length
            // makes the size odd, hence the pad byte.
            storeLE32(b + 4, uint32_t(length + 5));
            storeLE32(b + 8, uint32_t(point.id));
            KEL_TRY(adtl.write(b, 12));
            KEL_TRY(writeBWFString(adtl, point.label, length + 1));
            if ((length & 1) == 0) KEL_TRY(writeZeros(adtl, 1));
        }
        KEL_TRY(writeCode(writer, fourCC("LIST")));
        // The "adtl" code is already in the buffer and so in this size; the INFO list below adds 4
        // because its code is written separately.
        KEL_TRY(writeU32(writer, uint32_t(adtl.getSize())));
        KEL_TRY(adtl.writeTo(&writer));
    }

    CWriteSeqBuffer info;
    auto item = [&info](const char* key, const CString& text) -> CError* {
        // Wide texts are left out, since writeINFOItem writes only 8-bit data.
        if (text.isEmpty() || text.isWide()) return nullptr;
        return writeINFOItem(info, CString(key), text);
    };
    KEL_TRY(item("INAM", title));
    KEL_TRY(item("IENG", author));
    KEL_TRY(item("ICOP", rightsText));
    KEL_TRY(item("ICMT", comment));
    KEL_TRY(item("ISFT", software));
    for (const auto& entry : infoTexts) {
        if (entry.value.isEmpty() || entry.value.isWide()) continue;
        KEL_TRY(writeINFOItem(info, entry.key, entry.value));
    }
    // Without any item the whole list is omitted. Items pad themselves to an even length, so the
    // list needs no pad of its own.
    if (info.getSize() > 0) {
        KEL_TRY(writeCode(writer, fourCC("LIST")));
        KEL_TRY(writeU32(writer, uint32_t(info.getSize() + 4)));
        KEL_TRY(writeCode(writer, fourCC("INFO")));
        KEL_TRY(info.writeTo(&writer));
    }

    if (samplerInfo) {
        const CWaveSamplerInfo& s = *samplerInfo;
        const int32_t loops = s.loops.count();
        const int32_t dataSize = s.samplerData.size();
        uint8_t b[44];
        storeLE32(b, fourCC("smpl"));
        // 36 fixed bytes, 24 for each loop and the extra data: one loop without data gives 60.
        storeLE32(b + 4, uint32_t(36 + 24 * int64_t(loops) + dataSize));
        storeLE32(b + 8, uint32_t(s.manufacturer));
        storeLE32(b + 12, uint32_t(s.product));
        storeLE32(b + 16, uint32_t(s.samplePeriod));
        storeLE32(b + 20, uint32_t(s.midiUnityNote));
        storeLE32(b + 24, uint32_t(s.midiPitchFraction));
        storeLE32(b + 28, uint32_t(s.smpteFormat));
        storeLE32(b + 32, uint32_t(s.smpteOffset));
        storeLE32(b + 36, uint32_t(loops));
        storeLE32(b + 40, uint32_t(dataSize));
        KEL_TRY(writer.write(b, 44));
        auto clipLoopFrame = [this](uint64_t v) {
            // Loop positions are unsigned 64-bit. Capping before the conversion sends a huge value
            // to the last frame; converted directly it would turn negative and land on frame 0.
            return uint32_t(clipFrame(v > INT64_MAX ? INT64_MAX : int64_t(v)));
        };
        for (const CWaveSampleLoop& loop : s.loops) {
            uint8_t l[24];
            storeLE32(l, uint32_t(loop.cuePointId));
            storeLE32(l + 4, uint32_t(loop.type));
            storeLE32(l + 8, clipLoopFrame(loop.start));
            storeLE32(l + 12, clipLoopFrame(loop.end));
            storeLE32(l + 16, uint32_t(loop.fraction));
            storeLE32(l + 20, uint32_t(loop.playCount));
            KEL_TRY(writer.write(l, 24));
        }
        if (dataSize > 0) KEL_TRY(writer.write(s.samplerData.data(), dataSize));
        if (dataSize & 1) KEL_TRY(writeZeros(writer, 1));
    }

    int64_t fileSize;
    KEL_TRY(writer.getSize(fileSize));
    const int64_t riffSize = fileSize - 8;
    // 0xFFFFFFFF is excluded because RF64 uses it to say that the real size is in "ds64". The data
    // size is smaller than the RIFF size, so one test covers both.
    if (riffSize <= int64_t(0xFFFFFFFEu)) {
        KEL_TRY(writer.setPosition(4));
        KEL_TRY(writeU32(writer, uint32_t(riffSize)));
        KEL_TRY(writer.setPosition(dataStart + 4));
        KEL_TRY(writeU32(writer, uint32_t(dataBytes)));
        return nullptr;
    }
    // Beyond 32-bit sizes: the file becomes RF64 and the reserve at offset 12 becomes "ds64".
    uint8_t head[8];
    storeLE32(head, fourCC("RF64"));
    storeLE32(head + 4, 0xFFFFFFFFu);
    KEL_TRY(writer.setPosition(0));
    KEL_TRY(writer.write(head, 8));
    // 8 header bytes, three 64-bit counts and a zero table length make 36 bytes, which exactly
    // cover the junk chunk, so the chunks behind it stay where they are.
    uint8_t ds64[36] = {};
    storeLE32(ds64, fourCC("ds64"));
    storeLE32(ds64 + 4, 28);
    storeLE64(ds64 + 8, uint64_t(riffSize));
    storeLE64(ds64 + 16, uint64_t(dataBytes));
    storeLE64(ds64 + 24, uint64_t(framesLoaded));
    KEL_TRY(writer.setPosition(12));
    KEL_TRY(writer.write(ds64, 36));
    KEL_TRY(writer.setPosition(dataStart + 4));
    KEL_TRY(writeU32(writer, 0xFFFFFFFFu));
    return nullptr;
}

// Drops an unfinished output and also clears a failed state, so a later finalize reports
// kNotWritable.
void CWaveFile::abandon() {
    if (m_writeState == EWriteState::open) dropOutput();
    m_writeState = EWriteState::none;
}

// Writes all frames of source in this object's own format, which must be set up beforehand with
// the same channel count. A negative delivered count ends the loop; zero only leads to another
// read.
CError* CWaveFile::writeCopy(CWaveFileBase& source, const CString& path) {
    KEL_ASSERT(source.channelCount == channelCount);
    KEL_TRY(create(path));
    CError* error = [&]() -> CError* {
        CArray<double> samples;
        samples.setCount(channelCount * kBufferFrames);
        CArray<double*> channels;
        channels.setCount(channelCount);
        // The channels lie one after another in a single array, so channel 1 starts at sample
        // 16,384.
        for (int32_t c = 0; c < channelCount; ++c) channels[c] = samples.data() + int64_t(c) * kBufferFrames;
        for (;;) {
            int32_t delivered = 0;
            KEL_TRY(source.readFrames(channels.data(), kBufferFrames, delivered));
            if (delivered < 0) break;
            KEL_TRY(writeFrames(channels.data(), delivered));
        }
        KEL_TRY(finalize());
        return nullptr;
    }();
    if (error) {
        // Never a partial copy in the target's place: the destructor would otherwise finish it.
        abandon();
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    return nullptr;
}

// Completes the output. If the trailer fails, the output is dropped and the target is not
// replaced.
CError* CWaveFile::finalize() {
    if (m_writeState == EWriteState::failed)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kEarlierFailure, m_outputName);
    if (m_writeState != EWriteState::open)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kNotWritable, m_outputName);
    if (CError* error = writeTrailer()) {
        dropOutput();
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    // Reset before closing, so that after a failed close the object does not count as open and
    // cannot be finalized again.
    m_writeState = EWriteState::none;
    KEL_TRY(writer.close());
    return nullptr;
}

} // namespace kel
