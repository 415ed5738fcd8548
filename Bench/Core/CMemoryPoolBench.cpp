#include "Core/Base/CMemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace cmemorypoolbench {

using kel::CMemoryPool;

namespace {

template <class Alloc, class Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
    const size_t n = size_t(state.range(0));
    std::vector<void*> live(64);
    for (auto _ : state) {
        for (auto& p : live) p = alloc(n);
        benchmark::DoNotOptimize(live.data());
        for (auto* p : live) release(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(live.size()));
}

void BM_PoolAllocFree(benchmark::State& state) {
    churn(
        state, [](size_t n) { return CMemoryPool::alloc(n); }, [](void* p) { CMemoryPool::free(p); });
}
void BM_MallocFree(benchmark::State& state) {
    churn(
        state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

} // namespace

BENCHMARK(BM_PoolAllocFree)->Arg(16)->Arg(256)->Arg(4080)->Arg(8192)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4080)->Arg(8192)->ThreadRange(1, 8)->UseRealTime();

} // namespace cmemorypoolbench
