// QPAC throughput on 1 MB of preset-like records (structured, repetitive) and of noise.
// Bytes processed are counted on the uncompressed side for both directions.
#include "Core/Streams/CQPAC.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qpacbench {

using kel::CQPAC;

namespace {

// Calls the codec directly on memory buffers, without the block format or the streams around it.
// Both inputs have exactly this size and are built once, on first use. Encoding is timed into a
// buffer sized by the codec's own bound; decoding packs once before the loop and times only the
// unpacking. Each direction checks its result after the loop and reports an error instead of a
// figure if the check fails.
constexpr size_t kSize = 1 << 20;

std::vector<uint8_t> presetLike() {
    static const char* const kNames[] = {"Band 1 Gain", "Band 2 Gain", "Band 3 Freq", "Band 4 Q",
                                         "Threshold",   "Ratio",       "Attack",      "Release"};
    static const double kValues[] = {0.0, 0.5, 1.0, 0.25, 440.0, 1000.0, -6.0, 2.0};
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    uint32_t index = 0;
    while (out.size() < kSize) {
        // The last tag character cycles through '0' to '3'. As 96 is a multiple of 4, an id always
        // comes with the same tag: record 97 gets "prm1" and id 1.
        const uint8_t tag[4] = {'p', 'r', 'm', uint8_t('0' + index % 4)};
        out.insert(out.end(), tag, tag + 4);
        const uint32_t id = index++ % 96;
        // Writes the id with the lowest byte first, whatever the machine's own byte order; id 95
        // becomes 5F 00 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id >> (8 * i)));
        double value = kValues[rng() % 8];
        if (rng() % 8 == 0) value = double(rng()) / 1000.0;
        uint8_t raw[8];
        std::memcpy(raw, &value, 8);
        out.insert(out.end(), raw, raw + 8);
        const std::string name = kNames[rng() % 8];
        // One byte is enough for the length, since the longest name has 11 characters.
        out.push_back(uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    // Cuts the last record, which may have run up to 27 bytes past the limit.
    out.resize(kSize);
    return out;
}

std::vector<uint8_t> noise() {
    std::mt19937 rng(2);
    std::vector<uint8_t> out(kSize);
    for (auto& b : out) b = uint8_t(rng() >> 24);
    return out;
}

const std::vector<uint8_t>& input(int which) {
    static const std::vector<uint8_t> preset = presetLike();
    static const std::vector<uint8_t> random = noise();
    return which == 0 ? preset : random;
}

void QpacEncode(benchmark::State& state, int which) {
    const auto& in = input(which);
    // Sized for the worst case, which matters for noise because it offers the codec nothing to
    // shorten.
    std::vector<uint8_t> packed(size_t(CQPAC::compressBound(int32_t(in.size()))));
    int32_t m = 0;
    for (auto _ : state) {
        m = CQPAC::encode(in.data(), int32_t(in.size()), packed.data(), int32_t(packed.size()));
        benchmark::DoNotOptimize(m);
    }
    if (m <= 0) state.SkipWithError("encode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    // Packed size over original size, so smaller is better.
    state.counters["ratio"] = double(m) / double(in.size());
}

void QpacDecode(benchmark::State& state, int which) {
    const auto& in = input(which);
    std::vector<uint8_t> packed(size_t(CQPAC::compressBound(int32_t(in.size()))));
    // Packed once, outside the timing; only the first m bytes of the buffer hold data, so m and
    // not the buffer size goes to the decoder.
    const int32_t m = CQPAC::encode(in.data(), int32_t(in.size()), packed.data(), int32_t(packed.size()));
    std::vector<uint8_t> out(in.size());
    int32_t r = 0;
    for (auto _ : state) {
        r = CQPAC::decode(packed.data(), m, out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(r);
        // Makes the compiler treat the output buffer as read, so the decoded bytes really have to
        // be written in every iteration.
        benchmark::ClobberMemory();
    }
    // Compares the length and then every byte, after the loop, so checking does not add to the
    // time.
    if (r != int32_t(in.size()) || out != in) state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

BENCHMARK_CAPTURE(QpacEncode, preset, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QpacEncode, noise, 1)->Unit(benchmark::kMillisecond);
// Decoding is reported in microseconds and encoding in milliseconds, so mind the unit when
// comparing the two.
BENCHMARK_CAPTURE(QpacDecode, preset, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QpacDecode, noise, 1)->Unit(benchmark::kMicrosecond);

} // namespace qpacbench
