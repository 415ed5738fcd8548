// The file under every CFileReader and CFileWriter: a POSIX descriptor with the file's name, the
// positioned-stream operations, a whole-file lock with a time-out, truncation, handing the open
// descriptor to another object and closing. No buffering: each operation is one or a few system
// calls. An object is used by one thread at a time, normally the main thread; the lock's waiting
// form blocks its caller for up to the time-out.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CPosStream.h"

#include <cstdint>

namespace kel {

class CError;

class CFileBase : public virtual CPosStream {
public:
    // Holds no file: descriptor -1, empty name, not writable, not locked. [main thread]
    CFileBase() noexcept = default;
    // Closes the file like close(); an error is written to the log and dropped. [main thread]
    ~CFileBase() override;

    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;

    // [main thread]
    CError* getPosition(int64_t& position) override;
    // Moves to an absolute offset. [main thread]
    CError* setPosition(int64_t position) override;
    // The file's size; the position is kept. size is stored only on success. [main thread]
    CError* getSize(int64_t& size) override;

    // One attempt at the whole-file lock (an advisory record lock from offset 0 to the end and
    // beyond). locked tells whether this object now holds it; a lock held by another process is
    // no error. The position is kept. The file must be open with write access. [main thread]
    CError* lock(bool& locked);
    // Waits for the whole-file lock: timeoutMs 0 makes one attempt, a negative timeout waits
    // without end, a positive one at most that long (then the time-out error, locked false).
    // Between attempts the thread sleeps pollIntervalMs, or yields when that is 0 or less.
    // [main thread]
    CError* lock(bool& locked, int32_t timeoutMs, int32_t pollIntervalMs);
    // Cuts the file at the current position; the file must be writable. [main thread]
    CError* truncate();
    // Takes over the other object's open descriptor, name, lock and pending replacement; the
    // other is left holding no file. A file this object held is closed first. The other must be
    // open and writable. The position is 0 afterwards. [main thread]
    CError* inherit(CFileBase& other);
    // Releases the lock and closes the descriptor, emptying the name. A file written in rewrite
    // mode replaces the old file only now, and only when every write succeeded; otherwise the old
    // file stays untouched (platform::replaceFile says how a file with other names is kept
    // whole). The standard streams are let go of but never closed. Closing an object that holds
    // no file only empties the name. [main thread]
    CError* close();

    // [main thread]
    int32_t descriptor() const { return m_descriptor; }
    const CString& name() const { return m_name; }
    bool isWritable() const { return m_writable; }
    bool isLocked() const { return m_locked; }
    // Whether what is written goes to a temporary file that replaces the target only at a
    // successful close (rewrite mode beside a regular file), rather than into the target itself.
    // [main thread]
    bool isReplacing() const { return m_replacementTemp.size() > 0; }

protected:
    // Releases the descriptor without replacing the old file by what was written in rewrite
    // mode. Shared by the writer's discard and the failure paths. [main thread]
    CError* closeDescriptor(bool commit);
    // Stores the name a caller gave, every '\' turned into '/'. [main thread]
    void storeName(const CString& name);
    // Takes descriptor 0, 1 or 2 under its stream name, without a system call. [main thread]
    void takeStandardStream(int32_t descriptor, const char* name);
    // Forgets the temporary file of rewrite mode, removing it from the disk. [main thread]
    void dropReplacement();

    int32_t m_descriptor = -1; // -1: no file; 0, 1 or 2 for the standard streams
    CString m_name;            // as given to open, with '/' separators; "stdin", "stdout", "stderr"
    bool m_writable = false;
    bool m_locked = false;
    // The descriptor is one of the process's standard streams, which this object never closes.
    bool m_standardStream = false;
    // Rewrite mode writes to a temporary file beside the target (both zero-terminated system
    // paths) and moves it over the target on a successful close.
    CByteBuffer m_replacementTemp;
    CByteBuffer m_replacementTarget;
    // A write failed: the pending replacement must not take the target's place.
    bool m_writeFailed = false;
};

} // namespace kel
