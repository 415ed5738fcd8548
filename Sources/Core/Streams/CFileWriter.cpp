#include "Core/Streams/CFileWriter.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define KEL_SOURCE "Core/CFileWriter"

namespace kel {

namespace {

const char* const kWriteError =
    "@kelstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).";
const char* const kWriteErrorCount = "@kelstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' "
                                     "(required %2 bytes, written %3 bytes).";
const char* const kFileWriterOpenError =
    "@kelstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).";
const char* const kFlushError =
    "@kelstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).";

// Distinguishes the temporary files of several writers of one process.
std::atomic<uint32_t> s_replacementCounter{0};

int openRetrying(const char* path, int flags, mode_t mode) {
    int descriptor;
    do {
        descriptor = ::open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

CByteBuffer bufferOf(const std::string& text) {
    CByteBuffer buffer;
    if (buffer.allocate(int32_t(text.size() + 1))) std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace

CError* CFileWriter::open(const CString& name, bool append) {
    KEL_TRY(close());
    storeName(name);
    m_writable = true;
    m_locked = false;
    if (m_name.equals("*")) {
        takeStandardStream(1, "stdout");
        return nullptr;
    }
    if (m_name.equals("*e")) {
        takeStandardStream(2, "stderr");
        return nullptr;
    }
    const CByteBuffer path = CSystem::toSystemPath(m_name);
    const int descriptor = append ? openRetrying(reinterpret_cast<const char*>(path.data()),
                                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                  : openReplacement(path);
    if (descriptor < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileWriterOpenError,
                          m_name, append ? "appending" : "rewriting", CString::fromInt(number));
    }
    m_descriptor = descriptor;
    return nullptr;
}

int CFileWriter::openReplacement(const CByteBuffer& path) {
    std::string target(reinterpret_cast<const char*>(path.data()));
    // Names of the process's own streams ("/dev/stdout", "/proc/self/fd/1") lead to whatever the
    // descriptor is; such a target is written through, never replaced.
    if (target.rfind("/dev/", 0) == 0 || target.rfind("/proc/", 0) == 0)
        return openRetrying(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat info {};
    bool existed = lstat(target.c_str(), &info) == 0;
    if (existed && S_ISLNK(info.st_mode)) {
        // Replace the file the link points to, not the link itself; a link that leads nowhere real
        // (a dangling link, a process's pipe) is written through.
        char* resolved = realpath(target.c_str(), nullptr);
        if (!resolved) return openRetrying(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        target = resolved;
        std::free(resolved);
        existed = stat(target.c_str(), &info) == 0;
    }
    if (existed && !S_ISREG(info.st_mode))
        return openRetrying(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (existed && access(target.c_str(), W_OK) != 0) return -1;

    // The temporary file lives in the target's folder, so that the final rename stays within one
    // file system; its name begins with '.' to keep it out of folder listings.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // The name is shortened so that the suffix still fits the longest name a folder can hold.
    const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = folder + "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
                                 std::to_string(s_replacementCounter.fetch_add(1, std::memory_order_relaxed));
        const int descriptor = openRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            // A writable file in a folder that takes no new names can still be saved, the old way:
            // emptied and written in place.
            if (existed && (errno == EACCES || errno == EPERM))
                return openRetrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            return -1;
        }
        // The new file keeps the permissions the old one had.
        if (existed) fchmod(descriptor, info.st_mode & 07777);
        m_replacementTemp = bufferOf(temp);
        m_replacementTarget = bufferOf(target);
        m_writeFailed = false;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

CError* CFileWriter::write(const void* src, int32_t count) {
    if (count <= 0) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(src);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_descriptor, bytes + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_writeFailed = true;
            const int number = errno;
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kWriteError,
                              m_name, CString::fromInt(number));
        }
        if (n == 0) break;
        done += n;
    }
    if (done != count) {
        m_writeFailed = true;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kWriteErrorCount,
                          m_name, CString::fromInt(count), CString::fromInt64(done));
    }
    return nullptr;
}

CError* CFileWriter::flush() {
    int result;
    do {
        result = fsync(m_descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFlushError, m_name,
                          CString::fromInt(number));
    }
    return nullptr;
}

CError* CFileWriter::discard() {
    KEL_TRY(closeDescriptor(false));
    return nullptr;
}

} // namespace kel
