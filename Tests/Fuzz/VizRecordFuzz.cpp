// Fuzz target for the visual-data record reader (the body of a "viz-data" batch, envelope by
// envelope). Whatever the bytes hold must read without a crash and never read past the data; each
// record read must write an envelope that reads back into a record writing the very same bytes.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kel;

namespace {

std::vector<uint8_t> envelopeBytes(const CAudioVizData& record) {
    CWriteSeqBuffer out;
    CWriteSeqBuffer scratch;
    if (CError* error = record.writeEnvelope(out, scratch)) {
        CError::destroy(error);
        std::abort();
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    if (!bytes.empty()) out.copyTo(bytes.data());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemoryReader reader(data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    for (int32_t round = 0; round < 64; ++round) {
        CAudioVizData* record = nullptr;
        const int32_t before = reader.position();
        CError* error = CAudioVizData::readNew(reader, record);
        if (error) {
            CError::destroy(error);
            break;
        }
        if (reader.position() <= before) std::abort(); // every envelope moves the reader on
        if (!record) continue;
        const std::vector<uint8_t> first = envelopeBytes(*record);
        CMemoryReader again(first.data(), int32_t(first.size()));
        CAudioVizData* copy = nullptr;
        if (CError* e = CAudioVizData::readNew(again, copy)) {
            CError::destroy(e);
            std::abort();
        }
        if (!copy || again.position() != int32_t(first.size())) std::abort();
        const std::vector<uint8_t> second = envelopeBytes(*copy);
        if (second != first) std::abort();
        CAudioVizData* clone = record->clone();
        if (!clone || envelopeBytes(*clone) != first) std::abort();
        delete clone;
        delete copy;
        delete record;
    }
    return 0;
}
