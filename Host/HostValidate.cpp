// halmira-host validate [--strictness 1..10] [--seed N] [--report FILE] [--only N]
//
// Checks the plug-in library from outside, as the strictest hosts and validators do before a user
// sees it: it is loaded only through its entry points and driven only through the host interfaces
// (the stand-in host objects of Fakes/), and a fixed, numbered list of checks runs, each printing
// one line: "ok" with what was measured, or "FAIL" with what was seen and a one-line command that
// repeats that check alone. The run stops at the first broken check with status 1 (the checks
// after it are not run); status 2 is a usage error.
//
// Every render goes through a render thread of the harness that stays for the whole run. Around
// each render call it reads the thread's own counts of general-allocator requests, mutex calls and
// other waiting calls (Probe/RenderThreadProbe.h, which replaces those functions in this program,
// so that it sees into the loaded library), its voluntary and involuntary context switches (a
// voluntary one inside a call that made a waiting call, a mutex lock or an allocation means the
// call slept or waited; one without is the system's, see CRenderTarget::call) and the call's time; every
// output sample is checked to be finite. The strictness adds checks and repetitions (levelFor, kChecks); at
// 10 it runs 100 load and unload cycles, 32 instances, every component, rates 22,050 to 384,000 Hz and block
// sizes 1, 2, 31, 64, 511, 512, 4,096 and a random size per call.
#include "HostValidate.h"

#include "HostInstance.h"
#include "HostRepeatedChange.h"
#include "HostState.h"

#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"
#include "Fakes/CHostedPlugin.h"
#include "Probe/RenderThreadProbe.h"

#include "Core/Streams/CResourceMap.h"
#include "Platform/HostViewProbe.h"
#include "Platform/PlatformSurface.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

// The presets of ValidatePresets.txt as preset files, embedded at build time: "bands" (every band
// of the first channel group) and "groups" (left and right in groups of their own, every band).
extern const kel::CEmbeddedResource kValidatePresets[];

namespace {

using namespace kel;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kStereo = 0x00010002;
constexpr int32_t kMaxBlock = 4096;
constexpr int32_t kRandomBlock = 0; // a block plan of 0: a random size from 1 to kMaxBlock per call

// What a strictness level runs: the checks from minLevel on, and these amounts.
struct CLevel {
    int cycles;                  // load and unload cycles
    int instances;               // instances alive at once
    std::vector<double> rates;   // rates of the rate and block check
    std::vector<int32_t> blocks; // block sizes (kRandomBlock: random per call)
    bool everyComponent;         // every channel layout of the description, or stereo alone
    double seconds;              // seconds of audio in each free-running phase
    int editorCycles;            // editor opened and closed
    int timedCalls;              // render calls of the timing check
};

CLevel levelFor(int strictness) {
    CLevel l;
    l.cycles = strictness >= 10 ? 100 : 10 + strictness;
    l.instances = strictness >= 10 ? 32 : 2 + 2 * strictness;
    if (strictness >= 8)
        l.rates = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
    else if (strictness >= 4)
        l.rates = {22050, 44100, 48000, 96000, 192000, 384000};
    else
        l.rates = {44100, 48000};
    if (strictness >= 3)
        l.blocks = {1, 2, 31, 64, 511, 512, 4096, kRandomBlock};
    else
        l.blocks = {1, 64, 512, kRandomBlock};
    l.everyComponent = strictness >= 6;
    l.seconds = strictness >= 10 ? 4.0 : 0.5 + 0.25 * strictness;
    l.editorCycles = strictness >= 10 ? 8 : 1 + strictness / 3;
    l.timedCalls = strictness >= 10 ? 6000 : 200 * strictness; // at 10.7 ms a call
    return l;
}

// A small seeded generator (splitmix64): the same seed gives the same run.
struct CRandom {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); }
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }
};

// --- What the render thread is doing and what it saw ---------------------------------------------

// What the other threads are doing while a call renders, so that a slow call names its company.
enum class Activity : uint8_t { kSteady, kAutomation, kProgram, kStateSave, kStateRestore, kEditor, kSwitch };
std::atomic<Activity> g_activity{Activity::kSteady};
// The change that a check making the same changes round after round is at (its index over the
// whole run), -1 outside them.
std::atomic<int32_t> g_change{-1};
// For the checks' own tests: microseconds that the next render call spends busy inside its timed
// span, as if the machine had taken the processor away without the thread seeing it.
std::atomic<int32_t> g_spinMicros{0};
// Under a sanitizer: the render calls of the whole run that slept inside its runtime alone.
std::atomic<uint64_t> g_runtimeWaitCalls{0};

const char* activityName(Activity a) {
    switch (a) {
    case Activity::kSteady:
        return "steady rendering";
    case Activity::kAutomation:
        return "host automation";
    case Activity::kProgram:
        return "a program change";
    case Activity::kStateSave:
        return "a state save";
    case Activity::kStateRestore:
        return "a state restore";
    case Activity::kEditor:
        return "the editor's work";
    case Activity::kSwitch:
        return "a setting switch";
    }
    return "?";
}

// One render call as measured.
struct CCall {
    float micros;
    float cpuMicros; // the render thread's own processor time in the call
    int32_t frames;
    Activity activity;
    int32_t change; // g_change when the call began
    bool blocked;   // a voluntary context switch inside the call: it slept or waited
    bool preempted; // the system took the processor away (an involuntary switch, or held off)
    bool first;     // the instance's first call
};

// What the render thread saw over a run of calls, the first call of each instance (its
// configuration) excepted from the allocation and mutex counts.
struct CRenderStats {
    uint64_t calls = 0;
    int64_t frames = 0;
    int64_t nonFinite = 0;
    uint64_t allocations = 0, mutexLocks = 0, mutexTries = 0;
    uint64_t blockedCalls = 0;
    uint64_t pagedCalls = 0; // calls that waited for a page-in (not counted as blocked)
    Activity blockedDuring = Activity::kSteady;
    Activity allocatedDuring = Activity::kSteady; // the company of the first call that allocated
    // The longest run of frames that came out as exact silence while the input played (a filter
    // stuck on a non-finite value is silenced by the plug-in's last guard), and whether such a
    // run counts as a fault (not where a host parameter may turn the output off).
    int64_t longestSilence = 0;
    int64_t silenceLimit = INT64_MAX;
    std::vector<CCall> timed; // room reserved before the run; calls past it are not timed

    // The faults this run shows, as a sentence, or empty.
    std::string faults() const {
        std::string out;
        const auto add = [&out](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
        if (nonFinite) add(std::to_string(nonFinite) + " non-finite output sample(s)");
        if (allocations)
            add(std::to_string(allocations) + " allocation(s) on the render thread (first during " +
                activityName(allocatedDuring) + ")");
        if (mutexLocks) add(std::to_string(mutexLocks) + " waiting mutex lock(s) on the render thread");
        if (longestSilence >= silenceLimit)
            add(std::to_string(longestSilence) + " frames of silence while the input played");
        if (blockedCalls)
            add(std::to_string(blockedCalls) + " render call(s) slept or waited (during " +
                activityName(blockedDuring) + ")");
        return out;
    }
};

// The calling thread's processor time so far, in microseconds.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

int32_t channelsOf(uint32_t stemFormat) {
    return int32_t(stemFormat & 0xFFFF);
}

// The signals fed to an instance, continuous from call to call.
enum class Signal { kMusic, kSine, kSilence, kFullScaleNoise, kDenormal, kNaN, kInf, kImpulse };

const char* signalName(Signal s) {
    switch (s) {
    case Signal::kMusic:
        return "music";
    case Signal::kSine:
        return "sine";
    case Signal::kSilence:
        return "silence";
    case Signal::kFullScaleNoise:
        return "full-scale noise";
    case Signal::kDenormal:
        return "denormal levels";
    case Signal::kNaN:
        return "NaN";
    case Signal::kInf:
        return "Inf";
    case Signal::kImpulse:
        return "impulse";
    }
    return "?";
}

// One instance rendered by the render thread: its process procedure, the buffers of the largest
// block and what it saw. Everything the calls need is made here, on the main thread.
class CRenderTarget {
public:
    CRenderTarget(AAX_RenderProc proc, void* const* slot, int32_t channels, double rate, uint64_t seed)
        : m_proc(proc), m_channels(channels), m_rate(rate), m_random{seed} {
        m_in.assign(size_t(channels) * kMaxBlock, 0.0f);
        m_out.assign(size_t(channels) * kMaxBlock, 0.0f);
        for (int32_t c = 0; c < channels; ++c) {
            m_inPtr.push_back(m_in.data() + size_t(c) * kMaxBlock);
            m_outPtr.push_back(m_out.data() + size_t(c) * kMaxBlock);
        }
        m_context.inputs = m_inPtr.data();
        m_context.outputs = m_outPtr.data();
        m_context.bufferLength = &m_length;
        m_context.privateData = const_cast<void**>(slot);
        stats.timed.reserve(1 << 16);
        stats.silenceLimit = int64_t(rate / 10.0);
    }

