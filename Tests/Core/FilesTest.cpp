#include "Core/Base/CError.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Support/HostileFiles.h"
#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filestest {

using namespace kel;
namespace fs = std::filesystem;

namespace {

using kel::test::text;

// The error's message line; the error is freed. Empty for success.
std::string message(CError* error) {
    return kel::test::takeMessage(error, kel::test::CHighChars::Latin1);
}

// The location line added where the error was made.
std::string firstLocation(const CError* error) {
    return error && error->lines().count() > 1 ? text(error->lines()[1]) : std::string();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool descriptorOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// A fresh folder per test, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // Every entry of the folder, to see that no temporary file was left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    kel::test::CTempFolder m_folder{"files"};
    const std::string m_dir = m_folder.path();
};

// Runs body in a child process; the test fails unless the child exits with 0.
template <class F>
void inChild(F body) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A second process holding the whole-file lock on a file until told to let go, or at most
// releaseAfterMs milliseconds when that is not negative.
class CLockHolder {
public:
    explicit CLockHolder(const std::string& file, int releaseAfterMs = -1) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(file.c_str(), O_RDWR);
            char ok = (fd >= 0 && lockf(fd, F_LOCK, 0) == 0) ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1) _exit(3);
            // Wait until the parent writes or closes its end, or the time is up; then exit, which
            // releases the lock.
            pollfd wait{release[0], POLLIN, 0};
            while (poll(&wait, 1, releaseAfterMs) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char ok = 0;
        m_locked = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~CLockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release() {
        if (m_pid <= 0) return;
        ::close(m_release);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// Whether another process could take the lock right now.
bool lockFreeForOthers(const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Puts a pipe in place of one of the standard descriptors for the life of the object.
class CStdRedirect {
public:
    CStdRedirect(int fd, bool forReading) : m_fd(fd) {
        m_saved = dup(fd);
        if (pipe(m_pipe) != 0) return;
        dup2(forReading ? m_pipe[0] : m_pipe[1], fd);
    }
    ~CStdRedirect() {
        dup2(m_saved, m_fd);
        ::close(m_saved);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    int readEnd() const { return m_pipe[0]; }
    int writeEnd() const { return m_pipe[1]; }

private:
    int m_fd;
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

} // namespace

TEST_F(FilesTest, NewObjectsHoldNoFile) {
    CFileReader reader;
    CFileWriter writer;
    for (CFileBase* file : {static_cast<CFileBase*>(&reader), static_cast<CFileBase*>(&writer)}) {
        EXPECT_EQ(file->descriptor(), -1);
        EXPECT_TRUE(file->name().isEmpty());
        EXPECT_FALSE(file->isWritable());
        EXPECT_FALSE(file->isLocked());
        EXPECT_EQ(file->close(), nullptr);
    }
}

TEST_F(FilesTest, StarReaderIsStandardInputAndNeverClosesIt) {
    CStdRedirect in(0, true);
    ASSERT_EQ(::write(in.writeEnd(), "hello", 5), 5);
    {
        CFileReader reader;
        ASSERT_EQ(reader.open("*"), nullptr);
        EXPECT_EQ(text(reader.name()), "stdin");
        EXPECT_EQ(reader.descriptor(), 0);
        char buffer[5] = {};
        ASSERT_EQ(reader.read(buffer, 5), nullptr);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        EXPECT_EQ(reader.close(), nullptr);
        EXPECT_TRUE(reader.name().isEmpty());
        EXPECT_TRUE(descriptorOpen(0));
        // The destructor of an object still holding "*" must not close it either.
        ASSERT_EQ(reader.open("*"), nullptr);
    }
    EXPECT_TRUE(descriptorOpen(0));
}

TEST_F(FilesTest, StarWritersAreStandardOutputAndErrorAndNeverCloseThem) {
    struct Case {
        const char* name;
        int fd;
        const char* streamName;
    };
    for (const Case& c : {Case{"*", 1, "stdout"}, Case{"*e", 2, "stderr"}}) {
        SCOPED_TRACE(c.name);
        // The stream goes to a file for a moment (a file, so that the hand-over can position it).
        const std::string captured = path(c.streamName);
        const int saved = dup(c.fd);
        const int target = ::open(captured.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(target, 0);
        ASSERT_EQ(dup2(target, c.fd), c.fd);
        ::close(target);
        CError* handOver = nullptr;
        bool openAfterClose = false;
        bool openAfterDestruction = false;
        {
            CFileWriter writer;
            CError* opened = writer.open(c.name, false);
            const bool right = opened == nullptr && writer.descriptor() == c.fd &&
                               text(writer.name()) == c.streamName && writer.isWritable();
            CError::destroy(opened);
            CError* written = writer.write("abc", 3);
            // A hand-over keeps the stream's protection.
            CFileWriter receiver;
            handOver = receiver.inherit(writer);
            CError* closed = receiver.close();
            openAfterClose = descriptorOpen(c.fd) && right && written == nullptr && closed == nullptr;
            CError::destroy(written);
            CError::destroy(closed);
            ASSERT_EQ(writer.open(c.name, true), nullptr);
        }
        openAfterDestruction = descriptorOpen(c.fd);
        fflush(c.fd == 1 ? stdout : stderr);
        dup2(saved, c.fd);
        ::close(saved);
        EXPECT_EQ(handOver, nullptr);
        CError::destroy(handOver);
        EXPECT_TRUE(openAfterClose);
        EXPECT_TRUE(openAfterDestruction);
        EXPECT_EQ(readAll(captured), "abc");
    }
}

TEST_F(FilesTest, StarEIsAnOrdinaryNameForAReader) {
    const std::string saved = fs::current_path().string();
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    CFileReader reader;
    EXPECT_EQ(message(reader.open("*e")), "Unable to open file '*e' for reading (error 2).");
    writeAll(path("*e"), "x");
    EXPECT_EQ(reader.open("*e"), nullptr);
    EXPECT_EQ(text(reader.name()), "*e");
    EXPECT_GT(reader.descriptor(), 2);
    EXPECT_EQ(reader.close(), nullptr);
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST_F(FilesTest, BackslashesAreReadAsSlashes) {
    fs::create_directories(path("a/b"));
    writeAll(path("a/b/c.txt"), "data");
    std::string windowsName = m_dir + "\\a\\b\\c.txt";
    CFileReader reader;
    ASSERT_EQ(reader.open(windowsName.c_str()), nullptr);
    EXPECT_EQ(text(reader.name()), path("a/b/c.txt"));
    char buffer[4];
    ASSERT_EQ(reader.read(buffer, 4), nullptr);
    EXPECT_EQ(std::string(buffer, 4), "data");

    // Messages show the name with '/' as well, also for 32-bit text.
    CString wide(U"\\missing\\\u00e9\u4e2d.txt");
    CError* error = reader.open(wide);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(reader.name().find("\\"), -1);
    EXPECT_EQ(reader.name(), CString(U"/missing/\u00e9\u4e2d.txt"));
    CError::destroy(error);
}

TEST_F(FilesTest, ReadCases) {
    writeAll(path("four"), "WXYZ");
    struct Case {
        int32_t count;
        const char* expectedMessage; // empty: success
        int32_t expectedBytes;
    };
    const Case cases[] = {
        {0, "", 0},
        {-1, "", 0},
        {3, "", 3},
        {4, "", 4},
        {10, "Unable to read from file '%s' (required 10 bytes, read 4 bytes).", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CFileReader reader;
        ASSERT_EQ(reader.open(path("four").c_str()), nullptr);
        char buffer[16];
        std::memset(buffer, '-', sizeof buffer);
        std::string expected = c.expectedMessage;
        if (const size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path("four"));
        EXPECT_EQ(message(reader.read(buffer, c.count)), expected);
        // The bytes read stay in the buffer and the position moved past them.
        EXPECT_EQ(std::string(buffer, size_t(c.expectedBytes)),
                  std::string("WXYZ").substr(0, size_t(c.expectedBytes)));
        int64_t position = -1;
        ASSERT_EQ(reader.getPosition(position), nullptr);
        EXPECT_EQ(position, c.expectedBytes);
    }
}

TEST_F(FilesTest, ReadAtMostClampsAndReportsZeroAtTheEnd) {
    writeAll(path("four"), "WXYZ");
    CFileReader reader;
    ASSERT_EQ(reader.open(path("four").c_str()), nullptr);
    char buffer[16] = {};
    int32_t count = 0;
    ASSERT_EQ(reader.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 0);
    count = -5;
    ASSERT_EQ(reader.read(buffer, &count), nullptr);
    EXPECT_EQ(count, -5);
    count = 16;
    ASSERT_EQ(reader.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "WXYZ");
    count = 16;
    ASSERT_EQ(reader.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(FilesTest, ReadErrorOnAWriteOnlyDescriptor) {
    writeAll(path("f"), "abc");
    CFileReader reader;
    ASSERT_EQ(reader.open(path("f").c_str()), nullptr);
    // Put a write-only descriptor in the reader's place: the system refuses the read.
    const int writeOnly = ::open(path("f").c_str(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    ASSERT_EQ(dup2(writeOnly, reader.descriptor()), reader.descriptor());
    ::close(writeOnly);
    char buffer[3];
    CError* error = reader.read(buffer, 3);
    EXPECT_EQ(firstLocation(error).rfind("Core/CFileReader( ", 0), 0u);
    EXPECT_EQ(message(error), "Error reading from file '" + path("f") + "', required 3 bytes (error 9).");
    int32_t count = 3;
    EXPECT_EQ(message(reader.read(buffer, &count)),
              "Error reading from file '" + path("f") + "', required 3 bytes (error 9).");
}

// A pipe delivers a large read in pieces, and a timer interrupts the blocked calls now and then:
// both reads and writes must carry on until they have everything.
TEST_F(FilesTest, ReadsAndWritesLoopOverShortCountsAndInterruptions) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int32_t total = 3 * 1024 * 1024; // far beyond what a pipe holds at once
    std::vector<uint8_t> data(static_cast<size_t>(total));
    for (int32_t i = 0; i < total; ++i) data[size_t(i)] = uint8_t(i * 7 + (i >> 10));

    // A handler without SA_RESTART makes blocked reads and writes return early with EINTR.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval timer{{0, 2000}, {0, 2000}};
    itimerval stopped{};

    // Reading: a child writes the data in small pieces with pauses.
    const pid_t writerPid = fork();
    ASSERT_GE(writerPid, 0);
    if (writerPid == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        while (done < data.size()) {
            const size_t piece = std::min<size_t>(size_t(1000 + done % 5000), data.size() - done);
            const ssize_t n = ::write(fd, data.data() + done, piece);
            if (n <= 0) _exit(1);
            done += size_t(n);
            if (done % 7 == 0) usleep(100);
        }
        _exit(0);
    }
    setitimer(ITIMER_REAL, &timer, nullptr);
    {
        CFileReader reader;
        ASSERT_EQ(reader.open(fifo.c_str()), nullptr);
        std::vector<uint8_t> got(static_cast<size_t>(total));
        EXPECT_EQ(reader.read(got.data(), total), nullptr);
        EXPECT_EQ(got, data);
    }
    setitimer(ITIMER_REAL, &stopped, nullptr);
    int status = 0;
    waitpid(writerPid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Writing: a child reads slowly, so the pipe is full most of the time.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t readerPid = fork();
    ASSERT_GE(readerPid, 0);
    if (readerPid == 0) {
        ::close(result[0]);
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
            if (got.size() % 3 == 0) usleep(50);
        }
        const char same = got == data ? 1 : 0;
        if (::write(result[1], &same, 1) != 1) _exit(1);
        _exit(0);
    }
    ::close(result[1]);
    setitimer(ITIMER_REAL, &timer, nullptr);
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(fifo.c_str(), false), nullptr);
        EXPECT_EQ(writer.write(data.data(), total), nullptr);
        EXPECT_EQ(writer.close(), nullptr);
    }
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    char same = 0;
    EXPECT_EQ(::read(result[0], &same, 1), 1);
    EXPECT_EQ(same, 1);
    ::close(result[0]);
    waitpid(readerPid, &status, 0);
}

TEST_F(FilesTest, PositionSizeAndSkip) {
    writeAll(path("ten"), "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.open(path("ten").c_str()), nullptr);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    int64_t size = -1;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
    int64_t position = -1;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 3);

    ASSERT_EQ(reader.skip(4), nullptr);
    char c = 0;
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, '7');
    ASSERT_EQ(reader.skip(-6), nullptr);
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, '2');
    // Beyond the end is no error; reading there finds nothing.
    ASSERT_EQ(reader.skip(100), nullptr);
    int32_t count = 1;
    ASSERT_EQ(reader.read(&c, &count), nullptr);
    EXPECT_EQ(count, 0);

    const std::string name = path("ten");
    EXPECT_EQ(message(reader.skip(-1000)),
              "Unable to increment file's '" + name + "' position by -1000 (error 22).");
    EXPECT_EQ(message(reader.setPosition(-1)),
              "Unable to set file's '" + name + "' position to -1 (error 22).");
    // The size is only stored on success.
    size = 77;
    CFileReader closed;
    EXPECT_EQ(message(closed.getSize(size)), "Unable to get file's '' size (error 9).");
    EXPECT_EQ(size, 77);
    EXPECT_EQ(message(closed.getPosition(position)), "Unable to get file's '' position (error 9).");
}

TEST_F(FilesTest, PositionsBeyondTwoGigabytes) {
    CFileWriter writer;
    ASSERT_EQ(writer.open(path("big").c_str(), false), nullptr);
    const int64_t far = int64_t(3) << 30;
    ASSERT_EQ(writer.setPosition(far), nullptr);
    ASSERT_EQ(writer.write("x", 1), nullptr);
    int64_t size = 0;
    ASSERT_EQ(writer.getSize(size), nullptr);
    EXPECT_EQ(size, far + 1);
    int32_t size32 = 0;
    EXPECT_EQ(message(writer.getSizeInt(size32)), "The size of the stream is above allowed 2 GB.");
    EXPECT_EQ(writer.discard(), nullptr);
}

TEST_F(FilesTest, RewriteReplacesTheOldFileOnlyWhenClosed) {
    const std::string file = path("settings.dat");
    writeAll(file, "old content");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    CFileWriter writer;
    ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
    EXPECT_EQ(text(writer.name()), file);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    // Until the writer is closed, readers see the complete old file.
    EXPECT_EQ(readAll(file), "old content");
    int64_t size = -1;
    ASSERT_EQ(writer.getSize(size), nullptr);
    EXPECT_EQ(size, 3);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readAll(file), "new");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.dat"});
}

// A file with one name is replaced whole (a reader that holds the old file keeps reading the old
// content); a file with other names (hard links) is rewritten in place, so that every name reads
// the new content, whether it is shorter or longer than the old one.
TEST_F(FilesTest, RewriteKeepsHardLinksAndReplacesASingleName) {
    const struct {
        const char* name;
        bool linked;
        const char* old;
        const char* fresh;
    } cases[] = {
        {"single", false, "old content", "new"},
        {"linked-shorter", true, "old content, longer", "new"},
        {"linked-longer", true, "old", "new content, longer than the old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name), other = path(std::string(c.name) + ".link");
        writeAll(file, c.old);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        if (c.linked) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const int reader = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);

        CFileWriter writer;
        ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
        ASSERT_EQ(writer.write(c.fresh, int32_t(std::strlen(c.fresh))), nullptr);
        ASSERT_EQ(writer.close(), nullptr);

        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(readAll(file), c.fresh);
        EXPECT_EQ(after.st_mode & 0777, 0640u);
        // What the descriptor opened before the rewrite reads now.
        std::string held(64, '\0');
        const ssize_t n = pread(reader, held.data(), held.size(), 0);
        ::close(reader);
        ASSERT_GE(n, 0);
        held.resize(size_t(n));
        if (c.linked) {
            EXPECT_EQ(readAll(other), c.fresh);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_nlink, 2u);
            EXPECT_EQ(held, c.fresh);
        } else {
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(held, c.old);
        }
    }
    // No temporary file was left behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"linked-longer", "linked-longer.link", "linked-shorter",
                                                   "linked-shorter.link", "single"}));
}

// An in-place rewrite that fails part-way (here a file-size limit met after the temporary file
// was complete) may leave the linked file cut short: the complete temporary file stays, and the
// error names it.
TEST_F(FilesTest, AFailedInPlaceRewriteKeepsTheCompleteTemporaryFileAndNamesIt) {
    const std::string file = path("bank.bin"), other = path("bank-link.bin");
    const std::string old(300, 'o'), fresh(500, 'n');
    writeAll(file, old);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        CFileWriter writer;
        if (CError* error = writer.open(file.c_str(), false)) {
            CError::destroy(error);
            return 11;
        }
        if (CError* error = writer.write(fresh.data(), int32_t(fresh.size()))) {
            CError::destroy(error);
            return 12;
        }
        rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        CError* error = writer.close();
        if (firstLocation(error).rfind("Core/CFileBase( ", 0) != 0) return 13;
        const std::string got = message(error);
        const std::string head = "Unable to rewrite file '" + file +
                                 "' in place (error 27); its complete new content is kept in '" + m_dir +
                                 "/.bank.bin.tmp-";
        if (got.rfind(head, 0) != 0 || got.substr(got.size() - 2) != "'.") return 14;
        return 0;
    });
    const std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].rfind(".bank.bin.tmp-", 0), 0u) << left[0];
    EXPECT_EQ(readAll(path(left[0])), fresh);
    // Both names still lead to one file, which the rewrite began to overwrite.
    EXPECT_EQ(readAll(other), readAll(file));
    EXPECT_EQ(readAll(file).substr(0, 100), fresh.substr(0, 100));
}

