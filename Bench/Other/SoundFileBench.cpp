// Sound-file reading: frames per second delivered as doubles for 24-bit stereo and 32-bit float
// files (through the file reader, page cache warm), and the time to open a file of 1,000 chunks.
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CWaveFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

constexpr int64_t kFrames = 1 << 20;

// A folder of its own for the benchmark files, removed at exit.
const std::string& folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/halmira-sound-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string p = made ? made : "/tmp";
        std::atexit([] {
            const std::string command = "rm -rf '" + folder() + "'";
            [[maybe_unused]] int r = std::system(command.c_str());
        });
        return p;
    }();
    return path;
}

// Writes a stereo sine file of the format once and returns its path.
std::string makeFile(const char* name, int bits, bool isFloat) {
    const std::string path = folder() + "/" + name;
    if (access(path.c_str(), F_OK) == 0) return path;
    CWaveFile w;
    w.channelCount = 2;
    w.sampleRate = 48000;
    w.bitsReal = w.bitsPhysical = bits;
    w.isFloat = isFloat;
    w.blockAlign = 2 * bits / 8;
    if (CError* e = w.create(CString(path.c_str()))) reportApplicationError(e);
    std::vector<double> l(4096), r(4096);
    for (int64_t at = 0; at < kFrames; at += 4096) {
        for (int i = 0; i < 4096; ++i) {
            l[size_t(i)] = 0.7 * std::sin(double(at + i) * 0.013);
            r[size_t(i)] = 0.5 * std::sin(double(at + i) * 0.021);
        }
        const double* channels[] = {l.data(), r.data()};
        if (CError* e = w.writeFrames(channels, 4096)) reportApplicationError(e);
    }
    if (CError* e = w.finalize()) reportApplicationError(e);
    return path;
}

void readWhole(benchmark::State& state, const std::string& path) {
    std::vector<double> l(8192), r(8192);
    double* channels[] = {l.data(), r.data()};
    for (auto _ : state) {
        CWaveFile file;
        if (CError* e = file.open(CString(path.c_str()))) {
            state.SkipWithError("open failed");
            CError::destroy(e);
            return;
        }
        int32_t delivered = 0;
        do {
            if (CError* e = file.readFrames(channels, 8192, delivered)) {
                state.SkipWithError("read failed");
                CError::destroy(e);
                return;
            }
        } while (delivered >= 0);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ReadStereo24(benchmark::State& state) {
    readWhole(state, makeFile("s24.wav", 24, false));
}
void BM_ReadStereoFloat32(benchmark::State& state) {
    readWhole(state, makeFile("f32.wav", 32, true));
}
BENCHMARK(BM_ReadStereo24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStereoFloat32)->Unit(benchmark::kMillisecond);

// fmt, data and 998 further chunks (odd-sized "junk", "LIST" "INFO" texts and cue lists).
std::string makeChunkyFile() {
    const std::string path = folder() + "/chunks.wav";
    std::vector<uint8_t> b;
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto code = [&b](const char* c) { b.insert(b.end(), c, c + 4); };
    code("RIFF");
    u32(0);
    code("WAVE");
    code("fmt ");
    u32(16);
    const uint8_t fmt[16] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
    b.insert(b.end(), fmt, fmt + 16);
    for (int i = 0; i < 998; ++i) {
        if (i % 3 == 0) {
            code("LIST");
            u32(4 + 8 + 6);
            code("INFO");
            code("ICMT");
            u32(6);
            b.insert(b.end(), {'c', 'h', 'u', 'n', 'k', 0});
        } else {
            code("junk");
            u32(9);
            b.insert(b.end(), 10, 0); // 9 bytes and the alignment byte
        }
    }
    code("data");
    u32(4 * 48000);
    b.resize(b.size() + 4 * 48000, 0);
    const uint32_t riffSize = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riffSize >> (8 * i));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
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