    // What the next calls feed; the impulse comes at the first frame after this. [main thread]
    void feed(Signal signal) {
        m_signal = signal;
        m_impulseDone = false;
    }
    // Keeps the left output of the next frames (at most capacity of them). [main thread]
    void capture(size_t capacity) {
        captured.clear();
        captured.reserve(capacity);
    }

    // One render call of frames (1 to kMaxBlock), measured. [the render thread]
    void call(int32_t frames) {
        fill(frames);
        m_length = frames;
        AAX_AlgorithmContext* batch[] = {&m_context};
        // A lateness asked for belongs to the call that begins after it: the change it was asked in
        // is seen with it.
        const int32_t spin = g_spinMicros.exchange(0, std::memory_order_acquire);
        const Activity activity = g_activity.load(std::memory_order_relaxed);
        const int32_t change = g_change.load(std::memory_order_relaxed);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const bool first = stats.calls == 0;
        const probe::CThreadCounts counts = probe::threadCounts();
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuMicros();
        probe::watchThread(!first);
        m_proc(batch, batch + 1);
        if (spin > 0) {
            const Clock::time_point until = Clock::now() + std::chrono::microseconds(spin);
            while (Clock::now() < until) {
            }
        }
        probe::watchThread(false);
        const double cpuEnd = threadCpuMicros();
        const Clock::time_point end = Clock::now();
        const probe::CThreadCounts made = probe::threadCounts() - counts;
        getrusage(RUSAGE_THREAD, &after);
        // A page brought in from the disk (the system evicted a page of the library or of a
        // buffer under memory pressure) also sleeps the thread; that wait is the system's, as a
        // preemption is, and a host sees it whatever the plug-in does.
        const bool paged = after.ru_majflt != before.ru_majflt;
        const bool switched = after.ru_nvcsw != before.ru_nvcsw && !paged;
        // A call that slept counts as blocked when it made a waiting call, a mutex lock or an
        // allocation of its own, which the probe sees however the library makes them (the C
        // library's entries, a raw futex). A sleep without any of these is the system's: on a busy
        // machine a page fault waits for the memory map's lock that another thread of the process
        // holds while it is preempted, and under a sanitizer the runtime's own locks sleep. Those
        // are counted apart and shown, as a host sees them whatever the plug-in does. Without the
        // probe every sleep counts.
        const bool ownCall = made.waits || made.mutexLocks || made.allocations;
        const bool blocked = switched && (!probe::isMutexCounted() || ownCall);
        if (switched && !blocked && !first) g_runtimeWaitCalls.fetch_add(1, std::memory_order_relaxed);
        if (paged && !first) ++stats.pagedCalls;
        if (!first) {
            if (made.allocations && !stats.allocations) stats.allocatedDuring = activity;
            stats.allocations += made.allocations;
            stats.mutexLocks += made.mutexLocks;
            stats.mutexTries += made.mutexTries;
        }
        if (blocked && !first) {
            if (stats.blockedCalls == 0) stats.blockedDuring = activity;
            ++stats.blockedCalls;
        }
        // The system also holds a thread off the processor without a switch the thread sees (the
        // machine's virtual processor itself descheduled): a call that spent most of its time off
        // the processor and did not sleep of its own was held off, as a preempted one was.
        const float micros = std::chrono::duration<float, std::micro>(end - start).count();
        const float cpuMicros = float(cpuEnd - cpuStart);
        // A lateness asked for stands for a gap the thread cannot see: whatever the system did
        // meanwhile, the call is not the system's.
        const bool heldOff =
            spin == 0 && (after.ru_nivcsw != before.ru_nivcsw || (!blocked && 2.0f * cpuMicros < micros));
        if (stats.timed.size() < stats.timed.capacity())
            stats.timed.push_back({micros, cpuMicros, frames, activity, change, blocked, heldOff, first});
        ++stats.calls;
        stats.frames += frames;
        for (int32_t i = 0; i < frames; ++i) {
            bool silent = true, playing = false;
            for (int32_t c = 0; c < m_channels; ++c) {
                const float y = m_outPtr[size_t(c)][i];
                if (!std::isfinite(y)) ++stats.nonFinite;
                silent = silent && y == 0.0f;
                playing =
                    playing || !(std::fabs(m_inPtr[size_t(c)][i]) < 1e-20f); // denormal levels are silence
            }
            m_silence = silent && (playing || m_silence > 0) ? m_silence + 1 : 0;
            stats.longestSilence = std::max(stats.longestSilence, m_silence);
        }
        for (int32_t i = 0; i < frames && captured.size() < captured.capacity(); ++i)
            captured.push_back(m_outPtr[0][i]);
    }
    // Calls until frames are rendered, in blocks of the plan (kRandomBlock: random sizes).
    // [the render thread]
    void render(int64_t frames, int32_t block) {
        while (frames > 0) {
            int32_t n = block == kRandomBlock ? int32_t(1 + m_random.below(kMaxBlock)) : block;
            n = int32_t(std::min<int64_t>(n, frames));
            call(n);
            frames -= n;
        }
    }
    double rate() const { return m_rate; }

    CRenderStats stats;
    std::vector<float> captured;

private:
    void fill(int32_t frames) {
        for (int32_t i = 0; i < frames; ++i, ++m_frame) {
            const double t = double(m_frame) / m_rate;
            float v = 0.0f;
            switch (m_signal) {
            case Signal::kMusic:
                v = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                          0.1 * (2.0 * m_random.unit() - 1.0));
                break;
            case Signal::kSine:
                v = float(0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * t));
                break;
            case Signal::kSilence:
                v = 0.0f;
                break;
            case Signal::kFullScaleNoise:
                v = float(2.0 * m_random.unit() - 1.0);
                break;
            case Signal::kDenormal:
                v = (m_frame & 1 ? 1.0e-39f : -1.0e-39f) * float(1 + (m_frame % 7));
                break;
            case Signal::kNaN:
                v = m_frame % 37 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
                break;
            case Signal::kInf:
                v = m_frame % 41 == 0 ? (m_frame & 1 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                                      : 0.25f;
                break;
            case Signal::kImpulse:
                v = m_impulseDone ? 0.0f : 1.0f;
                m_impulseDone = true;
                break;
            }
            for (int32_t c = 0; c < m_channels; ++c) m_inPtr[size_t(c)][i] = v;
        }
    }

    AAX_RenderProc m_proc;
    int32_t m_channels;
    double m_rate;
    CRandom m_random;
    Signal m_signal = Signal::kMusic;
    bool m_impulseDone = false;
    int64_t m_frame = 0;
    int64_t m_silence = 0; // frames of silent output since the input last played into it
    int32_t m_length = 0;
    std::vector<float> m_in, m_out;
    std::vector<float*> m_inPtr, m_outPtr;
    AAX_AlgorithmContext m_context{};
};

// The host's real-time thread: one thread for the whole run, so that what a thread sets up on
// its first call is behind it. Jobs are handed over and waited for on an atomic (a futex), so that
// the hand-over takes no mutex the probe would count, and neither side burns a processor while it
// waits: a validate run beside other processes (the test suite's) would otherwise take their time.
class CRenderThread {
public:
    // Named, so that a profile of the run tells its waits from the other threads' (see
    // scripts/render-waits).
    CRenderThread() : m_thread([this] { run(); }) {
        pthread_setname_np(m_thread.native_handle(), "validate-render");
    }
    ~CRenderThread() {
        m_quit = true;
        m_pending.store(true, std::memory_order_release);
        m_pending.notify_one();
        m_thread.join();
    }
    // Starts job on the render thread; wait() for it before the next. [main thread]
    void post(std::function<void()> job) {
        m_job = std::move(job);
        m_pending.store(true, std::memory_order_release);
        m_pending.notify_one();
    }
    void wait() {
        while (m_pending.load(std::memory_order_acquire)) m_pending.wait(true, std::memory_order_acquire);
    }
    void call(std::function<void()> job) {
        post(std::move(job));
        wait();
    }
    // Renders target until stop() (a free-running render beside the other threads). [main thread]
    void start(CRenderTarget& target, int32_t block) {
        m_stop = false;
        post([this, &target, block] {
            while (!m_stop.load(std::memory_order_acquire))
                target.render(block == kRandomBlock ? kMaxBlock : block, block);
        });
    }
    void stop() {
        m_stop = true;
        wait();
    }

private:
    void run() {
        for (;;) {
            m_pending.wait(false, std::memory_order_acquire);
            if (m_quit) return;
            m_job();
            m_pending.store(false, std::memory_order_release);
            m_pending.notify_one();
        }
    }
    std::function<void()> m_job;
    std::atomic<bool> m_pending{false}, m_quit{false}, m_stop{false};
    std::thread m_thread;
};