TEST_F(FilesTest, RewriteCreatesAMissingFileAndTheDestructorCommits) {
    const std::string file = path("new.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
        ASSERT_EQ(writer.write("\x01\x02", 2), nullptr);
    }
    EXPECT_EQ(readAll(file), std::string("\x01\x02", 2));
    EXPECT_EQ(entries(), std::vector<std::string>{"new.bin"});

    // An empty rewrite empties the file: what was asked for, not a failure.
    CFileWriter writer;
    ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readAll(file), "");
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
    const std::string file = path("preset.bin");
    writeAll(file, "complete old preset");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
        ASSERT_EQ(writer.write("partial", 7), nullptr);
        // Make the next write fail: a read-only descriptor takes the writer's place.
        const int readOnly = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(readOnly, 0);
        ASSERT_EQ(dup2(readOnly, writer.descriptor()), writer.descriptor());
        ::close(readOnly);
        CError* error = writer.write("more", 4);
        EXPECT_EQ(firstLocation(error).rfind("Core/CFileWriter( ", 0), 0u);
        EXPECT_EQ(message(error), "Unable to write to file '" + file + "' (error 9).");
        EXPECT_EQ(writer.close(), nullptr);
    }
    EXPECT_EQ(readAll(file), "complete old preset");
    EXPECT_EQ(entries(), std::vector<std::string>{"preset.bin"});
}

