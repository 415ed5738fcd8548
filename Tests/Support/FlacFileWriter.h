// Writes FLAC files for tests with libFLAC's encoder, independent of the reader under test:
// integer sample codes in, a file out. Header-only so that every suite can make fixtures.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

// Encodes interleaved codes (right-justified, in the range of bitsPerSample) as a FLAC file with
// the given block size (0: the encoder's default). Returns whether the file was written whole.
inline bool writeFlacFile(const std::string& path, const std::vector<int32_t>& interleaved, unsigned channels,
                          unsigned bitsPerSample, unsigned sampleRate, unsigned blockSize = 0) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) return false;
    const size_t frames = channels ? interleaved.size() / channels : 0;
    bool ok = FLAC__stream_encoder_set_channels(encoder, channels) &&
              FLAC__stream_encoder_set_bits_per_sample(encoder, bitsPerSample) &&
              FLAC__stream_encoder_set_sample_rate(encoder, sampleRate) &&
              FLAC__stream_encoder_set_compression_level(encoder, 5) &&
              FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    // Blocks above 16384 frames leave the streamable subset, which the format itself allows.
    if (ok && blockSize > 16384) ok = FLAC__stream_encoder_set_streamable_subset(encoder, false);
    if (ok && blockSize) ok = FLAC__stream_encoder_set_blocksize(encoder, blockSize);
    ok = ok && FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok && frames)
        ok = FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), unsigned(frames));
    const bool finished = FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return ok && finished;
}

} // namespace kel::test
