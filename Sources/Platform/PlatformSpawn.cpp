#include "Platform/PlatformSpawn.h"

#include "Platform/CMainRunLoop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kel::platform {

namespace {

// How often a child that is still running is looked at again, in seconds of the loop's clock.
constexpr double kReapPeriod = 0.25;

} // namespace

CSpawnResult spawnProgram(const std::string& program, const std::vector<std::string>& arguments) {
    CSpawnResult result;
    if (program.empty()) {
        result.errorNumber = ENOENT;
        return result;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The host may block or catch signals; the helper must start with the defaults, or a browser
    // it launches could ignore SIGTERM or SIGINT.
    posix_spawnattr_t attr;
    if (int e = posix_spawnattr_init(&attr)) {
        result.errorNumber = e;
        return result;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (e != 0) {
        result.errorNumber = e;
        return result;
    }
    result.pid = pid;
    return result;
}

void reapChildLater(CMainRunLoop& loop, pid_t pid) {
    if (pid <= 0) return;
    // The timer removes itself; its id is known only after addTimer returns (a loop pumped by
    // another thread may fire it before), so it is shared and atomic: a firing that sees no id
    // yet leaves the removal to the next one.
    auto id = std::make_shared<std::atomic<CMainRunLoop::CTimerId>>(0);
    CMainRunLoop* target = &loop;
    *id = loop.addTimer(0.0, kReapPeriod, [target, pid, id] {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0) return; // still running
        if (r < 0 && errno == EINTR) return;
        target->removeTimer(id->load());
    });
}

} // namespace kel::platform
