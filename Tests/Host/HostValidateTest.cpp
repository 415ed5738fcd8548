// halmira-host validate against the built library at its lowest level: every numbered check of
// that level prints "ok" and the run passes; the report file holds the same lines; the command
// line is refused with status 2 when a value is out of its range. And the render-thread probe the
// command counts with: it sees this thread's allocations and mutex calls and no other thread's.
#include "Probe/RenderThreadProbe.h"
#include "Support/FileBytes.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostvalidatetest {

namespace {

using kel::test::runProgram;

std::vector<std::string> validateLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The command loads the library, which reads and writes its application data under the
// preferences folder: each test gets a folder of its own, never the user's.
class HostValidate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        env.set("XDG_CONFIG_HOME", folder.file("config"));
        // Its render-time check runs as a host's process does, without the huge pages the test
        // processes ask for: a fault that compacts memory for one can stall a render call.
        env.clear("GLIBC_TUNABLES");
    }
    kel::test::CTempFolder folder{"validate"};
    kel::test::CEnvironment env;
};

TEST_F(HostValidate, TheLowestLevelPassesEveryCheckAndReportsTheSameLines) {
    const std::string report = folder.path() + "/report.txt";
    const auto result = runProgram(HALMIRA_HOST_PATH, {"validate", "--strictness", "1", "--report", report});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<std::string> lines = validateLines(result.out);
    int checks = 0;
    for (const std::string& line : lines) {
        // The check lines: a number right-aligned in two places.
        if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[1]))) continue;
        ++checks;
        EXPECT_NE(line.find(": ok ("), std::string::npos) << line;
    }
    // Level 1 runs the load cycles, instances, rates and blocks, hostile input, latency and time.
    EXPECT_GE(checks, 6) << result.out;
    EXPECT_NE(lines.back().find("passed"), std::string::npos) << result.out;
    const std::string written = kel::test::readWholeFile(report);
    EXPECT_EQ(written, result.out);
}

