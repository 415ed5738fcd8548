// Starting a helper program of the desktop (the URL opener's xdg-open) without a shell: the
// program is looked up on PATH and gets its arguments as a vector, so no character of an argument
// is ever interpreted. The child runs on its own; the caller's main run loop reaps it, so no
// zombie is left and the caller never waits for it. Any thread but the render thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kel {
class CMainRunLoop;
}

namespace kel::platform {

// What became of a start.
struct CSpawnResult {
    pid_t pid = -1;      // the child, or -1
    int errorNumber = 0; // 0 when started; ENOENT when the program is not on PATH
    bool started() const { return pid > 0 && errorNumber == 0; }
};

// Starts program (looked up on PATH like execvp) with argv[0] = program followed by arguments,
// with the caller's environment, an empty signal mask and default signal actions. Nothing goes
// through a shell. [any thread, not audio]
CSpawnResult spawnProgram(const std::string& program, const std::vector<std::string>& arguments);

// Collects the child's exit status on the loop's turns (polling, never blocking), so that it does
// not linger as a zombie. A child someone else collected first simply ends the polling.
// [any thread, not audio]
void reapChildLater(CMainRunLoop& loop, pid_t pid);

} // namespace kel::platform
