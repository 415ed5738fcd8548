// seeds: fuzz/lines
// Fuzz target for the line readers. The first input byte chooses the encoding, the buffer size
// (4 to 35 bytes, so that characters and units are cut by refills everywhere) and whether
// carriage returns are kept; the rest is the file. The lines read must be exactly those that the
// encoding's rules give when applied to the whole file at once, each line 8-bit exactly while
// all its characters are below 256.
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CTextReaderLine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

struct CLine {
    std::u32string text;
    int32_t terminator = 0;
};

const std::string& scratchPath() {
    static const std::string path = "/tmp/halmira-lines-fuzz-" + std::to_string(getpid()) + ".txt";
    return path;
}

std::vector<CLine> reference(const uint8_t* in, size_t n, int32_t encoding, bool keepCarriageReturns) {
    std::u32string text;
    if (encoding == 0) {
        for (size_t i = 0; i < n;) {
            const uint8_t b = in[i];
            size_t length;
            char32_t c;
            if (b < 0x80) {
                length = 1;
                c = b;
            } else if (b >= 0xC0 && b <= 0xDF) {
                length = 2;
                c = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                length = 3;
                c = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF7) {
                length = 4;
                c = b & 0x07;
            } else {
                ++i;
                continue;
            }
            if (i + length > n) break;
            for (size_t k = 1; k < length; ++k) c = (c << 6) | (in[i + k] & 0x3F);
            text += c;
            i += length;
        }
    } else if (encoding == 1) {
        for (size_t i = 0; i < n; ++i) text += char32_t(in[i]);
    } else if (encoding == 2) {
        for (size_t i = 0; i + 2 <= n; i += 2) text += char32_t(in[i] | (in[i + 1] << 8));
    } else {
        for (size_t i = 0; i + 4 <= n; i += 4)
            text += char32_t(uint32_t(in[i]) | uint32_t(in[i + 1]) << 8 | uint32_t(in[i + 2]) << 16 |
                             uint32_t(in[i + 3]) << 24);
    }
    std::vector<CLine> lines(1);
    for (char32_t c : text) {
        if (c == 13 && !keepCarriageReturns) continue;
        if (c == 10) {
            lines.back().terminator = 10;
            lines.emplace_back();
            continue;
        }
        lines.back().text += c;
    }
    return lines;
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
    const std::vector<CLine> expected = reference(content, n, encoding, keep);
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
