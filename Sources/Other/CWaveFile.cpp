// Opening: container recognition, the chunk walk of RIFF, RF64 and Wave64 files, the format,
// "ds64" and "cue " chunks, and the object's life (clearing, copying).
#include "Other/CWaveFile.h"

#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"
#include "Core/Streams/CPosInputStream.h"
#include "Other/CWaveFileInternal.h"

#include <cmath>

#define KEL_SOURCE "Other/CWaveFile.cpp"

namespace kel {

namespace {

// Internal codes of the Wave64 chunks that have no four-character code of their own; only
// reachable in Wave64 files, where every code comes from a known GUID.
constexpr uint32_t kCodeWave64Summary = 0x00000001;
constexpr uint32_t kCodeWave64Marker = 0x00000002;
constexpr uint32_t kCodeUnknown = 0;

// a + b for non-negative values, held at INT64_MAX instead of overflowing.
int64_t addClamped(int64_t a, int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// A frame position scaled by factor, rounded half away from zero and held in range.
int64_t scaleFrames(int64_t v, double factor) {
    const double r = std::round(double(v) * factor);
    if (!(r > -9.2e18)) return r != r ? 0 : INT64_MIN;
    if (r > 9.2e18) return INT64_MAX;
    return int64_t(r);
}
uint64_t scaleFramesUnsigned(uint64_t v, double factor) {
    const double r = std::round(double(v) * factor);
    if (!(r > 0)) return 0;
    if (r > 1.8e19) return UINT64_MAX;
    return uint64_t(r);
}

// Reads a value of n bytes from the stream and decodes it with load.
template <int n, class T, class Load>
CError* readValue(CInputStream& stream, T& value, Load load) {
    uint8_t bytes[n];
    KEL_TRY(stream.read(bytes, n));
    value = load(bytes);
    return nullptr;
}

} // namespace

CWaveFile::CWaveFile() = default;

CWaveFile::~CWaveFile() {
    if (m_writeState == EWriteState::open) {
        // A file left unfinished would have zero sizes: finish it, as the caller forgot to.
        CError* error = finalize();
        if (error) reportApplicationError(error);
    } else if (m_writeState == EWriteState::failed) {
        dropOutput();
    }
    poolDelete(broadcastInfo);
    poolDelete(samplerInfo);
}

// --- Stream primitives ------------------------------------------------------------------------

CError* CWaveFile::readBytes(void* target, int64_t n) {
    if (n <= 0) return nullptr;
    KEL_TRY(stream->read(target, int32_t(n)));
    return nullptr;
}

CError* CWaveFile::readU16LE(uint32_t& value) {
    return readValue<2>(*stream, value, loadLE16);
}

CError* CWaveFile::readU32LE(uint32_t& value) {
    return readValue<4>(*stream, value, loadLE32);
}

CError* CWaveFile::readU64LE(uint64_t& value) {
    return readValue<8>(*stream, value, loadLE64);
}

CError* CWaveFile::readU16BE(uint32_t& value) {
    return readValue<2>(*stream, value, loadBE16);
}

CError* CWaveFile::readU32BE(uint32_t& value) {
    return readValue<4>(*stream, value, loadBE32);
}

CError* CWaveFile::readGUID(CWaveGUID& guid) {
    return readValue<16>(*stream, guid, CWaveGUID::load);
}

CError* CWaveFile::seek(int64_t position) {
    KEL_TRY(stream->setPosition(position));
    return nullptr;
}

CError* CWaveFile::checkDataLeft(int64_t& counter, int64_t n) {
    if (n < 0 || counter < n)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, wavefile::kDataError,
                          wavefile::num(counter), wavefile::num(n));
    counter -= n;
    return nullptr;
}

// --- Opening ------------------------------------------------------------------------------------

CError* CWaveFile::open(const CString& path) {
    // Any size: sound files run to gigabytes. But only a regular file, which a pipe or a device
    // handed over as one is not.
    KEL_TRY(reader.openRegular(path, CFileReader::kAnySize));
    KEL_TRY(openFile(&reader));
    return nullptr;
}

CError* CWaveFile::openFile(CPosInputStream* input) {
    stream = input;
    isWave64 = false;
    isAIFC = false;
    isFormatValid = false;
    hasData = false;
    isRF64 = false;
    needsDs64 = false;
    hasDs64 = false;
    isLittleEndian = true;
    isUnsigned8 = true;
    m_ds64DataSize = 0;
    m_streamFailed = false;
    frameCount = 0;
    nonFiniteSamples = 0;
    dataStart = 0;
    dataLength = 0;
    framesInFile = 0;
    statedFrames = -1;
    if (!stream)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kInvalidFile);

