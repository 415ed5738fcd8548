// Fuzz target for the stored ramp record of a palette colour (the unit of the ramp cache).
// Whatever the bytes hold must read without a crash and never read past them; a refused record
// stays as it was; a record that reads writes bytes that read back into a record writing the very
// same bytes.
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Colors/CDynamicColorData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

std::vector<uint8_t> bytesOf(const CDynamicColorData& data) {
    CWriteSeqBuffer out;
    if (CError* error = data.write(out)) {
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
    CDynamicColorData record(2, true);
    record.update(0x102030, -1, -1, 1.0, 0.5, 1.0, 6.0);
    const std::vector<uint8_t> original = bytesOf(record);
    if (CError* error = record.read(reader)) {
        CError::destroy(error);
        if (bytesOf(record) != original) std::abort();
        return 0;
    }
    if (reader.position() > int32_t(size)) std::abort();
    if (record.entryCount() < 1 || record.entryCount() > CDynamicColorData::kMaxEntries) std::abort();
    const std::vector<uint8_t> first = bytesOf(record);
    CMemoryReader again(first.data(), int32_t(first.size()));
    CDynamicColorData copy(0, false);
    if (CError* error = copy.read(again)) {
        CError::destroy(error);
        std::abort();
    }
    if (bytesOf(copy) != first) std::abort();
    return 0;
}
