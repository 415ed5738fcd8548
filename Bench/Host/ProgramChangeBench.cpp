// What one render call costs while a program change or a state restore is taken up, timed from
// outside through the built library's entry points as a host's audio thread sees it: an instance
// rendering blocks of 32 or 64 frames at 48 kHz, a change made on the main thread's side (between
// two calls, as a host's user does it), then the calls of the next 100 ms timed one by one. For
// each change the costliest of those calls counts; a round makes every change once:
// - Default: a stereo instance stepped through every factory program in turn (program change),
//   or given the saved state of each factory program in turn (state restore).
// - Eight groups: an 8-channel instance whose state has eight channel groups of 32 bands each
//   (every band of every group in use): each factory program selected from that state (the
//   program change takes it all down), or that state restored over each factory program (the
//   restore builds it all up).
// Reported: the benchmark's time is the mean over the changes of their costliest call;
// "median_us" and "worst_us" are the median and the worst of those per-change costliest calls;
// "worst_of_block" is the worst against the block's duration; "steady_us" is the median call of
// steady rendering of the first program, for comparison. The same from the render thread's own
// processor time in each call ("median_cpu_us", "worst_cpu_us"), which a preemption does not
// lengthen: on a busy machine those tell the plug-in's own cost. Pin the program to one core
// (taskset -c N): a call that the system preempts or moves is timed with the wait in it.
// Target: the worst call of a change at most a quarter of a 32-frame block (167 us).
#include "Fakes/CHostedPlugin.h"
#include "HostInstance.h"
#include "HostState.h"
#include "Platform/AAXHostInterfaces.h"
#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PROGRAM_CHANGE_BENCH_CALLGRIND 1
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace programchangebench {

namespace {

using namespace kel;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr uint32_t kStereo = 0x00010002;
constexpr uint32_t kEightChannels = 0x000C0008; // 7.1
constexpr int32_t kMaxFrames = 64;
// Calls timed after each change: 100 ms of audio, well past the output's dip and fade-in.
constexpr double kTimedSeconds = 0.1;

// The library loaded once for the whole program, with a settings folder of its own.
class CLibrary {
public:
    CLibrary() {
        setenv("XDG_CONFIG_HOME", m_folder.file("config").c_str(), 1);
        setenv("HALMIRA_CACHE_DIR", m_folder.file("cache").c_str(), 1);
        unsetenv("HALMIRA_LOG_FILE");
        m_ok = plugin.load(CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH), message);
    }
    bool ok() const { return m_ok; }
    CHostedPlugin plugin;
    std::string message;

private:
    test::CTempFolder m_folder{"program-change-bench"};
    bool m_ok = false;
};

CLibrary& library() {
    static CLibrary lib;
    return lib;
}

bool selectProgram(AAX_IACFEffectParameters_V3* params, int32_t index) {
    return params->onHostNotification(kAAX_NotifySelectProgram, &index, sizeof index) == kAAX_Success;
}

int32_t programCount(AAX_IACFEffectParameters_V3* params) {
    int32_t n = 0;
    while (n < 1024 && selectProgram(params, n)) ++n;
    return n;
}

// The calling thread's processor time so far, in microseconds.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// The page faults the calling thread took so far that needed no disk.
long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The state with eight groups of 32 bands, written by the factory bank's tool at build time.
std::vector<uint8_t> eightGroupState() {
    std::ifstream in(HALMIRA_EIGHT_GROUP_STATE, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One instance and its render calls, driven from the benchmark's thread: the calls as the host's
// audio thread, the changes and the main loop's turns between them as its main thread.
class CSession {
public:
    CSession(uint32_t stemFormat, int32_t frames)
        : instance(library().plugin.effect(), stemFormat, float(kRate)), m_frames(frames),
          m_channels(int32_t(stemFormat & 0xFFFF)) {
        m_proc = renderProcFor(library().plugin.effect(), stemFormat);
        m_in.assign(size_t(m_channels) * kMaxFrames, 0.0f);
        m_out.assign(size_t(m_channels) * kMaxFrames, 0.0f);
        for (int32_t c = 0; c < m_channels; ++c) {
            m_inPtr.push_back(m_in.data() + size_t(c) * kMaxFrames);
            m_outPtr.push_back(m_out.data() + size_t(c) * kMaxFrames);
        }
        m_context.inputs = m_inPtr.data();
        m_context.outputs = m_outPtr.data();
        m_context.bufferLength = &m_length;
        m_context.privateData = &instance.slot;
    }
    bool ok() const { return instance.ok() && m_proc; }
    AAX_IACFEffectParameters_V3* params() const { return instance.params; }

    // One call, timed: wall-clock microseconds, and the thread's processor time in cpuMicros.
    double call(double& cpuMicros) {
        for (int32_t i = 0; i < m_frames; ++i, ++m_frame) {
            const double t = double(m_frame) / kRate;
            // A tone and a little noise: every band has something to work on.
            m_noise = m_noise * 1664525u + 1013904223u;
            const float v = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                  0.05 * (double(m_noise >> 8) / double(1u << 24) - 0.5));
            for (int32_t c = 0; c < m_channels; ++c) m_inPtr[size_t(c)][i] = v;
        }
        m_length = m_frames;
        AAX_AlgorithmContext* batch[] = {&m_context};
        const long faultsStart = threadMinorFaults();
        const double cpuStart = threadCpuMicros();
        const Clock::time_point start = Clock::now();
        m_proc(batch, batch + 1);
        const Clock::time_point end = Clock::now();
        cpuMicros = threadCpuMicros() - cpuStart;
        lastFaults = threadMinorFaults() - faultsStart;
        benchmark::DoNotOptimize(m_out.data());
        return std::chrono::duration<double, std::micro>(end - start).count();
    }
    // The costliest call of the next seconds of audio, the main loop turned every few calls as a
    // host's idle time does (untimed).
    // worstCpu: the most processor time one of them took.
    // allCpu: each call's processor time. profiledCall: the index of a call whose cost alone a
    // profiler run under callgrind collects (-1: none).
    double worstOver(double seconds, std::vector<double>* all = nullptr, double* worstCpu = nullptr,
                     std::vector<double>* allCpu = nullptr, int32_t profiledCall = -1) {
        const int32_t calls = int32_t(std::ceil(seconds * kRate / double(m_frames)));
        double worst = 0.0;
        for (int32_t i = 0; i < calls; ++i) {
            double cpu = 0.0;
#ifdef PROGRAM_CHANGE_BENCH_CALLGRIND
            if (i == profiledCall) CALLGRIND_TOGGLE_COLLECT;
#endif
            const double micros = call(cpu);
#ifdef PROGRAM_CHANGE_BENCH_CALLGRIND
            if (i == profiledCall) CALLGRIND_TOGGLE_COLLECT;
#else
            (void)profiledCall;
#endif
            if (allCpu) allCpu->push_back(cpu);
            if (faultLog) faultLog->push_back(double(lastFaults));
            worst = std::max(worst, micros);
            if (worstCpu) *worstCpu = std::max(*worstCpu, cpu);
            if (all) all->push_back(micros);
            if (i % 16 == 15) library().plugin.pump();
        }
        return worst;
    }
    double blockMicros() const {
        return double(m_frames) * 1e6 / kRate;
    }
    // The page faults the last call took (memory the system had to map in during it).
    long lastFaults = 0;
    // Where worstOver notes each call's page faults, when set.
    std::vector<double>* faultLog = nullptr;

    CHostedInstance instance;

private:
    AAX_RenderProc m_proc = nullptr;
    int32_t m_frames;
    int32_t m_channels;
    int32_t m_length = 0;
    int64_t m_frame = 0;
    uint32_t m_noise = 1;
    std::vector<float> m_in, m_out;
    std::vector<float*> m_inPtr, m_outPtr;
    AAX_AlgorithmContext m_context{};
};

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What both benchmarks share: an instance at the block size and state their arguments give
// (frames per call 32 or 64; state 0 the default, stereo, 1 eight groups of 32 bands on 8
// channels; change 0 a program change, 1 a state restore), the saved state of every factory
// program for the restores, and the change itself.
class CChangeRun {
public:
    explicit CChangeRun(const benchmark::State& state)
        : frames(int32_t(state.range(0))), eightGroups(state.range(1) != 0), restore(state.range(2) != 0) {}

    // Null when the instance is ready, else why not.
    const char* prepare() {
        // The instance is made only once the library is known to be loaded.
        if (!library().ok()) return library().message.c_str();
        session.emplace(eightGroups ? kEightChannels : kStereo, frames);
        if (!session->ok()) return "no instance";
        AAX_IACFEffectParameters_V3* params = session->params();
        programs = programCount(params);
        if (eightGroups) groups = eightGroupState();
        if (programs < 2 || (eightGroups && groups.empty())) return "no programs or no eight-group state";
        saved.resize(static_cast<size_t>(programs));
        for (int32_t p = 0; p < programs; ++p) {
            selectProgram(params, p);
            library().plugin.pump();
            if (!copyState(params, saved[size_t(p)])) return "a state could not be saved";
        }
        // The first program playing: the instance's first calls set it up (no change's), then
        // the steady calls for comparison.
        selectProgram(params, 0);
        library().plugin.pump();
        session->worstOver(0.2);
        session->worstOver(0.1, &steady);
        return nullptr;
    }

    // Makes change p, ready to be timed: with eight groups the instance first holds them (before a
    // program change) or holds program p (before a state restore), settled untimed. Null when the
    // plug-in took both, else why not.
    const char* change(int32_t p) {
        AAX_IACFEffectParameters_V3* params = session->params();
        if (eightGroups) {
            const bool ok = restore ? selectProgram(params, p) : applyState(params, groups);
            library().plugin.pump();
            session->worstOver(kTimedSeconds);
            if (!ok) return "the change before the timed one was refused";
        }
        const bool ok = !restore      ? selectProgram(params, p)
                        : eightGroups ? applyState(params, groups)
                                      : applyState(params, saved[size_t(p)]);
        library().plugin.pump();
        return ok ? nullptr : "a change was refused";
    }

    const int32_t frames;
    const bool eightGroups;
    const bool restore;
    std::optional<CSession> session;
    int32_t programs = 0;
    std::vector<uint8_t> groups;
    std::vector<std::vector<uint8_t>> saved;
    std::vector<double> steady; // the steady calls of the first program, timed
};

// Args: frames per call (32, 64); state (0: default, stereo; 1: eight groups of 32 bands,
// 8 channels); change (0: program change, 1: state restore).
void BM_ProgramChangeWorstCall(benchmark::State& state) {
    CChangeRun run(state);
    if (const char* why = run.prepare()) {
        state.SkipWithError(why);
        return;
    }
    CSession& session = *run.session;
    const int32_t programs = run.programs;
    const std::vector<double>& steady = run.steady;

    std::vector<double> worst, worstCpu; // per change
    for (auto _ : state) {
        double roundTotal = 0.0;
        int32_t changes = 0;
        for (int32_t p = 0; p < programs; ++p) {
            if (const char* why = run.change(p)) {
                state.SkipWithError(why);
                return;
            }
            double cpu = 0.0;
            const double w = session.worstOver(kTimedSeconds, nullptr, &cpu);
            worst.push_back(w);
            worstCpu.push_back(cpu);
            roundTotal += w;
            ++changes;
        }
        state.SetIterationTime(roundTotal * 1e-6 / double(changes));
    }
    if (worst.empty()) return;
    const double worstOfAll = *std::max_element(worst.begin(), worst.end());
    state.counters["median_us"] = medianOf(worst);
    state.counters["worst_us"] = worstOfAll;
    state.counters["worst_of_block"] = worstOfAll / session.blockMicros();
    state.counters["median_cpu_us"] = medianOf(worstCpu);
    state.counters["worst_cpu_us"] = *std::max_element(worstCpu.begin(), worstCpu.end());
    state.counters["steady_us"] = medianOf(steady);
    state.counters["changes"] = double(worst.size());
}
BENCHMARK(BM_ProgramChangeWorstCall)
    ->ArgNames({"frames", "groups8", "restore"})
    ->ArgsProduct({{32, 64}, {0, 1}, {0, 1}})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same changes repeated round after round, each call after a change timed by its place: the
// least time a call at one place of one change took over the rounds is the plug-in's own cost
// there, since a preemption or a stall of the machine seldom strikes the same call in every round.
// Reported: "costliest_us", the largest of those least times over every change and place, and
// "costliest_cpu_us" the same from the thread's processor time; "costliest_program" and
// "costliest_call" say where it is (the program's index; the call's index after the change, 0 the
// first); "median_us" is the median over the changes of their costliest such call; "steady_us"
// the least steady call, to turn a cost into a share of the steady work; "costliest_faults" the
// page faults that call took in every round (memory the system maps in anew each time).
// To profile that call alone under callgrind, set HALMIRA_BENCH_PROFILE="program:call" and run
// with --collect-atstart=no: only that call of the first round is collected.
void BM_ProgramChangeRepeatableCost(benchmark::State& state) {
    CChangeRun run(state);
    if (const char* why = run.prepare()) {
        state.SkipWithError(why);
        return;
    }
    CSession& session = *run.session;
    const int32_t programs = run.programs;
    const std::vector<double>& steady = run.steady;
    int32_t profiledProgram = -1, profiledCall = -1;
    if (const char* spec = std::getenv("HALMIRA_BENCH_PROFILE")) {
        if (std::sscanf(spec, "%d:%d", &profiledProgram, &profiledCall) != 2)
            profiledProgram = profiledCall = -1;
    }

    // Least time per change and call place, wall-clock and processor time.
    std::vector<std::vector<double>> least(static_cast<size_t>(programs)),
        leastCpu(static_cast<size_t>(programs)), leastFaults(static_cast<size_t>(programs));
    bool firstRound = true;
    for (auto _ : state) {
        double roundTotal = 0.0;
        for (int32_t p = 0; p < programs; ++p) {
            if (const char* why = run.change(p)) {
                state.SkipWithError(why);
                return;
            }
            std::vector<double> wall, cpu, faults;
            double worstCpu = 0.0;
            session.faultLog = &faults;
            const int32_t profiled = firstRound && p == profiledProgram ? profiledCall : -1;
            roundTotal += session.worstOver(kTimedSeconds, &wall, &worstCpu, &cpu, profiled);
            session.faultLog = nullptr;
            auto& l = least[size_t(p)];
            auto& lc = leastCpu[size_t(p)];
            auto& lf = leastFaults[size_t(p)];
            if (l.empty()) {
                l = wall;
                lc = cpu;
                lf = faults;
            } else {
                for (size_t i = 0; i < l.size() && i < wall.size(); ++i) {
                    l[i] = std::min(l[i], wall[i]);
                    lc[i] = std::min(lc[i], cpu[i]);
                    lf[i] = std::min(lf[i], faults[i]);
                }
            }
        }
        firstRound = false;
        state.SetIterationTime(roundTotal * 1e-6 / double(programs));
    }
    double costliest = 0.0, costliestCpu = 0.0;
    int32_t where = 0, whichCall = 0;
    std::vector<double> perChange;
    for (int32_t p = 0; p < programs; ++p) {
        const auto& l = least[size_t(p)];
        if (l.empty()) continue;
        const auto top = std::max_element(l.begin(), l.end());
        perChange.push_back(*top);
        if (*top > costliest) {
            costliest = *top;
            where = p;
            whichCall = int32_t(top - l.begin());
        }
        const auto& lc = leastCpu[size_t(p)];
        costliestCpu = std::max(costliestCpu, *std::max_element(lc.begin(), lc.end()));
    }
    state.counters["costliest_us"] = costliest;
    state.counters["costliest_cpu_us"] = costliestCpu;
    state.counters["costliest_program"] = where;
    state.counters["costliest_call"] = whichCall;
    // Page faults that call took in every round: memory mapped in afresh each time.
    state.counters["costliest_faults"] =
        leastFaults[size_t(where)].empty() ? 0.0 : leastFaults[size_t(where)][size_t(whichCall)];
    state.counters["costliest_of_block"] = costliest / session.blockMicros();
    state.counters["median_us"] = medianOf(perChange);
    state.counters["steady_us"] = steady.empty() ? 0.0 : *std::min_element(steady.begin(), steady.end());
}
BENCHMARK(BM_ProgramChangeRepeatableCost)
    ->ArgNames({"frames", "groups8", "restore"})
    ->ArgsProduct({{32, 64}, {0, 1}, {0, 1}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace programchangebench

#undef PROGRAM_CHANGE_BENCH_CALLGRIND