    // Every size the file states is weighed against what really is there.
    KEL_TRY(stream->getSize(m_fileSize));

    uint8_t head[4];
    KEL_TRY(readBytes(head, 4));
    const uint32_t code = loadLE32(head);
    int64_t remaining = 0;
    if (code == fourCC("RIFF") || code == fourCC("RF64")) {
        uint32_t size = 0;
        KEL_TRY(readU32LE(size));
        remaining = size;
        chunkPos = 8;
        isRF64 = code == fourCC("RF64");
        needsDs64 = isRF64 && size == 0xFFFFFFFFu;
        KEL_TRY(readWAVE(remaining));
    } else if (code == fourCC("FORM")) {
        uint32_t size = 0;
        KEL_TRY(readU32BE(size));
        remaining = size;
        chunkPos = 8;
        isLittleEndian = false;
        isUnsigned8 = false;
        KEL_TRY(readAIFF(remaining));
    } else if (code == fourCC("riff")) {
        KEL_TRY(seek(0));
        CWaveGUID guid;
        KEL_TRY(readGUID(guid));
        if (guid.isEqual(CWaveGUID::kWave64Riff)) {
            uint64_t size = 0;
            KEL_TRY(readU64LE(size));
            if (size >= wavefile::kSizeLimit)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  wavefile::kDataError, wavefile::num(m_fileSize), wavefile::unum(size));
            // A Wave64 size counts its own 24-byte header.
            if (size < 24)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                  wavefile::kDataError, wavefile::num(int64_t(size)), wavefile::num(24));
            remaining = int64_t(size) - 24;
            chunkPos = 24;
            isWave64 = true;
            KEL_TRY(readWAVE(remaining));
        }
    } else {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kUnrecognizedFileType, wavefile::unum(code));
    }

    if (!isFormatValid || !hasData || !(sampleRate > 0) || !std::isfinite(sampleRate))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kInvalidFile);

    // The frames the file declares, and those it really holds: a file cut short (or one whose
    // data size claims more than is there) delivers the blocks it holds whole and then fails, so
    // that no reader takes a damaged file for a shorter one. Callers that size buffers by the
    // frame count check framesInFile first.
    const int64_t available = m_fileSize > dataStart ? m_fileSize - dataStart : 0;
    for (CWaveCuePoint& point : cuePoints) point.blockStart /= blockAlign;
    frameCount = dataLength / blockAlign;
    framesInFile = (dataLength < available ? dataLength : available) / blockAlign;
    KEL_TRY(setSamplePos(0));
    return nullptr;
}

