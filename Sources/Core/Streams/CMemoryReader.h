// Reads a block of memory owned by somebody else: a received message, a file image, a decoded
// resource. Three words, no allocation, constructed in place (usually on the stack). Positions are
// checked in 64-bit arithmetic, so no count or position can move the reader outside its block.
// One thread at a time; usable on the audio thread.
#pragma once

#include "Core/Streams/CPosInputStream.h"

#include <cstdint>

namespace kel {

class CMemoryReader : public CPosInputStream {
public:
    // A reader at position 0 of size bytes at data (a negative size counts as 0). [audio thread]
    CMemoryReader(const void* data, int32_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size < 0 ? 0 : size), m_position(0) {}
    ~CMemoryReader() override = default;

    using CInputStream::read;

    // Fails with the skip_EOF message past the end (or before the start for a negative count);
    // the position is then kept. [audio thread]
    CError* skip(int32_t count) override;
    // Copies exactly count bytes, or fails with the read_EOF message and changes nothing.
    // [audio thread]
    CError* read(void* dst, int32_t count) override;
    // Copies min(*count, what is left) bytes and stores that number in *count. [audio thread]
    CError* read(void* dst, int32_t* count) override;

    // [audio thread]
    CError* getPosition(int64_t& position) override;
    // Any position from 0 to the size (inclusive); others fail with the setPosition_seek message.
    // [audio thread]
    CError* setPosition(int64_t position) override;
    // [audio thread]
    CError* getSize(int64_t& size) override;

    // Direct access for readers that already hold a memory reader. [audio thread]
    const uint8_t* data() const { return m_data; }
    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }

protected:
    const uint8_t* m_data; // not owned
    int32_t m_size;
    int32_t m_position; // 0 <= m_position <= m_size
};

} // namespace kel
