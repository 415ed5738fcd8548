#include "Audio/Channel/CInterfaceMessage.h"

#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"

#include <cstring>

namespace kel {

void CInterfaceMessageReader::point(const void* data, int32_t size, int32_t position) {
    m_data = static_cast<const uint8_t*>(data);
    m_size = size < 0 || !data ? 0 : size;
    m_position = position < 0 ? 0 : (position > m_size ? m_size : position);
}

CError* CInterfaceMessageReader::readInt(int32_t& out) {
    uint8_t bytes[4];
    if (CError* error = read(bytes, 4)) return error;
    out = int32_t(loadLE32(bytes));
    return nullptr;
}

CInterfaceMessageWriter::CInterfaceMessageWriter(const char* name) {
    writeString(CString(name));
}

void CInterfaceMessageWriter::writeInt(int32_t value) {
    uint8_t bytes[4];
    storeLE32(bytes, uint32_t(value));
    CError::destroy(m_buffer.write(bytes, 4));
}

void CInterfaceMessageWriter::writeDouble(double value) {
    uint8_t bytes[8];
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, 8);
    storeLE64(bytes, bits);
    CError::destroy(m_buffer.write(bytes, 8));
}

void CInterfaceMessageWriter::writeString(const CString& text) {
    check(m_buffer.writeString(text));
}

bool CInterfaceMessageWriter::check(CError* error) {
    if (!error) return true;
    CError::log(error);
    CError::destroy(error);
    m_failed = true;
    return false;
}

bool CInterfaceMessageWriter::finish(CByteBuffer& block) {
    if (m_failed) {
        m_buffer.clear();
        block.allocate(0);
        return false;
    }
    // Into the block's own storage when it is large enough: a block kept from one message to the
    // next then costs no allocation.
    const int32_t size = m_buffer.getSize();
    if (!block.resize(size)) storageExhausted(size_t(size));
    m_buffer.copyTo(block.data());
    m_buffer.clear();
    return true;
}

} // namespace kel
