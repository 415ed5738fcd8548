// 32-bit float WAVE files as halmira-host renders them: a render's input written and its output
// read back, so that a test can measure what the render did to the signal. Written from the
// format's layout (RIFF chunks; a "fmt " chunk, IEEE float or extensible with the float
// sub-format; a "data" chunk of interleaved samples), independent of the harness's own reader and
// writer. Test code only; called from the test's own thread.
#pragma once

#include "Support/FileBytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kel::test {

// Writes interleaved samples of `channels` channels at `rate` as a 32-bit float WAVE file; a
// speaker mask makes it a WAVE_FORMAT_EXTENSIBLE file.
inline void writeFloatWave(const std::string& path, const std::vector<float>& samples, uint16_t channels,
                           uint32_t rate, uint32_t mask = 0) {
    const uint32_t dataBytes = uint32_t(samples.size() * 4);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t formatBytes = mask ? 40 : 16;
    out.write("RIFF", 4);
    u32(4 + 8 + formatBytes + 8 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(formatBytes);
    u16(mask ? 0xFFFE : 3); // extensible, or IEEE float
    u16(channels);
    u32(rate);
    u32(rate * 4 * channels);
    u16(uint16_t(4 * channels));
    u16(32);
    if (mask) {
        u16(22);
        u16(32); // valid bits
        u32(mask);
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: 00000003-0000-0010-8000-00aa00389b71
        const uint8_t floatSubFormat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        out.write(reinterpret_cast<const char*>(floatSubFormat), 16);
    }
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
}

// What a 32-bit float WAVE file holds: its format tag (3 IEEE float, 0xFFFE extensible), the
// speaker mask of an extensible file (0 otherwise), its channel count and its samples,
// interleaved, whole frames only (a file cut inside a frame loses that frame). All zero and empty
// when the file is missing; no samples when its data comes without a format ahead of it.
struct CFloatWave {
    uint16_t format = 0;
    uint32_t mask = 0;
    uint16_t channels = 0;
    std::vector<float> samples;

    // Channel c alone; empty when the file has no such channel.
    std::vector<float> channel(uint16_t c) const {
        std::vector<float> out;
        if (c >= channels) return out;
        out.reserve(samples.size() / channels);
        for (size_t i = c; i < samples.size(); i += channels) out.push_back(samples[i]);
        return out;
    }
};

// What a 32-bit float WAVE file holds, found by walking its chunks.
inline CFloatWave readFloatWave(const std::string& path) {
    const std::vector<char> b = readWholeFile<std::vector<char>>(path);
    CFloatWave wave;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[pos + 4], 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && pos + 12 <= b.size()) {
            std::memcpy(&wave.format, &b[pos + 8], 2);
            std::memcpy(&wave.channels, &b[pos + 10], 2);
            if (wave.format == 0xFFFE && size >= 24 && pos + 8 + 24 <= b.size())
                std::memcpy(&wave.mask, &b[pos + 8 + 20], 4);
        }
        if (std::memcmp(&b[pos], "data", 4) == 0 && wave.channels > 0) {
            const size_t frameBytes = 4 * size_t(wave.channels);
            const size_t bytes = std::min<size_t>(size, b.size() - pos - 8) / frameBytes * frameBytes;
            wave.samples.resize(bytes / 4);
            if (bytes > 0) std::memcpy(wave.samples.data(), &b[pos + 8], bytes);
        }
        pos += 8 + size + (size & 1);
    }
    return wave;
}

} // namespace kel::test
