/*
 * Carries out the descriptor work shared by file readers and writers: seeking, sizing, locking,
 * truncating, handing over and closing. The methods act on one descriptor, where -1 means no file,
 * and copy errno before building an error, since later calls may change it. A normal close and the
 * writer's discard both end in closeDescriptor, which unlocks first, then lets go of a standard
 * stream, settles a pending replacement or simply closes. The destructor takes the same path but
 * logs errors, as it has no caller to return them to.
 */
#include "Core/Streams/CFileBase.h"

#include "Core/Base/CError.h"
#include "Platform/PlatformFiles.h"
#include "Platform/PlatformSystem.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>
#include <utility>

#define KEL_SOURCE "Core/CFileBase"

namespace kel {

namespace {

// The placeholders take the arguments that follow the template in chainError, in order, so a
// template and its calls must change together.
const char* const kFileBasePosError =
    "@kelstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).";
const char* const kSetPosError =
    "@kelstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).";
const char* const kFileSizeError =
    "@kelstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).";
const char* const kLockTimeout = "@kelstr_CFileBase_lock Lock wait timeout after %1 seconds.";
const char* const kLockError = "@kelstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).";
const char* const kNotWritableError =
    "@kelstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not writable.";
const char* const kTruncateError =
    "@kelstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).";
const char* const kInheritNotOpenError =
    "@kelstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.";
const char* const kInheritNotWritableError =
    "@kelstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is not writable.";
const char* const kUnlockError = "@kelstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).";
const char* const kCloseError = "@kelstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).";
const char* const kInPlaceError =
    "@kelstr_CFileBase_close_InPlaceError Unable to rewrite file '%1' in place (error %2); its complete new "
    "content is kept in '%3'.";

// Takes the number as an argument instead of reading errno, so the caller has to save errno right
// after the failed call.
CString errorNumber(int number) {
    return CString::fromInt(number);
}

// Splits the time because the nanosecond part of a timespec must stay below one second: 2500 ms
// becomes 2 s and 500000000 ns.
void sleepMilliseconds(int32_t milliseconds) {
    timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    // nanosleep stores the unslept time in its second argument; passing wait twice makes a retry
    // after a signal sleep just the remainder, not the whole time again.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

} // namespace

CFileBase::~CFileBase() {
    CError* error = close();
    if (error) {
        CError::log(error);
        CError::destroy(error);
        // A failed unlock leaves the descriptor open; the second close lets it go unlocked.
        if (m_descriptor >= 0) {
            // This pass skips the unlock because closeDescriptor cleared m_locked before it tried
            // to unlock.
            error = close();
            CError::log(error);
            CError::destroy(error);
        }
    }
    // Whatever happened above, no temporary file outlives its writer.
    dropReplacement();
}

// Seeks by zero bytes from the current place, which moves nothing and returns the offset. A
// descriptor that cannot seek, such as a standard stream connected to a pipe, gives the error, and
// position is then left as it was.
CError* CFileBase::getPosition(int64_t& position) {
    const off_t offset = lseek(m_descriptor, 0, SEEK_CUR);
    if (offset < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileBasePosError,
                          m_name, errorNumber(number));
    }
    position = int64_t(offset);
    return nullptr;
}

// An offset past the end is accepted and does not change the file's size by itself; a negative one
// is refused by lseek.
CError* CFileBase::setPosition(int64_t position) {
    if (lseek(m_descriptor, off_t(position), SEEK_SET) < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kSetPosError, m_name,
                          CString::fromInt64(position), errorNumber(number));
    }
    return nullptr;
}

// Finds the size by seeking to the end and back: at position 200 of a 1000-byte file the offset
// goes 200, 1000, 200. The descriptor must therefore be seekable, and nothing else may use its
// offset meanwhile.
CError* CFileBase::getSize(int64_t& size) {
    const off_t position = lseek(m_descriptor, 0, SEEK_CUR);
    if (position < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileSizeError,
                          m_name, errorNumber(number));
    }
    const off_t end = lseek(m_descriptor, 0, SEEK_END);
    if (end < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileSizeError,
                          m_name, errorNumber(number));
    }
    // The old position has to be back before size is stored, or the next read or write would start
    // at the end of the file.
    if (lseek(m_descriptor, position, SEEK_SET) < 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kFileSizeError,
                          m_name, errorNumber(number));
    }
    size = int64_t(end);
    return nullptr;
}

