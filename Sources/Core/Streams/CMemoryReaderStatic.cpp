/*
 * Lets a caller decode in place from the current position without moving it.
 */
#include "Core/Streams/CMemoryReaderStatic.h"

namespace kel {

const uint8_t* CMemoryReaderStatic::getDataPointer() const {
    return m_position < m_size ? m_data + m_position : nullptr;
}

} // namespace kel
