// Collects written bytes in a chain of chunks that never move, for contents whose length is not
// known in advance: encoded strings, channel messages, file images. The first 1,024 bytes live in
// the object itself, so a short content costs no allocation; further chunks come from the memory
// pool (five of 2,048 bytes, then 32,768 bytes or one that fits a large write). Writing cannot
// fail. Made on the stack or with new (from the pool); one thread at a time, and buffers on
// different threads need no coordination.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"

#include <cstddef>
#include <cstdint>

namespace kel {

class CByteBuffer;

class CWriteSeqBuffer : public CKelMemAllocator, public COutputStream {
public:
    static constexpr int32_t kFirstChunkSize = 1024;
    static constexpr int32_t kSmallChunkSize = 2048;
    static constexpr int32_t kLargeChunkSize = 32768;
    // Chunks in the buffer (the inline one included) below which new chunks are small.
    static constexpr int32_t kSmallChunkLimit = 6;

    // One record per chunk: where it starts and, once closed, how many bytes it holds.
    struct CChunk {
        uint8_t* start;
        int32_t used;
    };

    // Empty, with the inline chunk only. [audio thread]
    CWriteSeqBuffer();
    // Returns every pool chunk. [audio thread]
    ~CWriteSeqBuffer() override;

    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;

    // Objects made with new come from the memory pool; running out of it is fatal, as for the
    // containers. [audio thread]
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

    // Always succeed (running out of memory is fatal, as for the framework's containers); a
    // negative count is a caller error and writes nothing. [audio thread]
    CError* write(const void* src, int32_t count) override;
    CError* writeCStr(const char* text, bool terminate) override;
    CError* writeWideStr(const char32_t* text, bool terminate) override;

    // Bytes written so far. [audio thread]
    int32_t getSize() const;
    // Empties the buffer and returns the pool chunks. [audio thread]
    void clear();
    // Moves the content into buffer (its old content is discarded) and empties this one.
    // [audio thread]
    void moveTo(CByteBuffer& buffer);
    // Copies the content to dst, which has room for getSize() bytes; the buffer is unchanged.
    // [audio thread]
    void copyTo(void* dst) const;
    // Writes the content to target, one write per chunk; the buffer is unchanged. [main thread]
    CError* writeTo(COutputStream* target) const;
    // Writes the content to standard output. [main thread]
    void print() const;

    // The chunk schedule, for tests: chunks in use (the inline one included), the capacity of the
    // current chunk and the bytes still free in it. [audio thread]
    int32_t chunkCount() const { return m_chunks.count(); }
    int32_t currentChunkSize() const { return m_chunkSize; }
    int32_t currentChunkFree() const { return m_free; }

private:
    // Closes the current chunk (recording its used bytes) and starts a pool chunk of size bytes.
    void startChunk(int32_t size);
    // Size of a new chunk that must hold at least need bytes.
    int32_t nextChunkSize(int32_t need) const;
    void reset();

    int32_t m_chunkSize;
    int32_t m_free;
    uint8_t* m_write;
    CArray<CChunk> m_chunks;
    alignas(16) uint8_t m_first[kFirstChunkSize];
};

} // namespace kel
