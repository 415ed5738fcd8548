// Sound-file reading and writing: frames per second delivered as doubles for every integer slot
// width and both float widths, little-endian (WAVE) and big-endian (AIFF), through the file reader
// with the page cache warm and from memory (where the conversion loops dominate); frames per
// second written with dither; and the time to open a file of 1,000 chunks.
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CWaveFile.h"

#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace soundfilebench {

using namespace kel;

namespace {

constexpr int64_t kFrames = 1 << 20;

// A folder of its own for the benchmark files, removed at exit.
const std::string& folder() {
    static const test::CTempFolder made("sound-bench");
    static const std::string path = made.path().empty() ? std::string("/tmp") : made.path();
    return path;
}

// Left and right of a stereo test signal.
double signal(int64_t frame, int channel) {
    return channel == 0 ? 0.7 * std::sin(double(frame) * 0.013) : 0.5 * std::sin(double(frame) * 0.021);
}

void setStereo(CWaveFile& w, int bits, bool isFloat) {
    w.channelCount = 2;
    w.sampleRate = 48000;
    w.bitsReal = w.bitsPhysical = bits;
    w.isFloat = isFloat;
    w.blockAlign = 2 * bits / 8;
}

// Writes kFrames of the signal in pieces of 4,096 frames.
void writeSignal(CWaveFile& w) {
    std::vector<double> l(4096), r(4096);
    for (int64_t at = 0; at < kFrames; at += 4096) {
        for (int i = 0; i < 4096; ++i) {
            l[size_t(i)] = signal(at + i, 0);
            r[size_t(i)] = signal(at + i, 1);
        }
        const double* channels[] = {l.data(), r.data()};
        if (CError* e = w.writeFrames(channels, 4096)) reportApplicationError(e);
    }
}

// Writes a stereo WAVE file of the format once and returns its path.
std::string makeFile(const char* name, int bits, bool isFloat) {
    const std::string path = folder() + "/" + name;
    if (access(path.c_str(), F_OK) == 0) return path;
    CWaveFile w;
    setStereo(w, bits, isFloat);
    if (CError* e = w.create(CString(path.c_str()))) reportApplicationError(e);
    writeSignal(w);
    if (CError* e = w.finalize()) reportApplicationError(e);
    return path;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

// A stereo AIFF file of 16 or 24 bits (big-endian samples) once, with the WAVE file's samples.
std::string makeAiffFile(const char* name, int bits) {
    const std::string path = folder() + "/" + name;
    if (access(path.c_str(), F_OK) == 0) return path;
    const size_t bytes = size_t(bits / 8);
    const size_t dataBytes = size_t(kFrames) * 2 * bytes;
    std::vector<uint8_t> b(12 + 26 + 16 + dataBytes);
    uint8_t* p = b.data();
    std::memcpy(p, "FORM", 4);
    storeBE32(p + 4, uint32_t(b.size() - 8));
    std::memcpy(p + 8, "AIFFCOMM", 8);
    storeBE32(p + 16, 18);
    storeBE16(p + 20, 2);
    storeBE32(p + 22, uint32_t(kFrames));
    storeBE16(p + 26, uint16_t(bits));
    const uint8_t rate48000[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    std::memcpy(p + 28, rate48000, 10);
    std::memcpy(p + 38, "SSND", 4);
    storeBE32(p + 42, uint32_t(8 + dataBytes));
    storeBE32(p + 46, 0);
    storeBE32(p + 50, 0);
    uint8_t* out = p + 54;
    const double scale = std::ldexp(1.0, bits - 1);
    for (int64_t i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c, out += bytes) {
            const uint32_t v = uint32_t(int32_t(std::lround(signal(i, c) * scale)));
            for (size_t k = 0; k < bytes; ++k) out[k] = uint8_t(v >> (8 * (bytes - 1 - k)));
        }
    }
    writeBytes(path, b);
    return path;
}

// The file of a format, made once: AIFF when the name ends in ".aiff", else WAVE.
std::string makeFormat(const std::string& name, int bits, bool isFloat) {
    if (name.ends_with(".aiff")) return makeAiffFile(name.c_str(), bits);
    return makeFile(name.c_str(), bits, isFloat);
}

// Opens the file from input and reads every frame; false when that fails.
bool readAll(benchmark::State& state, CWaveFile& file, CPosInputStream& input) {
    static std::vector<double> l(8192), r(8192);
    double* channels[] = {l.data(), r.data()};
    if (CError* e = file.openFile(&input)) {
        state.SkipWithError("open failed");
        CError::destroy(e);
        return false;
    }
    int32_t delivered = 0;
    do {
        if (CError* e = file.readFrames(channels, 8192, delivered)) {
            state.SkipWithError("read failed");
            CError::destroy(e);
            return false;
        }
    } while (delivered >= 0);
    benchmark::DoNotOptimize(l.data());
    return true;
}

// Through the file reader, the page cache warm.
void BM_ReadFile(benchmark::State& state, const char* name, int bits, bool isFloat) {
    const std::string path = makeFormat(name, bits, isFloat);
    for (auto _ : state) {
        CFileReader reader;
        CWaveFile file;
        if (CError* e = reader.open(CString(path.c_str()))) {
            state.SkipWithError("open failed");
            CError::destroy(e);
            return;
        }
        if (!readAll(state, file, reader)) return;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// From memory: the conversion to doubles and a copy into the frame buffer, no system calls.
void BM_ReadMemory(benchmark::State& state, const char* name, int bits, bool isFloat) {
    const std::string path = makeFormat(name, bits, isFloat);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t piece[65536];
        for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;)
            bytes.insert(bytes.end(), piece, piece + n);
        std::fclose(f);
    }
    for (auto _ : state) {
        CMemoryReader input(bytes.data(), int32_t(bytes.size()));
        CWaveFile file;
        if (!readAll(state, file, input)) return;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

#define SOUND_READ_BENCHMARKS(bench)                                                                         \
    BENCHMARK_CAPTURE(bench, Stereo16, "s16.wav", 16, false)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(bench, Stereo24, "s24.wav", 24, false)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(bench, Stereo32, "s32.wav", 32, false)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(bench, StereoFloat32, "f32.wav", 32, true)->Unit(benchmark::kMillisecond);             \
    BENCHMARK_CAPTURE(bench, StereoFloat64, "f64.wav", 64, true)->Unit(benchmark::kMillisecond);             \
    BENCHMARK_CAPTURE(bench, StereoAiff16, "s16.aiff", 16, false)->Unit(benchmark::kMillisecond);            \
    BENCHMARK_CAPTURE(bench, StereoAiff24, "s24.aiff", 24, false)->Unit(benchmark::kMillisecond)
SOUND_READ_BENCHMARKS(BM_ReadFile);
SOUND_READ_BENCHMARKS(BM_ReadMemory);

// Writing kFrames stereo frames: dither and packing, file writes included.
void writeWhole(benchmark::State& state, int bits, bool isFloat) {
    const std::string path = folder() + "/written.wav";
    for (auto _ : state) {
        CWaveFile w;
        setStereo(w, bits, isFloat);
        if (CError* e = w.create(CString(path.c_str()))) {
            state.SkipWithError("create failed");
            CError::destroy(e);
            return;
        }
        writeSignal(w);
        if (CError* e = w.finalize()) {
            state.SkipWithError("finalize failed");
            CError::destroy(e);
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WriteStereo16(benchmark::State& state) {
    writeWhole(state, 16, false);
}
void BM_WriteStereo24(benchmark::State& state) {
    writeWhole(state, 24, false);
}
void BM_WriteStereoFloat32(benchmark::State& state) {
    writeWhole(state, 32, true);
}
BENCHMARK(BM_WriteStereo16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStereo24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStereoFloat32)->Unit(benchmark::kMillisecond);

// fmt, data and 998 further chunks (odd-sized "junk", "LIST" "INFO" texts and cue lists).
std::string makeChunkyFile() {
    const std::string path = folder() + "/chunks.wav";
    std::vector<uint8_t> b;
    // Byte by byte: gcc 12 misreads small range inserts into a growing vector as overflows.
    auto append = [&b](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<const uint8_t*>(p)[i]);
    };
    auto u32 = [&append](uint32_t v) {
        uint8_t bytes[4];
        storeLE32(bytes, v);
        append(bytes, 4);
    };
    auto code = [&append](const char* c) { append(c, 4); };
    code("RIFF");
    u32(0);
    code("WAVE");
    code("fmt ");
    u32(16);
    const uint8_t fmt[16] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
    append(fmt, 16);
    for (int i = 0; i < 998; ++i) {
        if (i % 3 == 0) {
            code("LIST");
            u32(4 + 8 + 6);
            code("INFO");
            code("ICMT");
            u32(6);
            append("chunk", 6);
        } else {
            code("junk");
            u32(9);
            b.resize(b.size() + 10, 0); // 9 bytes and the alignment byte
        }
    }
    code("data");
    u32(4 * 48000);
    b.resize(b.size() + 4 * 48000, 0);
    storeLE32(b.data() + 4, uint32_t(b.size() - 8));
    writeBytes(path, b);
    return path;
}

void BM_Open1000Chunks(benchmark::State& state) {
    const std::string path = makeChunkyFile();
    for (auto _ : state) {
        CWaveFile file;
        if (CError* e = file.open(CString(path.c_str()))) {
            state.SkipWithError("open failed");
            CError::destroy(e);
            return;
        }
        benchmark::DoNotOptimize(file.frameCount);
    }
}
BENCHMARK(BM_Open1000Chunks)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace soundfilebench

#undef SOUND_READ_BENCHMARKS
