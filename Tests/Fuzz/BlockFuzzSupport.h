// Shared by the block fuzz targets: the source streams a block is read from, and the input
// layout that lets the fuzzer reach the decoders past the header check.
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace blockfuzz {

// A stream that exposes no memory and no position and hands out at most `piece` bytes per in/out
// read, so that the inflater's refills land at every offset.
class CTrickleInput : public kel::CInputStream {
public:
    CTrickleInput(const uint8_t* data, size_t size, int32_t piece)
        : m_data(data), m_size(size), m_piece(piece) {}
    using kel::CInputStream::read;
    kel::CError* read(void* dst, int32_t count) override {
        if (count < 0 || count > int64_t(m_size - m_pos))
            return kel::chainError(nullptr, KEL_LOC("Fuzz/Trickle", 1), kel::CString::emptyString,
                                   "@kelstr_Fuzz_read End of input.");
        if (count > 0) std::memcpy(dst, m_data + m_pos, size_t(count));
        m_pos += size_t(count);
        return nullptr;
    }
    kel::CError* read(void* dst, int32_t* count) override {
        int64_t n = *count;
        if (n > m_piece) n = m_piece;
        if (n > int64_t(m_size - m_pos)) n = int64_t(m_size - m_pos);
        if (n < 0) n = 0;
        *count = int32_t(n);
        return read(dst, *count);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int32_t m_piece;
};

inline void storeU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Input layout: byte 0 chooses the source stream (bits 0-1) and whether the header is taken as it
// is (bit 2 clear) or made valid around the rest (bit 2 set). With a made header, bytes 1-3 give
// the unpacked size (20 bits) and the rest is the packed stream. The identifier is always the one
// the reader expects, so the fuzzer spends no time on it.
struct CFuzzBlock {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    int source = 0;
    uint32_t id = 0;
    ~CFuzzBlock() { delete[] bytes; }

    // Lays the block out for the zlib kind or (qpac) the QPAC kind. Returns false when the input is
    // too short.
    bool build(const uint8_t* data, size_t n, bool qpac) {
        if (n < 1) return false;
        source = data[0] & 3;
        const bool made = data[0] & 4;
        data += 1;
        n -= 1;
        if (!made) {
            size = n;
            bytes = new uint8_t[size ? size : 1];
            if (size) std::memcpy(bytes, data, size);
            if (size >= 4) std::memcpy(&id, bytes, 4);
            return true;
        }
        if (n < 3) return false;
        const uint32_t unpacked =
            (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) & 0xFFFFF;
        data += 3;
        n -= 3;
        const size_t header = qpac ? 16 : 12;
        size = header + n;
        bytes = new uint8_t[size];
        id = 0x6B636F6C;
        storeU32(bytes, id);
        storeU32(bytes + 4, unpacked);
        if (qpac) storeU32(bytes + 8, uint32_t(n));
        const uInt checked = qpac ? 8 : 4;
        storeU32(bytes + 4 + checked, uint32_t(adler32(1L, bytes + 4, checked)));
        if (n) std::memcpy(bytes + header, data, n);
        return true;
    }
};

} // namespace blockfuzz
