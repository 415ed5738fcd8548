// The framework's map against std::map for the key kinds the system uses most: integers and
// attribute names.
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace cmapbench {

using namespace kel;

namespace {

// Times the same work on CMap and std::map in matching pairs, so each CMap figure has a std::map
// figure to read it against; erasing alone is timed for CMap only. Keys come from generators with
// fixed seeds and are made before the timed loop, so both maps receive the same sequence in the
// same order. Insert runs build and destroy a fresh map in each iteration, with both inside the
// timing. Find runs fill one map beforehand and then cycle through the inserted keys, so every
// lookup is a hit.
std::vector<int32_t> randomKeys(int n) {
    std::mt19937 rng(42);
    std::vector<int32_t> keys(static_cast<size_t>(n));
    // The cast maps the generator's 32-bit unsigned range onto the signed one, so about half of
    // the keys are negative.
    for (auto& k : keys) k = int32_t(rng());
    return keys;
}

// Names run from 16 to 20 characters and share the first nine, so telling two of them apart means
// looking past "ui-param-".
std::vector<std::string> attributeNames(int n) {
    std::vector<std::string> names;
    std::mt19937 rng(7);
    // Repeats are expected: 10,000 draws from 100,000 numbers give about 9,500 different names, so
    // a filled map holds fewer entries than there were inserts.
    for (int i = 0; i < n; ++i) names.push_back("ui-param-" + std::to_string(rng() % 100000) + "-value");
    return names;
}

void BM_CMapIntInsert(benchmark::State& state) {
    const auto keys = randomKeys(int(state.range(0)));
    for (auto _ : state) {
        CMap<int32_t, int32_t> map;
        for (int32_t k : keys) map.findOrInsert(k)->value = k;
        // Handing the count to the benchmark library keeps the compiler from dropping the inserts
        // as unused work.
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CMapIntInsert)->Arg(64)->Arg(10000);

void BM_StdMapIntInsert(benchmark::State& state) {
    const auto keys = randomKeys(int(state.range(0)));
    for (auto _ : state) {
        std::map<int32_t, int32_t> map;
        for (int32_t k : keys) map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapIntInsert)->Arg(64)->Arg(10000);

void BM_CMapIntFind(benchmark::State& state) {
    const auto keys = randomKeys(int(state.range(0)));
    CMap<int32_t, int32_t> map;
    for (int32_t k : keys) map.findOrInsert(k)->value = k;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        // Wraps back to the first key after the last, for example 63 to 0 with 64 keys. The
        // division is part of the timed loop in both find variants, so it adds equally to each.
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_CMapIntFind)->Arg(64)->Arg(10000);

void BM_StdMapIntFind(benchmark::State& state) {
    const auto keys = randomKeys(int(state.range(0)));
    std::map<int32_t, int32_t> map;
    for (int32_t k : keys) map[k] = k;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdMapIntFind)->Arg(64)->Arg(10000);

void BM_CMapTextInsert(benchmark::State& state) {
    const auto names = attributeNames(int(state.range(0)));
    for (auto _ : state) {
        CMap<CString, int32_t> map;
        for (const auto& n : names) map.findOrInsertCStr(n.c_str())->value = 1;
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CMapTextInsert)->Arg(64)->Arg(10000);

void BM_StdMapTextInsert(benchmark::State& state) {
    const auto names = attributeNames(int(state.range(0)));
    for (auto _ : state) {
        std::map<std::string, int32_t> map;
        for (const auto& n : names) map[n] = 1;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapTextInsert)->Arg(64)->Arg(10000);

void BM_CMapTextFind(benchmark::State& state) {
    const auto names = attributeNames(int(state.range(0)));
    CMap<CString, int32_t> map;
    // The CString keys are made ahead of the loop, so the loop times the lookup and not the
    // conversion from C text.
    std::vector<CString> keys;
    for (const auto& n : names) {
        map.findOrInsertCStr(n.c_str());
        keys.emplace_back(n.c_str());
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_CMapTextFind)->Arg(64)->Arg(10000);

void BM_StdMapTextFind(benchmark::State& state) {
    const auto names = attributeNames(int(state.range(0)));
    std::map<std::string, int32_t> map;
    for (const auto& n : names) map[n] = 1;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_StdMapTextFind)->Arg(64)->Arg(10000);

void BM_CMapIntErase(benchmark::State& state) {
    const auto keys = randomKeys(int(state.range(0)));
    for (auto _ : state) {
        // Filling is kept out of the timing, because each iteration needs a full map again after
        // the previous one removed its keys. The map's destructor still runs inside the timing.
        state.PauseTiming();
        CMap<int32_t, int32_t> map;
        for (int32_t k : keys) map.findOrInsert(k);
        state.ResumeTiming();
        for (int32_t k : keys) map.remove(k);
        benchmark::DoNotOptimize(map.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CMapIntErase)->Arg(10000);

} // namespace

} // namespace cmapbench
