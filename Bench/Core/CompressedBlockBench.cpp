// Write and read throughput of the two compressed-block kinds on 1 MB of preset-like records and
// of noise. Reading the QPAC kind is timed both in place (embedded resources) and copied (files).
#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace compressedblockbench {

using namespace kel;

namespace {

// Packs and unpacks two fixed inputs through the stream classes. The inputs are built once and
// shared, and the benchmark argument picks one: 0 for the records, 1 for the noise. Write runs
// pack into a fresh buffer in each iteration, while read runs pack once before the loop and then
// unpack that same block repeatedly. A read passes the same tag that the block was written with.
// Any error aborts the program, so a reported figure comes only from calls that succeeded.
constexpr int32_t kBlockBytes = 1 << 20;
// Serves twice: as the first field of each generated record and as the tag of the compressed block
// around them.
constexpr uint32_t kTag = 0x73727061; // 'aprs'

// Records shaped like stored presets: a tag, a parameter index, a value from a short list of
// typical settings (now and then an arbitrary one) and a parameter name.
CByteBuffer presetLike() {
    static const char* const kNames[] = {"Band 1 Gain", "Band 2 Freq", "Band 3 Q", "Threshold",
                                         "Ratio",       "Attack",      "Release",  "Output Gain"};
    static const double kValues[] = {0.0, 1.0, 0.5, -6.0, 440.0, 1000.0, 0.707, 2.0};
    std::mt19937 rng(1);
    CWriteSeqBuffer out;
    // A record takes 20 bytes plus a name of 5 to 11, so the last one can run past the limit by up
    // to 30 bytes.
    while (out.getSize() < kBlockBytes) {
        const uint32_t index = rng() % 64;
        double value = kValues[rng() % 8];
        // About one value in eight becomes an arbitrary fraction, which keeps the data from being
        // purely a repetition of the eight listed values.
        if (rng() % 8 == 0) value = double(rng()) / 977.0;
        out.write(&kTag, 4);
        out.write(&index, 4);
        out.write(&value, 8);
        const char* name = kNames[rng() % 8];
        const int32_t length = int32_t(std::strlen(name));
        out.write(&length, 4);
        out.write(name, length);
    }
    CByteBuffer all, data;
    out.moveTo(all);
    data.allocate(kBlockBytes);
    // Copies exactly the block size and so cuts the last record where needed; both inputs then
    // have the same length and their rates can be compared.
    std::memcpy(data.data(), all.data(), size_t(kBlockBytes));
    return data;
}

CByteBuffer noise() {
    std::mt19937 rng(2);
    CByteBuffer data;
    data.allocate(kBlockBytes);
    // Uses the top byte of each 32-bit draw, one draw per output byte.
    for (int32_t i = 0; i < kBlockBytes; ++i) data.data()[i] = uint8_t(rng() >> 24);
    return data;
}

const CByteBuffer& source(int64_t kind) {
    // Function-local statics are built on the first call and kept, so every benchmark works on
    // identical bytes.
    static const CByteBuffer preset = presetLike();
    static const CByteBuffer random = noise();
    return kind == 0 ? preset : random;
}

CByteBuffer block(int64_t kind, bool qpac) {
    CWriteSeqBuffer out;
    CError* error =
        qpac ? out.writeCompressedDataQPAC(source(kind), kTag) : out.writeCompressedData(source(kind), kTag);
    // A non-null error means there is no block to measure, so the run ends here.
    if (error) std::abort();
    CByteBuffer result;
    out.moveTo(result);
    return result;
}

void labelFor(benchmark::State& state, const CByteBuffer& packed) {
    // Counts the unpacked size for writing and reading alike, so the two directions can be
    // compared directly; the packed size appears only in the label.
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
    state.SetLabel(std::string(state.range(0) == 0 ? "preset-like" : "noise") + ", packed " +
                   std::to_string(packed.size()) + " bytes");
}

void BM_ZlibBlockWrite(benchmark::State& state) {
    for (auto _ : state) {
        CWriteSeqBuffer out;
        if (out.writeCompressedData(source(state.range(0)), kTag)) std::abort();
        benchmark::DoNotOptimize(out.getSize());
    }
    // The buffers of the loop are gone by now, so the block is packed once more, after the timing
    // has ended, just to report its size.
    labelFor(state, block(state.range(0), false));
}

void BM_ZlibBlockRead(benchmark::State& state) {
    const CByteBuffer packed = block(state.range(0), false);
    // One target serves all iterations, so every read after the first goes into a buffer that
    // already holds an earlier result.
    CByteBuffer target;
    for (auto _ : state) {
        CMemoryReader in(packed.data(), packed.size());
        if (in.readCompressedData(target, kTag)) std::abort();
        benchmark::DoNotOptimize(target.data());
    }
    labelFor(state, packed);
}

void BM_QpacBlockWrite(benchmark::State& state) {
    for (auto _ : state) {
        CWriteSeqBuffer out;
        if (out.writeCompressedDataQPAC(source(state.range(0)), kTag)) std::abort();
        benchmark::DoNotOptimize(out.getSize());
    }
    labelFor(state, block(state.range(0), true));
}

void BM_QpacBlockReadInPlace(benchmark::State& state) {
    const CByteBuffer packed = block(state.range(0), true);
    CByteBuffer target;
    for (auto _ : state) {
        // Takes the same arguments as the copying variant below, so the difference between the two
        // results comes from the reader class.
        CMemoryReaderStatic in(packed.data(), packed.size());
        if (in.readCompressedDataQPAC(target, kTag)) std::abort();
        benchmark::DoNotOptimize(target.data());
    }
    labelFor(state, packed);
}

void BM_QpacBlockReadCopied(benchmark::State& state) {
    const CByteBuffer packed = block(state.range(0), true);
    CByteBuffer target;
    for (auto _ : state) {
        CMemoryReader in(packed.data(), packed.size());
        if (in.readCompressedDataQPAC(target, kTag)) std::abort();
        benchmark::DoNotOptimize(target.data());
    }
    labelFor(state, packed);
}

} // namespace

BENCHMARK(BM_ZlibBlockWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBlockRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpacBlockWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpacBlockReadInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpacBlockReadCopied)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace compressedblockbench
