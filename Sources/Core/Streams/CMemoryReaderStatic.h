// A memory reader over bytes that live as long as the process (the embedded resources). Because
// the bytes never go away it exposes them through getDataPointer, so QPAC blocks and other formats
// can be decoded where they lie instead of being copied first. One thread at a time.
#pragma once

#include "Core/Streams/CMemoryReader.h"

namespace kel {

class CMemoryReaderStatic : public CMemoryReader {
public:
    // [audio thread]
    CMemoryReaderStatic(const void* data, int32_t size) : CMemoryReader(data, size) {}
    ~CMemoryReaderStatic() override = default;

    // data + position while bytes are left, null at the end. [audio thread]
    const uint8_t* getDataPointer() const override;
};

} // namespace kel
