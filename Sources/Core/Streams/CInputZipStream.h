// An inflating input stream over another input stream, used to read the zlib blocks. The inner
// stream is read in pieces of up to 32,768 bytes, so the adapter may consume bytes beyond the end
// of the zlib stream. Constructed in place by the block reader; one thread at a time, never the
// audio thread (zlib allocates its window). Every function: [any thread, not audio].
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CZipStream.h"

#include <cstdint>

namespace kel {

class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    static constexpr int32_t kBufferSize = 32768;

    // Closed, with its input buffer of 32,768 bytes.
    CInputZipStream();
    // Closes; an error is logged and dropped.
    ~CInputZipStream() override;

    using CInputStream::read;

    // Starts a new zlib stream (RFC 1950 header, 15-bit window) over inner, closing first.
    CError* open(CInputStream* inner);
    // Inflates exactly count bytes into dst; fails with read_EOF when the input or the zlib stream
    // ends first.
    CError* read(void* dst, int32_t count) override;
    // After the reads: whether the zlib stream ends right there (trailer and check value taken,
    // no further output) and how many stream bytes it took in all. Reads on to the trailer
    // without producing output; more output, an error or missing input leave ended false.
    void finishStream(bool& ended, int64_t& consumed);
    // Forgets the inner stream and ends the inflater.
    CError* close();

private:
    // Asks the inner stream for up to a buffer's worth of bytes.
    CError* fill();

    CByteBuffer m_buffer;
    CInputStream* m_inner = nullptr; // not owned; null while closed
    bool m_ended = false;            // the inflater reported the stream's end
};

} // namespace kel
