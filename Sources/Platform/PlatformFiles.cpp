#include "Platform/PlatformFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kel::platform {

namespace {

int openRetrying(const char* path, int flags) {
    int descriptor;
    do {
        descriptor = ::open(path, flags | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int syncRetrying(int descriptor) {
    int result;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Closes a descriptor on every way out.
struct CDescriptor {
    int fd = -1;
    ~CDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies all of from (read from its start) over to (written from its start); false with errno set.
bool copyAll(int from, int to, int64_t& copied) {
    copied = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (w == 0) {
                errno = EIO;
                return false;
            }
            done += w;
        }
        copied += n;
    }
}

} // namespace

CReplaceResult replaceFile(const char* temp, const char* target) {
    CReplaceResult result;
    // The target's own entry, not what a link at that name leads to: a link is replaced as the
    // rename always replaced it.
    struct stat info {};
    if (lstat(target, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink <= 1) {
        if (std::rename(temp, target) != 0) result.error = errno;
        return result;
    }

    result.inPlace = true;
    CDescriptor from, to;
    from.fd = openRetrying(temp, O_RDONLY);
    // The new content is safely on the disk before the target is touched: from then on a failure
    // leaves that copy complete.
    if (from.fd < 0 || syncRetrying(from.fd) != 0) {
        result.error = errno;
        return result;
    }
    to.fd = openRetrying(target, O_WRONLY);
    if (to.fd < 0) {
        result.error = errno;
        return result;
    }
    int64_t copied = 0;
    int truncated = 0;
    if (!copyAll(from.fd, to.fd, copied)) {
        result.error = errno;
    } else {
        do {
            truncated = ftruncate(to.fd, off_t(copied));
        } while (truncated != 0 && errno == EINTR);
        if (truncated != 0 || syncRetrying(to.fd) != 0) result.error = errno;
    }
    if (result.error == 0) {
        const int closed = ::close(to.fd);
        to.fd = -1;
        // On Linux the descriptor is released even when close reports EINTR.
        if (closed != 0 && errno != EINTR) result.error = errno;
    }
    if (result.error != 0) {
        result.keptTemp = true;
        return result;
    }
    unlink(temp);
    return result;
}

} // namespace kel::platform
