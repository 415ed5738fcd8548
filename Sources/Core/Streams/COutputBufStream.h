// A 32,768-byte buffer in front of another output stream, so that many small writes (texts,
// numbers, records) reach a file as few large ones. The target is not owned; flush before the
// target goes away or before opening on another target. One thread at a time, not the audio
// thread (the target is usually a file). Every function: [any thread, not audio].
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace kel {

class COutputBufStream : public COutputStream {
public:
    static constexpr int32_t kBufferSize = 32768;

    COutputBufStream() = default;
    // Flushes; an error is logged and dropped.
    ~COutputBufStream() override;

    COutputBufStream(const COutputBufStream&) = delete;
    COutputBufStream& operator=(const COutputBufStream&) = delete;

    // Takes the target and gives the buffer its 32,768 bytes. Fails with NoPriorFlushCall while
    // bytes of an earlier target are still waiting.
    CError* open(COutputStream* target);

    // Fail without a target.
    CError* write(const void* src, int32_t count) override;
    CError* writeCStr(const char* text, bool terminate) override;
    CError* writeWideStr(const char32_t* text, bool terminate) override;

    // Writes the waiting bytes to the target; they are given up even when that write fails.
    CError* flush();

    // Bytes waiting in the buffer.
    int32_t pending() const { return m_fill; }

private:
    // Writes the filled part of the buffer to the target and empties it.
    CError* writeOutFill(int32_t line);

    COutputStream* m_target = nullptr; // not owned
    CByteBuffer m_buffer;              // its size is the capacity
    int32_t m_fill = 0;
};

} // namespace kel
