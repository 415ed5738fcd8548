#include "Core/Streams/CFileReader.h"

#include "Core/App/CSystem.h"
#include "Core/Base/CError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kel {

namespace {

const char* const kPosError =
    "@kelstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).";
const char* const kReadError =
    "@kelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).";
const char* const kReadBeyondEnd = "@kelstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' "
                                   "(required %2 bytes, read %3 bytes).";
const char* const kOpenError =
    "@kelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).";

constexpr const char* kSource = "Core/CFileReader";

} // namespace

CError* CFileReader::open(const CString& name, bool writeAccess) {
    KEL_TRY(close());
    storeName(name);
    m_writable = writeAccess;
    m_locked = false;
    if (m_name.equals("*")) {
        takeStandardStream(0, "stdin");
        return nullptr;
    }
    const CByteBuffer path = CSystem::toSystemPath(m_name);
    const int flags = (writeAccess ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    int descriptor;
    do {
        descriptor = ::open(reinterpret_cast<const char*>(path.data()), flags, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kOpenError, m_name,
                          CString::fromInt(number));
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileReader::skip(int32_t count) {
    if (lseek(m_descriptor, off_t(count), SEEK_CUR) < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kPosError, m_name,
                          CString::fromInt(count), CString::fromInt(number));
    }
    return nullptr;
}

int64_t CFileReader::readFully(void* dst, int32_t count) {
    auto* bytes = static_cast<uint8_t*>(dst);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_descriptor, bytes + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

CError* CFileReader::read(void* dst, int32_t count) {
    if (count <= 0) return nullptr;
    const int64_t done = readFully(dst, count);
    if (done < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kReadError, m_name,
                          CString::fromInt(count), CString::fromInt(number));
    }
    if (done < count)
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kReadBeyondEnd, m_name,
                          CString::fromInt(count), CString::fromInt64(done));
    return nullptr;
}

CError* CFileReader::read(void* dst, int32_t* count) {
    if (!count || *count <= 0) return nullptr;
    const int64_t done = readFully(dst, *count);
    if (done < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(kSource, __LINE__), CString::emptyString, kReadError, m_name,
                          CString::fromInt(*count), CString::fromInt(number));
    }
    *count = int32_t(done);
    return nullptr;
}

} // namespace kel
