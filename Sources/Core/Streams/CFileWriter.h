// Writes a file, or standard output ("*") or standard error ("*e"), as a positioned output
// stream. Rewrite mode, used for presets, banks, settings and data sets, writes a temporary file
// beside the target and puts it in the target's place only when the writer is closed after every
// write succeeded: until then, and after any failure, the old file stays as it was. A target with
// other names (hard links) keeps them: it is rewritten in place from the complete temporary file,
// which stays behind, named in the error, should that rewrite fail part-way. Writes go
// straight to the system; a write of n bytes keeps going until all are written or a real error.
// One thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Streams/CFileBase.h"
#include "Core/Streams/CPosOutputStream.h"

namespace kel {

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    // Holds no file. [main thread]
    CFileWriter() noexcept = default;
    ~CFileWriter() override = default;

    // Closes any open file and opens the named one, created when missing: with append every write
    // goes to the end of the file; without it the file's content is replaced on close. A target
    // that is not a regular file (a device, a pipe), or a writable file in a folder where no new
    // file may be made, is emptied and written directly. [main thread]
    CError* open(const CString& name, bool append);

    // Writes count bytes; count <= 0 succeeds at once. After a failure the file being rewritten
    // no longer replaces the old one. [main thread]
    CError* write(const void* src, int32_t count) override;

    // Asks the system to put the file's data on the disk. [main thread]
    CError* flush();

    // Closes the file but keeps the old one in place of what this writer wrote in rewrite mode:
    // for a caller whose own work failed after it began writing. In append mode the bytes
    // written stay. [main thread]
    CError* discard();

private:
    // Rewrite mode: opens a fresh temporary file beside the target; sets errno and returns -1 on
    // failure.
    int openReplacement(const CByteBuffer& path);
};

} // namespace kel
