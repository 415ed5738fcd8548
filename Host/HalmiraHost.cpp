// halmira-host: the stand-in host that loads the Halmira plug-in library the way a host does.
//
//   halmira-host load [--log FILE] [--host-services]
//
// loads the library, pumps its main loop briefly, runs the shutdown hook and unloads it, then
// prints the library's log lines and the load and unload times (the load's also in CPU time). With --host-services it also
// starts the library's host binding with a stand-in host, asks whether the library may be
// unloaded, shuts the binding down and prints every call the library made into the stand-in host
// ("host: ..."), failing when a reference was not given back. It exits with 1 when the library
// cannot be loaded, its start-up reported an error or the binding failed, and with 2 on a usage
// error. The library is the one built beside this program, or the one named by HALMIRA_PLUGIN.
//
//   halmira-host events [--headless --script FILE] [--scale B] [--seconds S]
//
// prints the platform events of a window as its window object would receive them (HostEvents.cpp).
//
//   halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S] [--ui-scale V]
//                       [--size WxH] [--frames N] [--workers N] [--dump] [--script FILE]
//                       [--open-window VIEW:TEMPLATE]... [--open ID]... [--group N] [--preset FILE.cpf]
//                       [--state-in FILE] [--state-out FILE] [--demo] [--record FILE]
//                       [--watch OBJECT:ATTR]... [--watch-value BRIDGE:GROUP:ELEMENT]...
//                       [--reopen-script FILE]
//
// opens the editor that lives in the plug-in library, through its GUI object, in a window of the
// harness, or headless into a PNG (HostEditor.cpp).
//
//   halmira-host describe
//   halmira-host render IN|--demo OUT [options]
//
// print the plug-in's description and host parameters, and render a sound file of 1 to 8
// channels (or a built-in demo signal) through one instance (HostRender.cpp).
//
//   halmira-host validate [--strictness 1..10] [--seed N] [--report FILE] [--only N]
//
// runs the numbered host checks against the library and stops at the first broken one
// (HostValidate.cpp).
#include "Fakes/CFakeHost.h"
#include "Fakes/CHostedPlugin.h"
#include "HostEditor.h"
#include "HostEvents.h"
#include "HostRender.h"
#include "HostValidate.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
    std::fprintf(
        stderr,
        "usage: halmira-host load [--log FILE] [--host-services]\n"
        "       halmira-host events [--headless --script FILE] [--scale B] [--seconds S]\n"
        "       halmira-host editor [--definition FILE.xml] [--headless] [--png FILE] [--scale S]\n"
        "                           [--ui-scale V] [--size WxH] [--frames N] [--workers N] [--dump]\n"
        "                           [--script FILE] [--open-window VIEW:TEMPLATE]... [--open ID]...\n"
        "                           [--group N] [--preset FILE.cpf] [--state-in FILE] [--state-out FILE]\n"
        "                           [--demo] [--record FILE] [--watch OBJECT:ATTR]...\n"
        "                           [--watch-value BRIDGE:GROUP:ELEMENT]... [--reopen-script FILE]\n"
        "       halmira-host describe\n"
        "       halmira-host render IN|--demo OUT [--set NAME=TEXT]... [--automate NAME=TIME:TEXT,...]...\n"
        "                           [--preset FILE.cpf] [--program N] [--block N] [--state-in FILE]\n"
        "                           [--state-out FILE] [--offline]\n"
        "                           (IN: 1 to 8 channels; \"halmira-host render\" lists the layouts)\n"
        "       halmira-host validate [--strictness 1..10] [--seed N] [--report FILE] [--only N]\n");
    return 2;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time of the whole process so far (every thread, user and system), in milliseconds: the
// wall-clock time of a load also counts the time other programs had the core.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Whether the library is still mapped after its last dlclose. A successful RTLD_NOLOAD probe
// takes a reference like any dlopen, so the probe's handle is closed again: the answer must not
// keep the library alive.
bool stillLoaded(const std::string& plugin) {
    void* probe = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!probe) return false;
    dlclose(probe);
    return true;
}

