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

// Growing a class ahead (headroom: chunks made, their pages resident, no block written), then
// taking every block as the audio thread would once its free list is empty: the refills carve a
// page's worth of blocks at a time. Timed separately, per block, on a record of its own; the
// chunks go back to the general allocator outside the timing.
void BM_PoolGrowThenTakeEveryBlock(benchmark::State& state) {
    const size_t blockSize = size_t(state.range(0));
    const bool take = state.range(1) != 0;
    constexpr uint64_t kBlocks = 20000;
    std::vector<void*> taken;
    taken.reserve(kBlocks + 1024);
    for (auto _ : state) {
        CMemoryPool::CSizeClass record;
        CMemoryPool::initSizeClass(record, blockSize, CMemoryPool::sizeClassOf(blockSize));
        const auto grow = [&record] {
            uint64_t made = 0;
            while (made < kBlocks) {
                const uint64_t count = record.blocksPerNextChunk;
                if (!CMemoryPool::addChunk(record)) break;
                made += count;
            }
            return made;
        };
        if (take) state.PauseTiming();
        const uint64_t made = grow();
        if (take) {
            taken.clear();
            state.ResumeTiming();
            while (taken.size() < made) {
                void* block = record.freeList.pop();
                if (!block) block = CMemoryPool::refill(record);
                if (!block) break;
                taken.push_back(block);
            }
            benchmark::DoNotOptimize(taken.data());
        }
        state.PauseTiming();
        CMemoryPool::freeChunks(record);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
}

} // namespace

BENCHMARK(BM_PoolGrowThenTakeEveryBlock)
    ->ArgNames({"bytes", "take"})
    ->ArgsProduct({{16, 256, 4080}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolAllocFree)->Arg(16)->Arg(256)->Arg(4080)->Arg(8192)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4080)->Arg(8192)->ThreadRange(1, 8)->UseRealTime();

} // namespace cmemorypoolbench