CError* CFileBase::lock(bool& locked) {
    locked = false;
    int64_t position = 0;
    KEL_TRY(getPosition(position));
    // lockf counts its range from the current offset, so the lock has to be taken at 0. Taken at
    // offset 200, it would leave bytes 0 to 199 unlocked.
    if (position > 0) {
        KEL_TRY(setPosition(0));
    }
    // F_TLOCK returns at once instead of waiting, and length 0 extends the range past the present
    // end, so bytes appended later are covered too.
    if (lockf(m_descriptor, F_TLOCK, 0) == 0) {
        m_locked = true;
        locked = true;
    } else {
        // Saved here because setPosition below makes a system call of its own, which may overwrite
        // errno.
        const int number = errno;
        // Both numbers mean "held by another process" for a record lock that is only tried.
        if (number != EAGAIN && number != EACCES) {
            if (position > 0) {
                KEL_TRY(setPosition(position));
            }
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kLockError,
                              m_name, errorNumber(number));
        }
    }
    // A lock held elsewhere also arrives here and ends in null with locked still false, so callers
    // must look at locked and not just at the error.
    if (position > 0) {
        KEL_TRY(setPosition(position));
    }
    return nullptr;
}

// Polls with the single attempt above instead of blocking in lockf, which has no time-out. An
// error other than "held elsewhere" ends the wait at once.
CError* CFileBase::lock(bool& locked, int32_t timeoutMs, int32_t pollIntervalMs) {
    locked = false;
    // With a zero timeout a lock held elsewhere is reported as null with locked false, not as the
    // time-out error.
    if (timeoutMs == 0) return lock(locked);
    const uint64_t start = platform::monotonicRawNanoseconds();
    for (;;) {
        KEL_TRY(lock(locked));
        if (locked) return nullptr;
        // The clock is looked at after a failed attempt, so at least one attempt is made; a
        // negative timeout skips the check and loops on. With a timeout of 250 ms and an interval
        // of 100 ms, attempts fall at about 0, 100, 200 and 300 ms, and the last one ends in the
        // time-out error.
        if (timeoutMs > 0) {
            const double elapsed = double(platform::monotonicRawNanoseconds() - start) * 1e-9;
            if (elapsed >= double(timeoutMs) * 0.001)
                return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kLockTimeout,
                                  CString::fromFixedPoint(timeoutMs, 3));
        }
        if (pollIntervalMs > 0)
            sleepMilliseconds(pollIntervalMs);
        else
            sched_yield();
    }
}

CError* CFileBase::truncate() {
    if (!m_writable)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kNotWritableError,
                          m_name);
    // The current position becomes the new length: at 300 in a 1000-byte file the first 300 bytes
    // stay. A position past the end lengthens the file with zero bytes instead.
    int64_t position = 0;
    KEL_TRY(getPosition(position));
    int result;
    do {
        result = ftruncate(m_descriptor, off_t(position));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kTruncateError,
                          m_name, errorNumber(number));
    }
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& other) {
    // Both refusals come before anything is changed, so a failed check leaves the two objects as
    // they were.
    if (other.m_descriptor < 0)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInheritNotOpenError);
    if (!other.m_writable)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                          kInheritNotWritableError, other.m_name);
    // Without this case the close below would shut the very descriptor that is about to be taken
    // over.
    if (&other == this) {
        KEL_TRY(setPosition(0));
        return nullptr;
    }
    // A descriptor this object still held would otherwise leak.
    KEL_TRY(close());

    m_descriptor = other.m_descriptor;
    // From here on closing or destroying the other object cannot close the descriptor, which now
    // belongs to this one.
    other.m_descriptor = -1;
    m_standardStream = other.m_standardStream;
    other.m_standardStream = false;
    m_writable = true;
    m_locked = other.m_locked;
    m_name = std::move(other.m_name);
    other.m_name = CString::emptyString;
    // The paths move together with the descriptor, so this object's close now performs the
    // replacement. The failure mark goes with them: a write that failed before the handover still
    // keeps the old file in place.
    m_replacementTemp = std::move(other.m_replacementTemp);
    m_replacementTarget = std::move(other.m_replacementTarget);
    m_writeFailed = other.m_writeFailed;
    other.m_writeFailed = false;
    KEL_TRY(setPosition(0));
    return nullptr;
}

