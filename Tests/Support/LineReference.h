// The line readers' decoding rules written out directly over a whole input, with no buffering,
// so that the buffered readers can be compared with them (unit tests and the fuzz target).
// Encodings: 0 UTF-8 (bytes that begin no sequence are skipped, a cut-off sequence ends the
// text), 1 one byte per character, 2 little-endian 16-bit units, 3 little-endian 32-bit units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kel::test {

struct CLine {
    std::u32string text;
    int32_t terminator = 0;
    bool operator==(const CLine& o) const { return text == o.text && terminator == o.terminator; }
};

inline std::ostream& operator<<(std::ostream& os, const CLine& line) {
    os << "{";
    for (char32_t c : line.text) os << uint32_t(c) << ",";
    return os << " t" << line.terminator << "}";
}

inline std::vector<CLine> referenceLines(const uint8_t* in, size_t n, int32_t encoding,
                                         bool keepCarriageReturns) {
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

} // namespace kel::test
