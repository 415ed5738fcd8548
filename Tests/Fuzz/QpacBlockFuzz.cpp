// seeds: fuzz/blocks
// Fuzz target for the QPAC block reader and, through it, both stream formats of the decoder. The
// block is read in place from a static memory reader, copied from a plain memory reader, and from
// a stream that exposes nothing (see BlockFuzzSupport.h for the input layout; the fourth source
// choice forces the stream's format nibble to 1 so that the format-1 decoder is reached as often
// as format 2). A block that reads must have its stated size, and must read the same way from
// every source; packing it again must read back equal.
#include "BlockFuzzSupport.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryReaderStatic.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdlib>

using namespace kel;

namespace {

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    blockfuzz::CFuzzBlock block;
    if (!block.build(data, size, true)) return 0;
    if (block.source == 3 && block.size > 16) {
        // Format 1 with the minimum length as given; the header check does not cover the stream.
        block.bytes[16] = uint8_t(0x10 | (block.bytes[16] & 0x0F));
    }

    CByteBuffer inPlace, copied, plain;
    CMemoryReaderStatic a(block.bytes, int32_t(block.size));
    CError* e1 = a.readCompressedDataQPAC(inPlace, block.id);
    CMemoryReader b(block.bytes, int32_t(block.size));
    CError* e2 = b.readCompressedDataQPAC(copied, block.id);
    blockfuzz::CTrickleInput c(block.bytes, block.size, 5);
    CError* e3 = c.readCompressedDataQPAC(plain, block.id);
    const bool ok = !e1;
    if (ok != !e2 || ok != !e3) std::abort();
    CError::destroy(e1);
    CError::destroy(e2);
    CError::destroy(e3);
    if (!ok) return 0;
    if (a.position() != b.position()) std::abort();

    int32_t stated;
    std::memcpy(&stated, block.bytes + 4, 4);
    if (inPlace.size() != stated || !sameBytes(inPlace, copied) || !sameBytes(inPlace, plain)) std::abort();

    CWriteSeqBuffer out;
    if (CError* e = out.writeCompressedDataQPAC(inPlace, block.id)) {
        CError::destroy(e);
        std::abort();
    }
    CByteBuffer again;
    out.moveTo(again);
    CMemoryReaderStatic back(again.data(), again.size());
    CByteBuffer roundTrip;
    if (CError* e = back.readCompressedDataQPAC(roundTrip, block.id)) {
        CError::destroy(e);
        std::abort();
    }
    if (!sameBytes(roundTrip, inPlace)) std::abort();
    return 0;
}