// A file-size limit stands in for a full disk: the first write call stores only part of the
// bytes, the next one fails. The old file must survive intact.
TEST_F(FilesTest, DiskFullDuringRewriteKeepsTheOldFile) {
    const std::string file = path("bank.bin");
    const std::string old(500, 'o');
    writeAll(file, old);
    inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        CFileWriter writer;
        if (CError* error = writer.open(file.c_str(), false)) {
            CError::destroy(error);
            return 11;
        }
        const std::string data(300, 'n');
        const std::string got = message(writer.write(data.data(), int32_t(data.size())));
        if (got != "Unable to write to file '" + file + "' (error 27).") return 12;
        if (writer.close() != nullptr) return 13;
        return 0;
    });
    EXPECT_EQ(readAll(file), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"bank.bin"});
}

TEST_F(FilesTest, WriteErrorOnAFullDevice) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CFileWriter writer;
    // A device is written directly, in rewrite mode too.
    ASSERT_EQ(writer.open("/dev/full", false), nullptr);
    EXPECT_EQ(message(writer.write("x", 1)), "Unable to write to file '/dev/full' (error 28).");
    EXPECT_EQ(writer.close(), nullptr);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(FilesTest, DiscardKeepsTheOldFile) {
    const std::string file = path("data.set");
    writeAll(file, "keep me");
    CFileWriter writer;
    ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
    ASSERT_EQ(writer.write("half", 4), nullptr);
    ASSERT_EQ(writer.discard(), nullptr);
    EXPECT_EQ(writer.descriptor(), -1);
    EXPECT_TRUE(writer.name().isEmpty());
    EXPECT_EQ(readAll(file), "keep me");
    EXPECT_EQ(entries(), std::vector<std::string>{"data.set"});
}

