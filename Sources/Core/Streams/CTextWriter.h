// A small buffered line writer: texts go as UTF-8 through a 32,768-byte buffer to a file that is
// either opened for rewriting or taken over, open and locked, from another file object. The
// profiler list writes itself back with it. One thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/COutputBufStream.h"

namespace kel {

class CError;
class CFileBase;

class CTextWriter {
public:
    // Line end "\n", no file. [main thread]
    CTextWriter();
    // Flushes (an error is logged and dropped), then closes the file. [main thread]
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Flushes, opens the path for rewriting (closing a file still open) and puts the buffer in
    // front of it. [main thread]
    CError* open(const CString& path);
    // Flushes and takes over the other object's open, writable descriptor, its lock included,
    // positioned at 0; the other is left without a file. [main thread]
    CError* openTakeOver(CFileBase& file);
    // Writes the text as UTF-8 and, with lineEnd, the line end. [main thread]
    CError* writeLine(const CString& text, bool lineEnd = true);
    // Flushes; with truncate cuts the file at the current position; then closes the file, which
    // releases a lock. [main thread]
    CError* close(bool truncate);

private:
    CString m_lineEnd;
    CFileWriter m_file;
    COutputBufStream m_buffer;
};

} // namespace kel
