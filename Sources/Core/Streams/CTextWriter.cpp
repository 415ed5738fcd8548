/*
 * Texts pass through m_buffer into m_file, and each call that switches, cuts or closes the file
 * flushes the buffer first, so that pending bytes still reach the file they were written for.
 */
#include "Core/Streams/CTextWriter.h"

#include "Core/Base/CError.h"
#include "Core/Base/ErrorSink.h"

#define KEL_SOURCE "Core/CTextWriter"

namespace kel {

CTextWriter::CTextWriter() : m_lineEnd("\n") {}

CTextWriter::~CTextWriter() {
    logAndDrop(m_buffer.flush());
}

CError* CTextWriter::open(const CString& path) {
    KEL_TRY(m_buffer.flush());
    KEL_TRY(m_file.open(path, false));
    KEL_TRY(m_buffer.open(&m_file));
    return nullptr;
}

CError* CTextWriter::openTakeOver(CFileBase& file) {
    KEL_TRY(m_buffer.flush());
    KEL_TRY(m_file.inherit(file));
    KEL_TRY(m_buffer.open(&m_file));
    return nullptr;
}

CError* CTextWriter::writeLine(const CString& text, bool lineEnd) {
    CError* error = text.isWide() ? m_buffer.writeWideStr(text.wideData(), false)
                                  : m_buffer.writeCStr(text.narrowData(), false);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    if (lineEnd) {
        KEL_TRY(m_buffer.writeCStr(m_lineEnd.narrowData(), false));
    }
    return nullptr;
}

CError* CTextWriter::close(bool truncate) {
    KEL_TRY(m_buffer.flush());
    // The cut falls at the file's current position, so the flush has to come before it; otherwise
    // buffered text would not yet count as content.
    if (truncate) {
        KEL_TRY(m_file.truncate());
    }
    KEL_TRY(m_file.close());
    return nullptr;
}

} // namespace kel
