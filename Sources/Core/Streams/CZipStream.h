// The zlib stream state shared by the inflating and deflating adapters. Its work areas come from
// the memory pool through the CKelMemAllocator hooks. Internal to the compressed-block readers
// and writers; one thread at a time. Every function: [any thread, not audio].
#pragma once

#include "Core/Base/CMemoryPool.h"

#include <zlib.h>

namespace kel {

class CString;

class CZipStream : public CKelMemAllocator {
public:
    CZipStream();
    virtual ~CZipStream() = default;

    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

protected:
    // Points the allocation hooks at the pool; the opaque pointer is null.
    void setAllocator();
    // zlib's message text of the last call, or empty.
    CString zlibMessage() const;

    z_stream m_zstream;
};

} // namespace kel
