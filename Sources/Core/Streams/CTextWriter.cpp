#include "Core/Streams/CTextWriter.h"

#include "Core/Base/CError.h"

namespace kel {

namespace {

constexpr const char* kSource = "Core/CTextWriter";

} // namespace

CTextWriter::CTextWriter() : m_lineEnd("\n") {}

CTextWriter::~CTextWriter() {
    if (CError* error = m_buffer.flush()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CTextWriter::open(const CString& path) {
    if (CError* error = m_buffer.flush()) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = m_file.open(path, false)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = m_buffer.open(&m_file)) return chainError(error, KEL_LOC(kSource, __LINE__));
    return nullptr;
}

CError* CTextWriter::openTakeOver(CFileBase& file) {
    if (CError* error = m_buffer.flush()) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = m_file.inherit(file)) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (CError* error = m_buffer.open(&m_file)) return chainError(error, KEL_LOC(kSource, __LINE__));
    return nullptr;
}

CError* CTextWriter::writeLine(const CString& text, bool lineEnd) {
    CError* error = text.isWide() ? m_buffer.writeWideStr(text.wideData(), false)
                                  : m_buffer.writeCStr(text.narrowData(), false);
    if (error) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (lineEnd) {
        if (CError* error = m_buffer.writeCStr(m_lineEnd.narrowData(), false))
            return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    return nullptr;
}

CError* CTextWriter::close(bool truncate) {
    if (CError* error = m_buffer.flush()) return chainError(error, KEL_LOC(kSource, __LINE__));
    if (truncate) {
        if (CError* error = m_file.truncate()) return chainError(error, KEL_LOC(kSource, __LINE__));
    }
    if (CError* error = m_file.close()) return chainError(error, KEL_LOC(kSource, __LINE__));
    return nullptr;
}

} // namespace kel
