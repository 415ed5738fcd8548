// The spectrum of one minute of stereo 48 kHz audio from a sound file, read from WAVE and from
// FLAC, at the smallest usual and the largest block size: seconds per minute of audio is the
// time shown, with the process's peak memory (kB) as a counter. Progress reports are off here
// (no progress window), so the figures are the analysis and the decoding alone.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"
#include "UI/Spectrum/CSoundFileSpectrum.h"

#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace soundfilespectrumbench {

using namespace kel;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 60 * kRate;

// The two files of the same minute (noise and a tone, 16-bit), written once per process.
struct BenchSoundFiles {
    std::string folder, wave, flac;
    BenchSoundFiles() {
        char pattern[] = "/tmp/halmira-bench-sound-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        wave = folder + "/minute.wav";
        flac = folder + "/minute.flac";
        std::vector<int32_t> codes(size_t(kFrames) * 2);
        std::vector<std::vector<double>> values(2, std::vector<double>(kFrames));
        uint32_t seed = 1;
        for (int i = 0; i < kFrames; ++i)
            for (int c = 0; c < 2; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double v = 0.3 * std::sin(2 * M_PI * 440.0 * i / kRate) +
                                 0.2 * (double(seed >> 8) / 8388608.0 - 1.0);
                codes[size_t(i) * 2 + size_t(c)] = int32_t(std::lround(v * 32767.0));
                values[size_t(c)][size_t(i)] = v;
            }
        CWaveFile writer;
        writer.channelCount = 2;
        writer.sampleRate = kRate;
        writer.bitsReal = writer.bitsPhysical = 16;
        writer.blockAlign = 4;
        const double* p[2] = {values[0].data(), values[1].data()};
        CError* error = writer.create(CString(wave.c_str()));
        if (!error) error = writer.writeFrames(p, kFrames);
        if (!error) error = writer.finalize();
        CError::destroy(error);
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, kRate);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        if (FLAC__stream_encoder_init_file(encoder, flac.c_str(), nullptr, nullptr) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            FLAC__stream_encoder_process_interleaved(encoder, codes.data(), kFrames);
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
    }
    ~BenchSoundFiles() {
        unlink(wave.c_str());
        unlink(flac.c_str());
        rmdir(folder.c_str());
    }
};

const BenchSoundFiles& soundFiles() {
    static BenchSoundFiles files;
    return files;
}

// args: block size, overlap in percent, 1 for FLAC.
void BM_SoundFileSpectrumMinute(benchmark::State& state) {
    const BenchSoundFiles& files = soundFiles();
    CSoundFileAnalysis analysis;
    analysis.analysisType = 2;
    analysis.blockSize = int32_t(state.range(0));
    analysis.overlap = double(state.range(1)) / 100.0;
    const bool flac = state.range(2) != 0;
    for (auto _ : state) {
        CAudioVizDataSpectrum out;
        bool completed = false;
        CError* error = nullptr;
        if (flac) {
            CFLACReader reader;
            error = reader.openFLAC(CString(files.flac.c_str()));
            if (!error) error = analysis.run(reader, nullptr, out, completed);
        } else {
            CWaveFile reader;
            error = reader.open(CString(files.wave.c_str()));
            if (!error) error = analysis.run(reader, nullptr, out, completed);
        }
        if (error || !completed) {
            CError::destroy(error);
            state.SkipWithError("analysis failed");
            return;
        }
        benchmark::DoNotOptimize(out.values.data());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_kB"] = double(usage.ru_maxrss);
    state.SetLabel(flac ? "FLAC" : "WAVE");
}
BENCHMARK(BM_SoundFileSpectrumMinute)
    ->ArgNames({"N", "overlap%", "flac"})
    ->Args({2048, 50, 0})
    ->Args({2048, 50, 1})
    ->Args({2048, 95, 0})
    ->Args({65536, 50, 0})
    ->Args({65536, 95, 0})
    ->Args({65536, 95, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

} // namespace soundfilespectrumbench