// --- The host's side ---------------------------------------------------------------------------

std::string textOf(AAX_IACFEffectParameters_V3* params, const std::string& id, double normalized) {
    CFakeHostString text;
    params->hostParamTextFromValue(id.c_str(), normalized, &text, 32);
    return text.Get();
}

// Sets a host parameter by its text, as a host's automation does; false when the text is refused.
bool setByText(AAX_IACFEffectParameters_V3* params, const std::string& id, const std::string& text) {
    double normalized = 0.0;
    if (params->hostParamValueFromText(id.c_str(), &normalized, CFakeHostString(text.c_str())) !=
        kAAX_Success)
        return false;
    return params->acceptHostParamValue(id.c_str(), normalized, 0) == kAAX_Success;
}

int32_t programCount(AAX_IACFEffectParameters_V3* params) {
    int32_t n = 0;
    for (; n < 1024; ++n) {
        // A host probes the bank by selecting; the plug-in answers "no such parameter" past its end.
        if (params->onHostNotification(kAAX_NotifySelectProgram, &n, sizeof n) == kAAX_NoSuchParameter) break;
    }
    return n;
}

bool selectProgram(AAX_IACFEffectParameters_V3* params, int32_t index) {
    return params->onHostNotification(kAAX_NotifySelectProgram, &index, sizeof index) == kAAX_Success;
}

int threadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

double rms(const std::vector<float>& y, size_t from, size_t to) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; i < std::min(to, y.size()); ++i, ++n) sum += double(y[i]) * double(y[i]);
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

std::string layoutName(uint32_t stemFormat) {
    char name[32];
    std::snprintf(name, sizeof name, "layout 0x%08X", stemFormat);
    return name;
}

std::string fmt(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0,
                double e = 0.0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d, e);
    return line;
}

// --- The checks --------------------------------------------------------------------------------

struct CResult {
    bool ok = true;
    std::string seen; // what was measured (ok) or what was wrong (FAIL)
};

CResult failed(const std::string& seen) {
    return {false, seen};
}

struct CValidation {
    int strictness;
    uint64_t seed;
    CLevel level;
    std::string pluginPath;
    CRenderThread renderThread;
    CHostedPlugin* library = nullptr; // loaded for the checks after the first
};

// A fresh stereo instance of the library at rate, with its render target. [main thread]
struct CTargetInstance {
    CTargetInstance(CValidation& v, uint32_t stemFormat, double rate, uint64_t salt)
        : instance(v.library->effect(), stemFormat, float(rate)) {
        const AAX_RenderProc proc = renderProcFor(v.library->effect(), stemFormat);
        if (instance.ok() && proc)
            target = std::make_unique<CRenderTarget>(proc, &instance.slot, channelsOf(stemFormat), rate,
                                                     v.seed ^ salt);
    }
    bool ok() const { return target != nullptr; }
    CHostedInstance instance;
    std::unique_ptr<CRenderTarget> target;
};

// 1. Load and unload: every cycle gives back the library, its threads and its memory.
CResult checkLoadUnload(CValidation& v) {
    const int threadsBefore = threadCount();
    int64_t leastGrowth = INT64_MAX;
    for (int cycle = 0; cycle < v.level.cycles; ++cycle) {
        const size_t heapBefore = mallinfo2().uordblks;
        {
            CHostedPlugin library;
            std::string message;
            if (!library.load(v.pluginPath, message))
                return failed("cycle " + std::to_string(cycle) + ": " + message);
            {
                CHostedInstance instance(library.effect(), kStereo, 48000.0f);
                const AAX_RenderProc proc = renderProcFor(library.effect(), kStereo);
                if (!instance.ok() || !proc)
                    return failed("cycle " + std::to_string(cycle) + ": no instance was made");
                CRenderTarget target(proc, &instance.slot, 2, 48000.0, v.seed);
                v.renderThread.call([&] { target.render(4096, 512); });
                if (!target.stats.faults().empty()) return failed(target.stats.faults());
                library.pump();
            }
            library.pump();
            if (library.liveObjects() != 0)
                return failed("cycle " + std::to_string(cycle) + ": " +
                              std::to_string(library.liveObjects()) +
                              " object(s) of the plug-in outlived their release");
            library.unload();
        }
        if (void* probe = dlopen(v.pluginPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(probe);
            return failed("cycle " + std::to_string(cycle) + ": the library stayed mapped after its unload");
        }
        if (threadCount() != threadsBefore)
            return failed("cycle " + std::to_string(cycle) + ": " +
                          std::to_string(threadCount() - threadsBefore) +
                          " thread(s) more than before the load");
        leastGrowth = std::min(leastGrowth, int64_t(mallinfo2().uordblks) - int64_t(heapBefore));
    }
#if !defined(HALMIRA_SANITIZED)
    // The loader's and the C library's caches settle over the first cycles and now and then
    // later, so one cycle may grow; a block left at every unload makes every cycle grow.
    if (v.level.cycles >= 5 && leastGrowth > 0)
        return failed("every cycle left at least " + std::to_string(leastGrowth) + " bytes of heap behind");
#endif
    return {true, std::to_string(v.level.cycles) + " cycles, threads and heap back"};
}

// 2. Many instances alive at once, each rendering, then all released.
CResult checkInstances(CValidation& v) {
    std::vector<std::unique_ptr<CTargetInstance>> all;
    for (int i = 0; i < v.level.instances; ++i) {
        all.push_back(std::make_unique<CTargetInstance>(v, kStereo, 48000.0, uint64_t(i)));
        if (!all.back()->ok()) return failed("instance " + std::to_string(i) + " was not made");
    }
    for (int round = 0; round < 4; ++round)
        for (auto& one : all) {
            v.renderThread.call([&] { one->target->render(512, 512); });
            if (!one->target->stats.faults().empty()) return failed(one->target->stats.faults());
        }
    all.clear();
    v.library->pump();
    if (v.library->liveObjects() != 0)
        return failed(std::to_string(v.library->liveObjects()) + " object(s) outlived their release");
    return {true, std::to_string(v.level.instances) + " instances"};
}

// 3. Every rate and block size (and, at the higher levels, every component of the description).
CResult checkRatesAndBlocks(CValidation& v) {
    std::vector<uint32_t> formats{kStereo};
    if (v.level.everyComponent) {
        formats.clear();
        for (const auto& component : v.library->effect().components) {
            const auto in = component.processProperties.find(51);
            if (in != component.processProperties.end()) formats.push_back(uint32_t(in->second));
        }
    }
    int runs = 0;
    // One instance per layout and rate renders every block plan in turn, as a host changes its
    // buffer size without making the instance again.
    const auto one = [&](uint32_t format, double rate, const std::vector<int32_t>& blocks) -> CResult {
        CTargetInstance t(v, format, rate, uint64_t(rate) + format);
        if (!t.ok()) return failed("no instance of " + layoutName(format) + fmt(" at %.0f Hz", rate));
        selectProgram(t.instance.params, 1);
        v.library->pump();
        for (const int32_t block : blocks) {
            const int64_t frames =
                std::max<int64_t>(int64_t(0.05 * rate), 16 * int64_t(block == kRandomBlock ? 2048 : block));
            v.renderThread.call([&] { t.target->render(frames, block); });
            v.library->pump();
            ++runs;
            if (!t.target->stats.faults().empty())
                return failed(layoutName(format) + fmt(" at %.0f Hz, block ", rate) +
                              (block == kRandomBlock ? "random" : std::to_string(block)) + ": " +
                              t.target->stats.faults());
        }
        return {};
    };
    for (const double rate : v.level.rates)
        if (CResult r = one(kStereo, rate, v.level.blocks); !r.ok) return r;
    for (const uint32_t format : formats)
        if (format != kStereo)
            if (CResult r = one(format, 48000.0, {512, kRandomBlock}); !r.ok) return r;
    return {true, std::to_string(runs) + " runs: " + std::to_string(formats.size()) + " layout(s), " +
                      std::to_string(v.level.rates.size()) + " rates, " +
                      std::to_string(v.level.blocks.size()) + " block plans"};
}

// 4. Hostile input: silence, full-scale noise, denormal levels, NaN and Inf; the output stays
// finite and comes back to the level it had once music plays again.
CResult checkHostileInput(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 4);
    if (!t.ok()) return failed("no instance");
    selectProgram(t.instance.params, 1);
    v.library->pump();
    CRenderTarget& r = *t.target;
    const int64_t second = 48000;
    r.feed(Signal::kMusic);
    r.capture(size_t(second));
    v.renderThread.call([&] { r.render(second, 512); });
    const double reference = rms(r.captured, size_t(second / 2), size_t(second));
    for (const Signal s :
         {Signal::kSilence, Signal::kFullScaleNoise, Signal::kDenormal, Signal::kNaN, Signal::kInf}) {
        r.feed(s);
        v.renderThread.call([&] { r.render(second / 4, kRandomBlock); });
        if (!r.stats.faults().empty())
            return failed(std::string("while fed ") + signalName(s) + ": " + r.stats.faults());
        r.feed(Signal::kMusic);
        r.capture(size_t(second));
        v.renderThread.call([&] { r.render(second, 512); });
        if (!r.stats.faults().empty())
            return failed(std::string("after ") + signalName(s) + ": " + r.stats.faults());
        const double level = rms(r.captured, size_t(second / 2), size_t(second));
        if (!(level > reference * 0.5 && level < reference * 2.0))
            return failed(std::string("after ") + signalName(s) +
                          fmt(" the output did not recover: RMS %.3g against %.3g before", level, reference));
    }
    return {true, fmt("recovered after each, music RMS %.3g", reference)};
}