TEST_F(FilesTest, RewriteThroughASymbolicLinkReplacesItsTarget) {
    fs::create_directories(path("real"));
    writeAll(path("real/file"), "old");
    fs::create_symlink(path("real/file"), path("link"));
    CFileWriter writer;
    ASSERT_EQ(writer.open(path("link").c_str(), false), nullptr);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(readAll(path("real/file")), "new");
}

// Without the right to add a file to the folder, a writable file is still saved, in place.
TEST_F(FilesTest, RewriteInAFolderThatTakesNoNewFiles) {
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    fs::create_directory(path("locked"));
    const std::string file = path("locked/settings");
    writeAll(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);
    inChild([&] {
        // Root may write anywhere: become an ordinary user to meet the folder's refusal.
        if (geteuid() == 0 && setuid(65534) != 0) return 10;
        CFileWriter writer;
        if (CError* error = writer.open(file.c_str(), false)) {
            CError::destroy(error);
            return 11;
        }
        if (CError* error = writer.write("new", 3)) {
            CError::destroy(error);
            return 12;
        }
        return writer.close() == nullptr ? 0 : 13;
    });
    EXPECT_EQ(readAll(file), "new");
    chmod(path("locked").c_str(), 0755);
}

// "/dev/stdout" and its kin name a descriptor of the process: written through, never replaced.
TEST_F(FilesTest, RewriteOfAProcessStreamNameWritesThrough) {
    const std::string file = path("captured");
    writeAll(file, "previous");
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    CFileWriter writer;
    ASSERT_EQ(writer.open(name.c_str(), false), nullptr);
    ASSERT_EQ(writer.write("out", 3), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readAll(file), "out");
    ::close(fd);
    EXPECT_EQ(entries(), std::vector<std::string>{"captured"});
}

