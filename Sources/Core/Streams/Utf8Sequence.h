// The UTF-8 decoding step that the text readers share: how long a sequence its lead byte
// announces, and the value of a whole sequence. No validation beyond the lead byte: continuation
// bytes are taken as they come (only their low six bits count), so values up to 0x1FFFFF come
// back unchanged, and a byte that cannot begin a sequence is for the caller to skip.
// Plain inline functions: [any thread].
#pragma once

#include <cstdint>

namespace kel {

// The byte count of the sequence that starts with lead (1 to 4), or 0 when lead cannot begin one
// (a continuation byte 80..BF, or F8..FF).
constexpr int32_t utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

// The value of the sequence of length bytes (1 to 4, as utf8SequenceLength gave it) at p.
constexpr char32_t utf8SequenceValue(const uint8_t* p, int32_t length) {
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return (char32_t(p[0] & 0x1F) << 6) | char32_t(p[1] & 0x3F);
    case 3:
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
               char32_t(p[3] & 0x3F);
    }
}

} // namespace kel