CError* CWaveFile::readWAVE(int64_t& remaining) {
    if (isWave64) {
        KEL_TRY(checkDataLeft(remaining, 16));
        CWaveGUID guid;
        KEL_TRY(readGUID(guid));
        if (!guid.isEqual(CWaveGUID::kWave64Wave))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kInvalidHeaderWave64);
        chunkPos += 16;
    } else {
        KEL_TRY(checkDataLeft(remaining, 4));
        uint32_t form;
        KEL_TRY(readU32LE(form));
        if (form != fourCC("WAVE"))
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kInvalidHeaderWave, wavefile::unum(form));
        chunkPos += 4;
    }

    const int64_t headerSize = isWave64 ? 24 : 8;
    // Up to 8 bytes left in a RIFF or RF64 container after its last chunk are padding, never a
    // header, whatever they hold; a Wave64 header needs its 24 bytes. A header that the file no
    // longer holds (a container size that claims more than was written) ends the walk with what
    // was read so far.
    const int64_t leastForHeader = isWave64 ? headerSize : headerSize + 1;
    while (remaining >= leastForHeader && chunkPos <= m_fileSize - headerSize) {
        uint32_t code;
        int64_t size;
        int64_t end;
        KEL_TRY(readWAVEChunkHeader(remaining, code, size, end, false));
        // Readers of chunk contents never see more bytes than the file has.
        const int64_t content = size < m_fileSize - chunkPos ? size : m_fileSize - chunkPos;
        if (code == fourCC("fmt ")) {
            KEL_TRY(readWAVEFormat(content));
        } else if (code == fourCC("data")) {
            dataStart = chunkPos;
            dataLength = size;
            hasData = true;
        } else if (code == fourCC("ds64") && isRF64 && !hasDs64) {
            // Only an RF64 file takes sizes from "ds64", only from the first one, and only for
            // fields it marks 0xFFFFFFFF.
            int64_t riffSize;
            int64_t dataSize;
            KEL_TRY(readWAVEds64(content, riffSize, dataSize));
            m_ds64DataSize = dataSize;
            hasDs64 = true;
            if (needsDs64) {
                // The real container size must cover what the walk has already passed.
                const int64_t walked = int64_t(0xFFFFFFFFu) - remaining;
                if (riffSize < walked)
                    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                                      wavefile::kDataError, wavefile::num(riffSize), wavefile::num(walked));
                remaining = riffSize - walked;
            }
        } else if (code == fourCC("cue ")) {
            KEL_TRY(readWAVEcue(content));
        } else if (code == fourCC("LIST")) {
            KEL_TRY(readWAVELIST(content));
        } else if (code == fourCC("smpl")) {
            KEL_TRY(readWAVEsmpl(content));
        } else if (code == fourCC("bext")) {
            KEL_TRY(readWAVEbext(content));
        } else if (isWave64 && code == kCodeWave64Summary) {
            KEL_TRY(readWAVE64SummaryList(content));
        } else if (isWave64 && code == kCodeWave64Marker) {
            KEL_TRY(readWAVE64Markers(content));
        }
        chunkPos = end;
        if (end > m_fileSize - headerSize) break;
        KEL_TRY(seek(end));
    }

    if (needsDs64 && !hasDs64) isFormatValid = false;
    return nullptr;
}

CError* CWaveFile::readWAVEChunkHeader(int64_t& remaining, uint32_t& code, int64_t& size, int64_t& end,
                                       bool padCounts) {
    if (isWave64) {
        KEL_TRY(checkDataLeft(remaining, 24));
        uint8_t header[24];
        KEL_TRY(readBytes(header, 24));
        const CWaveGUID guid = CWaveGUID::load(header);
        const uint64_t field = loadLE64(header + 16);
        // The size counts the 24-byte header; less would move the walk backwards.
        if (field >= wavefile::kSizeLimit)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kDataError, wavefile::num(remaining), wavefile::unum(field));
        if (field < 24)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kDataError, wavefile::num(int64_t(field)), wavefile::num(24));
        chunkPos += 24;
        size = int64_t(field) - 24;
        KEL_TRY(checkDataLeft(remaining, size));
        end = chunkPos + size;
        // Chunks are aligned to 8 bytes; the container may leave out the alignment of its last one.
        const int64_t align = (8 - (size & 7)) & 7;
        const int64_t taken = align < remaining ? align : remaining;
        if (padCounts)
            KEL_TRY(checkDataLeft(remaining, align));
        else
            remaining -= taken;
        end = addClamped(end, align);
        if (guid.isEqual(CWaveGUID::kWave64Fmt))
            code = fourCC("fmt ");
        else if (guid.isEqual(CWaveGUID::kWave64Data))
            code = fourCC("data");
        else if (guid.isEqual(CWaveGUID::kWave64Bext))
            code = fourCC("bext");
        else if (guid.isEqual(CWaveGUID::kWave64SummaryList))
            code = kCodeWave64Summary;
        else if (guid.isEqual(CWaveGUID::kWave64Marker))
            code = kCodeWave64Marker;
        else
            code = kCodeUnknown;
        return nullptr;
    }

    KEL_TRY(checkDataLeft(remaining, 8));
    uint8_t header[8];
    KEL_TRY(readBytes(header, 8));
    code = loadLE32(header);
    const uint32_t field = loadLE32(header + 4);
    size = field;
    if (isRF64 && code == fourCC("data") && field == 0xFFFFFFFFu) {
        if (!hasDs64)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kDS64ChunkNotFound);
        size = m_ds64DataSize;
    }
    chunkPos += 8;
    KEL_TRY(enterPaddedChunk(remaining, size, end, padCounts));
    return nullptr;
}

