// A FLAC file read through the same interface as the WAVE family and AIFF, so that the static
// spectrum analysis, the host harness and the tool take either. Decoding is libFLAC's; this
// class adapts its frame callbacks to forward reads of up to kMaxFrames interleaved frames.
// Samples of every bit depth are left-justified to 32 bits and scaled by 2^-31, so a 16-bit code
// of 16384 reads 0.5. Unlike a plain decoder loop it reports a stream that stops decoding (a
// damaged frame, a file cut short of the frames its header declares) as a read error instead of
// a short, silent end. One thread at a time (the editor's main thread, or a tool).
#pragma once

#include "Other/CWaveFileBase.h"

#include <cstdint>
#include <memory>

namespace kel {

class CString;

class CFLACReader : public CWaveFileBase {
public:
    // Frames one read delivers at most; larger requests are clamped to it.
    static constexpr int32_t kMaxFrames = 16384;

    // Closed: no stream, no buffer. [main thread]
    CFLACReader();
    // Closes the stream. [main thread]
    ~CFLACReader() override;
    CFLACReader(const CFLACReader&) = delete;
    CFLACReader& operator=(const CFLACReader&) = delete;

    // Opens the file at path (a UTF-8 name, non-ASCII characters included) and reads its stream
    // header: sampleRate, channelCount and frameCount (0 when the header leaves the length open)
    // are set. An open stream is closed first. A missing file, a file that is no FLAC stream and
    // one without a usable stream header fail with the reader's FileReadError message; the
    // object is then closed. [main thread]
    CError* openFLAC(const CString& path);

    // Delivers up to count frames (at most kMaxFrames) as doubles, one buffer per channel; -1
    // once every frame has been delivered. A frame the decoder cannot decode, an aborted stream
    // and a stream ending before the frame count its header declares fail with a read error;
    // reading on after that keeps failing. Not open: a read error. [main thread]
    CError* readFrames(double* const* channels, int32_t count, int32_t& delivered) override;

    // Ends the stream and frees the buffers; nothing to do when closed. [main thread]
    void close();

    // Whether a stream is open. [main thread]
    bool isOpen() const;

private:
    struct CDecoder;
    std::unique_ptr<CDecoder> m_decoder;
};

} // namespace kel
