// A positioned input stream over a named resource: an embedded resource is served in place from
// the library's memory (so compressed blocks inside it are decoded where they lie), any other name
// is read as a file. A file name is accepted only when it is an absolute path or names a file
// inside the plug-in bundle or the user's settings folder; a relative name is never looked up in
// the host's current folder, which the plug-in does not control.
// One thread at a time, normally the main thread.
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CPosInputStream.h"

namespace kel {

class CFileReader;

class CResourceReader : public CCheckedObject, public CPosInputStream {
public:
    // Opens nothing yet: every stream operation fails until open succeeds. [main thread]
    CResourceReader();
    // Closes the file, if one is open. [main thread]
    ~CResourceReader() override;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // Releases what an earlier open held, then serves the embedded resource of that exact name
    // or opens the file. A relative name is tried in the bundle folder, then in the user's
    // settings folder; a name with a ".." element or naming a standard stream is refused.
    // [main thread]
    CError* open(const CString& name);
    // Whether the open resource is served from memory. [main thread]
    bool isEmbedded() const { return m_inner == &m_memory; }

    using CInputStream::read;

    // The address of the unread bytes of an embedded resource; null for a file or when nothing is
    // open. [main thread]
    const uint8_t* getDataPointer() const override;
    // Forwarded to the resource; each fails when nothing is open. [main thread]
    CError* skip(int32_t count) override;
    CError* read(void* dst, int32_t count) override;
    CError* read(void* dst, int32_t* count) override;
    CError* getPosition(int64_t& position) override;
    CError* setPosition(int64_t position) override;
    CError* getSize(int64_t& size) override;

private:
    void close();
    CError* notOpen(int32_t line) const;

    CMemoryReaderStatic m_memory{nullptr, 0};
    CFileReader* m_file = nullptr;
    CPosInputStream* m_inner = nullptr; // &m_memory, m_file or null
};

} // namespace kel