CError* CWaveFile::enterPaddedChunk(int64_t& remaining, int64_t size, int64_t& end, bool padCounts) {
    if (CError* error = checkDataLeft(remaining, size)) return error;
    end = chunkPos + size;
    if (size & 1) {
        end += 1;
        // The alignment byte belongs to the container; a container size that leaves out the last
        // one is common and harmless.
        if (padCounts) return checkDataLeft(remaining, 1);
        if (remaining > 0) remaining -= 1;
    }
    return nullptr;
}

CError* CWaveFile::readWAVEFormat(int64_t size) {
    int64_t counter = size;
    isFormatValid = false;
    KEL_TRY(checkDataLeft(counter, 14));
    uint32_t tag, channels, rate, bytesPerSecond, align;
    KEL_TRY(readU16LE(tag));
    KEL_TRY(readU16LE(channels));
    if (channels < 1 || channels > 256)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          wavefile::kChannelCountError, wavefile::num(channels));
    channelCount = int32_t(channels);
    KEL_TRY(readU32LE(rate));
    sampleRate = double(rate);
    KEL_TRY(readU32LE(bytesPerSecond));
    KEL_TRY(readU16LE(align));
    blockAlign = int32_t(align);
    // The slot width always follows from the block alignment, never from the bits field.
    bitsPhysical = blockAlign * 8 / channelCount;

    uint32_t bits;
    if (tag == 1 || tag == 3) {
        KEL_TRY(checkDataLeft(counter, 2));
        isFloat = tag == 3;
        channelMask = 0;
        KEL_TRY(readU16LE(bits));
        bitsReal = int32_t(bits);
    } else if (tag == 0xFFFE) {
        KEL_TRY(checkDataLeft(counter, 2));
        KEL_TRY(readU16LE(bits));
        bitsReal = int32_t(bits);
        if (bits == 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kWaveExtError);
        KEL_TRY(checkDataLeft(counter, 2));
        uint32_t extension;
        KEL_TRY(readU16LE(extension));
        if (extension <= 21)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kWaveExtErrorSize, wavefile::num(extension));
        KEL_TRY(checkDataLeft(counter, 22));
        uint32_t validBits, mask;
        KEL_TRY(readU16LE(validBits));
        bitsReal = int32_t(validBits);
        KEL_TRY(readU32LE(mask));
        channelMask = mask;
        CWaveGUID subFormat;
        KEL_TRY(readGUID(subFormat));
        if (subFormat.isEqual(CWaveGUID::kPcmSubFormat))
            isFloat = false;
        else if (subFormat.isEqual(CWaveGUID::kFloatSubFormat))
            isFloat = true;
        else
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kWaveExtFmtError);
    } else {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, wavefile::kTagError,
                          wavefile::num(tag));
    }
    KEL_TRY(checkFormat());
    return nullptr;
}

CError* CWaveFile::checkFormat() {
    if (isFloat) {
        if (bitsReal != 32 && bitsReal != 64)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kBitDepthIEEEError, wavefile::num(bitsReal));
        if (bitsReal != bitsPhysical)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kBitDepthMismatch, wavefile::num(bitsReal),
                              wavefile::num(bitsPhysical));
    } else {
        if (bitsPhysical != 8 && bitsPhysical != 16 && bitsPhysical != 24 && bitsPhysical != 32)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kBitDepthError, wavefile::num(bitsPhysical));
        if (bitsReal < 1 || bitsReal > bitsPhysical)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                              wavefile::kRealBitDepthError, wavefile::num(bitsReal),
                              wavefile::num(bitsPhysical));
    }
    isFormatValid = true;
    return nullptr;
}

CError* CWaveFile::readWAVEds64(int64_t size, int64_t& riffSize, int64_t& dataSize) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 16));
    uint64_t riff, data;
    KEL_TRY(readU64LE(riff));
    KEL_TRY(readU64LE(data));
    if (riff >= wavefile::kSizeLimit)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, wavefile::kDataError,
                          wavefile::num(counter), wavefile::unum(riff));
    if (data >= wavefile::kSizeLimit)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, wavefile::kDataError,
                          wavefile::num(counter), wavefile::unum(data));
    riffSize = int64_t(riff);
    dataSize = int64_t(data);
    return nullptr;
}

