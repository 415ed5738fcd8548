// What an instance's set-up costs the host's thread at each sample rate the plug-in serves, timed
// from outside through the library's entry points: the parameters object made and given a
// controller that answers the rate, on a freshly loaded library with no kept measure of an
// earlier set-up (the worst case: everything is built and rehearsed). The set-up runs a graph's
// worth of silence for its visual data and every selection once; none of it should grow with
// the rate much beyond what a block at that rate holds, so the highest rate must stay within a
// small factor of 48 kHz. Pin the program to one core (taskset -c N) for steady figures.
#include "Fakes/CHostedPlugin.h"
#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace instanceratebench {

namespace {

using namespace kel;

struct CEnvironment {
    test::CTempFolder folder{"rate-bench"};
    CEnvironment() {
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        setenv("HALMIRA_CACHE_DIR", folder.file("cache").c_str(), 1);
        unsetenv("HALMIRA_EDITOR_DEFINITION");
    }
    void clearCache() const { std::filesystem::remove_all(folder.file("cache")); }
};

const CEnvironment& environment() {
    static const CEnvironment env;
    return env;
}

// Arg: the host's sample rate in Hz.
void BM_InstanceSetUpAtRate(benchmark::State& state) {
    const CEnvironment& env = environment();
    const std::string path = CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH);
    for (auto _ : state) {
        state.PauseTiming();
        env.clearCache();
        CHostedPlugin plugin;
        std::string message;
        if (!plugin.load(path, message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        bool made = false;
        {
            CHostedEditor instance;
            instance.controller().inputFormat = instance.controller().outputFormat = 0x00010002;
            instance.controller().sampleRate = float(state.range(0));
            state.ResumeTiming();
            made = instance.openInstance(plugin.effect(), message);
            state.PauseTiming();
        }
        plugin.pump();
        if (!made) {
            state.SkipWithError(message.c_str());
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstanceSetUpAtRate)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Arg(384000)
    ->Arg(768000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

} // namespace instanceratebench
