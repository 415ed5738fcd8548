/*
 * Two checks that report failure as false plus a short reason in why, which is left untouched on
 * success. The reader opens first and inspects the descriptor, so the type check and the reads
 * concern the same file; the output check only queries the path and neither creates nor truncates
 * anything.
 */
#include "HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes,
                     std::string& why) {
    // Not blocking: a FIFO is refused below instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        close(fd);
        return false;
    }
    // Cleared only once the file is accepted: an earlier refusal leaves the caller's bytes as they
    // were, while a later failure leaves the part read so far.
    bytes.clear();
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal arrived before any data was read; the read is simply repeated.
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Counted as read, not as the size stat gave: a file may grow while it is read.
        if (bytes.size() + size_t(n) > maxBytes) {
            // Whole units of 1048576 bytes, rounded down: 1572864 gives "1 MB".
            why = "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return ok;
}

bool checkOutputPath(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "no file name";
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            why = "it is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            why = "it is not a regular file";
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
    // Only ENOENT can mean a new name; its folder is then checked below.
    if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    if (path.back() == '/') {
        why = "it names a folder";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // "a.wav" gives ".", "/a.wav" gives "/", "x/y/a.wav" gives "x/y".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0) {
        why = "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    // Creating an entry needs both write and search permission on the folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        why = "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