// 5. Offline and real-time modes, back and forth.
CResult checkOfflineMode(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 5);
    if (!t.ok()) return failed("no instance");
    selectProgram(t.instance.params, 1);
    for (int round = 0; round < 2; ++round) {
        t.instance.params->onHostNotification(kAAX_NotifyEnterOffline, nullptr, 0);
        v.library->pump();
        v.renderThread.call([&] { t.target->render(48000, 4096); });
        t.instance.params->onHostNotification(kAAX_NotifyLeaveOffline, nullptr, 0);
        v.library->pump();
        v.renderThread.call([&] { t.target->render(48000, 512); });
        if (!t.target->stats.faults().empty()) return failed(t.target->stats.faults());
    }
    return {true, "offline and real-time, twice"};
}

// Automates every host parameter from a thread of its own at random times, with values
// (extremes included) and texts, until stop.
class CAutomationThread {
public:
    // textsOnly: every change goes through the text of a random value, as a user types values the
    // plug-in shows.
    CAutomationThread(AAX_IACFEffectParameters_V3* params, uint64_t seed, bool textsOnly = false)
        : m_params(params), m_random{seed}, m_textsOnly(textsOnly) {
        for (const std::string& id : hostParameterIds(params))
            m_parameters.push_back({id, textOf(params, id, 0.0), textOf(params, id, 1.0)});
    }
    void start() {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    ~CAutomationThread() { stop(); }
    uint64_t changes = 0, refusedTexts = 0;
    std::string firstRefused;

private:
    struct Parameter {
        std::string id, lowText, highText;
    };
    void run() {
        std::vector<size_t> order(m_parameters.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        while (!m_stop) {
            // Every parameter once per round, in a new order.
            for (size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[m_random.below(uint32_t(i))]);
            for (const size_t index : order) {
                if (m_stop) return;
                const Parameter& p = m_parameters[index];
                g_activity = Activity::kAutomation;
                if (m_textsOnly) {
                    const std::string text = textOf(m_params, p.id, m_random.unit());
                    if (!setByText(m_params, p.id, text) && refusedTexts++ == 0)
                        firstRefused = p.id + " \"" + text + "\"";
                    g_activity = Activity::kSteady;
                    ++changes;
                    std::this_thread::sleep_for(std::chrono::microseconds(m_random.below(400)));
                    continue;
                }
                switch (m_random.below(5)) {
                case 0:
                    m_params->acceptHostParamValue(p.id.c_str(), 0.0, 0);
                    break;
                case 1:
                    m_params->acceptHostParamValue(p.id.c_str(), 1.0, 0);
                    break;
                case 2:
                case 3: {
                    const std::string& text = m_random.below(2) ? p.lowText : p.highText;
                    if (!setByText(m_params, p.id, text)) {
                        if (refusedTexts++ == 0) firstRefused = p.id + " \"" + text + "\"";
                    }
                    break;
                }
                default:
                    m_params->acceptHostParamValue(p.id.c_str(), m_random.unit(), 0);
                    break;
                }
                g_activity = Activity::kSteady;
                ++changes;
                std::this_thread::sleep_for(std::chrono::microseconds(m_random.below(400)));
            }
        }
    }
    AAX_IACFEffectParameters_V3* m_params;
    CRandom m_random;
    bool m_textsOnly;
    std::vector<Parameter> m_parameters;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the main thread's share (a host's idle time) for seconds, with work between turns.
void mainThreadFor(CValidation& v, double seconds, const std::function<void()>& work = {}) {
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (work) work();
        v.library->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// 6. Every host parameter automated from a second thread while the render thread runs and the
// main thread changes programs.
CResult checkAutomation(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 6);
    if (!t.ok()) return failed("no instance");
    const int32_t programs = programCount(t.instance.params);
    t.target->stats.silenceLimit = INT64_MAX; // the output gain's lowest value is silence
    CAutomationThread automation(t.instance.params, v.seed ^ 6);
    CRandom random{v.seed ^ 66};
    v.renderThread.start(*t.target, kRandomBlock);
    automation.start();
    mainThreadFor(v, v.level.seconds, [&] {
        if (programs > 0 && random.below(50) == 0) {
            g_activity = Activity::kProgram;
            selectProgram(t.instance.params, int32_t(random.below(uint32_t(programs))));
            g_activity = Activity::kSteady;
        }
    });
    automation.stop();
    v.renderThread.stop();
    if (!t.target->stats.faults().empty()) return failed(t.target->stats.faults());
    // A text the plug-in shows for a value it has no name for (an enumeration's spare values)
    // cannot be typed back; that is reported, not failed.
    return {true, std::to_string(automation.changes) + " changes of " +
                      std::to_string(hostParameterIds(t.instance.params).size()) + " parameters, " +
                      std::to_string(programs) + " programs, " + std::to_string(t.target->stats.calls) +
                      " render calls" +
                      (automation.refusedTexts
                           ? ", " + std::to_string(automation.refusedTexts) +
                                 " shown text(s) not taken back, first " + automation.firstRefused
                           : std::string())};
}

// Every host parameter's value, for comparing two instances' settings.
std::vector<double> hostValues(AAX_IACFEffectParameters_V3* params) {
    std::vector<double> values;
    for (const std::string& id : hostParameterIds(params)) {
        double value = -1.0;
        params->hostParamCurrentValue(id.c_str(), &value);
        values.push_back(value);
    }
    return values;
}

std::string firstDifference(AAX_IACFEffectParameters_V3* params, const std::vector<double>& a,
                            const std::vector<double>& b) {
    const std::vector<std::string> ids = hostParameterIds(params);
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return ids[i] + fmt(" %.9g against %.9g", a[i], b[i]);
    return a.size() == b.size() ? std::string() : "a different number of parameters";
}

// A state's round trip, settled: every host parameter set through the text of a random value
// (the values a user can reach), the state saved, restored into the instance itself while it
// renders and into a fresh instance: both save the same bytes again and show every host
// parameter as before. Empty when it held.
std::string stateRoundTrip(CValidation& v, CTargetInstance& t, CRandom& random) {
    AAX_IACFEffectParameters_V3* params = t.instance.params;
    for (const std::string& id : hostParameterIds(params))
        setByText(params, id, textOf(params, id, random.unit()));
    v.library->pump();
    std::vector<uint8_t> saved, again, fresh;
    if (!copyState(params, saved)) return "the state could not be saved";
    const std::vector<double> values = hostValues(params);
    g_activity = Activity::kStateRestore;
    const bool restored = applyState(params, saved) && copyState(params, again);
    g_activity = Activity::kSteady;
    v.library->pump();
    if (!restored) return "the instance refused its own state";
    if (again != saved)
        return fmt("restoring its own state changed it: %.0f bytes against %.0f", double(again.size()),
                   double(saved.size()));
    if (const std::string d = firstDifference(params, hostValues(params), values); !d.empty())
        return "restoring its own state changed " + d;
    CTargetInstance other(v, kStereo, 48000.0, 77);
    if (!other.ok()) return "no second instance";
    if (!applyState(other.instance.params, saved) || !copyState(other.instance.params, fresh))
        return "a fresh instance refused the state";
    if (fresh != saved)
        return fmt("a fresh instance saves %.0f bytes, not the %.0f it was given", double(fresh.size()),
                   double(saved.size()));
    if (const std::string d = firstDifference(params, hostValues(other.instance.params), values); !d.empty())
        return "a fresh instance restored from the state differs: " + d;
    return {};
}

// 7. State: round trips while the instance renders, then saves and restores on a third thread
// while the render and automation threads run.
CResult checkState(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 7);
    if (!t.ok()) return failed("no instance");
    AAX_IACFEffectParameters_V3* params = t.instance.params;
    t.target->stats.silenceLimit = INT64_MAX; // the output gain's lowest value is silence
    CRandom random{v.seed ^ 7};
    v.renderThread.start(*t.target, kRandomBlock);
    for (int trip = 0; trip < 3; ++trip) {
        if (const std::string problem = stateRoundTrip(v, t, random); !problem.empty()) {
            v.renderThread.stop();
            return failed("round trip " + std::to_string(trip) + ": " + problem);
        }
    }
    CAutomationThread automation(params, v.seed ^ 7);
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, refused{0};
    automation.start();
    std::thread state([&] {
        std::vector<uint8_t> bytes;
        while (!stop) {
            g_activity = Activity::kStateSave;
            if (!copyState(params, bytes)) ++refused;
            g_activity = Activity::kStateRestore;
            if (!applyState(params, bytes)) ++refused;
            g_activity = Activity::kSteady;
            ++saves;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // The main thread stays out of the instance meanwhile: the state calls are the host's
    // main-thread work, here moved to a thread of their own.
    std::this_thread::sleep_for(std::chrono::duration<double>(v.level.seconds));
    stop = true;
    state.join();
    automation.stop();
    v.library->pump();
    v.renderThread.stop();
    if (refused)
        return failed(std::to_string(refused.load()) + " state save(s) or restore(s) refused mid-render");
    if (!t.target->stats.faults().empty()) return failed(t.target->stats.faults());
    return {true, "3 round trips identical, " + std::to_string(saves.load()) +
                      " saves and restores on a third thread mid-render"};
}

// 8. Bypass, program changes, the oversampling factor and every filter type switched while a
// sine plays: no sample step at a change is larger than the output's own steps before and after.
CResult checkSettingChanges(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 8);
    if (!t.ok()) return failed("no instance");
    AAX_IACFEffectParameters_V3* params = t.instance.params;
    const int32_t programs = programCount(params);
    selectProgram(params, std::min(1, programs - 1));
    CRenderTarget& r = *t.target;
    r.feed(Signal::kSine);
    const int64_t settle = 24000, window = 4800, around = 9600;
    r.capture(0);
    struct Change {
        std::string name;
        std::function<bool()> apply;
    };
    std::vector<Change> changes;
    for (const char* factor : {"2X", "4X", "8X", "Auto", "1X"})
        changes.push_back(
            {std::string("oversampling ") + factor, [=] { return setByText(params, "Oversmp", factor); }});
    changes.push_back({"bypass on", [=] {
                           return setByText(params, "MasterBypassID", textOf(params, "MasterBypassID", 1.0));
                       }});
    changes.push_back({"bypass off", [=] {
                           return setByText(params, "MasterBypassID", textOf(params, "MasterBypassID", 0.0));
                       }});
    for (int32_t p = 0; p < std::min(programs, v.strictness >= 6 ? programs : 4); ++p)
        changes.push_back({"program " + std::to_string(p), [=] { return selectProgram(params, p); }});
    int32_t modeSteps = 0;
    params->hostParamStepCount("1Mode3", &modeSteps);
    for (int32_t s = 0; s < modeSteps && v.strictness >= 3; ++s) {
        const double value = modeSteps > 1 ? double(s) / double(modeSteps - 1) : 0.0;
        changes.push_back({"band 3 type \"" + textOf(params, "1Mode3", value) + "\"",
                           [=] { return params->acceptHostParamValue("1Mode3", value, 0) == kAAX_Success; }});
    }
    double worstRatio = 0.0;
    for (const Change& change : changes) {
        r.capture(size_t(settle + window + around + settle + window));
        v.renderThread.call([&] { r.render(settle + window, 256); });
        g_activity = Activity::kSwitch;
        if (!change.apply()) return failed(change.name + ": refused");
        g_activity = Activity::kSteady;
        v.renderThread.call([&] { r.render(around + settle + window, 256); });
        v.library->pump();
        if (!r.stats.faults().empty()) return failed(change.name + ": " + r.stats.faults());
        // A sine's largest step is a fixed share of its amplitude, so each step is measured
        // against the output's level around it (its peak over two periods either side): a level
        // that moves smoothly keeps that share, a click exceeds it. The steady windows before and
        // after the change give the share the output has of its own.
        const std::vector<float>& y = r.captured;
        const size_t changeAt = size_t(settle + window);
        const auto shareIn = [&y](size_t from, size_t to) {
            double worst = 0.0;
            for (size_t i = std::max<size_t>(from, 1); i < std::min(to, y.size()); ++i) {
                double level = 0.0;
                for (size_t j = i > 480 ? i - 480 : 0; j < std::min(i + 480, y.size()); ++j)
                    level = std::max(level, std::fabs(double(y[j])));
                if (level > 1e-4) worst = std::max(worst, std::fabs(double(y[i]) - double(y[i - 1])) / level);
            }
            return worst;
        };
        const double own =
            std::max(shareIn(size_t(settle), changeAt), shareIn(y.size() - size_t(window), y.size()));
        const double atChange = shareIn(changeAt, changeAt + size_t(around));
        worstRatio = std::max(worstRatio, own > 0.0 ? atChange / own : 0.0);
        if (atChange > own * 1.05 + 1e-6)
            return failed(change.name +
                          fmt(": a step of %.4g of the level around it where the output's own steps "
                              "reach %.4g",
                              atChange, own));
    }
    return {true, std::to_string(changes.size()) +
                      fmt(" changes, largest step %.2f of the output's own", worstRatio)};
}

// 9. The latency the host is told equals the delay of an impulse, at every oversampling factor.
CResult checkLatency(CValidation& v) {
    std::string seen;
    for (const char* factor : {"1X", "2X", "4X", "8X", "Auto"}) {
        CTargetInstance t(v, kStereo, 48000.0, 9);
        if (!t.ok()) return failed("no instance");
        if (!setByText(t.instance.params, "Oversmp", factor))
            return failed(std::string("oversampling ") + factor + " refused");
        v.library->pump();
        CRenderTarget& r = *t.target;
        r.feed(Signal::kSilence);
        v.renderThread.call([&] { r.render(48000, 512); });
        v.library->pump();
        r.feed(Signal::kImpulse);
        r.capture(48000);
        v.renderThread.call([&] { r.render(48000, 512); });
        v.library->pump();
        size_t peak = 0;
        for (size_t i = 1; i < r.captured.size(); ++i)
            if (std::fabs(r.captured[i]) > std::fabs(r.captured[peak])) peak = i;
        const int32_t reported =
            t.instance.controller.latencies.empty() ? 0 : t.instance.controller.latencies.back();
        if (!r.stats.faults().empty()) return failed(std::string(factor) + ": " + r.stats.faults());
        // A linear-phase path delays the impulse as a whole: its response is symmetric about the
        // peak, and the host must be told that delay. A minimum-phase path (the half-band IIR
        // filters) has no pure delay to compensate: its response starts at once and rings after
        // the peak, and it reports none.
        bool symmetric = true;
        for (size_t k = 1; k <= 8 && k <= peak; ++k)
            if (std::fabs(r.captured[peak - k] - r.captured[peak + k]) > 0.05 * std::fabs(r.captured[peak]))
                symmetric = false;
        const int64_t expected = symmetric ? int64_t(peak) : 0;
        if (expected != reported)
            return failed(std::string(factor) + ": the host was told " + std::to_string(reported) +
                          " samples, the impulse came " + std::to_string(peak) + " samples late" +
                          (symmetric ? " (linear phase)" : " (minimum phase)"));
        seen += (seen.empty() ? "" : ", ") + std::string(factor) + " " + std::to_string(reported) +
                (symmetric ? "" : " (minimum phase, peak at " + std::to_string(peak) + ")");
    }
    return {true, seen};
}

// 10. The editor opened, scripted, resized and closed on the main thread while the render
// thread runs (headless: the library's own stand-in of the host's window).
CResult checkEditor(CValidation& v) {
    const AAX_RenderProc proc = renderProcFor(v.library->effect(), kStereo);
    for (int cycle = 0; cycle < v.level.editorCycles; ++cycle) {
        platform::CHostView hostView;
        hostView.standInHeadless = true;
        hostView.standInFrame = {100, 100, 790, 630};
        CFakeViewContainer container;
        container.nativeView = &hostView;
        void* slot = nullptr;
        std::unique_ptr<CRenderTarget> target;
        CHostedEditor editor;
        std::string message;
        bool rendering = false;
        // The instance renders before its editor opens, as on a host's playing track.
        const bool opened = editor.open(
            v.library->effect(), &container, message, [&](AAX_IACFEffectParameters_V3* params, std::string&) {
                params->fillInstanceData(kAAX_FieldPrivateData, &slot, sizeof slot);
                selectProgram(params, 1);
                target = std::make_unique<CRenderTarget>(proc, &slot, 2, 48000.0, v.seed ^ 10);
                v.renderThread.start(*target, 256);
                rendering = true;
                return true;
            });
        std::string failure;
        if (!opened) {
            failure = message;
        } else if (!hostView.probe) {
            failure = "the editor did not open in the view";
        } else {
            platform::CHostViewProbe& probe = *hostView.probe;
            g_activity = Activity::kEditor;
            probe.exposeAll();
            probe.runFor(0.25);
            std::string error;
            const std::string script = "move 300 200\npress left\nmove 320 180\nwait 0.05\nrelease left\n"
                                       "wheel 1\nmove 120 300\nwait 0.1\n";
            if (!probe.runScript(script, "/tmp", &error, {}))
                failure = "the script failed: " + error;
            else if (!probe.setLayoutSize(800 + 40 * cycle, 480 + 20 * cycle, &error))
                failure = "a resize was refused: " + error;
            else if (!probe.setVisualScale(cycle % 2 ? 1.0 : 1.5, &error))
                failure = "a scale change was refused: " + error;
            probe.runFor(0.25);
            g_activity = Activity::kSteady;
        }
        editor.closeView();
        v.library->pump();
        if (rendering) v.renderThread.stop();
        editor.close();
        v.library->pump();
        if (!failure.empty()) return failed("cycle " + std::to_string(cycle) + ": " + failure);
        if (target && !target->stats.faults().empty())
            return failed("cycle " + std::to_string(cycle) + ": " + target->stats.faults());
    }
    return {true, std::to_string(v.level.editorCycles) + " editor cycles"};
}

// 11. The render call's time: worst against median over a run in real time with program changes;
// a call that slept or waited fails, as does one that used more than its block's time without
// being preempted; the worst call is named with its cause.
CResult checkRenderTime(CValidation& v) {
    CTargetInstance t(v, kStereo, 48000.0, 11);
    if (!t.ok()) return failed("no instance");
    CRenderTarget& r = *t.target;
    r.stats.timed.reserve(size_t(v.level.timedCalls) + 1);
    const int32_t programs = programCount(t.instance.params);
    selectProgram(t.instance.params, 1);
    // In real time, as a host's audio thread: one call per block period; the main thread changes
    // the program now and then, as a user stepping through presets.
    std::atomic<bool> done{false};
    v.renderThread.post([&] {
        const auto period = std::chrono::microseconds(int64_t(512 * 1e6 / 48000.0));
        Clock::time_point due = Clock::now();
        for (int i = 0; i < v.level.timedCalls; ++i) {
            r.call(512);
            due += period;
            std::this_thread::sleep_until(due);
        }
        done = true;
    });
    CRandom random{v.seed ^ 11};
    for (int turn = 0; !done; ++turn) {
        if (programs > 1 && turn % 250 == 249) {
            // The change is taken up by the next render calls: they are its company too.
            g_activity = Activity::kProgram;
            selectProgram(t.instance.params, int32_t(random.below(uint32_t(std::min(programs, 4)))));
            v.library->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            g_activity = Activity::kSteady;
        }
        v.library->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    v.renderThread.wait();
    std::vector<float> times;
    const CCall* worst = nullptr;
    for (const CCall& c : r.stats.timed) {
        if (c.first) continue;
        times.push_back(c.micros);
        if (!worst || c.micros > worst->micros) worst = &c;
    }
    if (!worst) return failed("nothing was timed");
    std::vector<float> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    // Under a sanitizer the instrumented code runs several times slower than the build a host
    // loads (about ten times under the thread checker): the block's time is that much longer for
    // it. A call that slept or waited fails as anywhere else.
    const double budget = 512 * 1e6 / 48000.0 * (probe::runtimeHasOwnWaits() ? 10.0 : 1.0);
    const std::string cause = worst->blocked ? "the call slept or waited"
                              : worst->preempted
                                  ? "the system preempted the render thread"
                                  : std::string("computation during ") + activityName(worst->activity);
    const std::string spread =
        fmt("median %.1f us, 99%% %.1f us, worst %.1f us (%.1f us of it on the "
            "processor, %.1fx the median",
            median, p99, worst->micros, worst->cpuMicros, worst->micros / std::max(median, 1e-3)) +
        "; " + cause + ")";
    if (!r.stats.faults().empty()) return failed(r.stats.faults() + "; " + spread);
    if (!worst->preempted && worst->micros > budget)
        return failed(fmt("a call took %.0f us of its %.0f us block: ", worst->micros, budget) + spread);
    return {true, spread};
}

// The bytes of the embedded preset file name (empty when the build embedded none).
std::vector<uint8_t> validatePreset(const char* name) {
    for (const CEmbeddedResource* r = kValidatePresets; r->data; ++r) {
        if (std::strcmp(r->name, name) != 0) continue;
        const uint32_t length = uint32_t(r->data[0]) | uint32_t(r->data[1]) << 8 |
                                uint32_t(r->data[2]) << 16 | uint32_t(r->data[3]) << 24;
        return std::vector<uint8_t>(r->data + 4, r->data + 4 + length);
    }
    return {};
}

// The slowest render call of a run that the system did not preempt, or null.
const CCall* slowestOwnCall(const CRenderStats& stats) {
    const CCall* worst = nullptr;
    for (const CCall& c : stats.timed)
        if (!c.first && !c.preempted && (!worst || c.micros > worst->micros)) worst = &c;
    return worst;
}

// 12. A low-latency session: blocks of 32 and 64 frames at 48 kHz in real time while every program
// is selected in turn and states are restored mid-render (saved states of two programs, and the
// preset with every band of the group in use, which brings in 27 bands at once). No render call
// that the system did not preempt may take longer than its block lasts: a longer one is a late
// block, a dropout in the user's session. At strictness 10, run on a quiet machine, no change may
// cost more than half its block each time it is made (its slowest such call in every one of three
// rounds): a host runs a track's other plug-ins in the same block, and a plug-in that needs most
// of it at a change drops the session out as soon as the machine is busy. The ok line gives the
// worst call as a share of its block, the margin that is left.
CResult checkSmallBlockChanges(CValidation& v) {
    const std::vector<uint8_t> bands = validatePreset("bands");
    if (bands.empty()) return failed("the harness was built without its presets");
    const int rounds = v.strictness >= 10 ? 3 : 1;
    std::string seen;
    for (const int32_t block : {32, 64}) {
        CTargetInstance t(v, kStereo, 48000.0, 12 + uint64_t(block));
        if (!t.ok()) return failed("no instance");
        AAX_IACFEffectParameters_V3* params = t.instance.params;
        CRenderTarget& r = *t.target;
        r.stats.silenceLimit = INT64_MAX; // a program may turn a group's output down
        const int32_t programs = programCount(params);
        std::vector<uint8_t> first, last;
        selectProgram(params, std::max(0, programs - 1));
        v.library->pump();
        if (!copyState(params, last)) return failed("the state could not be saved");
        selectProgram(params, std::min(1, programs - 1));
        v.library->pump();
        if (!copyState(params, first)) return failed("the state could not be saved");
        // Playing before the session's changes: what an instance does once, when it starts,
        // is no change's.
        v.renderThread.call([&] { r.render(4800, block); });
        r.stats.timed.clear();
        // One call per block period, as a host's audio thread, from play until stop.
        std::atomic<bool> done{false};
        const auto play = [&] {
            done = false;
            v.renderThread.post([&] {
                const auto period = std::chrono::nanoseconds(int64_t(double(block) * 1e9 / 48000.0));
                Clock::time_point due = Clock::now();
                while (!done.load(std::memory_order_acquire)) {
                    r.call(block);
                    due += period;
                    const Clock::time_point now = Clock::now();
                    if (due < now) due = now; // a late call does not make the next ones hurry
                    std::this_thread::sleep_until(due);
                }
            });
        };
        const auto stop = [&] {
            done = true;
            v.renderThread.wait();
            v.library->pump();
        };
        // One round's changes: every program in turn, then saved states; the last leaves the
        // state the round began with (first), so that every round makes the same changes.
        struct CChange {
            Activity activity;
            std::function<bool()> apply;
            std::string name;
        };
        std::vector<CChange> round;
        for (int32_t p = 0; p < programs; ++p)
            round.push_back({Activity::kProgram, [&, p] { return selectProgram(params, p); },
                             "program " + std::to_string(p)});
        const std::vector<uint8_t>* const restores[] = {&last, &bands, &first, &bands, &last, &first};
        for (const std::vector<uint8_t>* bytes : restores)
            round.push_back({Activity::kStateRestore, [&, bytes] { return applyState(params, *bytes); },
                             "a saved state"});
        const CChange restoreFirst{Activity::kStateRestore, [&] { return applyState(params, first); },
                                   "a saved state"};
        const int32_t perRound = int32_t(round.size());
        // The main thread's turns: a change, then a while of playing with the host's idle calls;
        // the calls that begin meanwhile carry the change's index.
        // Under a sanitizer the instrumented code runs about ten times slower than the build a
        // host loads: the block's time is that much longer for it.
        const double budget = double(block) * 1e6 / 48000.0 * (probe::runtimeHasOwnWaits() ? 10.0 : 1.0);
        // HALMIRA_VALIDATE_SPIN="K:once" or "K:always" (tests of this check): the first call after
        // change K of a round (counted from 0) is late by three blocks, the first time it is made
        // or every time.
        int32_t spinChange = -1;
        bool spinAlways = false;
        if (const char* spin = std::getenv("HALMIRA_VALIDATE_SPIN")) {
            char how[8] = {};
            if (std::sscanf(spin, "%d:%7s", &spinChange, how) != 2) spinChange = -1;
            spinAlways = std::strcmp(how, "always") == 0;
        }
        const auto make = [&](const CChange& c, int32_t index) {
            g_change = index;
            g_activity = c.activity;
            if (index >= 0 && index % perRound == spinChange && (spinAlways || index < perRound))
                g_spinMicros = int32_t(3.0 * budget);
            const bool ok = c.apply();
            mainThreadFor(v, 0.06);
            g_activity = Activity::kSteady;
            mainThreadFor(v, 0.02);
            g_change = -1;
            return ok;
        };
        int changes = 0;
        std::string refused;
        play();
        mainThreadFor(v, 0.1);
        for (int n = 0; n < rounds && refused.empty(); ++n)
            for (const CChange& c : round)
                if (refused.empty() && !make(c, changes++)) refused = c.name;
        stop();
        const std::string at = std::to_string(block) + "-frame blocks: ";
        if (!refused.empty()) return failed(at + refused + " was refused");
        if (!r.stats.faults().empty()) return failed(at + r.stats.faults());
        const CCall* worst = slowestOwnCall(r.stats);
        if (!worst) return failed(at + "nothing was timed");
        seen += (seen.empty() ? "" : ", ") + std::to_string(block) +
                fmt(" frames: worst call %.0f of %.0f us (%.2f of the block)", worst->micros, budget,
                    worst->micros / budget);
        if (v.strictness >= 10) {
            // Half a block is asked of what a change costs each time it is made. This machine's
            // processor can be taken away without the render thread seeing it (a virtual
            // processor descheduled: the thread's own processor time runs on), and such a gap
            // strikes one call of one round; a change's own cost comes back in every round.
            std::vector<CChangeCallTime> own;
            std::vector<const CCall*> ownCalls;
            for (const CCall& c : r.stats.timed)
                if (!c.first && !c.preempted) {
                    own.push_back({c.change, c.micros});
                    ownCalls.push_back(&c);
                }
            const CRepeatedChangeCost costliest = costliestRepeatedChange(own, perRound, rounds);
            if (costliest.change >= 0 && costliest.micros > budget * 0.5)
                return failed(
                    at +
                    fmt("the slowest call of change %d took at least %.0f us of its %.0f us block in "
                        "each of %d rounds (%.2f of it, more than the half strictness 10 "
                        "allows) during ",
                        costliest.change + 1, costliest.micros, budget, rounds, costliest.micros / budget) +
                    activityName(ownCalls[costliest.call]->activity));
            seen += fmt(", costliest change %.0f us in every round (%.2f)", costliest.micros,
                        costliest.micros / budget);
        }
        if (worst->micros > budget) {
            // Late blocks. One during a change is checked by making that change again, twice if
            // need be, from the state it was made from: a late block of the plug-in's own work
            // comes back, one that the machine made by taking the processor away unseen does not.
            const std::string lateLine =
                fmt("a call took %.0f us of its %.0f us block (%.2f of it, more than the "
                    "whole block) during ",
                    worst->micros, budget, worst->micros / budget) +
                activityName(worst->activity);
            const CCall late = *worst;
            std::vector<int32_t> lateChanges;
            for (const CCall& c : r.stats.timed) {
                if (c.first || c.preempted || c.micros <= budget) continue;
                if (c.change < 0) return failed(at + lateLine);
                const int32_t k = c.change % perRound;
                if (std::find(lateChanges.begin(), lateChanges.end(), k) == lateChanges.end())
                    lateChanges.push_back(k);
            }
            // More than a few is no gap of the machine's.
            if (lateChanges.size() > 3) return failed(at + lateLine);
            for (const int32_t k : lateChanges) {
                float again = 0.0f;
                for (int attempt = 0; attempt < 2; ++attempt) {
                    // An index past the rounds', the same change within a round.
                    const int32_t remade = (rounds + attempt) * perRound + k;
                    r.stats.timed.clear();
                    play();
                    const bool ok = make(k == 0 ? restoreFirst : round[size_t(k - 1)], -1) &&
                                    make(round[size_t(k)], remade);
                    stop();
                    if (!ok) return failed(at + round[size_t(k)].name + " was refused when made again");
                    if (!r.stats.faults().empty()) return failed(at + r.stats.faults());
                    again = 0.0f;
                    for (const CCall& c : r.stats.timed)
                        if (c.change == remade && !c.first && !c.preempted) again = std::max(again, c.micros);
                    if (again <= budget) break;
                }
                if (again > budget)
                    return failed(at + "a call took more than its block during " + round[size_t(k)].name +
                                  fmt(", and again (%.0f us of %.0f) each time the change was made again",
                                      again, budget));
            }
            seen += fmt("; %.0f late call(s), the worst %.0f us during ", double(lateChanges.size()),
                        late.micros) +
                    activityName(late.activity) +
                    ", did not come back when their change was made again (the machine's)";
        }
        seen += " over " + std::to_string(changes) + " changes";
    }
    return {true, seen};
}

// 13. Bands and channel groups brought in mid-render: the band count raised from 5 to 32 and a
// second channel group made by a routing change, each restored as a state into a playing
// instance, and the oversampling factor switched while they play (the new factor's chain is
// built beside the old one), back and forth. With the probe counting, no render call may ask the
// general allocator for memory: what the new bands and groups need must be there before they run.
CResult checkNewBandsAndGroups(CValidation& v) {
    const std::vector<uint8_t> bands = validatePreset("bands"), groups = validatePreset("groups");
    if (bands.empty() || groups.empty()) return failed("the harness was built without its presets");
    const int rounds = v.strictness >= 10 ? 2 : 1;
    int changes = 0;
    for (const int32_t block : {64, kRandomBlock}) {
        CTargetInstance t(v, kStereo, 48000.0, 13 + uint64_t(block));
        if (!t.ok()) return failed("no instance");
        AAX_IACFEffectParameters_V3* params = t.instance.params;
        CRenderTarget& r = *t.target;
        r.stats.silenceLimit = INT64_MAX;
        selectProgram(params, 1); // five bands in one channel group
        v.library->pump();
        std::vector<uint8_t> five;
        if (!copyState(params, five)) return failed("the state could not be saved");
        v.renderThread.start(r, block);
        mainThreadFor(v, 0.1);
        std::string problem;
        const auto change = [&](Activity activity, const std::string& what,
                                const std::function<bool()>& apply) {
            if (!problem.empty()) return;
            g_activity = activity;
            if (!apply()) problem = what + " was refused";
            mainThreadFor(v, 0.15);
            g_activity = Activity::kSteady;
            ++changes;
        };
        for (int round = 0; round < rounds && problem.empty(); ++round) {
            const std::pair<const char*, const std::vector<uint8_t>*> states[] = {
                {"every band", &bands}, {"two channel groups", &groups}, {"five bands", &five}};
            for (const auto& state : states) {
                // Named apart: clang before 16 cannot capture a structured binding in a lambda.
                const char* name = state.first;
                const std::vector<uint8_t>* bytes = state.second;
                change(Activity::kStateRestore, std::string("the state with ") + name,
                       [&] { return applyState(params, *bytes); });
                for (const char* factor : {"8X", "1X"})
                    change(Activity::kSwitch, std::string("oversampling ") + factor,
                           [&] { return setByText(params, "Oversmp", factor); });
            }
        }
        v.renderThread.stop();
        v.library->pump();
        const std::string at =
            block == kRandomBlock ? "random blocks: " : std::to_string(block) + "-frame blocks: ";
        if (!problem.empty()) return failed(at + problem);
        if (!r.stats.faults().empty()) return failed(at + r.stats.faults());
    }
    return {true, std::to_string(changes) + " bands, groups and factors brought in and out, no allocation"};
}

// --- The run --------------------------------------------------------------------------------

struct CCheck {
    int minLevel;
    const char* name;
    CResult (*run)(CValidation&);
    bool needsLibrary;
};

const CCheck kChecks[] = {
    {1, "load and unload", checkLoadUnload, false},
    {1, "instances alive at once", checkInstances, true},
    {1, "rates, block sizes and layouts", checkRatesAndBlocks, true},
    {1, "silence, full-scale noise, denormals, NaN, Inf", checkHostileInput, true},
    {2, "offline and real-time modes", checkOfflineMode, true},
    {1, "latency equals an impulse's delay", checkLatency, true},
    {5, "automation of every parameter from a second thread", checkAutomation, true},
    {5, "state saved and restored mid-render on a third thread", checkState, true},
    {3, "bypass, programs, oversampling and filter types switched without a click", checkSettingChanges,
     true},
    {5, "editor opened, scripted, resized and closed while rendering", checkEditor, true},
    {1, "render time", checkRenderTime, true},
    {6, "program changes and state restores within a 32- and 64-frame block", checkSmallBlockChanges, true},
    {5, "bands and channel groups brought in mid-render allocate nothing", checkNewBandsAndGroups, true},
};
constexpr int kCheckCount = int(sizeof kChecks / sizeof kChecks[0]);

constexpr const char* kUsage =
    "usage: halmira-host validate [--strictness 1..10] [--seed N] [--report FILE] [--only N]\n"
    "Runs the numbered checks of the strictness level (5 when not given) against the plug-in library\n"
    "and prints one line for each: ok, or FAIL with what was seen and a command that repeats it.\n"
    "It stops at the first broken check (exit status 1) and does not run the checks after it;\n"
    "status 0 when every check passed, 2 on a usage error. --report also writes the lines to FILE;\n"
    "--only runs check N alone (at the given strictness and seed). With HALMIRA_PROBE_TRAP=1 in the\n"
    "environment, an allocation, mutex or waiting call on the render thread raises SIGTRAP, so that a\n"
    "debugger stops at its caller.\n";

int usageError(const std::string& why) {
    std::fprintf(stderr, "halmira-host validate: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool parseNumber(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (!*text || *end || errno == ERANGE || n < low || n > high) return false;
    out = n;
    return true;
}

} // namespace

int runValidate(int argc, char** argv, int first) {
    int strictness = 5;
    uint64_t seed = 1;
    int only = 0;
    std::string reportPath;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        long long n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) return usageError("unknown option or missing value: " + a);
        const char* value = argv[++i];
        if (a == "--strictness") {
            if (!parseNumber(value, 1, 10, n)) return usageError("--strictness takes 1 to 10");
            strictness = int(n);
        } else if (a == "--seed") {
            if (!parseNumber(value, 0, std::numeric_limits<long long>::max(), n))
                return usageError("--seed takes a number");
            seed = uint64_t(n);
        } else if (a == "--only") {
            if (!parseNumber(value, 1, kCheckCount, n)) return usageError("--only takes a check number");
            only = int(n);
        } else if (a == "--report") {
            reportPath = value;
        } else {
            return usageError("unknown option " + a);
        }
    }
    FILE* report = nullptr;
    if (!reportPath.empty() && !(report = std::fopen(reportPath.c_str(), "w"))) {
        std::fprintf(stderr, "halmira-host validate: cannot write %s\n", reportPath.c_str());
        return 1;
    }
    const auto line = [report](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        if (report) std::fprintf(report, "%s\n", text.c_str());
    };

    // The library's log goes to a file of its own; its editor runs on its virtual clock.
    char logName[] = "/tmp/halmira-validate-XXXXXX";
    const int fd = mkstemp(logName);
    if (fd >= 0) close(fd);
    setenv("HALMIRA_LOG_FILE", fd >= 0 ? logName : "/dev/null", 1);
    setenv("HALMIRA_VIRTUAL_CLOCK", "1", 1);

    CValidation v{
        strictness, seed, levelFor(strictness), CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH), {}};
    const int threadsAtStart = threadCount();
    line("halmira-host validate: strictness " + std::to_string(strictness) + ", seed " +
         std::to_string(seed) + (probe::isMutexCounted() ? "" : " (mutex and waiting calls not counted)") +
         (probe::runtimeHasOwnWaits()
              ? " (under a sanitizer a render call that slept counts only with a waiting call of its own: "
                "the runtime's internal waits are not counted)"
              : "") +
         (probe::isAllocationCounted() ? "" : " (the render-thread probe is off: allocations not counted)"));
    const Clock::time_point start = Clock::now();
    int result = 0;
    {
        CHostedPlugin library;
        for (int i = 0; i < kCheckCount && result == 0; ++i) {
            const CCheck& check = kChecks[i];
            if (only ? only != i + 1 : check.minLevel > strictness) continue;
            if (check.needsLibrary && !library.isLoaded()) {
                std::string message;
                if (!library.load(v.pluginPath, message)) {
                    line(fmt("%2.0f ", i + 1) + check.name + ": FAIL: " + message);
                    result = 1;
                    break;
                }
                v.library = &library;
            }
            const Clock::time_point checkStart = Clock::now();
            const CResult r = check.run(v);
            const double seconds = std::chrono::duration<double>(Clock::now() - checkStart).count();
            if (r.ok) {
                line(fmt("%2.0f ", i + 1) + check.name + ": ok (" + r.seen + fmt(", %.1f s)", seconds));
            } else {
                line(fmt("%2.0f ", i + 1) + check.name + ": FAIL: " + r.seen);
                line("   repeat: halmira-host validate --strictness " + std::to_string(strictness) +
                     " --seed " + std::to_string(seed) + " --only " + std::to_string(i + 1));
                result = 1;
            }
        }
        v.library = nullptr;
        library.unload();
    }
    if (result == 0 && threadCount() != threadsAtStart) {
        line("the library's threads outlived its unload: " + std::to_string(threadCount() - threadsAtStart) +
             " more");
        result = 1;
    }
    line(std::string("halmira-host validate: ") + (result ? "FAILED" : "passed") +
         fmt(" in %.1f s", std::chrono::duration<double>(Clock::now() - start).count()) +
         (g_runtimeWaitCalls.load() > 0
              ? "; " + std::to_string(g_runtimeWaitCalls.load()) +
                    (probe::runtimeHasOwnWaits() ? " render call(s) slept inside the sanitizer's runtime or "
                                                   "the system alone (not counted)"
                                                 : " render call(s) slept in the system alone, with no call "
                                                   "of their own (not counted)")
              : std::string()));
    if (report) std::fclose(report);
    if (fd >= 0) std::remove(logName);
    return result;
}