TEST_F(HostValidate, OneCheckRunsAloneFromItsReproductionLine) {
    const auto result =
        runProgram(HALMIRA_HOST_PATH, {"validate", "--strictness", "1", "--seed", "7", "--only", "4"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<std::string> lines = validateLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // A sanitizer build says after the seed what it cannot count.
    EXPECT_EQ(lines[0].rfind("halmira-host validate: strictness 1, seed 7", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(" 4 silence, full-scale noise, denormals, NaN, Inf: ok (", 0), 0u) << lines[1];
}

// The low-latency check's line gives, for each block size, the worst call against the block's
// time as a share of it (whether the machine let the check pass or not): the share must be the
// quotient of the two figures the line prints.
TEST_F(HostValidate, TheLowLatencyCheckGivesItsWorstCallAsAShareOfTheBlock) {
    const auto result =
        runProgram(HALMIRA_HOST_PATH, {"validate", "--strictness", "6", "--seed", "3", "--only", "12"});
    const std::vector<std::string> lines = validateLines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out << result.err;
    const std::string& line = lines[1];
    ASSERT_EQ(line.rfind("12 ", 0), 0u) << line;
    // "worst call A of B us (S of the block)" per block size on success; "a call took A us of its
    // B us block (S of it, ..." on a failure.
    const bool ok = line.find(": ok (") != std::string::npos;
    const char* const pattern =
        ok ? "worst call %lf of %lf us (%lf of the block)" : "took %lf us of its %lf us block (%lf of it";
    const std::string anchor = ok ? "worst call " : "took ";
    int seen = 0;
    for (size_t at = line.find(anchor); at != std::string::npos; at = line.find(anchor, at + 1)) {
        double worst = 0.0, block = 0.0, share = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, pattern, &worst, &block, &share), 3) << line;
        EXPECT_GT(block, 0.0) << line;
        // Both figures are printed rounded to the microsecond, the share to two places.
        EXPECT_NEAR(share, worst / block, 0.005 + 1.0 / block) << line;
        ++seen;
    }
    EXPECT_EQ(seen, ok ? 2 : 1) << line;
}

// A late block during a change is checked by making the change again: one late call that does
// not come back (the machine took the processor away unseen) is the machine's and said so; one
// that comes back each time is the plug-in's and fails the check, naming the change. The late
// call is made by the harness itself (HALMIRA_VALIDATE_SPIN), three blocks long, after program 3.
TEST_F(HostValidate, ALateCallDuringAChangeFailsOnlyWhenItComesBackWhenTheChangeIsMadeAgain) {
    const struct {
        const char* spin;
        int status;
        const char* said;
    } cases[] = {
        {"3:once", 0, "did not come back when their change was made again (the machine's)"},
        {"3:always", 1,
         "FAIL: 32-frame blocks: a call took more than its block during program 3, and again ("},
    };
    for (const auto& c : cases) {
        env.set("HALMIRA_VALIDATE_SPIN", c.spin);
        const auto result =
            runProgram(HALMIRA_HOST_PATH, {"validate", "--strictness", "6", "--seed", "1", "--only", "12"});
        const std::vector<std::string> lines = validateLines(result.out);
        ASSERT_GE(lines.size(), 2u) << c.spin << result.out << result.err;
        EXPECT_NE(lines[1].find(c.said), std::string::npos) << c.spin << ": " << lines[1];
        EXPECT_EQ(result.status, c.status) << c.spin << ": " << result.out;
    }
}

TEST_F(HostValidate, ValuesOutOfRangeAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--strictness", "0"}, {"--strictness", "11"}, {"--strictness", "x"}, {"--seed", "-1"},
        {"--only", "0"},       {"--only", "99"},       {"--bogus", "1"},      {"--strictness"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> all{"validate"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = runProgram(HALMIRA_HOST_PATH, all);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_NE(result.err.find("usage: halmira-host validate"), std::string::npos) << args[0];
    }
    const auto help = runProgram(HALMIRA_HOST_PATH, {"validate", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("stops at the first broken check"), std::string::npos) << help.out;
}

TEST(RenderThreadProbe, CountsThisThreadsAllocationsAndMutexCallsOnly) {
    ASSERT_TRUE(kel::probe::isAllocationCounted());
    const kel::probe::CThreadCounts before = kel::probe::threadCounts();
    auto block = std::make_unique<std::vector<int>>(1000);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    const kel::probe::CThreadCounts mine = kel::probe::threadCounts() - before;
    EXPECT_GE(mine.allocations, 2u);
    if (kel::probe::isMutexCounted()) {
        EXPECT_EQ(mine.mutexLocks, 1u);
    }

    // Another thread's work is its own.
    const kel::probe::CThreadCounts quiet = kel::probe::threadCounts();
    kel::probe::CThreadCounts other;
    std::thread([&] {
        const kel::probe::CThreadCounts start = kel::probe::threadCounts();
        std::vector<double> v(4096);
        std::lock_guard<std::mutex> guard(mutex);
        other = kel::probe::threadCounts() - start;
    }).join();
    EXPECT_GE(other.allocations, 1u);
    if (kel::probe::isMutexCounted()) {
        EXPECT_EQ(other.mutexLocks, 1u);
    }
    const kel::probe::CThreadCounts after = kel::probe::threadCounts() - quiet;
    EXPECT_EQ(after.mutexLocks, 0u);
}

// Every way the program may put a thread to sleep counts one wait on that thread (the runtime of a
// sanitizer build handles the calls it replaces itself, and they still count); the calls that
// cannot sleep count none.
TEST(RenderThreadProbe, CountsEachWaitingCallOfThisThreadOnce) {
    ASSERT_TRUE(kel::probe::isMutexCounted());
#if defined(HALMIRA_SANITIZED)
    EXPECT_TRUE(kel::probe::runtimeHasOwnWaits());
#else
    EXPECT_FALSE(kel::probe::runtimeHasOwnWaits());
#endif
    std::mutex mutex;
    std::condition_variable condition;
    sem_t semaphore;
    ASSERT_EQ(sem_init(&semaphore, 0, 1), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    uint32_t word = 0;
    const timespec tiny{0, 1000};
    struct Case {
        const char* name;
        std::function<void()> call;
        uint64_t waits, mutexLocks;
    };
    const Case cases[] = {
        {"sleep_for", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }, 1, 0},
        {"condition wait_for",
         [&] {
             std::unique_lock<std::mutex> lock(mutex);
             condition.wait_for(lock, std::chrono::microseconds(1));
         },
         1, 1},
        {"sem_wait", [&] { sem_wait(&semaphore); }, 1, 0},
        {"poll", [] { poll(nullptr, 0, 0); }, 1, 0},
        {"write and read",
         [&] {
             char c = 'x';
             EXPECT_EQ(write(pipeFds[1], &c, 1), 1);
             EXPECT_EQ(read(pipeFds[0], &c, 1), 1);
         },
         2, 0},
        {"futex wait", [&] { syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1u, &tiny, nullptr, 0); }, 1, 0},
        {"futex wake", [&] { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }, 0, 0},
        {"another system call", [] { syscall(SYS_getpid); }, 0, 0},
        {"mutex try and unlock",
         [&] {
             EXPECT_TRUE(mutex.try_lock());
             mutex.unlock();
         },
         0, 0},
    };
    for (const Case& c : cases) {
        const kel::probe::CThreadCounts before = kel::probe::threadCounts();
        c.call();
        const kel::probe::CThreadCounts made = kel::probe::threadCounts() - before;
        EXPECT_EQ(made.waits, c.waits) << c.name;
        EXPECT_EQ(made.mutexLocks, c.mutexLocks) << c.name;
    }
    // Another thread's sleep is its own.
    const kel::probe::CThreadCounts quiet = kel::probe::threadCounts();
    uint64_t otherWaits = 0;
    std::thread sleeper([&] {
        const kel::probe::CThreadCounts start = kel::probe::threadCounts();
        std::this_thread::sleep_for(std::chrono::microseconds(1));
        otherWaits = (kel::probe::threadCounts() - start).waits;
    });
    const uint64_t whileItSlept = (kel::probe::threadCounts() - quiet).waits;
    sleeper.join();
    EXPECT_EQ(otherWaits, 1u);
    EXPECT_EQ(whileItSlept, 0u);
    close(pipeFds[0]);
    close(pipeFds[1]);
    sem_destroy(&semaphore);
}

} // namespace

} // namespace hostvalidatetest
