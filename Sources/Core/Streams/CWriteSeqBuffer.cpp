/*
 * Appends bytes to a chain of chunks and later hands them on in order, as one block or chunk by
 * chunk. The last chunk is the open one: m_write, m_free and m_chunkSize describe it, and its fill
 * is m_chunkSize - m_free. The used field of a record counts only once startChunk has closed that
 * chunk, so each reading method treats the last chunk separately. Chunk 0 is the array inside the
 * object, which is why the loops that free memory start at or test for index 1.
 */
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"

#include <cstdio>
#include <cstring>

#define KEL_SOURCE "Core/CWriteSeqBuffer"

namespace kel {

CWriteSeqBuffer::CWriteSeqBuffer() {
    reset();
}

CWriteSeqBuffer::~CWriteSeqBuffer() {
    for (int32_t i = 1; i < m_chunks.count(); ++i) CMemoryPool::free(m_chunks[i].start);
}

void* CWriteSeqBuffer::operator new(size_t size) {
    void* block = CMemoryPool::alloc(size);
    if (!block) storageExhausted(size);
    return block;
}

void CWriteSeqBuffer::operator delete(void* block) noexcept {
    CMemoryPool::free(block);
}

// Only forgets the chunk records and frees nothing, so clear and moveTo return the pool chunks
// before they call it.
void CWriteSeqBuffer::reset() {
    m_chunkSize = kFirstChunkSize;
    m_free = kFirstChunkSize;
    m_write = m_first;
    m_chunks.clear();
    m_chunks.add(CChunk{m_first, 0});
}

// The count includes the inline chunk, so counts 1 to 5 give 2,048 bytes and later ones 32,768. A
// larger need gets a chunk of exactly its size: need 5,000 at count 1 gives 5,000.
int32_t CWriteSeqBuffer::nextChunkSize(int32_t need) const {
    const int32_t base = m_chunks.count() < kSmallChunkLimit ? kSmallChunkSize : kLargeChunkSize;
    return need > base ? need : base;
}

void CWriteSeqBuffer::startChunk(int32_t size) {
    // The fill has to be recorded before m_chunkSize and m_free are overwritten for the new chunk,
    // since it is derived from them.
    m_chunks.last().used = m_chunkSize - m_free;
    uint8_t* chunk = static_cast<uint8_t*>(CMemoryPool::alloc(size_t(size)));
    if (!chunk) storageExhausted(size_t(size));
    m_chunks.add(CChunk{chunk, 0});
    m_chunkSize = size;
    m_free = size;
    m_write = chunk;
}

CError* CWriteSeqBuffer::write(const void* src, int32_t count) {
    if (count <= 0) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    if (m_free >= count) {
        std::memcpy(m_write, bytes, size_t(count));
        m_write += count;
        m_free -= count;
        return nullptr;
    }
    // Fills the current chunk to its end and puts the whole remainder into one new chunk. For
    // example, 3,000 bytes written to an empty buffer leave 1,024 in the inline chunk and 1,976 in
    // a 2,048-byte chunk, with 72 free.
    const int32_t head = m_free;
    if (head > 0) std::memcpy(m_write, bytes, size_t(head));
    m_write += head;
    m_free = 0;
    const int32_t rest = count - head;
    startChunk(nextChunkSize(rest));
    std::memcpy(m_write, bytes + head, size_t(rest));
    m_write += rest;
    m_free -= rest;
    return nullptr;
}

CError* CWriteSeqBuffer::writeCStr(const char* text, bool terminate) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    if (p) {
        for (; *p; ++p) {
            // Room for two bytes is secured before each character, so an encoded character is not
            // split between chunks. A single free byte is left unused, and the closed chunk's used
            // count leaves it out.
            if (m_free < 2) startChunk(nextChunkSize(0));
            const int32_t n = encodeNarrow(*p, m_write);
            m_write += n;
            m_free -= n;
        }
    }
    if (terminate) {
        if (m_free < 2) startChunk(nextChunkSize(0));
        *m_write++ = 0;
        --m_free;
    }
    return nullptr;
}

CError* CWriteSeqBuffer::writeWideStr(const char32_t* text, bool terminate) {
    if (text) {
        for (const char32_t* p = text; *p; ++p) {
            // Same rule as in writeCStr, with four bytes as the room kept for one character; up to
            // three bytes can stay unused at a chunk's end.
            if (m_free < 4) startChunk(nextChunkSize(0));
            const int32_t n = encodeWide(*p, m_write);
            m_write += n;
            m_free -= n;
        }
    }
    if (terminate) {
        if (m_free < 4) startChunk(nextChunkSize(0));
        *m_write++ = 0;
        --m_free;
    }
    return nullptr;
}

int32_t CWriteSeqBuffer::getSize() const {
    int64_t size = m_chunkSize - m_free;
    for (int32_t i = 0; i + 1 < m_chunks.count(); ++i) size += m_chunks[i].used;
    return int32_t(size);
}

void CWriteSeqBuffer::clear() {
    for (int32_t i = 1; i < m_chunks.count(); ++i) CMemoryPool::free(m_chunks[i].start);
    reset();
}

void CWriteSeqBuffer::moveTo(CByteBuffer& buffer) {
    const int32_t size = getSize();
    if (!buffer.allocate(size)) storageExhausted(size_t(size));
    uint8_t* out = buffer.data();
    const int32_t last = m_chunks.count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t used = i == last ? m_chunkSize - m_free : m_chunks[i].used;
        if (used > 0) std::memcpy(out, m_chunks[i].start, size_t(used));
        out += used;
        // Each pool chunk is freed as soon as it is copied; the records stay until reset, so the
        // loop can still read the next one.
        if (i > 0) CMemoryPool::free(m_chunks[i].start);
    }
    reset();
}

void CWriteSeqBuffer::copyTo(void* dst) const {
    uint8_t* out = static_cast<uint8_t*>(dst);
    const int32_t last = m_chunks.count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t used = i == last ? m_chunkSize - m_free : m_chunks[i].used;
        if (used > 0) std::memcpy(out, m_chunks[i].start, size_t(used));
        out += used;
    }
}

CError* CWriteSeqBuffer::writeTo(COutputStream* target) const {
    const int32_t last = m_chunks.count() - 1;
    for (int32_t i = 0; i < last; ++i) {
        if (CError* error = target->write(m_chunks[i].start, m_chunks[i].used))
            return chainError(error, KEL_LOC(KEL_SOURCE, 148));
    }
    // The open chunk is written even when it holds nothing, so an empty buffer still makes one
    // write of 0 bytes.
    if (CError* error = target->write(m_chunks[last].start, m_chunkSize - m_free))
        return chainError(error, KEL_LOC(KEL_SOURCE, 152));
    return nullptr;
}

void CWriteSeqBuffer::print() const {
    const int32_t last = m_chunks.count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t used = i == last ? m_chunkSize - m_free : m_chunks[i].used;
        if (used > 0) std::fwrite(m_chunks[i].start, 1, size_t(used), stdout);
    }
    std::fflush(stdout);
}

} // namespace kel
