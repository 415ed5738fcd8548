// Reads a file, or standard input under the name "*", as a positioned input stream. Presets,
// banks, settings, spectra, sound files and data sets are all read through it. Reads go straight
// to the system (no buffering); a read of n bytes keeps asking until it has them, the end of the
// file or a real error. One thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Streams/CFileBase.h"
#include "Core/Streams/CPosInputStream.h"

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
};

} // namespace kel
