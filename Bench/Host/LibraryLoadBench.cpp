// What a host waits for, timed from outside through the library's entry points only, each on a
// freshly loaded library (the worst case: nothing the library made in an earlier round helps):
// - Load: dlopen up to a started library (its own start-up run and reporting success), as a
//   host's plug-in scan and every session begin. The unload is not timed.
// - Load and describe: the same, then the binding started and the plug-in described, all a scan
//   asks for.
// - Instance: the first instance's parameters object made and given its controller, as a host
//   inserts the plug-in on a track.
// - Editor first paint: the GUI object made, given the controller and a headless stand-in of the
//   host's view (the editor built there), the whole window exposed and the main loop run until
//   it has painted once, as a host shows the plug-in's window.
// Each reports, besides the wall-clock time of the round, "process_cpu_ms": the CPU time of the
// whole process in the round, worker threads included (the framework's own CPU time counts the
// calling thread only). Pin the program to one core (taskset -c N) so that the wall-clock time is
// not shortened by other cores or lengthened by other programs' threads on the same core.
// Targets: load 50 ms, instance 20 ms, editor first paint 50 ms.
#include "Fakes/CHostedPlugin.h"
#include "Platform/HostViewProbe.h"
#include "Platform/PlatformSurface.h"
#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace libraryloadbench {

namespace {

using namespace kel;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The settings folder and log of the library for the whole program: a host's user has a settings
// folder of their own, and the log tells whether the editor painted. The virtual clock lets the
// main loop run the editor's paint at once instead of waiting for its timer in real time.
struct CLibraryEnvironment {
    test::CTempFolder folder{"load-bench"};
    CLibraryEnvironment() {
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        setenv("HALMIRA_LOG_FILE", folder.file("library.log").c_str(), 1);
        setenv("HALMIRA_VIRTUAL_CLOCK", "1", 1);
        setenv("HALMIRA_CACHE_DIR", cache().c_str(), 1);
        unsetenv("HALMIRA_EDITOR_DEFINITION");
        unsetenv("HALMIRA_PAINT_WORKERS");
    }
    // Where the library keeps its measures of an instance's set-up between processes.
    std::string cache() const { return folder.file("cache"); }
    // Forgets them, as on the first run of a library file.
    void clearCache() const { std::filesystem::remove_all(cache()); }
    std::string log() const {
        std::ifstream in(folder.file("library.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

CLibraryEnvironment& environment() {
    static CLibraryEnvironment env;
    return env;
}

const std::string& pluginPath() {
    static const std::string path = CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH);
    return path;
}

// Loads and starts the library untimed, as a host has it before what a round times; false, with
// the benchmark skipped on the library's message, when it cannot.
bool loadOrSkip(CHostedPlugin& plugin, benchmark::State& state) {
    std::string message;
    if (plugin.load(pluginPath(), message)) return true;
    state.SkipWithError(message.c_str());
    return false;
}

// Times the timed part of each round in wall-clock and process CPU time; the rest of the round
// runs with the timer paused.
class CRoundTimer {
public:
    explicit CRoundTimer(benchmark::State& state) : m_state(state) {}
    void start() {
        m_cpu = processCpuSeconds();
        m_state.ResumeTiming();
    }
    void stop() {
        m_state.PauseTiming();
        m_cpuTotal += processCpuSeconds() - m_cpu;
        ++m_rounds;
    }
    void report() {
        if (m_rounds > 0) m_state.counters["process_cpu_ms"] = 1e3 * m_cpuTotal / double(m_rounds);
    }

private:
    benchmark::State& m_state;
    double m_cpu = 0.0;
    double m_cpuTotal = 0.0;
    int64_t m_rounds = 0;
};

void BM_LibraryLoad(benchmark::State& state) {
    environment();
    const bool describe = state.range(0) != 0;
    CRoundTimer timer(state);
    for (auto _ : state) {
        state.PauseTiming();
        {
            CHostedPlugin plugin;
            std::string message;
            timer.start();
            const bool ok =
                describe ? plugin.load(pluginPath(), message) : plugin.open(pluginPath(), message);
            timer.stop();
            if (!ok) {
                state.SkipWithError(message.c_str());
                break;
            }
        }
        state.ResumeTiming();
    }
    timer.report();
}
BENCHMARK(BM_LibraryLoad)->ArgName("describe")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first instance of a freshly loaded library, or (beside) one made while another of the same
// configuration is alive, as a host loading a session with the plug-in on several tracks makes
// them: that one takes the first one's measure of its set-up. With stored, the first instance
// finds that measure kept by an earlier process of the same library file (every run after the
// first of a host's scan or session); without, nothing is kept from before.
void BM_InstanceCreate(benchmark::State& state) {
    const CLibraryEnvironment& env = environment();
    const bool beside = state.range(0) != 0;
    const bool stored = state.range(1) != 0;
    CRoundTimer timer(state);
    env.clearCache();
    // A round: a freshly loaded library, the first instance (timed unless beside), then (beside)
    // a second one, timed.
    const auto round = [&](bool timed, std::string& message) {
        CHostedPlugin plugin;
        if (!plugin.load(pluginPath(), message)) return false;
        bool made = true;
        {
            CHostedEditor first;
            if (timed && !beside) timer.start();
            made = first.openInstance(plugin.effect(), message);
            if (timed && !beside) timer.stop();
            if (made && beside) {
                CHostedEditor instance;
                if (timed) timer.start();
                made = instance.openInstance(plugin.effect(), message);
                if (timed) timer.stop();
            }
        }
        plugin.pump();
        return made;
    };
    std::string message;
    // The measure an earlier process of this library file kept.
    if (stored && !round(false, message)) state.SkipWithError(message.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        if (!stored) env.clearCache();
        if (!round(true, message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        state.ResumeTiming();
    }
    timer.report();
}
BENCHMARK(BM_InstanceCreate)
    ->ArgNames({"beside", "stored"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From the GUI object's creation to the end of the editor's first paint.
void BM_EditorFirstPaint(benchmark::State& state) {
    CLibraryEnvironment& env = environment();
    CRoundTimer timer(state);
    for (auto _ : state) {
        state.PauseTiming();
        {
            CHostedPlugin plugin;
            if (!loadOrSkip(plugin, state)) break;
            std::string message;
            platform::CHostView view;
            view.standInHeadless = true;
            view.standInFrame = {100, 100, 790, 630};
            CFakeViewContainer container;
            container.nativeView = &view;
            CHostedEditor editor;
            // The instance is the host's before it shows the editor: not timed.
            bool opened = editor.openInstance(plugin.effect(), message);
            const size_t logBefore = env.log().size();
            if (opened) {
                timer.start();
                opened = editor.reopenView(plugin.effect(), &container, message) && view.probe;
                if (opened) {
                    view.probe->exposeAll();
                    plugin.pump();
                }
                timer.stop();
            }
            const std::string log = env.log();
            const bool painted =
                log.size() > logBefore && log.find("First render time: ", logBefore) != std::string::npos;
            editor.close();
            plugin.pump();
            if (!opened || !painted) {
                state.SkipWithError(opened ? "the editor did not paint" : "the editor did not open");
                break;
            }
        }
        state.ResumeTiming();
    }
    timer.report();
}
BENCHMARK(BM_EditorFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace libraryloadbench
