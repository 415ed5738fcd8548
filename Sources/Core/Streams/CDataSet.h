// The common base of binary data blocks that read and write themselves (image sets, fonts,
// spectrum data): it adds loading from a resource or file by name and from a byte buffer, and
// saving to a file and to a byte buffer. It adds no header of its own: the stored bytes are
// exactly what the set's own write produces. Main thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;

class CDataSet : public CCheckedObject {
public:
    ~CDataSet() override = default; // [main thread]

    // The set's four-character type tag. [main thread]
    virtual uint32_t getTypeTag() const = 0;
    // Reads the set from the stream. [main thread]
    virtual CError* read(CInputStream& stream) = 0;
    // Writes the set to the stream. [main thread]
    virtual CError* write(COutputStream& stream) = 0;

    // Reads the set from an embedded resource or a file (see CResourceReader). [main thread]
    CError* loadFromResource(const CString& name);
    // Reads the set from a copy-free view of the bytes (never decoded in place). [main thread]
    CError* loadFromBuffer(const CByteBuffer& bytes);
    // Writes the set to a file, replacing it only when everything was written. [main thread]
    CError* saveToFile(const CString& name);
    // Writes the set into target; on failure target is unchanged. [main thread]
    CError* saveToBuffer(CByteBuffer& target);

protected:
    // Reads the set from a stream whose exposed bytes (getDataPointer) stay valid for the
    // process's life: an embedded resource. A set may keep what it would decode and decode it
    // when first used. The default reads. [main thread]
    virtual CError* readLasting(CInputStream& stream);
};

} // namespace kel
