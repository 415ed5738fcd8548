// Reads a file, or standard input under the name "*", as a positioned input stream. Presets,
// banks, settings, spectra, sound files and data sets are all read through it. Reads go straight
// to the system (no buffering); a read of n bytes keeps asking until it has them, the end of the
// file or a real error. Files handed over from outside (a user's choice) open through
// openRegular, which takes only a regular file of bounded size: a pipe would block the thread in
// open or read for ever, a device such as /dev/zero never ends. One thread at a time, normally the
// main thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Streams/CFileBase.h"
#include "Core/Streams/CPosInputStream.h"

#include <cstdint>

namespace kel {

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    // Holds no file. [main thread]
    CFileReader() noexcept = default;
    ~CFileReader() override = default;

    // Closes any open file and opens the named one, read-only or (writeAccess) read-write,
    // created when missing. "*" stands for standard input ("stdin"). A failed open leaves the
    // object without a file but with the new name. [main thread]
    CError* open(const CString& name, bool writeAccess = false);
    // Opens the named file for reading only when it is a regular file of at most maxBytes (after
    // symbolic links), never waiting for a pipe's writer; reads then fail once more than maxBytes
    // came (a file that grows while it is read). A refusal's message says why in words for the
    // user: a folder, a device or pipe, or the size and the limit (given in MB when it is a
    // whole number of them); the location line names the file. [main thread]
    CError* openRegular(const CString& name, int64_t maxBytes);
    // The error openRegular would refuse the named file with, or null when it would not refuse
    // it for what it is. A file that cannot be looked at (missing, no permission) gives null: its
    // open fails as any open does. Never opens or blocks. [main thread]
    static CError* checkRegular(const CString& name, int64_t maxBytes);
    // The message of checkRegular's error, or empty. [main thread]
    static CString refusal(const CString& name, int64_t maxBytes);
    // openRegular's maxBytes for files whose size says nothing (sound files). [any thread]
    static constexpr int64_t kAnySize = INT64_MAX;

    using CInputStream::read;

    // Moves the position by count bytes, forward or back; beyond the end is no error.
    // [main thread]
    CError* skip(int32_t count) override;
    // Reads exactly count bytes; fewer before the end of the file fail with ReadBeyondEnd, the
    // bytes read staying in dst. count <= 0 succeeds at once. [main thread]
    CError* read(void* dst, int32_t count) override;
    // Reads up to *count bytes and stores the number read (0 at the end of the file).
    // [main thread]
    CError* read(void* dst, int32_t* count) override;

private:
    // Reads until count bytes, the end of the file or an error; returns the number read or -1
    // with errno set.
    int64_t readFully(void* dst, int32_t count);
    // The error of a read that took the bytes read past m_readLimit, or null.
    CError* checkReadLimit();

    int64_t m_readLimit = -1; // bytes that may be read; -1 without a limit
    int64_t m_readCount = 0;  // bytes read since the open
};

} // namespace kel
