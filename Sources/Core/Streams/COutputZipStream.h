// A deflating output stream over another output stream, used to write the zlib blocks. Compressed
// bytes go out in pieces of 32,768 bytes; close finishes the zlib stream and writes its tail.
// Constructed in place by the block writer; one thread at a time, never the audio thread.
// Every function: [any thread, not audio].
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CZipStream.h"

#include <cstdint>

namespace kel {

class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    static constexpr int32_t kBufferSize = 32768;

    // Closed, with its output buffer of 32,768 bytes.
    COutputZipStream();
    // Closes; an error is logged and dropped.
    ~COutputZipStream() override;

    // Starts a new zlib stream (RFC 1950, 15-bit window, memory level 8, default strategy) at the
    // given level over inner, closing first.
    CError* open(COutputStream* inner, int level);
    // Deflates count bytes.
    CError* write(const void* src, int32_t count) override;
    // Finishes the zlib stream, writes its tail and ends the deflater.
    CError* close();

private:
    CByteBuffer m_buffer;
    COutputStream* m_inner = nullptr; // not owned; null while closed
};

} // namespace kel
