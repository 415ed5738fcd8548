// One sound file of the WAVE family (RIFF WAVE and BWF, RF64, Wave64) or AIFF / AIFF-C: opened
// and read frame by frame into doubles with its texts, cue points, sampler loops and broadcast
// fields; or written as a RIFF WAVE file, promoted to RF64 when it outgrows 32-bit sizes, with the
// same metadata. The container is recognised from the file's first bytes. Every size a file
// states is checked against its container and against the real file size, so a damaged file
// fails with an error instead of making the reader loop, over-allocate or promise frames it does
// not hold. One thread at a time (the main thread); nothing here runs on the audio thread.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Other/CWaveBroadcastInfo.h"
#include "Other/CWaveCuePoint.h"
#include "Other/CWaveFileBase.h"
#include "Other/CWaveGUID.h"
#include "Other/CWaveSamplerInfo.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;
class CPosInputStream;

// State of one channel's dither generator: three 64-bit words. One step costs one 64-bit
// multiplication and gives 64 bits of output.
struct CWaveDitherState {
    uint64_t s0 = 0;
    uint64_t s1 = 0;
    uint64_t s2 = 0;

    // Advances the state and returns the next output. [main thread]
    uint64_t step() {
        const uint64_t x = s0 * (2 * s1 + 1);
        const uint64_t r = (x >> 32) | (x << 32);
        s2 = s2 + r + 0xAAAAAAAAAAAAAAAAull;
        s1 = s1 + x + 0x5555555555555555ull;
        s0 = x ^ s2;
        return r ^ s1;
    }
};

// Reads a 10-byte big-endian IEEE 754 extended number (the AIFF sample rate) as a double: zero
// for an all-zero value, infinity for the largest exponent, the sign applied last. [main thread]
CError* readExtendedBE(CInputStream& stream, double& value);

class CWaveFile : public CWaveFileBase {
public:
    // Frames held by the frame buffer and moved by one stream read or write.
    static constexpr int32_t kBufferFrames = 16384;
    // Longest text, label or broadcast field a file can make the reader allocate.
    static constexpr int64_t kMaxTextBytes = 131072;
    static constexpr int64_t kMaxLoops = 8192;
    static constexpr int64_t kMaxSamplerData = 1048576;

    // No file, no metadata. [main thread]
    CWaveFile();
    // Finishes a file still being written, as finalize would (a caller that does not want it
    // calls abandon first), or drops it when writing failed; closes the reader and frees every
    // record. [main thread]
    ~CWaveFile() override;

    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // --- Reading ----------------------------------------------------------------------------

    // Opens the file read-only and reads its container, format and metadata; the next frame
    // delivered is frame 0. A failed open leaves the object partly filled: discard it.
    // [main thread]
    CError* open(const CString& path);
    // The same over any positioned input stream (which the object does not own). [main thread]
    CError* openFile(CPosInputStream* input);

    // A file cut short (framesInFile below frameCount) delivers the frames of every block it
    // holds whole and fails with a message naming both counts on the block that reaches past its
    // end. [main thread]
    CError* readFrames(double* const* channels, int32_t count, int32_t& delivered) override;
    // Makes frame (0 to frameCount) the next frame delivered; others fail and change nothing.
    // [main thread]
    CError* setSamplePos(int64_t frame);
    // Moves forward by up to count frames without converting them; skipped is set like the
    // delivered count of readFrames. [main thread]
    CError* skipFrames(int64_t count, int64_t& skipped);

    // Closes the object's own file (a foreign stream is left alone) and clears every metadata
    // field. [main thread]
    CError* close();

    // Routes a text item by its four-character key to title, author, rightsText, comment,
    // software or infoTexts. [main thread]
    void setInfoText(const CString& key, const CString& text);

    // Copies the sample format of another file. [main thread]
    void copyFormat(const CWaveFile& other);
    // Replaces cue points, sampler and broadcast records by copies of the other's, with every
    // frame position scaled from the other's sample rate to this one's. [main thread]
    void copyMarkers(const CWaveFile& other);
    // Copies the five texts and infoTexts. [main thread]
    void copyTexts(const CWaveFile& other);

