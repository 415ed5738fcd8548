// The body of AIFF and AIFF-C files: big-endian chunk headers, "COMM" with its 80-bit sample
// rate and compression types, "SSND" and the text chunks. The result is the same set of fields a
// WAVE file gives, so the end of opening and the frame reading are shared.
#include "Other/CWaveFile.h"

#include "Core/Base/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CWaveFileInternal.h"

#include <cmath>

#define KEL_SOURCE "Other/CWaveFileAiff.cpp"

namespace kel {

CError* readExtendedBE(CInputStream& stream, double& value) {
    uint8_t b[10];
    KEL_TRY(stream.read(b, 10));
    const uint32_t signAndExponent = loadBE16(b);
    const bool negative = (signAndExponent & 0x8000) != 0;
    const int32_t e = int32_t(signAndExponent & 0x7FFF);
    const uint32_t hi = loadBE32(b + 2);
    const uint32_t lo = loadBE32(b + 6);
    double v;
    if (e == 0 && hi == 0 && lo == 0)
        v = 0.0;
    else if (e == 0x7FFF)
        v = HUGE_VAL;
    else
        v = std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
    value = negative ? -v : v;
    return nullptr;
}

CError* CWaveFile::readAIFF(int64_t& remaining) {
    KEL_TRY(checkDataLeft(remaining, 4));
    uint32_t form;
    KEL_TRY(readU32LE(form));
    if (form != fourCC("AIFF") && form != fourCC("AIFC"))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kAiffInvalidHeader, wavefile::unum(form));
    isAIFC = form == fourCC("AIFC");
    chunkPos += 4;

    // As in a RIFF container, up to 8 bytes left after the last chunk are padding, never a header.
    while (remaining > 8 && chunkPos <= m_fileSize - 8) {
        uint32_t code;
        int64_t size;
        int64_t end;
        // A chunk that claims more than its container holds ends the walk; what came before
        // stands.
        if (CError* error = readAIFFChunkHeader(remaining, code, size, end, false)) {
            CError::destroy(error);
            break;
        }
        const int64_t content = size < m_fileSize - chunkPos ? size : m_fileSize - chunkPos;
        if (code == fourCC("COMM")) {
            KEL_TRY(readAIFFFormat(content, form));
        } else if (code == fourCC("SSND")) {
            int64_t counter = content;
            KEL_TRY(checkDataLeft(counter, 8));
            uint32_t offset, blockSize;
            KEL_TRY(readU32BE(offset));
            KEL_TRY(readU32BE(blockSize));
            // The first frame must lie inside the chunk.
            if (offset > size - 8)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  wavefile::kDataError, wavefile::num(size - 8), wavefile::num(offset));
            dataStart = chunkPos + 8 + offset;
            dataLength = size - 8 - offset;
            hasData = true;
        } else if (code == fourCC("NAME") || code == fourCC("AUTH") || code == fourCC("(c) ") ||
                   code == fourCC("ANNO")) {
            CString& field = code == fourCC("NAME")   ? title
                             : code == fourCC("AUTH") ? author
                             : code == fourCC("(c) ") ? rightsText
                                                      : comment;
            // Longer texts are cut: no text of a file may make the reader allocate without bound.
            KEL_TRY(readChunkText(field, content < kMaxTextBytes ? content : kMaxTextBytes));
        }
        chunkPos = end;
        if (end > m_fileSize - 8) break;
        KEL_TRY(seek(end));
    }
    return nullptr;
}

CError* CWaveFile::readAIFFChunkHeader(int64_t& remaining, uint32_t& code, int64_t& size, int64_t& end,
                                       bool padCounts) {
    KEL_TRY(checkDataLeft(remaining, 8));
    uint8_t header[8];
    KEL_TRY(readBytes(header, 8));
    code = loadLE32(header);
    size = loadBE32(header + 4);
    chunkPos += 8;
    KEL_TRY(enterPaddedChunk(remaining, size, end, padCounts));
    return nullptr;
}

CError* CWaveFile::readAIFFFormat(int64_t size, uint32_t formType) {
    int64_t counter = size;
    isFormatValid = false;
    KEL_TRY(checkDataLeft(counter, 18));
    uint32_t channels, frames, sampleSize;
    KEL_TRY(readU16BE(channels));
    if (channels < 1 || channels > 256)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kAiffChannelCountError, wavefile::num(channels));
    channelCount = int32_t(channels);
    KEL_TRY(readU32BE(frames));
    frameCount = frames;
    statedFrames = frames;
    KEL_TRY(readU16BE(sampleSize));
    bitsReal = int32_t(sampleSize);
    KEL_TRY(readExtendedBE(*stream, sampleRate));

    // Integer samples of 1 to 32 bits lie left-justified in whole bytes; 64 bits only as floats.
    if (!((sampleSize >= 1 && sampleSize <= 32) || sampleSize == 64))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kAiffUnsupportedBitFormat, wavefile::num(sampleSize));
    bitsPhysical = int32_t((sampleSize + 7) / 8 * 8);
    blockAlign = bitsPhysical / 8 * channelCount;
    isFloat = false;
    channelMask = 0;
    // Each "COMM" states the byte order in full: a later one never flips an earlier one back.
    isLittleEndian = false;

    if (formType == fourCC("AIFC")) {
        KEL_TRY(checkDataLeft(counter, 4));
        uint32_t compression;
        KEL_TRY(readU32LE(compression));
        if (compression == fourCC("NONE")) {
            isLittleEndian = false;
        } else if (compression == fourCC("sowt")) {
            isLittleEndian = true;
        } else if (compression == fourCC("fl32") || compression == fourCC("FL32") ||
                   compression == fourCC("fl64")) {
            isFloat = true;
        } else {
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kAiffUnsupportedFormat);
        }
    }
    KEL_TRY(checkFormat());
    return nullptr;
}

} // namespace kel
