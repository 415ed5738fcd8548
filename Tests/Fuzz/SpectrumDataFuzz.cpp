// Fuzz target for the stored spectrum record reader (spectrum files and static spectra kept in
// parameter data). Whatever the bytes hold must read without a crash and never read past the data;
// a record that reads must write bytes that read back into a record writing the very same bytes.
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

std::vector<uint8_t> bytesOf(CSpectrumData& data) {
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
    CSpectrumData record;
    if (CError* error = record.read(reader)) {
        CError::destroy(error);
        return 0;
    }
    if (reader.position() > int32_t(size)) std::abort();
    const std::vector<uint8_t> first = bytesOf(record);
    CMemoryReader again(first.data(), int32_t(first.size()));
    CSpectrumData copy;
    if (CError* error = copy.read(again)) {
        CError::destroy(error);
        std::abort();
    }
    if (bytesOf(copy) != first) std::abort();
    return 0;
}