// The binding's module entry points with a stand-in host: start-up, the unload answer, shut-down.
// 0 when every call succeeded and the host has all its references back.
int runHostServices(const kel::CHostedPlugin& library) {
    using StartupFn = int32_t (*)(kel::IACFUnknown*);
    using NoArgFn = int32_t (*)();
    auto startup = library.entry<StartupFn>("ACFStartup");
    auto canUnload = library.entry<NoArgFn>("ACFCanUnloadNow");
    auto shutdown = library.entry<NoArgFn>("ACFShutdown");
    if (!startup || !canUnload || !shutdown) {
        std::fprintf(stderr, "halmira-host: the library lacks the binding's module entry points\n");
        return 1;
    }
    kel::CFakeHost host;
    const int32_t started = startup(&host);
    const int32_t live = canUnload();
    const int32_t stopped = shutdown();
    for (const std::string& line : host.log().lines()) std::printf("host: %s\n", line.c_str());
    std::printf("halmira-host: startup %d, live objects %d, shutdown %d\n", started, live, stopped);
    if (started != 0 || live != 0 || stopped != 0) return 1;
    if (!host.allReleased()) {
        std::fprintf(stderr, "halmira-host: the library kept a reference to the host\n");
        return 1;
    }
    return 0;
}

int runLoad(const std::string& logArg, bool hostServices) {
    const std::string plugin = kel::CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH);

    // The library writes its log to the file named here from its very first line.
    std::string logPath = logArg;
    bool ownLog = false;
    if (logPath.empty()) {
        char name[] = "/tmp/halmira-host-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::perror("halmira-host: temporary log file");
            return 1;
        }
        close(fd);
        logPath = name;
        ownLog = true;
    }
    setenv("HALMIRA_LOG_FILE", logPath.c_str(), 1);

    int result = 0;
    double loadMs = 0.0, loadCpuMs = 0.0, unloadMs = 0.0;
    {
        // Only the library's own entry points: the binding is started by --host-services alone.
        kel::CHostedPlugin library;
        std::string message;
        const double cpuStart = processCpuMs();
        const Clock::time_point loadStart = Clock::now();
        const bool opened = library.open(plugin, message);
        loadMs = msSince(loadStart);
        loadCpuMs = processCpuMs() - cpuStart;
        if (!opened) {
            std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
            // Nothing was loaded: there is nothing to unload or report.
            if (!library.isLoaded()) {
                if (ownLog) std::remove(logPath.c_str());
                return 1;
            }
            result = 1;
        }

        if (hostServices && result == 0) result = runHostServices(library);

        // A host's idle time: a few turns of the main loop.
        for (int i = 0; i < 10; ++i) {
            library.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        const Clock::time_point unloadStart = Clock::now();
        library.unload();
        unloadMs = msSince(unloadStart);
    }
    const bool notUnloaded = stillLoaded(plugin);

    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) std::printf("%s\n", line.c_str());
    std::printf("halmira-host: load %.3f ms (cpu %.3f ms), unload %.3f ms%s\n", loadMs, loadCpuMs, unloadMs,
                notUnloaded ? ", library still mapped" : "");
    if (ownLog) std::remove(logPath.c_str());
    if (notUnloaded) {
        std::fprintf(stderr, "halmira-host: the library did not unload\n");
        result = 1;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "events") == 0) return runEvents(argc, argv, 2);
    if (argc >= 2 && std::strcmp(argv[1], "editor") == 0) return runEditor(argc, argv, 2);
    if (argc >= 2 && std::strcmp(argv[1], "describe") == 0) return runDescribe(argc, argv, 2);
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return runRender(argc, argv, 2);
    if (argc >= 2 && std::strcmp(argv[1], "validate") == 0) return runValidate(argc, argv, 2);
    if (argc < 2 || std::strcmp(argv[1], "load") != 0) return usage();
    std::string logPath;
    bool hostServices = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--host-services") == 0) {
            hostServices = true;
        } else {
            return usage();
        }
    }
    return runLoad(logPath, hostServices);
}
