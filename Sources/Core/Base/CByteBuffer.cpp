/*
 * Holds bytes either in the object's own inline room or in a pool block it owns, and builds UTF-8
 * text in such a buffer. The data pointer alone tells the states apart: null, the inline room, or
 * a block that has to be freed. Copying and encoding get their storage through allocate, which
 * discards the old bytes, while resize keeps them. Both report failure by returning false; the
 * copy operations and the encoder, which have no result to report it with, call storageExhausted
 * instead.
 */
#include "Core/Base/CByteBuffer.h"

#include "Core/Base/CString.h"
#include "Core/Base/StorageFailure.h"

#include <cstring>

namespace kel {

CByteBuffer::CByteBuffer(const CByteBuffer& other) : CByteBuffer() {
    if (other.m_data == nullptr) return;
    if (!allocate(other.m_size)) storageExhausted(size_t(other.m_size));
    if (other.m_size > 0) std::memcpy(m_data, other.m_data, size_t(other.m_size));
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept : CByteBuffer() {
    // Inline bytes must be copied, since the other's pointer leads into the other object and would
    // dangle once that is gone.
    if (other.m_data == other.m_inline) {
        m_data = m_inline;
        if (other.m_size > 0) std::memcpy(m_inline, other.m_inline, size_t(other.m_size));
    } else {
        m_data = other.m_data;
    }
    m_size = other.m_size;
    other.m_data = nullptr;
    other.m_size = 0;
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
    if (this == &other) return *this;
    const int32_t n = other.m_size;
    // Storage that is large enough is reused, so a 200-byte block assigned 10 bytes stays a pool
    // block. With no storage yet, allocate chooses the place.
    const bool fits = m_data != nullptr &&
                      (m_data == m_inline ? n <= kInlineBytes : size_t(n) <= CMemoryPool::blockSize(m_data));
    if (fits) {
        m_size = n;
    } else if (!allocate(n)) {
        storageExhausted(size_t(n));
    }
    if (n > 0) std::memcpy(m_data, other.m_data, size_t(n));
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
    if (this == &other) return *this;
    // Only a pool block changes hands here. An inline source is copied below and, unlike with the
    // move constructor, keeps its bytes.
    if (other.m_data != nullptr && other.m_data != other.m_inline) {
        if (m_data != nullptr && m_data != m_inline) CMemoryPool::free(m_data);
        m_data = other.m_data;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
        return *this;
    }
    *this = static_cast<const CByteBuffer&>(other); // inline bytes: a plain copy, no allocation
    return *this;
}

bool CByteBuffer::resize(int32_t n) {
    if (n < 0) return false;
    if (m_data == nullptr) {
        if (n <= kInlineBytes) {
            m_data = m_inline;
        } else {
            void* block = CMemoryPool::alloc(size_t(n));
            if (!block) return false;
            m_data = static_cast<uint8_t*>(block);
        }
    } else if (m_data == m_inline) {
        if (n > kInlineBytes) {
            void* block = CMemoryPool::alloc(size_t(n));
            if (!block) return false;
            if (m_size > 0) std::memcpy(block, m_inline, size_t(m_size));
            m_data = static_cast<uint8_t*>(block);
        }
    } else if (size_t(n) > CMemoryPool::blockSize(m_data)) {
        // A block that already holds n bytes is kept; only a larger one moves.
        void* block = CMemoryPool::realloc(m_data, size_t(n));
        if (!block) return false;
        m_data = static_cast<uint8_t*>(block);
    }
    m_size = n;
    return true;
}

bool CByteBuffer::allocate(int32_t n) {
    if (n < 0) return false;
    if (m_data != nullptr && m_data != m_inline) CMemoryPool::free(m_data);
    // Cleared before the new request so that a failure leaves no pointer to the freed block for
    // the destructor to free again.
    m_data = nullptr;
    m_size = 0;
    if (n <= kInlineBytes) {
        m_data = m_inline;
    } else {
        void* block = CMemoryPool::alloc(size_t(n));
        if (!block) return false;
        m_data = static_cast<uint8_t*>(block);
    }
    m_size = n;
    return true;
}

namespace {

// Bytes of the UTF-8 form of one character; 0 for characters that are dropped.
inline int32_t utf8Length(uint32_t c) {
    // A zero byte inside the text would end it early for readers that stop at the first zero.
    if (c == 0) return 0;
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return (c >= 0xD800 && c <= 0xDFFF) ? 0 : 3;
    if (c <= 0x10FFFF) return 4;
    return 0;
}

inline uint8_t* putUtf8(uint8_t* out, uint32_t c) {
    // Switching on utf8Length keeps the bytes written equal to the bytes measured. U+20AC takes
    // three: E2 82 AC.
    switch (utf8Length(c)) {
    case 1:
        *out++ = uint8_t(c);
        break;
    case 2:
        *out++ = uint8_t(0xC0 | (c >> 6));
        *out++ = uint8_t(0x80 | (c & 0x3F));
        break;
    case 3:
        *out++ = uint8_t(0xE0 | (c >> 12));
        *out++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (c & 0x3F));
        break;
    case 4:
        *out++ = uint8_t(0xF0 | (c >> 18));
        *out++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
        *out++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (c & 0x3F));
        break;
    default:
        break;
    }
    return out;
}

} // namespace

CByteBuffer CByteBuffer::initUtf8(const CString& text) {
    // Measure first, then write into a block of exactly the final size.
    const int32_t n = text.length();
    // Starts at 1 for the closing zero, so an empty text gives size 1. The sum is 64-bit because
    // four bytes per character can exceed the int32_t range.
    int64_t total = 1;
    if (text.isWide()) {
        const char32_t* s = text.wideData();
        for (int32_t i = 0; i < n; ++i) total += utf8Length(uint32_t(s[i]));
    } else {
        // Read as unsigned: a negative char would widen to a huge value and be dropped, whereas
        // 0xE9 becomes C3 A9.
        const uint8_t* s = reinterpret_cast<const uint8_t*>(text.narrowData());
        for (int32_t i = 0; i < n; ++i) total += utf8Length(s[i]);
    }
    if (total > INT32_MAX) storageExhausted(size_t(total));

    CByteBuffer buffer;
    if (!buffer.allocate(int32_t(total))) storageExhausted(size_t(total));
    // The writes are not bounds-checked; they fit because both passes walk the same characters
    // with the same length rule.
    uint8_t* out = buffer.m_data;
    if (text.isWide()) {
        const char32_t* s = text.wideData();
        for (int32_t i = 0; i < n; ++i) out = putUtf8(out, uint32_t(s[i]));
    } else {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(text.narrowData());
        for (int32_t i = 0; i < n; ++i) out = putUtf8(out, s[i]);
    }
    *out = 0;
    return buffer;
}

} // namespace kel
