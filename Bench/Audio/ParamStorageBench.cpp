// The audio thread's side of a parameter write: applying an update record to a storage, for the
// cases the hand-over meets (a band value rewritten, a whole group replaced, a text label), and
// reading an update record from a channel message.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace paramstoragebench {

using namespace kel;

namespace {

// The record borrows the vector's memory through a raw pointer, so the vector must stay alive and
// must not be resized until the record has been applied or saved.
CAudioParamUpdate realUpdate(int32_t group, int32_t first, const std::vector<double>& values, bool replace) {
    CAudioParamUpdate u;
    u.group = group;
    u.firstElement = first;
    u.elementCount = int32_t(values.size());
    u.replace = replace;
    u.values = values.data();
    return u;
}

// Eight groups of 32 bands, as the equaliser's band parameters hold them.
void prepareBands(CAudioParamStorage& s) {
    const std::vector<double> row(32, 1000.0);
    // The format group is written first, then groups 1 to 7 get the same 32-value row, so the
    // timed writes find the storage already filled.
    s.applyUpdate(realUpdate(CAudioParamUpdate::kFormatGroup, 0, row, true));
    for (int32_t g = 1; g < 8; ++g) s.applyUpdate(realUpdate(g, 0, row, true));
}

void BM_ApplyOneBandValue(benchmark::State& state) {
    CAudioParamStorage s;
    prepareBands(s);
    std::vector<double> value = {440.0};
    int32_t band = 0;
    for (auto _ : state) {
        value[0] += 1.0;
        // Both indices come from one counter, and 8 divides 32, so a group meets only every eighth
        // band: count 13 writes group 5, band 13, and count 37 writes group 5, band 5. The 32
        // pairs then repeat.
        s.applyUpdate(realUpdate(band & 7, band & 31, value, false));
        ++band;
        benchmark::DoNotOptimize(s.groupValues(0));
    }
}
BENCHMARK(BM_ApplyOneBandValue);

void BM_ApplyWholeGroup(benchmark::State& state) {
    CAudioParamStorage s;
    prepareBands(s);
    const std::vector<double> values(size_t(state.range(0)), 2000.0);
    for (auto _ : state) {
        s.applyUpdate(realUpdate(3, 0, values, true));
        benchmark::DoNotOptimize(s.groupValues(3));
    }
}
// The prepared groups hold 32 values, so 32 replaces like with like, while 8 sends a shorter row.
BENCHMARK(BM_ApplyWholeGroup)->Arg(8)->Arg(32);

void BM_ApplyTextElement(benchmark::State& state) {
    CAudioParamStorage s;
    s.setFormat(1, CAudioParamStorage::kDataString, true, false);
    CAudioParamData items;
    // The text stays in items and the record's value is only its numeric id, so both id and items
    // must outlive the loop.
    const double id = items.addString(CString("Channel label"));
    CAudioParamUpdate u;
    u.elementCount = 1;
    u.dataType = CAudioParamStorage::kDataString;
    u.isSingleGroup = true;
    u.values = &id;
    u.items = &items;
    for (auto _ : state) {
        u.firstElement = int32_t(state.iterations() & 15);
        s.applyUpdate(u);
    }
}
BENCHMARK(BM_ApplyTextElement);

void BM_LoadUpdateRecord(benchmark::State& state) {
    const std::vector<double> values(32, 1000.0);
    CWriteSeqBuffer out;
    CError::destroy(CAudioParamUpdate::save(realUpdate(2, 0, values, true), out));
    // The saved record is copied once, untimed, into one contiguous block, which the reader takes
    // as pointer and length.
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate u;
    for (auto _ : state) {
        // A new reader per pass starts again at the first byte; its construction is part of the
        // measured time.
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        CError::destroy(CAudioParamUpdate::load(buffer, in, u, nullptr));
        benchmark::DoNotOptimize(u.values);
    }
}
BENCHMARK(BM_LoadUpdateRecord);

} // namespace

} // namespace paramstoragebench
