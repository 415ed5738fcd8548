// A block of bytes with 64 bytes of inline room: serialised values, preset items, UTF-8 texts.
// Up to 64 bytes it costs no allocation; a larger block comes from the pool (or the general
// allocator above 4,080 bytes). One thread at a time; usable on the audio thread.
#pragma once

#include "Core/Base/CMemoryPool.h"

#include <cstdint>

namespace kel {

class CString;

class CByteBuffer {
public:
    static constexpr int32_t kInlineBytes = 64;

    // Size 0, no storage. [audio thread]
    CByteBuffer() noexcept : m_size(0), m_data(nullptr) {}
    // The same bytes: inline up to 64 bytes, else a block of exactly that size. [audio thread]
    CByteBuffer(const CByteBuffer& other);
    // Takes the other's block (or copies its inline bytes); the other is left empty. [audio thread]
    CByteBuffer(CByteBuffer&& other) noexcept;
    // [audio thread]
    ~CByteBuffer() {
        if (m_data != nullptr && m_data != m_inline) CMemoryPool::free(m_data);
    }
    // [audio thread]
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;

    // The UTF-8 encoding of text followed by a zero byte, which the size counts. Characters
    // 1..0x7F take one byte, narrow characters 128..255 two; surrogates U+D800..U+DFFF, values
    // above U+10FFFF and zero characters are dropped. [audio thread]
    static CByteBuffer initUtf8(const CString& text);

    int32_t size() const { return m_size; } // [audio thread]
    // The bytes; null before any storage was needed. [audio thread]
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    // Whether the bytes live in the inline room (or there is no storage yet). [audio thread]
    bool isInline() const { return m_data == nullptr || m_data == m_inline; }

    // Sets the size to n keeping the first min(old, n) bytes. Inline while n <= 64 and the buffer
    // never left the inline room; a pool block is kept while it holds n bytes and otherwise
    // replaced by one of n bytes. Returns false, changing nothing, when n is negative or memory
    // ran out. [audio thread]
    bool resize(int32_t n);
    // Sets the size to n discarding the content: a pool block is freed first, then the inline
    // room (n <= 64) or a new block of n bytes is taken. Returns false when n is negative or
    // memory ran out; the buffer is then empty. [audio thread]
    bool allocate(int32_t n);

private:
    int32_t m_size;
    uint8_t* m_data; // null, the inline room or a pool block
    alignas(16) uint8_t m_inline[kInlineBytes];
};

} // namespace kel
