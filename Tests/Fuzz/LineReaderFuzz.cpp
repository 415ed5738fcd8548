// seeds: fuzz/lines
// Fuzz target for the line readers. The first input byte chooses the encoding, the buffer size
// (4 to 35 bytes, so that characters and units are cut by refills everywhere) and whether
// carriage returns are kept; the rest is the file. The lines read must be exactly those that the
// encoding's rules give when applied to the whole file at once, each line 8-bit exactly while
// all its characters are below 256.
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CTextReaderLine.h"
#include "Support/LineReference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;
using kel::test::CLine;

namespace {

const std::string& scratchPath() {
    static const std::string path = "/tmp/halmira-lines-fuzz-" + std::to_string(getpid()) + ".txt";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t encoding = data[0] & 3;
    const bool keep = (data[0] & 4) != 0;
    const int32_t bufferSize = 4 + (data[0] >> 3);
    const uint8_t* content = data + 1;
    const size_t n = size - 1;

    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) std::abort();
    if (n > 0 && std::fwrite(content, 1, n, f) != n) std::abort();
    std::fclose(f);

    CTextReaderLine reader;
    reader.setKeepCarriageReturns(keep);
    if (CError* error = reader.open(CString(scratchPath().c_str()), encoding, bufferSize)) {
        CError::print(error);
        std::abort();
    }
    const std::vector<CLine> expected = test::referenceLines(content, n, encoding, keep);
    CString line;
    for (const CLine& want : expected) {
        int32_t terminator = -1;
        if (CError* error = reader.readLine(line, terminator)) {
            CError::print(error);
            std::abort();
        }
        if (terminator != want.terminator || line.length() != int32_t(want.text.size())) std::abort();
        bool wide = false;
        for (int32_t i = 0; i < line.length(); ++i) {
            if (line.charAt(i) != want.text[size_t(i)]) std::abort();
            wide |= want.text[size_t(i)] > 255;
        }
        if (line.isWide() != wide) std::abort();
    }
    // After the end, only empty lines.
    int32_t terminator = -1;
    if (CError* error = reader.readLine(line, terminator)) {
        CError::destroy(error);
        std::abort();
    }
    if (terminator != 0 || !line.isEmpty()) std::abort();
    return 0;
}
