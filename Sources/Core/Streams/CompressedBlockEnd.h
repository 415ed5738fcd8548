// Reading a zlib block whole, and within a bound. The block reader
// (CInputStream::readCompressedData) stops once it has the payload, so a stream cut in its check
// value, or bytes after the block, pass it unseen; a reader that must take a file of exactly one
// block learns here, in the same pass, where the stream ended. A few kilobytes of outside bytes
// can declare and inflate to gigabytes: a reader of outside data gives the largest payload its
// format can hold, and a block that declares more is refused before anything is inflated.
// Every function: [any thread, not audio].
#pragma once

#include "Core/Base/CError.h"

#include <cstdint>

namespace kel {

class CByteBuffer;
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

// The largest payload a reader takes, and what it says of a block that declares more: the
// caller's message (%1 the declared size, %2 maxBytes) at the caller's location.
struct CCompressedBlockBound {
    int32_t maxBytes = 0;
    CErrorLoc location = {"", 0};
    const char* message = "";
};

// As stream.readCompressedData(target, id) (and, with end, as readCompressedDataToEnd), but a
// block whose declared size exceeds bound.maxBytes fails with the bound's message before anything
// is allocated or inflated. The declared size is all that is ever inflated, so a stream that holds
// more than it declares is cut there (end then tells that the stream went on).
CError* readCompressedDataBounded(CInputStream& stream, CByteBuffer& target, uint32_t id,
                                  const CCompressedBlockBound& bound, CCompressedBlockEnd* end = nullptr);

} // namespace kel
