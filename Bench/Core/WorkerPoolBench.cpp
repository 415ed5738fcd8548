// Cost of dispatching one batch of small jobs to the worker pool: making the pool, binding a job
// to each parked thread, triggering them, waiting for all and handing the threads back. The
// threads are made by the first batch and reused by every later one, as in the editor's paint
// stages.
#include "Core/Threads/CPersistentThread.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Threads/CWorkerThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace workerpoolbench {

using namespace kel;

namespace {

// A job of about a hundred additions.
class SmallJob : public CWorkerThread {
public:
    explicit SmallJob(std::atomic<uint64_t>& sink) : m_sink(sink) {}
    CError* run() override {
        uint64_t sum = 0;
        for (uint64_t i = 0; i < 100; ++i) sum += i * i;
        benchmark::DoNotOptimize(sum);
        m_sink.fetch_add(sum, std::memory_order_relaxed);
        return nullptr;
    }

private:
    std::atomic<uint64_t>& m_sink;
};

void runBatch(int jobs, std::atomic<uint64_t>& sink) {
    CWorkerThreadPool pool;
    for (int i = 0; i < jobs; ++i) {
        if (pool.addThread(new SmallJob(sink))) std::abort();
    }
    for (CPersistentThread* thread : pool.getThreads()) thread->trigger();
    if (pool.waitAll(true)) std::abort();
}

void BM_WorkerPoolBatch(benchmark::State& state) {
    const int jobs = int(state.range(0));
    std::atomic<uint64_t> sink{0};
    runBatch(jobs, sink); // makes the threads
    for (auto _ : state) runBatch(jobs, sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * jobs);
    state.counters["jobs"] = jobs;
    CWorkerThreadPool::releaseIdleThreads();
}

} // namespace

BENCHMARK(BM_WorkerPoolBatch)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace workerpoolbench
