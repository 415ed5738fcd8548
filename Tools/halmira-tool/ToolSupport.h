// Small pieces that several of the tool's commands share.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/Utf8Sequence.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kel::tool {

// Writes what record holds as one zlib block tagged tag into the file name. A failed write leaves
// no half-written file behind (the writer's temporary is discarded). [main thread]
inline CError* writeCompressedFile(const char* name, CWriteSeqBuffer& record, uint32_t tag) {
    CByteBuffer content;
    record.moveTo(content);
    CFileWriter writer;
    CError* error = writer.open(CString(name), false);
    if (error) return error;
    error = writer.writeCompressedData(content, tag);
    if (error) {
        if (CError* ignored = writer.discard()) CError::destroy(ignored);
        return error;
    }
    return writer.close();
}

// The code point of the UTF-8 sequence at text[i] and, in length, the bytes it takes. A byte that
// cannot begin a sequence, or a sequence cut short by the end of the text, stands for itself.
inline uint32_t decodeUtf8At(const std::string& text, size_t i, size_t& length) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + i;
    const int32_t n = utf8SequenceLength(p[0]);
    if (n == 0 || i + size_t(n) > text.size()) {
        length = 1;
        return p[0];
    }
    length = size_t(n);
    return uint32_t(utf8SequenceValue(p, n));
}

// A text as UTF-8 bytes in a std::string, for printing. [main thread]
inline std::string narrowText(const CString& text) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(text);
    return std::string(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
}

// Prints the error's text after the file it concerns, frees it and gives the failing status 1.
// [main thread]
inline int failWithError(const char* file, CError* error) {
    std::fprintf(stderr, "%s: %s", file, narrowText(CError::getText(error)).c_str());
    CError::destroy(error);
    return 1;
}

} // namespace kel::tool