    // --- Writing ----------------------------------------------------------------------------

    // Checks the format fields and starts the file: header, broadcast chunk (when broadcastInfo is
    // set), format chunk and data header. The file is written beside the target under a
    // temporary name and takes the target's place only when finalize succeeds. [main thread]
    CError* create(const CString& path);
    // Appends count frames: channels holds channelCount pointers to count doubles each. Integer
    // formats are dithered and clipped to full scale; NaN is written as 0. After a failed write
    // the writer refuses further frames and finalize drops the file. [main thread]
    CError* writeFrames(const double* const* channels, int32_t count);
    // Writes the frames still buffered, the trailing metadata chunks and the sizes (promoting the
    // file to RF64 above 4 GB), then puts the file in place. [main thread]
    CError* finalize();
    // Gives up the file that create started, for a caller whose own work failed after it began
    // writing: the temporary file is closed and removed, and the target keeps what it held (or
    // stays absent). The writer then holds no file: writeFrames and finalize report that it is
    // not open, and destruction finishes nothing. Without a file being written it does nothing.
    // [main thread]
    void abandon();
    // Writes the file at path as a copy of every frame source still delivers, in this object's
    // format and with its metadata (set both first, for example with copyFormat, copyTexts and
    // copyMarkers): create, the frames, finalize. When any step fails, reading the source
    // included, the new file is abandoned, so path keeps what it held, also when it is the very
    // file source reads. source must have channelCount channels. [main thread]
    CError* writeCopy(CWaveFileBase& source, const CString& path);

    // Validates bitsReal against bitsPhysical and sets isFormatValid. [main thread]
    CError* checkFormat();

    // --- Format -----------------------------------------------------------------------------

    bool isFloat = false;
    int32_t blockAlign = 0;   // bytes per frame
    int32_t bitsPhysical = 0; // bits of one sample slot
    int32_t bitsReal = 0;     // significant bits
    uint64_t channelMask = 0; // speaker mask of the extensible format, else 0

    // --- Metadata ---------------------------------------------------------------------------

    CString title;
    CString author;
    CString rightsText;
    CString comment;
    CString software;
    CMap<CString, CString> infoTexts; // further text items by four-character key
    CPtrArray<CWaveCuePoint> cuePoints;
    CWaveSamplerInfo* samplerInfo = nullptr;     // owned
    CWaveBroadcastInfo* broadcastInfo = nullptr; // owned

    // --- Container --------------------------------------------------------------------------

    int64_t dataStart = 0;    // file position of the first frame (writer: of the "data" code)
    int64_t dataLength = 0;   // bytes of sample data the file declares
    int64_t framesInFile = 0; // whole frames the file really holds, at most frameCount (reading)
    // The frames a format chunk states apart from the data's own size (AIFF's "COMM"), -1 when
    // the format states none (the WAVE family). frameCount follows the sample data; a file whose
    // format states more frames than its data holds was cut short, and a caller that wants the
    // whole recording compares the two. (reading)
    int64_t statedFrames = -1;
    bool isLittleEndian = true;
    bool isUnsigned8 = true;
    bool isFormatValid = false;
    bool hasData = false;
    bool isRF64 = false;
    bool needsDs64 = false;
    bool hasDs64 = false;
    bool isWave64 = false;
    bool isAIFC = false; // the FORM type was "AIFC": an AIFF-C file

    CFileReader reader;
    CPosInputStream* stream = nullptr;
    int64_t chunkPos = 0;

    // --- Frame buffer (shared by reading and writing) ---------------------------------------

    int64_t framesLoaded = 0;
    CByteBuffer frameBuffer;
    int32_t bufferFrames = 0;
    int32_t bufferIndex = 0;

    // --- Writing ----------------------------------------------------------------------------

