// Files a user could be handed that are no files to read: a FIFO, and names for /dev/zero. A
// reader that opens a FIFO waits for a writer, and one that reads /dev/zero never ends; a test of
// the refusal must fail, not hang, where the refusal is missing. So the FIFO comes with a guard
// that, after a grace time, keeps opening it for writing and closing it again, which sets a
// blocked reader free (it then reads an empty file). Test code only, on the test's own thread
// (the guard's thread is its own).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kel::test {

// A FIFO at path for the life of the object.
class CGuardedFifo {
public:
    explicit CGuardedFifo(std::string path, int graceMs = 3000) : m_path(std::move(path)) {
        m_made = ::mkfifo(m_path.c_str(), 0644) == 0;
        m_guard = std::thread([this, graceMs] {
            const auto start = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(graceMs)) continue;
                // Succeeds only while a reader has the FIFO open (or waits in its open).
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_freed.store(true);
                    ::close(fd);
                }
            }
        });
    }
    ~CGuardedFifo() {
        m_stop.store(true);
        m_guard.join();
        ::unlink(m_path.c_str());
    }
    CGuardedFifo(const CGuardedFifo&) = delete;
    CGuardedFifo& operator=(const CGuardedFifo&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }
    // Whether the guard had to set a blocked reader free: the reader waited on the FIFO.
    bool freedAReader() const { return m_freed.load(); }

private:
    std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_freed{false};
    std::thread m_guard;
};

// A symbolic link at path to /dev/zero: a file of any extension that never ends. True when made.
inline bool linkToDevZero(const std::string& path) {
    return ::symlink("/dev/zero", path.c_str()) == 0;
}

} // namespace kel::test
