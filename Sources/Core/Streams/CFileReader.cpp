/*
 * Opens files in two ways and reads them straight through system calls. The plain open takes
 * whatever the name leads to, or standard input, while openRegular checks the file's status before
 * and after opening and sets a byte limit. Both close the previous file and reset limit and count
 * first. The two read forms share readFully, which counts what arrives, and then apply the limit
 * before they judge or report the amount. The same status rules can also be asked for without
 * opening the file.
 */
#include "Core/Streams/CFileReader.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define KEL_SOURCE "Core/CFileReader"

namespace kel {

namespace {

const char* const kFileReaderPosError =
    "@kelstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).";
const char* const kReadError =
    "@kelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).";
const char* const kReadBeyondEnd = "@kelstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' "
                                   "(required %2 bytes, read %3 bytes).";
const char* const kFileReaderOpenError =
    "@kelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).";

const char* const kFolder = "@kelstr_CFileReader_openRegular_Folder This is a folder, not a file.";
const char* const kNotRegular =
    "@kelstr_CFileReader_openRegular_NotRegular This is a device or a pipe, not a file: it is not read.";
const char* const kFileReaderTooLarge =
    "@kelstr_CFileReader_openRegular_TooLarge The file is %1 bytes long, more than "
    "the %2 a file of this kind may have.";
const char* const kGrewPastLimit =
    "@kelstr_CFileReader_read_GrewPastLimit The file grew past the %1 a file of this kind may have while "
    "it was read.";

// A limit as a user reads it: whole megabytes as such, anything else in bytes.
CString limitText(int64_t bytes) {
    // 5242880 gives "5 MB" and 5242881 gives "5242881 bytes". Zero is divisible too, so it is
    // excluded below and reads "0 bytes".
    constexpr int64_t kMegabyte = int64_t(1) << 20;
    if (bytes > 0 && bytes % kMegabyte == 0)
        return CString::concatStr(CString::fromInt64(bytes / kMegabyte), CString(" MB"));
    return CString::concatStr(CString::fromInt64(bytes), CString(" bytes"));
}

// The refusal of a file by what its status says, or null for a regular file of at most maxBytes.
CError* refuseByStatus(const struct stat& info, int64_t maxBytes, const CString& name) {
    // The folder test comes first because a folder is not a regular file either and would get the
    // device message. These texts have no place for the file's name, so it is passed as the third
    // argument instead.
    if (S_ISDIR(info.st_mode)) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name, kFolder);
    if (!S_ISREG(info.st_mode)) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name, kNotRegular);
    // A file of exactly maxBytes passes.
    if (int64_t(info.st_size) > maxBytes)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), name, kFileReaderTooLarge,
                          CString::fromInt64(info.st_size), limitText(maxBytes));
    return nullptr;
}

} // namespace

CError* CFileReader::open(const CString& name, bool writeAccess) {
    KEL_TRY(close());
    storeName(name);
    m_writable = writeAccess;
    m_locked = false;
    // Lifts a limit that an earlier openRegular may have left on this object.
    m_readLimit = -1;
    m_readCount = 0;
    if (m_name.equals("*")) {
        takeStandardStream(0, "stdin");
        return nullptr;
    }
    const CByteBuffer path = CSystem::toSystemPath(m_name);
    // Without O_TRUNC an existing file keeps its content even when opened for writing. O_CLOEXEC
    // keeps the descriptor from programs this process starts.
    const int flags = (writeAccess ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    int descriptor;
    do {
        descriptor = ::open(reinterpret_cast<const char*>(path.data()), flags, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileReaderOpenError,
                          m_name, CString::fromInt(number));
    }
    m_descriptor = descriptor;
    return nullptr;
}

// Here "*" has no special meaning and is looked up like other names. The object takes the
// descriptor only after the checks have passed, so a refusal leaves it without a file.
CError* CFileReader::openRegular(const CString& name, int64_t maxBytes) {
    KEL_TRY(close());
    storeName(name);
    m_writable = false;
    m_locked = false;
    m_readLimit = -1;
    m_readCount = 0;
    const CByteBuffer path = CSystem::toSystemPath(m_name);
    const char* systemPath = reinterpret_cast<const char*>(path.data());
    // Looked at before it is opened, so that no device is ever opened; what took the file's
    // place in between is found by the second look at the open descriptor.
    struct stat info {};
    // A failed look is not reported here: the open below meets the same obstacle and gives the
    // error with its number.
    if (::stat(systemPath, &info) == 0)
        if (CError* refused = refuseByStatus(info, maxBytes, m_name)) return refused;
    int descriptor;
    do {
        // Not blocking: opening a pipe for reading would wait for a writer.
        descriptor = ::open(systemPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileReaderOpenError,
                          m_name, CString::fromInt(number));
    }
    CError* refused = nullptr;
    // Asks about the descriptor and not the path, so the answer holds for the file that will
    // really be read, whatever the path leads to by now.
    if (::fstat(descriptor, &info) != 0) {
        const int number = errno;
        refused = chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                             kFileReaderOpenError, m_name, CString::fromInt(number));
    } else {
        refused = refuseByStatus(info, maxBytes, m_name);
    }
    // The descriptor is still a local value that close() knows nothing about, so it has to be
    // released here.
    if (refused) {
        ::close(descriptor);
        return refused;
    }
    // A regular file never blocks, but the flag would make a read of a slow file system report
    // EAGAIN: reads wait as they do after open.
    const int flags = ::fcntl(descriptor, F_GETFL);
    // F_SETFL sets the status flags as a whole, so the present ones are fetched first and just the
    // one bit is removed.
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    m_descriptor = descriptor;
    // The size check covers the file as it was at opening; the same bound now goes on to the
    // reads, in case the file grows.
    m_readLimit = maxBytes;
    return nullptr;
}