    CFileWriter writer;
    CArray<CWaveDitherState> ditherStates;
    double ditherScale = 0;
    int32_t ditherShift = 0;

private:
    enum class EWriteState : uint8_t { none, open, failed };

    // Container bodies and chunk headers.
    CError* readWAVE(int64_t& remaining);
    CError* readWAVEChunkHeader(int64_t& remaining, uint32_t& code, int64_t& size, int64_t& end,
                                bool padCounts);
    CError* readAIFF(int64_t& remaining);
    CError* readAIFFChunkHeader(int64_t& remaining, uint32_t& code, int64_t& size, int64_t& end,
                                bool padCounts);
    // The body of a chunk whose header (ending at chunkPos) gave size, in the containers that pad
    // an odd size with one byte (RIFF, AIFF): the body must be there; end is set past the body
    // and its pad; the pad is taken from remaining, required with padCounts and else only when
    // there. An error comes without a location line of its own: the header reader adds it.
    CError* enterPaddedChunk(int64_t& remaining, int64_t size, int64_t& end, bool padCounts);

    // Chunk contents; size is the content size, cut to what the file holds.
    CError* readWAVEFormat(int64_t size);
    CError* readWAVEds64(int64_t size, int64_t& riffSize, int64_t& dataSize);
    CError* readWAVEcue(int64_t size);
    CError* readAIFFFormat(int64_t size, uint32_t formType);
    CError* readWAVELIST(int64_t size);
    CError* readWAVEListADTLlabl(int64_t size);
    CError* readWAVEListADTLltxt(int64_t size);
    CError* readWAVEsmpl(int64_t size);
    CError* readWAVEbext(int64_t size);
    CError* readWAVE64SummaryList(int64_t size);
    CError* readWAVE64Markers(int64_t size);

    // Takes n bytes from a remaining-byte counter, or fails with DataError leaving it as it was.
    static CError* checkDataLeft(int64_t& counter, int64_t n);

    // Stream primitives; each failure carries a location line.
    CError* readBytes(void* target, int64_t n);
    CError* readU16LE(uint32_t& value);
    CError* readU32LE(uint32_t& value);
    CError* readU64LE(uint64_t& value);
    CError* readU16BE(uint32_t& value);
    CError* readU32BE(uint32_t& value);
    CError* readGUID(CWaveGUID& guid);
    CError* seek(int64_t position);

    CError* readChunkText(CString& field, int64_t n);
    CError* readBWFString(CString& field, int64_t n, int64_t& counter);
    CError* readUnicodeString(CString& field, int64_t n, int64_t& counter);
    CWaveCuePoint* findCuePoint(uint64_t id);
    void clearMetadata();

    // Reading frames.
    CError* fillBuffer(int64_t frames);
    void convertFrames(double* const* channels, int32_t destination, int32_t frames);

    // Writing.
    CError* writeWAVEFormat(bool extensible);
    CError* writeWAVEbext(COutputStream& output, const CWaveBroadcastInfo& record);
    void appendCodingHistory(CWaveBroadcastInfo& record);
    static CError* writeBWFString(COutputStream& output, const CString& text, int32_t n);
    static CError* writeINFOItem(COutputStream& output, const CString& key, const CString& text);
    static CError* writeZeros(COutputStream& output, int32_t n);
    static CError* writeGUID(COutputStream& output, const CWaveGUID& guid);
    void initDither();
    void packChannel(int32_t channel, const double* source, int32_t destinationFrame, int32_t count);
    CError* writeTrailer();
    int64_t clipFrame(int64_t frame) const;
    // Closes the output without putting it in place and marks the writer failed.
    void dropOutput();

    int64_t m_fileSize = 0;       // size of the file being read
    int64_t m_ds64DataSize = 0;   // 64-bit data size of "ds64"
    int32_t m_bufferCapacity = 0; // frames the frame buffer holds while reading
    bool m_streamFailed = false;  // a frame read failed: the stream position is unknown
    EWriteState m_writeState = EWriteState::none;
    CString m_outputName; // the file being written, for messages after the writer let it go
};

} // namespace kel
