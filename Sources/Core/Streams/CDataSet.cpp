#include "Core/Streams/CDataSet.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputBufStream.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#define KEL_SOURCE "Core/CDataSet"

namespace kel {

CError* CDataSet::loadFromResource(const CString& name) {
    CResourceReader reader;
    if (CError* error = reader.open(name)) return chainError(error, KEL_LOC(KEL_SOURCE, 14));
    // An embedded resource's bytes are there for good; a file's reader copies them.
    CError* error = reader.getDataPointer() ? readLasting(reader) : read(reader);
    if (error) return chainError(error, KEL_LOC(KEL_SOURCE, 16));
    return nullptr;
}

CError* CDataSet::readLasting(CInputStream& stream) {
    return read(stream);
}

CError* CDataSet::loadFromBuffer(const CByteBuffer& bytes) {
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* error = read(reader)) return chainError(error, KEL_LOC(KEL_SOURCE, 27));
    return nullptr;
}

CError* CDataSet::saveToFile(const CString& name) {
    CFileWriter file;
    if (CError* error = file.open(name, false)) return chainError(error, KEL_LOC(KEL_SOURCE, 39));
    CError* error = nullptr;
    {
        COutputBufStream buffered;
        if ((error = buffered.open(&file)) != nullptr) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, 42));
        } else if ((error = write(buffered)) != nullptr) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, 43));
            // Flush now so that the destructor has nothing left to report; the file is discarded.
            CError::destroy(buffered.flush());
        } else if ((error = buffered.flush()) != nullptr) {
            error = chainError(error, KEL_LOC(KEL_SOURCE, 45));
        }
    }
    if (error) {
        // Keep the old file: a half-written set must not replace it.
        CError::destroy(file.discard());
        return error;
    }
    if (CError* closeError = file.close()) return chainError(closeError, KEL_LOC(KEL_SOURCE, 48));
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& target) {
    CWriteSeqBuffer buffer;
    if (CError* error = write(buffer)) return chainError(error, KEL_LOC(KEL_SOURCE, 55));
    buffer.moveTo(target);
    return nullptr;
}

} // namespace kel
