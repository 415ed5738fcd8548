// Reading a zlib block whole. The block reader (CInputStream::readCompressedData) stops once it
// has the payload, so a stream cut in its check value, or bytes after the block, pass it unseen;
// a reader that must take a file of exactly one block learns here, in the same pass, where the
// stream ended. Every function: [any thread, not audio].
#pragma once

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CInputStream;

// Where a zlib block's stream ended.
struct CCompressedBlockEnd {
    bool isStreamEnd = false; // the stream ended (its check value verified) right after the payload
    int64_t streamBytes = 0;  // bytes of the zlib stream taken after the 12-byte header
};

// As stream.readCompressedData(target, id), then on to the zlib stream's end without inflating
// more than the payload: end tells whether the stream ended there and how many stream bytes it
// took. A stream that goes on, fails or is cut leaves isStreamEnd false; the read's own errors
// are returned as readCompressedData returns them.
CError* readCompressedDataToEnd(CInputStream& stream, CByteBuffer& target, uint32_t id,
                                CCompressedBlockEnd& end);

} // namespace kel