CError* CFileReader::checkRegular(const CString& name, int64_t maxBytes) {
    const CByteBuffer path = CSystem::toSystemPath(name);
    struct stat info {};
    if (::stat(reinterpret_cast<const char*>(path.data()), &info) != 0) return nullptr;
    return refuseByStatus(info, maxBytes, name);
}

CString CFileReader::refusal(const CString& name, int64_t maxBytes) {
    CError* refused = checkRegular(name, maxBytes);
    if (!refused) return CString();
    // The text is copied out before the error that holds it is destroyed.
    CString text = refused->lines()[0];
    CError::destroy(refused);
    return text;
}

CError* CFileReader::checkReadLimit() {
    // With a limit of 100, two reads of 60 bytes give counts of 60 and 120: the first passes and
    // the second fails, though its bytes are already in the buffer. A count equal to the limit
    // still passes.
    if (m_readLimit < 0 || m_readCount <= m_readLimit) return nullptr;
    return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), m_name, kGrewPastLimit, limitText(m_readLimit));
}

// Skipped bytes do not enter m_readCount, which adds up bytes delivered and is not a file
// position.
CError* CFileReader::skip(int32_t count) {
    if (lseek(m_descriptor, off_t(count), SEEK_CUR) < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileReaderPosError,
                          m_name, CString::fromInt(count), CString::fromInt(number));
    }
    return nullptr;
}

// One system call may deliver less than asked, from a pipe for instance, so the loop asks for the
// rest: 1000 of 4096 bytes leaves 3096 for the next call. On -1 the caller must fetch errno before
// doing anything else.
int64_t CFileReader::readFully(void* dst, int32_t count) {
    auto* bytes = static_cast<uint8_t*>(dst);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_descriptor, bytes + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero bytes mean the end of the file; the caller learns of it from a result smaller than
        // count.
        if (n == 0) break;
        done += n;
        m_readCount += n;
    }
    return done;
}

CError* CFileReader::read(void* dst, int32_t count) {
    if (count <= 0) return nullptr;
    const int64_t done = readFully(dst, count);
    if (done < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kReadError, m_name,
                          CString::fromInt(count), CString::fromInt(number));
    }
    // Comes before the length test, so a read that is both past the limit and short is reported as
    // past the limit.
    KEL_TRY(checkReadLimit());
    if (done < count)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kReadBeyondEnd,
                          m_name, CString::fromInt(count), CString::fromInt64(done));
    return nullptr;
}

// The number behind count is the request on entry and the result on success; after an error it
// still holds the request. The end of the file is no error here, so a caller that loops must stop
// when the result is 0.
CError* CFileReader::read(void* dst, int32_t* count) {
    if (!count || *count <= 0) return nullptr;
    const int64_t done = readFully(dst, *count);
    if (done < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kReadError, m_name,
                          CString::fromInt(*count), CString::fromInt(number));
    }
    KEL_TRY(checkReadLimit());
    *count = int32_t(done);
    return nullptr;
}

} // namespace kel
