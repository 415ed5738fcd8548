// seeds: fuzz/blocks
// Fuzz target for the zlib block reader and its inflating adapter. The block is read from a
// memory reader, from a stream that exposes nothing and refills in small pieces, and from one
// that refills in whole buffers (see BlockFuzzSupport.h for the input layout). A block that
// reads must have exactly the size its header states, and writing it again must read back equal.
#include "BlockFuzzSupport.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdlib>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    blockfuzz::CFuzzBlock block;
    if (!block.build(data, size, false)) return 0;

    CByteBuffer target;
    CError* error = nullptr;
    int32_t position = -1;
    if (block.source == 0) {
        CMemoryReader in(block.bytes, int32_t(block.size));
        error = in.readCompressedData(target, block.id);
        position = in.position();
        if (position < 0 || position > in.size()) std::abort();
    } else {
        blockfuzz::CTrickleInput in(block.bytes, block.size, block.source == 1 ? 7 : 32768);
        error = in.readCompressedData(target, block.id);
    }
    if (error) {
        CError::destroy(error);
        return 0;
    }
    int32_t stated;
    std::memcpy(&stated, block.bytes + 4, 4);
    if (target.size() != stated) std::abort();

    CWriteSeqBuffer out;
    if (CError* e = out.writeCompressedData(target, block.id)) {
        CError::destroy(e);
        std::abort();
    }
    CByteBuffer again;
    out.moveTo(again);
    CMemoryReader back(again.data(), again.size());
    CByteBuffer roundTrip;
    if (CError* e = back.readCompressedData(roundTrip, block.id)) {
        CError::destroy(e);
        std::abort();
    }
    if (roundTrip.size() != target.size() ||
        (target.size() && std::memcmp(roundTrip.data(), target.data(), size_t(target.size())) != 0))
        std::abort();
    return 0;
}