TEST_F(FilesTest, OpenErrors) {
    CFileWriter writer;
    const std::string missing = path("no/such/folder/file");
    EXPECT_EQ(message(writer.open(missing.c_str(), false)),
              "Unable to open file '" + missing + "' for rewriting (error 2).");
    // A failed open leaves no file but keeps the new name.
    EXPECT_EQ(writer.descriptor(), -1);
    EXPECT_EQ(text(writer.name()), missing);
    EXPECT_EQ(message(writer.open(missing.c_str(), true)),
              "Unable to open file '" + missing + "' for appending (error 2).");
    EXPECT_EQ(writer.close(), nullptr);
    EXPECT_TRUE(writer.name().isEmpty());

    CFileReader reader;
    EXPECT_EQ(message(reader.open(missing.c_str(), true)),
              "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_EQ(message(reader.open(m_dir.c_str(), true)),
              "Unable to open file '" + m_dir + "' for reading (error 21).");
}

TEST_F(FilesTest, AppendWritesAtTheEnd) {
    const std::string file = path("log.txt");
    writeAll(file, "abc");
    CFileWriter writer;
    ASSERT_EQ(writer.open(file.c_str(), true), nullptr);
    // Nothing is lost on open, and every write goes to the end whatever the position.
    EXPECT_EQ(readAll(file), "abc");
    ASSERT_EQ(writer.setPosition(0), nullptr);
    ASSERT_EQ(writer.write("def", 3), nullptr);
    EXPECT_EQ(readAll(file), "abcdef");
    ASSERT_EQ(writer.close(), nullptr);

    // Appending creates a missing file.
    ASSERT_EQ(writer.open(path("fresh").c_str(), true), nullptr);
    ASSERT_EQ(writer.write("1", 1), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readAll(path("fresh")), "1");
}

