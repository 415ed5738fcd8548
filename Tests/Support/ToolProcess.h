// Runs one of our command-line programs as a child process, the way a shell or the build does:
// arguments passed as they are (no shell, so no quoting), standard input from a given descriptor,
// standard output and error collected whole. The child's peak memory comes back too, so a test can
// show that a program refused its input without reading it all. Test code only; called from the
// test's own thread.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace kel::test {

struct CToolResult {
    int status = -1;         // the exit status; -1 when the child did not exit normally
    std::string out;         // standard output, bytes as written
    std::string err;         // standard error
    // The child's largest resident set. The child starts as a fork of the calling process, and
    // Linux keeps the high-water mark of the image an exec replaces: the peak is never below the
    // caller's own resident set at the fork. Compare it with a run measured the same way.
    long peakMemoryKiB = -1;
};

namespace toolprocess_detail {
inline std::string readAll(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    char piece[65536];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) bytes.append(piece, got);
    return bytes;
}
} // namespace toolprocess_detail

// Runs program with args; standard input is inputFd (left open for the caller, so a test can see
// how far the child read a shared file), or /dev/null when it is -1.
inline CToolResult runProgram(const std::string& program, const std::vector<std::string>& args,
                              int inputFd = -1) {
    CToolResult result;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int nullFd = inputFd < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    const int in = inputFd < 0 ? nullFd : inputFd;
    // Everything the child needs exists before the fork: between fork and exec it only redirects.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = out && err && in >= 0 ? fork() : -1;
    if (pid == 0) {
        if (dup2(in, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid > 0) {
        int raw = 0;
        rusage usage = {};
        pid_t done;
        while ((done = wait4(pid, &raw, 0, &usage)) < 0 && errno == EINTR) {
        }
        if (done == pid) {
            result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            result.peakMemoryKiB = usage.ru_maxrss;
        }
    }
    if (out) {
        result.out = toolprocess_detail::readAll(out);
        std::fclose(out);
    }
    if (err) {
        result.err = toolprocess_detail::readAll(err);
        std::fclose(err);
    }
    if (nullFd >= 0) close(nullFd);
    return result;
}

} // namespace kel::test
