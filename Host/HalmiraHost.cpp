// halmira-host: the stand-in host that loads the Halmira plug-in library the way a host does.
//
//   halmira-host load [--log FILE]
//
// loads the library, pumps its main loop briefly, runs the shutdown hook and unloads it, then
// prints the library's log lines and the load and unload times. It exits with 1 when the library
// cannot be loaded or its start-up reported an error, and with 2 on a usage error. The library is
// the one built beside this program, or the one named by HALMIRA_PLUGIN.
#include <dlfcn.h>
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
    std::fprintf(stderr, "usage: halmira-host load [--log FILE]\n");
    return 2;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

int runLoad(const std::string& logArg) {
    const char* pluginEnv = std::getenv("HALMIRA_PLUGIN");
    const std::string plugin = pluginEnv && *pluginEnv ? pluginEnv : HALMIRA_PLUGIN_PATH;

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

    const Clock::time_point loadStart = Clock::now();
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    const double loadMs = msSince(loadStart);
    if (!library) {
        std::fprintf(stderr, "halmira-host: cannot load %s: %s\n", plugin.c_str(), dlerror());
        if (ownLog) std::remove(logPath.c_str());
        return 1;
    }

    using StatusFn = int (*)();
    using RunLoopFn = int (*)(int);
    using HookFn = void (*)();
    auto status = reinterpret_cast<StatusFn>(dlsym(library, "HalmiraStartupStatus"));
    auto runLoop = reinterpret_cast<RunLoopFn>(dlsym(library, "HalmiraRunMainLoop"));
    auto prepareUnload = reinterpret_cast<HookFn>(dlsym(library, "HalmiraPrepareUnload"));
    int result = 0;
    if (!status || !runLoop || !prepareUnload) {
        std::fprintf(stderr, "halmira-host: %s lacks the host entry points\n", plugin.c_str());
        result = 1;
    } else if (status() != 0) {
        std::fprintf(stderr, "halmira-host: the library's start-up reported an error\n");
        result = 1;
    }

    // A host's idle time: a few turns of the main loop.
    if (runLoop) {
        for (int i = 0; i < 10; ++i) {
            runLoop(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const Clock::time_point unloadStart = Clock::now();
    // Parked worker threads are stopped while joining them cannot wait on the loader's lock.
    if (prepareUnload) prepareUnload();
    dlclose(library);
    const double unloadMs = msSince(unloadStart);
    const bool notUnloaded = stillLoaded(plugin);

    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) std::printf("%s\n", line.c_str());
    std::printf("halmira-host: load %.3f ms, unload %.3f ms%s\n", loadMs, unloadMs,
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
    if (argc < 2 || std::strcmp(argv[1], "load") != 0) return usage();
    std::string logPath;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else {
            return usage();
        }
    }
    return runLoad(logPath);
}
