// A QPAC block left where it lies. An embedded resource's bytes stay valid for the process's
// life, so a reader that may never need a block's content (most image sets and fonts are not
// drawn in a given run) checks the block's envelope as it reads and decodes the packed bytes
// only when the content is first asked for. Every function: [any thread, not audio].
#pragma once

#include <cstdint>

namespace kel {

class CByteBuffer;
class CError;
class CInputStream;

// The packed bytes of one QPAC block and the size they decode to.
struct CQPACBlockRef {
    const uint8_t* packed = nullptr; // null for a block of an empty source
    int32_t packedSize = 0;
    int32_t size = 0;
};

// Reads the envelope of a QPAC block with the expected identifier and checks it exactly as
// CInputStream::readCompressedDataQPAC does (same errors), then skips the packed bytes and keeps
// their address. The stream must expose its memory (getDataPointer), and that memory must outlive
// every use of the reference; a stream that does not is an error.
CError* readCompressedDataQPACRef(CInputStream& stream, uint32_t id, CQPACBlockRef& block);

// Decodes a block read by readCompressedDataQPACRef into target, failing as
// readCompressedDataQPAC fails when the packed bytes do not decode to the block's size.
CError* decodeCompressedDataQPAC(const CQPACBlockRef& block, CByteBuffer& target);

} // namespace kel