TEST_F(FilesTest, ReaderWithWriteAccessCreatesTheFile) {
    CFileReader reader;
    ASSERT_EQ(reader.open(path("made").c_str(), true), nullptr);
    EXPECT_TRUE(reader.isWritable());
    EXPECT_TRUE(fs::exists(path("made")));
    ASSERT_EQ(reader.open(path("made").c_str(), false), nullptr);
    EXPECT_FALSE(reader.isWritable());
}

TEST_F(FilesTest, LockHeldByAnotherProcess) {
    const std::string file = path("profiler.lst");
    writeAll(file, "0123456789");
    CLockHolder holder(file);
    ASSERT_TRUE(holder.locked());

    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), true), nullptr);
    ASSERT_EQ(reader.setPosition(4), nullptr);
    bool locked = true;
    EXPECT_EQ(reader.lock(locked), nullptr);
    EXPECT_FALSE(locked);
    EXPECT_FALSE(reader.isLocked());
    // Attempts leave the position where it was.
    int64_t position = -1;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);

    const auto start = std::chrono::steady_clock::now();
    locked = true;
    CError* error = reader.lock(locked, 2500, 10);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(firstLocation(error).rfind("Core/CFileBase( ", 0), 0u);
    EXPECT_EQ(message(error), "Lock wait timeout after 2.500 seconds.");
    EXPECT_FALSE(locked);
    EXPECT_GE(waited, 2.5);
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);

    // Timeout 0 is a single attempt, and the other time-out texts follow the same rule.
    EXPECT_EQ(reader.lock(locked, 0, 10), nullptr);
    EXPECT_FALSE(locked);
    EXPECT_EQ(message(reader.lock(locked, 1, 0)), "Lock wait timeout after 0.001 seconds.");
    EXPECT_EQ(message(reader.lock(locked, 20, 30)), "Lock wait timeout after 0.020 seconds.");

    holder.release();
    ASSERT_EQ(reader.lock(locked, 5000, 10), nullptr);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(reader.isLocked());
    EXPECT_FALSE(lockFreeForOthers(file));
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);
    // Closing releases the lock first.
    ASSERT_EQ(reader.close(), nullptr);
    EXPECT_FALSE(reader.isLocked());
    EXPECT_TRUE(lockFreeForOthers(file));
}

TEST_F(FilesTest, WaitingLockIsTakenWhenTheOtherLetsGo) {
    const std::string file = path("shared.lst");
    writeAll(file, "x");
    CLockHolder holder(file, 300);
    ASSERT_TRUE(holder.locked());
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), true), nullptr);
    bool locked = true;
    ASSERT_EQ(reader.lock(locked), nullptr);
    ASSERT_FALSE(locked);
    // Waited for without end, the lock comes as soon as the holder exits.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(reader.lock(locked, -1, 10), nullptr);
    EXPECT_TRUE(locked);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(FilesTest, LockNeedsWriteAccess) {
    const std::string file = path("ro");
    writeAll(file, "x");
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), false), nullptr);
    bool locked = true;
    EXPECT_EQ(message(reader.lock(locked)), "Unable to lock file '" + file + "' (error 9).");
    EXPECT_FALSE(locked);
    EXPECT_EQ(message(reader.lock(locked, 1000, 1)), "Unable to lock file '" + file + "' (error 9).");
}

TEST_F(FilesTest, Truncate) {
    const std::string file = path("t");
    writeAll(file, "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), false), nullptr);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    EXPECT_EQ(message(reader.truncate()), "Unable to truncate file '" + file + "' - file is not writable.");
    EXPECT_EQ(readAll(file), "0123456789");

    ASSERT_EQ(reader.open(file.c_str(), true), nullptr);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    ASSERT_EQ(reader.truncate(), nullptr);
    EXPECT_EQ(readAll(file), "012");
}

TEST_F(FilesTest, InheritErrors) {
    CFileReader empty;
    CFileWriter receiver;
    EXPECT_EQ(message(receiver.inherit(empty)), "Unable to inherit file - file not open.");
    const std::string file = path("f");
    writeAll(file, "x");
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(file.c_str(), false), nullptr);
    EXPECT_EQ(message(receiver.inherit(readOnly)),
              "Unable to inherit file '" + file + "' - file is not writable.");
    EXPECT_EQ(readOnly.descriptor() >= 0, true);
}

