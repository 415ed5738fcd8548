/*
 * Zeroes the whole zlib state before setting the allocation hooks, so that zlibMessage finds a
 * null msg and returns an empty string until zlib sets one.
 */
#include "Core/Streams/CZipStream.h"

#include "Core/Base/CString.h"

#include <cstring>

namespace kel {

CZipStream::CZipStream() {
    std::memset(&m_zstream, 0, sizeof(m_zstream));
    setAllocator();
}

void CZipStream::setAllocator() {
    m_zstream.zalloc = &CKelMemAllocator::alloc;
    m_zstream.zfree = &CKelMemAllocator::free;
    m_zstream.opaque = nullptr;
}

CString CZipStream::zlibMessage() const {
    return m_zstream.msg ? CString(m_zstream.msg) : CString();
}

} // namespace kel
