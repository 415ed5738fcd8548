// seeds: fuzz/EQAreaTableFuzz
// Fuzz target for the EQ area table reader. Whatever a file holds must load and read; every area
// taken must lie within the limits the parameters hold (at most the maximum count, frequencies
// inside the accepted span with the lower first, heights 1 to H, positions 0 to V, known colours),
// and the areas written back as a table and read again must come out the same.
#include "Core/Base/CError.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "Other/CEQAreaTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

const std::string& areaScratchPath() {
    static const std::string path = "/tmp/halmira-eqarea-fuzz-" + std::to_string(getpid()) + ".csv";
    return path;
}

void writeAreaFile(const void* data, size_t size) {
    FILE* f = std::fopen(areaScratchPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

CEQAreaTable::CLimits areaLimits() {
    CEQAreaTable::CLimits limits;
    limits.isColorKnown = [](int32_t index) { return index >= 0 && index <= 15; };
    return limits;
}

void checkAreas(const CEQAreaTable::CResult& result, const CEQAreaTable::CLimits& limits) {
    if (int32_t(result.areas.size()) > limits.maxAreas) std::abort();
    for (const CEQAreaTable::CArea& a : result.areas) {
        if (!(a.lowFreq > CEQAreaTable::kFreqAbove) || !(a.highFreq < CEQAreaTable::kFreqBelow)) std::abort();
        if (a.lowFreq > a.highFreq) std::abort();
        if (a.height < 1 || a.height > limits.heightMax) std::abort();
        if (a.vertPos < 0 || a.vertPos > limits.vertPosMax) std::abort();
        if (a.color < 0 || a.color > 15) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeAreaFile(data, size);
    CCSVTable table;
    bool truncated = false;
    if (CError* error = table.load(CString(areaScratchPath().c_str()), 4096, &truncated)) {
        CError::print(error);
        std::abort();
    }
    const CEQAreaTable::CLimits limits = areaLimits();
    CEQAreaTable::CResult first;
    CEQAreaTable::read(table, limits, first);
    checkAreas(first, limits);

    // Written with one decimal and read back, the areas stay areas, in the same order, with the
    // same texts and whole numbers.
    CCSVTable out;
    CEQAreaTable::addHeader(out);
    for (const CEQAreaTable::CArea& a : first.areas) CEQAreaTable::addArea(out, a);
    CWriteSeqBuffer saved;
    if (CError* error = out.save(saved)) {
        CError::print(error);
        std::abort();
    }
    std::vector<uint8_t> bytes(size_t(saved.getSize()));
    if (!bytes.empty()) saved.copyTo(bytes.data());
    writeAreaFile(bytes.data(), bytes.size());
    CCSVTable again;
    if (CError* error = again.load(CString(areaScratchPath().c_str()))) {
        CError::print(error);
        std::abort();
    }
    CEQAreaTable::CResult second;
    CEQAreaTable::read(again, limits, second);
    if (second.areas.size() != first.areas.size()) std::abort();
    for (size_t i = 0; i < first.areas.size(); ++i) {
        const CEQAreaTable::CArea& a = first.areas[i];
        const CEQAreaTable::CArea& b = second.areas[i];
        if (a.enabled != b.enabled || !a.title.equals(b.title) || a.color != b.color ||
            a.height != b.height || a.vertPos != b.vertPos)
            std::abort();
    }
    return 0;
}