CError* CFileBase::close() {
    return closeDescriptor(true);
}

CError* CFileBase::closeDescriptor(bool commit) {
    // Makes a repeated close harmless and lets both open methods call close() without asking
    // whether a file is held.
    if (m_descriptor < 0) {
        m_name = CString::emptyString;
        return nullptr;
    }
    if (m_locked) {
        // Cleared before the attempt, so that after a failure the descriptor stays open but a
        // further close no longer stops at the unlock.
        m_locked = false;
        // The range again counts from the current offset, so unlocking must start at 0 like the
        // locking did.
        KEL_TRY(setPosition(0));
        if (lockf(m_descriptor, F_ULOCK, 0) != 0) {
            const int number = errno;
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kUnlockError,
                              m_name, errorNumber(number));
        }
    }

    const int descriptor = m_descriptor;
    // Given up before the steps that may fail: a later close must not close the same number again,
    // since the system may have assigned it to another file by then.
    m_descriptor = -1;
    if (m_standardStream) {
        // The process's standard streams outlive every file object.
        m_standardStream = false;
        m_name = CString::emptyString;
        return nullptr;
    }

    if (m_replacementTemp.size() > 0) {
        // Rewrite mode: the data must be safely on the disk before it takes the old file's place,
        // so that neither a failed write nor a crash leaves an empty or partial file behind.
        int number = 0;
        // A discard or an earlier failed write rules out the replacement from the start. Each step
        // below that fails also clears keep and leaves its error in number, so later steps are
        // skipped and the first failure is the one reported.
        bool keep = commit && !m_writeFailed;
        if (keep && fsync(descriptor) != 0) {
            number = errno;
            keep = false;
        }
        // On Linux the descriptor is released even when close reports EINTR.
        if (::close(descriptor) != 0 && errno != EINTR && keep) {
            number = errno;
            keep = false;
        }
        platform::CReplaceResult replaced;
        if (keep) {
            // Renamed over a target with one name; a target with other names (hard links) is
            // rewritten in place, so that every name reads the new content.
            replaced = platform::replaceFile(reinterpret_cast<const char*>(m_replacementTemp.data()),
                                             reinterpret_cast<const char*>(m_replacementTarget.data()));
            if (replaced.error != 0) {
                number = replaced.error;
                keep = false;
            }
        }
        m_writeFailed = false;
        if (replaced.keptTemp) {
            // The target may be cut short now; the temporary file is the one complete copy and
            // stays where the message says.
            const CString kept(reinterpret_cast<const char*>(m_replacementTemp.data()));
            // Both paths are forgotten without an unlink; otherwise dropReplacement, which the
            // destructor calls, would delete the only complete copy.
            m_replacementTemp = CByteBuffer();
            m_replacementTarget = CByteBuffer();
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kInPlaceError,
                              m_name, errorNumber(number), kept);
        }
        if (keep) {
            m_replacementTemp = CByteBuffer();
            m_replacementTarget = CByteBuffer();
        } else {
            dropReplacement();
        }
        // A replacement abandoned after a failed write was reported by that write; only a failure
        // met here is reported again.
        if (number != 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kCloseError,
                              m_name, errorNumber(number));
        // Emptied last, because the error messages above still need the name.
        m_name = CString::emptyString;
        return nullptr;
    }

    m_writeFailed = false;
    if (::close(descriptor) != 0 && errno != EINTR) {
        const int number = errno;
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString, kCloseError, m_name,
                          errorNumber(number));
    }
    m_name = CString::emptyString;
    return nullptr;
}

void CFileBase::storeName(const CString& name) {
    m_name = name;
    if (m_name.find("\\") >= 0) m_name.replaceAll("\\", "/");
}

// Replaces m_descriptor without closing it, so the caller must have closed the previous file, as
// both open methods do. The mark set here makes closeDescriptor leave the stream open.
void CFileBase::takeStandardStream(int32_t descriptor, const char* name) {
    m_name = name;
    m_descriptor = descriptor;
    m_standardStream = true;
}

// Empty buffers mean that no replacement is pending, so calling this again, or after a completed
// replacement, removes nothing.
void CFileBase::dropReplacement() {
    if (m_replacementTemp.size() > 0) unlink(reinterpret_cast<const char*>(m_replacementTemp.data()));
    m_replacementTemp = CByteBuffer();
    m_replacementTarget = CByteBuffer();
}

} // namespace kel
