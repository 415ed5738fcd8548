#include "Other/CFLACReader.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileReader.h"

#include <FLAC/stream_decoder.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#define KEL_SOURCE "Other/CFLACReader.cpp"

namespace kel {

namespace {

constexpr const char* kFileReadError =
    "@kelstr_CFLACReader_openFLAC_FileReadError File reader error while loading FLAC file '%1'.";
constexpr const char* kDecodeError =
    "@kelstr_CFLACReader_readFrames_DecodeError FLAC stream decoding error in '%1' after frame %2.";
constexpr const char* kNotOpenError = "@kelstr_CFLACReader_readFrames_NotOpen No FLAC file is open.";

constexpr double kScale = 1.0 / 2147483648.0; // 2^-31

} // namespace

// The libFLAC decoder with the frames it decoded ahead of the reader: a frame may hold more
// samples (up to 65535 per channel) than one read takes, so the rest waits in a FIFO of
// interleaved, left-justified samples.
struct CFLACReader::CDecoder {
    FLAC__StreamDecoder* decoder = nullptr;
    CString path;
    bool hasStreamInfo = false;
    bool failed = false; // a decoding error was reported, or a frame did not fit the stream
    bool ended = false;  // the decoder reached the end of the stream
    unsigned sampleRate = 0;
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    uint64_t totalFrames = 0;
    uint64_t decodedFrames = 0; // frames the decoder handed over so far
    std::vector<int32_t> fifo;  // interleaved samples
    size_t head = 0;            // first sample not yet delivered

    ~CDecoder() {
        if (decoder) {
            FLAC__stream_decoder_finish(decoder);
            FLAC__stream_decoder_delete(decoder);
        }
    }

    size_t framesHeld() const { return channels ? (fifo.size() - head) / channels : 0; }

    static FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<CDecoder*>(data);
        const unsigned bps = frame->header.bits_per_sample;
        // The header is the contract the caller sized its buffers by: a frame with another
        // channel count is damage, not a format change.
        if (!self->hasStreamInfo || frame->header.channels != self->channels || bps < 4 || bps > 32) {
            self->failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const unsigned shift = 32 - bps;
        const unsigned count = frame->header.blocksize;
        const unsigned channels = self->channels;
        if (self->head > 0) {
            self->fifo.erase(self->fifo.begin(), self->fifo.begin() + long(self->head));
            self->head = 0;
        }
        const size_t at = self->fifo.size();
        self->fifo.resize(at + size_t(count) * channels);
        int32_t* out = self->fifo.data() + at;
        for (unsigned i = 0; i < count; ++i)
            for (unsigned c = 0; c < channels; ++c) *out++ = int32_t(uint32_t(buffer[c][i]) << shift);
        self->decodedFrames += count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
        auto* self = static_cast<CDecoder*>(data);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || self->hasStreamInfo) return;
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        self->sampleRate = info.sample_rate;
        self->channels = info.channels;
        self->bitsPerSample = info.bits_per_sample;
        self->totalFrames = info.total_samples;
        self->hasStreamInfo = true;
    }

    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<CDecoder*>(data)->failed = true;
    }
};

CFLACReader::CFLACReader() = default;

CFLACReader::~CFLACReader() {
    close();
}

bool CFLACReader::isOpen() const {
    return m_decoder != nullptr;
}

void CFLACReader::close() {
    m_decoder.reset();
}

CError* CFLACReader::openFLAC(const CString& path) {
    close();
    auto state = std::make_unique<CDecoder>();
    state->path = path;
    const auto refuse = [&path]() {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileReadError, path);
    };
    // A pipe or a device handed over as a sound file would block the open or never end.
    if (CError* refused = CFileReader::checkRegular(path, CFileReader::kAnySize))
        return chainError(refused, KEL_LOC(KEL_SOURCE, __LINE__));
    state->decoder = FLAC__stream_decoder_new();
    if (!state->decoder) return refuse();
    const CByteBuffer systemPath = CSystem::toSystemPath(path);
    // Opened here without waiting, and looked at again, so that what took the file's place since
    // the check is refused too; the decoder owns the stream from its init on.
    const int descriptor =
        ::open(reinterpret_cast<const char*>(systemPath.data()), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return refuse();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return refuse();
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(descriptor, "rb");
    if (!file) {
        ::close(descriptor);
        return refuse();
    }
    if (FLAC__stream_decoder_init_FILE(state->decoder, file, &CDecoder::onWrite, &CDecoder::onMetadata,
                                       &CDecoder::onError,
                                       state.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        std::fclose(file);
        return refuse();
    }
    // A file that is no FLAC stream at all is found out here, not at the first read.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(state->decoder) || !state->hasStreamInfo ||
        state->failed || state->sampleRate == 0 || state->channels < 1 || state->channels > 8)
        return refuse();
    // Room for one read and the largest frame the format allows, so that reads do not grow it.
    state->fifo.reserve(size_t(kMaxFrames + 65535) * state->channels);
    sampleRate = double(state->sampleRate);
    channelCount = int32_t(state->channels);
    frameCount = state->totalFrames > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(state->totalFrames);
    m_decoder = std::move(state);
    return nullptr;
}

CError* CFLACReader::readFrames(double* const* channels, int32_t count, int32_t& delivered) {
    if (!m_decoder)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotOpenError);
    CDecoder& d = *m_decoder;
    const auto decodeError = [&d]() {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kDecodeError, d.path,
                          CString::fromInt64(int64_t(d.decodedFrames)));
    };
    count = std::clamp(count, int32_t(0), kMaxFrames);
    while (!d.failed && !d.ended && d.framesHeld() < size_t(count)) {
        const bool ok = FLAC__stream_decoder_process_single(d.decoder);
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d.decoder);
        if (!ok || state == FLAC__STREAM_DECODER_ABORTED ||
            state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR || state == FLAC__STREAM_DECODER_SEEK_ERROR)
            d.failed = true;
        else if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
            d.ended = true;
            // A file cut short ends cleanly at its last whole frame: only the declared length
            // tells that frames are missing. More frames than declared is damage too.
            if (d.totalFrames != 0 && d.decodedFrames != d.totalFrames) d.failed = true;
        }
    }
    if (d.failed) return decodeError();
    const size_t n = std::min(d.framesHeld(), size_t(count));
    if (n == 0) {
        delivered = -1;
        return nullptr;
    }
    const int32_t* in = d.fifo.data() + d.head;
    for (unsigned c = 0; c < d.channels; ++c) {
        double* out = channels[c];
        for (size_t i = 0; i < n; ++i) out[i] = double(in[i * d.channels + c]) * kScale;
    }
    d.head += n * d.channels;
    if (d.head == d.fifo.size()) {
        d.fifo.clear();
        d.head = 0;
    }
    delivered = int32_t(n);
    return nullptr;
}

} // namespace kel