CError* CWaveFile::readWAVEcue(int64_t size) {
    int64_t counter = size;
    KEL_TRY(checkDataLeft(counter, 4));
    uint32_t count;
    KEL_TRY(readU32LE(count));
    for (uint32_t i = 0; i < count; ++i) {
        KEL_TRY(checkDataLeft(counter, 24));
        uint8_t b[24];
        KEL_TRY(readBytes(b, 24));
        if (loadLE32(b + 8) != fourCC("data")) continue;
        CWaveCuePoint& point = cuePoints.addNew();
        point.id = loadLE32(b);
        point.position = loadLE32(b + 4);
        point.chunk = loadLE32(b + 8);
        // The block start is a byte offset into the data (turned into frames once the block
        // alignment is sure); the sample offset already counts samples.
        point.blockStart = loadLE32(b + 16);
        point.sampleOffset = loadLE32(b + 20);
        point.length = 0;
    }
    return nullptr;
}

// --- Life of the object -----------------------------------------------------------------------

void CWaveFile::clearMetadata() {
    title = CString::emptyString;
    author = CString::emptyString;
    rightsText = CString::emptyString;
    comment = CString::emptyString;
    software = CString::emptyString;
    infoTexts.clear();
    cuePoints.clear();
    poolDelete(samplerInfo);
    samplerInfo = nullptr;
    poolDelete(broadcastInfo);
    broadcastInfo = nullptr;
}

CError* CWaveFile::close() {
    if (stream == &reader) KEL_TRY(reader.close());
    clearMetadata();
    return nullptr;
}

void CWaveFile::setInfoText(const CString& key, const CString& text) {
    if (key.equals("INAM"))
        title = text;
    else if (key.equals("IENG"))
        author = text;
    else if (key.equals("ICOP"))
        rightsText = text;
    else if (key.equals("ICMT"))
        comment = text;
    else if (key.equals("ISFT"))
        software = text;
    else
        infoTexts.findOrInsert(key)->value = text;
}

CWaveCuePoint* CWaveFile::findCuePoint(uint64_t id) {
    for (CWaveCuePoint& point : cuePoints)
        if (point.id == id) return &point;
    return nullptr;
}

void CWaveFile::copyFormat(const CWaveFile& other) {
    isFloat = other.isFloat;
    sampleRate = other.sampleRate;
    channelCount = other.channelCount;
    bitsReal = other.bitsReal;
    blockAlign = other.blockAlign;
    bitsPhysical = other.bitsPhysical;
    channelMask = other.channelMask;
}

void CWaveFile::copyMarkers(const CWaveFile& other) {
    // Positions are frames: they follow the sample rate. Rates that cannot be used keep them.
    double factor = sampleRate * (1.0 / other.sampleRate);
    if (!std::isfinite(factor) || !(factor > 0)) factor = 1.0;

    cuePoints.assign(other.cuePoints);
    for (CWaveCuePoint& point : cuePoints) {
        point.position = scaleFrames(point.position, factor);
        point.blockStart = scaleFrames(point.blockStart, factor);
        point.sampleOffset = scaleFrames(point.sampleOffset, factor);
        point.length = scaleFrames(point.length, factor);
    }
    if (other.samplerInfo) {
        CWaveSamplerInfo* copy = poolNew<CWaveSamplerInfo>(*other.samplerInfo);
        if (!copy) storageExhausted(sizeof(CWaveSamplerInfo));
        for (CWaveSampleLoop& loop : copy->loops) {
            loop.start = scaleFramesUnsigned(loop.start, factor);
            loop.end = scaleFramesUnsigned(loop.end, factor);
        }
        poolDelete(samplerInfo);
        samplerInfo = copy;
    }
    if (other.broadcastInfo) {
        CWaveBroadcastInfo* copy = poolNew<CWaveBroadcastInfo>(*other.broadcastInfo);
        if (!copy) storageExhausted(sizeof(CWaveBroadcastInfo));
        copy->timeReference = scaleFramesUnsigned(copy->timeReference, factor);
        poolDelete(broadcastInfo);
        broadcastInfo = copy;
    }
}

void CWaveFile::copyTexts(const CWaveFile& other) {
    title = other.title;
    author = other.author;
    rightsText = other.rightsText;
    comment = other.comment;
    software = other.software;
    infoTexts = other.infoTexts;
}

} // namespace kel