// The profiler list's way of rewriting a file in place: read it under the lock, hand the
// descriptor to a writer, write, cut, close.
TEST_F(FilesTest, InheritHandsOverDescriptorNameAndLock) {
    const std::string file = path("profiler.lst");
    writeAll(file, "old list with many lines");
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), true), nullptr);
    bool locked = false;
    ASSERT_EQ(reader.lock(locked, 1000, 10), nullptr);
    ASSERT_TRUE(locked);
    char buffer[3];
    ASSERT_EQ(reader.read(buffer, 3), nullptr);

    // The receiver's own file is closed before it takes the other's.
    CFileWriter writer;
    ASSERT_EQ(writer.open(path("own").c_str(), true), nullptr);
    const int ownDescriptor = writer.descriptor();
    const int handed = reader.descriptor();
    ASSERT_EQ(writer.inherit(reader), nullptr);
    EXPECT_FALSE(descriptorOpen(ownDescriptor));
    EXPECT_EQ(writer.descriptor(), handed);
    EXPECT_EQ(text(writer.name()), file);
    EXPECT_TRUE(writer.isWritable());
    EXPECT_TRUE(writer.isLocked());
    EXPECT_EQ(reader.descriptor(), -1);
    EXPECT_TRUE(reader.name().isEmpty());
    int64_t position = -1;
    ASSERT_EQ(writer.getPosition(position), nullptr);
    EXPECT_EQ(position, 0);

    ASSERT_EQ(writer.write("new", 3), nullptr);
    ASSERT_EQ(writer.truncate(), nullptr);
    EXPECT_FALSE(lockFreeForOthers(file));
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_TRUE(lockFreeForOthers(file));
    EXPECT_EQ(readAll(file), "new");
    EXPECT_EQ(reader.close(), nullptr);
}

TEST_F(FilesTest, InheritMovesAPendingRewrite) {
    const std::string file = path("target");
    writeAll(file, "old");
    CFileWriter first;
    ASSERT_EQ(first.open(file.c_str(), false), nullptr);
    ASSERT_EQ(first.write("new", 3), nullptr);
    CFileWriter second;
    ASSERT_EQ(second.inherit(first), nullptr);
    // The giver has nothing left to commit or to remove.
    EXPECT_EQ(first.close(), nullptr);
    EXPECT_EQ(readAll(file), "old");
    ASSERT_EQ(second.setPosition(3), nullptr);
    ASSERT_EQ(second.write("er", 2), nullptr);
    ASSERT_EQ(second.close(), nullptr);
    EXPECT_EQ(readAll(file), "newer");
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
}

// A failed close keeps the name and leaves the file open; the next close lets it go.
TEST_F(FilesTest, FailedCloseKeepsTheName) {
    const std::string file = path("locked");
    writeAll(file, "x");
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str(), true), nullptr);
    bool locked = false;
    ASSERT_EQ(reader.lock(locked), nullptr);
    ASSERT_TRUE(locked);
    // A pipe in the file's place cannot be positioned, so the unlock step fails.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int fd = reader.descriptor();
    ASSERT_EQ(dup2(ends[0], fd), fd);
    CError* error = reader.close();
    EXPECT_EQ(firstLocation(error).rfind("Core/CFileBase( ", 0), 0u);
    ASSERT_NE(error, nullptr);
    // The position error is passed up with the close's location added.
    EXPECT_EQ(error->lines().count(), 3);
    EXPECT_EQ(message(error), "Unable to set file's '" + file + "' position to 0 (error 29).");
    EXPECT_EQ(text(reader.name()), file);
    EXPECT_EQ(reader.descriptor(), fd);
    EXPECT_FALSE(reader.isLocked());
    EXPECT_EQ(reader.close(), nullptr);
    EXPECT_FALSE(descriptorOpen(fd));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(FilesTest, StreamsThroughTheBaseInterfaces) {
    const std::string file = path("prims.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(file.c_str(), false), nullptr);
        COutputStream& out = writer;
        ASSERT_EQ(out.writeString(CString("Band 1")), nullptr);
        ASSERT_EQ(out.writeCStr("\xe9", true), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
    }
    EXPECT_EQ(readAll(file), std::string("\x06\0\0\0Band 1\xc3\xa9\0", 13));
    CFileReader reader;
    ASSERT_EQ(reader.open(file.c_str()), nullptr);
    CInputStream& in = reader;
    CString value;
    ASSERT_EQ(in.readString(value), nullptr);
    EXPECT_EQ(text(value), "Band 1");
    EXPECT_EQ(in.getDataPointer(), nullptr);
    CPosStream& pos = reader;
    int32_t size = 0;
    ASSERT_EQ(pos.getSizeInt(size), nullptr);
    EXPECT_EQ(size, 13);
}

TEST_F(FilesTest, PoolAllocatedReaderAndWriter) {
    // Users make readers and writers from the pool too.
    auto* writer = new CFileWriter();
    ASSERT_EQ(writer->open(path("p").c_str(), false), nullptr);
    ASSERT_EQ(writer->write("abc", 3), nullptr);
    delete static_cast<CCheckedObject*>(writer);
    auto* reader = new CFileReader();
    ASSERT_EQ(reader->open(path("p").c_str()), nullptr);
    char buffer[3];
    ASSERT_EQ(reader->read(buffer, 3), nullptr);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    delete static_cast<CCheckedObject*>(reader);
}

// What a user may hand over as a file: only a regular file of bounded size is opened, a pipe is
// refused without waiting for a writer, and the reason reads as the user is told it.
TEST_F(FilesTest, OpenRegularTakesOnlyRegularFilesOfBoundedSize) {
    writeAll(path("ten"), "0123456789");
    writeAll(path("sparse"), "");
    ASSERT_EQ(::truncate(path("sparse").c_str(), (3 << 20) + 1), 0);
    ASSERT_EQ(::symlink("ten", path("link").c_str()), 0);
    ASSERT_TRUE(test::linkToDevZero(path("zero.csv")));
    const struct {
        std::string file;
        int64_t limit;
        const char* refusal; // null: opens
    } rows[] = {
        {path("ten"), 10, nullptr},
        {path("link"), 10, nullptr}, // a link is taken for its target
        {path("ten"), 9, "The file is 10 bytes long, more than the 9 bytes a file of this kind may have."},
        {path("sparse"), 3 << 20,
         "The file is 3145729 bytes long, more than the 3 MB a file of this kind may have."},
        {path("sparse"), CFileReader::kAnySize, nullptr},
        {m_dir, CFileReader::kAnySize, "This is a folder, not a file."},
        {"/dev/zero", CFileReader::kAnySize, "This is a device or a pipe, not a file: it is not read."},
        {path("zero.csv"), 1 << 20, "This is a device or a pipe, not a file: it is not read."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        SCOPED_TRACE(r.limit);
        CFileReader reader;
        CError* error = reader.openRegular(CString(r.file.c_str()), r.limit);
        const std::string refusal = r.refusal ? r.refusal : "";
        EXPECT_EQ(text(CFileReader::refusal(CString(r.file.c_str()), r.limit)), refusal);
        if (!r.refusal) {
            ASSERT_EQ(error, nullptr) << message(error);
            EXPECT_GE(reader.descriptor(), 0);
            continue;
        }
        // The location line names the file, for the log.
        ASSERT_NE(error, nullptr);
        EXPECT_NE(firstLocation(error).find(r.file), std::string::npos) << firstLocation(error);
        EXPECT_EQ(message(error), refusal);
        EXPECT_EQ(reader.descriptor(), -1);
    }
    // A file that cannot be looked at is no refusal: its open fails as any open does.
    const std::string missing = path("missing");
    EXPECT_TRUE(CFileReader::refusal(CString(missing.c_str()), 10).isEmpty());
    CFileReader reader;
    EXPECT_EQ(message(reader.openRegular(CString(missing.c_str()), 10)),
              "Unable to open file '" + missing + "' for reading (error 2).");
}

TEST_F(FilesTest, OpenRegularRefusesAPipeWithoutWaitingForAWriter) {
    test::CGuardedFifo fifo(path("pipe.cpf"));
    ASSERT_TRUE(fifo.made());
    const auto start = std::chrono::steady_clock::now();
    CFileReader reader;
    EXPECT_EQ(message(reader.openRegular(CString(fifo.path().c_str()), 1 << 20)),
              "This is a device or a pipe, not a file: it is not read.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(fifo.freedAReader());
    EXPECT_EQ(reader.descriptor(), -1);
}

TEST_F(FilesTest, OpenRegularStopsAFileThatGrowsPastItsLimit) {
    writeAll(path("growing"), "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.openRegular(CString(path("growing").c_str()), 12), nullptr);
    {
        std::ofstream more(path("growing"), std::ios::binary | std::ios::app);
        more << "abcdef";
    }
    char buffer[32];
    int32_t count = 8;
    ASSERT_EQ(reader.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 8);
    count = 20;
    EXPECT_EQ(message(reader.read(buffer, &count)),
              "The file grew past the 12 bytes a file of this kind may have while it was read.");
    // A plain open knows no limit, also after an openRegular of the same object.
    ASSERT_EQ(reader.open(CString(path("growing").c_str())), nullptr);
    ASSERT_EQ(reader.read(buffer, 16), nullptr);
}

} // namespace filestest
